#include <gtest/gtest.h>

#include <vector>

#include "imaging/ImagingStatus.h"
#include "imaging/Rgb565.h"
#include "imaging/StretchBlit.h"

namespace {

// Draws a w x h 16-bit source numbered 100 * y + x through the runs and returns
// the target rows.
std::vector<std::vector<WORD>> Stretch16(int w, int h, StretchRuns cols, StretchRuns rows) {
    std::vector<WORD> src(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[y * w + x] = static_cast<WORD>(100 * y + x);
    const int tw = cols.before + cols.repeated + cols.after, th = rows.before + rows.repeated + rows.after;
    std::vector<WORD> dst(tw * th, 0xEEEE);
    EXPECT_EQ(StretchBlitTo16(dst.data(), src.data(), &cols, &rows, 2 * tw, 2 * w, 16, 16, nullptr, nullptr), 0u);
    std::vector<std::vector<WORD>> out;
    for (int y = 0; y < th; ++y) out.emplace_back(dst.begin() + y * tw, dst.begin() + (y + 1) * tw);
    return out;
}

TEST(StretchBlitTest, RunTables) {
    using Rows = std::vector<std::vector<WORD>>;
    EXPECT_EQ(Stretch16(3, 2, {3, 0, 0}, {2, 0, 0}), (Rows{{0, 1, 2}, {100, 101, 102}}));
    EXPECT_EQ(Stretch16(3, 1, {1, 4, 1}, {1, 0, 0}), (Rows{{0, 1, 1, 1, 1, 2}}));
    // Rows {1, 3, 1}: R0, R1, R2, R2, R2 (row before + 1 is the repeated one).
    EXPECT_EQ(Stretch16(1, 3, {1, 0, 0}, {1, 3, 1}), (Rows{{0}, {100}, {200}, {200}, {200}}));
    // An empty tail repeats the stretch row itself and never reads past the source.
    EXPECT_EQ(Stretch16(2, 1, {2, 0, 0}, {0, 3, 0}), (Rows{{0, 1}, {0, 1}, {0, 1}}));
    EXPECT_EQ(Stretch16(1, 2, {1, 0, 0}, {1, 2, 0}), (Rows{{0}, {100}, {100}}));
    EXPECT_EQ(Stretch16(2, 2, {0, 2, 1}, {2, 0, 0}), (Rows{{0, 0, 1}, {100, 100, 101}}));
}

TEST(StretchBlitTest, MaskAndConstantAlpha) {
    const BYTE src[2] = {0, 1};
    const WORD pal[2] = {0xFFFF, 0xF800};
    const BYTE mask[2] = {255, 0};
    StretchRuns cols{2, 0, 0}, rows{1, 0, 0};
    std::vector<WORD> dst(2, 0);
    StretchMask m;
    m.mask = mask;
    m.maskStride = 2;
    ASSERT_EQ(StretchBlitTo16(dst.data(), src, &cols, &rows, 4, 2, 16, 8, pal, &m), 0u);
    EXPECT_EQ(dst, (std::vector<WORD>{Blend565(0, 0xFFFF, 31), 0}));

    // A mask whose stride differs from the source's is ignored: constant alpha then applies.
    m.maskStride = 4;
    m.constantAlpha = 128;
    dst = {0, 0};
    ASSERT_EQ(StretchBlitTo16(dst.data(), src, &cols, &rows, 4, 2, 16, 8, pal, &m), 0u);
    EXPECT_EQ(dst, (std::vector<WORD>{Blend565(0, 0xFFFF, 16), Blend565(0, 0xF800, 16)}));
    // Opaque when the constant alpha is 255.
    m.constantAlpha = 255;
    ASSERT_EQ(StretchBlitTo16(dst.data(), src, &cols, &rows, 4, 2, 16, 8, pal, &m), 0u);
    EXPECT_EQ(dst, (std::vector<WORD>{0xFFFF, 0xF800}));

    // 16-bit source: constant alpha is not applied; the mask is.
    const WORD s16[2] = {0xFFFF, 0x07E0};
    dst = {0, 0};
    m.mask = nullptr;
    m.constantAlpha = 128;
    ASSERT_EQ(StretchBlitTo16(dst.data(), s16, &cols, &rows, 4, 4, 16, 16, nullptr, &m), 0u);
    EXPECT_EQ(dst, (std::vector<WORD>{0xFFFF, 0x07E0}));
    const BYTE mask16[2] = {128, 255};
    m.mask = mask16;
    dst = {0, 0};
    ASSERT_EQ(StretchBlitTo16(dst.data(), s16, &cols, &rows, 4, 4, 16, 16, nullptr, &m), 0u);
    EXPECT_EQ(dst, (std::vector<WORD>{Blend565(0, 0xFFFF, 16), Blend565(0, 0x07E0, 31)}));
}

TEST(StretchBlitTest, RefusesOtherDepths) {
    BYTE buf[8] = {};
    StretchRuns r{1, 0, 0};
    EXPECT_EQ(StretchBlitTo16(buf, buf, &r, &r, 2, 2, 24, 16, nullptr, nullptr), IMG_E_UNSUPPORTED);
    EXPECT_EQ(StretchBlitTo16(buf, buf, &r, &r, 2, 3, 16, 24, nullptr, nullptr), IMG_E_UNSUPPORTED);
    EXPECT_EQ(StretchBlitTo16(buf, buf, &r, &r, 2, 1, 16, 4, nullptr, nullptr), IMG_E_UNSUPPORTED);
}

}  // namespace
