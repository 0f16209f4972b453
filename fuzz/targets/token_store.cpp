// The web-services library's token store and settings as they stand in the
// registry (another program or a copied registry may have written anything):
// a user's plain and sealed values, the settings texts and the port number.
// Input: one byte choosing the value, one its registry type, then its bytes.
// Every text read is terminated within its buffer, a plain text is a prefix
// of the stored one, and the port is a port.
#include <cstdint>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/RegistryInput.h"
#include "fuzz/support/ScratchDevice.h"
#include "netpost/MakerService.h"
#include "netpost/TokenStore.h"
#include "platform/crypto.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

using fuzz::Store;
using fuzz::Seed;

const WCHAR kServiceKey[] = u"Software\\Zuvex\\NetPost\\Flickr";
const WCHAR kSettingsKey[] = u"Software\\Zuvex\\NetPost Settings";

void CheckTerminated(const WCHAR* buffer, int capacity) {
    if (wcsnlen(buffer, static_cast<size_t>(capacity)) >= static_cast<size_t>(capacity)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 8192) return -1;
    fuzz::UseScratchDevice();
    const int which = data[0] % 4;
    const DWORD type = data[1] % 8;
    const uint8_t* value = data + 2;
    const size_t length = size - 2;
    static const WCHAR* const kKeys[] = {kServiceKey, kServiceKey, kSettingsKey, kSettingsKey};
    static const WCHAR* const kNames[] = {u"ann_u", u"ann", u"WebServiceHost", u"WebServicePort"};
    Store(kKeys[which], kNames[which], type, value, length);
    for (int capacity : {1, 5, 257}) {
        std::u16string buffer(static_cast<size_t>(capacity), u'x');
        if (which == 0) {
            const int read = ReadPlainValue(u"Flickr", u"ann_u", buffer.data(), capacity);
            CheckTerminated(buffer.data(), capacity);
            const size_t n = wcslen(buffer.data());
            if (read && type == REG_SZ) {
                for (size_t i = 0; i < n; ++i)
                    if (2 * i + 1 >= length || buffer[i] != static_cast<char16_t>(value[2 * i] | value[2 * i + 1] << 8))
                        __builtin_trap();
            } else if (n != 0) {
                __builtin_trap();
            }
        } else if (which == 1) {
            ReadProtectedValue(u"Flickr", u"ann", buffer.data(), capacity);
            CheckTerminated(buffer.data(), capacity);
        } else if (which == 2) {
            ReadNetPostSetting(u"WebServiceHost", u"default.host", buffer.data(), capacity);
            CheckTerminated(buffer.data(), capacity);
            CheckTerminated(MakerServiceHost(), 256);
            CheckTerminated(CallbackAddress(), 300);
        } else {
            if (MakerServicePort() == 0) __builtin_trap();
            ReadNetPostSettingNumber(u"WebServicePort", 80);
        }
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    fuzz::UseScratchDevice();
    const char16_t id[] = u"12345678@N00";
    seeds.Add("user-id", Seed(0, REG_SZ, id, sizeof id));
    seeds.Add("empty-user-id", Seed(0, REG_SZ, nullptr, 0));
    // A sealed token as the store writes it.
    WriteProtectedValue(u"Flickr", u"ann", u"72157-token");
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        BYTE sealed[4096];
        DWORD sealedSize = sizeof sealed, sealedType = 0;
        if (RegQueryValueExW(key, u"ann", nullptr, &sealedType, sealed, &sealedSize) == ERROR_SUCCESS)
            seeds.Add("sealed-token", Seed(1, sealedType, sealed, sealedSize));
        RegCloseKey(key);
    }
    const char16_t host[] = u"services.example.com";
    seeds.Add("host", Seed(2, REG_SZ, host, sizeof host));
    const DWORD port = 8080;
    seeds.Add("port", Seed(3, REG_DWORD, &port, sizeof port));
}
