// The camera's capture size as stored in the registry: the input is the
// "CameraResolution" value's type and bytes. A size that is read holds two
// numbers of at most 65535; otherwise nothing is changed.

#include <string>

#include "browser/CommandEntries.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

const WCHAR kKey[] = u"Software\\ZUVEX\\Zuvex Marovel";

void Store(DWORD type, const uint8_t* data, size_t size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, u"CameraResolution", 0, type, data, static_cast<DWORD>(size));
    RegCloseKey(key);
}

}  // namespace

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    const char16_t text[] = u"640x480";
    std::string seed(1, static_cast<char>(REG_SZ));
    seed.append(reinterpret_cast<const char*>(text), sizeof text);
    seeds.Add("vga", seed);
    const char16_t big[] = u"99999x1";
    std::string other(1, static_cast<char>(REG_SZ));
    other.append(reinterpret_cast<const char*>(big), sizeof big);
    seeds.Add("too-wide", other);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    fuzz::UseScratchDevice();
    Store(data[0] % 8, data + 1, size - 1);
    DWORD width = 7, height = 9;
    if (ReadCameraResolution(&width, &height)) {
        if (width > 0xFFFF || height > 0xFFFF) __builtin_trap();
    } else if (width != 7 || height != 9) {
        __builtin_trap();
    }
    return 0;
}
