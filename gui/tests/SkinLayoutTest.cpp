// Loading compiled layouts: nodes by name and type, rectangles of nodes in
// every orientation and screen size, and damaged layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/NameHash.h"
#include "base/StringList.h"
#include "gui/Framework.h"
#include "gui/LayoutRect.h"
#include "gui/Skin.h"
#include "gui/SkinFiles.h"
#include "gui/testing/SkinTestDevice.h"
#include "platform/wstring.h"
#include "tools/skinc/LayoutWriter.h"

namespace {

using skinc::LayoutCoordinates;
using skinc::LayoutWriter;
using skinc::NodeSpec;

// Checks the skin loader against layouts built in memory by LayoutWriter, so that writer and
// loader have to agree on the format. Spec and Coords fill in the records, the fixture packs a
// layout into Test.zpk and loads it into its Skin, and the tests then look up nodes and compute
// rectangles. Rectangles go from parent to child: the result for a window is the area handed in
// for its children. The tests on damaged data change or cut the built bytes at known offsets and
// pack them as Default.xaml themselves. Entries and fonts are added before whatever refers to
// them, because the reference is an id.
NodeSpec Spec(uint16_t type, const std::string& name, int16_t geometry = 0, int16_t grid = 0) {
    NodeSpec n;
    n.type = type;
    n.name = name;
    n.geometry = geometry;
    n.grid = grid;
    return n;
}

// The words are coded, not plain edges. A plain number in the third or fourth word is a width or
// height, so 10, 20, 30, 40 gives the rectangle 10, 20 to 40, 60. A zero there stretches to the
// parent's edge, and 32767 in the first word marks the whole record as unset.
LayoutCoordinates Coords(int16_t l, int16_t t, int16_t r, int16_t b) {
    LayoutCoordinates c;
    c.word[0] = l;
    c.word[1] = t;
    c.word[2] = r;
    c.word[3] = b;
    return c;
}

// RECT is a plain struct without operator==, so the edges are compared one by one.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Same yields just a bool, so a failed check needs the computed edges added to its message.
std::string Show(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Joins the test device, which supplies the skin folder, with one Skin. Tests that need bytes
// LayoutWriter would not produce bypass Load and write Test.zpk themselves.
class SkinLayoutTest : public SkinTestDevice {
protected:
    // Writes the layout as Skins/Test.zpk and loads it.
    bool Load(const LayoutWriter& layout) {
        // The file must exist before the skin is loaded. Load is given the bare name, and the
        // folder and the ending .zpk are added to it.
        WriteSkin("Test.zpk", layout);
        return skin.Load(u"Test", nullptr);
    }
    // Some tests load several packages in a row into this one skin, so they look their nodes up
    // again after each load instead of keeping pointers.
    Skin skin;
};

TEST_F(SkinLayoutTest, NodesAreFoundByNameAndType) {
    LayoutWriter layout;
    const int main = layout.AddNode(0, Spec(2078, "MainWnd"));
    layout.AddNode(main, Spec(2073, "Title"));
    layout.AddNode(main, Spec(2070, "Close"));
    // The empty name is stored as no name at all: after loading, this node's name is a null
    // pointer, not an empty string.
    const int unnamed = layout.AddNode(main, Spec(2073, ""));
    layout.AddNode(unnamed, Spec(10, "disabled"));
    layout.AddNode(0, Spec(2048, "TitleBar"));
    // Differs from the first window in case and type only. It follows MainWnd, so the searches
    // below also show that the first match in file order wins.
    layout.AddNode(0, Spec(2048, "mainwnd"));
    ASSERT_TRUE(Load(layout));

    LayoutNode* root = skin.GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parent, nullptr);
    // A layout is found whatever the case of its name, and the node keeps the spelling it was
    // written with.
    LayoutNode* window = FindSkinLayout(&skin, "mainwnd");
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->name, "MainWnd");
    EXPECT_EQ(window->type, 2078);
    EXPECT_EQ(window->parent, nullptr);   // root-level nodes are written without parent
    // The next sibling is TitleBar, so root-level nodes form a sibling chain in the order they
    // were added, even though their parent is null.
    EXPECT_EQ(skin.FindElementNode("TitleBar", 2048), window->nextSibling);
    // Any element type matches the mask of an element search: the window comes first.
    EXPECT_EQ(skin.FindElementNode("MainWnd", 2048), window);
    EXPECT_EQ(FindSkinLayout(&skin, "Missing"), nullptr);

    // With a type given, the name matches in any case: TITLE finds Title.
    LayoutNode* title = skin.FindChildNode("TITLE", 2073, window, 4095);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->parent, window);
    // Without a type the name is compared with case.
    EXPECT_EQ(skin.FindChildNode("TITLE", 0, window, 0), nullptr);
    EXPECT_EQ(skin.FindChildNode("Title", 0, window, 0), title);
    // Without a name only an unnamed node of the type matches.
    LayoutNode* label = skin.FindChildNode(nullptr, 2073, window, 4095);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->name, nullptr);
    // This search starts at the node passed in, so it gets the label's first child and not the
    // label itself.
    LayoutNode* disabled = FindLayoutNode(label->firstChild, "disabled", 10, 0, 4095);
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ(disabled->parent, label);
    EXPECT_EQ(skin.FindChildNode("Close", 2070, window, 4095)->runtime, 0u);
}

// Follows a skin name through three steps: to the path of its package, to the list offered for
// choice, and to the stored setting.
TEST_F(SkinLayoutTest, SkinPackagePathsAndTheListOfInstalledSkins) {
    WCHAR path[MAX_PATH];
    EXPECT_EQ(std::u16string(GetSkinPackagePath(path, u"Black")), u"\\Program Files\\Test\\Skins\\Black.zpk");
    // A name that already ends in .zpk gets no second ending.
    EXPECT_EQ(std::u16string(GetSkinPackagePath(path, u"Black.VGA.zpk")), u"\\Program Files\\Test\\Skins\\Black.VGA.zpk");
    // A leading backslash makes the name a full path, so the Skins folder is not put in front; the
    // missing ending is still added.
    EXPECT_EQ(std::u16string(GetSkinPackagePath(path, u"\\My Skins\\X")), u"\\My Skins\\X.zpk");
    EXPECT_EQ(std::u16string(GetSkinPackagePath(path, nullptr)), u"\\Program Files\\Test\\Skins\\Default.zpk");
    // The default package depends on the screen at the time of the call: the same null name gives
    // Default.vga.zpk at 480 x 640.
    platform::SetScreenSize(480, 640);
    EXPECT_EQ(std::u16string(GetSkinPackagePath(path, nullptr)), u"\\Program Files\\Test\\Skins\\Default.vga.zpk");
    // 300 characters do not fit into a MAX_PATH buffer of 260. The result is then an empty string,
    // not a shortened path that could name another file.
    std::u16string longName(300, u'x');
    EXPECT_EQ(GetSkinPackagePath(path, longName.c_str())[0], 0);

    for (const char* f : {"Default.zpk", "Default.VGA.zpk", "Black.zpk", "Black.VGA.zpk", "notes.txt"})
        WriteFile(Skins() + "/" + f, {1});
    // Returns the installed names sorted, so the checks do not depend on the order in which the
    // folder is listed.
    auto names = [] {
        StringList list;
        EXPECT_TRUE(EnumerateSkins(&list, nullptr));
        std::vector<std::u16string> out;
        for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetString(i));
        std::sort(out.begin(), out.end());
        return out;
    };
    // Four packages give two names, because a package and its VGA form count as one skin, and
    // notes.txt is left out. The files hold a single byte each, so the list is made without valid
    // package contents.
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Black", u"Default"}));
    platform::SetScreenSize(240, 320);
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Black", u"Default"}));
    // Black.VGA.zpk is still there, but on the 240 x 320 screen it does not make Black a choice by
    // itself.
    std::filesystem::remove(Skins() + "/Black.zpk");
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Default"}));

    // Starts with text in the buffer to show that reading a setting that does not exist also
    // empties it, besides returning FALSE.
    WCHAR chosen[128] = u"junk";
    EXPECT_FALSE(AccessSkinSetting(u"Software\\Test", chosen, 128, FALSE));
    EXPECT_EQ(chosen[0], 0);
    wcscpy(chosen, u"Black");
    // The last argument chooses the direction: TRUE stores the buffer, FALSE reads into it.
    EXPECT_TRUE(AccessSkinSetting(u"Software\\Test", chosen, 128, TRUE));
    // Cleared so that the name found afterwards must come from the stored setting.
    chosen[0] = 0;
    EXPECT_TRUE(AccessSkinSetting(u"Software\\Test", chosen, 128, FALSE));
    EXPECT_EQ(std::u16string(chosen), u"Black");
}

// The rectangles of one window layout on both screen sizes in both orientations.
TEST_F(SkinLayoutTest, RectanglesPerOrientationAndScreen) {
    LayoutWriter layout;
    // The index of a record is the orientation passed to ComputeRect: 0 portrait, 1 landscape, 2
    // the second landscape form, 3 square. Four zero words mean the whole parent; the other three
    // records are unset and fall back.
    LayoutCoordinates full[4] = {Coords(0, 0, 0, 0), Coords(32767, 0, 0, 0), Coords(32767, 0, 0, 0),
                                 Coords(32767, 0, 0, 0)};
    const int main = layout.AddNode(0, Spec(2078, "MainWnd", static_cast<int16_t>(layout.AddOrientationRects(full))));
    // Portrait: a bar 10% high at the top; landscape: a column 25% wide on the right.
    LayoutCoordinates bar[4] = {Coords(0, 0, 0, 0x1000 | 10), Coords(static_cast<int16_t>(0x8000 | 0x1000 | 25), 0, 0, 0),
                                Coords(32767, 0, 0, 0), Coords(32767, 0, 0, 0)};
    // In these words 0x1000 makes the number a percentage and 0x8000 measures it from the far
    // edge. On a 320 x 240 screen the landscape bar's left edge is 320 - 25% of 320 = 240, and the
    // zero width then reaches to 320.
    const int side = layout.AddNode(main, Spec(2048, "Bar", static_cast<int16_t>(layout.AddOrientationRects(bar))));
    // A centred button of 40% x 50% inside the bar, 4 pixels from the bottom edge.
    LayoutCoordinates button[4] = {Coords(0x2000 | 0x1000 | 40, 0, 0x1000 | 40, static_cast<int16_t>(0x8000 | 4)),
                                   Coords(32767, 0, 0, 0), Coords(32767, 0, 0, 0), Coords(32767, 0, 0, 0)};
    // 0x2000 centres the button. In a bar 240 wide, 40% is 96, which leaves (240 - 96) / 2 = 72 on
    // either side, so it runs from 72 to 168. Its bottom is 4 pixels above the bar's: 32 - 4 = 28.
    layout.AddNode(side, Spec(2070, "Button", static_cast<int16_t>(layout.AddOrientationRects(button))));
    ASSERT_TRUE(Load(layout));
    LayoutNode* window = FindSkinLayout(&skin, "MainWnd");
    LayoutNode* barNode = skin.FindChildNode("Bar", 2048, window, 4095);
    LayoutNode* buttonNode = skin.FindChildNode("Button", 2070, barNode, 4095);

    // The expected rectangles are in screen coordinates, not relative to the parent: the landscape
    // button begins at 240 + 24 = 264.
    struct Case {
        int width, height, orientation;
        RECT window, bar, button;
    };
    const Case cases[] = {
        {240, 320, 0, {0, 0, 240, 320}, {0, 0, 240, 32}, {72, 0, 168, 28}},
        {480, 640, 0, {0, 0, 480, 640}, {0, 0, 480, 64}, {144, 0, 336, 60}},
        {320, 240, 1, {0, 0, 320, 240}, {240, 0, 320, 240}, {264, 0, 296, 236}},
        {640, 480, 1, {0, 0, 640, 480}, {480, 0, 640, 480}, {528, 0, 592, 476}},
        // The second landscape form falls back to the landscape record, the square one to portrait.
        {320, 240, 2, {0, 0, 320, 240}, {240, 0, 320, 240}, {264, 0, 296, 236}},
        {240, 240, 3, {0, 0, 240, 240}, {0, 0, 240, 24}, {72, 0, 168, 20}},
    };
    // Each computed rectangle is the parent of the next, so a wrong window also shows up as a
    // wrong bar and button. Look at the first failure of a case.
    for (const Case& c : cases) {
        const RECT screen{0, 0, c.width, c.height};
        RECT w, b, k;
        EXPECT_NE(skin.ComputeRect(window, &w, &screen, c.orientation), 0u);
        EXPECT_NE(skin.ComputeRect(barNode, &b, &w, c.orientation), 0u);
        EXPECT_NE(skin.ComputeRect(buttonNode, &k, &b, c.orientation), 0u);
        EXPECT_TRUE(Same(w, c.window)) << c.width << "x" << c.height << " window " << Show(w);
        EXPECT_TRUE(Same(b, c.bar)) << c.width << "x" << c.height << " bar " << Show(b);
        EXPECT_TRUE(Same(k, c.button)) << c.width << "x" << c.height << " button " << Show(k);
    }
    // Without a parent rectangle the screen is the parent.
    platform::SetScreenSize(480, 640);
    RECT w;
    EXPECT_NE(skin.ComputeRect(window, &w, nullptr, 0), 0u);
    EXPECT_TRUE(Same(w, RECT{0, 0, 480, 640})) << Show(w);
}

TEST_F(SkinLayoutTest, AnchoredRectanglesAndGrids) {
    LayoutWriter layout;
    // Adds an anchored rectangle and returns its entry id for the node's geometry. Anchors 0x00
    // stretch between the margins, 0x22 hold to the right and bottom edges, and 0x11 centre on
    // both axes. Row and column pick a cell when the parent has a segment grid.
    auto anchored = [&](int16_t x, int16_t y, int16_t rm, int16_t bm, uint16_t w, uint16_t h, uint8_t anchors,
                        uint16_t row = 0, uint16_t column = 0) {
        skinc::AnchoredRect r;
        r.x = x, r.y = y, r.rightMargin = rm, r.bottomMargin = bm, r.width = w, r.height = h, r.anchors = anchors;
        r.row = row, r.column = column;
        return static_cast<int16_t>(layout.AddAnchoredRect(r));
    };
    const int main = layout.AddNode(0, Spec(2078, "MainWnd"));
    layout.AddNode(main, Spec(2048, "Fill", anchored(4, 2, 4, 6, 0, 0, 0x00)));
    layout.AddNode(main, Spec(2048, "Right", anchored(0, 0, 8, 10, 50, 20, 0x22)));
    layout.AddNode(main, Spec(2048, "Centre", anchored(0, 0, 0, 0, 40, 30, 0x11)));
    const int uniform = layout.AddNode(main, Spec(2048, "Uniform", 0, static_cast<int16_t>(layout.AddUniformGrid(2, 3))));
    // The cells carry no position of their own. A uniform grid places its children by their order,
    // row by row, so adding them in another order would move them.
    for (int i = 0; i < 5; ++i) layout.AddNode(uniform, Spec(2070, "Cell" + std::to_string(i)));
    // Written as raw bytes to get a grid of 0 rows and 3 columns.
    const int empty = layout.AddNode(main, Spec(2048, "Empty", 0, static_cast<int16_t>(layout.AddRawEntry(10, {0, 0, 3, 0}))));
    layout.AddNode(empty, Spec(2070, "Inside"));
    // Rows: 20 fixed, then the rest; columns: a quarter, 30 fixed, three quarters.
    const int segments = layout.AddNode(
        main, Spec(2048, "Segments", 0,
                   static_cast<int16_t>(layout.AddSegmentGrid({20, 0x8000 | 4096}, {0x8000 | 1024, 30, 0x8000 | 3072}))));
    layout.AddNode(segments, Spec(2070, "Top", anchored(0, 0, 0, 0, 0, 0, 0, 0, 1)));
    layout.AddNode(segments, Spec(2070, "Bottom", anchored(0, 0, 0, 0, 0, 0, 0, 1, 2)));
    // Row 5 and column 9 lie outside the grid of 2 rows and 3 columns; such a child gets the
    // grid's whole area.
    layout.AddNode(segments, Spec(2070, "Beyond", anchored(0, 0, 0, 0, 0, 0, 0, 5, 9)));
    ASSERT_TRUE(Load(layout));
    LayoutNode* window = FindSkinLayout(&skin, "MainWnd");
    const RECT area{0, 0, 240, 320};
    // Finds the node by its exact name, since no type is given, and computes its rectangle for
    // portrait. The -1 edges make an untouched result fail the comparison, and a missing node is
    // reported without being used.
    auto rect = [&](const char* name, LayoutNode* parent, const RECT& in) {
        RECT out{-1, -1, -1, -1};
        LayoutNode* node = skin.FindChildNode(name, 0, parent, 0);
        EXPECT_NE(node, nullptr) << name;
        if (node) {
            EXPECT_NE(skin.ComputeRect(node, &out, &in, 0), 0u) << name;
        }
        return out;
    };
    // The margins come off the far edges: 240 - 4 = 236 and 320 - 6 = 314.
    EXPECT_TRUE(Same(rect("Fill", window, area), RECT{4, 2, 236, 314})) << Show(rect("Fill", window, area));
    // Right edge 240 - 8 = 232 and left 232 - 50 = 182; bottom 320 - 10 = 310 and top 310 - 20 =
    // 290.
    EXPECT_TRUE(Same(rect("Right", window, area), RECT{182, 290, 232, 310})) << Show(rect("Right", window, area));
    // (240 - 40) / 2 = 100 and (320 - 30) / 2 = 145.
    EXPECT_TRUE(Same(rect("Centre", window, area), RECT{100, 145, 140, 175})) << Show(rect("Centre", window, area));

    LayoutNode* grid = skin.FindChildNode("Uniform", 0, window, 0);
    const RECT gridArea{0, 0, 240, 100};
    EXPECT_TRUE(Same(rect("Cell0", grid, gridArea), RECT{0, 0, 80, 50}));
    EXPECT_TRUE(Same(rect("Cell2", grid, gridArea), RECT{160, 0, 240, 50}));
    // Child 4 of a grid with 3 columns is in row 4 / 3 = 1 and column 4 % 3 = 1. Cells are 80 x
    // 50, so it starts at 80, 50.
    EXPECT_TRUE(Same(rect("Cell4", grid, gridArea), RECT{80, 50, 160, 100})) << Show(rect("Cell4", grid, gridArea));
    // A grid of no rows places nothing and divides by nothing.
    EXPECT_TRUE(Same(rect("Inside", skin.FindChildNode("Empty", 0, window, 0), gridArea), gridArea));

    LayoutNode* seg = skin.FindChildNode("Segments", 0, window, 0);
    // The area starts at 10 and not at 0, so a result that forgets the parent's origin fails.
    const RECT segArea{10, 0, 250, 220};   // 240 wide: 30 fixed, 210 shared
    // A quarter of 210 is 52.5, cut to 52. Column 1 therefore starts at 10 + 52 = 62 and ends 30
    // pixels later at 92.
    EXPECT_TRUE(Same(rect("Top", seg, segArea), RECT{62, 0, 92, 20})) << Show(rect("Top", seg, segArea));
    // Three quarters of 210 is 157.5, cut to 157, so the last column ends at 92 + 157 = 249, one
    // pixel short of the area. The cut fractions are not handed to another column. The second row
    // takes the remaining 220 - 20 = 200.
    EXPECT_TRUE(Same(rect("Bottom", seg, segArea), RECT{92, 20, 249, 220})) << Show(rect("Bottom", seg, segArea));
    EXPECT_TRUE(Same(rect("Beyond", seg, segArea), segArea)) << Show(rect("Beyond", seg, segArea));
}

// ComputeRect changes the loaded entry: the first use of an unset landscape record fills it in,
// and the filled record is there for later calls.
TEST_F(SkinLayoutTest, AnUnsetLandscapeRecordIsDecidedOnceFromPortrait) {
    LayoutWriter layout;
    LayoutCoordinates rects[4] = {Coords(10, 20, 30, 40), Coords(32767, 0, 0, 0), Coords(32767, 0, 0, 0),
                                  Coords(32767, 0, 0, 0)};
    const uint16_t id = layout.AddOrientationRects(rects);
    layout.AddNode(0, Spec(2078, "MainWnd", static_cast<int16_t>(id)));
    LayoutCoordinates none[4] = {Coords(32767, 0, 0, 0), Coords(32767, 0, 0, 0), Coords(32767, 0, 0, 0),
                                 Coords(32767, 0, 0, 0)};
    layout.AddNode(0, Spec(2078, "Unset", static_cast<int16_t>(layout.AddOrientationRects(none))));
    ASSERT_TRUE(Load(layout));
    const RECT area{0, 0, 320, 240};
    RECT r;
    EXPECT_NE(skin.ComputeRect(FindSkinLayout(&skin, "MainWnd"), &r, &area, 1), 0u);
    EXPECT_TRUE(Same(r, RECT{10, 20, 40, 60})) << Show(r);
    // The first word of the landscape record held 32767 when loaded; now it holds the portrait
    // record's left, 10.
    EXPECT_EQ(skin.GetEntry(id).GetShort(12), 10);   // written into the entry
    // An entirely unset record becomes all zero: the whole parent.
    EXPECT_NE(skin.ComputeRect(FindSkinLayout(&skin, "Unset"), &r, &area, 1), 0u);
    EXPECT_TRUE(Same(r, area)) << Show(r);
}

// Each case damages one field of a good layout; every one is refused.
TEST_F(SkinLayoutTest, AnEntryBlockCutByTheEndOfTheStreamLosesOnlyTheRecordsOutside) {
    LayoutWriter layout;
    const int16_t font = layout.AddFont(12, layout.AddWideText(u"DejaVu Sans"), 0);
    layout.AddTextStyle(font, 0, skinc::kNoColour, 0);
    const int main = layout.AddNode(0, Spec(2078, "MainWnd"));
    layout.AddNode(main, Spec(2073, "Title"));
    layout.AddNode(main, Spec(2073, "Other"));
    const std::vector<uint8_t> good = layout.Build();
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(good[at] | good[at + 1] << 8 | good[at + 2] << 16 |
                                     static_cast<uint32_t>(good[at + 3]) << 24);
    };
    // The header holds the entry block's offset at byte 16 and its size at byte 20.
    const size_t entries = u32(16), entrySize = u32(20);
    // The records' starts, and where each node name's record begins.
    std::vector<size_t> starts;
    // Records lie back to back, each beginning with its own length in 16 bits. A zero length or
    // fewer than 8 remaining bytes ends the walk.
    for (size_t at = 0; entrySize - at >= 8;) {
        const size_t length = good[entries + at] | good[entries + at + 1] << 8;
        if (length == 0) break;
        starts.push_back(at);
        at += length;
    }
    // Finds the text with its terminator, then steps back from the first record start behind it to
    // the start of the record that holds it. The text must be present: without a match the last
    // record would be returned.
    auto recordOf = [&](const std::string& text) {
        const std::string terminated = text + '\0';
        const auto found = std::search(good.begin() + entries, good.begin() + entries + entrySize,
                                       terminated.begin(), terminated.end());
        const size_t at = static_cast<size_t>(found - (good.begin() + entries));
        return *std::prev(std::upper_bound(starts.begin(), starts.end(), at));
    };
    for (const std::string& cutAt : {std::string("Title"), std::string("Other"), std::string("MainWnd")}) {
        // The entry block moved to the end of the stream, which ends two bytes
        // into the record of the name cutAt.
        const size_t cut = recordOf(cutAt);
        std::vector<uint8_t> bytes = good;
        // The new offset is the size before the copy is appended, so this has to come before the
        // insert. The size at byte 20 stays the full one, which makes the block run past the end
        // of the stream.
        skinc::SetU32(&bytes, 16, static_cast<uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), good.begin() + entries, good.begin() + entries + cut + 2);
        skinc::PackageWriter package;
        package.Add(u"Default.xaml", bytes);
        WriteFile(Skins() + "/Test.zpk", package.Build());
        ASSERT_TRUE(skin.Load(u"Test", nullptr)) << cutAt;
        ASSERT_NE(skin.GetRootNode(), nullptr);
        for (const std::string& name : {std::string("MainWnd"), std::string("Title"), std::string("Other")}) {
            LayoutNode* window = FindSkinLayout(&skin, "MainWnd");
            // When the window's own name is lost it cannot be found by name, but the node still
            // exists as the root's first child. Its children are then searched from there.
            LayoutNode* node = name == "MainWnd" ? window
                                                 : skin.FindChildNode(name.c_str(), 2073, window ? window : skin.GetRootNode()->firstChild, 4095);
            // A name survives exactly when its record starts before the cut. The record at the cut
            // keeps just its two length bytes and counts as lost.
            EXPECT_EQ(node != nullptr, recordOf(name) < cut) << cutAt << ": " << name;
        }
    }
}

TEST_F(SkinLayoutTest, DamagedLayoutsAreRefused) {
    LayoutWriter layout;
    // The font and the text style give the object block some records, which the object and font
    // cases need.
    const int16_t font = layout.AddFont(12, layout.AddWideText(u"DejaVu Sans"), 0);
    layout.AddTextStyle(font, 0, skinc::kNoColour, 0);
    const int main = layout.AddNode(0, Spec(2078, "MainWnd"));
    layout.AddNode(main, Spec(2073, "Title"));
    layout.AddNode(main, Spec(2073, "Other"));
    const std::vector<uint8_t> good = layout.Build();
    auto u32 = [&](const std::vector<uint8_t>& b, size_t at) {
        return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
    };
    // The header holds the offsets of the node, entry and object blocks at bytes 8, 16 and 24.
    // They are taken from the good layout and stay valid in each case, because a case starts from
    // a copy of it.
    const size_t nodes = u32(good, 8), entries = u32(good, 16), objects = u32(good, 24);
    // These node records are 44 bytes long: the root at 0, MainWnd at 44, Title at 88, Other at
    // 132.
    const size_t second = nodes + 44, third = nodes + 88;   // MainWnd, Title
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // A node's links to parent, first child and next sibling are at bytes 0, 4 and 8, its name id
    // at 12 and its record length at 26. Links count from the node's own record: 46 from MainWnd
    // at 44 is 90, two bytes inside Title at 88. The value -44 leads from Other back to Title,
    // whose next sibling is Other, and a parent link of 44 makes Title the parent of its own
    // parent.
    const std::vector<Case> cases = {
        {"short header", [](std::vector<uint8_t>& b) { b.resize(51); }},
        {"node block cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); }},
        {"node block offset out of range", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, 8, 0x7FFFFFF0u); }},
        {"node block size out of range", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, 12, 0xFFFFFFF0u); }},
        {"no node block", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, 12, 0); }},
        {"entry record longer than its block", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, entries, 0x7000); }},
        {"entry record shorter than its head", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, entries, 2); }},
        {"object record longer than its block", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, objects + 2, 0x7000); }},
        {"font record too short", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, objects + 2, 6); }},
        {"font face id out of range", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, objects + 6, 999); }},
        {"font of 513 pixels", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, objects + 4, 513); }},
        {"object block without objects", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, objects, 9); }},
        {"node record shorter than its head", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, second + 26, 30); }},
        {"node record longer than its block", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, third + 26, 0x4000); }},
        {"link into the middle of a record", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, second + 4, 46); }},
        {"link outside the block", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, second + 8, 0x10000); }},
        {"sibling chain in a circle", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, third + 44 + 8, static_cast<uint32_t>(-44)); }},
        {"parent chain in a circle", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, second, 44); }},
        {"name id out of range", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, second + 12, 5000); }},
        {"name without terminator", [&](std::vector<uint8_t>& b) { b[entries + 56 + 11] = 'x'; }},
        {"extra root inside a record", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, 40, 3); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        skinc::PackageWriter package;
        package.Add(u"Default.xaml", bytes);
        WriteFile(Skins() + "/Test.zpk", package.Build());
        EXPECT_FALSE(skin.Load(u"Test", nullptr)) << c.what;
        // A refused layout leaves no partly built tree behind.
        EXPECT_EQ(skin.GetRootNode(), nullptr) << c.what;
    }
    // The good one loads, and a package without a layout does not.
    skinc::PackageWriter package;
    package.Add(u"Default.xaml", good);
    WriteFile(Skins() + "/Test.zpk", package.Build());
    // Also shows that the cases failed because of their damage and not the packing, and that a
    // skin can be loaded after refused attempts.
    EXPECT_TRUE(skin.Load(u"Test", nullptr));
    skinc::PackageWriter without;
    without.Add(u"Other.png", {1, 2, 3});
    WriteFile(Skins() + "/Test.zpk", without.Build());
    EXPECT_FALSE(skin.Load(u"Test", nullptr));
}

}  // namespace
