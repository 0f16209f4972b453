// Named mappings are files "mapping-<hash of the name>" in the runtime
// directory. Every handle holds a shared file lock on its file; a maker that
// can take the lock exclusively knows that nobody holds the name (what is
// there was left by ended programs) and starts it afresh, and the last
// holder to let go removes the file. Those decisions are made under the
// "mappings.lock" file lock, so that they never cross.

#include "platform/filemapping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/handles.h"
#include "platform/runtime.h"
#include "platform/wstring.h"

namespace {

// Gives programs Win32 shared memory on top of mmap. CreateFileMappingW sizes a descriptor, either
// an anonymous memfd or, for a name, a file that other processes can open too, and wraps it in a
// Mapping behind a handle. MapViewOfFile maps a range of it and records the address in a
// process-wide table, where UnmapViewOfFile finds it again. Each view shares ownership of its
// Mapping, so the descriptor stays open while a view of it remains.
constexpr uint64_t kLargestMapping = 1ull << 32;

// Holds "mappings.lock" for a scope.
class NamesLock {
public:
    NamesLock() {
        m_fd = ::open((platform::DeviceRuntimeDirectory() + "/mappings.lock").c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // The lock belongs to this opening of the file, not to the process, so threads exclude
        // each other too, and a thread that already holds one NamesLock would wait forever for a
        // second.
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~NamesLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    NamesLock(const NamesLock&) = delete;
    NamesLock& operator=(const NamesLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

class Mapping : public platform::KernelObject {
public:
    // Takes over the descriptor, which the destructor closes. An empty path marks an unnamed
    // mapping, with no file to remove.
    Mapping(int fd, size_t size, bool writable, std::string path)
        : m_fd(fd), m_size(size), m_writable(writable), m_path(std::move(path)) {}
    ~Mapping() override {
        if (!m_path.empty()) {
            NamesLock names;
            // Exclusive now means no other holder: the name goes with us.
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) ::unlink(m_path.c_str());
        }
        ::close(m_fd);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    int Fd() const { return m_fd; }
    size_t Size() const { return m_size; }
    bool Writable() const { return m_writable; }

private:
    int m_fd;
    size_t m_size;
    bool m_writable;
    std::string m_path;
};

struct View {
    std::shared_ptr<Mapping> mapping;
    void* base = nullptr;
    size_t length = 0;
};

struct Views {
    std::mutex lock;
    std::map<const void*, View> byAddress;   // by the address handed out
};

Views& V() {
    // Never deleted, so code that unmaps views while the process exits still finds the table.
    static auto* views = new Views;   // lives for the whole process
    return *views;
}

// Hashing gives any name, even one with slashes, a file name of fixed length. Programs meet under
// a name only if they compute the same hash, so a change here would keep them apart.
std::string MappingPath(const std::u16string& name) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : platform::ToUtf8(name)) h = (h ^ c) * 1099511628211ull;
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return platform::DeviceRuntimeDirectory() + "/mapping-" + hex;
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
    const uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if ((protect != PAGE_READONLY && protect != PAGE_READWRITE) || size == 0 || size > kLargestMapping) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool writable = protect == PAGE_READWRITE;
    if (!name || !name[0]) {
        const int fd = ::memfd_create("mapping", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            if (fd >= 0) ::close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Cleared so that a caller testing for ERROR_ALREADY_EXISTS does not see a stale value.
        SetLastError(0);
        return platform::MakeHandle(std::make_shared<Mapping>(fd, static_cast<size_t>(size), writable, ""));
    }
    const std::string path = MappingPath(name);
    // Held until the return, so no other maker or last holder can step in between opening the file
    // and settling on the shared lock.
    NamesLock names;
    const int fd = names.Held() ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    bool existed = true;
    uint64_t actual = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds the name: start it afresh (zeros), whatever an ended program left.
        existed = false;
        // Cutting to 0 first drops the old bytes; resizing straight to the new size would keep
        // them.
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            ::close(fd);
            ::unlink(path.c_str());
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        actual = size;
    } else {
        struct stat st{};
        ::fstat(fd, &st);
        // An existing mapping keeps its size: if the first maker chose 8192 and this caller asks
        // for 4096, the Mapping records 8192.
        actual = static_cast<uint64_t>(st.st_size);
    }
    ::flock(fd, LOCK_SH);
    HANDLE handle = platform::MakeHandle(std::make_shared<Mapping>(fd, static_cast<size_t>(actual), writable, path));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    return handle;
}

LPVOID MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto mapping = platform::LookupHandleAs<Mapping>(handle);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    // The offset is tested first so that the subtraction cannot wrap below zero.
    if (offset > mapping->Size() || (bytes && bytes > mapping->Size() - offset)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t length = bytes ? bytes : static_cast<size_t>(mapping->Size() - offset);
    if (length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap accepts only page-aligned offsets. With 4096-byte pages, offset 5000 and 100 bytes, the
    // map starts at 4096, spans 1004 bytes, and the caller gets base + 904.
    const uint64_t aligned = offset - offset % page;
    const size_t span = static_cast<size_t>(length + (offset - aligned));
    int prot = PROT_READ;
    int flags = MAP_SHARED;
    // Compared as a whole because in Win32 FILE_MAP_ALL_ACCESS contains the FILE_MAP_COPY bit; a
    // bit test would give such callers a private copy instead of shared memory.
    if (access == FILE_MAP_COPY) {
        prot |= PROT_WRITE;
        flags = MAP_PRIVATE;
    } else if ((access & FILE_MAP_WRITE) && mapping->Writable()) {
        prot |= PROT_WRITE;
    }
    void* base = ::mmap(nullptr, span, prot, flags, mapping->Fd(), static_cast<off_t>(aligned));
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* address = static_cast<char*>(base) + (offset - aligned);
    Views& v = V();
    std::lock_guard<std::mutex> guard(v.lock);
    // The caller knows only the adjusted address, while munmap needs the aligned base and the full
    // span.
    v.byAddress[address] = View{mapping, base, span};
    return address;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    // Declared outside the block so that dropping the last reference, which may wait for the names
    // lock, happens after the table's mutex is released.
    View view;
    {
        Views& v = V();
        std::lock_guard<std::mutex> guard(v.lock);
        auto it = v.byAddress.find(address);
        if (it == v.byAddress.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        // Erased before munmap: once unmapped, the address may be given to another thread, whose
        // new entry would then be the one removed.
        v.byAddress.erase(it);
    }
    ::munmap(view.base, view.length);
    return TRUE;   // the mapping goes with its last handle or view
}
