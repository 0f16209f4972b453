/*
 * Shares a screen's pixels and a small header between the process that draws and the one that
 * shows. Create fills sealed memory and then publishes a file that names it; Open follows that
 * file through /proc and checks the memory before it trusts any size in it. After that the two
 * sides meet only in the header's damage and frames words, which change by atomic operations and
 * need no lock. The drawer adds rectangles, and the shower takes their union and leaves the word
 * empty.
 */
#include "platform/src/SharedSurface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/src/liveprocess.h"
#include "platform/src/littleendian.h"

namespace platform {

namespace {

constexpr uint32_t kMagic = 0x52435353;   // "SSCR"

// Each side must lie in 0 to 65535; the callers clip to the screen, which is at most 4096 wide and
// high. The rectangle 0, 0, 240, 320 becomes 0x014000F000000000: 320 is 0x0140 in the top 16 bits
// and 240 is 0x00F0 below it.
uint64_t Pack(const RECT& r) {
    return static_cast<uint64_t>(static_cast<uint16_t>(r.left)) |
           static_cast<uint64_t>(static_cast<uint16_t>(r.top)) << 16 |
           static_cast<uint64_t>(static_cast<uint16_t>(r.right)) << 32 |
           static_cast<uint64_t>(static_cast<uint16_t>(r.bottom)) << 48;
}

RECT Unpack(uint64_t v) {
    return RECT{static_cast<LONG>(v & 0xFFFF), static_cast<LONG>((v >> 16) & 0xFFFF),
                static_cast<LONG>((v >> 32) & 0xFFFF), static_cast<LONG>((v >> 48) & 0xFFFF)};
}

// The word 0 unpacks to a rectangle of no width, so it counts as empty here and can stand for no
// damage.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The offsets 32 and 40 are multiples of 8 in a page-aligned mapping, which the 64-bit atomic
// operations need.
uint64_t* DamageWord(uint8_t* data) { return reinterpret_cast<uint64_t*>(data + 32); }
uint64_t* FramesWord(uint8_t* data) { return reinterpret_cast<uint64_t*>(data + 40); }

}  // namespace

std::shared_ptr<SharedSurface> SharedSurface::Create(const std::string& path, int width, int height) {
    if (width < 1 || height < 1 || width > kLargest || height > kLargest) return nullptr;
    // Two bytes a pixel, rounded up to a multiple of four: a width of 3 needs 6 bytes and gets a
    // stride of 8.
    const int stride = (width * 2 + 3) & ~3;
    const size_t size = kHeader + static_cast<size_t>(stride) * static_cast<size_t>(height);
    // The pixels live in sealed memory: its size can never change again, so
    // no one who maps it can be made to fault by a file cut short.
    const int fd = ::memfd_create("screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    // The size is set before the seals, as F_SEAL_GROW would refuse it afterwards. F_SEAL_SEAL
    // closes the set, so nobody can add a seal against writing later.
    void* data = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                         ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0
                     ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // From here the object owns the descriptor and the mapping, so the failure return further down
    // releases both through the destructor.
    std::shared_ptr<SharedSurface> s(new SharedSurface);
    s->m_path = path;
    s->m_fd = fd;
    s->m_data = static_cast<uint8_t*>(data);
    s->m_size = size;
    s->m_width = width;
    s->m_height = height;
    s->m_stride = stride;
    s->m_pid = ::getpid();
    s->m_start = OwnStartTime();
    uint8_t* h = s->m_data;
    le::Put32(h + 4, 1);
    le::Put32(h + 8, static_cast<uint32_t>(width));
    le::Put32(h + 12, static_cast<uint32_t>(height));
    le::Put32(h + 16, static_cast<uint32_t>(stride));
    le::Put32(h + 20, static_cast<uint32_t>(s->m_pid));
    le::Put64(h + 24, s->m_start);
    // The whole screen starts as damaged, so the first TakeDamage yields all of it.
    __atomic_store_n(DamageWord(h), Pack(RECT{0, 0, width, height}), __ATOMIC_RELEASE);
    // The magic is stored last, after the fields it vouches for.
    __atomic_store_n(reinterpret_cast<uint32_t*>(h), kMagic, __ATOMIC_RELEASE);
    // Where the others find it: a small file naming our process and the
    // memory's descriptor, made under a temporary name and renamed when whole.
    const std::string line = std::to_string(s->m_pid) + " " + std::to_string(fd) + "\n";
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    const bool written = out >= 0 && ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (out >= 0) ::close(out);
    struct stat named{};
    // The rename swaps the name in one step, so a process opening the path finds the old line or
    // the new one, never half of one.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0 || ::stat(path.c_str(), &named) != 0) {
        ::unlink(temporary.c_str());
        return nullptr;
    }
    // Replaced compares against this identity later.
    s->m_nameIno = named.st_ino;
    s->m_nameDev = named.st_dev;
    return s;
}

std::shared_ptr<SharedSurface> SharedSurface::Open(const std::string& path) {
    // The file names the process and the descriptor of its sealed memory.
    const int named = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (named < 0) return nullptr;
    struct stat st{};
    char text[64] = {};
    // A file of 64 bytes or more is turned down, so the line fits in text with its closing zero.
    const bool mine = ::fstat(named, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                      st.st_size < static_cast<off_t>(sizeof text);
    const ino_t nameIno = st.st_ino;
    const dev_t nameDev = st.st_dev;
    const ssize_t n = mine ? ::read(named, text, sizeof text - 1) : -1;
    ::close(named);
    long long pid = 0, number = 0;
    char end = 0;
    // The third conversion must be the line's end, which shows the number was not cut off: "1234
    // 7\n" gives process 1234 and descriptor 7, while "1234 7" gives only two conversions and
    // fails.
    if (n <= 0 || std::sscanf(text, "%lld %lld%c", &pid, &number, &end) != 3 || end != '\n' || pid <= 0 ||
        number < 0 || pid > INT32_MAX || number > INT32_MAX)
        return nullptr;
    const std::string memory = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(number);
    // Opening the /proc entry makes a descriptor of our own for the same memory, so the mapping
    // outlives the owner's.
    const int fd = ::open(memory.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Only memory whose size is sealed: a peer that could shrink it under our map could fault us.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::getuid() || static_cast<size_t>(st.st_size) < kHeader) {
        ::close(fd);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<SharedSurface> s(new SharedSurface);
    s->m_path = path;
    s->m_fd = fd;
    s->m_data = static_cast<uint8_t*>(data);
    s->m_size = size;
    s->m_nameIno = nameIno;
    s->m_nameDev = nameDev;
    const uint8_t* h = s->m_data;
    const uint32_t width = le::Get32(h + 8), height = le::Get32(h + 12), stride = le::Get32(h + 16);
    // The order matters: width is bounded before it is doubled, so the product cannot wrap, and
    // stride and height are bounded before the last test, which keeps the rows inside the mapping.
    const bool ok = __atomic_load_n(reinterpret_cast<const uint32_t*>(h), __ATOMIC_ACQUIRE) == kMagic &&
                    le::Get32(h + 4) == 1 && width >= 1 && height >= 1 && width <= kLargest &&
                    height <= kLargest && stride >= width * 2 && stride % 4 == 0 &&
                    stride <= static_cast<uint32_t>(kLargest) * 4 &&
                    kHeader + static_cast<size_t>(stride) * height <= size;
    if (!ok) return nullptr;   // the destructor unmaps
    s->m_width = static_cast<int>(width);
    s->m_height = static_cast<int>(height);
    s->m_stride = static_cast<int>(stride);
    // Owner and start time come from the memory's header, not from the naming file.
    s->m_pid = static_cast<pid_t>(le::Get32(h + 20));
    s->m_start = le::Get64(h + 24);
    return s;
}

SharedSurface::~SharedSurface() {
    if (m_data) ::munmap(m_data, m_size);
    if (m_fd >= 0) ::close(m_fd);
}

bool SharedSurface::Whole() const {
    struct stat st{};
    return ::fstat(m_fd, &st) == 0 && static_cast<size_t>(st.st_size) >= m_size;
}

bool SharedSurface::Replaced() const {
    struct stat now{};
    // A path that is gone, or cannot be examined, counts as replaced.
    if (::stat(m_path.c_str(), &now) != 0) return true;
    return now.st_ino != m_nameIno || now.st_dev != m_nameDev;
}

// Grows the damage to the smallest rectangle that holds both old and new. With 10, 10, 20, 20
// waiting, adding 15, 5, 30, 12 leaves 10, 5, 30, 20. An area wholly off the screen changes
// nothing and counts no frame.
void SharedSurface::AddDamage(const RECT& area) {
    RECT r{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, m_width),
           std::min<LONG>(area.bottom, m_height)};
    if (Empty(r)) return;
    uint64_t* word = DamageWord(m_data);
    uint64_t old = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    for (;;) {
        RECT next = r;
        const RECT before = Unpack(old);
        if (!Empty(before))
            next = RECT{std::min(before.left, r.left), std::min(before.top, r.top), std::max(before.right, r.right),
                        std::max(before.bottom, r.bottom)};
        // When another thread or process changed the word first, the exchange fails and puts the
        // current value in old, so the next round merges with that. If the damage was taken
        // meanwhile, old is 0 and r goes in alone.
        if (__atomic_compare_exchange_n(word, &old, Pack(next), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) break;
    }
    // Counted after the damage is in place, so whoever sees the new count can also take its area.
    __atomic_add_fetch(FramesWord(m_data), 1, __ATOMIC_ACQ_REL);
}

bool SharedSurface::TakeDamage(RECT* area) {
    // Reading and clearing are one step, so damage added at the same moment lands in this take or
    // the next and is not lost.
    const RECT r = Unpack(__atomic_exchange_n(DamageWord(m_data), 0, __ATOMIC_ACQ_REL));
    // Clipped again because other processes can write the word; a caller may index rows by the
    // result.
    const RECT bounded{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, m_width),
                       std::min<LONG>(r.bottom, m_height)};
    if (area) *area = bounded;
    return !Empty(bounded);
}

uint64_t SharedSurface::Frames() const { return __atomic_load_n(FramesWord(m_data), __ATOMIC_ACQUIRE); }

}  // namespace platform
