// The HTML control's pages: a page file of the device (any bytes: the text
// is read as UTF-8, UTF-16 with its mark, or Latin-1) with a style sheet and
// a picture beside it, fetched, laid out at two screen widths, painted into
// a memory bitmap, and tapped. Input: the page's bytes, then after a form
// feed the style sheet's. Whatever the bytes, loading gives a page (the
// error page at worst), and layout, painting and taps end without fault.
#include <sanitizer/lsan_interface.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/gdi.h"
#include "platform/windows.h"
#include "platform/src/htmlview_page.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The font library keeps (and loses track of) its configuration on first use:
// that start-up is made once before any input, not counted as a page's leak.
void StartFonts() {
    static const bool started = [] {
        __lsan_disable();
        HDC dc = CreateCompatibleDC(nullptr);
        LOGFONTW face{};
        face.lfHeight = 12;
        HFONT font = CreateFontIndirectW(&face);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE extent{};
        GetTextExtentPoint32W(dc, u"x", 1, &extent);
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteDC(dc);
        __lsan_enable();
        return true;
    }();
    (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;   // layout is superlinear in nesting: pages a program shows are small
    fuzz::UseScratchDevice();
    StartFonts();
    const std::string root = fuzz::ScratchDirectory() + "/device/Help";
    ::mkdir(root.c_str(), 0700);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\f');
    WriteFile(root + "/page.htm", input.substr(0, split));
    WriteFile(root + "/style.css", split == std::string::npos ? std::string() : input.substr(split + 1));
    std::atomic<bool> cancelled{false};
    std::shared_ptr<platform::html::Resources> page = platform::html::LoadPage("\\Help\\page.htm", cancelled);
    if (!page) __builtin_trap();
    platform::html::Document document(page);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 480, 640);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int width : {240, 480}) {
        if (!document.Layout(width, 320)) continue;
        const RECT clip{0, 0, width, 320};
        document.Draw(dc, 0, clip);
        if (document.Height() > 320) document.Draw(dc, document.Height() - 320, clip);
        document.Press(10, 10, 0);
        document.Release(10, 10, 0);
        document.Title();
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("help.htm", std::string(
        "<html><head><title>Help</title><link rel=stylesheet href=style.css></head><body>"
        "<h1>Pictures</h1><p class=note>Tap a <b>picture</b> to open it. <a href=\"other.htm#top\">More</a></p>"
        "<table border=1><tr><td>one</td><td colspan=2>two</td></tr></table><ul><li>a<li>b</ul>"
        "<img src=missing.png width=20 height=20><pre>  code\n  lines</pre></body></html>"
        "\fbody{margin:4px;font-size:12px} .note{color:#336;border:1px solid red} h1{float:left}"));
    seeds.Add("utf16.htm", std::string("\xFF\xFE<\0p\0>\0\xE9\0<\0/\0p\0>\0", 16));
    seeds.Add("latin1.htm", std::string("<p>caf\xE9 na\xEFve</p>"));
}
