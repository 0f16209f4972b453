#pragma once
#include "imaging/ColorConverter.h"
#include "platform/types.h"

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
