#include "platform/runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/files.h"

namespace platform {

std::string DeviceRuntimeDirectory() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string root = DeviceRoot();
    const fs::path canonical = fs::weakly_canonical(root, ec);
    if (!ec) root = canonical.string();
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : root) h = (h ^ c) * 1099511628211ull;
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    const std::string base = "/tmp/suite-runtime-" + std::to_string(::getuid());
    const std::string dir = base + "/" + hex;
    if (!fs::is_directory(dir)) {
        ::mkdir(base.c_str(), 0700);
        ::mkdir(dir.c_str(), 0700);
    }
    return dir;
}

}  // namespace platform
