// Installing the home-screen picture over registry values another program
// (the home screen, the mode manager, a widget shell) left: the input picks
// the system version and which of their keys exist, then stores values of
// any type and length under the Today key ("Wall" is read back to choose the
// next picture name) and the others. After the install the picture is under
// its installed name byte for byte, the work file is gone, and when the
// install says it succeeded "Wall" names a file that is there.

#include <string>
#include <vector>

#include "base/SystemInfo.h"
#include "browser/Wallpaper.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

const WCHAR kTodayKey[] = u"Software\\Microsoft\\Today";
const WCHAR kModeKey[] = u"Software\\Samsung\\ModeManager\\Mode0";
const WCHAR kWidgetKey[] = u"Software\\Microsoft\\WidgetPlus";
const WCHAR* const kKeys[] = {kTodayKey, kModeKey, kWidgetKey, u"Software\\Microsoft\\WidgetPlus\\Work"};
const WCHAR* const kNames[] = {u"Wall", u"Watermark", u"WallFile", u"UseStartImage", u"DPI",
                               u"WallpaperPath", u"WidgetWallpaperInfo", u"ChangeWallpaper"};
const char kPicture[] = "\xFF\xD8\xFF\xE0 a picture's bytes \xFF\xD9";

void ClearKeys() {
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Microsoft\\WidgetPlus\\Work");
    RegDeleteKeyW(HKEY_CURRENT_USER, kWidgetKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kModeKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kTodayKey);
}

// Byte 0: the version (major 3..7, minor 0..3); byte 1: bits for the mode
// manager's and the widget shell's keys. Then records of
// [key][value name][type][length / 2][bytes].
void Apply(const uint8_t* data, size_t size) {
    platform::SetOsVersion(3 + data[0] % 5, (data[0] >> 3) % 4, 0);
    ResetSystemInfoCaches();   // the version is read afresh
    HKEY made = nullptr;
    if ((data[1] & 1) && RegCreateKeyExW(HKEY_CURRENT_USER, kModeKey, 0, nullptr, 0, 0, nullptr, &made, nullptr) == 0)
        RegCloseKey(made);
    if ((data[1] & 2) && RegCreateKeyExW(HKEY_CURRENT_USER, kWidgetKey, 0, nullptr, 0, 0, nullptr, &made, nullptr) == 0)
        RegCloseKey(made);
    size_t at = 2;
    while (at + 4 <= size) {
        const WCHAR* path = kKeys[data[at] % 4];
        const WCHAR* name = kNames[data[at + 1] % 8];
        const DWORD type = data[at + 2] % 8;
        size_t length = data[at + 3] * 2u;
        at += 4;
        if (length > size - at) length = size - at;
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, 0, nullptr, &key, nullptr) == 0) {
            RegSetValueExW(key, name, 0, type, data + at, static_cast<DWORD>(length));
            RegCloseKey(key);
        }
        at += length;
    }
}

std::string ReadAll(const WCHAR* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool WriteAll(const WCHAR* path, const std::string& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
    CloseHandle(file);
    return ok;
}

void Check() {
    WCHAR work[MAX_PATH];
    GetWallpaperWorkPath(work);
    const std::string picture(kPicture, sizeof kPicture - 1);
    if (!WriteAll(work, picture)) return;
    const bool ok = SetWallpaperImage(work);
    HKEY today = nullptr;
    WCHAR wall[MAX_PATH] = {};
    DWORD type = 0, bytes = sizeof wall;
    const bool haveWall = RegOpenKeyExW(HKEY_CURRENT_USER, kTodayKey, 0, 0, &today) == 0 &&
                          RegQueryValueExW(today, u"Wall", nullptr, &type, reinterpret_cast<BYTE*>(wall), &bytes) == 0 &&
                          type == REG_SZ;
    if (today) RegCloseKey(today);
    DWORD major = 0, minor = 0;
    GetOsVersion(&major, &minor, nullptr);
    if (!ok || major < 5) {
        DeleteFileW(work);
        return;
    }
    // Installed: the work file moved under the screen's name, "Wall" a copy of it.
    if (GetFileAttributesW(work) != INVALID_FILE_ATTRIBUTES) __builtin_trap();
    if (!haveWall) __builtin_trap();
    wall[MAX_PATH - 1] = 0;
    if (ReadAll(wall) != picture) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return -1;
    fuzz::UseScratchDevice();
    CreateDirectoryW(u"\\Windows", nullptr);
    ClearKeys();
    Apply(data, size);
    Check();
    ClearKeys();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    auto wall = [](const std::u16string& text) {
        std::vector<uint8_t> out;
        for (char16_t c : text) {
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
        out.push_back(0);
        out.push_back(0);
        return out;
    };
    // Version 5.2 with the widget shell, the last picture's name in "Wall".
    std::vector<uint8_t> input{static_cast<uint8_t>(2 | (2 << 3)), 2};
    const std::vector<uint8_t> name = wall(u"\\Windows\\MarovelWall_1.jpg");
    input.insert(input.end(), {0, 0, REG_SZ, static_cast<uint8_t>(name.size() / 2)});
    input.insert(input.end(), name.begin(), name.end());
    seeds.Add("wm52-widget", input);
    // 6.5 with the mode manager.
    seeds.Add("wm65-mode-manager", std::vector<uint8_t>{static_cast<uint8_t>(3 | (1 << 3)), 1});
    // An old system: the Today values only.
    seeds.Add("old", std::vector<uint8_t>{0, 0});
}
