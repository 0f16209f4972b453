// The edit element on a host window: its text storage, the painted look
// (placeholder, eight asterisks for passwords, border), a tap that puts the
// platform window over it with the input panel up, typing, the text read
// back on focus loss, scrolling and hiding, the skin's colours for the
// platform window, and the input-panel commands of dialogs with text fields.
#include <gtest/gtest.h>

#include <string>

#include "base/ResourceStrings.h"
#include "gui/BindingEntry.h"
#include "gui/Dialog.h"
#include "gui/EditElement.h"
#include "gui/InputDialog.h"
#include "gui/testing/HostTestDevice.h"
#include "gui/testing/ModalScript.h"
#include "platform/clipboard.h"
#include "platform/menus.h"
#include "platform/edit.h"
#include "platform/shellui.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/PngImage.h"

namespace {

using platform::PointerAction;

constexpr COLORREF kFieldColour = 0x00800000;     // navy: the platform window's brush
constexpr COLORREF kFieldText = 0x00FFFFFF;
constexpr COLORREF kBorderColour = 0x00008000;    // green frame
constexpr UINT kPlaceholderId = 20020;            // "Type a name"
constexpr RECT kNameRect{10, 40, 210, 70};
constexpr RECT kSecretRect{10, 90, 210, 120};

// The editing menu of a field, caught as it opens (the field's window is its owner).
HMENU g_menu = nullptr;
WNDPROC g_fieldProc = nullptr;
LRESULT CatchMenu(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITMENUPOPUP) g_menu = reinterpret_cast<HMENU>(wParam);
    return CallWindowProcW(g_fieldProc, window, message, wParam, lParam);
}

// The step run while the editing menu of a held field is up: the pen is
// lifted (which chooses nothing) and Paste is tapped.
POINT g_heldAt{0, 0};
int g_heldSteps = 0;
void HeldMenuStep(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    ++g_heldSteps;
    if (!g_menu) {
        ADD_FAILURE() << "no menu";
        return;
    }
    platform::InjectPointer(platform::PointerAction::Up, g_heldAt.x, g_heldAt.y);
    for (int i = 0; i < GetMenuItemCount(g_menu); ++i) {
        RECT r{};
        if (GetMenuItemID(g_menu, i) != EDIT_MENU_PASTE || !GetMenuItemRect(nullptr, g_menu, i, &r)) continue;
        platform::InjectPointer(platform::PointerAction::Down, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        platform::InjectPointer(platform::PointerAction::Up, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

bool SipIsOn() {
    SIPINFO info{};
    info.cbSize = sizeof info;
    return SipGetInfo(&info) && (info.fdwFlags & SIPF_ON);
}

class EditElementTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
        // A skin of its own: a page with a name field, a password field and a label.
        delete skin;
        skin = nullptr;
        WriteSkin("Edit.zpk", EditLayout());
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Edit", &factory));
        SipShowIM(SIPF_OFF);
        MakeHost();
        LayoutNode* node = FindSkinLayout(skin, "EditPage");
        ASSERT_NE(node, nullptr);
        page = new Element(nullptr, 0, node);
        static BindingEntry table[] = {
            {EditElement::kType, "Name", 31, kPlaceholderId, 0, nullptr},
            {EditElement::kType, "Secret", 32, kPlaceholderId, 0, nullptr},
            {0, nullptr, 0, 0, 0, nullptr},
        };
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, table, 1));
        name = static_cast<EditElement*>(page->FindByName("Name", EditElement::kType, 1));
        secret = static_cast<EditElement*>(page->FindByName("Secret", EditElement::kType, 1));
        other = page->FindByName("Other", 2073, 1);
        ASSERT_TRUE(name && secret && other);
        UpdateWindow(window);
    }
    void TearDown() override {
        SipShowIM(SIPF_OFF);
        HostTestDevice::TearDown();
        ResetLanguageForTests();
    }
    skinc::LayoutWriter EditLayout() {
        skinc::LayoutWriter l;
        const uint16_t face = l.AddWideText(u"DejaVu Sans");
        const int16_t font = l.AddFont(14, face, 0);
        textStyle = l.AddTextStyle(font, kTextColour, skinc::kNoColour, DT_VCENTER);
        const uint16_t fieldText = l.AddTextStyle(font, kFieldText, skinc::kNoColour, DT_VCENTER);
        const uint16_t hint = l.AddTextStyle(font, 0x808080, skinc::kNoColour, DT_VCENTER);
        const uint16_t pageFill = l.AddFill(l.AddBrush(0xFF000000u | kPageColour));
        const uint16_t fieldFill = l.AddFill(l.AddBrush(0xFF000000u | kFieldColour));
        const uint16_t frame = l.AddOutline(l.AddPen(0xFF000000u | kBorderColour, 1));
        constexpr uint32_t kVisible = 0x4000000, kFocusable = 0x4100000;
        const int pageNode = l.AddNode(0, Node(2078, "EditPage", 0, kVisible, pageFill));
        const int nameNode = l.AddNode(
            pageNode, Node(2074, "Name", AddRect(l, 10, 40, 200, 30), kFocusable | EDIT_AUTO_HSCROLL, fieldFill, fieldText));
        l.AddNode(nameNode, Node(11, "border", 0, 0, frame));
        l.AddNode(nameNode, Node(13, "description", 0, 0, hint));
        const int secretNode = l.AddNode(pageNode, Node(2074, "Secret", AddRect(l, 10, 90, 200, 30),
                                                        kFocusable | EDIT_PASSWORD | EDIT_AUTO_HSCROLL, fieldFill, textStyle));
        l.AddNode(secretNode, Node(13, "description", 0, 0, hint));
        l.AddNode(pageNode, Node(2073, "Other", AddRect(l, 10, 140, 200, 24), kFocusable, 0, textStyle));
        return l;
    }
    void Tap(const RECT& r) {
        platform::InjectPointer(PointerAction::Down, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        platform::InjectPointer(PointerAction::Up, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Pump();
    }
    void Type(const char16_t* text) {
        for (; *text; ++text) platform::InjectChar(*text);
        Pump();
    }
    platform::testing::PngImage Screen(const char* file) {
        UpdateWindow(window);
        platform::PaintPendingWindows();
        const std::string png = root + "/" + file;
        platform::testing::PngImage saved;
        EXPECT_TRUE(platform::SaveScreenPng(png.c_str()));
        EXPECT_TRUE(platform::testing::ReadPng(png, &saved));
        return saved;
    }
    // Pixels of a screen area that are not the given colour.
    static int Other(const platform::testing::PngImage& png, RECT r, COLORREF background) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += (png.ColorAt(x, y) & 0xF8FCF8) != (background & 0xF8FCF8);
        return n;
    }
    static std::u16string WindowText(HWND w) {
        WCHAR buffer[256] = {};
        GetWindowTextW(w, buffer, 256);
        return buffer;
    }

    EditElement* name = nullptr;
    EditElement* secret = nullptr;
    Element* other = nullptr;
};

TEST_F(EditElementTest, ShortTextsStayInlineAndLongOnesGoToTheSkinAllocator) {
    const std::u16string t23(23, u'a'), t24(24, u'b');
    name->SetText(t23.c_str(), 0);
    EXPECT_TRUE(name->IsTextInline());
    EXPECT_EQ(std::u16string(name->GetText()), t23);
    name->SetText(t24.c_str(), 0);
    EXPECT_FALSE(name->IsTextInline());
    EXPECT_EQ(std::u16string(name->GetText()), t24);
    // Its own text is no change; null empties it.
    const WCHAR* same = name->GetText();
    name->SetText(same, 0);
    EXPECT_EQ(name->GetText(), same);
    name->SetText(nullptr, 0);
    EXPECT_TRUE(name->IsTextInline());
    EXPECT_EQ(name->GetText()[0], 0);
    EXPECT_EQ(name->GetEditWindow(), nullptr);   // no window until it is edited
}

TEST_F(EditElementTest, PasswordsPaintEightAsterisksWhateverTheirLengthAndThePlaceholderOnlyWhenEmpty) {
    // The placeholder in both empty fields, inside the green border of the name field.
    platform::testing::PngImage empty = Screen("edit-empty.png");
    EXPECT_GT(Other(empty, RECT{14, 94, 206, 116}, kFieldColour), 20);
    EXPECT_EQ(empty.ColorAt(kNameRect.left, kNameRect.top) & 0xF8FCF8, kBorderColour & 0xF8FCF8);

    secret->SetText(u"a", 0);
    const platform::testing::PngImage one = Screen("edit-one.png");
    secret->SetText(u"a much longer pass phrase", 0);
    const platform::testing::PngImage many = Screen("edit-many.png");
    int differing = 0, inked = 0;
    for (int y = kSecretRect.top; y < kSecretRect.bottom; ++y)
        for (int x = kSecretRect.left; x < kSecretRect.right; ++x) {
            differing += one.ColorAt(x, y) != many.ColorAt(x, y);
            inked += one.ColorAt(x, y) != empty.ColorAt(x, y);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 20);   // the asterisks replaced the placeholder
}

TEST_F(EditElementTest, ATapRaisesTheFieldTypingChangesItAndFocusLossReadsItBack) {
    name->SetText(u"Ann", 0);
    Tap(kNameRect);
    HWND edit = name->GetEditWindow();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(IsWindowVisible(edit));
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_TRUE(name->GetStyle() & EDIT_EDITING);
    EXPECT_TRUE(SipIsOn());
    EXPECT_EQ(GetDlgCtrlID(edit), 31);
    // Over the element, inset by two borders and a pixel; the text all selected.
    RECT r;
    GetWindowRect(edit, &r);
    const int inset = 2 * GetSystemMetrics(SM_CXBORDER) + 1;
    EXPECT_EQ(r.left, kNameRect.left + inset);
    EXPECT_EQ(r.bottom, kNameRect.bottom - inset);
    DWORD a = 0, b = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 3u);
    // Typing replaces the selection; the element reads it back when asked.
    Type(u"Bob");
    EXPECT_EQ(WindowText(edit), u"Bob");
    EXPECT_EQ(std::u16string(name->GetText()), u"Bob");
    // The platform window takes the element's skin colours through the host.
    const platform::testing::PngImage editing = Screen("edit-editing.png");
    EXPECT_EQ(editing.ColorAt(r.right - 3, r.top + 3) & 0xF8FCF8, kFieldColour & 0xF8FCF8);
    // The focus moves on: the window hides, the text stays with the element.
    Type(u"by");
    other->SetFocus();
    Pump();
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_FALSE(name->GetStyle() & EDIT_EDITING);
    EXPECT_EQ(std::u16string(name->GetText()), u"Bobby");
    EXPECT_EQ(GetFocus(), window);   // keys go back to the host
    // Typed into the password field: its window shows stars, its element paints eight.
    Tap(kSecretRect);
    ASSERT_NE(secret->GetEditWindow(), nullptr);
    EXPECT_EQ(SendMessageW(secret->GetEditWindow(), EM_GETPASSWORDCHAR, 0, 0), u'*');
    Type(u"pw");
    EXPECT_EQ(std::u16string(secret->GetText()), u"pw");
    name->SetFocus();
    secret->KillFocus();
    Pump();
    EXPECT_EQ(std::u16string(secret->GetText()), u"pw");
}

TEST_F(EditElementTest, ScrollingAndHidingPutTheWindowAwayAndKeepTheTypedText) {
    Tap(kNameRect);
    HWND edit = name->GetEditWindow();
    ASSERT_NE(edit, nullptr);
    Type(u"kept");
    // Moved by a scroller while focused: the focus goes, the text stays.
    name->OnNotify(NOTIFY_PARENT_SCROLLED, 0, 0);
    Pump();
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_NE(page->GetFocusedChild(), name);
    EXPECT_EQ(std::u16string(name->GetText()), u"kept");
    // Painting a focused field raises it again; hiding it puts the window away.
    name->SetFocus();
    name->Invalidate(nullptr);
    UpdateWindow(window);
    Pump();
    EXPECT_TRUE(IsWindowVisible(edit));
    SendMessageW(edit, EM_SETSEL, 4, 4);   // raised with all selected; type after it
    Type(u"!");
    name->Show(0);
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_FALSE(name->GetStyle() & EDIT_EDITING);
    EXPECT_EQ(std::u16string(name->GetText()), u"kept!");
    // SetText with focus reaches the window and selects all of it.
    name->Show(1);
    name->SetText(u"set", 1);
    EXPECT_EQ(WindowText(edit), u"set");
}

TEST_F(EditElementTest, TheEditingMenuGreysWhatCannotBeDoneAndPasteSelectsTheWholeText) {
    platform::ResetClipboard();
    struct Run {
        const char16_t* text;
        UINT tap;                  // the command whose row is tapped, 0 = Escape
        UINT greyed[6];            // the state of Undo, Cut, Copy, Paste, Clear, SelectAll
    };
    const UINT g = MF_GRAYED;
    Run runs[] = {
        {u"", 0, {g, g, g, g, g, g}},                 // empty, nothing on the clipboard
        {u"x", EDIT_MENU_COPY, {g, 0, 0, g, 0, 0}},   // copies "x" (the whole text is selected)
        {u"abc", EDIT_MENU_PASTE, {g, 0, 0, 0, 0, 0}},
    };
    for (const Run& run : runs) {
        name->SetText(run.text, 1);
        Tap(kNameRect);
        HWND edit = name->GetEditWindow();
        ASSERT_NE(edit, nullptr);
        g_menu = nullptr;
        g_fieldProc = reinterpret_cast<WNDPROC>(SetWindowLongW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(CatchMenu)));
        {
            ModalScript script(window, root + "/menu.png", [&](int, const platform::testing::PngImage&) {
                ASSERT_NE(g_menu, nullptr);
                const UINT ids[] = {EDIT_MENU_UNDO, EDIT_MENU_CUT, EDIT_MENU_COPY, EDIT_MENU_PASTE, EDIT_MENU_CLEAR,
                                    EDIT_MENU_SELECT_ALL};
                for (int i = 0; i < 6; ++i)
                    EXPECT_EQ(GetMenuState(g_menu, ids[i], MF_BYCOMMAND) & MF_GRAYED, run.greyed[i]) << i;
                EXPECT_EQ(GetMenuItemCount(g_menu), 8);
                if (!run.tap) {
                    platform::InjectKey(VK_ESCAPE, true);
                    return;
                }
                for (int i = 0; i < GetMenuItemCount(g_menu); ++i) {
                    if (GetMenuItemID(g_menu, i) != run.tap) continue;
                    RECT r{};
                    ASSERT_TRUE(GetMenuItemRect(window, g_menu, i, &r));
                    platform::InjectPointer(PointerAction::Down, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                    platform::InjectPointer(PointerAction::Up, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                }
            });
            EditElement::ShowContextMenu(edit, POINT{5, 5});
            EXPECT_EQ(script.Steps(), 1);
        }
        SetWindowLongW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(g_fieldProc));
        if (run.tap == EDIT_MENU_PASTE) {
            EXPECT_EQ(WindowText(edit), u"x");   // pasted over the selected "abc"
            DWORD a = 9, b = 9;
            SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
            EXPECT_EQ(a, 0u);
            EXPECT_EQ(b, 1u);
        }
        other->SetFocus();
        Pump();
    }
    // A password field's menu offers Cut and Copy, and they do nothing.
    secret->SetText(u"hidden", 1);
    Tap(kSecretRect);
    HWND edit = secret->GetEditWindow();
    ASSERT_NE(edit, nullptr);
    for (UINT command : {WM_CUT, WM_COPY}) SendMessageW(edit, command, 0, 0);
    EXPECT_EQ(WindowText(edit), u"hidden");
    WCHAR clip[16];
    ASSERT_TRUE(platform::GetClipboardText(clip, 16));
    EXPECT_EQ(std::u16string(clip), u"x");
    platform::ResetClipboard();
}

TEST_F(EditElementTest, HoldingThePenOnTheRaisedFieldOpensTheEditingMenu) {
    platform::ResetClipboard();
    ASSERT_TRUE(platform::SetClipboardText(u"held"));
    name->SetText(u"old", 1);
    Tap(kNameRect);
    HWND edit = name->GetEditWindow();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(IsWindowVisible(edit));
    g_menu = nullptr;
    g_fieldProc = reinterpret_cast<WNDPROC>(SetWindowLongW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(CatchMenu)));
    g_heldAt = Centre(kNameRect);
    g_heldSteps = 0;
    {
        platform::testing::ClockPusher pusher;   // the hold is timed on the manual clock
        // Due after the hold time: it runs inside the menu's loop.
        const UINT_PTR timer = SetTimer(nullptr, 0, platform::kHoldTimeMs + 200, HeldMenuStep);
        platform::InjectPointer(PointerAction::Down, g_heldAt.x, g_heldAt.y);
        Pump();
        KillTimer(nullptr, timer);
    }
    EXPECT_EQ(g_heldSteps, 1);
    SetWindowLongW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(g_fieldProc));
    Pump();
    EXPECT_EQ(WindowText(edit), u"held");
    DWORD a = 9, b = 9;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 4u);
    platform::ResetClipboard();
}

TEST_F(EditElementTest, DialogsWithTextFieldsToggleAndHideTheInputPanel) {
    Dialog dialog(nullptr, 0, nullptr);
    EXPECT_FALSE(SipIsOn());
    EXPECT_EQ(dialog.OnCommandWithSip(COMMAND_TOGGLE_SIP, 0), 1);
    EXPECT_TRUE(SipIsOn());
    EXPECT_EQ(dialog.OnCommandWithSip(COMMAND_TOGGLE_SIP, 0), 1);
    EXPECT_FALSE(SipIsOn());
    ToggleSip(nullptr, 1);
    EXPECT_TRUE(SipIsOn());
    ToggleSip(nullptr, 0);
    ToggleSip(nullptr, 0);   // hiding twice keeps it hidden
    EXPECT_FALSE(SipIsOn());
    {
        InputDialog input("NoSuchLayout");
        SipShowIM(SIPF_ON);
        EXPECT_EQ(input.OnCommand(MAKEWPARAM(IDCANCEL, 0), 0), 1);
        EXPECT_FALSE(SipIsOn());
        SipShowIM(SIPF_ON);
    }
    EXPECT_FALSE(SipIsOn());   // the input dialog hides the panel when it goes
}

}  // namespace
