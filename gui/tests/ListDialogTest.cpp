// The list dialog on a host window with injected taps: the first page under
// its title, checkboxes and radio choices written to their variables,
// sub-pages pushed in with the 200 ms transition and popped by Back with the
// bars swapped, commands of items, and Back on the first page cancelling.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "gui/ButtonElement.h"
#include "gui/ListDialog.h"
#include "gui/TextElement.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/PngImage.h"

namespace {

using platform::PointerAction;

constexpr COLORREF kDialogColour = 0x00E0E0E0;
constexpr COLORREF kRootBarColour = 0x00FF0000;   // blue
constexpr COLORREF kBackBarColour = 0x000000FF;   // red
constexpr int kListTop = 40, kRowHeight = 40, kBarTop = 280;

// Test elements with real buttons and a stand-in for the list the dialog replaces.
class DialogFactory : public TestElementFactory {
public:
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
        if (type == 2052) return new Element(nullptr, type, node);
        if (type == ButtonElement::kType)
            return ButtonElement::ButtonElementForNode(nullptr, type, nullptr, ButtonElement::kNoColour, 0, node);
        return TestElementFactory::CreateElement(type, stringId, node);
    }
};

// A page whose rows are laid out by the list's template; commands it is sent are kept.
class RecordingPage : public ListPage {
public:
    void Fill() override {
        ++fills;
        if (m_list) m_list->ReloadPage(nullptr);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back({LOWORD(wParam), lParam});
        return LOWORD(wParam) == 4321;
    }
    int fills = 0;
    std::vector<std::pair<UINT, LPARAM>> commands;
};

class ListDialogTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        delete skin;
        skin = nullptr;
        WriteSkin("Lists.zpk", DialogLayout());
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Lists", &dialogFactory));
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
        MakeHost();
        AttachPage();
        UpdateWindow(window);
    }
    void TearDown() override {
        HostTestDevice::TearDown();
        ResetLanguageForTests();
    }

    skinc::LayoutWriter DialogLayout() {
        skinc::LayoutWriter l = MakeLayout();
        constexpr uint32_t kVisible = 0x4000000;
        auto fill = [&](COLORREF c) { return static_cast<int16_t>(l.AddFill(l.AddBrush(0xFF000000u | c))); };
        const int16_t dialogFill = fill(kDialogColour), rootFill = fill(kRootBarColour), backFill = fill(kBackBarColour);
        const int options = l.AddNode(0, Node(2078, "Options", 0, kVisible, dialogFill));
        l.AddNode(options, Node(2073, "Title", AddRect(l, 0, 0, 240, 20), kVisible, 0, textStyle));
        l.AddNode(options, Node(2073, "Path", AddRect(l, 0, 20, 240, 20), kVisible, 0, textStyle));
        const int list = l.AddNode(options, Node(2052, "", AddRect(l, 0, kListTop, 240, 200), kVisible));
        std::vector<uint8_t> payload;
        auto put16 = [&](int16_t v) {
            payload.push_back(static_cast<uint8_t>(v));
            payload.push_back(static_cast<uint8_t>(v >> 8));
        };
        for (int v : {0, 0, 0, kRowHeight, 0, 0, 0, 0, 4, 0, 0, kRowHeight}) put16(static_cast<int16_t>(v));
        for (int i = 0; i < 6; ++i) put16(0);
        put16(2);   // one column of rows
        put16(0);
        for (int16_t v : {dialogFill, int16_t(0), int16_t(0), int16_t(0), int16_t(0), int16_t(0), int16_t(textStyle),
                          int16_t(textStyle), int16_t(textStyle), int16_t(textStyle), int16_t(0), int16_t(0), int16_t(0)})
            put16(v);
        skinc::NodeSpec rows = Node(6, "", 0, 0);
        rows.payload = payload;
        l.AddNode(list, rows);
        const int rootBar = l.AddNode(options, Node(2048, "RootBar", AddRect(l, 0, kBarTop, 240, 40), kVisible, rootFill));
        for (const char* name : {"OK", "Cancel"}) {
            const int16_t x = std::string(name) == "OK" ? 0 : 120;
            const int b = l.AddNode(rootBar, Node(2070, name, AddRect(l, x, 0, 120, 40), kVisible));
            l.AddNode(b, Node(2073, "", AddRect(l, 0, 0, 0, 0), kVisible, 0, textStyle));
        }
        const int backBar = l.AddNode(options, Node(2048, "BackBar", AddRect(l, 0, kBarTop, 240, 40), kVisible, backFill));
        const int back = l.AddNode(backBar, Node(2070, "Back", AddRect(l, 0, 0, 120, 40), kVisible));
        l.AddNode(back, Node(2073, "", AddRect(l, 0, 0, 0, 0), kVisible, 0, textStyle));
        return l;
    }

    void Tap(int x, int y) {
        platform::InjectPointer(PointerAction::Down, x, y);
        platform::InjectPointer(PointerAction::Up, x, y);
        Pump();
    }
    void TapRow(int row) { Tap(100, kListTop + row * kRowHeight + kRowHeight / 2); }
    static std::u16string TextOf(TextElement* label) { return label ? std::u16string(label->GetText()) : u"?"; }
    COLORREF SavedPixel(int x, int y) {
        const std::string png = root + "/list-dialog.png";
        EXPECT_TRUE(platform::SaveScreenPng(png.c_str()));
        platform::testing::PngImage saved;
        EXPECT_TRUE(platform::testing::ReadPng(png, &saved));
        std::remove(png.c_str());
        return saved.width > x && saved.height > y ? saved.ColorAt(x, y) & 0xF8FCF8 : 0xFFFFFFFF;
    }

    DialogFactory dialogFactory;
};

TEST_F(ListDialogTest, SubPagesArePushedInAndPoppedByBackWithTheBarsSwapped) {
    platform::testing::ClockPusher pusher;   // the page turns sleep through their frames
    auto* first = new RecordingPage;
    DWORD flags = 0;
    first->AddTextsItem(1, u"Sound", nullptr, ITEM_CHECKBOX | ITEM_CHECK_BOUND, &flags, 4, -1);
    static const UINT sizes[] = {20013, 20014, 20015};
    int size = 0;
    first->AddChoiceItem(20012, sizes, nullptr, 3, &size, 0, 0, -1);
    auto* display = new RecordingPage;
    display->AddTextsItem(4321, u"Run", nullptr, ITEM_COMMAND, nullptr, 0, -1);
    display->AddTextsItem(77, u"Other", nullptr, ITEM_COMMAND, nullptr, 0, -1);
    first->AddItem(20016, 0, ITEM_SUBPAGE, display, 0, -1);

    ListDialog* d = new ListDialog("Options", 20010, 20011, first);
    ASSERT_NE(d->GetLayoutNode(), nullptr);
    ASSERT_TRUE(d->Open(host, ListDialog::BindingTable(), 1));
    ASSERT_NE(d->GetList(), nullptr);
    EXPECT_EQ(d->GetCurrentPage(), first);
    EXPECT_EQ(d->GetList()->GetItemCount(), 3);
    EXPECT_EQ(d->GetList()->GetColumnCount(), 2);
    EXPECT_EQ(TextOf(d->GetTitleLabel()), u"Options");
    EXPECT_EQ(TextOf(d->GetPathLabel()), u"Settings");
    EXPECT_TRUE(d->GetRootBar()->IsVisible());
    EXPECT_FALSE(d->GetBackBar()->IsVisible());
    UpdateWindow(window);
    EXPECT_EQ(SavedPixel(230, kBarTop + 20), kRootBarColour & 0xF8FCF8);

    // A checkbox bound to mask 4 sets and clears bit 2 on each tap.
    TapRow(0);
    EXPECT_EQ(flags, 4u);
    EXPECT_TRUE(first->GetItem(0)->flags & ITEM_CHECKED);
    TapRow(0);
    EXPECT_EQ(flags, 0u);

    // The sub-page: pushed in over 200 ms, its item named in the title, the back bar shown.
    DWORD before = GetTickCount();
    TapRow(2);
    EXPECT_GE(GetTickCount() - before, static_cast<DWORD>(LISTDIALOG_TURN_MS));
    EXPECT_EQ(d->GetCurrentPage(), display);
    EXPECT_EQ(display->GetPrevious(), first);
    EXPECT_EQ(TextOf(d->GetTitleLabel()), u"Display");
    EXPECT_FALSE(d->GetRootBar()->IsVisible());
    EXPECT_TRUE(d->GetBackBar()->IsVisible());
    platform::PaintPendingWindows();
    EXPECT_EQ(SavedPixel(230, kBarTop + 20), kBackBarColour & 0xF8FCF8);
    EXPECT_GT(DarkPixels(RECT{0, kListTop, 120, kListTop + kRowHeight}), 10);   // "Run" on the pushed page

    // Command items go to the page; one it does not take goes on to the host.
    TapRow(0);
    TapRow(1);
    ASSERT_EQ(display->commands.size(), 2u);
    EXPECT_EQ(display->commands[0].first, 4321u);
    EXPECT_EQ(display->commands[0].second, reinterpret_cast<LPARAM>(display->GetItem(0)));
    EXPECT_EQ(display->commands[1].first, 77u);

    // Back: the first page again, pushed in from the left, with the root bar.
    before = GetTickCount();
    Tap(60, kBarTop + 20);
    EXPECT_GE(GetTickCount() - before, static_cast<DWORD>(LISTDIALOG_TURN_MS));
    EXPECT_EQ(d->GetCurrentPage(), first);
    EXPECT_EQ(first->GetPrevious(), nullptr);
    EXPECT_TRUE(d->GetRootBar()->IsVisible());
    EXPECT_FALSE(d->GetBackBar()->IsVisible());
    EXPECT_EQ(TextOf(d->GetTitleLabel()), u"Options");

    // A radio choice writes the value, checks only that item and returns to the first page.
    TapRow(1);
    auto* choices = d->GetCurrentPage();
    ASSERT_NE(choices, first);
    ASSERT_EQ(choices->GetItemCount(), 3);
    EXPECT_TRUE(choices->GetItem(0)->flags & ITEM_CHECKED);
    TapRow(2);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(d->GetCurrentPage(), first);
    EXPECT_FALSE(choices->GetItem(0)->flags & ITEM_CHECKED);
    EXPECT_TRUE(choices->GetItem(2)->flags & ITEM_CHECKED);

    // Back on the first page cancels the dialog.
    d->OnCommand(LISTDIALOG_BACK, 0);
    EXPECT_EQ(host->GetModalEndCode(), static_cast<UINT>(IDCANCEL));
    host->SetModalEndCode(0);
    host->GetFocusManager().SetActiveElement(page, 1, 1);
    delete d;   // with it every page
}

TEST_F(ListDialogTest, ModalRunsEndWithCancelOnBackAndOkWithItsButton) {
    struct Case {
        const char* what;
        UINT command;
        UINT code;
    };
    const Case cases[] = {{"back", LISTDIALOG_BACK, IDCANCEL}, {"ok", IDOK, IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* first = new RecordingPage;
        first->AddTextsItem(1, u"Only", nullptr, ITEM_COMMAND, nullptr, 0, -1);
        ListDialog d("Options", 20010, 0, first);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(c.command, BUTTON_NOW_UNCHECKED), 0);
        EXPECT_EQ(d.DoModal(body, ListDialog::BindingTable(), 1), c.code);
        EXPECT_EQ(host->GetActiveElement(), page);
        EXPECT_TRUE(first->commands.empty());   // the dialog's own commands never reach the page
    }
    // A dialog without a first page has no list page to show.
    ListDialog empty("Options", 20010, 0, nullptr);
    EXPECT_EQ(empty.GetRootItem()->flags, 0u);
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(empty.DoModal(body, ListDialog::BindingTable(), 1), static_cast<UINT>(IDCANCEL));
    EXPECT_EQ(empty.GetCurrentPage(), nullptr);
}

}  // namespace
