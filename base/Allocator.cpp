/*
 * Hands out memory from three sources, virtual memory, a private heap or the C run-time heap, and
 * notes the source just below each block, so that Free and Realloc need nothing but the pointer.
 * Bitmaps are built on the same Alloc: one block holds two bookkeeping words, the bitmap header
 * and its colours, and the pixels either follow in that block, belong to a DIB section or take a
 * block of their own. FreeBitmap reads the bookkeeping words to undo exactly what AllocBitmap did.
 * The free functions at the end pick the process-wide Allocator and fill colour tables.
 */
#include "base/Allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/BitmapDescriptor.h"
#include "base/PrivateHeap.h"
#include "platform/gdi.h"
#include "platform/memory.h"

namespace {

// The block header ends with the kind word (see Allocator).
int64_t& KindWord(void* raw) {
    // With a 16-byte header this is bytes 8 to 15, directly below the pointer the caller gets, so
    // writing before the start of a block destroys its kind.
    return *reinterpret_cast<int64_t*>(static_cast<BYTE*>(raw) + Allocator::kBlockHeader - sizeof(int64_t));
}

void* RawOf(void* block) { return static_cast<BYTE*>(block) - Allocator::kBlockHeader; }

// A bitmap's memory block begins with two words ahead of its header.
enum BitmapBlockKind : DWORD { kHeaderOnly = 0, kHeaderAndPixels = 1, kSeparatePixels = 2 };
// These 8 bytes sit between the start of the block and the header. dibBytes stays 0 unless a DIB
// section holds the pixels, so FreeBitmap can subtract it from the count in every case.
struct BitmapBlockWords {
    DWORD kind;
    DWORD dibBytes;
};
constexpr SIZE_T kHeaderLead = sizeof(BitmapBlockWords);

std::atomic<Allocator*> g_current{nullptr};

Allocator& DefaultAllocator() {
    static Allocator allocator;     // no private heap; destroyed at process exit
    return allocator;
}

// A 16-bit bitmap marked BI_RGB would be read as 5-5-5, so these masks go with BI_BITFIELDS when
// the caller gives none.
const DWORD kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};

const DWORD kDefault16Colors[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

}  // namespace

Allocator::Allocator(PrivateHeap* heap) : m_heap(heap) {}

Allocator::~Allocator() = default;

void* Allocator::VirtualAllocBlock(SIZE_T size) {
    void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!block) return nullptr;
    // If the commit fails the reservation is given back, and the count has not been touched yet.
    if (!VirtualAlloc(block, size, MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(block, 0, MEM_RELEASE);
        return nullptr;
    }
    m_bytesInUse += size;
    return block;
}

void Allocator::VirtualFreeBlock(void* block, SIZE_T size) {
    m_bytesInUse -= size;
    VirtualFree(block, size, MEM_DECOMMIT);
    VirtualFree(block, 0, MEM_RELEASE);
}

void* Allocator::Alloc(SIZE_T size) {
    // The limit keeps size plus header within 0x7FFFFFFF, so the sum cannot wrap and its negative
    // fits the kind word.
    if (size > kMaxRequest) return nullptr;
    const SIZE_T total = size + kBlockHeader;
    bool useVirtual = size > kVirtualThreshold;
    // At most four tries. With a handler, tries 1 to 3 use the same route with a handler call
    // after each, and only try 4 may switch to virtual memory. Without one the switch comes after
    // the first failure: a 0x300000-byte request goes from the heap to virtual memory on try 2 and
    // gives up if that fails, while a 100-byte request tries its heap four times.
    for (int attempt = 1;; ++attempt) {
        void* raw = nullptr;
        int64_t kind = 0;
        if (useVirtual) {
            raw = VirtualAllocBlock(total);
            kind = static_cast<int64_t>(total);
        } else if (m_heap) {
            // The kind stays 0 here, and the bytes are not added to m_bytesInUse because the
            // private heap counts its own.
            raw = m_heap->Alloc(total);
        } else if (!platform::AllocationShouldFail()) {
            raw = std::malloc(total);
            kind = -static_cast<int64_t>(total);
            if (raw) m_bytesInUse += total;
        }
        if (raw) {
            KindWord(raw) = kind;
            return static_cast<BYTE*>(raw) + kBlockHeader;
        }
        if (attempt > 3) return nullptr;
        if (m_lowMemoryHandler) {
            m_lowMemoryHandler(attempt, total, m_handlerContext);
            if (attempt < 3) continue;          // the same route once more
        } else if (useVirtual) {
            return nullptr;
        }
        useVirtual = size >= kRetryVirtualThreshold;
    }
}

void* Allocator::Realloc(void* block, SIZE_T size) {
    if (!block) return Alloc(size);
    if (size > kMaxRequest) return nullptr;
    void* raw = RawOf(block);
    const int64_t kind = KindWord(raw);
    // The new size chooses its source afresh, so a shrunken block may land in a heap. The old
    // block is freed only after the copy, and so survives a failed Alloc.
    if (kind > 0) {
        // A virtual-memory block is replaced by a new block.
        void* fresh = Alloc(size);
        if (!fresh) return nullptr;
        // The kind word counts the header too, so 16 bytes come off to get what the caller could
        // use.
        const SIZE_T oldSize = static_cast<SIZE_T>(kind) - kBlockHeader;
        std::memcpy(fresh, block, oldSize < size ? oldSize : size);
        Free(block);
        return fresh;
    }
    if (kind == 0 && !m_heap) return nullptr;   // a private-heap block, but no heap
    // From here on the block stays in the heap it came from, even when it grows beyond
    // kVirtualThreshold.
    const SIZE_T total = size + kBlockHeader;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        void* moved = nullptr;
        if (kind == 0) {
            moved = m_heap->Realloc(raw, total, FALSE);
        } else if (!platform::AllocationShouldFail()) {
            moved = std::realloc(raw, total);
            // The difference is unsigned and wraps when the block shrinks, which still gives the
            // right count: going from 100 to 40 bytes adds the wrapped value of -60, which lowers
            // the sum by 60.
            if (moved) m_bytesInUse += total - static_cast<SIZE_T>(-kind);
        }
        if (moved) {
            // The header moved along with the old size in it; Free subtracts this number, so it
            // has to be the new total.
            KindWord(moved) = kind == 0 ? 0 : -static_cast<int64_t>(total);
            return static_cast<BYTE*>(moved) + kBlockHeader;
        }
        if (m_lowMemoryHandler && attempt < 4) m_lowMemoryHandler(attempt, total, m_handlerContext);
    }
    return nullptr;
}

void Allocator::Free(void* block) {
    if (!block) return;
    void* raw = RawOf(block);
    const int64_t kind = KindWord(raw);
    if (kind > 0) {
        VirtualFreeBlock(raw, static_cast<SIZE_T>(kind));
    } else if (kind == 0) {
        if (m_heap) m_heap->Free(raw);
    } else {
        m_bytesInUse -= static_cast<SIZE_T>(-kind);
        std::free(raw);
    }
}

void* Allocator::AllocAligned(SIZE_T size, SIZE_T alignment) {
    // The word below the aligned address keeps the original pointer, so the alignment must be at
    // least that of a pointer.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    // The bound on the alignment is tested before the size, so that kMaxRequest - 2 * alignment
    // cannot wrap below zero.
    if ((alignment & (alignment - 1)) != 0 || alignment > kMaxRequest / 4 ||
        size > kMaxRequest - 2 * alignment) {
        return nullptr;
    }
    BYTE* start = static_cast<BYTE*>(Alloc(size + 2 * alignment));
    if (!start) return nullptr;
    // Leaves room for one pointer, then rounds up. With 8-byte pointers, alignment 64 and start
    // 0x1010, the sum 0x1057 is cut to 0x1040 and start is kept at 0x1038. The shift is below 2 *
    // alignment, which is why that much extra was requested.
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(start) + sizeof(void*) + alignment - 1) & ~(alignment - 1);
    reinterpret_cast<void**>(aligned)[-1] = start;
    return reinterpret_cast<void*>(aligned);
}

void Allocator::FreeAligned(void* block) {
    // Works only on blocks from AllocAligned; below any other block there is no saved pointer to
    // follow.
    if (block) Free(static_cast<void**>(block)[-1]);
}

void Allocator::SetLowMemoryHandler(LowMemoryHandler handler, void* context) {
    m_lowMemoryHandler = handler;
    m_handlerContext = context;
}

// The object must have been made with new, which rules out the static default Allocator.
void Allocator::Destroy() { delete this; }

PrivateHeap* Allocator::GetHeap() { return m_heap; }

UINT Allocator::CompactHeap() { return m_heap ? m_heap->Compact() : 0; }

BOOL Allocator::AllocBitmap(BitmapDescriptor* descriptor, int width, int height, int bitsPerPixel,
                            const DWORD* masksOrColors, int count, BOOL bitmapHandle) {
    if (!descriptor || width < 1 || height == 0 || bitsPerPixel < 1 || bitsPerPixel > 32) return FALSE;
    // Sizes in 64 bits; anything that does not fit the header's fields or one
    // block is refused.
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits and take 16 bytes.
    const int64_t strideBytes = (static_cast<int64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    // With both factors below 2^31 the product on the next line cannot overflow 64 bits.
    if (strideBytes > static_cast<int64_t>(kMaxRequest) || rows > static_cast<int64_t>(kMaxRequest)) return FALSE;
    const int64_t imageSize = strideBytes * rows;
    // Up to 8 bits the table has a slot for every index, so 4 bits need 40 + 64 = 104 bytes. Above
    // that, 16 bytes follow the header, of which the three masks use 12.
    const SIZE_T headerSize = bitsPerPixel > 8 ? 56 : 40 + 4 * (SIZE_T{1} << bitsPerPixel);
    const SIZE_T headerArea = kHeaderLead + headerSize;
    if (imageSize > static_cast<int64_t>(kMaxRequest - headerArea)) return FALSE;

    BYTE* block = static_cast<BYTE*>(Alloc(bitmapHandle ? headerArea : headerArea + static_cast<SIZE_T>(imageSize)));
    if (!block) return FALSE;
    // Only the header area is cleared; the pixels keep whatever the memory held.
    std::memset(block, 0, headerArea);
    auto* words = reinterpret_cast<BitmapBlockWords*>(block);
    words->kind = bitmapHandle ? kHeaderOnly : kHeaderAndPixels;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block + kHeaderLead);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = static_cast<LONG>(rows);       // a negative (top-down) request gives the same bottom-up bitmap
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bitsPerPixel);
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(imageSize);
    // Must be set before InitBitmapPalette, which takes it as the room in the table and does
    // nothing when it is 0.
    header->biClrUsed = bitsPerPixel <= 8 ? (DWORD{1} << bitsPerPixel) : 0;
    DWORD* afterHeader = reinterpret_cast<DWORD*>(header + 1);
    if (bitsPerPixel > 8) {
        if (masksOrColors && count >= 3) {
            std::memcpy(afterHeader, masksOrColors, 3 * sizeof(DWORD));
            header->biCompression = BI_BITFIELDS;
        } else if (bitsPerPixel == 16) {
            std::memcpy(afterHeader, kRgb565Masks, sizeof kRgb565Masks);
            header->biCompression = BI_BITFIELDS;
        }
    } else {
        InitBitmapPalette(header, masksOrColors, count);
    }

    descriptor->allocator = this;
    descriptor->header = header;
    descriptor->colorTable = reinterpret_cast<RGBQUAD*>(afterHeader);
    descriptor->palette565 = nullptr;
    descriptor->flags = 0;
    descriptor->transparentIndex = -1;
    if (bitmapHandle) {
        // A DIB section, with the low-memory handler between tries; else
        // pixels in a block of their own with a bitmap made over them.
        auto* info = reinterpret_cast<BITMAPINFO*>(header);
        void* bits = nullptr;
        HBITMAP bitmap = nullptr;
        for (int attempt = 1; attempt <= 4 && !bitmap; ++attempt) {
            bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (!bitmap && attempt < 4 && m_lowMemoryHandler) {
                m_lowMemoryHandler(attempt, static_cast<SIZE_T>(imageSize), m_handlerContext);
            }
        }
        // The system owns these pixels and releases them with the bitmap, so the block stays
        // kHeaderOnly. Alloc never saw the bytes, so they are counted here and noted in dibBytes
        // for FreeBitmap.
        if (bitmap && bits) {
            words->dibBytes = static_cast<DWORD>(imageSize);
            m_bytesInUse += static_cast<SIZE_T>(imageSize);
            descriptor->pixels = static_cast<BYTE*>(bits);
            descriptor->bitmap = bitmap;
        } else {
            if (bitmap) DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
            BYTE* pixels = static_cast<BYTE*>(Alloc(static_cast<SIZE_T>(imageSize)));
            // Marked before the bitmap is tried, so that FreeBitmap below also releases the pixels
            // if that step fails.
            if (pixels) words->kind = kSeparatePixels;
            descriptor->pixels = pixels;
            descriptor->bitmap = pixels ? platform::CreateBitmapOnPixels(info, pixels) : nullptr;
            if (!descriptor->bitmap) {
                FreeBitmap(descriptor);
                return FALSE;
            }
        }
    } else {
        descriptor->pixels = block + headerArea;
        descriptor->bitmap = BitmapDescriptor::kPlainMemory;
    }
    descriptor->bytesPerPixel = static_cast<USHORT>(bitsPerPixel < 8 ? 1 : bitsPerPixel / 8);
    // Rows are stored bottom-up. With 3 rows of 16 bytes, row 0 begins at offset 32 and each next
    // row 16 bytes lower, so row 2 is at 0.
    descriptor->stride = -static_cast<INT32>(strideBytes);
    descriptor->topRowOffset = static_cast<INT32>(strideBytes * (rows - 1));
    return TRUE;
}

void Allocator::FreeBitmap(BitmapDescriptor* descriptor) {
    if (!descriptor) return;
    if (descriptor->palette565) Free(descriptor->palette565);
    // The bitmap goes before its pixels, since it may have been made over memory that is freed
    // below.
    if (descriptor->bitmap && descriptor->bitmap != BitmapDescriptor::kPlainMemory) {
        DeleteObject(reinterpret_cast<HGDIOBJ>(descriptor->bitmap));
    }
    if (descriptor->header) {
        // Steps back over the two words to the pointer Alloc returned, so the header must be one
        // that AllocBitmap laid out.
        BYTE* block = reinterpret_cast<BYTE*>(descriptor->header) - kHeaderLead;
        auto* words = reinterpret_cast<BitmapBlockWords*>(block);
        m_bytesInUse -= words->dibBytes;
        if (words->kind == kSeparatePixels) Free(descriptor->pixels);
        Free(block);
    }
    // With the pointers cleared, a second call on the same descriptor does nothing.
    descriptor->colorTable = nullptr;
    descriptor->palette565 = nullptr;
    descriptor->bitmap = nullptr;
    descriptor->pixels = nullptr;
    descriptor->header = nullptr;
}

Allocator* GetCurrentAllocator() {
    Allocator* current = g_current.load();
    // Publishing null therefore brings back the default Allocator.
    return current ? current : &DefaultAllocator();
}

void SetCurrentAllocator(Allocator* allocator) { g_current.store(allocator); }

BOOL AllocBitmap(BitmapDescriptor* descriptor, int width, int height, int bitsPerPixel,
                 const DWORD* masksOrColors, int count, BOOL bitmapHandle, Allocator* allocator) {
    if (!allocator) allocator = GetCurrentAllocator();
    return allocator->AllocBitmap(descriptor, width, height, bitsPerPixel, masksOrColors, count, bitmapHandle);
}

void InitBitmapPalette(BITMAPINFOHEADER* header, const DWORD* colors, int count) {
    if (!header || header->biClrUsed == 0) return;
    DWORD room = header->biClrUsed;
    // The table is never taken to be larger than the bit count can address: 300 colours claimed at
    // 8 bits become 256.
    if (header->biBitCount >= 1 && header->biBitCount <= 8 && room > (DWORD{1} << header->biBitCount)) {
        room = DWORD{1} << header->biBitCount;
    }
    DWORD* table = reinterpret_cast<DWORD*>(header + 1);
    if (colors && count > 0) {
        const DWORD n = static_cast<DWORD>(count) < room ? static_cast<DWORD>(count) : room;
        std::memcpy(table, colors, n * sizeof(DWORD));
        // The count drops to the colours given: 10 colours for a 4-bit bitmap leave biClrUsed at
        // 10, and the other six slots are not written.
        header->biClrUsed = n;
        return;
    }
    switch (header->biBitCount) {
        case 1:
            table[0] = 0x000000;
            if (room > 1) table[1] = 0xFFFFFF;
            break;
        case 4:
            std::memcpy(table, kDefault16Colors, (room < 16 ? room : 16) * sizeof(DWORD));
            break;
        default:
            // A grey ramp, with the index repeated in blue, green and red: entry 0x80 becomes
            // 0x808080.
            for (DWORD i = 0; i < room && i < 256; ++i) table[i] = i * 0x010101;
            break;
    }
}
