// The device UI library's free services (UiSupport.h).

#include "deviceui/UiSupport.h"

#include <string>

#include "base/RegKey.h"
#include "base/ResourceStrings.h"
#include "base/SystemInfo.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/menubar.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shellui.h"
#include "platform/threads.h"
#include "platform/wstring.h"

namespace {

// Library-wide state: touched on the UI thread only.
int g_menuBarHeight = 0;
// One buffer for every caller: text that must outlive the next LoadResStringStatic call has to be
// copied first.
WCHAR g_staticString[255] = {};
std::u16string g_helpFile;

// Zero until SetUiThread has run, and until then IsUiThread answers yes on whichever thread asks.
DWORD g_uiThread = 0;
HWND g_runner = nullptr;
constexpr UINT kRunMessage = WM_APP + 0x3E1;
const WCHAR kRunnerClass[] = u"UiThreadRunner";

// Here lParam is the address of the caller's own std::function. It stays valid because
// RunOnUiThread sends the message and so cannot return before the work is done.
LRESULT RunnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunMessage) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

BOOL IsSipVisible() {
    SIPINFO si{};
    si.cbSize = sizeof si;
    if (!SHSipInfo(SPI_GETSIPINFO, 0, &si, 0)) return 0;
    // The platform's visible desktop always ends above the menu bar, so the
    // panel's own flag tells whether it is up.
    return (si.fdwFlags & SIPF_ON) ? 1 : 0;
}

// Reads the state first, so a request that is already met makes no change and answers 0. Lowering
// goes through the window's panel preference, raising through the system-wide panel flag.
BOOL SetSipVisible(HWND window, BOOL show) {
    SIPINFO si{};
    si.cbSize = sizeof si;
    if (!SHSipInfo(SPI_GETSIPINFO, 0, &si, 0)) return 0;
    const bool up = (si.fdwFlags & SIPF_ON) != 0;
    if (!show && up) return SHSipPreference(window, SIP_DOWN);
    if (show && !up) {
        si.fdwFlags |= SIPF_ON;
        return SHSipInfo(SPI_SETSIPINFO, 0, &si, 0);
    }
    return 0;
}

// Tries the registry, then the panel's rectangle, then the bar window itself. A registry value
// under the small-icon height, or negative after the cast, is passed over.
int GetMenuBarHeight() {
    if (g_menuBarHeight > 0) return g_menuBarHeight;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueAt(HKEY_CURRENT_USER, u"ControlPanel\\Sip", u"MenuBarHeight", reinterpret_cast<BYTE*>(&value),
                        &size) &&
        size == sizeof value && static_cast<int>(value) >= GetSystemMetrics(SM_CYSMICON)) {
        g_menuBarHeight = static_cast<int>(value);
        return g_menuBarHeight;
    }
    SIPINFO si{};
    si.cbSize = sizeof si;
    int height = 0;
    // The panel rests on the menu bar, so what lies below it is the bar: a screen 320 high with a
    // panel ending at 294 gives 26.
    if (SipGetInfo(&si)) height = GetSystemMetrics(SM_CYSCREEN) - si.rcSipRect.bottom;
    if (HWND bar = FindWindowW(u"menu_worker", nullptr)) {
        RECT r{};
        GetWindowRect(bar, &r);
        const int barHeight = r.bottom - r.top;
        // The measured window counts only when the first estimate failed or is larger, so the
        // smaller positive height wins.
        if (barHeight > 0 && (height <= 0 || barHeight < height)) height = barHeight;
    }
    // A failure is not cached, so the next call measures again.
    if (height > 0) g_menuBarHeight = height;
    return height > 0 ? height : 0;
}

void ResetMenuBarHeight() { g_menuBarHeight = 0; }

HWND CreateMenuBar(UINT resourceId, HWND owner, DWORD flags) {
    SHMENUBARINFO mbi{};
    mbi.cbSize = sizeof mbi;
    mbi.hwndParent = owner;
    mbi.dwFlags = flags;
    mbi.nToolBarId = resourceId ? resourceId : 704;
    mbi.hInstRes = GetLanguageModule();
    if (!SHCreateMenuBar(&mbi)) return nullptr;
    // The empty bar is the Cancel bar without its button.
    if (!resourceId) SendMessageW(mbi.hwndMB, TB_DELETEBUTTON, 0, 0);
    return mbi.hwndMB;
}

HFONT CreateUiFont(BOOL bold, int size, BOOL clearType) {
    LOGFONTW lf{};
    if (!GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf)) {
        lf = LOGFONTW{};
        wcscpy(lf.lfFaceName, u"Tahoma");
    }
    // Scaling by the border width keeps the sign: -12 with a border of 2 pixels gives -24.
    lf.lfHeight = size * GetSystemMetrics(SM_CXBORDER);
    lf.lfWidth = 0;
    lf.lfWeight = bold ? 700 : 400;
    if (clearType && IsPocketPC2002OrLater()) lf.lfQuality = 6;   // ClearType-compatible
    return CreateFontIndirectW(&lf);
}

void SetApplicationHelpFile(const WCHAR* helpFile) { g_helpFile = helpFile ? helpFile : u""; }
const WCHAR* GetApplicationHelpFile() { return g_helpFile.empty() ? nullptr : g_helpFile.c_str(); }

BOOL ShowHelp(HWND, const WCHAR* helpFile, const WCHAR* topic) {
    const WCHAR* file = helpFile && *helpFile ? helpFile : GetApplicationHelpFile();
    if (!file) return 0;
    // CreateProcessW may write into its command line, so the text is built in a string of its own
    // and passed through data().
    std::u16string line = u"file:";
    line += file;
    line += u"#";
    line += topic && *topic ? topic : u"Main_Contents";
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(u"PegHelp.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi);
    // Closing both handles does not end the viewer; it only drops this program's references to it.
    if (started) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return started;
}

const WCHAR* LoadResStringStatic(UINT id, HINSTANCE module) {
    // A failed load empties the buffer, so the text of an earlier call is not returned for the
    // wrong id.
    if (LoadStringW(module ? module : GetLanguageModule(), id, g_staticString, 255) <= 0) g_staticString[0] = 0;
    g_staticString[254] = 0;
    return g_staticString;
}

void SetUiThread() {
    if (g_uiThread) return;
    g_uiThread = GetCurrentThreadId();
    WNDCLASSW wc{};
    wc.lpfnWndProc = RunnerProc;
    wc.lpszClassName = kRunnerClass;
    RegisterClassW(&wc);
    // The window belongs to the calling thread, which is what makes RunnerProc run there. That
    // thread has to keep handling messages, or senders on other threads wait.
    g_runner = CreateWindowExW(0, kRunnerClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

BOOL IsUiThread() { return !g_uiThread || GetCurrentThreadId() == g_uiThread; }

void RunOnUiThread(const std::function<void()>& work) {
    if (IsUiThread() || !g_runner) {
        work();
        return;
    }
    // A sent message waits until the UI thread has run it.
    SendMessageW(g_runner, kRunMessage, 0, reinterpret_cast<LPARAM>(&work));
}

// Call this on the UI thread, since a window can be destroyed only by the thread that created it.
// The window goes before its class, which cannot be unregistered while in use. Clearing the id
// lets SetUiThread start afresh.
void ReleaseUiThread() {
    if (g_runner) DestroyWindow(g_runner);
    g_runner = nullptr;
    if (g_uiThread) UnregisterClassW(kRunnerClass, nullptr);
    g_uiThread = 0;
}
