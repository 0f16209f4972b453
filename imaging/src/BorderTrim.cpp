/*
 * Cuts dark bars off a picture, either above and below or left and right. Each line of pixels is
 * judged by counting nearly black and clearly lit pixels. TrimUniformBorders first checks the four
 * outer lines to choose the direction, then moves inward from both sides together and replaces the
 * surface with the cropped copy.
 */
#include "imaging/BorderTrim.h"

#include <cstring>

#include "imaging/ImageSurface.h"
#include "imaging/Rgb565.h"

namespace {

// Integer division makes the limit 81 percent: of 320 pixels, 259 give 80 and fail, while 260 give
// 81 and pass. Five lit pixels are enough to reject a line of any length.
BOOL Judge(int nearBlack, int bright, int count) {
    return count > 0 && bright < 5 && (nearBlack * 100) / count > 80;
}

// In 565 units, nearly black means red and blue of at most 1 and green of at most 3. Lit means red
// or blue from 4 or green from 8. Values in between count as neither.
inline void Classify(WORD p, int* nearBlack, int* bright) {
    if ((p & 0xF79E) == 0) ++*nearBlack;
    if ((p & 0xE71C) != 0) ++*bright;
}

}  // namespace

BOOL IsBorderLine16(const BYTE* pixels, int count, int step) {
    step &= ~1;
    int nearBlack = 0, bright = 0;
    for (int i = 0; i < count; ++i, pixels += step) {
        WORD p;
        std::memcpy(&p, pixels, 2);
        Classify(p, &nearBlack, &bright);
    }
    return Judge(nearBlack, bright, count);
}

BOOL IsBorderLine24(const BYTE* pixels, int count, int step) {
    int nearBlack = 0, bright = 0;
    for (int i = 0; i < count; ++i, pixels += step) Classify(BgrTo565(pixels[0], pixels[1], pixels[2]), &nearBlack, &bright);
    return Judge(nearBlack, bright, count);
}

BOOL TrimUniformBorders(ImageSurface* surface) {
    if (!surface->HasBitmap()) return 0;
    const BitmapDescriptor* b = surface->GetBitmap();
    const int bpp = surface->GetBitsPerPixel();
    if ((bpp != 16 && bpp != 24) || !b->pixels) return 0;
    const int W = surface->GetWidth(), H = surface->GetHeight();
    if (W <= 0 || H <= 0) return 0;
    auto test = bpp == 16 ? IsBorderLine16 : IsBorderLine24;
    const int bytes = bpp / 8;
    auto pixel = [&](int x, int y) { return b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(y) * b->stride + x * bytes; };
    auto rowTest = [&](int y) { return test(pixel(0, y), W, bytes) != 0; };
    // A column is the same test with the row stride as its step, which may be negative.
    auto columnTest = [&](int x) { return test(pixel(x, 0), H, b->stride) != 0; };

    RECT crop;
    if (rowTest(0)) {
        // The other pair of edges must not be dark, so a picture that is dark all round is left
        // alone.
        if (!rowTest(H - 1) || columnTest(0) || columnTest(W - 1)) return 0;
        // The outer rows have passed already, so k starts at 1. If rows 0 to 11 and 88 to 99 of
        // 100 are dark, k ends at 12 and rows 12 to 87 remain.
        int k = 1;
        while (k < H / 2 && rowTest(k) && rowTest(H - 1 - k)) ++k;
        if (H - 2 * k < 1) return 0;   // never trim a picture down to nothing
        crop = {0, k, W, H - k};
    } else {
        if (rowTest(H - 1) || !columnTest(0) || !columnTest(W - 1)) return 0;
        int k = 1;
        while (k < W / 2 && columnTest(k) && columnTest(W - 1 - k)) ++k;
        if (W - 2 * k < 1) return 0;
        crop = {k, 0, W - k, H};
    }
    ImageSurface cropped;
    // The surface keeps its old pixels unless the cropped copy was made.
    if (surface->CreateScaledRotated(&cropped, 1.0, 0, &crop, nullptr, 0, nullptr, nullptr) == 0)
        surface->MoveFrom(&cropped);
    return 1;
}
