// Addresses that ShellExecuteExW is asked to open: the host's own handler
// opens them where the host has a desktop; elsewhere (tests, servers) they
// are written down for whoever looks.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/wstring.h"

extern char** environ;

namespace {

// Keeps appends and reads of the record file from overlapping within this process.
std::mutex g_recordLock;

std::string RecordFile() { return platform::DeviceRoot() + "/.opened-urls"; }

// A variable that is set but empty counts as not set.
bool HasDesktop() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Takes the first folder in PATH order whose entry passes the execute check. Empty entries are
// skipped, and a missing PATH falls back to the two usual folders.
bool FindOnPath(const char* program, std::string* found) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            *found = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

namespace platform {

bool IsWebAddress(const std::u16string& text) {
    return _wcsnicmp(text.c_str(), u"http:", 5) == 0 || _wcsnicmp(text.c_str(), u"https:", 6) == 0;
}

bool OpenWebAddress(const std::u16string& address) {
    // A line break is refused because the record file holds one address per line; with one inside,
    // RecordedUrls would read back two.
    if (!IsWebAddress(address) || address.find_first_of(u"\r\n") != std::u16string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::string utf8 = ToUtf8(address);
    std::string opener;
    if (HasDesktop() && FindOnPath("xdg-open", &opener)) {
        // The address is one argument of its own: no shell ever reads it.
        std::string program = opener, argument = utf8;
        char* argv[] = {program.data(), argument.data(), nullptr};
        pid_t pid = 0;
        // The call returns an error number directly, with 0 for success. Success means the opener
        // was started, not that it showed the page.
        if (::posix_spawn(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        // Someone must wait for the child or it stays behind as a zombie. The detached thread does
        // so, and the caller goes on at once.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    }
    std::lock_guard<std::mutex> guard(g_recordLock);
    std::ofstream out(RecordFile(), std::ios::app | std::ios::binary);
    out << utf8 << '\n';
    // Flushing before the test brings a failed write to light here.
    out.flush();
    if (!out) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

// Addresses come back in the order they were written; with no file the list is empty.
std::vector<std::u16string> RecordedUrls() {
    std::lock_guard<std::mutex> guard(g_recordLock);
    std::vector<std::u16string> urls;
    std::ifstream in(RecordFile(), std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) urls.push_back(FromUtf8(line.c_str()));
    return urls;
}

}  // namespace platform
