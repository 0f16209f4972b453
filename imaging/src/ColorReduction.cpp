/*
 * Reduces the colours of a bitmap and builds palettes for that purpose. One converter dithers to
 * fewer bits per channel at the same depth; the other maps 16- or 24-bit pixels to the closest
 * entry of the target's palette. Both need a successful Prepare before Convert, keep pointers to
 * the caller's bitmaps in between, and ask for an abort before each row. The palette builder sorts
 * a picture's pixels into an octree, merges leaves while there are too many, and averages each
 * remaining leaf into one colour.
 */
#include "imaging/ColorReduction.h"

#include <cstring>
#include <new>

#include "base/Allocator.h"
#include "imaging/ImagingContext.h"

namespace {

// Pixel helpers over a descriptor: row y in memory order.
BYTE* MemoryRow(const BitmapDescriptor* b, int y) { return b->pixels + static_cast<ptrdiff_t>(y) * (b->stride < 0 ? -b->stride : b->stride); }

int Width(const BitmapDescriptor* b) { return b->header ? b->header->biWidth : 0; }
int Height(const BitmapDescriptor* b)
{
    if (!b->header) return 0;
    return b->header->biHeight < 0 ? -b->header->biHeight : b->header->biHeight;
}
int Bits(const BitmapDescriptor* b) { return b->header ? b->header->biBitCount : 0; }
// Gives 0 above 8 bits, where pixels are not indexes. A biClrUsed of 0 stands for the full 1 <<
// bits entries, so 4 bits give 16, and the result is capped at 256.
int PaletteSize(const BitmapDescriptor* b)
{
    if (!b->header || b->header->biBitCount > 8) return 0;
    int n = b->header->biClrUsed ? static_cast<int>(b->header->biClrUsed) : 1 << b->header->biBitCount;
    return n > 256 ? 256 : n;
}

}  // namespace

BOOL CreateColorConverter(ColorConverter** converter, int kind, ImageAbortCallback abort)
{
    if (!converter) return FALSE;
    *converter = nullptr;
    if (kind == 1) *converter = new (std::nothrow) DitherConverter(abort);
    else if (kind == 2) *converter = new (std::nothrow) NearestColorConverter(abort);
    return *converter != nullptr;
}

// With 384 added to the index, the table maps -384..-1 to 0, 0..255 to itself and everything above
// to 255.
DitherConverter::DitherConverter(ImageAbortCallback abort) : ColorConverter(abort)
{
    std::memset(m_clamp, 0, 384);
    for (int i = 0; i < 256; ++i) m_clamp[384 + i] = static_cast<BYTE>(i);
    std::memset(m_clamp + 640, 255, sizeof m_clamp - 640);
}

// The object must come from new, and nothing may use it afterwards.
void DitherConverter::Destroy() { delete this; }

// Convert steps both bitmaps by the source's stride, so their layouts must match as well as their
// sizes and depths. The pixel memory must stay valid until Convert is done.
BOOL DitherConverter::Prepare(BitmapDescriptor* source, BitmapDescriptor* target, int colorCount)
{
    if (!source || !target || !source->header || !target->header || !source->pixels || !target->pixels) return FALSE;
    if (Width(source) != Width(target) || Height(source) != Height(target) || Bits(source) != Bits(target)) return FALSE;
    m_width = Width(source);
    m_height = Height(source);
    m_bitsPerPixel = Bits(source);
    m_stride = source->stride < 0 ? -source->stride : source->stride;
    m_source = source->pixels;
    m_target = target->pixels;
    m_colorCount = colorCount;
    m_paletteSize = PaletteSize(source);
    m_greyPalette = FALSE;
    if (m_bitsPerPixel == 8 && source->colorTable) {
        // Only when entry i is the grey (i, i, i) throughout can an index be treated as a
        // brightness and dithered directly. Convert refuses other 8-bit palettes.
        m_greyPalette = m_paletteSize > 0;
        for (int i = 0; i < m_paletteSize && m_greyPalette; ++i) {
            const RGBQUAD& q = source->colorTable[i];
            m_greyPalette = q.rgbRed == i && q.rgbGreen == i && q.rgbBlue == i;
        }
    }
    // Two rows of errors with three channels each, plus a spare pixel at both ends so that
    // spreading to a neighbour needs no edge test. The buffer only grows and is reused for smaller
    // pictures.
    size_t need = static_cast<size_t>(m_width + 2) * 3 * 2;
    if (m_errors.size() >= need) return TRUE;
    try {
        m_errors.resize(need);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL DitherConverter::Convert()
{
    m_aborted = FALSE;
    if (m_errors.empty() || !m_source) return FALSE;
    // The row kernel: channels per pixel, bytes per pixel and the mask kept.
    int channels, bytes;
    BYTE mask;
    bool rgb565 = false;
    if (m_bitsPerPixel == 24) {
        channels = 3; bytes = 3;
        // 0xF8 keeps five bits per channel for a 65536-colour target; 0xF0 keeps four.
        mask = m_colorCount == 65536 ? 0xF8 : 0xF0;
    } else if (m_bitsPerPixel == 16) {
        channels = 3; bytes = 2; mask = 0xF0; rgb565 = true;
    } else if (m_bitsPerPixel == 8 && m_greyPalette) {
        channels = 1; bytes = 1; mask = 0xF0;
    } else {
        return FALSE;
    }
    const BYTE* clamp = m_clamp + 384;
    int rowWords = (m_width + 2) * 3;
    std::memset(m_errors.data(), 0, sizeof(int) * rowWords * 2);
    int* current = m_errors.data();
    int* next = current + rowWords;
    for (int y = 0; y < m_height; ++y) {
        // An abort returns FALSE with the rows above already written to the target.
        if (AbortRequested()) {
            m_aborted = TRUE;
            return FALSE;
        }
        BYTE* in = m_source + static_cast<ptrdiff_t>(y) * m_stride;
        BYTE* out = m_target + static_cast<ptrdiff_t>(y) * m_stride;
        // Odd rows run from right to left, so the error is not always pushed to the same side.
        // Using step in the neighbour offsets mirrors the spread.
        int step = (y & 1) ? -1 : 1;
        int x = (y & 1) ? m_width - 1 : 0;
        for (int n = 0; n < m_width; ++n, x += step) {
            int value[3];
            if (rgb565) {
                WORD v = static_cast<WORD>(in[2 * x] | in[2 * x + 1] << 8);
                value[0] = (v >> 11 & 31) << 3;   // red
                value[1] = (v >> 5 & 63) << 2;    // green
                value[2] = (v & 31) << 3;         // blue
            } else {
                for (int c = 0; c < channels; ++c) value[c] = in[x * bytes + c];
            }
            int kept[3];
            for (int c = 0; c < channels; ++c) {
                int index = (x + 1) * 3 + c;
                // Errors are stored as sixteenths, so the value is scaled by 16 before they are
                // added. A 155 with mask 0xF0 keeps 144 and leaves 11; a next pixel of 155 then
                // becomes (2480 + 77) >> 4 = 159.
                int v = (value[c] * 16 + current[index]) >> 4;
                v = clamp[v < -384 ? -384 : v > 639 ? 639 : v];
                kept[c] = v & mask;
                int e = v - kept[c];
                // The Floyd-Steinberg weights 7, 3, 5 and 1 add up to 16, so the whole error is
                // passed on. The mask rounds down, hence e is never negative.
                current[(x + 1 + step) * 3 + c] += 7 * e;
                next[(x + 1 - step) * 3 + c] += 3 * e;
                next[index] += 5 * e;
                next[(x + 1 + step) * 3 + c] += e;
            }
            if (rgb565) {
                WORD v = static_cast<WORD>((kept[0] >> 3) << 11 | (kept[1] >> 2) << 5 | kept[2] >> 3);
                out[2 * x] = static_cast<BYTE>(v);
                out[2 * x + 1] = static_cast<BYTE>(v >> 8);
            } else {
                for (int c = 0; c < channels; ++c) out[x * bytes + c] = static_cast<BYTE>(kept[c]);
            }
        }
        // The rows swap roles. The used one must be cleared, because the next row adds to it.
        int* done = current;
        current = next;
        next = done;
        std::memset(next, 0, sizeof(int) * rowWords);
    }
    return TRUE;
}

BOOL NearestColorConverter::Prepare(BitmapDescriptor* source, BitmapDescriptor* target, int colorCount)
{
    if (!source || !target || !source->header || !target->header || !source->pixels || !target->pixels) return FALSE;
    if (Width(source) != Width(target) || Height(source) != Height(target)) return FALSE;
    // The target must have fewer bits than the source and a colour table to search; the table is
    // only read here.
    if (Bits(source) <= Bits(target) || !target->colorTable) return FALSE;
    m_sourceBitmap = source;
    m_targetBitmap = target;
    m_width = Width(source);
    m_height = Height(source);
    m_sourceBits = Bits(source);
    m_targetBits = Bits(target);
    m_palette = target->colorTable;
    // Entries past the smaller of the two counts are never chosen.
    m_colors = colorCount < PaletteSize(target) ? colorCount : PaletteSize(target);
    return m_colors > 0;
}

BOOL NearestColorConverter::Convert()
{
    m_aborted = FALSE;
    if (!m_sourceBitmap || (m_sourceBits != 16 && m_sourceBits != 24)) return FALSE;
    if (m_targetBits != 1 && m_targetBits != 4 && m_targetBits != 8) return FALSE;
    Allocator* allocator = GetCurrentAllocator();
    // One slot for each colour at five bits per channel, 32 * 32 * 32 = 32768. Filling with 0xFF
    // bytes makes each int -1, which marks a colour not searched yet.
    auto* cache = static_cast<int*>(allocator->Alloc(32768 * sizeof(int)));
    if (!cache) return FALSE;
    std::memset(cache, 0xFF, 32768 * sizeof(int));
    int perByte = 8 / m_targetBits;
    BOOL result = TRUE;
    for (int y = 0; y < m_height; ++y) {
        if (AbortRequested()) {
            m_aborted = TRUE;
            result = FALSE;
            // Leaves the loop rather than returning, so the cache is still freed.
            break;
        }
        const BYTE* in = MemoryRow(m_sourceBitmap, y);
        BYTE* out = MemoryRow(m_targetBitmap, y);
        // Packed pixels are combined with OR, so the row has to start at zero. Ten pixels of 1 bit
        // clear (10 + 7) / 8 = 2 bytes.
        if (m_targetBits < 8) std::memset(out, 0, static_cast<size_t>((m_width * m_targetBits + 7) / 8));
        for (int x = 0; x < m_width; ++x) {
            int r, g, b;
            if (m_sourceBits == 16) {
                WORD v = static_cast<WORD>(in[2 * x] | in[2 * x + 1] << 8);
                r = v >> 8 & 0xF8; g = v >> 3 & 0xFC; b = v << 3 & 0xFF;
            } else {
                b = in[3 * x]; g = in[3 * x + 1]; r = in[3 * x + 2];
            }
            // Red 255, green 128, blue 0 gives 31 << 10 | 16 << 5 | 0 = 32256. Colours that share
            // a key share the index found for the first of them, which saves a palette search per
            // pixel at the price of the low three bits.
            int key = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
            int index = cache[key];
            if (index < 0) {
                int best = 0x7FFFFFFF;
                index = 0;
                for (int i = 0; i < m_colors; ++i) {
                    int dr = r - m_palette[i].rgbRed, dg = g - m_palette[i].rgbGreen, db = b - m_palette[i].rgbBlue;
                    int d = dr * dr + dg * dg + db * db;
                    // The strict comparison keeps the lowest index when two entries are equally
                    // close.
                    if (d < best) { best = d; index = i; }
                }
                cache[key] = index;
            }
            if (m_targetBits == 8) out[x] = static_cast<BYTE>(index);
            else out[x / perByte] |= static_cast<BYTE>(index << ((perByte - 1 - x % perByte) * m_targetBits));
        }
    }
    allocator->Free(cache);
    return result;
}

// A leaf holds the pixel count and the channel sums from which its average is taken. An inner
// node's sums stay zero until Reduce turns it into a leaf. nextReducible links the inner nodes of
// one level. A DWORD sum has room for 16,843,009 pixels of value 255.
struct OctreeQuantizer::Node {
    BOOL leaf = FALSE;
    DWORD pixels = 0;
    DWORD red = 0, green = 0, blue = 0;
    Node* children[8] = {};
    Node* nextReducible = nullptr;
};

// At least 16 leaves are kept even for smaller palettes; FillPalette then merges them by weight. A
// depth outside 1 to 7 becomes 8, one level per bit of a channel.
OctreeQuantizer::OctreeQuantizer(int colorCount, int depth)
    : m_leafLimit(colorCount > 16 ? colorCount : 16), m_colorCount(colorCount), m_depth(depth >= 1 && depth <= 7 ? depth : 8)
{
}

OctreeQuantizer::~OctreeQuantizer() { FreeNode(m_root); }

void OctreeQuantizer::FreeNode(Node* node)
{
    if (!node) return;
    for (Node* child : node->children) FreeNode(child);
    delete node;
}

// Walks down from the root, one bit of each channel per level, making nodes as needed, and adds
// the pixel to the first leaf it meets. That leaf may lie above m_depth after a Reduce. A failed
// allocation sets m_failed, and further colours are ignored.
void OctreeQuantizer::AddColor(BYTE red, BYTE green, BYTE blue)
{
    if (m_failed) return;
    Node** slot = &m_root;
    for (int level = 0;; ++level) {
        if (!*slot) {
            Node* node = new (std::nothrow) Node;
            if (!node) { m_failed = TRUE; return; }
            if (level == m_depth) {
                node->leaf = TRUE;
                ++m_leafCount;
            } else {
                node->nextReducible = m_reducible[level];
                m_reducible[level] = node;
            }
            *slot = node;
        }
        Node* node = *slot;
        if (node->leaf) {
            ++node->pixels;
            node->red += red; node->green += green; node->blue += blue;
            break;
        }
        int shift = 7 - level;
        // Red gives the highest bit of the child number. For (200, 100, 50) the top bits 1, 0, 0
        // choose child 4, and the next bits 1, 1, 0 choose child 6.
        int index = ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1);
        slot = &node->children[index];
    }
    while (m_leafCount > m_leafLimit) Reduce();
}

// Folds the newest inner node of the deepest occupied level into a leaf. No inner nodes exist
// below that level, so its children are all leaves and their sums hold everything beneath it.
void OctreeQuantizer::Reduce()
{
    int level = m_depth - 1;
    while (level > 0 && !m_reducible[level]) --level;
    Node* node = m_reducible[level];
    if (!node) return;
    m_reducible[level] = node->nextReducible;
    int merged = 0;
    for (Node*& child : node->children) {
        if (!child) continue;
        node->pixels += child->pixels;
        node->red += child->red; node->green += child->green; node->blue += child->blue;
        FreeNode(child);
        child = nullptr;
        ++merged;
    }
    node->leaf = TRUE;
    // The merged children go and the node itself becomes a leaf: three children lower the count by
    // 2. A single child lowers it by 0, which is why AddColor calls this in a loop.
    m_leafCount -= merged - 1;
}

// Colours add up over calls, so several pictures can share one palette. Returns FALSE for an
// unsupported depth, a missing colour table or a failed allocation.
BOOL OctreeQuantizer::AddPicture(const BitmapDescriptor* bitmap)
{
    if (!bitmap || !bitmap->header || !bitmap->pixels) return FALSE;
    int bits = Bits(bitmap), width = Width(bitmap), height = Height(bitmap);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24) return FALSE;
    if (bits <= 8 && !bitmap->colorTable) return FALSE;
    int colors = PaletteSize(bitmap);
    for (int y = 0; y < height; ++y) {
        const BYTE* row = MemoryRow(bitmap, y);
        for (int x = 0; x < width; ++x) {
            if (bits <= 8) {
                int perByte = 8 / bits;
                int index = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1 << bits) - 1);
                // An index beyond the palette counts as entry 0, so the read stays within the
                // entries the header declares.
                if (index >= colors) index = 0;
                const RGBQUAD& q = bitmap->colorTable[index];
                AddColor(q.rgbRed, q.rgbGreen, q.rgbBlue);
            } else if (bits == 16) {
                WORD v = static_cast<WORD>(row[2 * x] | row[2 * x + 1] << 8);
                AddColor(static_cast<BYTE>(v >> 8 & 0xF8), static_cast<BYTE>(v >> 3 & 0xFC), static_cast<BYTE>(v << 3));
            } else {
                AddColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            }
        }
    }
    return !m_failed;
}

// Visits children in number order, so leaves that follow each other tend to have similar colours.
// written is shared by the whole recursion and stops the output at capacity; counts, if given, is
// filled in step with palette.
void OctreeQuantizer::Collect(Node* node, RGBQUAD* palette, int capacity, int& written, DWORD* counts)
{
    if (!node) return;
    if (node->leaf) {
        if (written < capacity && node->pixels) {
            palette[written] = RGBQUAD{static_cast<BYTE>(node->blue / node->pixels), static_cast<BYTE>(node->green / node->pixels),
                                       static_cast<BYTE>(node->red / node->pixels), 0};
            if (counts) counts[written] = node->pixels;
            ++written;
        }
        return;
    }
    for (Node* child : node->children) Collect(child, palette, capacity, written, counts);
}

int OctreeQuantizer::FillPalette(RGBQUAD* palette, int capacity)
{
    if (!palette || capacity < 1) return 0;
    // From 16 colours up, the leaf limit equals the colour count, so each leaf can become one
    // entry.
    if (m_colorCount >= 16) {
        int written = 0;
        Collect(m_root, palette, capacity < m_colorCount ? capacity : m_colorCount, written, nullptr);
        return written;
    }
    RGBQUAD leaves[16];
    DWORD counts[16];
    int leafCount = 0;
    Collect(m_root, leaves, 16, leafCount, counts);
    int wanted = m_colorCount < capacity ? m_colorCount : capacity;
    if (leafCount <= wanted) {
        for (int i = 0; i < leafCount; ++i) palette[i] = leaves[i];
        return leafCount;
    }
    for (int k = 0; k < wanted; ++k) {
        uint64_t r = 0, g = 0, b = 0, n = 0;
        // Splits the leaves into runs of nearly equal length. With 16 leaves and 6 colours the
        // runs hold 2, 3, 3, 2, 3 and 3 leaves. There are more leaves than runs here, so no run is
        // empty.
        for (int i = leafCount * k / wanted; i < leafCount * (k + 1) / wanted; ++i) {
            // Weighting by pixel count makes the result the average over pixels, not over leaves.
            // The sums are 64-bit because a count times 255 can pass 32 bits.
            r += static_cast<uint64_t>(leaves[i].rgbRed) * counts[i];
            g += static_cast<uint64_t>(leaves[i].rgbGreen) * counts[i];
            b += static_cast<uint64_t>(leaves[i].rgbBlue) * counts[i];
            n += counts[i];
        }
        palette[k] = n ? RGBQUAD{static_cast<BYTE>(b / n), static_cast<BYTE>(g / n), static_cast<BYTE>(r / n), 0} : RGBQUAD{0, 0, 0, 0};
    }
    return wanted;
}

// Returns a block of 256 entries, with those after the written ones zero, or null on failure, when
// colors is left untouched. The block comes from the current Allocator, and the caller has to free
// it there.
RGBQUAD* BuildOctreePalette(const BitmapDescriptor* bitmap, int colorCount, int* colors)
{
    if (!bitmap || colorCount < 1) return nullptr;
    // At depth 7 the lowest bit of each channel is ignored, which means fewer nodes; small
    // palettes use all eight bits.
    OctreeQuantizer quantizer(colorCount, colorCount <= 16 ? 8 : 7);
    if (!quantizer.AddPicture(bitmap)) return nullptr;
    Allocator* allocator = GetCurrentAllocator();
    auto* palette = static_cast<RGBQUAD*>(allocator->Alloc(256 * sizeof(RGBQUAD)));
    if (!palette) return nullptr;
    std::memset(palette, 0, 256 * sizeof(RGBQUAD));
    int written = quantizer.FillPalette(palette, colorCount < 256 ? colorCount : 256);
    if (colors) *colors = written;
    return palette;
}

// Made at the first call and the same object from then on, so callers must not Destroy it. Prepare
// and Convert keep their state in the object, so only one conversion may use it at a time. If the
// allocation fails, later calls return null too.
DitherConverter* GetSharedDitherConverter()
{
    static DitherConverter* shared = new (std::nothrow) DitherConverter(GetImageAbortFlag);
    return shared;
}
