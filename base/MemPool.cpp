/*
 * Hands out memory from the current block by moving an offset forward, and takes a new block when
 * a request does not fit. The blocks are listed in a growing array so that FreeAll can return
 * them, to the private heap if one was given and otherwise to the C heap.
 */
#include "base/MemPool.h"

#include <cstdlib>
#include <cstring>

#include "base/DynArray.h"
#include "base/PrivateHeap.h"
#include "platform/memory.h"
#include "platform/wstring.h"

namespace {

// Keeps block sizes within the DWORD fields.
constexpr SIZE_T kMaxRequest = 0x7FFFFFFF;

void* TakeBlock(PrivateHeap* heap, SIZE_T size) {
    if (heap) return heap->Alloc(size);
    return platform::AllocationShouldFail() ? nullptr : std::malloc(size);
}

void GiveBlock(PrivateHeap* heap, void* block) {
    if (heap) {
        heap->Free(block);
    } else {
        std::free(block);
    }
}

}  // namespace

// An offset beyond the block size makes the first Alloc take a block, even for 0 bytes.
MemPool::MemPool(DWORD blockSize, PrivateHeap* heap)
    : m_heap(heap), m_blockSize(blockSize), m_used(blockSize + 1), m_currentBlockSize(blockSize) {}

MemPool::~MemPool() { FreeAll(); }

void* MemPool::Alloc(SIZE_T n) {
    if (n > kMaxRequest) return nullptr;
    // 64-bit arithmetic: used + n cannot wrap.
    if (static_cast<uint64_t>(m_used) + n >= m_currentBlockSize) {
        // A request larger than the block size gets a block of its own size. The rest of the
        // previous block is no longer used.
        const SIZE_T size = n > m_blockSize ? n : m_blockSize;
        void* block = TakeBlock(m_heap, size ? size : 1);
        if (!block) {
            m_used = m_currentBlockSize + 1;
            return nullptr;
        }
        void* grown = GrowArray(20, m_blocks, 1, sizeof(void*), &m_blockCount, &m_blocksCapacity, m_heap);
        if (!grown) {
            // A block that cannot be listed would never be freed, so it goes back at once.
            GiveBlock(m_heap, block);
            return nullptr;
        }
        m_blocks = static_cast<void**>(grown);
        m_blocks[m_blockCount - 1] = block;
        m_totalBytes += static_cast<DWORD>(size);
        m_currentBlock = static_cast<BYTE*>(block);
        m_currentBlockSize = static_cast<DWORD>(size);
        m_used = 0;
    }
    void* result = m_currentBlock + m_used;
    // Rounds up for the next caller: with 8-byte pointers, 13 bytes from offset 0 move it to 16.
    // The cap below matters for odd block sizes, and a capped offset sends the next request to a
    // new block.
    const uint64_t next = (static_cast<uint64_t>(m_used) + n + kAlignment - 1) & ~uint64_t{kAlignment - 1};
    m_used = next > m_currentBlockSize ? m_currentBlockSize : static_cast<DWORD>(next);
    return result;
}

void* MemPool::AllocZeroed(SIZE_T n) {
    void* p = Alloc(n);
    if (p) std::memset(p, 0, n);
    return p;
}

WCHAR* MemPool::StrDup(const WCHAR* text) {
    const SIZE_T length = text ? wcslen(text) : 0;
    auto* copy = static_cast<WCHAR*>(Alloc((length + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    if (length) std::memcpy(copy, text, length * sizeof(WCHAR));
    copy[length] = 0;
    return copy;
}

void MemPool::FreeAll() {
    for (int i = 0; i < m_blockCount; ++i) GiveBlock(m_heap, m_blocks[i]);
    FreeArrayData(m_blocks, m_heap);
    m_blocks = nullptr;
    m_blocksCapacity = 0;
    m_blockCount = 0;
    m_totalBytes = 0;
    m_currentBlock = nullptr;
    m_currentBlockSize = m_blockSize;
    m_used = m_blockSize + 1;
}
