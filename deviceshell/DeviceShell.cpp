/*
 * Gives the device a home screen, a title bar and a Start menu as three popup windows of one
 * process. Start creates them and a timer on the bar then calls Refresh once a second, which looks
 * at the foreground window and updates the title, the clock, the close mark and whether the bar is
 * shown. The static window procedures reach the shell through one global pointer and pass on taps
 * and paint requests; painting the bar uses only what Refresh last stored. The process must run a
 * message loop, which ends when the home window is asked to close or the display has gone. Stop
 * undoes Start, including one that failed halfway.
 */
#include "deviceshell/DeviceShell.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/devicescreen.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/rect.h"
#include "platform/shellui.h"
#include "platform/wstring.h"

namespace deviceshell {

namespace {

// Start also searches for this class name to find a shell that is already running in another
// process.
constexpr const WCHAR* kHomeClass = u"DesktopExplorerWindow";
constexpr const WCHAR* kBarClass = platform::kTitleBarClass;
constexpr const WCHAR* kMenuClass = u"MSSTARTMENU";
constexpr UINT_PTR kRefreshTimer = 1;
// Changes of the foreground window are noticed by polling, so the bar can lag behind them by up to
// this long.
constexpr UINT kRefreshMs = 1000;

const COLORREF kBarColor = RGB(16, 40, 96);
const COLORREF kBarText = RGB(255, 255, 255);
const COLORREF kHomeColor = RGB(224, 232, 244);
const COLORREF kHomeText = RGB(32, 48, 80);
const COLORREF kMenuColor = RGB(248, 248, 248);
const COLORREF kMenuPressed = RGB(200, 216, 240);
const COLORREF kMenuText = RGB(0, 0, 0);
const COLORREF kMenuLine = RGB(176, 176, 176);

// Set before the windows are created and cleared after they are destroyed, so the window
// procedures must allow for null.
DeviceShell* g_shell = nullptr;   // the one shell of this process

void Fill(HDC dc, const RECT& r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// DT_NOPREFIX keeps an ampersand in a program's title as it is, where DrawText would otherwise
// turn it into an underline.
void Text(HDC dc, const std::u16string& text, RECT r, UINT flags, COLORREF color) {
    SetTextColor(dc, color);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags | DT_NOPREFIX);
}

HFONT MakeFont(int height, int weight) {
    LOGFONTW f{};
    f.lfHeight = -height;
    // A negative height asks for the height of the characters themselves, without the internal
    // leading.
    f.lfWeight = weight;
    wcscpy(f.lfFaceName, u"Tahoma");
    return CreateFontIndirectW(&f);
}

bool RegisterShellClass(const WCHAR* name, WNDPROC procedure) {
    WNDCLASSW c{};
    c.lpfnWndProc = procedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = name;
    // Stop does not unregister the classes, so a second Start in the same process finds them there
    // and must count that as success.
    return RegisterClassW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

std::u16string ClockText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    WCHAR text[16];
    swprintf(text, 16, u"%d:%02d", now.wHour, now.wMinute);
    return text;
}

std::u16string DateText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    WCHAR text[32];
    swprintf(text, 32, u"%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
    return text;
}

}  // namespace

// Stop does nothing when the shell is not running, so an earlier explicit Stop does no harm.
DeviceShell::~DeviceShell() { Stop(); }

bool DeviceShell::Start() {
    if (m_started || g_shell) return false;
    // One shell per device: another one's home screen is there already.
    if (FindWindowW(kHomeClass, nullptr)) return false;
    if (!RegisterShellClass(kHomeClass, HomeProc) || !RegisterShellClass(kBarClass, BarProc) ||
        !RegisterShellClass(kMenuClass, MenuProc))
        return false;
    // Both are set before any window exists: the window procedures need the pointer, and Stop
    // returns early unless m_started is true, so the failure path below could not clean up without
    // it.
    g_shell = this;
    m_started = true;
    // Remembered so that Refresh ends the shell only when a display that was there at the start
    // disappears; a shell started without one keeps running.
    m_onDisplay = platform::DeviceDisplayRuns();
    // The scale for all sizes, taken from the border width and at least 1. With a border of 2 a
    // menu row is 48 pixels high and the normal font 24.
    m_unit = GetSystemMetrics(SM_CXBORDER) > 1 ? GetSystemMetrics(SM_CXBORDER) : 1;
    m_barHeight = GetSystemMetrics(SM_CYCAPTION);
    m_rowHeight = 24 * m_unit;
    m_font = MakeFont(12 * m_unit, FW_NORMAL);
    m_large = MakeFont(20 * m_unit, FW_BOLD);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    m_home = CreateWindowExW(0, kHomeClass, u"Home", WS_POPUP, 0, 0, width, height, nullptr, nullptr, instance,
                             nullptr);
    // WS_EX_NOACTIVATE on the bar and the menu keeps a tap on them from taking the foreground, so
    // the program in front is still the one that the close button acts on.
    m_bar = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kBarClass, u"", WS_POPUP, 0, 0, width, m_barHeight,
                            nullptr, nullptr, instance, nullptr);
    // The size here is provisional; OpenMenu sets the real one each time before the menu is shown.
    m_menu = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kMenuClass, u"", WS_POPUP, 0, m_barHeight,
                             width * 3 / 4, m_rowHeight, nullptr, nullptr, instance, nullptr);
    if (!m_home || !m_bar || !m_menu) {
        Stop();
        return false;
    }
    ShowWindow(m_home, SW_SHOW);
    ShowWindow(m_bar, SW_SHOWNOACTIVATE);
    // Fills in the title and the clock at once instead of leaving the bar empty until the first
    // timer message.
    Refresh();
    SetTimer(m_bar, kRefreshTimer, kRefreshMs, nullptr);
    return true;
}

// Takes a partly built shell too: each handle is checked before it is released and cleared
// afterwards. Destroying the bar also ends its timer, and the fonts go only after the windows that
// paint with them.
void DeviceShell::Stop() {
    if (!m_started) return;
    for (HWND* w : {&m_menu, &m_bar, &m_home}) {
        if (*w) DestroyWindow(*w);
        *w = nullptr;
    }
    if (m_font) DeleteObject(m_font);
    if (m_large) DeleteObject(m_large);
    m_font = m_large = nullptr;
    m_started = false;
    g_shell = nullptr;
}

// The bar sits at the screen's origin, so this rectangle and the close button's serve both as
// screen and as bar coordinates.
RECT DeviceShell::StartButton() const { return RECT{0, 0, 48 * m_unit, m_barHeight}; }

// A square as wide as the bar is high, at the right end: on a screen 240 wide with a bar of 26 it
// covers 214 to 240.
RECT DeviceShell::CloseButton() const {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    return RECT{width - m_barHeight, 0, width, m_barHeight};
}

// In screen coordinates, while PaintMenu and TapMenu count from the menu's own top. The index is
// not checked against the number of entries.
RECT DeviceShell::MenuRow(size_t index) const {
    RECT menu{};
    GetWindowRect(m_menu, &menu);
    const LONG top = menu.top + static_cast<LONG>(index) * m_rowHeight;
    return RECT{menu.left, top, menu.right, top + m_rowHeight};
}

// The null test comes first because the shell's own handles are null before Start and after Stop,
// and no window must not match them.
bool DeviceShell::Own(HWND window) const { return window && (window == m_home || window == m_bar || window == m_menu); }

// Turns a handle whose window has already been destroyed into null, the case in which Refresh
// looks for a successor.
HWND DeviceShell::Front() const {
    HWND front = GetForegroundWindow();
    return IsWindow(front) ? front : nullptr;
}

namespace {

struct Topmost {
    DWORD own;
    HWND found = nullptr;
};

// The topmost window of another program that a user can bring forward.
BOOL CALLBACK FindTopmost(HWND window, LPARAM param) {
    auto* t = reinterpret_cast<Topmost*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Skips this process's own windows, hidden ones, those with a parent or owner, and those that
    // refuse activation. EnumWindows goes from the top of the stacking order down, so the first
    // window left is the topmost, and returning FALSE ends the search there.
    if (pid == t->own || !IsWindowVisible(window) || GetParent(window) ||
        (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
        return TRUE;
    t->found = window;
    return FALSE;
}

}  // namespace

void DeviceShell::Refresh() {
    // The display it showed on has gone (the device ended, even by a crash): so does the shell.
    if (m_onDisplay && !platform::DeviceDisplayRuns()) {
        PostQuitMessage(0);
        return;
    }
    HWND front = Front();
    if (!front) {
        // The program in front ended: the next one (or the home screen) comes to the front.
        Topmost next{GetCurrentProcessId()};
        EnumWindows(FindTopmost, reinterpret_cast<LPARAM>(&next));
        front = next.found ? next.found : m_home;
        SetForegroundWindow(front);
    }
    std::u16string title = u"Home";
    bool canClose = false;
    // With one of the shell's own windows in front the title stays "Home" and there is nothing to
    // close.
    if (front && !Own(front)) {
        WCHAR text[128] = {};
        GetWindowTextW(front, text, 128);
        title = text;
        canClose = true;
    }
    // A program in front that covers the whole screen runs full-screen: the bar steps aside until it goes.
    RECT covered{};
    const bool fullScreen = canClose && GetWindowRect(front, &covered) && covered.left <= 0 && covered.top <= 0 &&
                            covered.right >= GetSystemMetrics(SM_CXSCREEN) &&
                            covered.bottom >= GetSystemMetrics(SM_CYSCREEN);
    // True only when the bar's state is wrong: full screen with the bar visible, or not full
    // screen with it hidden. Otherwise nothing is shown or hidden on the timer.
    if (fullScreen == (IsWindowVisible(m_bar) != FALSE)) {
        if (fullScreen) {
            CloseMenu();
            ShowWindow(m_bar, SW_HIDE);
        } else {
            ShowWindow(m_bar, SW_SHOWNOACTIVATE);
        }
    }
    const std::u16string clock = ClockText();
    // Repaints only on a change, so a quiet screen redraws the bar once a minute with the clock
    // and not every second.
    if (title != m_title || clock != m_clock || canClose != m_canClose) {
        m_title = title;
        m_clock = clock;
        m_canClose = canClose;
        InvalidateRect(m_bar, nullptr, FALSE);
    }
    // Another program came to the front (a tap on it): the menu goes.
    if (IsWindowVisible(m_menu) && front != m_front) CloseMenu();
}

void DeviceShell::OpenMenu() {
    // Loaded afresh on every opening, so the rows stay fixed while the menu is up and a row number
    // means the same when it is drawn and when it is tapped.
    m_entries.Load(GetCurrentProcessId());
    // Refresh compares against this and closes the menu once a different window is in front.
    m_front = Front();
    m_pressedRow = -1;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int rows = static_cast<int>(m_entries.Entries().size());
    // Whole rows that fit below the bar: a screen 320 high with a bar of 26 and rows of 24 leaves
    // 294 / 24 = 12.
    const int most = (GetSystemMetrics(SM_CYSCREEN) - m_barHeight) / m_rowHeight;
    SetWindowPos(m_menu, HWND_TOPMOST, 0, m_barHeight, std::min(width, 180 * m_unit),
                 std::min(rows, most) * m_rowHeight, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(m_menu, nullptr, FALSE);
}

void DeviceShell::CloseMenu() {
    // Forgets the press, so that a later release cannot match a row from an earlier opening.
    m_pressedRow = -1;
    ShowWindow(m_menu, SW_HIDE);
}

// The Start button toggles the menu; a tap anywhere else on the bar closes it first and then may
// also hit the close button.
void DeviceShell::TapBar(int x, int y) {
    const POINT p{x, y};
    const RECT start = StartButton(), close = CloseButton();
    if (PtInRect(&start, p)) {
        if (IsWindowVisible(m_menu)) CloseMenu();
        else OpenMenu();
        return;
    }
    if (IsWindowVisible(m_menu)) CloseMenu();
    if (PtInRect(&close, p)) {
        // Posted, not sent, so that a program which does not answer cannot hold up the shell. The
        // program itself decides whether to close.
        if (HWND front = Front(); front && !Own(front)) PostMessageW(front, WM_CLOSE, 0, 0);
    }
}

void DeviceShell::TapMenu(int, int y) {
    const int row = y / m_rowHeight;
    // Compared before CloseMenu, which resets m_pressedRow to -1. A row is chosen only if the
    // press and the release fall on the same one, so sliding off it cancels.
    const bool same = row == m_pressedRow;
    CloseMenu();
    // The sign needs its own test: a release at y = -30 with rows of 24 gives row -1, which equals
    // the "nothing pressed" value.
    if (!same || row < 0) return;
    if (!m_entries.Choose(static_cast<size_t>(row), m_home)) MessageBeep(MB_ICONHAND);
    // Shows a change of the foreground window now instead of at the next timer message.
    Refresh();
}

void DeviceShell::PaintHome(HDC dc) const {
    RECT all{};
    GetClientRect(m_home, &all);
    Fill(dc, all, kHomeColor);
    HGDIOBJ old = SelectObject(dc, m_large);
    // Placed below the bar, which covers the top of the home window. With a unit of 1 and a bar of
    // 26 the date takes 50 to 82 and the hint 82 to 106.
    RECT text{all.left, m_barHeight + 24 * m_unit, all.right, m_barHeight + 56 * m_unit};
    Text(dc, DateText(), text, DT_CENTER | DT_SINGLELINE | DT_VCENTER, kHomeText);
    SelectObject(dc, m_font);
    RECT hint{all.left, text.bottom, all.right, text.bottom + 24 * m_unit};
    Text(dc, u"Tap Start for the programs", hint, DT_CENTER | DT_SINGLELINE | DT_VCENTER, kHomeText);
    SelectObject(dc, old);
}

void DeviceShell::PaintBar(HDC dc) const {
    RECT all{};
    GetClientRect(m_bar, &all);
    Fill(dc, all, kBarColor);
    HGDIOBJ old = SelectObject(dc, m_font);
    const RECT start = StartButton(), close = CloseButton();
    RECT startText = start;
    Text(dc, u"Start", startText, DT_CENTER | DT_SINGLELINE | DT_VCENTER, kBarText);
    const int clockWidth = 40 * m_unit;
    // Laid out from the right end inwards, and the title gets what is left. At a width of 240, a
    // bar of 26 and a unit of 1 the clock spans 174 to 212 and the title 52 to 170.
    RECT clock{close.left - clockWidth, 0, close.left - 2 * m_unit, m_barHeight};
    Text(dc, m_clock, clock, DT_RIGHT | DT_SINGLELINE | DT_VCENTER, kBarText);
    RECT title{start.right + 4 * m_unit, 0, clock.left - 4 * m_unit, m_barHeight};
    Text(dc, m_title, title, DT_LEFT | DT_SINGLELINE | DT_VCENTER, kBarText);
    // The mark appears only when Refresh found another program in front, the same condition under
    // which TapBar posts a close.
    if (m_canClose) {
        RECT mark = close;
        Text(dc, u"X", mark, DT_CENTER | DT_SINGLELINE | DT_VCENTER, kBarText);
    }
    SelectObject(dc, old);
}

void DeviceShell::PaintMenu(HDC dc) const {
    RECT all{};
    GetClientRect(m_menu, &all);
    Fill(dc, all, kMenuColor);
    HGDIOBJ old = SelectObject(dc, m_font);
    const auto& entries = m_entries.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        RECT row{0, static_cast<LONG>(i) * m_rowHeight, all.right, static_cast<LONG>(i + 1) * m_rowHeight};
        if (static_cast<int>(i) == m_pressedRow) Fill(dc, row, kMenuPressed);
        // A line separates neighbours of different kinds, so the grouping relies on the order in
        // which the entries are listed.
        if (i > 0 && entries[i].kind != entries[i - 1].kind) Fill(dc, RECT{0, row.top, all.right, row.top + m_unit}, kMenuLine);
        RECT text{row.left + 8 * m_unit, row.top, row.right - 4 * m_unit, row.bottom};
        Text(dc, entries[i].text, text, DT_LEFT | DT_SINGLELINE | DT_VCENTER, kMenuText);
    }
    Fill(dc, RECT{all.right - m_unit, 0, all.right, all.bottom}, kMenuLine);
    Fill(dc, RECT{0, all.bottom - m_unit, all.right, all.bottom}, kMenuLine);
    SelectObject(dc, old);
}

LRESULT CALLBACK DeviceShell::HomeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DeviceShell* shell = g_shell;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        // While CreateWindowExW is still running the handle is not yet stored in m_home, so a
        // message that early is not painted by the shell.
        if (shell && window == shell->m_home) shell->PaintHome(dc);
        EndPaint(window, &ps);
        return 0;
    }
    // Reports the background as erased, since painting fills the whole client area anyway; erasing
    // first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
        if (shell && IsWindowVisible(shell->m_menu)) shell->CloseMenu();
        return 0;
    case WM_CLOSE:
        // Asked to close (the device ends): the shell ends.
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK DeviceShell::BarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DeviceShell* shell = g_shell;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (shell && window == shell->m_bar) shell->PaintBar(dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_TIMER:
        if (shell && wParam == kRefreshTimer) shell->Refresh();
        return 0;
    case WM_LBUTTONUP:
        if (shell) shell->TapBar(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_CLOSE: return 0;   // the bar stays while the shell runs
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK DeviceShell::MenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DeviceShell* shell = g_shell;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (shell && window == shell->m_menu) shell->PaintMenu(dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
        if (shell) {
            // Only marks the row and repaints it highlighted; the choice is made on release, in
            // TapMenu.
            shell->m_pressedRow = GET_Y_LPARAM(lParam) / shell->m_rowHeight;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (shell) shell->TapMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    // Ignored, because the menu is hidden and shown again through the same window until Stop
    // destroys it.
    case WM_CLOSE: return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace deviceshell
