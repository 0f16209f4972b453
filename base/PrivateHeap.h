#pragma once
#include <atomic>
#include <mutex>

#include "platform/types.h"

// A private heap that counts the bytes of its live blocks and can be given
// back to the system when it is empty (Compact). Created on first use unless
// an existing heap was handed in.
class PrivateHeap {
public:
    static constexpr SIZE_T kInitialSize = 0x40000;   // 256 KB

    explicit PrivateHeap(HANDLE heap = nullptr);      // a given heap is used, not owned
    virtual ~PrivateHeap();

    // Called when an allocation failed; nonzero asks for one more try.
    virtual int OnLowMemory(SIZE_T bytes);

    BOOL Create(SIZE_T initialSize, SIZE_T maximumSize);
    void* Alloc(SIZE_T size);
    void* Realloc(void* block, SIZE_T size, BOOL inPlaceOnly);
    BOOL Free(void* block);
    UINT Compact();                                    // 0 and the heap destroyed when empty
    void Destroy();

    HANDLE GetHandle() const { return m_heap; }
    SIZE_T GetBytesInUse() const { return m_bytesInUse; }
    BOOL IsOwned() const { return m_owned; }

    PrivateHeap(const PrivateHeap&) = delete;
    PrivateHeap& operator=(const PrivateHeap&) = delete;

private:
    BOOL EnsureHeap();

    // Several threads may decode into the same heap: the counter is shared
    // and the heap is made once under the lock.
    std::atomic<HANDLE> m_heap{nullptr};
    std::atomic<SIZE_T> m_bytesInUse{0};
    std::mutex m_createLock;
    BOOL m_owned = FALSE;
};
