// The encryption settings: the input as the device's registry file, read
// by the settings' Load (values of any type and length), then saved back.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "crypting/EncryptionSettings.h"
#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

const std::string& Root() {
    static const std::string root = [] {
        std::string r = fuzz::ScratchDirectory() + "/device";
        ::mkdir(r.c_str(), 0700);
        platform::SetDeviceRoot(r);
        return r;
    }();
    return root;
}

void Replace(const std::string& path, const uint8_t* data, size_t size) {
    const std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::rename(temp.c_str(), path.c_str());
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    char chunk[4096];
    for (size_t got; f && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, got);
    if (f) std::fclose(f);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    Replace(Root() + "/.registry", data, size);
    platform::ReloadRegistry();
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
    Replace(Root() + "/.registry", nullptr, 0);
    platform::ReloadRegistry();
    EncryptionSettings settings;
    settings.Load();
    wcscpy(settings.m_keyPath, u"\\Keys");
    settings.Save();
    seeds.Add("saved", ReadAll(platform::RegistryFilePath()));
}
