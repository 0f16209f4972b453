// The device UI library's dialogs: placing and stretching control groups
// within the frame above the menu bar, the input-panel rule, the menu-bar
// height, the menu walk, laying out once per size change (also when the
// screen turns), the shared title font across nested dialogs, and modeless
// objects freed exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deviceui/UiDialog.h"
#include "deviceui/UiMenu.h"
#include "deviceui/UiSupport.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/edit.h"
#include "platform/menus.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shellui.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

using platform::DialogItemTemplate;
using platform::DialogTemplate;

// The ids tie the encoded templates in RegisterTemplates to the dialogs that the tests open.
constexpr UINT kGroupsTemplate = 100, kFieldsTemplate = 101, kTitleTemplate = 102, kCombosTemplate = 103;

// Positions and sizes are in dialog units, so the tests compare measured pixels and do not use
// these numbers directly. WS_VISIBLE is added to every item.
DialogItemTemplate Item(const char16_t* cls, WORD id, DWORD style, short x, short y, short cx, short cy,
                        const char16_t* text = u"") {
    DialogItemTemplate it;
    it.className = cls;
    it.id = id;
    it.text = text;
    it.style = style | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

// DS_ABSALIGN makes the dialog's position count from the screen and not from its owner.
DialogTemplate Popup(std::vector<DialogItemTemplate> items) {
    DialogTemplate d;
    d.style = WS_POPUP | WS_VISIBLE | DS_ABSALIGN;
    d.cx = 150;
    d.cy = 150;
    d.items = std::move(items);
    return d;
}

// Called before every test, but the statics do the work once. The encoded bytes are static because
// the resource table keeps pointers into them.
void RegisterTemplates() {
    // A and B share a row and a height, so the pair can be moved as one group; C stands alone
    // below them.
    static const std::vector<BYTE> groups = platform::EncodeDialogTemplate(Popup({
        Item(WC_STATIC, 10, 0, 10, 30, 40, 12, u"A"),
        Item(WC_STATIC, 11, 0, 60, 30, 40, 12, u"B"),
        Item(WC_STATIC, 12, 0, 10, 60, 40, 12, u"C"),
    }));
    // Two editable fields, a read-only one and a button: the cases that the input-panel rule tells
    // apart.
    static const std::vector<BYTE> fields = platform::EncodeDialogTemplate(Popup({
        Item(WC_EDIT, 20, WS_TABSTOP, 4, 4, 80, 12),
        Item(WC_EDIT, 21, WS_TABSTOP | ES_READONLY, 4, 20, 80, 12),
        Item(WC_BUTTON, 22, WS_TABSTOP, 4, 36, 50, 14, u"Press"),
        Item(WC_EDIT, 23, WS_TABSTOP, 4, 56, 80, 12),
    }));
    // Ids 700 and 720 are the title and the first separator, which have a fixed meaning in every
    // template.
    static const std::vector<BYTE> title = platform::EncodeDialogTemplate(Popup({
        Item(WC_STATIC, 700, 0, 4, 4, 100, 10, u"Title"),
        Item(WC_STATIC, 720, 0, 0, 40, 150, 1),
    }));
    // The first combo box has an edit field to type in, the second only a list to choose from.
    static const std::vector<BYTE> combos = platform::EncodeDialogTemplate(Popup({
        Item(WC_COMBOBOXW, 30, WS_TABSTOP | CBS_DROPDOWN, 4, 4, 80, 60),
        Item(WC_COMBOBOXW, 31, WS_TABSTOP | CBS_DROPDOWNLIST, 4, 24, 80, 60),
    }));
    static const platform::DataResource table[] = {
        {RT_DIALOG, MAKEINTRESOURCEW(kGroupsTemplate), groups.data(), static_cast<DWORD>(groups.size())},
        {RT_DIALOG, MAKEINTRESOURCEW(kFieldsTemplate), fields.data(), static_cast<DWORD>(fields.size())},
        {RT_DIALOG, MAKEINTRESOURCEW(kTitleTemplate), title.data(), static_cast<DWORD>(title.size())},
        {RT_DIALOG, MAKEINTRESOURCEW(kCombosTemplate), combos.data(), static_cast<DWORD>(combos.size())},
    };
    // The initialiser of a static runs on the first call only, which keeps the table from being
    // registered again. The count has to match the rows above.
    static const bool once = (platform::RegisterDataResources(table, table, 4), true);
    (void)once;
}

// Counts destructor runs, so a test can tell a leaked object (too few) from one freed twice (too
// many). SetUp sets it back to zero.
int g_deleted = 0;

// A modeless dialog that counts its layouts and its deletion.
class CountingDialog : public UiDialog {
public:
    // The tests create these with new, because a modeless dialog deletes itself once its window is
    // gone.
    explicit CountingDialog(UINT id, HWND parent = nullptr) : UiDialog(id, parent, nullptr) {}
    ~CountingDialog() override { ++g_deleted; }
    void Layout() override {
        ++layouts;
        UiDialog::Layout();
    }
    int layouts = 0;
};

class DeviceUi : public DeviceTest {
protected:
    // The cached menu-bar height is dropped after the screen size is set, because it may have been
    // measured on another screen.
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetScreenSize(240, 320);
        RegisterTemplates();
        ResetMenuBarHeight();
        g_deleted = 0;
    }
    // The panel is lowered and the resulting messages are handled while the device still exists;
    // only then does the base fixture end.
    void TearDown() override {
        SipShowIM(SIPF_OFF);
        Pump();
        ResetMenuBarHeight();
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    // Handles what is queued and returns without waiting for more. Sent messages do not need it,
    // posted ones do.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Screen coordinates let a control be compared directly with the dialog's window rectangle. A
    // missing control leaves the rectangle all zero.
    static RECT Screen(HWND dialog, int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        return r;
    }
};

// The rows of the table run on one dialog in order, so each starts from where the row before left
// the controls.
TEST_F(DeviceUi, MoveAndStretchPlaceGroupsInTheFrameAboveTheMenuBar) {
    auto* d = new CountingDialog(kGroupsTemplate);
    ASSERT_TRUE(d->CreateModeless());
    HWND w = d->GetHwnd();
    // A dialog that reaches the screen's bottom: its frame ends above the menu bar.
    SetWindowPos(w, nullptr, 0, 26, 240, 294, SWP_NOZORDER);
    // The dialog spans 26 to 320, but its usable frame ends at 320 - 26 = 294.
    const int frameBottom = 320 - GetMenuBarHeight();
    EXPECT_EQ(GetMenuBarHeight(), 26);
    RECT frame;
    GetWindowRect(w, &frame);

    // Zero ends a list of ids. The template has no control 99, so the last list names nothing that
    // can be moved.
    const int ab[] = {10, 11, 0};
    const int c[] = {12, 0};
    const int none[] = {99, 0};
    // Moves: the group's edge in screen coordinates after the call.
    struct Move {
        const char* what;
        UINT mode;
        int x, y;
        const int* ids;
        // 1 when something moved, 0 when the group was in place already or no id was found. The
        // "again" row repeats the "top" row to get the 0.
        BOOL answer;
        int edge;    // 0 top, 1 bottom, 2 left, 3 right, 4 horizontal centre
        // For the edge chosen above; -1 marks the row that has no edge to measure.
        int expected;
    } moves[] = {
        {"top", kUiTop, 0, 7, ab, 1, 0, static_cast<int>(frame.top) + 7},
        {"again", kUiTop, 0, 7, ab, 0, 0, static_cast<int>(frame.top) + 7},
        {"left", kUiLeft, 5, 0, ab, 1, 2, static_cast<int>(frame.left) + 5},
        {"bottom", kUiBottom, 0, 4, c, 1, 1, frameBottom - 4},
        {"right", kUiRight, 3, 0, c, 1, 3, static_cast<int>(frame.right) - 3},
        {"centre", kUiCentreH, 0, 0, ab, 1, 4, static_cast<int>(frame.left + frame.right) / 2},
        {"missing ids", kUiTop, 0, 50, none, 0, 0, -1},
    };
    for (const Move& m : moves) {
        const RECT before = Screen(w, m.ids[0]);
        EXPECT_EQ(d->MoveControls(m.mode, m.x, m.y, m.ids), m.answer) << m.what;
        // Joins the rectangles of all the ids, because a group is placed by its outer bounds and
        // not control by control.
        RECT g = Screen(w, m.ids[0]);
        for (const int* id = m.ids + 1; *id; ++id) {
            RECT r = Screen(w, *id);
            UnionRect(&g, &g, &r);
        }
        if (m.expected < 0) {
            EXPECT_EQ(Screen(w, m.ids[0]).top, before.top) << m.what;
            continue;
        }
        const int edges[] = {static_cast<int>(g.top), static_cast<int>(g.bottom), static_cast<int>(g.left),
                             static_cast<int>(g.right), static_cast<int>(g.left + g.right) / 2};
        // Halving a width in whole pixels can shift the centre by one; the other edges have to
        // match exactly.
        EXPECT_NEAR(edges[m.edge], m.expected, m.edge == 4 ? 1 : 0) << m.what;
        // The group is compared with its first control alone, which works because A and B have the
        // same top and height.
        EXPECT_EQ(g.bottom - g.top, before.bottom - before.top) << m.what;   // moving keeps sizes
    }
    // No list at all answers 1, unlike a list whose ids are missing, which answers 0.
    EXPECT_EQ(d->MoveControls(kUiTop, 0, 0, nullptr), 1);
    // Aligning with another control's edges.
    EXPECT_TRUE(d->MoveControl(kUiAlignTop | kUiAlignRight, 11, 11, 12));
    EXPECT_EQ(Screen(w, 12).top, Screen(w, 11).top);
    EXPECT_EQ(Screen(w, 12).right, Screen(w, 11).right);

    // Stretches move one edge and keep the other.
    RECT before = Screen(w, 10);
    EXPECT_TRUE(d->StretchControl(kUiRight, 6, 0, 10));
    EXPECT_EQ(Screen(w, 10).right, frame.right - 6);
    EXPECT_EQ(Screen(w, 10).left, before.left);
    // The edge is already 6 pixels inside the frame, so a second call changes nothing and answers
    // 0.
    EXPECT_FALSE(d->StretchControl(kUiRight, 6, 0, 10));
    before = Screen(w, 10);
    EXPECT_TRUE(d->StretchControl(kUiBottom, 0, 10, 10));
    // The inset counts from the frame above the menu bar: 294 - 10 = 284.
    EXPECT_EQ(Screen(w, 10).bottom, frameBottom - 10);
    EXPECT_EQ(Screen(w, 10).top, before.top);
    before = Screen(w, 10);
    // Two edges in one call: x is the inset of the left edge, y that of the top one, while the
    // right and bottom edges stay.
    EXPECT_TRUE(d->StretchControl(kUiTop | kUiLeft, 2, 3, 10));
    EXPECT_EQ(Screen(w, 10).top, frame.top + 3);
    EXPECT_EQ(Screen(w, 10).left, frame.left + 2);
    EXPECT_EQ(Screen(w, 10).bottom, before.bottom);
    EXPECT_EQ(Screen(w, 10).right, before.right);
    EXPECT_FALSE(d->StretchControls(kUiRight, 0, 0, none));
    // End destroys the window and with it the object, so d must not be used afterwards; only the
    // counter is read.
    d->End(IDCANCEL);
    EXPECT_EQ(g_deleted, 1);
}

// Moves the focus through the controls and reads the panel's state after each step. The steps
// build on each other, since most of them need the panel up or down from the one before.
TEST_F(DeviceUi, EditableFieldsRaiseTheInputPanelAndOtherControlsLowerIt) {
    auto* d = new CountingDialog(kFieldsTemplate);
    ASSERT_TRUE(d->CreateModeless());
    HWND w = d->GetHwnd();
    // The first field took the focus when the dialog opened.
    EXPECT_EQ(GetFocus(), GetDlgItem(w, 20));
    EXPECT_TRUE(IsSipVisible());
    SetFocus(GetDlgItem(w, 21));   // a read-only field: the panel goes down
    EXPECT_FALSE(IsSipVisible());
    SetFocus(GetDlgItem(w, 20));
    EXPECT_TRUE(IsSipVisible());
    SetFocus(GetDlgItem(w, 23));   // from one field to another: stays up
    EXPECT_TRUE(IsSipVisible());
    // The dialog remembers which field the panel is up for; the button click below clears it
    // again.
    EXPECT_EQ(d->m_inputControl, GetDlgItem(w, 23));
    SendMessageW(GetDlgItem(w, 22), BM_CLICK, 0, 0);   // a button lowers it
    EXPECT_FALSE(IsSipVisible());
    EXPECT_EQ(d->m_inputControl, nullptr);
    SetFocus(GetDlgItem(w, 21));   // a read-only field never raises it
    EXPECT_FALSE(IsSipVisible());
    EnableWindow(GetDlgItem(w, 20), FALSE);
    // The notification is sent by hand, because a disabled field would not take the focus and so
    // would not send it.
    SendMessageW(w, WM_COMMAND, MAKEWPARAM(20, EN_SETFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(w, 20)));
    EXPECT_FALSE(IsSipVisible());   // nor a disabled one
    // Closing the dialog lowers a raised panel.
    SetFocus(GetDlgItem(w, 23));
    // Checked first so that the lowering after End is a real change.
    EXPECT_TRUE(IsSipVisible());
    d->End(IDOK);
    EXPECT_FALSE(IsSipVisible());
    EXPECT_EQ(g_deleted, 1);
}

TEST_F(DeviceUi, AnEditableComboBoxRaisesTheInputPanelAndADropDownListLowersIt) {
    auto* d = new CountingDialog(kCombosTemplate);
    ASSERT_TRUE(d->CreateModeless());
    HWND w = d->GetHwnd();
    // The typed combo box had the focus first (its edit field): the panel is up.
    EXPECT_TRUE(IsChild(GetDlgItem(w, 30), GetFocus()));
    EXPECT_TRUE(IsSipVisible());
    // What is remembered is the combo box itself, not the edit field inside it that has the focus.
    EXPECT_EQ(d->m_inputControl, GetDlgItem(w, 30));
    SetFocus(GetDlgItem(w, 31));
    EXPECT_FALSE(IsSipVisible());
    SetFocus(GetDlgItem(w, 30));
    EXPECT_TRUE(IsSipVisible());
    d->End(IDCANCEL);
    EXPECT_EQ(g_deleted, 1);
}

// The first two cases fall back to the measured 26, the second because 3 is smaller than a small
// icon. The case with 40 has to stay last, since the check after the loop relies on its cached
// height.
TEST_F(DeviceUi, MenuBarHeightComesFromTheRegistryWhenItIsBigEnough) {
    struct Case {
        const char* what;
        bool set;
        DWORD value;
        int expected;
    } cases[] = {
        {"no value", false, 0, 26},
        {"below the small-icon height", true, 3, 26},
        {"a real height", true, 40, 40},
    };
    for (const Case& c : cases) {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Sip", 0, nullptr, 0, 0, nullptr, &key, nullptr);
        if (c.set) RegSetValueExW(key, u"MenuBarHeight", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.value), 4);
        else RegDeleteValueW(key, u"MenuBarHeight");
        RegCloseKey(key);
        // Without this, the height cached by one case would answer for the next.
        ResetMenuBarHeight();
        EXPECT_EQ(GetMenuBarHeight(), c.expected) << c.what;
    }
    // Kept once known.
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Sip", 0, nullptr, 0, 0, nullptr, &key, nullptr);
    RegDeleteValueW(key, u"MenuBarHeight");
    RegCloseKey(key);
    // The registry value is gone but the cache was not reset, so 40 is still the answer; a fresh
    // lookup would give 26.
    EXPECT_EQ(GetMenuBarHeight(), 40);
}

// Deletes the first five commands and greys the rest.
class MenuOwner : public UiWindow {
public:
    // Records every id the walk asks about, in order. 0x2 without bit 0 means that the enabled
    // state applies and is off, so the item is greyed.
    int QueryCommandState(UINT id, int*, UiMenu*) override {
        asked.push_back(id);
        return id <= 5 ? (1 << 28) : 0x2;
    }
    std::vector<UINT> asked;
};

// Compares the recorded ids with the full expected order, which would show a skipped item, one
// asked about twice and a limit that is off by one.
TEST_F(DeviceUi, TheMenuWalkStopsAtSixtyThreePositionsAndSkipsNothingAfterADeletion) {
    MenuOwner owner;
    HMENU menu = CreatePopupMenu();
    for (UINT id = 1; id <= 70; ++id) AppendMenuW(menu, MF_STRING, id, u"Item");
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 80, u"Inner");
    // With the submenu in front, the menu has 71 positions and the commands 1 to 70 start at
    // position 1.
    InsertMenuW(menu, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub");
    owner.OnInitMenuPopup(menu);
    // The submenu first, then ids 1..5 deleted in place, then positions up to 62.
    std::vector<UINT> expected{80};
    // Once five items are gone, id 6 stands at position 1, so the last walked position, 62, holds
    // id 67.
    for (UINT id = 1; id <= 67; ++id) expected.push_back(id);
    EXPECT_EQ(owner.asked, expected);
    // 71 positions less the five deleted ones.
    EXPECT_EQ(GetMenuItemCount(menu), 66);
    EXPECT_EQ(GetMenuState(menu, 6, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(GetMenuState(menu, 67, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(GetMenuState(menu, 68, MF_BYCOMMAND) & MF_GRAYED, 0u);   // past the limit: untouched
    // This destroys the submenu as well, so it needs no call of its own.
    DestroyMenu(menu);
}

// Each step either changes the dialog's size, and must add exactly one layout, or repeats it and
// must add none.
TEST_F(DeviceUi, LaidOutOncePerSizeChangeAlsoWhenTheScreenTurns) {
    auto* d = new CountingDialog(kGroupsTemplate);
    ASSERT_TRUE(d->CreateModeless());
    HWND w = d->GetHwnd();
    EXPECT_EQ(d->layouts, 1);   // the first size
    d->InitFullScreen(TRUE, TRUE);
    EXPECT_EQ(d->layouts, 2);
    RECT r;
    GetClientRect(w, &r);
    // Sends WM_SIZE with the client size the dialog already has, which must not count as a change.
    SendMessageW(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
    EXPECT_EQ(d->layouts, 2);   // the same size again: nothing
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    // Only the orientation is marked as set, so the other fields of the mode are not applied.
    mode.dmFields = DM_DISPLAYORIENTATION;
    mode.dmDisplayOrientation = DMDO_90;
    ASSERT_EQ(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
    // The dialog's answer to the turn may depend on posted messages, so they are handled before
    // the layouts are counted.
    Pump();
    EXPECT_EQ(d->layouts, 3);
    GetWindowRect(w, &r);
    // The 240 by 320 screen is now 320 wide, and the full-screen dialog follows it.
    EXPECT_EQ(r.right - r.left, 320);
    // The raised panel shrinks a full-screen dialog to the desktop above it.
    SipShowIM(SIPF_ON);
    Pump();
    EXPECT_EQ(d->layouts, 4);
    SIPINFO si{};
    si.cbSize = sizeof si;
    SipGetInfo(&si);
    GetWindowRect(w, &r);
    // The bottom edge has to meet the panel's top exactly, with neither a gap nor an overlap.
    EXPECT_EQ(r.bottom, si.rcSipRect.top);
    SipShowIM(SIPF_OFF);
    // Turned back so that the test leaves the screen upright.
    mode.dmDisplayOrientation = DMDO_0;
    ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr);
    Pump();
    // Destroying the window directly, without End, must free the object just the same.
    DestroyWindow(w);
    EXPECT_EQ(g_deleted, 1);
}

TEST_F(DeviceUi, TheTitleFontLivesUntilTheLastDialogGoes) {
    // The count is shared by all dialogs, so one left over from another test would keep the font
    // alive and spoil the checks below.
    ASSERT_EQ(UiDialog::LiveCount(), 0);
    auto* outer = new CountingDialog(kTitleTemplate);
    ASSERT_TRUE(outer->CreateModeless());
    EXPECT_TRUE(UiDialog::HasTitleFont());
    HWND title = GetDlgItem(outer->GetHwnd(), 700);
    // Asks the control which font it uses, so the test sees what the dialog really gave it.
    const HFONT shared = reinterpret_cast<HFONT>(SendMessageW(title, WM_GETFONT, 0, 0));
    ASSERT_NE(shared, nullptr);
    LOGFONTW lf{};
    GetObjectW(shared, sizeof lf, &lf);
    EXPECT_EQ(lf.lfWeight, 700);
    RECT r;
    GetWindowRect(title, &r);
    POINT origin{0, 0};
    ClientToScreen(outer->GetHwnd(), &origin);
    // Measured from the client origin, so the dialog's place on the screen and its border do not
    // matter.
    EXPECT_EQ(r.left - origin.x, 8);
    EXPECT_EQ(r.top - origin.y, 5);
    {
        // A nested modeless dialog shares the font and leaves it behind.
        auto* inner = new CountingDialog(kTitleTemplate, outer->GetHwnd());
        ASSERT_TRUE(inner->CreateModeless());
        // The same handle, not merely an equal font: the inner dialog must not make one of its
        // own.
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(inner->GetHwnd(), 700), WM_GETFONT, 0, 0)), shared);
        EXPECT_EQ(UiDialog::LiveCount(), 2);
        inner->End(IDOK);
    }
    EXPECT_EQ(g_deleted, 1);
    EXPECT_TRUE(UiDialog::HasTitleFont());
    // A handle can be kept after its object is gone, so the system is asked whether it still names
    // a font.
    EXPECT_EQ(GetObjectType(shared), static_cast<DWORD>(OBJ_FONT));
    outer->End(IDCANCEL);
    EXPECT_EQ(g_deleted, 2);
    EXPECT_EQ(UiDialog::LiveCount(), 0);
    // The font goes with the last live dialog, when the count falls from 1 to 0.
    EXPECT_FALSE(UiDialog::HasTitleFont());
}

// A modal dialog that ends itself from its first posted message.
class SelfEnding : public UiDialog {
public:
    SelfEnding() : UiDialog(kGroupsTemplate, nullptr, nullptr) {}
    ~SelfEnding() override { ++g_deleted; }
    BOOL OnInitDialog() override {
        // Posted and not sent, so the command waits until initialisation is over and the modal
        // loop fetches it. Sent directly, it would end the dialog while it was still being set up.
        PostMessageW(m_window, WM_COMMAND, IDC_UI_DONE, 0);
        return UiDialog::OnInitDialog();
    }
};

// Covers both kinds of ownership: a modal object on the stack, which DoModal must leave alone, and
// a modeless one on the heap, which frees itself.
TEST_F(DeviceUi, ModalObjectsStayTheCallersAndModelessOnesGoWithTheirOwner) {
    {
        SelfEnding modal;
        EXPECT_EQ(modal.DoModal(), IDOK);   // Done counts as OK
        // The object outlives its window and must have let go of the handle by the time DoModal
        // returns.
        EXPECT_EQ(modal.GetHwnd(), nullptr);
        EXPECT_EQ(g_deleted, 0);
    }
    // The one deletion is the end of the scope, not DoModal.
    EXPECT_EQ(g_deleted, 1);
    {
        UiDialog missing(999, nullptr, nullptr);
        // No template has the id 999, so no dialog opens and the answer is -1, which differs from
        // every button id.
        EXPECT_EQ(missing.DoModal(), -1);
    }

    // A modeless dialog destroyed with its owner: deleted once, after its window.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"UiTestOwner";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND owner = CreateWindowExW(0, u"UiTestOwner", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    auto* d = new CountingDialog(kGroupsTemplate, owner);
    ASSERT_TRUE(d->CreateModeless());
    HWND w = d->GetHwnd();
    // Destroying a window also destroys the windows it owns, so the dialog goes without a call to
    // End.
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(w));
    // One for the modal object and one for this dialog; the plain UiDialog with the missing
    // template is not counted.
    EXPECT_EQ(g_deleted, 2);
    // Possible only now that no window of the class is left.
    UnregisterClassW(u"UiTestOwner", nullptr);
    EXPECT_EQ(UiDialog::LiveCount(), 0);
}

}  // namespace
