#include "browser/AppFrame.h"

#include "browser/OrientationSensors.h"
#include "browser/SingleInstance.h"
#include "library/FolderScanner.h"
#include "library/LoaderThread.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "platform/wstring.h"

const WCHAR AppFrame::kClassName[] = u"ZUVEX_MAROVEL";

namespace {

constexpr SIZE_T kThumbnailTrim = 0x500000;

// The program's frame; dialogs make host windows of their own, so the
// framework's current host is not always it.
AppFrame* g_frame = nullptr;

bool ForegroundIsOurs() {
    HWND foreground = GetForegroundWindow();
    if (!foreground) return false;
    DWORD process = 0;
    GetWindowThreadProcessId(foreground, &process);
    return process == GetCurrentProcessId();
}

}  // namespace

AppFrame::AppFrame() : m_skin(&AppFrame::LowMemoryHandler, this), m_guiThread(GetCurrentThreadId()) { g_frame = this; }

AppFrame::~AppFrame() {
    if (g_frame == this) g_frame = nullptr;
    if (m_window) DestroyWindow(m_window);
    m_canvas.FreeBuffer();
    m_skin.FreeImageCache();
}

BOOL AppFrame::CreateFrame(HINSTANCE instance) {
    m_guiThread = GetCurrentThreadId();
    return Create(instance, kClassName, nullptr, nullptr, kTitleId, TRUE, TRUE);
}

bool AppFrame::IsBrowserCurrent() const { return m_focus.GetActiveElement() == &m_browser; }

LRESULT AppFrame::OnCreate(CREATESTRUCTW* create) {
    if (!m_skin.LoadChosenSkin() || !FindSkinLayout(&m_skin, "MainWnd")) return -1;
    return MainFrame::OnCreate(create);
}

BOOL AppFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    const WORD id = LOWORD(wParam);
    if (id >= 19000 && id <= 19013) return m_browser.OnCommand(wParam, lParam);
    if (id == IDOK || id == ID_CLOSE) {
        Element* viewer = m_browser.GetViewer();
        if (viewer && GetActiveElement() == viewer)
            PostMessage(WM_COMMAND, ID_CLOSE_VIEWER, 0);
        else
            PostMessage(WM_CLOSE, 0, 0);
    }
    return MainFrame::OnCommand(wParam, lParam);
}

LRESULT AppFrame::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        WatchFolderChanges(m_window, 0, nullptr, FALSE);
        StopOrientationSensor();
        break;
    case WM_HIBERNATE:
        OnHibernate();
        break;
    case WM_FILEOPOPTIONS:
        return OnFileOpOptionsQuery(lParam);
    case WM_FILECHANGEINFO:
        if (lParam) {
            auto* notify = reinterpret_cast<FILECHANGENOTIFY*>(lParam);
            m_browser.OnFileChange(&notify->fci);
            SHChangeNotifyFree(notify);
        }
        return 1;
    case WM_OPENPATH:
        OnOpenPath();
        return 0;
    case WM_LOWMEMORYREQUEST:
        if (m_lowMemoryRequested.exchange(false)) m_browser.OnLowMemory(m_lowMemoryBytes.exchange(0));
        return 0;
    default:
        if (message >= WM_KEYFIRST && message <= 264 && IsBrowserCurrent())
            return m_browser.OnMessage(message, wParam, lParam);
        break;
    }
    return MainFrame::WndProc(message, wParam, lParam);
}

void AppFrame::OnHibernate() {
    if (ForegroundIsOurs()) return;
    LoaderThread* loader = m_browser.GetLoader();
    const BOOL pending = loader ? loader->Cancel(1, 0) : 0;
    const SIZE_T freed = m_browser.FreeThumbnails(kThumbnailTrim);
    if (!freed) {
        int level = 1;
        if (!ForegroundIsOurs() && m_browser.GetViewer()) {
            SendMessageW(m_window, WM_COMMAND, MAKEWPARAM(ID_VIEWER_NOTIFY, 100), 0);
            level = 3;
        }
        m_browser.FreeMemory(TRUE, level);
    } else if (pending && loader) {
        loader->Request(1, 0, 0);
    }
}

void AppFrame::OnOpenPath() {
    WCHAR path[MAX_PATH] = {};
    if (!TakeHandedOverPath(path, MAX_PATH)) return;
    if (m_browser.GetViewer()) m_browser.RelayoutViewer(1);
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) m_browser.OpenStartPath(path);
}

LRESULT AppFrame::OnFileOpOptionsQuery(LPARAM lParam) {
    const DWORD flags = m_browser.GetSettings().browser.ReadFlags();
    m_fileOpOptions[1] = (flags >> 13) & 1;   // "Ask to Overwrite Files"
    m_fileOpOptions[2] = (flags >> 14) & 1;   // "Ask to Delete Files"
    m_fileOpOptions[3] = (flags >> 15) & 1;   // "Ask when file is Read-Only"
    if (lParam) *reinterpret_cast<DWORD*>(lParam) = 20;
    return reinterpret_cast<LRESULT>(m_fileOpOptions);
}

int AppFrame::LowMemoryHandler(int, SIZE_T bytes, void* context) {
    auto* frame = static_cast<AppFrame*>(context);
    if (!frame) return 0;
    if (GetCurrentThreadId() == frame->m_guiThread) return frame->m_browser.OnLowMemory(bytes);
    // Another thread (a decoder): the collection is the GUI thread's alone.
    SIZE_T wanted = frame->m_lowMemoryBytes.load();
    while (wanted < bytes && !frame->m_lowMemoryBytes.compare_exchange_weak(wanted, bytes)) {
    }
    if (!frame->m_lowMemoryRequested.exchange(true) && frame->m_window)
        PostMessageW(frame->m_window, WM_LOWMEMORYREQUEST, 0, 0);
    return 0;
}

AppFrame* GetAppFrame() { return g_frame; }

MainBrowserWnd* GetMainBrowserWnd() {
    AppFrame* frame = GetAppFrame();
    return frame ? &frame->GetBrowser() : nullptr;
}
