#pragma once
#include <atomic>

#include "platform/dib.h"
#include "platform/types.h"

class PrivateHeap;
struct BitmapDescriptor;

// Called between allocation retries so that caches can be dropped.
typedef int (*LowMemoryHandler)(int attempt, SIZE_T bytes, void* context);

// Routes big and bitmap allocations: very large blocks straight into
// virtual memory, others into an optional private heap (else the C
// run-time heap), counting what it holds and calling a low-memory handler
// between retries.
//
// Every block from Alloc is preceded by a header whose last word tells its
// kind: > 0 a virtual-memory block of that many bytes, 0 a block of the
// private heap, < 0 a C run-time block of minus that many bytes. The header
// is kBlockHeader bytes so that blocks keep the C run-time's alignment.
class Allocator {
public:
    static constexpr SIZE_T kBlockHeader = 16;
    static constexpr SIZE_T kVirtualThreshold = 0x400000;       // above: virtual memory
    static constexpr SIZE_T kRetryVirtualThreshold = 0x200000;  // on retry, from here on
    static constexpr SIZE_T kMaxRequest = 0x7FFFFFFF - kBlockHeader;

    explicit Allocator(PrivateHeap* heap = nullptr);
    virtual ~Allocator();

    virtual BOOL AllocBitmap(BitmapDescriptor* descriptor, int width, int height, int bitsPerPixel,
                             const DWORD* masksOrColors, int count, BOOL bitmapHandle);
    virtual void FreeBitmap(BitmapDescriptor* descriptor);
    virtual void* Alloc(SIZE_T size);
    virtual void* Realloc(void* block, SIZE_T size);
    virtual void Free(void* block);
    virtual void* AllocAligned(SIZE_T size, SIZE_T alignment);
    virtual void FreeAligned(void* block);
    virtual void SetLowMemoryHandler(LowMemoryHandler handler, void* context);
    virtual void Destroy();                       // deletes the object
    virtual PrivateHeap* GetHeap();

    UINT CompactHeap();
    void* VirtualAllocBlock(SIZE_T size);
    void VirtualFreeBlock(void* block, SIZE_T size);

    // Virtual-memory, C run-time and DIB-section bytes (private-heap blocks
    // are counted by the heap).
    SIZE_T GetBytesInUse() const { return m_bytesInUse; }

    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

protected:
    // Counted from every thread that decodes into this Allocator.
    std::atomic<SIZE_T> m_bytesInUse{0};
    LowMemoryHandler m_lowMemoryHandler = nullptr;
    void* m_handlerContext = nullptr;
    PrivateHeap* m_heap = nullptr;
};

// The process-wide current Allocator (published by the imaging engine when
// it starts); without one, a default Allocator without a private heap that
// lives until the process ends. Never null.
Allocator* GetCurrentAllocator();
void SetCurrentAllocator(Allocator* allocator);

// Allocates a bitmap through the given Allocator, or the current one.
BOOL AllocBitmap(BitmapDescriptor* descriptor, int width, int height, int bitsPerPixel,
                 const DWORD* masksOrColors, int count, BOOL bitmapHandle,
                 Allocator* allocator = nullptr);

// Fills the colour table after a header: the given RGBQUAD words (at most as
// many as the table holds), else the default palette for the bit count.
void InitBitmapPalette(BITMAPINFOHEADER* header, const DWORD* colors, int count);
