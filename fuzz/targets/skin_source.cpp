// The skin compiler over its readable source: any text (bad UTF-8, files that
// are folders, records too large for the format) fails with the line named
// and no exception; a source that compiles gives a package the framework's
// reader opens, with the layout in it. Pictures come from a folder made here
// (two files, a folder among them, and an SVG that no renderer is run for).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/PrivateHeap.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/SkinExercise.h"
#include "gui/Skin.h"
#include "gui/SkinPackage.h"
#include "platform/files.h"
#include "tools/skinc/SkinSource.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Builds the picture folder once and returns its path on every call. It also makes the scratch
// folder itself the device root, which is what lets "\compiled.zpk" below name the file written
// there with an ordinary path.
const std::string& Folder() {
    static const std::string folder = [] {
        const std::string root = fuzz::ScratchDirectory();
        platform::SetDeviceRoot(root);
        const std::string pictures = root + "/skin";
        ::mkdir(pictures.c_str(), 0700);
        ::mkdir((pictures + "/pictures").c_str(), 0700);
        ::mkdir((pictures + "/pictures/folder").c_str(), 0700);
        // Only the eight signature bytes of a PNG, with no image data after them.
        WriteFile(pictures + "/pictures/button.png", std::string("\x89PNG\r\n\x1a\n", 8));
        WriteFile(pictures + "/pictures/close.png", "any bytes: the compiler packs them as they are");
        WriteFile(pictures + "/pictures/icon.svg", "<svg fill='{{colour}}'/>");
        return pictures;
    }();
    return folder;
}

// The layout below takes its $names from here, so a seed has to put this text in front of it. The
// last entry, colour, is not used by the layout; it has the name of the placeholder in icon.svg.
const char kPalette[] = R"(// palette
set window #F4F5F7
set text #202124
set title_top #3A6DB5
set title_bottom #24508F
set title_text #FFFFFF
set title_shadow #17335C
set colour #FF0000
)";

// One source touching many statement kinds and options. Fonts, brushes, images and grids are
// defined before the nodes that name them, and the picture paths must match files that Folder()
// creates. A renamed file or palette entry has to be changed here too.
const char kLayout[] = R"(font Title 13 bold cleartype face="DejaVu Sans"
font Body 11 cleartype italic underline shrink face="Dé"
textstyle TitleText Title $title_text shadow=$title_shadow flags=vcentre|singleline|noprefix|endellipsis
textstyle BodyText Body $text flags=wordbreak|noprefix|0x40
brush Window $window
brush Glass #80FFFFFF
pen Divider $text 1
colour Marker none
gradient TitleBack $title_top $title_bottom vertical
grid TwoButtons uniform 1 2
grid Columns segments rows=20,1* cols=50%,30,2*
text Label "a text"
picture pictures/close.png
image ButtonBack pictures/button.png stretch=12,12 alt=pictures/close.png key=#FF00FF fill=#000000
image CloseIcon pictures/close.png flags=centre|whole cells=2,1 cell=1 alpha=200 band=4,4
node TitleBar panel {
  rect 0,0,0,0 size=0,26 cell=0,1 anchor=right,top
  background TitleBack
  grid Columns
  node Title label { rect 8,0,34,0
    text TitleText }
  node Close button {
    place 0,0,!0,~50% - 1,2,3,4
    background CloseIcon
    style visible|keys|0x10
  }
}
node MainWnd window {
  place 0,0,0,0
  background Window
  bars TitleBar - - -
  dim 128
  node rows template {
    length 44 4
    word 84 Window
    word 86 -1
  }
  node - colour { colour #112233 }
  node Fade transition { effect 2 300 }
}
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    const std::string& folder = Folder();
    skinc::CompileOptions options;
    options.svgRenderer = "/nonexistent/svg-renderer";   // no program is started
    skinc::SkinSource source(options);
    // Built with an explicit length, so zero bytes inside the input reach the parser instead of
    // ending the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> package;
    // Compile runs only if Parse succeeded. Either failure must leave a message that starts with
    // the source name passed to Parse; "fuzz.skin" is nine characters, and an empty or shorter
    // message also fails the comparison and traps.
    if (!source.Parse(text, folder, "fuzz.skin") || !source.Compile(&package)) {
        if (source.Error().compare(0, 9, "fuzz.skin") != 0) __builtin_trap();
        return 0;
    }
    const std::string file = fuzz::ScratchDirectory() + "/compiled.zpk";
    WriteFile(file, std::string(package.begin(), package.end()));
    PrivateHeap heap;
    {
        // The package is given a pointer to the heap, so it lives in an inner block and is gone
        // before the heap is. The block also ends before the skin loads the same file.
        SkinPackage opened(&heap);
        if (!opened.Open(u"\\compiled.zpk") || opened.FindEntry(u"Default.xaml") < 0) __builtin_trap();
    }
    Skin skin;
    // Only the package and its Default.xaml entry are demanded above; a Load that returns false is
    // accepted here and just skips the exercise.
    if (skin.Load(u"\\compiled.zpk", nullptr)) fuzz::ExerciseSkin(skin);
    skin.Reset();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("palette.skin", std::string(kPalette));
    // The palette comes first because the layout's $names refer to it.
    seeds.Add("layout.skin", std::string(kPalette) + kLayout);
    // Names the SVG picture, so this seed is the one that leads to the renderer option, whose path
    // does not exist.
    seeds.Add("svg.skin", std::string(kPalette) + "image Icon pictures/icon.svg\n");
}
