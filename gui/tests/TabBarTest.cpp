// The tab bar: columns and hit testing (also without tabs), selection,
// injected taps on the manual clock and the commands they post, and the
// pictures it draws on the screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/TabBar.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/testing/PngImage.h"

namespace {

using platform::PointerAction;

// The bars here have no layout node and no window, so the columns follow from the rectangle and
// the number of tabs alone.
TEST(TabBarGeometry, ColumnsShareTheWidthAndNoTabsHitNothing) {
    const RECT rect{0, 0, 100, 20};
    TabBar bar(&rect, 1, nullptr);
    EXPECT_EQ(bar.HitTest(POINT{10, 10}), -1);   // no tabs: nothing to divide the width among
    bar.LayoutTabs();
    // An index beyond the count appends: 99 puts the three tabs at 0, 1 and 2. Inserting at 0
    // further down moves them all up by one, and AddTab returns the index really used.
    for (UINT id : {11u, 12u, 13u}) bar.AddTab(99, id, -1);
    ASSERT_EQ(bar.GetTabCount(), 3);
    EXPECT_EQ(bar.GetTab(2)->commandId, 13u);
    EXPECT_EQ(bar.AddTab(0, 10, -1), 0);
    EXPECT_EQ(bar.GetTab(0)->commandId, 10u);
    EXPECT_EQ(bar.GetTab(1)->commandId, 11u);
    EXPECT_EQ(bar.GetTab(3)->rect.left, 75);
    // Four tabs of a 100 pixel bar are 25 wide; three are 33 and the last column belongs to none.
    TabBar three(&rect, 2, nullptr);
    for (UINT id : {1u, 2u, 3u}) three.AddTab(99, id, -1);
    struct Case {
        POINT at;
        int tab;
    };
    // The columns cover x 0 to 32, 33 to 65 and 66 to 98. Right and bottom edges are exclusive, so
    // x 99 and y 20 hit nothing, just like negative coordinates.
    const Case cases[] = {{{0, 0}, 0},   {{32, 19}, 0}, {{33, 5}, 1},  {{65, 5}, 1}, {{66, 5}, 2},
                          {{98, 5}, 2},  {{99, 5}, -1}, {{50, 20}, -1}, {{50, -1}, -1}, {{-1, 5}, -1}};
    for (const Case& c : cases) EXPECT_EQ(three.HitTest(c.at), c.tab) << c.at.x << "," << c.at.y;
    EXPECT_EQ(three.GetTab(2)->rect.right, 99);
}

// SetSelection returns the selection from before the call, so the same call made twice gives -1
// and then 1.
TEST(TabBarGeometry, SelectionChangesOnlyToAnotherExistingTab) {
    const RECT rect{0, 0, 90, 20};
    TabBar bar(&rect, 1, nullptr);
    EXPECT_EQ(bar.SetSelection(0), -1);   // no tab 0 yet
    EXPECT_EQ(bar.GetSelection(), -1);
    for (UINT id : {1u, 2u, 3u}) bar.AddTab(99, id, -1);
    EXPECT_EQ(bar.SetSelection(1), -1);
    EXPECT_EQ(bar.SetSelection(1), 1);
    // With three tabs the last index is 2. An index equal to the count is refused and leaves the
    // selection alone, while -1 is accepted and clears it.
    EXPECT_EQ(bar.SetSelection(3), 1);    // equal to the count
    EXPECT_EQ(bar.GetSelection(), 1);
    EXPECT_EQ(bar.SetSelection(-1), 1);
    EXPECT_EQ(bar.GetSelection(), -1);
    // Removing every tab clears the selection; tabs can be added again.
    bar.SetSelection(2);
    bar.RemoveAllTabs();
    EXPECT_EQ(bar.GetTabCount(), 0);
    EXPECT_EQ(bar.GetSelection(), -1);
    EXPECT_EQ(bar.HitTest(POINT{10, 10}), -1);
    EXPECT_EQ(bar.AddTab(0, 7, -1), 0);
    EXPECT_EQ(bar.GetTab(0)->commandId, 7u);
}

// A page with a bar of picture tabs at the bottom of the screen and a bar
// without tabs above it.
class TabBarTest : public HostTestDevice {
protected:
    // The highlight picture made in SetUp is 30 by 24, larger than one 20 by 16 cell, so it shows
    // around the selected picture.
    static constexpr int kCell = 20, kPictureHeight = 16;
    static constexpr int kBarTop = 280, kEmptyTop = 230;
    static constexpr UINT kCommands[3] = {501, 502, 503};

    void SetUp() override {
        HostTestDevice::SetUp();
        // The base fixture's skin is replaced by one with tab pictures. Its layout still starts
        // from MakeLayout, and the new nodes are added to that.
        delete skin;
        skin = nullptr;
        skinc::LayoutWriter l = MakeLayout();
        // Normal pictures: three cells of one colour each.
        const COLORREF colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};   // 0xRRGGBB
        // The picture is 60 pixels wide, so x / kCell runs from 0 to 2 and picks one colour per
        // cell.
        auto normal = Picture(3 * kCell, kPictureHeight, 24, [&](int x, int) -> uint32_t { return colours[x / kCell]; });
        auto selected = Picture(3 * kCell, kPictureHeight, 24, [](int, int) -> uint32_t { return 0xFFFF00; });
        auto highlight = Picture(30, 24, 24, [](int, int) -> uint32_t { return 0x404040; });
        auto image = [&](const char16_t* name, uint8_t columns, uint32_t key) {
            skinc::ImageRecord r;
            r.normalName = l.AddWideText(name);
            r.columns = columns;
            r.colourKey = key;
            return static_cast<int16_t>(l.AddImageEntry(l.AddImage(r), 0, 0, 255));
        };
        const int16_t normalList = image(u"normal.png", 3, skinc::kNoColour);
        const int16_t selectedList = image(u"selected.png", 3, skinc::kNoColour);
        const int16_t highlightEntry = image(u"highlight.png", 1, skinc::kNoColour);
        const int16_t white = static_cast<int16_t>(l.AddFill(l.AddBrush(0xFFFFFFFFu)));
        skinc::AnchoredRect r;
        r.y = kBarTop;
        r.width = 240;
        r.height = 40;
        skinc::NodeSpec bar;
        bar.type = TabBar::kType;
        bar.name = "Bar";
        bar.geometry = static_cast<int16_t>(l.AddAnchoredRect(r));
        bar.style = 0x4000000;
        // Payload words are stored low byte first. The four calls below fix their order: selected
        // pictures, normal pictures, highlight, and a zero.
        auto word = [&](int16_t v) {
            bar.payload.push_back(static_cast<uint8_t>(v));
            bar.payload.push_back(static_cast<uint8_t>(v >> 8));
        };
        word(selectedList);
        word(normalList);
        word(highlightEntry);
        word(0);
        const int tabs = l.AddNode(0, skinc::NodeSpec{2078, "Tabs", white, 0, 0, 0, 0x4000000, 255, {}});
        l.AddNode(tabs, bar);
        r.y = kEmptyTop;
        // Copies the finished node, pictures included, so the empty bar differs in name and
        // position alone. It covers y 230 to 270 and stays clear of the other bar, which starts at
        // 280.
        skinc::NodeSpec empty = bar;
        empty.name = "Empty";
        empty.geometry = static_cast<int16_t>(l.AddAnchoredRect(r));
        l.AddNode(tabs, empty);
        WriteSkin("Tabs.zpk", l, {{u"normal.png", normal}, {u"selected.png", selected}, {u"highlight.png", highlight}});
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Tabs", &factory));
        MakeHost();
        LayoutNode* node = FindSkinLayout(skin, "Tabs");
        ASSERT_NE(node, nullptr);
        page = new Element(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
        tabBar = static_cast<TabBar*>(page->FindByName("Bar", TabBar::kType, 1));
        emptyBar = static_cast<TabBar*>(page->FindByName("Empty", TabBar::kType, 1));
        ASSERT_NE(tabBar, nullptr);
        ASSERT_NE(emptyBar, nullptr);
        // Tab i gets command kCommands[i] and picture cell i. The empty bar is left without tabs
        // on purpose.
        for (int i = 0; i < 3; ++i) tabBar->AddTab(i, kCommands[i], i);
    }

    // Queues the press and the release at one point before pumping, so both are handled by the
    // time it returns.
    void Tap(int x, int y) {
        platform::InjectPointer(PointerAction::Down, x, y);
        platform::InjectPointer(PointerAction::Up, x, y);
        Pump();
    }
    // Three tabs share 240 pixels, 80 each, so the centres are at x 40, 120 and 200.
    static int Centre(int tab) { return tab * 80 + 40; }
    static constexpr int kY = kBarTop + 20;

    TabBar* tabBar = nullptr;
    TabBar* emptyBar = nullptr;
};

TEST_F(TabBarTest, TapsSelectAndPostTheTabWithThePreviousSelection) {
    // The cell size is that of the highlight, 30 by 24, not that of the 20 by 16 pictures.
    EXPECT_EQ(tabBar->GetCellSize().cx, 30);
    EXPECT_EQ(tabBar->GetCellSize().cy, 24);
    Tap(Centre(1), kY);
    EXPECT_EQ(tabBar->GetSelection(), 1);
    Tap(Centre(2), kY);
    EXPECT_EQ(tabBar->GetSelection(), 2);
    ASSERT_EQ(host->commands.size(), 2u);
    // The high word carries the previous selection and the low word the tab's command id; the
    // second parameter is the tapped tab. With nothing selected before, -1 appears as 0xFFFF. The
    // next tap reports 1 as the previous tab.
    EXPECT_EQ(host->commands[0].first, static_cast<WPARAM>(0xFFFF0000u | kCommands[1]));
    EXPECT_EQ(host->commands[0].second, 1);
    EXPECT_EQ(host->commands[1].first, MAKEWPARAM(kCommands[2], 1));
    EXPECT_EQ(host->commands[1].second, 2);

    // Pressed on tab 0, dragged off the bar and released: tab 2 again, nothing posted.
    platform::InjectPointer(PointerAction::Down, Centre(0), kY);
    platform::InjectPointer(PointerAction::Move, Centre(0), kY - 60);
    platform::InjectPointer(PointerAction::Up, Centre(0), kY - 60);
    Pump();
    EXPECT_EQ(tabBar->GetSelection(), 2);
    EXPECT_EQ(host->commands.size(), 2u);

    // Momentary tabs: nothing stays selected, the command still names the selection at the press.
    tabBar->ModifyStyle(0, TABBAR_MOMENTARY, 0);
    Tap(Centre(0), kY);
    EXPECT_EQ(tabBar->GetSelection(), -1);
    ASSERT_EQ(host->commands.size(), 3u);
    // Tab 2 was selected when the press came, so the high word is 2 although the selection is -1
    // afterwards.
    EXPECT_EQ(host->commands[2].first, MAKEWPARAM(kCommands[0], 2));
    EXPECT_EQ(host->commands[2].second, 0);
}

// With two tabs the columns do not share the width: each tab is as wide as its picture, one at
// either end, 10 borders from the edge.
TEST_F(TabBarTest, TwoTabsKeepTheirPictureWidthAtBothEndsOfABarAwayFromTheLeftEdge) {
    const RECT rect{50, 0, 200, 40};
    // Borrows the page bar's layout node for its pictures; this bar itself is not on the page, so
    // just its geometry is examined.
    TabBar two(&rect, 1, tabBar->GetLayoutNode());
    two.AddTab(0, 1, 0);
    two.AddTab(1, 2, 1);
    const int m = GetSystemMetrics(SM_CXBORDER);
    const RECT first = two.GetTab(0)->rect, second = two.GetTab(1)->rect;
    // With a border of 1 the first tab covers x 60 to 80 and the second 170 to 190. A bar starting
    // at 50 shows whether the left edge is taken into account.
    EXPECT_EQ(first.left, 50 + 10 * m);
    EXPECT_EQ(first.right - first.left, kCell);
    EXPECT_EQ(second.right, 200 - 10 * m);
    EXPECT_EQ(second.right - second.left, kCell);
    // The free height is 40 - 16 = 24, half of it above the picture, so it runs from 12 to 28.
    EXPECT_EQ(first.top, 12);   // a 16 pixel picture centred in 40
    EXPECT_EQ(first.bottom, 28);
}

TEST_F(TabBarTest, ABarWithoutTabsTakesTapsAndDrawsWithoutDividingByZero) {
    EXPECT_EQ(emptyBar->GetTabCount(), 0);
    Tap(120, kEmptyTop + 20);
    // Painting divides by the number of tabs too unless the bar checks for zero, so the test has
    // to draw as well as tap.
    platform::PaintPendingWindows();
    EXPECT_TRUE(host->commands.empty());
    EXPECT_EQ(emptyBar->GetSelection(), -1);
}

// Whether two colours differ by less than RGB565 rounding.
bool Near(COLORREF a, COLORREF b) {
    // Compares the three channels one by one. Five-bit storage drops the low three bits, at most
    // 7, so a difference of up to 8 passes.
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) return false;
    return true;
}

TEST_F(TabBarTest, TabsShowTheirPicturesAndTheSelectedOneOverTheHighlight) {
    Tap(Centre(0), kY);
    platform::PaintPendingWindows();
    const std::string saved = root + "/tabs.png";
    ASSERT_TRUE(platform::SaveScreenPng(saved.c_str()));
    platform::testing::PngImage png;
    ASSERT_TRUE(platform::testing::ReadPng(saved, &png));
    const TabItem* tab1 = tabBar->GetTab(1);
    ASSERT_NE(tab1, nullptr);
    // Tab 1: its green cell centred in its column, the page white beside it.
    const int left = (tab1->rect.left + tab1->rect.right - kCell) / 2;
    const int y = tab1->rect.top + 2 * GetSystemMetrics(SM_CXBORDER) + kPictureHeight / 2;
    EXPECT_EQ(png.ColorAt(left - 1, y), RGB(255, 255, 255));
    EXPECT_EQ(png.ColorAt(left, y), RGB(0, 255, 0));
    EXPECT_EQ(png.ColorAt(left + kCell - 1, y), RGB(0, 255, 0));
    EXPECT_EQ(png.ColorAt(left + kCell, y), RGB(255, 255, 255));
    // Tab 0 is selected: the yellow selected picture, the dark highlight cell around it.
    const int left0 = (Centre(0) * 2 - kCell) / 2;
    EXPECT_EQ(png.ColorAt(left0 + 1, y), RGB(255, 255, 0));
    EXPECT_TRUE(Near(png.ColorAt(left0 - 3, kBarTop + 20), RGB(0x40, 0x40, 0x40)));
    EXPECT_EQ(png.ColorAt(left0 - 10, kBarTop + 20), RGB(255, 255, 255));
}

}  // namespace
