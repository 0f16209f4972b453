// The combo box through its messages, taps and keys: items with data,
// sorted insertion, finding, the selection shown in the field, the dropped
// list chosen from by a tap or cancelled by a tap elsewhere, and the typed kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/display.h"
#include "platform/edit.h"
#include "platform/keybd.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

// Notification codes from the combo under test, in order of arrival. It is global because the
// window procedure has no way to the fixture. SetUp empties it, and a test empties it again before
// a new phase so that the next expected list starts from nothing.
std::vector<WORD> g_heard;

// WM_COMMAND carries the control's id in the low word of wp and the notification in the high word.
// Only id 9, which Make gives to each combo, is recorded, so other children of the parent leave no
// trace. Every message still goes on to DefWindowProcW.
LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND && LOWORD(wp) == 9) g_heard.push_back(HIWORD(wp));
    return DefWindowProcW(w, m, wp, lp);
}

class ComboBox : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The parent below is made as large as this screen, so taps that miss the combo and its
        // list still land on the parent. TearDown restores the other size for the tests that
        // follow.
        platform::SetScreenSize(240, 320);
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"ComboTestParent";
        ASSERT_TRUE(RegisterClassW(&wc));
        parent = CreateWindowExW(0, u"ComboTestParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
        g_heard.clear();
    }
    void TearDown() override {
        // The window goes first, since a class can't be unregistered while a window of it exists.
        // Destroying the parent also destroys its child combos, which is why the tests never
        // destroy one themselves.
        DestroyWindow(parent);
        UnregisterClassW(u"ComboTestParent", nullptr);
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    // For a child window the menu argument is its id, and 9 has to match the number ParentProc
    // tests for. The box sits high in the parent, which leaves room for the list to open below it.
    HWND Make(DWORD style) {
        return CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, 40, 150, 20, parent,
                               reinterpret_cast<HMENU>(9), nullptr, nullptr);
    }
    // Handles messages until none is left and returns at once on an empty queue, so a test can't
    // hang here. The loop does not call TranslateMessage and thus makes no characters from keys;
    // the typed test injects its character directly.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Takes screen coordinates. Both halves of the tap are injected before anything is dispatched,
    // and the results can be checked as soon as this returns.
    static void TapAt(int x, int y) {
        platform::InjectPointer(platform::PointerAction::Down, x, y);
        platform::InjectPointer(platform::PointerAction::Up, x, y);
        Pump();
    }
    static void Key(UINT vk) {
        platform::InjectKey(vk, true);
        platform::InjectKey(vk, false);
        Pump();
    }
    static std::u16string Text(HWND w) {
        WCHAR buf[64] = {};
        GetWindowTextW(w, buf, 64);
        return buf;
    }
    // A bad index comes back as "?", which keeps it apart from an item with empty text.
    // CB_GETLBTEXT is told no buffer size, so test items must stay below 64 characters.
    static std::u16string Item(HWND w, int i) {
        WCHAR buf[64] = {};
        if (SendMessageW(w, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf)) == CB_ERR) return u"?";
        return buf;
    }
    // Returns the index the item received, which in a CBS_SORT combo depends on its text and not
    // on the order of the calls.
    static LRESULT Add(HWND w, const char16_t* text) {
        return SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    HWND parent = nullptr;
};

TEST_F(ComboBox, ItemsDataFindingAndTheSelectionShownInTheField) {
    HWND list = Make(CBS_DROPDOWNLIST | CBS_SORT);
    HWND typed = Make(CBS_DROPDOWN);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(typed, nullptr);
    // Sorted without regard to case; unsorted keeps the order of insertion.
    for (const char16_t* t : {u"RC2", u"des", u"Triple DES", u"AES 128"}) {
        // The sorted list ends as AES 128, des, RC2, Triple DES, and the checks by index further
        // down rely on it. An order that minded case would put des last, after Triple DES.
        Add(list, t);
        Add(typed, t);
    }
    EXPECT_EQ(Item(list, 0), u"AES 128");
    EXPECT_EQ(Item(list, 1), u"des");
    EXPECT_EQ(Item(typed, 0), u"RC2");
    // An explicit index puts RC4 between RC2 and des. Index -1 then appends: five items are there
    // by now, so the new one becomes number 5.
    EXPECT_EQ(SendMessageW(typed, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"RC4")), 1);
    EXPECT_EQ(SendMessageW(typed, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Last")), 5);
    EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 4);

    // The search begins with the item after start, so -1 begins at the top. Starting after 3, the
    // last item, it wraps round and finds AES 128 at 0.
    struct Find {
        const char* what;
        UINT message;
        int start;
        const char16_t* text;
        LRESULT expected;
    } finds[] = {
        {"prefix, any case", CB_FINDSTRING, -1, u"t", 3},
        {"prefix after the start, wrapping", CB_FINDSTRING, 3, u"a", 0},
        {"exact only", CB_FINDSTRINGEXACT, -1, u"DES", 1},
        {"exact refuses a prefix", CB_FINDSTRINGEXACT, -1, u"Trip", CB_ERR},
        {"missing", CB_FINDSTRING, -1, u"Blowfish", CB_ERR},
    };
    for (const Find& f : finds)
        EXPECT_EQ(SendMessageW(list, f.message, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(f.text)),
                  f.expected)
            << f.what;

    EXPECT_EQ(SendMessageW(list, CB_SETITEMDATA, 2, 0x6610), TRUE);
    EXPECT_EQ(SendMessageW(list, CB_GETITEMDATA, 2, 0), 0x6610);
    EXPECT_EQ(SendMessageW(list, CB_GETITEMDATA, 9, 0), CB_ERR);
    // The length leaves out the terminator: "Triple DES" has ten characters.
    EXPECT_EQ(SendMessageW(list, CB_GETLBTEXTLEN, 3, 0), 10);
    EXPECT_EQ(Item(list, 4), u"?");

    // The selection is the field's text; the program's choices tell the parent nothing.
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(list, CB_SETCURSEL, 3, 0), 3);
    EXPECT_EQ(Text(list), u"Triple DES");
    // The search ignores case, but the field receives the item's own spelling, RC4 and not rc4.
    EXPECT_EQ(SendMessageW(typed, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"rc4")), 1);
    EXPECT_EQ(Text(typed), u"RC4");
    // An index past the end is an error and also clears the old selection, together with the text
    // in the field.
    EXPECT_EQ(SendMessageW(list, CB_SETCURSEL, 7, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(Text(list), u"");
    EXPECT_TRUE(g_heard.empty());

    // Removing items moves the selection with them; emptying clears the field.
    SendMessageW(list, CB_SETCURSEL, 2, 0);
    // RC2 with its data was selected at index 2. With AES 128 gone from the front three items
    // remain, and both the selection and the data are found at index 1.
    EXPECT_EQ(SendMessageW(list, CB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(list, CB_GETITEMDATA, 1, 0), 0x6610);
    EXPECT_EQ(SendMessageW(list, CB_DELETESTRING, 5, 0), CB_ERR);
    SendMessageW(typed, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(typed, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(Text(typed), u"");
    // The typed kind keeps any text.
    SetWindowTextW(typed, u"Own words");
    EXPECT_EQ(Text(typed), u"Own words");
    EXPECT_EQ(SendMessageW(typed, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(ComboBox, ADroppedListIsChosenFromByATapAndClosedByATapElsewhere) {
    HWND combo = Make(CBS_DROPDOWNLIST);
    for (const char16_t* t : {u"One", u"Two", u"Three"}) Add(combo, t);
    RECT box{};
    GetWindowRect(combo, &box);

    // In this kind the whole box opens the list, so a tap near its left edge is enough. The typed
    // kind opens only at its arrow.
    TapAt(box.left + 20, (box.top + box.bottom) / 2);
    EXPECT_EQ(GetFocus(), combo);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // The dropped list is a window of its own, found by a point just under the box.
    HWND dropped = WindowFromPoint(POINT{box.left + 20, box.bottom + 4});
    ASSERT_NE(dropped, nullptr);
    RECT listRect{};
    GetWindowRect(dropped, &listRect);
    EXPECT_EQ(listRect.top, box.bottom);   // below the box
    // All three rows are taken to be showing, so a third of the height is one row. A list 48 high
    // would have rows of 16, and the tap at 32 + 8 = 40 would fall in the middle of the third.
    const int rowHeight = (listRect.bottom - listRect.top) / 3;
    EXPECT_GT(rowHeight, 0);
    // The third row.
    TapAt(box.left + 20, listRect.top + rowHeight * 2 + rowHeight / 2);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // Closing destroys the list window; hiding it would leave the handle valid.
    EXPECT_FALSE(IsWindow(dropped));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    const std::vector<WORD> chose = {CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP};
    EXPECT_EQ(g_heard, chose);

    // Opened again and tapped beside it: nothing changes.
    g_heard.clear();
    TapAt(box.left + 20, (box.top + box.bottom) / 2);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    TapAt(200, 300);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    // No CBN_SETFOCUS this time, as the combo kept the focus from the first tap. A cancelled list
    // sends no CBN_SELCHANGE either.
    const std::vector<WORD> cancelled = {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP};
    EXPECT_EQ(g_heard, cancelled);

    // Keys: Up steps the selection, F4 opens, Down and Enter choose, Escape cancels.
    g_heard.clear();
    // With the list closed, Up changes the selection from 2 to 1 and tells the parent at once. In
    // the open list an arrow only moves the mark: Down and Enter bring it back to 2 with one
    // CBN_SELCHANGE, while Up and Escape leave 2 in place and send none.
    Key(VK_UP);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    Key(VK_F4);
    Key(VK_DOWN);
    Key(VK_RETURN);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    Key(VK_F4);
    Key(VK_UP);
    Key(VK_ESCAPE);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    const std::vector<WORD> keyed = {CBN_SELCHANGE, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP,
                                     CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP};
    EXPECT_EQ(g_heard, keyed);
}

TEST_F(ComboBox, TheTypedKindTellsOfFocusAndTypingAndTakesAChoiceIntoItsField) {
    // A second control to take the focus later. It has no id of 9, so its own notifications stay
    // out of g_heard.
    HWND other = CreateWindowExW(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE, 10, 100, 100, 20, parent, nullptr, nullptr, nullptr);
    HWND combo = Make(CBS_DROPDOWN);
    for (const char16_t* t : {u"\\My Documents", u"\\Storage Card"}) Add(combo, t);
    SetFocus(combo);
    HWND field = GetFocus();
    EXPECT_NE(field, combo);   // the edit inside it has the focus
    EXPECT_TRUE(IsChild(combo, field));
    platform::InjectChar(u'x');
    Pump();
    EXPECT_EQ(Text(combo), u"x");
    // The arrow opens the list; the field's own area does not.
    RECT box{};
    GetWindowRect(combo, &box);
    TapAt(box.left + 10, (box.top + box.bottom) / 2);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // Four pixels in from the right edge lies on the arrow.
    TapAt(box.right - 4, (box.top + box.bottom) / 2);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    RECT listRect{};
    GetWindowRect(WindowFromPoint(POINT{box.left + 20, box.bottom + 4}), &listRect);
    TapAt(box.left + 20, listRect.bottom - 4);   // the last row
    EXPECT_EQ(Text(combo), u"\\Storage Card");
    // Moving the focus out of the combo is what brings the closing CBN_KILLFOCUS.
    SetFocus(other);
    // Typing told of its change; apart from the field's changes, what a person did is there in order.
    std::vector<WORD> seen;
    // The field's change codes are left out of the exact comparison, so their number and place are
    // not fixed here. The last check asks only that at least one CBN_EDITCHANGE came.
    for (WORD c : g_heard)
        if (c != CBN_EDITUPDATE && c != CBN_EDITCHANGE) seen.push_back(c);
    const std::vector<WORD> withoutEdits = {CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP,
                                            CBN_KILLFOCUS};
    EXPECT_EQ(seen, withoutEdits);
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), CBN_EDITCHANGE), g_heard.end());
}

}  // namespace
