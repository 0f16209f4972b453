// Taking a picture with the camera and showing it: the shell's capture
// dialog saves the picture, the browser opens its folder and shows it in the
// viewer; closing the viewer returns to the Camera Roll page.
#include <strings.h>

#include "browser/CommandEntries.h"
#include "browser/ImageViewer.h"
#include "browser/MainBrowserWnd.h"
#include "browser/OrientationSensors.h"
#include "browser/ThumbListView.h"
#include "gui/HostWindow.h"
#include "library/ItemCollection.h"
#include "platform/camera.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shellnotify.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {
constexpr DWORD kDefaultWidth = 1600, kDefaultHeight = 1200;
constexpr WCHAR kCameraProgram[] = u"\\Windows\\Camera.exe";

// The last dot must belong to the file name: in \My.dir\pic a backslash follows it, so the answer
// is false. Case does not matter, but only jpg counts, not jpeg.
bool IsJpegPath(const WCHAR* path) {
    const WCHAR* dot = path ? wcsrchr(path, u'.') : nullptr;
    return dot && !wcschr(dot, u'\\') && _wcsicmp(dot + 1, u"jpg") == 0;
}
}  // namespace

// Expects text such as 1600x1200 with a small x; whatever follows the second number is ignored.
// The outputs are written only when both numbers were read, so a false answer leaves them alone.
bool ReadCameraResolution(DWORD* width, DWORD* height) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ZUVEX\\Zuvex Marovel", 0, 0, &key) != ERROR_SUCCESS) return false;
    WCHAR text[64] = {};
    // One character is held back from the size, so the zeroed buffer stays null-ended even when
    // the stored string has no terminator.
    DWORD size = sizeof text - sizeof(WCHAR), type = 0;
    const bool read = RegQueryValueExW(key, u"CameraResolution", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    if (!read) return false;
    auto number = [](const WCHAR*& p, DWORD* out) {
        if (*p < u'0' || *p > u'9') return false;
        unsigned long long v = 0;
        // The limit is checked after each digit, so v cannot overflow however long the number is:
        // 65535 passes, 65536 fails at its last digit.
        for (; *p >= u'0' && *p <= u'9'; ++p)
            if ((v = v * 10 + static_cast<unsigned>(*p - u'0')) > 0xFFFF) return false;
        *out = static_cast<DWORD>(v);
        return true;
    };
    const WCHAR* p = text;
    DWORD w = 0, h = 0;
    if (!number(p, &w) || *p++ != u'x' || !number(p, &h)) return false;
    *width = w;
    *height = h;
    return true;
}

BOOL MainBrowserWnd::TakePicture(WCHAR* path, const WCHAR* title) {
    if (!path) return 0;
    // Emptied first, because an empty path stands for "no picture taken" in
    // TakePictureWithProgram.
    path[0] = 0;
    if (GetFileAttributesW(kCameraProgram) != INVALID_FILE_ATTRIBUTES) return TakePictureWithProgram(path);
    SHCAMERACAPTURE capture{};
    capture.cbSize = sizeof capture;
    capture.hwndOwner = GetWindow();
    capture.pszTitle = title;
    capture.StillQuality = CAMERACAPTURE_STILLQUALITY_HIGH;
    capture.VideoTypes = CAMERACAPTURE_VIDEOTYPE_ALL;
    capture.Mode = CAMERACAPTURE_MODE_STILL;
    if (!ReadCameraResolution(&capture.nResolutionWidth, &capture.nResolutionHeight)) {
        capture.nResolutionWidth = kDefaultWidth;
        capture.nResolutionHeight = kDefaultHeight;
    }
    if (SHCameraCapture(&capture) != S_OK) return 0;
    wcsncpy(path, capture.szFile, MAX_PATH - 1);
    path[MAX_PATH - 1] = 0;
    // The result of showing is not used: the picture has been taken, so the answer is 1 even when
    // it cannot be shown.
    ShowCapturedPicture(path, 1);
    return 1;
}

// The device's camera program: started without arguments, it has the screen
// until this window is activated, painted, closed or destroyed again; the last
// JPEG created meanwhile anywhere on the device is the picture taken.
BOOL MainBrowserWnd::TakePictureWithProgram(WCHAR* path) {
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(kCameraProgram, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process))
        return path[0] != 0;
    // Closing the handles does not end the camera program. The wait below goes by window messages,
    // not by the end of the process.
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    HWND top = GetWindow();
    SHCHANGENOTIFYENTRY entry{};
    entry.dwEventMask = SHCNE_CREATE;
    entry.pszWatchDir = nullptr;
    entry.fRecursive = TRUE;
    if (!SHChangeNotifyRegister(top, &entry)) return 0;
    MSG m;
    // This loop stands in for the program's own one and dispatches for all windows of the thread,
    // so they keep working during the wait.
    while (IsWindow(top)) {
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(m.wParam));   // the program's own loop ends too
            break;
        }
        bool ends = false;
        switch (m.message) {
        case WM_ACTIVATE:
            // A deactivation is no sign of return: it is dropped without dispatch and the wait
            // goes on.
            if (LOWORD(m.wParam) == WA_INACTIVE) continue;
            ends = true;
            break;
        case WM_FILECHANGEINFO: {
            // Only read here: the window's procedure (the frame) frees the record on receipt.
            const auto* notify = reinterpret_cast<const FILECHANGENOTIFY*>(m.lParam);
            if (notify && (notify->fci.uFlags & SHCNF_PATH) && notify->fci.dwItem1) {
                const auto* created = reinterpret_cast<const WCHAR*>(notify->fci.dwItem1);
                if (IsJpegPath(created)) {
                    // Copied before the dispatch below, after which the record is gone. A later
                    // picture overwrites an earlier one.
                    wcsncpy(path, created, MAX_PATH - 1);
                    path[MAX_PATH - 1] = 0;
                }
            }
            break;
        }
        case WM_DESTROY:
        case WM_PAINT:
        case WM_CLOSE: ends = true; break;
        default: break;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
        if (!ends) continue;
        // The ending message has been dispatched by now and may have destroyed the window, hence
        // the second test.
        if (path[0] && IsWindow(top) && ShowCapturedPicture(path, 0)) {
            SHChangeNotifyDeregister(top);
            return 1;
        }
        break;
    }
    SHChangeNotifyDeregister(top);
    // A picture that was taken but could not be shown still counts as taken.
    return path[0] != 0;
}

BOOL MainBrowserWnd::ShowCapturedPicture(const WCHAR* path, BOOL) {
    if (!path || !path[0] || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return 0;
    const WCHAR* slash = wcsrchr(path, u'\\');
    if (!slash) return 0;
    HostWindow* host = GetHost();
    // Painting is suspended only when it was not already, so a suspension set by a caller is left
    // for that caller to lift.
    const bool suspend = host && !(host->GetFlags() & HOST_PAINT_SUSPENDED);
    if (suspend) host->SetFlags(host->GetFlags() | HOST_PAINT_SUSPENDED);
    WCHAR folder[MAX_PATH] = {};
    // Counts the characters before the last backslash: \DCIM\a.jpg gives 5, so the folder is
    // \DCIM. For \a.jpg it gives 0, and the root's backslash is put back below.
    const size_t length = static_cast<size_t>(slash - path);
    wcsncpy(folder, path, length < MAX_PATH ? length : MAX_PATH - 1);
    if (!folder[0]) folder[0] = u'\\';
    Navigate(kPageFolder, folder, FALSE, nullptr);
    // The name is looked up after the navigation because the row belongs to the folder just
    // opened. When it is not found, that folder stays open and the answer is 0.
    const int row = m_collection.FindItemByName(slash + 1);
    if (row >= 0) {
        SetPendingLocation(kPageCameraRoll);   // closing the viewer returns to the Camera Roll
        if (m_list) m_list->SelectRange(row, -1, 0);
        if (OpenItemInViewer(row, 0, 0) && m_viewer) m_viewer->SetMode(5);
    }
    // Lifted before the page is invalidated, so the repaint can show what changed meanwhile.
    if (suspend) host->SetFlags(host->GetFlags() & ~HOST_PAINT_SUSPENDED);
    if (host) {
        if (Element* page = host->GetActiveElement()) page->Invalidate(nullptr);
    }
    if (HWND window = GetWindow()) {
        SetForegroundWindow(window);
        // Posted, so it is handled only when control is back in a message loop, after the steps
        // here.
        PostMessageW(window, HOST_FULL_SCREEN_AGAIN, 0, 0);
    }
    return row >= 0 ? 1 : 0;
}

BOOL TakeCameraPicture(MainBrowserWnd* browser, WCHAR* path) {
    if (!browser) return 0;
    // The sensor is off during the capture. Afterwards flag 0x10, read only then, decides alone
    // whether it starts, even when no picture was taken.
    StopOrientationSensor();
    const BOOL taken = browser->TakePicture(path, nullptr);
    if (browser->GetSettings().browser.ReadFlags() & 0x10) StartOrientationSensor(browser->GetWindow());
    return taken;
}
