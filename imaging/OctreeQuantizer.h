#pragma once
#include "base/BitmapDescriptor.h"
#include "platform/types.h"

// Builds a palette of at most the asked number of colours.
class OctreeQuantizer {
public:
    OctreeQuantizer(int colorCount, int depth);
    virtual ~OctreeQuantizer();

    // Feeds every pixel of a 1-, 4-, 8-, 16- (RGB565) or 24-bit picture; 0 for other depths.
    BOOL AddPicture(const BitmapDescriptor* bitmap);
    void AddColor(BYTE red, BYTE green, BYTE blue);
    // Writes the palette (RGBQUAD words); answers the number of entries written.
    int FillPalette(RGBQUAD* palette, int capacity);
    int GetLeafCount() const { return m_leafCount; }

    OctreeQuantizer(const OctreeQuantizer&) = delete;
    OctreeQuantizer& operator=(const OctreeQuantizer&) = delete;

private:
    struct Node;
    void Reduce();
    void Collect(Node* node, RGBQUAD* palette, int capacity, int& written, DWORD* counts);
    static void FreeNode(Node* node);

    Node* m_root = nullptr;
    int m_leafCount = 0;
    Node* m_reducible[9] = {};
    int m_leafLimit;
    int m_colorCount;
    int m_depth;
    BOOL m_failed = FALSE;
};

// A palette of 256 RGBQUAD entries from the current Allocator (given back with
// Allocator::Free), or null; colors (when given) receives the entries used.
RGBQUAD* BuildOctreePalette(const BitmapDescriptor* bitmap, int colorCount, int* colors = nullptr);
