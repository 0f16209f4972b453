/*
 * Provides Win32-style heap, virtual and local memory calls on top of the C run-time, mmap and
 * sysconf. A heap handle is looked up in a registry, which yields shared ownership of the heap,
 * and the call then works under that heap's own lock. Virtual memory keeps a map of reservations
 * that commit, decommit and release are checked against, while local blocks carry their size in a
 * header just before the memory. The allocating calls also ask a shared failure injector whether
 * to pretend that memory has run out. Failures are reported through SetLastError and the return
 * value.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// --- failure injection -----------------------------------------------------

struct Injector {
    // Guards the fields below. HeapReAlloc takes it while holding a heap's lock, so nothing may
    // lock a heap while holding this one.
    std::mutex lock;
    bool active = false;
    // Requests still to be let through before the failures begin.
    unsigned successes = 0;
    unsigned failures = 0;
    // Failures handed out since the last FailAllocationsAfter; it outlives the end of the
    // injection so it can be read afterwards.
    unsigned failed = 0;
};

// Created on first use and not deleted, so allocations made by static destructors at exit still
// find it.
Injector& TheInjector() {
    static Injector* injector = new Injector;
    return *injector;
}

// --- heaps -----------------------------------------------------------------

struct Heap {
    std::mutex lock;
    std::unordered_map<void*, SIZE_T> blocks;   // block -> size asked for
    // Sum of the sizes in blocks. Both change under lock and must change together, since RoomFor
    // subtracts a block's size from this total.
    SIZE_T inUse = 0;
    // Nothing is set aside for it; it only gives HeapCompact a limit when the heap has no maximum.
    SIZE_T initialSize = 0;
    SIZE_T maximumSize = 0;                     // 0 = growable
    bool isProcessHeap = false;
};

// A heap's handle is the address of its Heap object, so handles are unique among the heaps
// registered at one time.
struct HeapRegistry {
    std::mutex lock;
    std::unordered_map<HANDLE, std::shared_ptr<Heap>> heaps;
    HANDLE processHeap = nullptr;
};

HeapRegistry& Heaps() {
    static HeapRegistry* registry = new HeapRegistry;   // lives for the whole process
    return *registry;
}

// Returns a shared reference so the Heap object, with its mutex, outlives the registry lock even
// if HeapDestroy removes the entry meanwhile. The registry lock is dropped before the caller locks
// the heap, so the two are not held together.
std::shared_ptr<Heap> FindHeap(HANDLE handle) {
    HeapRegistry& r = Heaps();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.heaps.find(handle);
    return it == r.heaps.end() ? nullptr : it->second;
}

// Tells whether a block of oldSize may become newSize; a new block passes 0 as oldSize. With a
// maximum of 100, 70 in use and an old size of 20, the others take 50, so 50 fits and 51 does not.
// Subtracting from the maximum instead of adding the sizes keeps a huge newSize from wrapping
// round.
bool RoomFor(const Heap& heap, SIZE_T oldSize, SIZE_T newSize) {
    if (heap.maximumSize == 0) return true;
    SIZE_T others = heap.inUse - oldSize;
    return newSize <= heap.maximumSize && others <= heap.maximumSize - newSize;
}

// --- virtual memory --------------------------------------------------------

struct Region {
    SIZE_T size;
};

struct VirtualRegistry {
    std::mutex lock;
    std::map<uintptr_t, Region> regions;   // reservation base -> its size
};

VirtualRegistry& Regions() {
    static VirtualRegistry* registry = new VirtualRegistry;
    return *registry;
}

SIZE_T PageSize() {
    static const SIZE_T size = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    return size;
}

// Looks only at the low byte, so modifier bits above it are ignored. An unknown value returns
// false and leaves *prot unset.
bool ProtectionFor(DWORD protect, int* prot) {
    switch (protect & 0xFF) {
        case PAGE_NOACCESS: *prot = PROT_NONE; return true;
        case PAGE_READONLY: *prot = PROT_READ; return true;
        case PAGE_READWRITE: *prot = PROT_READ | PROT_WRITE; return true;
        case PAGE_EXECUTE: *prot = PROT_EXEC; return true;
        case PAGE_EXECUTE_READ: *prot = PROT_READ | PROT_EXEC; return true;
        case PAGE_EXECUTE_READWRITE: *prot = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
        default: return false;
    }
}

// The reservation holding [start, start + size), or end().
std::map<uintptr_t, Region>::iterator RegionHolding(VirtualRegistry& r, uintptr_t start, SIZE_T size) {
    // upper_bound gives the first reservation based beyond start, so the one before it is the only
    // candidate that can contain start.
    auto it = r.regions.upper_bound(start);
    if (it == r.regions.begin()) return r.regions.end();
    --it;
    const uintptr_t base = it->first;
    // Compares offsets, not end addresses, so a large size cannot wrap. For a base of 0x10000 and
    // a size of 0x3000, a start of 0x12000 leaves 0x1000 bytes: a size of 0x1000 is accepted,
    // 0x2000 refused. A range must lie within one reservation, even when two are adjacent.
    if (start < base || start - base > it->second.size || size > it->second.size - (start - base)) {
        return r.regions.end();
    }
    return it;
}

// --- local memory ----------------------------------------------------------

struct alignas(16) LocalHeader {
    // The 16-byte alignment makes the header's size a multiple of 16, so the memory after it is
    // aligned as well as the header itself.
    SIZE_T size;
    SIZE_T magic;
};
// Written by LocalAlloc and checked by LocalFree to recognise its own blocks.
constexpr SIZE_T kLocalMagic = 0x4C4D454DU;

}  // namespace

namespace platform {

// Lets the next successes requests through, fails the following failures requests, then switches
// itself off. With 2 and 1, the third request fails and the fourth succeeds. A new call replaces
// any plan still running and restarts the count.
void FailAllocationsAfter(unsigned successes, unsigned failures) {
    Injector& in = TheInjector();
    std::lock_guard<std::mutex> guard(in.lock);
    in.active = true;
    in.successes = successes;
    in.failures = failures;
    in.failed = 0;
}

void StopFailingAllocations() {
    Injector& in = TheInjector();
    std::lock_guard<std::mutex> guard(in.lock);
    in.active = false;
}

// Every call uses up one step of the plan, so an allocating function must ask once per request,
// after the argument checks whose failures should not count.
bool AllocationShouldFail() {
    Injector& in = TheInjector();
    std::lock_guard<std::mutex> guard(in.lock);
    if (!in.active) return false;
    if (in.successes > 0) {
        --in.successes;
        return false;
    }
    // The plan is used up only when a request arrives after the last failure; that request
    // succeeds.
    if (in.failures == 0) {
        in.active = false;
        return false;
    }
    --in.failures;
    ++in.failed;
    return true;
}

unsigned FailedAllocationCount() {
    Injector& in = TheInjector();
    std::lock_guard<std::mutex> guard(in.lock);
    return in.failed;
}

// Counts the sizes callers asked for, not what the C run-time really set aside. An unknown handle
// gives 0, the same as an empty heap.
SIZE_T HeapBytesInUse(HANDLE handle) {
    auto heap = FindHeap(handle);
    if (!heap) return 0;
    std::lock_guard<std::mutex> guard(heap->lock);
    return heap->inUse;
}

SIZE_T HeapBlockCount(HANDLE handle) {
    auto heap = FindHeap(handle);
    if (!heap) return 0;
    std::lock_guard<std::mutex> guard(heap->lock);
    return heap->blocks.size();
}

}  // namespace platform

HANDLE HeapCreate(DWORD, SIZE_T initialSize, SIZE_T maximumSize) {
    auto heap = std::make_shared<Heap>();
    heap->initialSize = initialSize;
    heap->maximumSize = maximumSize;
    if (maximumSize != 0 && initialSize > maximumSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Must be read before the move below, which empties the pointer.
    HANDLE handle = heap.get();
    HeapRegistry& r = Heaps();
    std::lock_guard<std::mutex> guard(r.lock);
    r.heaps.emplace(handle, std::move(heap));
    return handle;
}

// The heap is made on the first call, under the registry lock, so threads racing to be first get
// the same handle. It has no maximum and HeapDestroy refuses it.
HANDLE GetProcessHeap() {
    HeapRegistry& r = Heaps();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.processHeap) {
        auto heap = std::make_shared<Heap>();
        heap->isProcessHeap = true;
        r.processHeap = heap.get();
        r.heaps.emplace(r.processHeap, std::move(heap));
    }
    return r.processHeap;
}

BOOL HeapDestroy(HANDLE handle) {
    std::shared_ptr<Heap> heap;
    {
        HeapRegistry& r = Heaps();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.heaps.find(handle);
        if (it == r.heaps.end() || it->second->isProcessHeap) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Taking the entry out first makes later lookups fail. The registry lock ends with this
        // scope, before the heap's lock is awaited, so a busy heap does not hold up the others.
        heap = std::move(it->second);
        r.heaps.erase(it);
    }
    // Waits for a call already working on this heap. The guard is declared after heap and so
    // unlocks before the last reference can delete the mutex.
    std::lock_guard<std::mutex> guard(heap->lock);
    for (auto& block : heap->blocks) std::free(block.first);
    heap->blocks.clear();
    heap->inUse = 0;
    return TRUE;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
    auto heap = FindHeap(handle);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (platform::AllocationShouldFail()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(heap->lock);
    if (!RoomFor(*heap, 0, bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A request for 0 bytes takes one byte, so it still returns a distinct non-null block; its
    // recorded size stays 0.
    void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes ? bytes : 1)
                                              : std::malloc(bytes ? bytes : 1);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    heap->blocks.emplace(block, bytes);
    heap->inUse += bytes;
    return block;
}

LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID block, SIZE_T bytes) {
    auto heap = FindHeap(handle);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(heap->lock);
    auto it = heap->blocks.find(block);
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Copied now because the map entry is overwritten or erased before the zeroing and the total
    // need the old size.
    const SIZE_T oldSize = it->second;
    if (platform::AllocationShouldFail() || !RoomFor(*heap, oldSize, bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* result;
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
        // Only within the memory the block already has.
        if (bytes > malloc_usable_size(block)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        result = block;
        it->second = bytes;
    } else {
        // On failure realloc leaves the old block intact, and its map entry has not been touched
        // yet, so the caller can go on using it.
        result = std::realloc(block, bytes ? bytes : 1);
        if (!result) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Erase before emplace: if realloc kept the address, emplace would find the old entry and
        // leave the old size in it.
        heap->blocks.erase(it);
        heap->blocks.emplace(result, bytes);
    }
    // Clears only the growth: from 10 to 16 bytes, bytes 10 to 15 become zero.
    if ((flags & HEAP_ZERO_MEMORY) && bytes > oldSize) {
        std::memset(static_cast<BYTE*>(result) + oldSize, 0, bytes - oldSize);
    }
    heap->inUse = heap->inUse - oldSize + bytes;
    return result;
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID block) {
    auto heap = FindHeap(handle);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Freeing null succeeds, but only after the handle has been found valid.
    if (!block) return TRUE;
    std::lock_guard<std::mutex> guard(heap->lock);
    auto it = heap->blocks.find(block);
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    heap->inUse -= it->second;
    heap->blocks.erase(it);
    std::free(block);
    return TRUE;
}

// Returns the size asked for. Failure is the largest SIZE_T because 0 is a valid size.
SIZE_T HeapSize(HANDLE handle, DWORD, LPCVOID block) {
    auto heap = FindHeap(handle);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<SIZE_T>(-1);
    }
    std::lock_guard<std::mutex> guard(heap->lock);
    auto it = heap->blocks.find(const_cast<LPVOID>(block));
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<SIZE_T>(-1);
    }
    return it->second;
}

UINT HeapCompact(HANDLE handle, DWORD) {
    auto heap = FindHeap(handle);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(heap->lock);
    // Blocks come from the C run-time, so nothing is held free inside the
    // heap: the answer is the room left before the heap would have to grow.
    SIZE_T limit = heap->maximumSize ? heap->maximumSize : heap->initialSize;
    // With a limit of 4096, 1000 bytes in use leave 3096, and 5000 leave 0 instead of wrapping.
    SIZE_T room = limit > heap->inUse ? limit - heap->inUse : 0;
    // Lets a caller tell an answer of 0 from a failure, which also returns 0.
    SetLastError(NO_ERROR);
    return room > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UINT>(room);
}

// Without MEM_RESERVE, a non-null address commits pages in an existing reservation; any other
// request makes a new mapping and records it.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    int prot;
    if (size == 0 || !ProtectionFor(protect, &prot) || !(type & (MEM_COMMIT | MEM_RESERVE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const SIZE_T page = PageSize();
    // Refusing sizes above half the range keeps the page rounding of a new reservation from
    // wrapping.
    if (size > (static_cast<SIZE_T>(-1) >> 1)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (platform::AllocationShouldFail()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    VirtualRegistry& r = Regions();
    std::lock_guard<std::mutex> guard(r.lock);
    if (address && !(type & MEM_RESERVE)) {
        // Commit pages of an existing reservation.
        uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
        // Every page touched is included. With 4096-byte pages, 0x10F00 plus 0x200 gives the range
        // 0x10000 to 0x12000, which is two pages.
        uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
        if (RegionHolding(r, start, end - start) == r.regions.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return nullptr;
        }
        if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return reinterpret_cast<void*>(start);
    }
    // A new reservation, committed at once with MEM_COMMIT.
    const SIZE_T rounded = (size + page - 1) & ~(page - 1);
    // Pages only reserved are mapped without access; the commit path opens them later with
    // mprotect.
    const int mapProt = (type & MEM_COMMIT) ? prot : PROT_NONE;
    void* base = mmap(address, rounded, mapProt, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The address is only a hint without MAP_FIXED, so the kernel may choose another place. That
    // mapping is given back, because a caller naming an address must get exactly that one.
    if (address && base != address) {
        munmap(base, rounded);
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    r.regions[reinterpret_cast<uintptr_t>(base)] = Region{rounded};
    return base;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    const SIZE_T page = PageSize();
    VirtualRegistry& r = Regions();
    std::lock_guard<std::mutex> guard(r.lock);
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    // The type must match exactly; release and decommit combined fall through to the invalid
    // parameter error. Release needs the reservation's base and a size of 0, and gives up the
    // whole of it.
    if (type == MEM_RELEASE) {
        auto it = r.regions.find(at);
        if (it == r.regions.end() || size != 0) {
            SetLastError(it == r.regions.end() ? ERROR_INVALID_ADDRESS : ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        munmap(address, it->second.size);
        r.regions.erase(it);
        return TRUE;
    }
    if (type == MEM_DECOMMIT) {
        uintptr_t start = at & ~(page - 1);
        uintptr_t end;
        // Size 0 means the whole reservation, so the address must then be its base.
        if (size == 0) {
            auto it = r.regions.find(at);
            if (it == r.regions.end()) {
                SetLastError(ERROR_INVALID_ADDRESS);
                return FALSE;
            }
            end = at + it->second.size;
        } else {
            end = (at + size + page - 1) & ~(page - 1);
        }
        if (RegionHolding(r, start, end - start) == r.regions.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        // Decommitted pages read as zero when committed again.
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        // Touching the pages now faults until VirtualAlloc commits them again; the reservation
        // stays recorded.
        mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // The size test comes first so that adding the header cannot wrap, and a request it refuses
    // uses up no injected step.
    if (bytes > static_cast<SIZE_T>(-1) - sizeof(LocalHeader) || platform::AllocationShouldFail()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* raw = (flags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(LocalHeader) + bytes)
                                        : std::malloc(sizeof(LocalHeader) + bytes);
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<LocalHeader*>(raw);
    header->size = bytes;
    header->magic = kLocalMagic;
    // Callers get the memory just past the header; LocalFree and LocalSize step back one header to
    // find it.
    return header + 1;
}

// Returns null on success and the same pointer on failure, so a non-null result means the block
// was not freed.
HLOCAL LocalFree(HLOCAL memory) {
    if (!memory) return nullptr;
    auto* header = static_cast<LocalHeader*>(memory) - 1;
    if (header->magic != kLocalMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    header->magic = 0;
    std::free(header);
    return nullptr;
}

SIZE_T LocalSize(HLOCAL memory) {
    if (!memory) return 0;
    return (static_cast<LocalHeader*>(memory) - 1)->size;
}

// ---- Memory figures

namespace {

// Guards the two variables below, which SetMemoryStatus writes and GlobalMemoryStatus reads.
std::mutex g_statusLock;
bool g_statusSet = false;
MEMORYSTATUS g_status{};

DWORD Capped(unsigned long long bytes) { return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(bytes); }

}  // namespace

// Figures set through SetMemoryStatus win; otherwise they are worked out from the host's page
// counts.
void GlobalMemoryStatus(LPMEMORYSTATUS status) {
    if (!status) return;
    {
        std::lock_guard<std::mutex> lock(g_statusLock);
        if (g_statusSet) {
            *status = g_status;
            status->dwLength = sizeof *status;
            return;
        }
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const long total = ::sysconf(_SC_PHYS_PAGES), avail = ::sysconf(_SC_AVPHYS_PAGES);
    // sysconf returns -1 for a figure it cannot give; such a figure counts as 0.
    const unsigned long long page = pageSize > 0 ? static_cast<unsigned long long>(pageSize) : 0;
    const unsigned long long totalBytes = total > 0 ? page * static_cast<unsigned long long>(total) : 0;
    unsigned long long availBytes = avail > 0 ? page * static_cast<unsigned long long>(avail) : 0;
    // Keeps the load below from dropping under 0 and wrapping in unsigned arithmetic.
    if (availBytes > totalBytes) availBytes = totalBytes;
    std::memset(status, 0, sizeof *status);
    status->dwLength = sizeof *status;
    // With 1000 bytes in total and 250 available the load is 100 - 25 = 75. It uses the full
    // figures, before they are capped to 32 bits.
    status->dwMemoryLoad = totalBytes ? static_cast<DWORD>(100 - availBytes * 100 / totalBytes) : 0;
    status->dwTotalPhys = Capped(totalBytes);
    status->dwAvailPhys = Capped(availBytes);
    // A device process has a 2 GB address space and no page file.
    status->dwTotalVirtual = 0x80000000u;
    status->dwAvailVirtual = 0x80000000u;
}

namespace platform {

// Copies the figures, so the caller's structure need not stay alive; null goes back to the host's
// own.
void SetMemoryStatus(const MEMORYSTATUS* status) {
    std::lock_guard<std::mutex> lock(g_statusLock);
    g_statusSet = status != nullptr;
    if (status) g_status = *status;
}

}  // namespace platform

PVOID SecureZeroMemory(PVOID memory, SIZE_T bytes) {
    // explicit_bzero is used because a plain memset of memory that is not read again may be
    // optimised away.
    if (memory && bytes) explicit_bzero(memory, bytes);
    return memory;
}
