// The maps program's "InstallPath" setting, of any type and bytes: it may
// only ever name an existing program file of the device, never a folder, a
// command line or something outside the device.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "browser/MapDisplay.h"
#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// Sets up the device once per process with a real file and a folder that both end in ".exe", so
// the name alone cannot tell a program from a directory.
void UseScratchDevice() {
    static const bool ready = [] {
        const std::string root = fuzz::ScratchDirectory() + "/device";
        ::mkdir(root.c_str(), 0700);
        platform::SetDeviceRoot(root);
        ::mkdir((root + "/Apps").c_str(), 0700);
        std::ofstream(root + "/Apps/Maps.exe") << "#!/bin/sh\n";
        ::mkdir((root + "/Apps/Folder.exe").c_str(), 0700);
        return true;
    }();
    (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2048) return 0;
    UseScratchDevice();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Google\\GoogleMaps", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return 0;
    // The first byte picks a type from 0 to 7 and the rest is stored as it is, with no terminator
    // added. A string value may thus be unterminated or of odd length, and a 1-byte input stores
    // an empty value.
    RegSetValueExW(key, u"InstallPath", 0, data[0] % 8, data + 1, static_cast<DWORD>(size - 1));
    RegCloseKey(key);
    WCHAR path[MAX_PATH];
    // Refusing a setting is always acceptable; only a path that was accepted is checked.
    if (FindMapsProgram(path, MAX_PATH)) {
        const DWORD attributes = GetFileAttributesW(path);
        const size_t length = wcslen(path);
        // The length test has to precede the suffix test, since path + length - 4 would point
        // before the buffer for a shorter text. Five units is the least that fits a backslash and
        // ".exe".
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) || path[0] != u'\\' ||
            length < 5 || _wcsicmp(path + length - 4, u".exe") != 0)
            __builtin_trap();
    }
    return 0;
}

namespace {
// Puts the type byte for REG_SZ before the text and its terminator: "\Apps\Maps.exe" has 14
// characters, so it gives 1 + 15 * 2 = 31 bytes.
std::string Value(const std::u16string& text) {
    return std::string(1, '\x01') +
           std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(char16_t));
}
}  // namespace

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("program", Value(u"\\Apps\\Maps.exe"));
    seeds.Add("folder", Value(u"\\Apps\\Folder.exe"));
    seeds.Add("outside", Value(u"\\..\\..\\bin\\sh.exe"));
    seeds.Add("command", Value(u"\\Apps\\Maps.exe -x"));
}
