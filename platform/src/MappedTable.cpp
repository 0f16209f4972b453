/*
 * Maps a fixed-size file once per process and hands later callers the same object while the path
 * still names that file. At sets size and magic under the file's exclusive lock, so two processes
 * that meet a new file together do not clear it under each other. Work on the bytes belongs inside
 * a Guard, which takes the mutex first and the file lock second, and releases them in reverse.
 */
#include "platform/src/MappedTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/src/littleendian.h"

namespace platform {

MappedTable* MappedTable::At(const std::string& path, size_t size, uint32_t magic) {
    static std::mutex* lock = new std::mutex;
    static auto* tables = new std::map<std::string, MappedTable*>;   // live for the whole process
    static auto* replaced = new std::vector<MappedTable*>;            // and so do the ones replaced
    std::lock_guard<std::mutex> guard(*lock);
    auto it = tables->find(path);
    if (it != tables->end()) {
        // Still the file at that path? (A runtime directory may be removed and
        // made again; the old object stays, as a caller may still hold it.)
        struct stat now{}, mine{};
        // The open descriptor keeps the old inode in use, so a file made anew on the same device
        // cannot get the same number.
        if (::stat(path.c_str(), &now) == 0 && ::fstat(it->second->m_fd, &mine) == 0 && now.st_ino == mine.st_ino &&
            now.st_dev == mine.st_dev)
            return it->second;
        replaced->push_back(it->second);
        tables->erase(it);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::flock(fd, LOCK_EX);
    bool ok = true;
    if (static_cast<size_t>(st.st_size) != size) ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    void* data = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (data == MAP_FAILED) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(data);
    // A new file reads as zeros and so fails this test too, which gives it its magic.
    if (le::Get32(bytes) != magic) {
        std::memset(bytes, 0, size);
        le::Put32(bytes, magic);
    }
    ::flock(fd, LOCK_UN);
    auto* table = new MappedTable(fd, bytes, size);
    tables->emplace(path, table);
    return table;
}

MappedTable::Guard::Guard(MappedTable& table, bool exclusive) : m_table(table) {
    m_table.m_threads.lock();
    // A signal can interrupt the wait for another process; the lock is then asked for again.
    while (::flock(m_table.m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
}

MappedTable::Guard::~Guard() {
    ::flock(m_table.m_fd, LOCK_UN);
    m_table.m_threads.unlock();
}

}  // namespace platform
