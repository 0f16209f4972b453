/*
 * Wraps a system heap that is made on the first Alloc and keeps a running total of block sizes.
 * Alloc, Realloc and Free adjust m_bytesInUse, and Compact relies on it: at zero the whole heap is
 * destroyed, and a later Alloc makes a new one.
 */
#include "base/PrivateHeap.h"

#include "platform/memory.h"

PrivateHeap::PrivateHeap(HANDLE heap) : m_heap(heap), m_owned(heap == nullptr) {}

PrivateHeap::~PrivateHeap() { Destroy(); }

int PrivateHeap::OnLowMemory(SIZE_T) { return 0; }

BOOL PrivateHeap::Create(SIZE_T initialSize, SIZE_T maximumSize) {
    // Destroy takes the same non-recursive lock, so it must finish before the guard below.
    Destroy();
    std::lock_guard<std::mutex> guard(m_createLock);
    m_heap = HeapCreate(0, initialSize, maximumSize);
    m_owned = TRUE;
    return m_heap != nullptr;
}

BOOL PrivateHeap::EnsureHeap() {
    if (m_heap) return TRUE;
    std::lock_guard<std::mutex> guard(m_createLock);
    // Another thread may have made the heap while this one waited for the lock.
    if (m_heap) return TRUE;
    m_heap = HeapCreate(0, kInitialSize, 0);
    m_owned = TRUE;
    return m_heap != nullptr;
}

void* PrivateHeap::Alloc(SIZE_T size) {
    if (!EnsureHeap()) return nullptr;
    void* block = HeapAlloc(m_heap, 0, size);
    if (!block && OnLowMemory(size)) block = HeapAlloc(m_heap, 0, size);
    // Counts the size the heap reports, the same measure Free subtracts.
    if (block) m_bytesInUse += HeapSize(m_heap, 0, block);
    return block;
}

void* PrivateHeap::Realloc(void* block, SIZE_T size, BOOL inPlaceOnly) {
    if (!block) return Alloc(size);
    if (!m_heap) return nullptr;
    const DWORD flags = inPlaceOnly ? HEAP_REALLOC_IN_PLACE_ONLY : 0;
    // Read beforehand, because the old block may be gone after a successful reallocation.
    const SIZE_T oldSize = HeapSize(m_heap, 0, block);
    if (oldSize == static_cast<SIZE_T>(-1)) return nullptr;   // not a block of this heap
    void* result = HeapReAlloc(m_heap, flags, block, size);
    if (!result && OnLowMemory(size)) result = HeapReAlloc(m_heap, flags, block, size);
    if (result) {
        m_bytesInUse += HeapSize(m_heap, 0, result);
        m_bytesInUse -= oldSize;
    }
    return result;
}

BOOL PrivateHeap::Free(void* block) {
    if (!block || !m_heap) return FALSE;
    const SIZE_T size = HeapSize(m_heap, 0, block);
    if (size == static_cast<SIZE_T>(-1) || !HeapFree(m_heap, 0, block)) return FALSE;
    m_bytesInUse -= size;
    return TRUE;
}

UINT PrivateHeap::Compact() {
    if (!m_heap) return 0;
    if (m_bytesInUse != 0) return HeapCompact(m_heap, 0);
    Destroy();
    return 0;
}

void PrivateHeap::Destroy() {
    std::lock_guard<std::mutex> guard(m_createLock);
    // A heap that was handed in is only let go, not destroyed.
    if (m_heap && m_owned) HeapDestroy(m_heap);
    m_heap = nullptr;
    m_bytesInUse = 0;
}
