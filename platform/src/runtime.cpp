#include "platform/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/files.h"

namespace platform {

bool MakePrivateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // Opened without following a link, so that what is checked is what is changed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 0700) == 0;
    ::close(fd);
    return ok;
}

namespace {

// Where the device's processes meet when the shared place is not this
// user's own: a directory of this process alone (it then meets nobody).
std::string ProcessPrivateBase(const std::string& shared) {
    static std::mutex lock;
    static std::string made;
    std::lock_guard<std::mutex> hold(lock);
    if (made.empty()) {
        std::string pattern = shared + "-XXXXXX";
        if (::mkdtemp(pattern.data())) made = pattern;
        std::fprintf(stderr, "%s is not this user's private directory; using %s\n", shared.c_str(),
                     made.empty() ? "nothing" : made.c_str());
    }
    return made;
}

}  // namespace

std::string DeviceRuntimeDirectory() {
    // Asked for every message to another process: the directory made and
    // checked for this device root is taken again while it still stands.
    // Never freed: threads may still ask while the process ends.
    struct Made {
        std::mutex lock;
        std::string root, dir;
    };
    static Made* const made = new Made;
    std::string root = DeviceRoot();
    {
        std::lock_guard<std::mutex> hold(made->lock);
        struct stat st{};
        if (!made->dir.empty() && root == made->root && ::lstat(made->dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return made->dir;
    }
    const std::string deviceRoot = root;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(root, ec);
    if (!ec) root = canonical.string();
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : root) h = (h ^ c) * 1099511628211ull;
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    // The shared place lies in a folder every user may write into: another
    // user may have made it first, as a folder or link of theirs.
    std::string base = "/tmp/suite-runtime-" + std::to_string(::getuid());
    if (!MakePrivateDirectory(base)) base = ProcessPrivateBase(base);
    const std::string dir = base + "/" + hex;
    if (MakePrivateDirectory(dir)) {
        std::lock_guard<std::mutex> hold(made->lock);
        made->root = deviceRoot;
        made->dir = dir;
    }
    return dir;
}

}  // namespace platform
