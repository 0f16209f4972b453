// The tab control through its messages and taps, and the property sheet's
// notifications to raw page procedures: page changes the current page can
// refuse, OK that shows the page refusing it, Cancel, and bad headers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/keybd.h"
#include "platform/messages.h"
#include "platform/propsheet.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

// Notification codes in the order the parent window received them.
std::vector<int> g_parentHeard;
// The parent's answer to TCN_SELCHANGING; anything but zero keeps the old tab selected.
LRESULT g_refuseChange = 0;

LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_NOTIFY) {
        const int code = static_cast<int>(reinterpret_cast<NMHDR*>(lp)->code);
        g_parentHeard.push_back(code);
        return code == TCN_SELCHANGING ? g_refuseChange : 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

class TabAndSheet : public DeviceTest {
protected:
    // The record and the answer are reset after the parent is created, so each test starts with
    // nothing heard and no refusal.
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetScreenSize(240, 320);
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"TabTestParent";
        ASSERT_TRUE(RegisterClassW(&wc));
        parent = CreateWindowExW(0, u"TabTestParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
        g_parentHeard.clear();
        g_refuseChange = 0;
    }
    void TearDown() override {
        DestroyWindow(parent);
        UnregisterClassW(u"TabTestParent", nullptr);
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Asks the control where the tab is and taps its middle. The rectangle is in the control's
    // client coordinates and the pointer works in screen coordinates, hence the conversion.
    // Pumping at the end lets the control handle both press and lift before the caller looks at
    // the result.
    static void TapTab(HWND tabs, int index) {
        RECT r{};
        SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(tabs, &p);
        platform::InjectPointer(platform::PointerAction::Down, p.x, p.y);
        platform::InjectPointer(platform::PointerAction::Up, p.x, p.y);
        Pump();
    }
    HWND parent = nullptr;
};

int Insert(HWND tabs, int at, const char16_t* text, LPARAM param) {
    // TCITEMW wants writable text, so the label is copied; the copy lives until the message has
    // been handled.
    std::u16string t = text;
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = t.data();
    item.lParam = param;
    return static_cast<int>(SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item)));
}

// Returns at most three characters, since the four-unit buffer also holds the terminator: "Cdefg"
// reads back as "Cde". A failed query gives "?", which no tab here uses as its label.
std::u16string TextAt(HWND tabs, int i) {
    WCHAR buf[4] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buf;
    item.cchTextMax = 4;   // longer texts are cut to fit
    if (!SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item))) return u"?";
    return buf;
}

TEST_F(TabAndSheet, TabsKeepTextsAndSelectionAndAskTheParentBeforeATapChangesIt) {
    HWND tabs = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | TCS_BOTTOM, 0, 280, 240, 20, parent,
                                reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(tabs, nullptr);
    // An empty control has no selection, which is reported as -1.
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), -1);
    EXPECT_EQ(Insert(tabs, 0, u"B", 2), 0);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);   // the first tab is selected
    EXPECT_EQ(Insert(tabs, 0, u"A", 1), 0);                  // before it: the selection moves along
    EXPECT_EQ(Insert(tabs, 99, u"Cdefg", 3), 2);             // past the end: appended
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    // The selection follows the tab, not the index: B was selected at 0, and inserting A in front
    // moved it to 1.
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(TextAt(tabs, 0), u"A");
    EXPECT_EQ(TextAt(tabs, 2), u"Cde");
    EXPECT_EQ(TextAt(tabs, 3), u"?");
    // An index past the last tab is refused and leaves the selection alone, as the next call shows
    // by answering 1 as the previous one.
    EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 5, 0), -1);
    EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 0, 0), 1);   // the previous selection
    EXPECT_TRUE(g_parentHeard.empty());                      // set by the program: no news

    // The rows build on one another. Tab 0 is selected at the start; the first tap moves the
    // selection to 2, the refused tap on 0 leaves it there, and the last tap hits the tab already
    // selected, which sends no notification.
    struct Tap {
        const char* what;
        int tab;
        LRESULT refuse;
        int selected;
        std::vector<int> heard;
    } taps[] = {
        {"another tab", 2, 0, 2, {TCN_SELCHANGING, TCN_SELCHANGE}},
        {"refused", 0, 1, 2, {TCN_SELCHANGING}},
        {"the selected one", 2, 0, 2, {}},
    };
    for (const Tap& t : taps) {
        g_parentHeard.clear();
        g_refuseChange = t.refuse;
        TapTab(tabs, t.tab);
        EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), t.selected) << t.what;
        EXPECT_EQ(g_parentHeard, t.heard) << t.what;
    }
    // The tabs sit side by side, left to right, at the top of a bottom row.
    RECT a{}, b{};
    SendMessageW(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&a));
    SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a.right, b.left);
    EXPECT_EQ(a.top, 0);
    RECT area{0, 0, 240, 300};
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    EXPECT_EQ(area.top, 0);
    EXPECT_LT(area.bottom, 300);   // the row comes off the bottom
    // Tab 2 is the selected and last one after the taps, so deleting it moves the selection to tab
    // 1. A second delete finds no tab at index 2.
    EXPECT_TRUE(SendMessageW(tabs, TCM_DELETEITEM, 2, 0));
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_FALSE(SendMessageW(tabs, TCM_DELETEITEM, 2, 0));
    DestroyWindow(tabs);
}

// What each page heard, and how it answers.
struct PageScript {
    std::vector<int> heard;
    LRESULT killActive = 0;
    LRESULT apply = PSNRET_NOERROR;
    LRESULT queryCancel = 0;
};

// The page's script arrives as lParam of the PROPSHEETPAGEW record in WM_INITDIALOG and is kept in
// DWL_USER. Until then the slot is empty, and notifications are left unhandled.
INT_PTR RawPageProc(HWND page, UINT m, WPARAM, LPARAM lp) {
    auto* s = reinterpret_cast<PageScript*>(GetWindowLongW(page, DWL_USER));
    if (m == WM_INITDIALOG) {
        auto* record = reinterpret_cast<PROPSHEETPAGEW*>(lp);
        SetWindowLongW(page, DWL_USER, record->lParam);
        return TRUE;
    }
    if (m != WM_NOTIFY || !s) return FALSE;
    const int code = static_cast<int>(reinterpret_cast<NMHDR*>(lp)->code);
    s->heard.push_back(code);
    LRESULT answer = 0;
    if (code == PSN_KILLACTIVE) answer = s->killActive;
    if (code == PSN_APPLY) answer = s->apply;
    if (code == PSN_QUERYCANCEL) answer = s->queryCancel;
    // A dialog procedure's return value only says that the message was handled; the sheet reads
    // the actual answer from DWL_MSGRESULT.
    SetWindowLongW(page, DWL_MSGRESULT, answer);
    return TRUE;
}

// Builds an empty 100 by 60 page in memory. The pages point straight into these bytes, so the
// caller must keep the vector alive until the sheet has closed.
std::vector<BYTE> PageBytes(const char16_t* title) {
    platform::DialogTemplate t;
    t.style = WS_POPUP;
    t.cx = 100;
    t.cy = 60;
    t.title = title;
    return platform::EncodeDialogTemplate(t);
}

HWND g_sheet = nullptr;

// PropertySheetW does not return until the sheet closes, so this callback is how the steps get
// hold of its window while it is open.
int Callback(HWND w, UINT m, LPARAM) {
    if (m == PSCB_INITIALIZED) g_sheet = w;
    return 0;
}

TEST_F(TabAndSheet, SheetAsksThePagesBeforeChangingApplyingAndCancelling) {
    const std::vector<BYTE> one = PageBytes(u"One"), two = PageBytes(u"Two");
    PageScript first, second;
    PROPSHEETPAGEW pages[2]{};
    for (int i = 0; i < 2; ++i) {
        pages[i].dwSize = sizeof pages[i];
        pages[i].dwFlags = PSP_DLGINDIRECT;
        pages[i].pResource = reinterpret_cast<LPCDLGTEMPLATEW>((i ? two : one).data());
        pages[i].pfnDlgProc = RawPageProc;
        pages[i].lParam = reinterpret_cast<LPARAM>(i ? &second : &first);
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    h.hwndParent = parent;
    h.nPages = 2;
    h.ppsp = pages;
    h.pfnCallback = Callback;

    // Bad headers are refused before anything is shown.
    PROPSHEETHEADERW none = h;
    none.nPages = 0;
    EXPECT_EQ(PropertySheetW(&none), -1);
    EXPECT_EQ(PropertySheetW(nullptr), -1);

    // The second page is made when first shown (not premature): it hears only from then on.
    HWND shownAfterRefusedChange = nullptr, shownAfterChange = nullptr, shownAfterInvalid = nullptr;
    bool openAfterRefusedCancel = false;
    HWND firstPage = nullptr;
    // The step runs while PropertySheetW is still in its loop, so it only stores what it sees in
    // the locals above; they are compared after the sheet has closed.
    std::vector<std::function<void()>> steps = {
        [&] {
            firstPage = reinterpret_cast<HWND>(SendMessageW(g_sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            first.killActive = TRUE;   // the first page keeps the focus
            // The first page refuses PSN_KILLACTIVE, so the sheet must still show it after this
            // message.
            SendMessageW(g_sheet, PSM_SETCURSEL, 1, 0);
            shownAfterRefusedChange = reinterpret_cast<HWND>(SendMessageW(g_sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            first.killActive = FALSE;
            // The same change, now allowed and made by tapping the tab, so both ways of changing
            // the page are covered.
            TapTab(GetDlgItem(g_sheet, IDC_PROPSHEET_TABS), 1);
            shownAfterChange = reinterpret_cast<HWND>(SendMessageW(g_sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            // OK: the first page says its data is wrong and is shown again.
            first.apply = PSNRET_INVALID;
            // OK is pressed while the second page is showing. The first page's PSNRET_INVALID has
            // to stop the closing and bring that page back.
            SendMessageW(g_sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
            shownAfterInvalid = reinterpret_cast<HWND>(SendMessageW(g_sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            first.queryCancel = TRUE;
            // The first cancel is refused by the page and leaves the sheet open; the second goes
            // through and ends the sheet's loop.
            SendMessageW(g_sheet, WM_COMMAND, IDCANCEL, 0);
            openAfterRefusedCancel = IsWindowVisible(g_sheet) != 0;
            first.queryCancel = FALSE;
            SendMessageW(g_sheet, WM_COMMAND, IDCANCEL, 0);
        },
    };
    g_sheet = nullptr;
    // The first page runs the steps from a message it posts itself, inside the sheet's loop.
    static std::vector<std::function<void()>>* s_steps = nullptr;
    s_steps = &steps;
    pages[0].pfnDlgProc = [](HWND page, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
        // Posted rather than sent: the message waits until the sheet's loop runs, when the sheet
        // is complete and g_sheet is set.
        if (m == WM_INITDIALOG) PostMessageW(page, WM_APP, 0, 0);
        if (m == WM_APP && s_steps && !s_steps->empty()) {
            // The step is copied out before the vector is cleared, because clearing destroys the
            // stored function. Clearing before the call also keeps the step from starting again
            // while it pumps messages itself.
            auto step = s_steps->front();
            s_steps->clear();
            step();
            return TRUE;
        }
        // WM_INITDIALOG also ends up here, so the first page still gets its script.
        return RawPageProc(page, m, wp, lp);
    };
    // A cancelled sheet returns 0. The empty vector on the next line proves that the step ran at
    // all.
    EXPECT_EQ(PropertySheetW(&h), 0);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(shownAfterRefusedChange, firstPage);
    EXPECT_NE(shownAfterChange, firstPage);
    EXPECT_EQ(shownAfterInvalid, firstPage);
    EXPECT_TRUE(openAfterRefusedCancel);
    // In order: first shown, refused change, allowed change, OK refused with PSNRET_INVALID, shown
    // again, refused cancel, accepted cancel, and the reset that follows it.
    const std::vector<int> firstHeard = {PSN_SETACTIVE, PSN_KILLACTIVE, PSN_KILLACTIVE, PSN_APPLY,
                                         PSN_SETACTIVE, PSN_QUERYCANCEL, PSN_QUERYCANCEL, PSN_RESET};
    EXPECT_EQ(first.heard, firstHeard);
    // The second page loses the focus when OK is pressed but hears no PSN_APPLY, since the first
    // page's refusal ends the round. The cancel question goes to the page showing, while the reset
    // reaches both.
    const std::vector<int> secondHeard = {PSN_SETACTIVE, PSN_KILLACTIVE, PSN_RESET};
    EXPECT_EQ(second.heard, secondHeard);
}

}  // namespace
