#pragma once
#include "platform/types.h"

class PrivateHeap;

// Serves many small allocations that die together from a few large blocks;
// nothing is freed one piece at a time, everything goes with FreeAll.
// Allocations are aligned to pointer size.
class MemPool {
public:
    static constexpr DWORD kAlignment = sizeof(void*);

    explicit MemPool(DWORD blockSize = 4096, PrivateHeap* heap = nullptr);
    virtual ~MemPool();
    MemPool(const MemPool&) = delete;
    MemPool& operator=(const MemPool&) = delete;

    void* Alloc(SIZE_T n);
    void* AllocZeroed(SIZE_T n);
    WCHAR* StrDup(const WCHAR* text);       // null gives a fresh empty text
    void FreeAll();

    DWORD GetTotalBytes() const { return m_totalBytes; }
    int GetBlockCount() const { return m_blockCount; }

private:
    void** m_blocks = nullptr;
    int m_blocksCapacity = 0;
    PrivateHeap* m_heap = nullptr;
    DWORD m_blockSize;
    DWORD m_totalBytes = 0;
    int m_blockCount = 0;
    BYTE* m_currentBlock = nullptr;
    DWORD m_used;
    DWORD m_currentBlockSize;
};
