#pragma once
// The readable source of a skin and its compilation into a package.
//
// A source is a list of statements, one per line ("//" starts a comment);
// several files may be given, read in order, so that a palette file can come
// before the layout it colours. Names are the source's own handles; only node
// names reach the compiled layout.
//
//   set NAME VALUE                 $NAME in any later word is replaced by VALUE
//   pen NAME COLOUR WIDTH          a pen and its outline entry
//   brush NAME COLOUR              a brush and its fill entry
//   colour NAME COLOUR             a colour entry
//   font NAME HEIGHT [bold] [italic] [underline] [cleartype] [shrink] [face="Face"]
//   textstyle NAME FONT COLOUR [shadow=COLOUR] [flags=FLAG|FLAG...]
//                                  FLAG: left centre right top vcentre bottom wordbreak
//                                  singleline noprefix endellipsis, or a number
//   picture FILE                   packs a picture; FILE.svg is rendered to FILE.png
//   image NAME PICTURE [alt=PICTURE] [key=COLOUR] [fill=COLOUR] [stretch=X,Y]
//                                  stretch: column X and row Y are repeated (-1: that axis
//                                  is not stretched; row 0 cannot be)
//         [band=W,H] [cells=COLUMNS,ROWS] [flags=centre-x|centre-y|whole] [cell=N] [alpha=N]
//   gradient NAME COLOUR COLOUR vertical|horizontal
//   grid NAME uniform ROWS COLUMNS
//   grid NAME segments rows=SIZE,... cols=SIZE,...   SIZE: pixels, or N* (N/4096 of
//                                  what the fixed sizes leave), or N% of it
//   text NAME "TEXT"               an 8-bit text entry
//   node NAME TYPE {               NAME or - for an unnamed node; TYPE a number or one of
//                                  panel list button tabbar label edit slider picture
//                                  imageview window menu html template colour transition
//     place PORTRAIT [LANDSCAPE [SECOND [SQUARE]]]   each L,T,R,B or -; a coordinate is
//                                  N (pixels), N% (of the parent), !N (from the far edge),
//                                  ~N (centred; left and top only)
//     rect X,Y,RIGHT,BOTTOM [size=W,H] [cell=ROW,COLUMN] [anchor=H,V]
//                                  H: left right centre, V: top bottom middle
//     background ENTRY | text ENTRY | grid ENTRY | style FLAG|FLAG... | dim ALPHA
//     bars TOP SECOND BODY BOTTOM  names of root-level panels, or -
//     colour COLOUR                (colour nodes)   effect ID DURATION (transitions)
//     word OFFSET VALUE            a 16-bit word of the node's own payload (offset >= 44);
//                                  VALUE a number or an entry's NAME
//     length OFFSET PIXELS         a payload word holding a length, multiplied by the scale
//     node ... { ... }
//   }
//
// COLOUR is #RRGGBB, #AARRGGBB (brushes: alpha for the canvas, opaque when
// omitted) or none. Lengths in pixels are multiplied by the compile scale (2
// for the large-screen package); percentages are not. Pictures are rendered
// at that scale; "{{NAME}}" in an SVG is replaced by the value of NAME.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/skinc/LayoutWriter.h"
#include "tools/skinc/PackageWriter.h"

namespace skinc {

struct CompileOptions {
    int scale = 1;
    std::string svgRenderer = "rsvg-convert";   // run without a shell
};

class SkinSource {
public:
    explicit SkinSource(CompileOptions options = {});

    // Reads one source text; file names in it are relative to folder.
    // false with Error() set on the first fault.
    bool Parse(const std::string& text, const std::string& folder, const std::string& sourceName);
    bool ParseFile(const std::string& path);
    // The compiled layout and the package holding it and the pictures.
    bool Compile(std::vector<uint8_t>* package);

    const std::string& Error() const { return m_error; }
    LayoutWriter& Layout() { return m_layout; }

private:
    struct Line {
        std::vector<std::string> words;
        int number = 0;
    };
    bool Statement(const std::vector<Line>& lines, size_t* at, int parentNode);
    bool NodeBody(const std::vector<Line>& lines, size_t* at, int node);
    bool Fail(const Line& line, const std::string& message);
    bool Colour(const Line& line, const std::string& word, uint32_t* out, bool opaqueAlpha = false);
    bool Number(const Line& line, const std::string& word, long* out);
    bool Coordinate(const Line& line, const std::string& word, int16_t* out);
    bool Entry(const Line& line, const std::string& name, uint16_t* out);
    bool AddPicture(const Line& line, const std::string& file, std::u16string* entryName);
    bool Expand(const std::string& word, std::string* expanded) const;   // false past 64 KB

    CompileOptions m_options;
    LayoutWriter m_layout;
    PackageWriter m_package;
    std::map<std::string, std::string> m_variables;
    std::map<std::string, uint16_t> m_entries;
    std::map<std::string, int16_t> m_fonts;
    std::map<std::string, std::u16string> m_pictures;
    std::string m_folder;
    std::string m_sourceName;
    std::string m_error;
    const Line* m_current = nullptr;            // the line being compiled, for faults the writers throw
};

}  // namespace skinc
