/*
 * Builds a palette that suits a picture by sorting its colours into an octree. AddPicture feeds
 * each pixel to AddColor, which walks down the tree by one bit of red, green and blue per level
 * and adds the colour to a leaf. Whenever there are too many leaves, Reduce folds the deepest
 * nodes into their parents, so the tree stays small however many colours come in. FillPalette then
 * turns leaf averages into entries, and BuildOctreePalette runs these steps in order.
 */
#include "imaging/OctreeQuantizer.h"

#include <cstring>
#include <new>

#include "base/Allocator.h"
#include "imaging/ImagingContext.h"
#include "imaging/src/ColorReductionPixels.h"

using namespace color_reduction;

// A leaf holds the pixel count and channel sums of its colours; in an inner node they stay zero
// until Reduce folds the children into it. Inner nodes are also chained per level through
// nextReducible, with the list heads in m_reducible.
struct OctreeQuantizer::Node {
    BOOL leaf = FALSE;
    DWORD pixels = 0;
    DWORD red = 0, green = 0, blue = 0;
    Node* children[8] = {};
    Node* nextReducible = nullptr;
};

// The tree keeps at least 16 leaves even for smaller palettes, and FillPalette merges them at the
// end. A depth outside 1 to 7 becomes 8, one level for each bit of a channel.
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

void OctreeQuantizer::AddColor(BYTE red, BYTE green, BYTE blue)
{
    if (m_failed) return;
    Node** slot = &m_root;
    for (int level = 0;; ++level) {
        if (!*slot) {
            Node* node = new (std::nothrow) Node;
            // The failure sticks: later colours are ignored and AddPicture returns FALSE.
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
            // After a Reduce this leaf can lie above m_depth; colours that pass here then stop
            // early and are averaged together.
            ++node->pixels;
            node->red += red; node->green += green; node->blue += blue;
            break;
        }
        int shift = 7 - level;
        // For 200, 100, 50 the top bits are 1, 0, 0 and choose child 4; the next level has 1, 1, 0
        // and chooses child 6.
        int index = ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1);
        slot = &node->children[index];
    }
    while (m_leafCount > m_leafLimit) Reduce();
}

void OctreeQuantizer::Reduce()
{
    // Starting at the deepest level that has inner nodes ensures that the children of the chosen
    // node are leaves, so no node still in a list is freed.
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
    // Five children folded into one leaf lower the count by 4. A single child lowers it by
    // nothing, which is why AddColor calls Reduce in a loop.
    m_leafCount -= merged - 1;
}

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
                // An index beyond the colour table counts as entry 0.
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

void OctreeQuantizer::Collect(Node* node, RGBQUAD* palette, int capacity, int& written, DWORD* counts)
{
    if (!node) return;
    if (node->leaf) {
        // The pixel test also keeps the divisions below from dividing by zero.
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

// From 16 colours up each leaf becomes one entry. Below that, the up to 16 leaves are split into
// runs of neighbours in tree order, which tend to be close in colour, and each run is averaged by
// pixel count. Returns the number of entries written.
int OctreeQuantizer::FillPalette(RGBQUAD* palette, int capacity)
{
    if (!palette || capacity < 1) return 0;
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
        // Five leaves for two entries give the runs 0 to 1 and 2 to 4; the integer bounds meet, so
        // no leaf is skipped or used twice.
        for (int i = leafCount * k / wanted; i < leafCount * (k + 1) / wanted; ++i) {
            r += static_cast<uint64_t>(leaves[i].rgbRed) * counts[i];
            g += static_cast<uint64_t>(leaves[i].rgbGreen) * counts[i];
            b += static_cast<uint64_t>(leaves[i].rgbBlue) * counts[i];
            n += counts[i];
        }
        palette[k] = n ? RGBQUAD{static_cast<BYTE>(b / n), static_cast<BYTE>(g / n), static_cast<BYTE>(r / n), 0} : RGBQUAD{0, 0, 0, 0};
    }
    return wanted;
}

// Returns a block of 256 entries whatever the count, with those not written left black, or null on
// bad input or lack of memory. It comes from the current Allocator, and the caller must free it
// there, as ReduceColors does.
RGBQUAD* BuildOctreePalette(const BitmapDescriptor* bitmap, int colorCount, int* colors)
{
    if (!bitmap || colorCount < 1) return nullptr;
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
