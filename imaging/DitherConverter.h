#pragma once
#include <vector>

#include "imaging/ColorConverter.h"
#include "platform/types.h"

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

