#pragma once
// A device rooted in the fuzz run's scratch directory, made once per process,
// for targets that read through the platform's files or registry.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace fuzz {

inline void UseScratchDevice() {
    static const bool ready = [] {
        const std::string root = ScratchDirectory() + "/device";
        ::mkdir(root.c_str(), 0700);
        platform::SetDeviceRoot(root);
        return true;
    }();
    (void)ready;
}

// The scratch device's registry made of the given bytes (the input as the
// device's registry file, written whole and put in place), then read again.
// Changes the last input left pending are written first, so that the reload
// does not write them over the new file.
inline void UseRegistryFile(const uint8_t* data, size_t size) {
    UseScratchDevice();
    RegFlushKey(HKEY_LOCAL_MACHINE);
    const std::string path = platform::RegistryFilePath();
    const std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::rename(temp.c_str(), path.c_str());
    platform::ReloadRegistry();
}

// The scratch device's registry file as it stands (a seed after the program's
// own writer saved its values).
inline std::string RegistryFileBytes() {
    std::string bytes;
    FILE* f = std::fopen(platform::RegistryFilePath().c_str(), "rb");
    char chunk[4096];
    for (size_t got; f && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, got);
    if (f) std::fclose(f);
    return bytes;
}

}  // namespace fuzz
