/*
 * Turns a latitude and longitude into text and shows that position on a map, or obtains a new
 * position from the GPS receiver. ShowImagePosition reads the coordinates from an item's notes,
 * formats them and passes the text to ShowPositionInMaps. That starts the maps program if
 * FindMapsProgram locates one; otherwise it builds a link and hands it to OpenUrl. AcquireGpsFix
 * stands apart from this path and uses the live browser window's receiver.
 */
#include "browser/MapDisplay.h"

#include "base/ShowMessage.h"
#include "base/ResourceStrings.h"
#include "base/WaitCursor.h"
#include "browser/MainBrowserWnd.h"
#include "library/GpsReceiver.h"
#include "library/ImageItem.h"
#include "library/ImageNotes.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

constexpr WCHAR kMapsKey[] = u"Software\\Google\\GoogleMaps";
constexpr WCHAR kMapsValue[] = u"InstallPath";
constexpr WCHAR kMapsDefaultPath[] = u"\\Program Files\\GoogleMaps\\GoogleMaps.exe";
constexpr WCHAR kMapsWindowClass[] = u"GoogleMapsMobile";
constexpr UINT IDS_NO_GPS_FIX = 1288;
constexpr UINT IDS_CAPTION = 101;
constexpr DWORD kMarked = 0x8;

// An absolute device path of an existing file whose name ends in ".exe".
bool IsProgramFile(const WCHAR* path) {
    // Five characters are the backslash plus ".exe", so path + length - 4 below stays inside the
    // string. The upper limit lets an accepted path fit a MAX_PATH buffer with its terminator.
    const size_t length = wcslen(path);
    if (length < 5 || length >= MAX_PATH || path[0] != u'\\') return false;
    if (_wcsicmp(path + length - 4, u".exe") != 0) return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

DWORD g_gpsFixTimeoutMs = 60000;

void FormatPositionText(double latitude, double longitude, WCHAR* out, int capacity) {
    if (!out || capacity < 1) return;
    // A negative result means the text did not fit, and the caller then gets an empty string. For
    // example, 48.5 and -3.25 give "48.500000,-3.250000".
    if (swprintf(out, static_cast<size_t>(capacity), u"%f,%f", latitude, longitude) < 0) out[0] = 0;
}

bool FormatMapLink(const WCHAR* positionText, WCHAR* out, int capacity) {
    if (!out || capacity < 1) return false;
    WCHAR host[64];
    GetMapHost(host, 64);
    const int n = swprintf(out, static_cast<size_t>(capacity), u"http://%s/gps.asp?q=%s", host,
                           positionText ? positionText : u"");
    if (n < 0 || n >= capacity) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool FindMapsProgram(WCHAR* path, int capacity) {
    // The wcscpy calls below rely on this capacity, because IsProgramFile accepts up to MAX_PATH -
    // 1 characters.
    if (!path || capacity < MAX_PATH) return false;
    path[0] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMapsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        WCHAR value[512] = {};
        // Registry strings may come without a terminator, so the size holds back the last element
        // of the zeroed array.
        DWORD type = 0, size = sizeof value - sizeof(WCHAR);
        const LONG read = RegQueryValueExW(key, kMapsValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        if (read == ERROR_SUCCESS) {
            // The setting names the program file or nothing: never a folder,
            // another kind of file or a command line.
            value[511] = 0;
            // A value that was read but is unusable ends the search. The standard path is tried
            // only when the key or value could not be read.
            if (type != REG_SZ || !IsProgramFile(value)) return false;
            wcscpy(path, value);
            return true;
        }
    }
    if (!IsProgramFile(kMapsDefaultPath)) return false;
    wcscpy(path, kMapsDefaultPath);
    return true;
}

BOOL OpenUrl(const WCHAR* address) {
    if (!address) return 0;
    WCHAR url[512];
    if (_wcsnicmp(address, u"http:", 5) == 0 || _wcsnicmp(address, u"https:", 6) == 0) {
        wcsncpy(url, address, 504);
        // wcsncpy writes no terminator when the address fills the whole count.
        url[504] = 0;
    } else {
        wcscpy(url, u"http://");
        // The prefix takes 7 characters, leaving 497 for the address.
        wcsncpy(url + 7, address, 504 - 7);
        url[504] = 0;
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpFile = url;
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info);
}

BOOL ShowPositionInMaps(const WCHAR* positionText) {
    if (!positionText) return 0;
    WCHAR program[MAX_PATH];
    if (FindMapsProgram(program, MAX_PATH)) {
        WCHAR commandLine[256];
        // CreateProcessW may write to its command line, so this must be a writable array and not a
        // literal.
        swprintf(commandLine, 256, u"-URL \"?action=BUSI&a=@latlon:%s\"", positionText);
        // Looked up before the start, so a window found here belongs to an instance that was
        // already running.
        HWND running = FindWindowW(kMapsWindowClass, nullptr);
        PROCESS_INFORMATION info{};
        const BOOL started =
            CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info);
        if (started) {
            // Closing the handles does not end the process; nothing here waits for it.
            if (info.hProcess) CloseHandle(info.hProcess);
            if (info.hThread) CloseHandle(info.hThread);
        }
        // Its owned windows come along with it.
        if (running) SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<UINT_PTR>(running) | 1));
        return started;
    }
    WCHAR link[256];
    if (!FormatMapLink(positionText, link, 256)) return 0;
    return OpenUrl(link);
}

BOOL ShowImagePosition(ImageItem* item) {
    if (!item) return 0;
    ImageNotes* notes = nullptr;
    if (!item->GetProperty(ImageItem::kPropertyNotes, &notes, 0) || !notes) return 0;
    const double latitude = notes->GetLatitude(), longitude = notes->GetLongitude();
    // Both must be zero: latitude 0 with longitude 10 is still shown.
    if (latitude == 0 && longitude == 0) return 0;
    // The mark is cleared before the map opens, and 1 is returned even if opening fails.
    item->m_flags &= ~kMarked;
    WCHAR text[64];
    FormatPositionText(latitude, longitude, text, 64);
    ShowPositionInMaps(text);
    return 1;
}

BOOL AcquireGpsFix(double position[2]) {
    MainBrowserWnd* browser = MainBrowserWnd::GetLive();
    GpsReceiver* receiver = browser ? browser->GetGpsReceiver() : nullptr;
    if (!receiver || !position) return 0;
    WaitCursor wait(TRUE);
    // GetPosition answers 0 for success.
    if (receiver->GetPosition(position, g_gpsFixTimeoutMs) == 0) return 1;
    HideCursor();
    WCHAR text[256];
    WCHAR caption[128];
    LoadResString(IDS_NO_GPS_FIX, text, 256, nullptr);
    LoadResString(IDS_CAPTION, caption, 128, nullptr);
    ShowMessage(text, caption, MB_OK | MB_ICONHAND);
    return 0;
}
