/*
 * Builds one layout in memory and wraps it in a package with two more files. The layout is made
 * bottom up: writer calls return numbers by which later calls refer to the piece, so fonts,
 * brushes and pens come before the entries using them, and those entries before the nodes.
 */
#include "fuzz/targets/SkinSeeds.h"

#include "tools/skinc/LayoutWriter.h"
#include "tools/skinc/PackageWriter.h"

namespace fuzz {

std::vector<uint8_t> SampleLayout() {
    skinc::LayoutWriter layout;
    const int16_t font = layout.AddFont(12, layout.AddWideText(u"DejaVu Sans"), 0x42);
    const uint16_t style = layout.AddTextStyle(font, 0xFFFFFF, 0x000000, 0x25);
    const uint16_t fill = layout.AddFill(layout.AddBrush(0xFF303030));
    const uint16_t outline = layout.AddOutline(layout.AddPen(0x808080, 1));
    layout.AddColour(0x123456);
    const uint16_t gradient = layout.AddGradient(0x000000, 0xFFFFFF, 0);
    skinc::ImageRecord image;
    image.normalName = layout.AddWideText(u"Button.png");
    image.stretchX = 4;
    image.stretchY = 3;
    image.columns = 2;
    const uint16_t picture = layout.AddImageEntry(layout.AddImage(image), 0x3, 1, 200);
    const uint16_t uniform = layout.AddUniformGrid(2, 2);
    const uint16_t segments = layout.AddSegmentGrid({20, 0x8000 | 4096}, {0x8000 | 2048, 30, 0x8000 | 2048});
    skinc::LayoutCoordinates rects[4];
    rects[0].word[0] = 0;
    // 0x8000 | 0x1000 | 25 is 36889, too large for int16_t; the cast keeps the same 16 bits, which
    // read as -28647.
    rects[1].word[0] = static_cast<int16_t>(0x8000 | 0x1000 | 25);
    const uint16_t place = layout.AddOrientationRects(rects);
    skinc::AnchoredRect anchored;
    anchored.x = 4;
    anchored.height = 26;
    anchored.anchors = 0x22;
    anchored.column = 1;
    const uint16_t rect = layout.AddAnchoredRect(anchored);

    skinc::NodeSpec bar;
    bar.type = 2048;
    bar.name = "TitleBar";
    bar.geometry = static_cast<int16_t>(rect);
    bar.content = static_cast<int16_t>(gradient);
    bar.grid = static_cast<int16_t>(segments);
    // The returned number is the parent passed for the label and the close button below.
    const int titleBar = layout.AddNode(0, bar);
    skinc::NodeSpec label;
    label.type = 2073;
    label.name = "Title";
    label.word30 = static_cast<int16_t>(style);
    label.geometry = static_cast<int16_t>(rect);
    layout.AddNode(titleBar, label);
    skinc::NodeSpec close;
    close.type = 2070;
    close.name = "Close";
    close.content = static_cast<int16_t>(picture);
    layout.AddNode(titleBar, close);
    skinc::NodeSpec window;
    window.type = 2078;
    window.name = "MainWnd";
    window.geometry = static_cast<int16_t>(place);
    window.content = static_cast<int16_t>(fill);
    window.grid = static_cast<int16_t>(uniform);
    // Only the low byte of the text's number is stored, so the number has to stay below 256 to
    // survive the cast.
    window.payload = {static_cast<uint8_t>(layout.InternText("TitleBar")), 0, 0, 0, 0, 0, 0, 0};
    const int main = layout.AddNode(0, window);
    for (int i = 0; i < 3; ++i) {
        skinc::NodeSpec cell;
        cell.type = 2048;
        cell.content = static_cast<int16_t>(outline);
        layout.AddNode(main, cell);
    }
    // ExerciseSkin searches the children of each node it visits for this name and type. The
    // content is a literal value here, not a number returned by the writer.
    skinc::NodeSpec colour;
    colour.type = 10;
    colour.name = "disabled";
    colour.content = 0x4321;
    layout.AddNode(main, colour);
    return layout.Build();
}

// Button.png is the name the layout's image entry carries, but its bytes are just the eight of the
// PNG signature, with no picture behind them.
std::vector<uint8_t> SamplePackage() {
    skinc::PackageWriter package;
    package.Add(u"Default.xaml", SampleLayout());
    package.Add(u"Button.png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10});
    package.Add(u"Notes.txt", {'n', 'o', 't', 'e', 's'});
    return package.Build();
}

}  // namespace fuzz
