// Settings pages: items bound to program variables, choice pages, the texts
// a settings list shows for its items, and what a page owns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/SettingsList.h"
#include "gui/testing/HostTestDevice.h"

namespace {

// Fill adds nothing, so a page holds just what the test adds, and the items can be addressed by
// the order in which they were added.
class OptionsPage : public ListPage {
public:
    void Fill() override {}
};

// Answers the list's display request for one cell.
std::u16string CellText(SettingsList& list, int item, int column) {
    // Zeroed so that a request the list answers without writing a text reads back as an empty
    // string.
    WCHAR text[256] = {};
    ListDisplayInfo info{};
    info.code = LIST_GET_DISPLAY_INFO;
    info.mask = 1;
    info.item = item;
    info.subItem = column;
    info.text = text;
    info.textMax = 256;
    EXPECT_EQ(list.SendNotify(&info), 1);
    return std::u16string(text);
}

TEST(SettingsList, BindingsFollowTheirVariablesAndKeepGivenStatesWithoutOne) {
    OptionsPage page;
    DWORD flags = 0x12, mode = 3;
    struct Case {
        const char* what;
        DWORD itemFlags;
        void* value;
        DWORD mask;
        bool checked;
    };
    // A checkbox tests bits: 0x12 & 0x10 is set and 0x12 & 0x04 is not. A radio item compares the
    // whole value: with mode 3 and mask 2 a bit test would say checked, yet the expected answer is
    // unchecked. With a null variable there is nothing to read, so the ITEM_CHECKED passed in has
    // to survive.
    const Case cases[] = {
        {"checkbox on", ITEM_CHECKBOX | ITEM_CHECK_BOUND, &flags, 0x10, true},
        {"checkbox off", ITEM_CHECKBOX | ITEM_CHECK_BOUND, &flags, 0x04, false},
        {"radio chosen", ITEM_RADIO | ITEM_RADIO_BOUND, &mode, 3, true},
        {"radio not chosen", ITEM_RADIO | ITEM_RADIO_BOUND, &mode, 2, false},
        {"radio without variable keeps its bit", ITEM_RADIO | ITEM_RADIO_BOUND | ITEM_CHECKED, nullptr, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListItem* item = page.AddItem(1, 0, c.itemFlags, c.value, c.mask, -1);
        ASSERT_NE(item, nullptr);
        // Read straight after AddItem, with no list attached: the state is taken from the variable
        // while the item is being added.
        EXPECT_EQ((item->flags & ITEM_CHECKED) != 0, c.checked);
    }
}

TEST(SettingsList, CellsShowTextsIdsAndPrefixedSecondColumns) {
    SettingsList list;
    OptionsPage page;
    // The page is still empty here, so the cells read below must come from items added after the
    // page was set.
    list.SetPage(&page);
    page.AddTextsItem(7, u"Brightness", u"High", ITEM_DASH_PREFIX, nullptr, 0, -1);
    page.AddTextsItem(8, u"Sound", nullptr, ITEM_DASH_PREFIX, nullptr, 0, -1);   // nothing in column 1
    page.AddTextItem(9, u"On", ITEM_SPACE_PREFIX, nullptr, 0, -1);
    // Longer than the 256 characters CellText offers, so 255 characters and the terminator are
    // what can come back.
    std::u16string longText(400, u'x');
    page.AddFormattedItem(10, 0, u"%ls", longText.c_str());
    EXPECT_EQ(CellText(list, 0, 0), u"Brightness");   // the text wins over the id
    EXPECT_EQ(CellText(list, 0, 1), u" - High");
    // The dash prefix belongs to a text: without one the cell stays empty instead of showing a
    // lone " - ".
    EXPECT_EQ(CellText(list, 1, 1), u"");
    EXPECT_EQ(CellText(list, 2, 1), u"   On");
    EXPECT_EQ(CellText(list, 3, 1).size(), 255u);   // formatted texts are cut at the buffer
    EXPECT_EQ(CellText(list, 2, 2), u"");
    EXPECT_EQ(CellText(list, 99, 0), u"");   // no such item: answered, no text
}

TEST(SettingsList, ChoicePagesOfferTheValuesAndPagesOwnTheirSubPages) {
    static const UINT ids[] = {101, 102, 103};
    // Choices are counted from 0, so -1 matches none of the three.
    int chosen = -1;
    OptionsPage page;
    ListItem* item = page.AddChoiceItem(5, ids, nullptr, 3, &chosen, 0, 0, -1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->secondaryId, 101u);   // an int outside the choices shows the first one
    EXPECT_TRUE(item->flags & ITEM_SUBPAGE);
    // For a choice item, value holds the sub-page and not the address of chosen that was passed
    // in.
    auto* choices = static_cast<ChoicePage*>(item->value);
    ASSERT_NE(choices, nullptr);
    // Changed after the item was added but before the first Fill, which shows that the choice page
    // reads the variable when it is filled. The value is an index: 1 marks the second choice,
    // whose id is 102.
    chosen = 1;
    choices->Fill();
    ASSERT_EQ(choices->GetItemCount(), 3);
    // The whole flag word is compared, so a flag gained or lost by choice items fails here too.
    EXPECT_EQ(choices->GetItem(1)->flags, 0x86000008u | ITEM_CHECKED);
    EXPECT_FALSE(choices->GetItem(0)->flags & ITEM_CHECKED);
    choices->Fill();   // filled once
    EXPECT_EQ(choices->GetItemCount(), 3);
    // Texts set without copy stay the caller's; the sub-page dies with the page (checked by the sanitizer).
    static const WCHAR kept[] = u"kept";
    page.AddItem(6, 0, 0, nullptr, 0, -1)->SetText(kept, 1, 0);
    EXPECT_FALSE(page.GetItem(1)->flags & ITEM_OWNS_PRIMARY);
}

class SettingsListKeys : public HostTestDevice {};

TEST_F(SettingsListKeys, LeftAndRightGoToTheParent) {
    struct Parent : Element {
        Parent() : Element(nullptr, 0, nullptr) {}
        // Records the key before the base class handles it, so the record does not depend on what
        // Element does with it.
        LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_KEYDOWN) keys.push_back(static_cast<UINT>(wParam));
            return Element::OnMessage(message, wParam, lParam);
        }
        std::vector<UINT> keys;
    } parent;
    auto* list = static_cast<SettingsList*>(parent.AddChild(new SettingsList, 1));
    list->OnMessage(WM_KEYDOWN, VK_LEFT, 1);
    list->OnMessage(WM_KEYDOWN, VK_RIGHT, 1);
    list->OnMessage(WM_KEYDOWN, VK_DOWN, 1);
    // VK_DOWN must be missing, because the list keeps vertical movement to itself. The order of
    // the two forwarded keys counts as well.
    EXPECT_EQ(parent.keys, (std::vector<UINT>{VK_LEFT, VK_RIGHT}));
}

// A settings page on screen: rows of 40 pixels with a mark at the right, red
// when checked and yellow when not, the open-page mark blue.
class SettingsPageTest : public HostTestDevice {
protected:
    // COLORREF keeps red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
    static constexpr COLORREF kYellow = 0x00FFFF, kRed = 0x0000FF, kBlue = 0xFF0000;
    void SetUp() override {
        HostTestDevice::SetUp();
        // The package has to be on disk before Load looks for it by name.
        WriteSkin("Settings.zpk", Layout());
        settingsSkin = new Skin;
        ASSERT_TRUE(settingsSkin->Load(u"Settings", &factory));
        MakeHost();
        LayoutNode* node = FindSkinLayout(settingsSkin, "Page");
        ASSERT_NE(node, nullptr);
        page = new Element(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
        page->SetRect(nullptr);
        list = static_cast<SettingsList*>(page->AddChild(new SettingsList, 1));
        const RECT rect{0, 40, 240, 240};
        list->SetRect(&rect);
        // The row layout is a child node of "Page", so it is looked up through the page, which
        // must be attached with that node first.
        list->SetStyleNode(page->FindTemplateNode("options"));
    }
    void TearDown() override {
        // The page was built from layout nodes of settingsSkin, so the host goes before the skin
        // that holds them.
        DestroyHost();
        delete settingsSkin;
        settingsSkin = nullptr;
        HostTestDevice::TearDown();
    }
    skinc::LayoutWriter Layout() {
        skinc::LayoutWriter l;
        auto fill = [&](COLORREF c) { return static_cast<int16_t>(l.AddFill(l.AddBrush(0xFF000000u | c))); };
        const int16_t white = fill(0xFFFFFF), yellow = fill(kYellow), red = fill(kRed), blue = fill(kBlue);
        const uint16_t face = l.AddWideText(u"DejaVu Sans");
        const int16_t text = static_cast<int16_t>(
            l.AddTextStyle(l.AddFont(14, face, 0), 0x000000, skinc::kNoColour, DT_SINGLELINE | DT_VCENTER));
        skinc::NodeSpec pageSpec;
        pageSpec.type = 2078;
        pageSpec.name = "Page";
        pageSpec.style = ELEMENT_VISIBLE;
        pageSpec.content = white;
        const int pageNode = l.AddNode(0, pageSpec);
        std::vector<uint8_t> payload;
        // Appends a 16-bit value low byte first, so 40 becomes the bytes 0x28, 0x00.
        auto put16 = [&](int16_t v) {
            payload.push_back(static_cast<uint8_t>(v));
            payload.push_back(static_cast<uint8_t>(v >> 8));
        };
        // The payload is purely positional: 12 + 6 + 2 + 13 values, 66 bytes. Inserting or
        // dropping one shifts the meaning of those behind it.
        for (int16_t v : {0, 0, 0, 40, 0, 0, 0, 0, 4, 0, 0, 40}) put16(v);
        for (int i = 0; i < 6; ++i) put16(0);   // header height, offsets
        put16(2);                               // view mode: single column
        put16(0);
        for (int16_t v : {white, int16_t(0), int16_t(0), int16_t(0), int16_t(0), int16_t(0), text, text, text, text,
                          int16_t(0), int16_t(0), int16_t(0)})
            put16(v);
        skinc::NodeSpec rowsSpec;
        rowsSpec.type = 6;
        rowsSpec.name = "options";
        rowsSpec.payload = payload;
        const int rowsNode = l.AddNode(pageNode, rowsSpec);
        // Position within a row: x 200 to 216 and y 12 to 28, so the centre is (208, 20), the
        // point the test samples.
        skinc::AnchoredRect box;
        box.x = 200;
        box.y = 12;
        box.width = 16;
        box.height = 16;
        const int16_t geometry = static_cast<int16_t>(l.AddAnchoredRect(box));
        for (const char* name : {"checkbox", "radiobox", "OpenPage"}) {
            skinc::NodeSpec mark;
            mark.type = 2070;
            mark.name = name;
            mark.geometry = geometry;
            const bool open = std::string(name) == "OpenPage";
            mark.content = open ? blue : yellow;
            // The last two bytes are the entry id of the red fill, low byte first, used for the
            // checked state. The open-page mark has no such state and gets no payload.
            if (!open) mark.payload = {0, 0, 0, 0, static_cast<uint8_t>(red), static_cast<uint8_t>(red >> 8)};
            l.AddNode(rowsNode, mark);
        }
        return l;
    }
    static COLORREF ScreenAt(int x, int y) {
        HDC screen = GetDC(nullptr);
        const COLORREF c = GetPixel(screen, x, y);
        ReleaseDC(nullptr, screen);
        // Keeps the 5, 6 and 5 bits per channel that a 16-bit screen can hold. Expected colours
        // need the same mask before they are compared.
        return c & 0xF8FCF8;
    }
    Skin* settingsSkin = nullptr;
    SettingsList* list = nullptr;
};

TEST_F(SettingsPageTest, CheckboxesRadioChoicesAndSubPagesShowTheirMarks) {
    OptionsPage options;
    // Mask 1 is set in flags and mask 2 is not; mode equals 2 and not 1. That gives red, yellow,
    // yellow, red, followed by blue for the choice item.
    DWORD flags = 1, mode = 2;
    options.AddTextsItem(1, u"Sound", nullptr, ITEM_CHECKBOX | ITEM_CHECK_BOUND, &flags, 1, -1);
    options.AddTextsItem(2, u"Vibrate", nullptr, ITEM_CHECKBOX | ITEM_CHECK_BOUND, &flags, 2, -1);
    options.AddTextsItem(3, u"Small", nullptr, ITEM_RADIO | ITEM_RADIO_BOUND, &mode, 1, -1);
    options.AddTextsItem(4, u"Large", nullptr, ITEM_RADIO | ITEM_RADIO_BOUND, &mode, 2, -1);
    static const UINT ids[] = {11, 12};
    int chosen = 0;
    options.AddChoiceItem(5, ids, nullptr, 2, &chosen, 0, 0, -1);
    // Page and list are linked in both directions before the reload.
    list->SetPage(&options);
    options.SetList(list);
    EXPECT_TRUE(list->ReloadPage("options"));
    EXPECT_EQ(list->GetItemCount(), 5);
    list->Invalidate(nullptr);
    Pump();
    const COLORREF expected[] = {kRed, kYellow, kYellow, kRed, kBlue};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The list starts at y 40 and rows are 40 high, so item 3 is sampled at 40 + 120 + 20 =
        // 180.
        EXPECT_EQ(ScreenAt(208, 40 + i * 40 + 20), expected[i] & 0xF8FCF8);
    }
    // The rectangle ends at x 190, short of the mark at 200, so the dark pixels counted come from
    // the text.
    EXPECT_GT(DarkPixels(RECT{0, 40, 190, 80}), 10);   // "Sound"
}

}  // namespace
