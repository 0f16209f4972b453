#pragma once
// Colour reduction: error-diffusion dithering in place (4096 or 65536 colours),
// nearest-colour mapping into a palette picture, and the octree quantiser that
// builds such a palette.
#include <vector>

#include "base/BitmapDescriptor.h"
#include "imaging/ImageLoadInterface.h"
#include "platform/types.h"

class Allocator;

class ColorConverter {
public:
    virtual BOOL Prepare(BitmapDescriptor* source, BitmapDescriptor* target, int colorCount) = 0;
    virtual BOOL Convert() = 0;
    virtual void Destroy() = 0;
    // The last Convert stopped because the abort flag was set.
    BOOL WasAborted() const { return m_aborted; }

protected:
    explicit ColorConverter(ImageAbortCallback abort) : m_abort(abort) {}
    virtual ~ColorConverter() = default;
    BOOL AbortRequested() const { return m_abort && m_abort() != 0; }

    ImageAbortCallback m_abort;
    BOOL m_aborted = FALSE;
};

// Kind 1 DitherConverter, kind 2 NearestColorConverter; other kinds give 0 and
// a null pointer. abort is polled between rows (null: never stops).
BOOL CreateColorConverter(ColorConverter** converter, int kind, ImageAbortCallback abort = nullptr);

// Error diffusion in place: keeps the storage depth and clears the low bits of
// each channel, spreading the dropped part Floyd-Steinberg fashion over
// serpentine rows. Its error rows stay allocated between conversions.
class DitherConverter : public ColorConverter {
public:
    explicit DitherConverter(ImageAbortCallback abort = nullptr);
    BOOL Prepare(BitmapDescriptor* source, BitmapDescriptor* target, int colorCount) override;
    BOOL Convert() override;
    void Destroy() override;

private:
    ~DitherConverter() override = default;

    BYTE* m_source = nullptr;
    BYTE* m_target = nullptr;
    BYTE m_clamp[1024];                    // index v + 384 gives v clamped to 0..255
    BOOL m_greyPalette = FALSE;
    int m_colorCount = 0;
    std::vector<int> m_errors;             // two rows of (width + 2) x 3 words; only grows
    int m_paletteSize = 0;
    int m_bitsPerPixel = 0;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
};

// Maps 16- and 24-bit pictures to the nearest entry of the target's palette
// (1, 4 or 8 bits per pixel), with a cache per 15-bit colour.
class NearestColorConverter : public ColorConverter {
public:
    explicit NearestColorConverter(ImageAbortCallback abort = nullptr) : ColorConverter(abort) {}
    BOOL Prepare(BitmapDescriptor* source, BitmapDescriptor* target, int colorCount) override;
    BOOL Convert() override;
    void Destroy() override { delete this; }

private:
    ~NearestColorConverter() override = default;

    const RGBQUAD* m_palette = nullptr;
    int m_colors = 0;
    BitmapDescriptor* m_sourceBitmap = nullptr;
    BitmapDescriptor* m_targetBitmap = nullptr;
    int m_height = 0;
    int m_width = 0;
    int m_sourceBits = 0;
    int m_targetBits = 0;
};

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

// The engine's shared error-diffusion converter (polling GetImageAbortFlag),
// made on first use; used under the imaging lock.
DitherConverter* GetSharedDitherConverter();

// A palette of 256 RGBQUAD entries from the current Allocator (given back with
// Allocator::Free), or null; colors (when given) receives the entries used.
RGBQUAD* BuildOctreePalette(const BitmapDescriptor* bitmap, int colorCount, int* colors = nullptr);
