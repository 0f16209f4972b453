// The device UI library's property sheet: two pages with the tabs at the
// bottom, chosen by a tap; Done refused while a page's OK says no; Cancel;
// the start page; pages bound lazily; pages freed with the sheet; pictures
// of the sheet in both orientations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deviceui/UiPropertySheet.h"
#include "deviceui/UiSupport.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/edit.h"
#include "platform/keybd.h"
#include "platform/messages.h"
#include "platform/propsheet.h"
#include "platform/rect.h"
#include "platform/resources.h"
#include "platform/shellui.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

using platform::DialogItemTemplate;
using platform::DialogTemplate;

// Each number is both the dialog template's resource id and the name DoModal takes for the start
// page, so the two must differ.
constexpr UINT kFirstPage = 200, kSecondPage = 201;

// WS_VISIBLE is added here, so callers pass only the styles that set one control apart; a control
// without it would stay hidden.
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

// Both pages share one size and differ in title and controls. The title matters to the tests,
// which expect to read it back from the sheet's own title control.
DialogTemplate PageTemplate(const char16_t* title, std::vector<DialogItemTemplate> items) {
    DialogTemplate d;
    d.style = WS_POPUP | WS_VISIBLE;
    d.cx = 150;
    d.cy = 120;
    d.title = title;
    d.items = std::move(items);
    return d;
}

// Runs before each test but does its work once per process. The encoded bytes and the table are
// static because the table holds bare pointers into the vectors, which have to stay valid for as
// long as the resources are registered.
void RegisterTemplates() {
    static const std::vector<BYTE> first = platform::EncodeDialogTemplate(PageTemplate(
        u"First", {Item(WC_STATIC, 29, 0, 4, 4, 60, 10, u"Name:"), Item(WC_EDIT, 30, WS_TABSTOP | WS_BORDER, 4, 16, 100, 12),
                   Item(WC_BUTTON, 31, WS_TABSTOP | BS_AUTOCHECKBOX, 4, 34, 100, 12, u"Keep")}));
    static const std::vector<BYTE> second = platform::EncodeDialogTemplate(
        PageTemplate(u"Second", {Item(WC_BUTTON, 40, WS_TABSTOP | BS_AUTOCHECKBOX, 4, 4, 100, 12, u"Passive")}));
    static const platform::DataResource table[] = {
        {RT_DIALOG, MAKEINTRESOURCEW(kFirstPage), first.data(), static_cast<DWORD>(first.size())},
        {RT_DIALOG, MAKEINTRESOURCEW(kSecondPage), second.data(), static_cast<DWORD>(second.size())},
    };
    // The comma expression turns the call into the initialiser of a static, so the table is
    // registered on the first pass only and not again for later tests.
    static const bool once = (platform::RegisterDataResources(table, table, 2), true);
    (void)once;
}

// Counts page destructors across all sheets of a test. SetUp puts it back to 0, since it would
// otherwise carry over from the test before.
int g_pagesDeleted = 0;

// A page that counts its initialisations and commands, and accepts OK when told.
class TestPage : public UiDialog {
public:
    explicit TestPage(UINT id) : UiDialog(id, nullptr, nullptr) {}
    ~TestPage() override { ++g_pagesDeleted; }
    // Counts before handing on to the base class. A page bound lazily and not shown keeps 0 here,
    // which is how the second test tells lazy from eager.
    BOOL OnInitDialog() override {
        ++inits;
        return UiDialog::OnInitDialog();
    }
    // OK and Cancel are answered here and do not reach the base class. The return value is the
    // page's verdict: with accept set to FALSE the sheet has to stay open after Done.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == IDOK) {
            ++oks;
            return accept;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            ++cancels;
            return 1;
        }
        return UiDialog::OnCommand(wParam, lParam);
    }
    int inits = 0, oks = 0, cancels = 0;
    BOOL accept = TRUE;
};

// Runs steps inside the sheet's modal loop, one per posted message.
class Driver {
public:
    // The second test has two drivers alive at once. The class is then already registered by the
    // fixture's driver, so the result of RegisterClassW is not looked at and the window is created
    // from the existing class.
    Driver() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Driver::Proc;
        wc.lpszClassName = u"SheetTestDriver";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"SheetTestDriver", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // Set only after creation, so messages sent while the window is being created find no
        // driver. Proc tests the pointer for that reason.
        SetWindowLongW(m_window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    ~Driver() {
        DestroyWindow(m_window);
        UnregisterClassW(u"SheetTestDriver", nullptr);
    }
    void Step(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    // Posts instead of sending, so a test can call this before DoModal: the message waits in the
    // queue until the sheet's modal loop dispatches it, and only then does the first step run.
    void Start() { PostMessageW(m_window, WM_APP, 0, 0); }
    size_t Done() const { return m_next; }

private:
    // m_next moves on before the step is called, so messages dispatched inside a step cannot start
    // the same step twice. The next WM_APP is posted after the step returns and so queues behind
    // whatever the step itself posted; a WM_COMMAND posted in step two is handled before step
    // three looks at the result.
    static LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Driver*>(GetWindowLongW(w, GWL_USERDATA));
        if (m == WM_APP && self && self->m_next < self->m_steps.size()) {
            self->m_steps[self->m_next++]();
            PostMessageW(w, WM_APP, 0, 0);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    }
    HWND m_window = nullptr;
    std::vector<std::function<void()>> m_steps;
    size_t m_next = 0;
};

class Sheet : public DeviceTest {
protected:
    // The tests compare against a 240 by 320 screen, so the size is set before any sheet is built,
    // and the menu bar height is reset after the size has changed.
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetScreenSize(240, 320);
        RegisterTemplates();
        ResetMenuBarHeight();
        g_pagesDeleted = 0;
    }
    // The driver posts one more WM_APP after its last step, which may still be queued when DoModal
    // returns. The queue is emptied here, while the driver still exists, and the panel and screen
    // size are put back for later tests.
    void TearDown() override {
        SipShowIM(SIPF_OFF);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        ResetMenuBarHeight();
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    // Gives null when no sheet is current, so a step can use it to check that the sheet is still
    // open.
    static HWND SheetWindow() { return UiPropertySheet::Current() ? UiPropertySheet::Current()->GetHwnd() : nullptr; }
    static HWND Tabs() { return GetDlgItem(SheetWindow(), IDC_PROPSHEET_TABS); }
    static HWND CurrentPage() {
        return reinterpret_cast<HWND>(SendMessageW(SheetWindow(), PSM_GETCURRENTPAGEHWND, 0, 0));
    }
    static std::u16string TitleText() {
        WCHAR buf[64] = {};
        GetDlgItemTextW(SheetWindow(), IDC_PROPSHEET_TITLE, buf, 64);
        return buf;
    }
    static RECT ScreenRect(HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return r;
    }
    // Taps the middle of the tab through injected pointer input instead of selecting it by
    // message. The tab control reports its rectangle in its own client coordinates, so the point
    // is converted to the screen before the tap.
    static void TapTab(int index) {
        RECT r{};
        SendMessageW(Tabs(), TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(Tabs(), &p);
        platform::InjectPointer(platform::PointerAction::Down, p.x, p.y);
        platform::InjectPointer(platform::PointerAction::Up, p.x, p.y);
    }
    // Only the orientation is marked as valid in dmFields, so the other members of the structure,
    // left at zero, are not taken as settings.
    static void Turn(DWORD orientation) {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_DISPLAYORIENTATION;
        mode.dmDisplayOrientation = orientation;
        ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr);
    }
    Driver driver;
};

TEST_F(Sheet, TwoPagesWithTabsAtTheBottomRefuseDoneWhileAPageSaysNo) {
    // Created on the heap so that the test can look at the pages after DoModal and then choose the
    // moment of deletion.
    auto* sheet = new UiPropertySheet(0, nullptr, nullptr);
    auto* first = new TestPage(kFirstPage);
    auto* second = new TestPage(kSecondPage);
    ASSERT_TRUE(sheet->AddPage(first));
    ASSERT_TRUE(sheet->AddPage(second));
    second->accept = FALSE;
    bool bottomStyle = false, tabsAtBottom = false, pageAboveTabs = false, bothInitialised = false;
    HWND shownFirst = nullptr, shownAfterTap = nullptr, firstWindow = nullptr, secondWindow = nullptr;
    UINT activeFirst = 0, activeAfterTap = 0;
    std::u16string titleFirst, titleAfterTap;
    bool openAfterRefusal = false;
    int okAsked = 0;
    driver.Step([&] {
        HWND s = SheetWindow();
        // A failed ASSERT inside a lambda leaves only this step, not the test; the flags below
        // then keep their false values and the checks after DoModal fail too.
        ASSERT_NE(s, nullptr);
        bottomStyle = (GetWindowLongW(Tabs(), GWL_STYLE) & TCS_BOTTOM) != 0;
        RECT sr{}, tr = ScreenRect(Tabs());
        GetClientRect(s, &sr);
        POINT br{sr.right, sr.bottom};
        ClientToScreen(s, &br);
        tabsAtBottom = tr.bottom == br.y && tr.left == ScreenRect(s).left;
        pageAboveTabs = ScreenRect(CurrentPage()).bottom <= tr.top;
        bothInitialised = first->inits == 1 && second->inits == 1;
        shownFirst = CurrentPage();
        firstWindow = first->GetHwnd();
        secondWindow = second->GetHwnd();
        activeFirst = sheet->m_activeTemplate;
        titleFirst = TitleText();
        // The tap comes last, after the opening state has been recorded. The sheet opened on the
        // second page, so tab 0 is a real change.
        TapTab(0);
    });
    // Done is pressed while the first page is showing, yet the hidden second page must be asked as
    // well and can refuse for the whole sheet.
    driver.Step([&] {
        shownAfterTap = CurrentPage();
        activeAfterTap = sheet->m_activeTemplate;
        titleAfterTap = TitleText();
        // The menu bar's Done: the second page says no.
        PostMessageW(SheetWindow(), WM_COMMAND, IDC_UI_DONE, 0);
    });
    driver.Step([&] {
        openAfterRefusal = SheetWindow() && IsWindowVisible(SheetWindow()) && IsWindowVisible(CurrentPage());
        okAsked = second->oks;
        second->accept = TRUE;
        PostMessageW(SheetWindow(), WM_COMMAND, IDC_UI_DONE, 0);
    });
    driver.Start();
    // Blocks until the sheet closes; the three steps run inside this call. FALSE turns lazy
    // binding off, so both pages are expected to be initialised by the first step.
    EXPECT_EQ(sheet->DoModal(kSecondPage, FALSE), 1);
    EXPECT_EQ(driver.Done(), 3u);
    EXPECT_TRUE(bottomStyle);
    EXPECT_TRUE(tabsAtBottom);
    EXPECT_TRUE(pageAboveTabs);
    EXPECT_TRUE(bothInitialised);
    // It opened on the page asked for, and the tap chose the other one.
    EXPECT_EQ(shownFirst, secondWindow);
    EXPECT_EQ(activeFirst, kSecondPage);
    EXPECT_EQ(titleFirst, u"Second");
    EXPECT_EQ(shownAfterTap, firstWindow);
    EXPECT_EQ(activeAfterTap, kFirstPage);
    EXPECT_EQ(titleAfterTap, u"First");
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(okAsked, 1);
    // Each Done asks both pages. The first press gives one OK each and is refused by the second
    // page, the second press gives another each and closes the sheet: 2 and 2.
    EXPECT_EQ(first->oks, 2);
    EXPECT_EQ(second->oks, 2);
    EXPECT_EQ(sheet->m_result, 1);
    EXPECT_NE(sheet->m_flags & 2, 0u);
    EXPECT_EQ(first->GetHwnd(), nullptr);   // the pages' windows went with the sheet
    // Closing destroys the windows but not the page objects, so their counters could still be read
    // above. The objects belong to the sheet and go with it.
    EXPECT_EQ(g_pagesDeleted, 0);
    delete sheet;
    EXPECT_EQ(g_pagesDeleted, 2);   // exactly once, with the sheet
    EXPECT_EQ(UiDialog::LiveCount(), 0);
}

// Runs the same cancelled sheet twice, lazy and eager. The start page 999 matches no page, so the
// sheet falls back to the first, and the second page's count shows whether it was bound without
// being shown.
TEST_F(Sheet, CancelOnAnUnknownStartPageAndLazyPagesThatAreNeverShown) {
    struct Case {
        const char* what;
        BOOL lazy;
        int secondInits;
    } cases[] = {{"lazy", TRUE, 0}, {"eager", FALSE, 1}};
    for (const Case& c : cases) {
        UiPropertySheet sheet(0, nullptr, nullptr);
        auto* first = new TestPage(kFirstPage);
        auto* second = new TestPage(kSecondPage);
        sheet.AddPage(first);
        sheet.AddPage(second);
        HWND shown = nullptr;
        // Starts at a value that no count can have, so a step that did not run is not mistaken for
        // a page that was not initialised.
        int firstInits = -1;
        // A fresh driver for each round, because a driver's position only moves forward and Done
        // would go on counting from the round before.
        Driver d;
        d.Step([&] {
            shown = CurrentPage();
            firstInits = first->inits;
            platform::InjectKey(VK_ESCAPE, true);
            platform::InjectKey(VK_ESCAPE, false);
        });
        d.Start();
        EXPECT_EQ(sheet.DoModal(999, c.lazy), 0) << c.what;
        EXPECT_EQ(d.Done(), 1u) << c.what;
        EXPECT_NE(shown, nullptr) << c.what;
        EXPECT_EQ(firstInits, 1) << c.what;   // no page has 999: the first one opens
        EXPECT_EQ(second->inits, c.secondInits) << c.what;
        EXPECT_EQ(sheet.m_result, 2) << c.what;
        EXPECT_EQ(first->cancels, 1) << c.what;
        EXPECT_EQ(second->cancels, 0) << c.what;   // only the current page is asked
    }
    // Two rounds with two pages each; both sheets have left their scope by now and taken their
    // pages with them.
    EXPECT_EQ(g_pagesDeleted, 4);
}

// Measures the sheet in three states, one per step: panel up, panel down, screen turned. Each step
// ends with the action that causes the next state, so the layout has a chance to settle before it
// is measured.
TEST_F(Sheet, PagesFollowTheInputPanelAndTheTurnedScreenAndArePicturedBothWays) {
    UiPropertySheet sheet(0, nullptr, nullptr);
    auto* first = new TestPage(kFirstPage);
    sheet.AddPage(first);
    sheet.AddPage(new TestPage(kSecondPage));
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/deviceui";
    RECT portrait{}, landscape{}, sheetWithSip{}, sheetWithoutSip{}, visible{};
    bool savedPortrait = false, savedLandscape = false, sipUp = false, sipDown = false;
    driver.Step([&] {
        // The page's first field has the focus: the panel is up and the sheet ends above it.
        sipUp = IsSipVisible() != 0;
        sheetWithSip = ScreenRect(SheetWindow());
        SIPINFO si{};
        si.cbSize = sizeof si;
        SipGetInfo(&si);
        visible = si.rcVisibleDesktop;
        portrait = ScreenRect(CurrentPage());
        platform::PaintPendingWindows();
        savedPortrait = platform::SaveScreenPng((dir + "/sheet-portrait.png").c_str());
        SendDlgItemMessageW(first->GetHwnd(), 31, BM_CLICK, 0, 0);   // a check box lowers it
    });
    driver.Step([&] {
        sipDown = IsSipVisible() == 0;
        sheetWithoutSip = ScreenRect(SheetWindow());
        Turn(DMDO_90);
    });
    driver.Step([&] {
        landscape = ScreenRect(CurrentPage());
        platform::PaintPendingWindows();
        savedLandscape = platform::SaveScreenPng((dir + "/sheet-landscape.png").c_str());
        // The screen is turned back before the sheet is cancelled, so the checks after DoModal,
        // such as the menu bar height, are made in portrait again.
        Turn(DMDO_0);
        PostMessageW(SheetWindow(), WM_COMMAND, IDCANCEL, 0);
    });
    driver.Start();
    EXPECT_EQ(sheet.DoModal(kFirstPage, FALSE), 0);
    EXPECT_TRUE(savedPortrait);
    EXPECT_TRUE(savedLandscape);
    EXPECT_TRUE(sipUp);
    EXPECT_EQ(sheetWithSip.bottom, visible.bottom);
    EXPECT_TRUE(sipDown);
    // With the panel down the sheet reaches to the top of the menu bar, which occupies the lowest
    // part of the 320 pixel high screen.
    EXPECT_EQ(sheetWithoutSip.bottom, 320 - GetMenuBarHeight());
    EXPECT_EQ(portrait.right - portrait.left, 240);
    EXPECT_EQ(landscape.right - landscape.left, 320);
}

}  // namespace
