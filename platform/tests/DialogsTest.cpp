// Dialogs from templates: the template's byte form, building a dialog in
// dialog units of its font, the modal loop with keyboard moves and the
// default button, modeless dialogs, the Get/SetDlgItem family, and the
// static and button controls (check boxes with the indeterminate state,
// radio groups, owner drawing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/edit.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/tests/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

using platform::DialogItemTemplate;
using platform::DialogTemplate;

// Positions and sizes are in dialog units, not pixels. Each item gets WS_VISIBLE here, so callers
// pass just the styles that tell controls apart.
DialogItemTemplate Item(const char16_t* cls, WORD id, const char16_t* text, DWORD style, short x, short y, short cx,
                        short cy) {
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

// A password-style form: a label, a field, a check box, OK (default) and Cancel.
DialogTemplate Form() {
    DialogTemplate d;
    // DS_SETFONT is set but no face or size is, so the font comes from the defaults of
    // DialogTemplate. The round trip test expects those to be Tahoma and 8.
    d.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
    d.cx = 140;
    d.cy = 100;
    d.title = u"Form";
    // The order of the items is the tab order that the keyboard tests count on: 11, 12, OK,
    // Cancel. The label has no WS_TABSTOP, so the field is the first stop. Moving or adding a tab
    // stop changes where the scripted keys land.
    d.items = {
        Item(WC_STATIC, 10, u"Password:", SS_LEFT, 4, 4, 60, 10),
        Item(WC_EDIT, 11, u"", WS_TABSTOP | ES_PASSWORD | WS_BORDER, 4, 16, 100, 12),
        Item(WC_BUTTON, 12, u"Delete", WS_TABSTOP | BS_AUTOCHECKBOX, 4, 32, 100, 10),
        Item(WC_BUTTON, IDOK, u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 4, 60, 50, 14),
        Item(WC_BUTTON, IDCANCEL, u"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 60, 60, 50, 14),
    };
    return d;
}

// What a scripted dialog saw and what it does next.
struct Script {
    std::vector<std::pair<UINT, WPARAM>> steps;   // posted to the dialog as WM_APP in order
    std::vector<WORD> commands;                   // WM_COMMAND ids it received
    std::u16string text;                          // field 11 at IDOK
    // 99 is none of the BST_ states, so a run that never reached IDOK can't be mistaken for an
    // unchecked box.
    UINT checked = 99;                            // check box 12 at IDOK
    HWND focusAtStart = nullptr;
    bool initialised = false;
};

// Steps: key (virtual key), character, or a command of ours.
constexpr UINT kKey = 1, kChar = 2, kDisable = 3, kDown = 4, kUp = 5;

// Plays a Script from inside the dialog. WM_INITDIALOG stores the script and posts step 0, and
// each WM_APP performs one step and posts the next, until the script runs out or a command ends
// the dialog. The results tell the ways out apart: 42 for OK, 7 for Cancel, 99 for a script that
// ran to its end.
INT_PTR ScriptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The pointer is set only once WM_INITDIALOG has stored it. Controls may send messages before
    // that, so a branch that can run early must not touch s; WM_COMMAND checks the id first.
    auto* s = reinterpret_cast<Script*>(GetWindowLongW(dialog, DWL_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongW(dialog, DWL_USER, lParam);
        s = reinterpret_cast<Script*>(lParam);
        s->initialised = true;
        // Posted, not sent, so the first step waits until messages are pumped, when the dialog is
        // up and has its focus. Tests that create a modeless dialog and never pump messages
        // therefore run no steps.
        PostMessageW(dialog, WM_APP, 0, 0);
        // TRUE leaves the choice of the first focus to the dialog manager, which picks the first
        // tab stop.
        return TRUE;
    case WM_APP: {
        // One step at a time: input goes to the window that has the focus when it is made.
        if (!s->focusAtStart) s->focusAtStart = GetFocus();
        // wParam carries the index of the step. With five steps, indexes 0 to 4 make input and
        // index 5 finds nothing left and posts the closing message.
        const size_t i = wParam;
        if (i >= s->steps.size()) {
            // Whatever the keys left undone, this ends the dialog afterwards.
            PostMessageW(dialog, WM_APP + 1, 0, 0);
            return TRUE;
        }
        auto [kind, v] = s->steps[i];
        if (kind == kKey) {
            // kKey is a whole press and release. kDown and kUp make one half each, so that a key
            // such as Shift can stay down across the steps between them.
            platform::InjectKey(static_cast<UINT>(v), true);
            platform::InjectKey(static_cast<UINT>(v), false);
        } else if (kind == kDown || kind == kUp) {
            platform::InjectKey(static_cast<UINT>(v), kind == kDown);
        } else if (kind == kChar) {
            platform::InjectChar(static_cast<WCHAR>(v));
        } else if (kind == kDisable) {
            EnableWindow(GetDlgItem(dialog, static_cast<int>(v)), FALSE);
        }
        // The next step is queued behind this one's input. Making all the input in one go would
        // aim every key at the window focused now, and a Tab could not move the focus for the key
        // after it.
        PostMessageW(dialog, WM_APP, i + 1, 0);
        return TRUE;
    }
    case WM_APP + 1: EndDialog(dialog, 99); return TRUE;
    case WM_COMMAND:
        // Notices from the field and the check box end here, so commands holds nothing but OK and
        // Cancel. Toggling box 12, for example, leaves no entry.
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) return FALSE;   // the controls' own news
        s->commands.push_back(LOWORD(wParam));
        if (LOWORD(wParam) == IDOK) {
            WCHAR buf[64];
            // The controls are read before EndDialog, while the dialog is still up. The 64 counts
            // characters, including the terminating null.
            GetDlgItemTextW(dialog, 11, buf, 64);
            s->text = buf;
            s->checked = IsDlgButtonChecked(dialog, 12);
            EndDialog(dialog, 42);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 7);
        }
        return TRUE;
    default: return FALSE;
    }
}

// Gives each test a small screen and a visible, enabled owner window, so that a test can check
// that the owner is enabled again after a modal run.
class Dialogs : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetScreenSize(240, 320);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"DialogTestOwner";
        ASSERT_TRUE(RegisterClassW(&wc));
        owner = CreateWindowExW(0, u"DialogTestOwner", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        // The owner has to go before its class, since a class with a living window can't be
        // unregistered and the next SetUp would then fail to register the name again. The IsWindow
        // check covers a SetUp that stopped before creating the owner.
        if (IsWindow(owner)) DestroyWindow(owner);
        UnregisterClassW(u"DialogTestOwner", nullptr);
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    // Runs the template as a modal dialog and returns the value given to EndDialog, or -1 if the
    // dialog couldn't be built. The call blocks until the dialog is over, so the local bytes and
    // the caller's script outlive it.
    INT_PTR Run(const DialogTemplate& t, Script& s) {
        const std::vector<BYTE> bytes = platform::EncodeDialogTemplate(t);
        return DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner, ScriptProc,
                                       reinterpret_cast<LPARAM>(&s));
    }
    HWND owner = nullptr;
};

// Encodes the form, parses it back and compares the fields, then damages one part of the bytes at
// a time and expects each damaged copy to be refused.
TEST(DialogTemplates, RoundTripAndRefusals) {
    const DialogTemplate d = Form();
    std::vector<BYTE> bytes = platform::EncodeDialogTemplate(d);
    DialogTemplate back;
    ASSERT_TRUE(platform::ParseDialogTemplate(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.title, u"Form");
    EXPECT_EQ(back.faceName, u"Tahoma");
    EXPECT_EQ(back.pointSize, 8);
    // An assertion, not an expectation: the loop below indexes both lists by the same i.
    ASSERT_EQ(back.items.size(), d.items.size());
    for (size_t i = 0; i < d.items.size(); ++i) {
        EXPECT_EQ(back.items[i].className, d.items[i].className);
        EXPECT_EQ(back.items[i].text, d.items[i].text);
        EXPECT_EQ(back.items[i].id, d.items[i].id);
        EXPECT_EQ(back.items[i].style, d.items[i].style);
        EXPECT_EQ(back.items[i].x, d.items[i].x);
        EXPECT_EQ(back.items[i].cy, d.items[i].cy);
    }
    // Bytes past the template's own size are not its business.
    std::vector<BYTE> longer = bytes;
    longer.push_back(0xEE);
    EXPECT_TRUE(platform::ParseDialogTemplate(longer.data(), longer.size(), &back));

    struct Bad {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Bad> bad;
    // The size stored in the header still names the full length, so the missing three bytes have
    // to be noticed by comparing it with the length passed in.
    bad.push_back({"cut short", std::vector<BYTE>(bytes.begin(), bytes.end() - 3)});
    bad.push_back({"no header", std::vector<BYTE>(bytes.begin(), bytes.begin() + 8)});
    std::vector<BYTE> magic = bytes;
    magic[0] = 'X';
    bad.push_back({"magic", magic});
    std::vector<BYTE> version = bytes;
    version[4] = 2;
    bad.push_back({"version", version});
    std::vector<BYTE> size = bytes;
    size[6] = static_cast<BYTE>(size[6] + 1);
    bad.push_back({"size beyond the bytes", size});
    std::vector<BYTE> count = bytes;
    // The item count sits after the fixed header, the face and the title.
    const size_t countAt = 10 + 4 + 4 + 8 + 4 + 2 + 2 * 6 + 2 + 2 * 4;
    count[countAt] = 200;
    bad.push_back({"more items than bytes", count});
    for (const Bad& b : bad) {
        DialogTemplate out;
        // A marker that shows whether a refused parse wrote to its output. A caller's template
        // must come through a failure unchanged.
        out.title = u"untouched";
        EXPECT_FALSE(platform::ParseDialogTemplate(b.bytes.data(), b.bytes.size(), &out)) << b.what;
        EXPECT_EQ(out.title, u"untouched") << b.what;
    }
}

TEST_F(Dialogs, TypingTabSpaceAndEnterRunTheFormToItsDefaultButton) {
    Script s;
    // The focus starts in field 11, which takes "ab". Tab moves to box 12 and Space checks it.
    // Enter on a check box presses no button of its own, so it goes to the default button, OK,
    // which gives 42.
    s.steps = {{kChar, u'a'}, {kChar, u'b'}, {kKey, VK_TAB}, {kKey, VK_SPACE}, {kKey, VK_RETURN}};
    EXPECT_EQ(Run(Form(), s), 42);
    EXPECT_TRUE(s.initialised);
    EXPECT_EQ(s.text, u"ab");
    EXPECT_EQ(s.checked, BST_CHECKED);
    EXPECT_EQ(s.commands, std::vector<WORD>{IDOK});
    EXPECT_TRUE(IsWindowEnabled(owner));   // disabled only while the dialog ran
}

TEST_F(Dialogs, EscapeAndShiftTabAndDisabledCancel) {
    {
        Script s;
        // Escape reaches the procedure as the command IDCANCEL, although the focus is in the field
        // and not on the button.
        s.steps = {{kKey, VK_ESCAPE}};
        EXPECT_EQ(Run(Form(), s), 7);
        EXPECT_EQ(s.commands, std::vector<WORD>{IDCANCEL});
    }
    {
        // A disabled Cancel refuses Escape: the dialog ends by the script's own end.
        Script s;
        // No command arrives at all: the refusal happens before the dialog procedure is told, so
        // the script runs out and the result is 99.
        s.steps = {{kDisable, IDCANCEL}, {kKey, VK_ESCAPE}};
        EXPECT_EQ(Run(Form(), s), 99);
        EXPECT_TRUE(s.commands.empty());
    }
    {
        // Shift+Tab from the first field wraps to Cancel, and Enter on a
        // focused push button presses that button, not the default one.
        Script s;
        s.steps = {{kDown, VK_SHIFT}, {kKey, VK_TAB}, {kUp, VK_SHIFT}, {kKey, VK_RETURN}};
        EXPECT_EQ(Run(Form(), s), 7);
        EXPECT_EQ(s.commands, std::vector<WORD>{IDCANCEL});
        Script t;
        t.steps = {{kKey, VK_TAB}, {kKey, VK_TAB}, {kKey, VK_TAB}, {kKey, VK_RETURN}};
        EXPECT_EQ(Run(Form(), t), 7);   // field -> box -> OK -> Cancel
        EXPECT_EQ(t.commands, std::vector<WORD>{IDCANCEL});
    }
}

TEST_F(Dialogs, FocusStartsOnTheFirstTabStopAndControlsSitInDialogUnits) {
    const std::vector<BYTE> bytes = platform::EncodeDialogTemplate(Form());
    for (auto [w, h] : {std::pair{240, 320}, std::pair{480, 640}}) {
        platform::SetScreenSize(w, h);
        Script s;
        HWND dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
                                                 ScriptProc, reinterpret_cast<LPARAM>(&s));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 11));
        // The rectangle of field 11 in Form, as edges: 4 + 100 gives the right edge 104 and 16 +
        // 12 gives the bottom 28. MapDialogRect turns it into pixels in place.
        RECT units{4, 16, 104, 28};
        ASSERT_TRUE(MapDialogRect(dialog, &units));
        RECT field;
        GetWindowRect(GetDlgItem(dialog, 11), &field);
        POINT origin{0, 0};
        // GetWindowRect answers in screen coordinates while template positions count from the
        // dialog's client area, so the client origin is subtracted before comparing.
        ClientToScreen(dialog, &origin);
        EXPECT_EQ(field.left - origin.x, units.left);
        EXPECT_EQ(field.top - origin.y, units.top);
        // The width is compared as the difference of two mapped edges. A width converted by itself
        // could round to one pixel more or less.
        EXPECT_EQ(field.right - field.left, units.right - units.left);
        EXPECT_EQ(field.bottom - field.top, units.bottom - units.top);
        // The font is Tahoma 8 at the screen's resolution: twice as large on the large screen.
        LOGFONTW lf{};
        GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof lf, &lf);
        // The heights fit 8 points at 96 and 192 dots per inch: 8 * 96 / 72 is 10.67, rounded to
        // 11, and 8 * 192 / 72 is 21.33, rounded to 21 and not 22. The minus sign asks for
        // character height, not cell height.
        EXPECT_EQ(lf.lfHeight, w == 240 ? -11 : -21);
        // The field must hold the very font handle of the dialog, not just a font that looks the
        // same.
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dialog, 11), WM_GETFONT, 0, 0)),
                  reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
        // A modeless dialog's EndDialog hides it; the window stays until destroyed.
        EXPECT_TRUE(EndDialog(dialog, 5));
        EXPECT_FALSE(IsWindowVisible(dialog));
        EXPECT_TRUE(IsWindow(dialog));
        DestroyWindow(dialog);
        EXPECT_FALSE(IsWindow(dialog));
    }
}

TEST_F(Dialogs, TemplatesComeFromTheModulesResourcesAndBadOnesFail) {
    // These are static so that the registration happens once per process, even when the test is
    // repeated, and the bytes and table stay in place for the whole run. The order matters: the
    // table takes its pointer and size from bytes.
    static const std::vector<BYTE> bytes = platform::EncodeDialogTemplate(Form());
    static const platform::DataResource table[] = {
        {RT_DIALOG, MAKEINTRESOURCEW(3808), bytes.data(), static_cast<DWORD>(bytes.size())}};
    // The comma expression turns the call into an initialiser that is true whatever the call
    // returns, so the variable says that the registration ran, not how it went.
    static const bool registered = (platform::RegisterDataResources(table, table, 1), true);
    ASSERT_TRUE(registered);
    Script s;
    s.steps = {{kKey, VK_RETURN}};
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(3808), owner, ScriptProc, reinterpret_cast<LPARAM>(&s)), 42);
    // No resource has the id 3809, so no dialog appears, the result is -1 and the owner must not
    // be left disabled.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(3809), owner, ScriptProc, reinterpret_cast<LPARAM>(&s)), -1);
    EXPECT_TRUE(IsWindowEnabled(owner));

    // A control class nobody registered fails the whole dialog.
    DialogTemplate unknown = Form();
    // The unknown class comes last, after five controls that can be made, so the failure strikes a
    // dialog that is already partly built.
    unknown.items.push_back(Item(u"NoSuchClass", 50, u"", 0, 0, 0, 10, 10));
    Script u;
    EXPECT_EQ(Run(unknown, u), -1);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(Dialogs, DialogItemIntegers) {
    DialogTemplate t = Form();
    const std::vector<BYTE> bytes = platform::EncodeDialogTemplate(t);
    Script s;
    HWND dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
                                             ScriptProc, reinterpret_cast<LPARAM>(&s));
    ASSERT_NE(dialog, nullptr);
    SendDlgItemMessageW(dialog, 11, EM_SETPASSWORDCHAR, 0, 0);
    // The limits are tried from both sides. 4294967295 is the largest unsigned value and one more
    // fails; 2147483648 is one past the largest signed value. Spaces around the digits are
    // accepted, but a trailing letter, an empty text or a minus sign in an unsigned read fails and
    // gives 0.
    struct Case {
        const char16_t* text;
        BOOL isSigned;
        BOOL ok;
        UINT value;
    } cases[] = {
        {u"123", FALSE, TRUE, 123},   {u" 7 ", FALSE, TRUE, 7},         {u"-5", TRUE, TRUE, static_cast<UINT>(-5)},
        {u"-5", FALSE, FALSE, 0},     {u"12a", FALSE, FALSE, 0},        {u"", FALSE, FALSE, 0},
        {u"4294967295", FALSE, TRUE, 4294967295u}, {u"4294967296", FALSE, FALSE, 0},
        {u"2147483648", TRUE, FALSE, 0},
    };
    for (const Case& c : cases) {
        SetDlgItemTextW(dialog, 11, c.text);
        // 2 is neither TRUE nor FALSE, so the check below also proves that the function wrote its
        // answer.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(dialog, 11, &ok, c.isSigned), c.value) << std::string(c.text, c.text + 3);
        EXPECT_EQ(ok, c.ok);
    }
    // The signed flag decides how the bits are written: as an unsigned number the same value would
    // read 4294967284.
    SetDlgItemInt(dialog, 11, static_cast<UINT>(-12), TRUE);
    WCHAR buf[16];
    GetDlgItemTextW(dialog, 11, buf, 16);
    EXPECT_EQ(std::u16string(buf), u"-12");
    DestroyWindow(dialog);
}

// The parent of loose controls: counts clicks and owner-draw requests.
struct Heard {
    std::vector<std::pair<WORD, WORD>> commands;   // id, code
    std::vector<UINT> drawStates;
};
// Global because the window procedure is handed no pointer to the fixture. SetUp clears it, so
// counts never carry over from one test to the next.
Heard g_heard;

// Records what the controls tell their parent. A command is noted and still passed on to the
// default procedure, while a draw request is answered here with a fill that depends on the pressed
// state.
LRESULT HearingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_heard.commands.push_back({LOWORD(wParam), HIWORD(wParam)});
    if (message == WM_DRAWITEM) {
        auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        g_heard.drawStates.push_back(di->itemState);
        FillRect(di->hDC, &di->rcItem, GetSysColorBrush((di->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class Buttons : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetScreenSize(240, 320);
        // Cleared before the parent exists, so that everything heard belongs to this test.
        g_heard = {};
        WNDCLASSW wc{};
        wc.lpfnWndProc = HearingProc;
        wc.lpszClassName = u"ButtonTestParent";
        ASSERT_TRUE(RegisterClassW(&wc));
        parent = CreateWindowExW(0, u"ButtonTestParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
    }
    void TearDown() override {
        // Destroying the parent destroys its child buttons too, which is why the tests don't
        // remove them. The class can be unregistered only after that.
        DestroyWindow(parent);
        UnregisterClassW(u"ButtonTestParent", nullptr);
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    // Siblings in creation order, as a dialog's template makes them.
    HWND Make(DWORD style, int id, int y) {
        // For a child window the menu argument carries the control id, which comes back in the low
        // word of WM_COMMAND.
        HWND b = CreateWindowExW(0, WC_BUTTON, u"Choice", WS_CHILD | WS_VISIBLE | style, 10, y, 120, 20, parent,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
        // A new child normally goes on top of its siblings, which would reverse their order. Sent
        // to the bottom, each button follows the ones made before it, and a radio group reads from
        // its WS_GROUP button to the next one. The zeros are ignored because of the no-move and
        // no-size flags.
        SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return b;
    }
    // Presses and lifts at the middle of the window, in screen coordinates, then empties the
    // message queue so that the click has been handled by the time the caller looks at the result.
    void Tap(HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        platform::InjectPointer(platform::PointerAction::Down, x, y);
        platform::InjectPointer(platform::PointerAction::Up, x, y);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    HWND parent = nullptr;
};

TEST_F(Buttons, ChecksCycleAndRadioGroupsKeepOneChecked) {
    HWND box = Make(BS_AUTOCHECKBOX, 1, 10);
    HWND three = Make(BS_AUTO3STATE, 2, 40);
    HWND r1 = Make(BS_AUTORADIOBUTTON | WS_GROUP, 3, 70);
    HWND r2 = Make(BS_AUTORADIOBUTTON, 4, 100);
    HWND r3 = Make(BS_AUTORADIOBUTTON, 5, 130);
    HWND other = Make(BS_AUTORADIOBUTTON | WS_GROUP, 6, 160);   // a group of its own
    // Set by message, not by a tap, so it adds nothing to the clicks counted below. It must stay
    // checked while the other group changes.
    SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
    Tap(box);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    Tap(box);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // A plain check box shows the indeterminate state when told to.
    SendMessageW(box, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    std::vector<LRESULT> states;
    for (int i = 0; i < 3; ++i) {
        Tap(three);
        states.push_back(SendMessageW(three, BM_GETCHECK, 0, 0));
    }
    EXPECT_EQ(states, (std::vector<LRESULT>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));
    // r2 is checked first so that the tap on r3 has something to clear; r1 is never tapped and
    // stays unchecked.
    Tap(r2);
    Tap(r3);
    EXPECT_EQ(SendMessageW(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(r2, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(r3, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), BST_CHECKED);
    // Every tap told the parent.
    EXPECT_EQ(g_heard.commands.size(), 7u);
    for (auto [id, code] : g_heard.commands) EXPECT_EQ(code, BN_CLICKED) << id;
    // A drag off the button before lifting is no click.
    RECT r;
    GetWindowRect(box, &r);
    platform::InjectPointer(platform::PointerAction::Down, r.left + 5, r.top + 5);
    // The box spans 10 to 30 in the parent, so 40 below its bottom is 70, the first row of r1.
    // Neither the button that was pressed nor the one under the lift may report a click.
    platform::InjectPointer(platform::PointerAction::Move, r.left + 5, r.bottom + 40);
    platform::InjectPointer(platform::PointerAction::Up, r.left + 5, r.bottom + 40);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(g_heard.commands.size(), 7u);
}

TEST_F(Buttons, OwnerDrawnButtonsAskTheirParentAndDisabledOnesIgnoreTaps) {
    HWND drawn = Make(BS_OWNERDRAW, 9, 10);
    // Forces the paint now, so the draw request has reached the parent before the list is read.
    UpdateWindow(drawn);
    // Must stop the test when it fails, because back() on an empty list is undefined.
    ASSERT_FALSE(g_heard.drawStates.empty());
    EXPECT_EQ(g_heard.drawStates.back() & ODS_SELECTED, 0u);
    RECT r;
    GetWindowRect(drawn, &r);
    platform::InjectPointer(platform::PointerAction::Down, r.left + 5, r.top + 5);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // The press changes the button's state, and this makes sure that it is painted before the last
    // recorded state is read.
    UpdateWindow(drawn);
    EXPECT_NE(g_heard.drawStates.back() & ODS_SELECTED, 0u);
    platform::InjectPointer(platform::PointerAction::Up, r.left + 5, r.top + 5);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(g_heard.commands, (std::vector<std::pair<WORD, WORD>>{{9, BN_CLICKED}}));

    HWND push = Make(BS_PUSHBUTTON, 10, 60);
    EnableWindow(push, FALSE);
    Tap(push);
    // A click asked for by message must be refused like a tap, so the count stays at the one click
    // from the drawn button.
    SendMessageW(push, BM_CLICK, 0, 0);
    EXPECT_EQ(g_heard.commands.size(), 1u);
}

TEST_F(Buttons, ProgressBarsKeepTheirPositionInsideTheRangeAndFillInProportion) {
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD | WS_VISIBLE, 10, 10, 104, 14, parent, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    // TRUE asks for the lower limit and FALSE for the upper one, so a new bar runs from 0 to 100.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    SendMessageW(bar, PBM_SETRANGE32, 0, 200);
    // The cases run in order on the same bar, each starting where the last one stopped: 0, 50, 75,
    // 200, 0, 10. Each message returns the position before the change. The -3 must be read as
    // signed; taken as a huge unsigned value it would end at 200 instead of 0. The last case shows
    // a default step of 10.
    struct Case {
        UINT message;
        WPARAM value;
        LRESULT previous;
        LRESULT after;
    } cases[] = {
        {PBM_SETPOS, 50, 0, 50},
        {PBM_DELTAPOS, 25, 50, 75},
        {PBM_SETPOS, 500, 75, 200},           // kept inside the range
        {PBM_SETPOS, static_cast<WPARAM>(-3), 200, 0},
        {PBM_STEPIT, 0, 0, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessageW(bar, c.message, c.value, 0), c.previous) << c.message;
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), c.after) << c.message;
    }
    // From 10 a step of 195 reaches 205, which is 5 past the end of the range, so the bar
    // continues at 5 instead of stopping at 200.
    SendMessageW(bar, PBM_SETSTEP, 195, 0);
    SendMessageW(bar, PBM_STEPIT, 0, 0);   // past the end: round again from the start
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 5);
    // Half way, half the inside is the bar's colour.
    SendMessageW(bar, PBM_SETPOS, 100, 0);
    SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(255, 0, 0));
    UpdateWindow(bar);
    HDC dc = GetDC(bar);
    // The bar is 104 wide, so half way is about x = 52. The samples at 20 and 90 lie well to
    // either side of it, and y = 7 is the middle of its height of 14, clear of any border.
    EXPECT_EQ(GetPixel(dc, 20, 7), RGB(255, 0, 0));
    EXPECT_NE(GetPixel(dc, 90, 7), RGB(255, 0, 0));
    ReleaseDC(bar, dc);
    DestroyWindow(bar);
}

}  // namespace
