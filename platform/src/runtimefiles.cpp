/*
 * Passes small files between processes through the device's runtime directory. Writing fills a
 * temporary file and renames it over the target, so a reader finds either the old content or the
 * complete new one. Taking reads a file and removes it, so each hand-over is consumed once. Both
 * first check the name and the directory.
 */
#include "platform/runtimefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/runtime.h"

namespace platform {

namespace {

// This user's own directory that nobody else may write into.
bool SafeDirectory(const std::string& dir) {
    // lstat doesn't follow links, so a link to a directory fails the type check.
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return st.st_uid == ::getuid() && (st.st_mode & 022) == 0;
}

// Keeps the joined path directly inside the directory: "a/b" and ".." are refused.
bool PlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// write may accept only part of the bytes, so the loop goes on from where it stopped, and retries
// after a signal.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteRuntimeFile(const std::string& name, const std::string& bytes) {
    if (!PlainName(name)) return false;
    const std::string dir = DeviceRuntimeDirectory();
    if (!SafeDirectory(dir)) return false;
    const std::string target = dir + "/" + name;
    // The process id keeps writers in different processes from sharing a temporary file.
    const std::string temp = target + ".tmp-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    // Mode 0600 matters to the reader: TakeRuntimeFile refuses a file with any group or other
    // permission.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The content is flushed to disk before the rename gives it its final name.
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool TakeRuntimeFile(const std::string& name, std::string* bytes, size_t limit) {
    if (!PlainName(name) || !bytes) return false;
    bytes->clear();
    const std::string dir = DeviceRuntimeDirectory();
    if (!SafeDirectory(dir)) return false;
    const std::string path = dir + "/" + name;
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A link in its place is nobody's hand-over: take it away.
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path.c_str());
        return false;
    }
    struct stat st{};
    // Checked on the open descriptor, so the answers concern the very file being read. With a
    // limit of 100, a file of 100 bytes passes and one of 101 doesn't.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0 &&
              static_cast<size_t>(st.st_size) <= limit;
    if (ok) {
        std::string data(static_cast<size_t>(st.st_size), '\0');
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // Drops the unused tail if the file ended before its reported size.
        data.resize(done);
        *bytes = std::move(data);
    }
    ::close(fd);
    ::unlink(path.c_str());
    // Once opened, the file has been unlinked even when the checks refused it; bytes is then
    // empty.
    return ok;
}

}  // namespace platform
