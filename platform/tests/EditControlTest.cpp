// The edit control: typing through the message loop, selection and caret
// keys, password and digits-only fields, the line limit, undo, the
// clipboard (a password never leaves its field), line messages of
// multi-line fields, notifications, subclassing and the parent's colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/display.h"
#include "platform/edit.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/testing/PngImage.h"
#include "platform/tests/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

std::vector<WORD> g_codes;      // EN_ codes the parent was told
HBRUSH g_brush = nullptr;       // the parent's WM_CTLCOLOREDIT answer
int g_colourAsks = 0;

// A control's notification is a WM_COMMAND with the control's handle in lParam and the code in the
// high word of wParam. A menu command has a zero lParam and goes on to DefWindowProcW, so it
// cannot add a false code to g_codes.
LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && lParam) {
        g_codes.push_back(HIWORD(wParam));
        return 0;
    }
    if (message == WM_CTLCOLOREDIT && g_brush) {
        ++g_colourAsks;
        // wParam is the device context the control draws with. The background colour must equal
        // that of g_brush, or the cells behind the characters would stand out from the field.
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 128));
        return reinterpret_cast<LRESULT>(g_brush);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

WNDPROC g_original = nullptr;
int g_subclassed = 0;

LRESULT Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Counted before the filter below, so a swallowed character counts as well.
    if (message == WM_CHAR) ++g_subclassed;
    if (message == WM_CHAR && wParam == u'!') return 0;   // swallowed
    return CallWindowProcW(g_original, window, message, wParam, lParam);
}

class EditControl : public DeviceTest {
protected:
    // The globals outlive a test, so they are reset before the parent window exists and can fill
    // them. If an assertion here fails, TearDown still runs.
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetScreenSize(240, 320);
        platform::ResetClipboard();
        g_codes.clear();
        g_brush = nullptr;
        g_colourAsks = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"EditTestParent";
        ASSERT_TRUE(RegisterClassW(&wc));
        parent = CreateWindowExW(0, u"EditTestParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        // Destroying the parent takes its edit controls with it, and Pump drains what is still
        // queued. Only then are the class and the brush released: a class with live windows cannot
        // be unregistered.
        if (IsWindow(parent)) DestroyWindow(parent);
        Pump();
        UnregisterClassW(u"EditTestParent", nullptr);
        if (g_brush) DeleteObject(g_brush);
        g_brush = nullptr;
        platform::ResetClipboard();
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    // The field starts at (10, 10), so the default size covers x 10 to 209 and y 10 to 33. It also
    // takes the focus, so Type and Key go to the field made last.
    HWND Make(DWORD style, const WCHAR* text = u"", int width = 200, int height = 24) {
        HWND edit = CreateWindowExW(0, WC_EDIT, text, WS_CHILD | WS_VISIBLE | style, 10, 10, width, height, parent,
                                    reinterpret_cast<HMENU>(77), nullptr, nullptr);
        EXPECT_NE(edit, nullptr);
        SetFocus(edit);
        return edit;
    }
    // Runs until the queue is empty. TranslateMessage posts a WM_CHAR for a key press that makes a
    // character, and the same loop then picks that up too.
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    static void Type(const char16_t* text) {
        for (; *text; ++text) platform::InjectChar(*text);
        Pump();
    }
    // Modifiers go down before the key and come up after it, so both the press and the release of
    // the key lie inside them.
    static void Key(UINT vk, bool shift = false, bool control = false) {
        if (shift) platform::InjectKey(VK_SHIFT, true);
        if (control) platform::InjectKey(VK_CONTROL, true);
        platform::InjectKey(vk, true);
        platform::InjectKey(vk, false);
        if (control) platform::InjectKey(VK_CONTROL, false);
        if (shift) platform::InjectKey(VK_SHIFT, false);
        Pump();
    }
    static std::u16string Text(HWND edit) {
        WCHAR buffer[512];
        GetWindowTextW(edit, buffer, 512);
        return buffer;
    }
    static std::pair<DWORD, DWORD> Selection(HWND edit) {
        DWORD a = 0, b = 0;
        // Asks through the two pointers because the packed return value has only 16 bits for each
        // end. Equal ends mean a bare caret.
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return {a, b};
    }
    static size_t Count(WORD code) {
        size_t n = 0;
        for (WORD c : g_codes) n += c == code;
        return n;
    }

    HWND parent = nullptr;
};

TEST_F(EditControl, TypingInsertsAtTheCaretAndTellsTheParent) {
    HWND edit = Make(ES_AUTOHSCROLL, u"ac");
    EXPECT_EQ(Text(edit), u"ac");
    EXPECT_EQ(Count(EN_SETFOCUS), 1u);
    // Created text leaves the caret at the start; End, Left, then typing.
    Key(VK_END);
    Key(VK_LEFT);
    Type(u"b");
    EXPECT_EQ(Text(edit), u"abc");
    // End puts the caret at 2 and Left at 1; the b goes in there and moves the caret to 2.
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{2}, DWORD{2}));
    EXPECT_GE(Count(EN_CHANGE), 1u);
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), 1);
    // Backspace and Delete.
    Type(u"\b");
    EXPECT_EQ(Text(edit), u"ac");
    Key(VK_DELETE);
    EXPECT_EQ(Text(edit), u"a");
    // Shift+Home selects back to the start; typing replaces the selection.
    Key(VK_HOME, true);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{0}, DWORD{1}));
    Type(u"xyz");
    EXPECT_EQ(Text(edit), u"xyz");
    EXPECT_EQ(GetWindowTextLengthW(edit), 3);
    // WM_SETTEXT puts the caret at the start and is not a modification.
    SetWindowTextW(edit, u"new");
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{0}, DWORD{0}));
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), 0);
    EXPECT_EQ(SendMessageW(edit, EM_CANUNDO, 0, 0), 0);
}

TEST_F(EditControl, SelectionMessagesClampAndMinusOneMeansTheEnd) {
    HWND edit = Make(ES_AUTOHSCROLL, u"hello");
    struct Case {
        WPARAM start;
        LPARAM end;
        DWORD a, b;
    } cases[] = {
        {0, -1, 0, 5},              // all
        {3, 1, 1, 3},               // either order
        {2, 99, 2, 5},              // clamped
        {static_cast<WPARAM>(-1), 0, 5, 5},   // -1: no selection, caret kept at its end
    };
    // The rows run in order on one field. The last one relies on the row before it, which left 2
    // to 5 selected: dropping that selection keeps the caret at 5.
    for (const Case& c : cases) {
        SendMessageW(edit, EM_SETSEL, c.start, c.end);
        EXPECT_EQ(Selection(edit), std::make_pair(c.a, c.b)) << c.start << "," << c.end;
    }
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(5, 5));
    SendMessageW(edit, EM_SETSEL, 1, 4);
    // Replaces characters 1 to 3, "ell", and leaves the caret after the new text, at 1 + 2 = 3.
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"EL"));
    EXPECT_EQ(Text(edit), u"hELo");
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{3}, DWORD{3}));
}

TEST_F(EditControl, UndoRevertsTheLastChangeAndASecondUndoRedoes) {
    HWND edit = Make(ES_AUTOHSCROLL, u"");
    Type(u"abc");   // one run of typing is one change
    EXPECT_EQ(SendMessageW(edit, EM_CANUNDO, 0, 0), 1);
    EXPECT_EQ(SendMessageW(edit, EM_UNDO, 0, 0), 1);
    EXPECT_EQ(Text(edit), u"");
    SendMessageW(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(Text(edit), u"abc");
    // Ctrl+Z is undo too; an emptied buffer undoes nothing.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    // Typing over the selection counts as one change, removal included, so a single undo brings
    // back "abc".
    Type(u"Q");
    Key('Z', false, true);
    EXPECT_EQ(Text(edit), u"abc");
    SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
    EXPECT_EQ(SendMessageW(edit, EM_CANUNDO, 0, 0), 0);
    EXPECT_EQ(SendMessageW(edit, EM_UNDO, 0, 0), 0);
    EXPECT_EQ(Text(edit), u"abc");
}

TEST_F(EditControl, ClipboardCutCopyPasteAndAPasswordNeverLeavesItsField) {
    HWND edit = Make(ES_AUTOHSCROLL, u"copy me");
    SendMessageW(edit, EM_SETSEL, 0, 4);
    SendMessageW(edit, WM_COPY, 0, 0);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    WCHAR got[64];
    ASSERT_TRUE(platform::GetClipboardText(got, 64));
    EXPECT_EQ(std::u16string(got), u"copy");
    // Copying left the selection alone, so the cut takes the same four characters and puts "copy"
    // on the clipboard again for the paste below.
    SendMessageW(edit, WM_CUT, 0, 0);
    EXPECT_EQ(Text(edit), u" me");
    SendMessageW(edit, EM_SETSEL, 3, 3);
    Key('V', false, true);
    EXPECT_EQ(Text(edit), u" mecopy");
    // A single-line field pastes the first line only.
    ASSERT_TRUE(platform::SetClipboardText(u"one\r\ntwo"));
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit), u"one");

    HWND password = Make(ES_PASSWORD | ES_AUTOHSCROLL, u"secret");
    EXPECT_EQ(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), u'*');
    // A known text on the clipboard shows a leak, since a copy or cut that got through would
    // replace it. Messages and keys are both tried, as they can take different paths into the
    // control.
    ASSERT_TRUE(platform::SetClipboardText(u"untouched"));
    SendMessageW(password, EM_SETSEL, 0, -1);
    SendMessageW(password, WM_COPY, 0, 0);
    SendMessageW(password, WM_CUT, 0, 0);
    Key('C', false, true);
    Key('X', false, true);
    Key(VK_DELETE, true);   // Shift+Delete is cut
    EXPECT_EQ(Text(password), u"secret");
    ASSERT_TRUE(platform::GetClipboardText(got, 64));
    EXPECT_EQ(std::u16string(got), u"untouched");
    // Pasting into a password field is allowed.
    SendMessageW(password, WM_PASTE, 0, 0);
    // The secret was still selected, so the paste replaces it instead of adding to it.
    EXPECT_EQ(Text(password), u"untouched");
}

TEST_F(EditControl, DigitsOnlyLimitAndReadOnlyRefuseWhatDoesNotFit) {
    HWND digits = Make(ES_NUMBER | ES_AUTOHSCROLL);
    // Earlier beeps may be in the count, so only the difference is checked: the a and the - are
    // refused, one beep each.
    const unsigned beeps = platform::BeepCount();
    Type(u"1a2-3");
    EXPECT_EQ(Text(digits), u"123");
    EXPECT_EQ(platform::BeepCount(), beeps + 2);

    HWND limited = Make(ES_AUTOHSCROLL);
    SendMessageW(limited, EM_LIMITTEXT, 4, 0);
    EXPECT_EQ(SendMessageW(limited, EM_GETLIMITTEXT, 0, 0), 4);
    // Drops the codes from creating and focusing the field. Four characters fit, then e and f
    // bring one EN_MAXTEXT each.
    g_codes.clear();
    Type(u"abcdef");
    EXPECT_EQ(Text(limited), u"abcd");
    EXPECT_EQ(Count(EN_MAXTEXT), 2u);

    HWND readOnly = Make(ES_READONLY | ES_AUTOHSCROLL, u"fixed");
    Type(u"x\b");
    SendMessageW(readOnly, EM_SETSEL, 0, -1);
    SendMessageW(readOnly, WM_CUT, 0, 0);
    EXPECT_EQ(Text(readOnly), u"fixed");
    SendMessageW(readOnly, EM_SETREADONLY, FALSE, 0);
    // The refused cut left all of "fixed" selected, so the first accepted character replaces the
    // whole text.
    Type(u"!");
    EXPECT_EQ(Text(readOnly), u"!");
}

TEST_F(EditControl, MultiLineFieldsBreakLinesAndAnswerLineMessages) {
    HWND edit = Make(ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, u"", 200, 80);
    Type(u"one\rtwo\rthree");
    EXPECT_EQ(Text(edit), u"one\r\ntwo\r\nthree");
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 1, 0), 5);
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 3, 0), -1);
    EXPECT_EQ(SendMessageW(edit, EM_LINELENGTH, 10, 0), 5);
    EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, 6, 0), 1);
    // EM_GETLINE reads the buffer size in characters from the first element, here 16. It adds no
    // terminator, so the string below is built with an explicit length.
    WCHAR line[16] = {16};
    EXPECT_EQ(SendMessageW(edit, EM_GETLINE, 2, reinterpret_cast<LPARAM>(line)), 5);
    EXPECT_EQ(std::u16string(line, 5), u"three");
    // Up from the end of "three" lands on line 1; Backspace at a line start
    // takes the whole line break.
    Key(VK_UP);
    EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 1);
    SendMessageW(edit, EM_SETSEL, 5, 5);
    Type(u"\b");
    EXPECT_EQ(Text(edit), u"onetwo\r\nthree");
    // A long paragraph wraps at words in a field without horizontal scrolling.
    SetWindowTextW(edit, u"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda");
    EXPECT_GT(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 1);
    // A single-line field keeps only the first line of a text.
    HWND single = Make(ES_AUTOHSCROLL);
    SetWindowTextW(single, u"first\r\nsecond");
    EXPECT_EQ(Text(single), u"first");
    Type(u"\r");
    EXPECT_EQ(Text(single), u"first");
}

TEST_F(EditControl, SubclassingSeesMessagesFirstAndUserDataIsFree) {
    HWND edit = Make(ES_AUTOHSCROLL);
    SetWindowLongW(edit, GWL_USERDATA, 1234);
    g_subclassed = 0;
    g_original = reinterpret_cast<WNDPROC>(SetWindowLongW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
    ASSERT_NE(g_original, nullptr);
    Type(u"a!b");
    EXPECT_EQ(g_subclassed, 3);
    EXPECT_EQ(Text(edit), u"ab");
    EXPECT_EQ(GetWindowLongW(edit, GWL_USERDATA), 1234);
    WCHAR name[16];
    GetClassNameW(edit, name, 16);
    EXPECT_EQ(std::u16string(name), u"EDIT");
}

TEST_F(EditControl, PaintsWithTheParentsColoursBulletsForPasswordsAndATapPlacesTheCaret) {
    // Must be set before the field is painted, or ParentProc would leave the colours to
    // DefWindowProcW. TearDown deletes it.
    g_brush = CreateSolidBrush(RGB(0, 0, 128));
    HWND edit = Make(ES_PASSWORD | ES_AUTOHSCROLL, u"abc", 200, 24);
    platform::PaintPendingWindows();
    EXPECT_GE(g_colourAsks, 1);
    const std::string path = L("edit.png");
    ASSERT_TRUE(platform::SaveScreenPng(path.c_str()));
    platform::testing::PngImage png;
    ASSERT_TRUE(platform::testing::ReadPng(path, &png));
    // The parent's background, white bullets on it.
    EXPECT_EQ(png.ColorAt(205, 30) & 0xF8FCF8, RGB(0, 0, 128) & 0xF8FCF8);
    // The mask drops the low three bits of red and blue and the low two of green, which a 5-6-5
    // pixel cannot hold, so a red of 255 compares as 248. The area is the left part of the field,
    // where the bullets are; their exact shape depends on the drawing, so a low threshold is
    // enough.
    int white = 0;
    for (int y = 10; y < 34; ++y)
        for (int x = 10; x < 60; ++x) white += (png.ColorAt(x, y) & 0xF8FCF8) == (RGB(255, 255, 255) & 0xF8FCF8);
    EXPECT_GT(white, 6);
    // A tap far right of the text puts the caret at the end; a drag back
    // selects (each step handled before the next, as the pen would be).
    auto pen = [](platform::PointerAction action, int x) {
        platform::InjectPointer(action, x, 20);
        Pump();
    };
    // x 180 is inside the field but beyond the three bullets, so the caret goes to 3.
    pen(platform::PointerAction::Down, 180);
    pen(platform::PointerAction::Up, 180);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{3}, DWORD{3}));
    pen(platform::PointerAction::Down, 180);
    // x 0 is left of the field, which starts at 10, so the move reaches the control only through
    // the pointer capture. The anchor stays at 3, and EM_GETSEL gives the lower end first. The
    // release must end the capture.
    pen(platform::PointerAction::Move, 0);
    pen(platform::PointerAction::Up, 0);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{0}, DWORD{3}));
    EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
