/*
 * Turns a picture of the browser into the device's wallpaper. SetAsWallpaperCommand loads the item
 * at full size, lets the user clip it to the size from GetWallpaperSize, has SaveJpegCopy write it
 * to the work path and hands that file to SetWallpaperImage. That function puts the file under the
 * names the platform version expects, records them in the registry and broadcasts the change.
 * Success is gathered in one flag along the way, and steps already done are not undone when a
 * later one fails.
 */
#include "browser/Wallpaper.h"

#include "base/ResourceStrings.h"
#include "base/ScreenInfo.h"
#include "base/ShowMessage.h"
#include "base/SystemInfo.h"
#include "browser/ClipPictureDlg.h"
#include "browser/CommandEntries.h"
#include "browser/MainBrowserWnd.h"
#include "imaging/ImageExportOptions.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSaver.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kTitleSetAsHomeScreen = 1117;
constexpr UINT kTextSet = 1296;
constexpr UINT kTextNotSet = 1297;
constexpr UINT kCaption = 101;
constexpr const WCHAR* kTodayKey = u"Software\\Microsoft\\Today";
constexpr const WCHAR* kModeManagerKey = u"Software\\Samsung\\ModeManager\\Mode0";
constexpr const WCHAR* kWidgetKey = u"Software\\Microsoft\\WidgetPlus";
constexpr WPARAM kTodaySettingsChanged = 0xF2;

struct Version {
    DWORD major = 0;
    DWORD minor = 0;
};

Version OsVersion() {
    Version v;
    GetOsVersion(&v.major, &v.minor, nullptr);
    return v;
}

bool IsOldPlatform(const Version& v) { return v.major < 4 && !IsPocketPC2002OrLater(); }

// Deletes a file that is there (read-only or not); true when none is left.
bool RemoveFile(const WCHAR* path) {
    const DWORD attributes = GetFileAttributesW(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out before the read-only bit
    // is tested. DeleteFileW refuses read-only files, hence the change of attributes.
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(path) != 0;
}

bool KeyExists(const WCHAR* subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, 0, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool SetString(HKEY key, const WCHAR* name, const WCHAR* value) {
    // The size is in bytes and includes the terminator: "DPI" takes (3 + 1) * 2 = 8.
    const DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) == ERROR_SUCCESS;
}

bool SetDword(HKEY key, const WCHAR* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
           ERROR_SUCCESS;
}

// A value that is absent counts as deleted.
bool DeleteValue(HKEY key, const WCHAR* name) {
    const LONG result = RegDeleteValueW(key, name);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool GetString(HKEY key, const WCHAR* name, WCHAR* out, DWORD capacity) {
    DWORD type = 0, bytes = capacity * sizeof(WCHAR);
    out[0] = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // The registry may hold a string without its terminator; this one stops string functions at
    // the buffer's end. A value that fills the buffer loses its last character.
    out[capacity - 1] = 0;
    return true;
}

// The caller closes the key; null means that it could neither be opened nor created.
HKEY OpenOrCreate(const WCHAR* subKey) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey, 0, nullptr, 0, 0, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// The widget shell's note of a new wallpaper: the file and the local time.
bool TellWidgetShell(const WCHAR* file) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kWidgetKey, 0, 0, &key) != ERROR_SUCCESS) return true;   // no such shell
    SYSTEMTIME now{};
    GetLocalTime(&now);
    WCHAR info[MAX_PATH + 64];
    swprintf(info, MAX_PATH + 64, u"FILE:%s,TIME:%d.%02d.%02d %02d:%02d:%02d", file, now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond);
    bool ok = SetString(key, u"WidgetWallpaperInfo", info) && SetDword(key, u"ChangeWallpaper", 1);
    RegCloseKey(key);
    HKEY work = OpenOrCreate(u"Software\\Microsoft\\WidgetPlus\\Work");
    // With ok tested last, this value is written even if the first key's values failed.
    ok = work && SetDword(work, u"ChangeWallpaper", 1) && ok;
    if (work) RegCloseKey(work);
    return ok;
}

// Passes its argument through so that SetWallpaperImage can announce and return in one statement,
// on failure too, since files or values may have changed by then. Posting does not wait for the
// receiving windows.
bool Broadcast(bool ok) {
    PostMessageW(HWND_BROADCAST, WM_WININICHANGE, kTodaySettingsChanged, 0);
    return ok;
}

}  // namespace

SIZE* GetWallpaperSize(SIZE* out) {
    out->cx = GetSystemMetrics(SM_CXSCREEN);
    out->cy = GetSystemMetrics(SM_CYSCREEN);
    // Before 6.5 the menu bar's height is taken off: a 480 x 800 screen with a bar of 72 gives 480
    // x 728.
    if (!IsWindowsMobile65OrLater()) out->cy -= CalcMenuBarHeight();
    return out;
}

// The buffer must hold MAX_PATH characters. From version 5 on the name ends in "x", as in
// stwater_480_800x.jpg, which keeps it apart from the installed stwater_480_800.jpg that
// SetWallpaperImage deletes before it moves the work file there.
void GetWallpaperWorkPath(WCHAR* path) {
    const Version v = OsVersion();
    if (v.major >= 5)
        swprintf(path, MAX_PATH, u"\\Windows\\stwater_%d_%dx.jpg", GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN));
    else if (!IsOldPlatform(v))
        wcscpy(path, u"\\Windows\\stwater.jpg");
    else
        wcscpy(path, u"\\Windows\\tdycust.jpg");
    // A read-only file left under this name would block writing the new picture.
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
}

// On newer platforms the work file is moved, so it no longer exists under its old name after
// success. Old platforms keep it in place and only have the registry point to it.
bool SetWallpaperImage(const WCHAR* workFile) {
    if (!workFile || !workFile[0]) return false;
    const Version v = OsVersion();
    if (IsOldPlatform(v)) {
        HKEY today = OpenOrCreate(kTodayKey);
        if (!today) return Broadcast(false);
        // "Watermark" takes the bare file name, "WallFile" the full path: tdycust.jpg and
        // \Windows\tdycust.jpg.
        const WCHAR* slash = wcsrchr(workFile, u'\\');
        const bool ok = SetString(today, u"Wall", u"Wallpaper") &&
                        SetString(today, u"Watermark", slash ? slash + 1 : workFile) &&
                        SetString(today, u"WallFile", workFile);
        RegCloseKey(today);
        return Broadcast(ok);
    }

    // The mode manager wants the files under ".bmp" names (with JPEG inside).
    const bool modeManager = KeyExists(kModeManagerKey);
    if (!RemoveFile(u"\\Windows\\stwater.gif")) return Broadcast(false);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    WCHAR installed[MAX_PATH], other[MAX_PATH];
    swprintf(installed, MAX_PATH, u"\\Windows\\stwater_%d_%d.%s", sw, sh, modeManager ? u"bmp" : u"jpg");
    swprintf(other, MAX_PATH, u"\\Windows\\stwater_%d_%d.%s", sw, sh, modeManager ? u"jpg" : u"bmp");
    // MoveFileW fails if the target exists, so the installed file has to go first. The twin with
    // the other extension goes too, so that no outdated picture stays beside the new one.
    if (!RemoveFile(other) || !RemoveFile(installed) || !MoveFileW(workFile, installed)) return Broadcast(false);

    HKEY today = OpenOrCreate(kTodayKey);
    if (!today) return Broadcast(false);
    bool ok = DeleteValue(today, u"Watermark") && SetDword(today, u"UseStartImage", 1);
    if (v.major >= 5) {
        WCHAR home[MAX_PATH];
        wcscpy(home, modeManager ? u"\\Windows\\MarovelWall_1.bmp" : u"\\Windows\\MarovelWall_1.jpg");
        // The call stands before ok, so the DPI is written even if an earlier value failed.
        ok = SetDword(today, u"DPI", IsHiResScreen() ? 192 : 96) && ok;
        if (v.major > 5 || v.minor >= 2) {
            // A new name each time, so that the home screen reloads the picture.
            WCHAR current[MAX_PATH];
            // The digit stands just before the four characters of the extension, at length - 5. If
            // "Wall" names the _1 file the new one becomes _2, otherwise _1, so repeated use
            // alternates between the two.
            if (GetString(today, u"Wall", current, MAX_PATH) && wcscmp(current, home) == 0)
                home[wcslen(home) - 5] = u'2';
            // The copy comes first, so "Wall" is not pointed at a file that could not be written.
            ok = ok && CopyFileW(installed, home, FALSE) && SetString(today, u"Wall", home);
            if (ok && modeManager) {
                HKEY mode = nullptr;
                ok = RegOpenKeyExW(HKEY_CURRENT_USER, kModeManagerKey, 0, 0, &mode) == ERROR_SUCCESS;
                if (ok) {
                    ok = SetString(mode, u"WallpaperPath", home);
                    RegCloseKey(mode);
                }
                // The .gif names receive the same bytes as the installed file, without conversion.
                // The first was removed above and is made anew here.
                ok = ok && CopyFileW(installed, u"\\Windows\\stwater.gif", FALSE) &&
                     CopyFileW(installed, u"\\Windows\\tdywater.gif", FALSE);
            }
        } else {
            // "Wall" must name a file that is there.
            ok = ok && CopyFileW(installed, home, FALSE) && SetString(today, u"Wall", home);
        }
        ok = ok && TellWidgetShell(home);
    }
    RegCloseKey(today);
    return Broadcast(ok);
}

// Returns 0 on success, else a status code. The format record is looked up by a .jpg name, so the
// target's own extension does not matter.
DWORD SaveJpegCopy(const ImageSurface* picture, const ImageExportOptions* options, const WCHAR* target,
                   const WCHAR* sourcePath, ProgressTracker* tracker) {
    if (!picture || !options || !target || !picture->GetBitmap()->pixels) return IMG_E_CANNOTOPEN;
    // Works on a copy because the source size is filled in below; the caller's options stay
    // unchanged.
    ImageExportOptions wanted;
    wanted.CopyFrom(*options);
    wanted.sourceWidth = picture->GetWidth();
    // A bitmap stored top-down has a negative height; the options get its magnitude.
    wanted.sourceHeight = picture->GetHeight() < 0 ? -picture->GetHeight() : picture->GetHeight();
    ImageSaver saver(1);
    if (!saver.SetOptions(&wanted)) return IMG_E_CANNOTOPEN;
    saver.SetProgressTracker(tracker);
    DWORD status = saver.TakeCopyOf(picture);
    if (status) return status;
    status = saver.SaveFile(target, GetImageFormatRecord(u"name.jpg"), sourcePath);
    return status;
}

// Returns 1 only when the wallpaper was set. A bad index, an item that is no picture and a
// cancelled dialog return 0 silently; failed loading or saving also shows a message.
BOOL SetAsWallpaperCommand(MainBrowserWnd* browser, int index) {
    if (!browser || index < 0) return 0;
    ImageItem* item = browser->GetCollection()->GetItem(index);
    if (!item || item->m_kind != kItemPicture) return 0;
    ImageExportOptions options(0, 0, 0);

    // The picture at full size, decoded for this command.
    ImageSurface picture;
    ImageLoadOptions load;
    ImageLoadOptions::Init(&load);
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    browser->GetLoader()->Cancel(TRUE, FALSE);
    const DWORD loaded = browser->LoadItemImageInto(&picture, item, &load, TRUE);
    SetCursor(old);
    bool saved = false;
    if (loaded == 0 && picture.GetBitmap()->pixels) {
        if (!(options.flags & ImageExportOptions::kFromItem)) browser->GetItemExportInfo(item, &options);
        // Set after GetItemExportInfo, which fills the same options and could otherwise replace
        // these values.
        options.jpegQuality = 85;
        options.opacity = 180;
        SIZE size;
        GetWallpaperSize(&size);
        const int32_t target[2] = {size.cx, size.cy};
        if (!RunClipPictureDlg(nullptr, &picture, kTitleSetAsHomeScreen, &options, target)) {
            // The full-size picture is released on this early way out as well as on the normal one
            // below.
            picture.Release(TRUE);
            return 0;   // cancelled: nothing to tell
        }
        old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        WCHAR work[MAX_PATH] = {}, source[MAX_PATH] = {};
        GetWallpaperWorkPath(work);
        item->GetProperty(ImageItem::kPropertyPath, source, 0);
        // SetWallpaperImage runs only after the JPEG was written in full, so a failed save leaves
        // the present wallpaper alone.
        saved = SaveJpegCopy(&picture, &options, work, source[0] ? source : nullptr) == 0 && SetWallpaperImage(work);
        SetCursor(old);
    }
    picture.Release(TRUE);
    WCHAR text[256] = {}, caption[128] = {};
    LoadResString(saved ? kTextSet : kTextNotSet, text, 256, nullptr);
    LoadResString(kCaption, caption, 128, nullptr);
    ShowMessage(text, caption, saved ? MB_ICONINFORMATION : MB_ICONHAND);
    browser->Invalidate(nullptr);
    browser->UpdateHost();
    return saved ? 1 : 0;
}
