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
#include "platform/registry.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {
constexpr DWORD kDefaultWidth = 1600, kDefaultHeight = 1200;
}  // namespace

bool ReadCameraResolution(DWORD* width, DWORD* height) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ZUVEX\\Zuvex Marovel", 0, 0, &key) != ERROR_SUCCESS) return false;
    WCHAR text[64] = {};
    DWORD size = sizeof text - sizeof(WCHAR), type = 0;
    const bool read = RegQueryValueExW(key, u"CameraResolution", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    if (!read) return false;
    auto number = [](const WCHAR*& p, DWORD* out) {
        if (*p < u'0' || *p > u'9') return false;
        unsigned long long v = 0;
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
    path[0] = 0;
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
    ShowCapturedPicture(path, 1);
    return 1;
}

BOOL MainBrowserWnd::ShowCapturedPicture(const WCHAR* path, BOOL) {
    if (!path || !path[0] || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return 0;
    const WCHAR* slash = wcsrchr(path, u'\\');
    if (!slash) return 0;
    HostWindow* host = GetHost();
    const bool suspend = host && !(host->GetFlags() & HOST_PAINT_SUSPENDED);
    if (suspend) host->SetFlags(host->GetFlags() | HOST_PAINT_SUSPENDED);
    WCHAR folder[MAX_PATH] = {};
    const size_t length = static_cast<size_t>(slash - path);
    wcsncpy(folder, path, length < MAX_PATH ? length : MAX_PATH - 1);
    if (!folder[0]) folder[0] = u'\\';
    Navigate(kPageFolder, folder, FALSE, nullptr);
    const int row = m_collection.FindItemByName(slash + 1);
    if (row >= 0) {
        SetPendingLocation(kPageCameraRoll);   // closing the viewer returns to the Camera Roll
        if (m_list) m_list->SelectRange(row, -1, 0);
        if (OpenItemInViewer(row, 0, 0) && m_viewer) m_viewer->SetMode(5);
    }
    if (suspend) host->SetFlags(host->GetFlags() & ~HOST_PAINT_SUSPENDED);
    if (host) {
        if (Element* page = host->GetActiveElement()) page->Invalidate(nullptr);
    }
    if (HWND window = GetWindow()) {
        SetForegroundWindow(window);
        PostMessageW(window, HOST_FULL_SCREEN_AGAIN, 0, 0);
    }
    return row >= 0 ? 1 : 0;
}

BOOL TakeCameraPicture(MainBrowserWnd* browser, WCHAR* path) {
    if (!browser) return 0;
    StopOrientationSensor();
    const BOOL taken = browser->TakePicture(path, nullptr);
    if (browser->GetSettings().browser.ReadFlags() & 0x10) StartOrientationSensor(browser->GetWindow());
    return taken;
}
