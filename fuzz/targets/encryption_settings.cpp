// The encryption settings: the input as the device's registry file, read
// by the settings' Load (values of any type and length), then saved back.
#include <cstdio>
#include <string>

#include "crypting/EncryptionSettings.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    fuzz::UseRegistryFile(data, size);
    EncryptionSettings settings;
    settings.Load();
    if (wcsnlen(settings.m_provider, 256) > 255 || wcsnlen(settings.m_algorithm, 64) > 63 ||
        wcsnlen(settings.m_keyPath, 260) > 259) {
        __builtin_trap();
    }
    settings.Save();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    fuzz::UseRegistryFile(nullptr, 0);
    EncryptionSettings settings;
    settings.Load();
    wcscpy(settings.m_keyPath, u"\\Keys");
    settings.Save();
    seeds.Add("saved", fuzz::RegistryFileBytes());
}
