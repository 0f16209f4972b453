/*
 * Rotates an image counterclockwise by any angle. RotateArgbImage first brings the angle to within
 * 45 degrees of zero with a lossless quarter or half turn, then ShearRotate does the rest as three
 * shears: rows, columns, rows. Each shear moves whole lines by a fractional distance through
 * ShearLine, which blends neighbours and fills the uncovered ends with the background. Every stage
 * writes into a new image from the accessor and frees its own intermediates, also when memory runs
 * out or the progress callback cancels by returning 0; the caller keeps the source and owns the
 * result.
 */
#include "library/ArgbRotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DWORD LerpArgb(DWORD pixel, DWORD background, double weight) {
    DWORD out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double p = (pixel >> shift) & 0xFF, b = (background >> shift) & 0xFF;
        out |= static_cast<DWORD>(static_cast<int>(b * (1.0 - weight) + p * weight)) << shift;
    }
    return out;
}

namespace {

// Per byte (p - left + carry) modulo 256.
inline DWORD ShearMix(DWORD p, DWORD left, DWORD carry) {
    // With left and carry both made by LerpArgb at the same weight w, the background parts cancel
    // and the result is about p * (1 - w) + previous * w. The bytes are handled apart so that no
    // borrow runs into the next channel.
    DWORD out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int v = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((left >> shift) & 0xFF) +
                      static_cast<int>((carry >> shift) & 0xFF);
        out |= static_cast<DWORD>(v & 0xFF) << shift;
    }
    return out;
}

// The shear of one line; get(i) reads source pixel i, set(i, v) writes target pixel i.
template <class Get, class Set>
void ShearLine(int sourceLen, int targetLen, int offset, double weight, DWORD background, Get get, Set set) {
    // This fill, the clipped loop and the tail together write each target pixel exactly once,
    // which matters because Create does not clear them. Example with offset 2, weight 0.25,
    // background 0, two source pixels of 200 and five target pixels: 0, 0, 150, 200, 50.
    for (int i = 0; i < offset && i < targetLen; ++i) set(i, background);
    // Starting from the background blends the leading edge of the line with it.
    DWORD carry = background;
    for (int i = 0; i < sourceLen; ++i) {
        const DWORD p = get(i);
        const DWORD left = LerpArgb(p, background, weight);
        const int at = offset + i;
        // Pixels that fall outside are only skipped, not cut from the loop, because their carry is
        // still needed by the next pixel inside.
        if (at >= 0 && at < targetLen) set(at, ShearMix(p, left, carry));
        carry = left;
    }
    int next = offset + sourceLen;
    if (next < targetLen) {
        // The share the last source pixel pushed onward gets a pixel of its own, which softens the
        // trailing edge.
        if (next >= 0) set(next, carry);
        for (int i = std::max(next + 1, 0); i < targetLen; ++i) set(i, background);
    }
}

// The map must hit every output pixel once, as Create leaves them uninitialised. Progress runs
// from 0 to below 50, leaving the upper half to the shears that follow. Null means no memory or a
// cancel, and outSize may already be changed by then.
template <class Map>
ArgbImage* QuarterTurn(PixelAccessor* acc, const ArgbImage* image, int width, int height, int outW, int outH,
                       SIZE* outSize, Map map) {
    ArgbImage* out = acc->Create(outW, outH);
    if (!out) return nullptr;
    outSize->cx = outW;
    outSize->cy = outH;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int tx, ty;
            map(x, y, &tx, &ty);
            acc->SetPixel(out, outW, outH, tx, ty, acc->GetPixel(image, width, height, x, y));
        }
        if (acc->m_progress && !acc->m_progress(static_cast<BYTE>(static_cast<int>(static_cast<double>(y) / height * 50)))) {
            acc->Free(out, outW, outH);
            return nullptr;
        }
    }
    return out;
}

}  // namespace

void ShearRow(PixelAccessor* acc, const ArgbImage* source, int sourceW, int sourceH, ArgbImage* target, int targetW,
              int targetH, int line, int offset, double weight, DWORD background) {
    ShearLine(sourceW, targetW, offset, weight, background,
              [&](int i) { return acc->GetPixel(source, sourceW, sourceH, i, line); },
              [&](int i, DWORD v) { acc->SetPixel(target, targetW, targetH, i, line, v); });
}

void ShearColumn(PixelAccessor* acc, const ArgbImage* source, int sourceW, int sourceH, ArgbImage* target,
                 int targetW, int targetH, int line, int offset, double weight, DWORD background) {
    ShearLine(sourceH, targetH, offset, weight, background,
              [&](int i) { return acc->GetPixel(source, sourceW, sourceH, line, i); },
              [&](int i, DWORD v) { acc->SetPixel(target, targetW, targetH, line, i, v); });
}

// The right column becomes the top row. In a 3 by 2 image pixel (0, 0) goes to (0, 2) of the 2 by
// 3 result.
ArgbImage* RotateArgb90(PixelAccessor* acc, const ArgbImage* image, int width, int height, SIZE* outSize) {
    return QuarterTurn(acc, image, width, height, height, width, outSize, [width](int x, int y, int* tx, int* ty) {
        *tx = y;
        *ty = width - 1 - x;
    });
}

ArgbImage* RotateArgb180(PixelAccessor* acc, const ArgbImage* image, int width, int height, SIZE* outSize) {
    return QuarterTurn(acc, image, width, height, width, height, outSize, [width, height](int x, int y, int* tx, int* ty) {
        *tx = width - 1 - x;
        *ty = height - 1 - y;
    });
}

// The left column becomes the top row, read from the bottom up: in a 3 by 2 image pixel (0, 0)
// goes to (1, 0).
ArgbImage* RotateArgb270(PixelAccessor* acc, const ArgbImage* image, int width, int height, SIZE* outSize) {
    return QuarterTurn(acc, image, width, height, height, width, outSize, [height](int x, int y, int* tx, int* ty) {
        *tx = height - 1 - y;
        *ty = x;
    });
}

ArgbImage* ShearRotate(PixelAccessor* acc, const ArgbImage* image, int width, int height, SIZE* outSize,
                       double degrees, DWORD background, bool afterQuarterTurn) {
    // Even without any turning the caller gets an image of its own, so it can free the result the
    // same way in each case.
    if (degrees == 0.0) {
        outSize->cx = width;
        outSize->cy = height;
        return acc->Clone(image, width, height);
    }
    const double theta = degrees * 0.017453292519943295;
    // Angles just below 360 need no special case: at 330 degrees tan(165) equals tan(-15), and
    // sine and cosine repeat. The cosine must be positive for the sizes below to hold.
    const double s = std::sin(theta), t = std::tan(theta / 2), c = std::cos(theta);
    // A third of the whole progress range for each pass, or a third of the 50 that QuarterTurn
    // left.
    const double scale = afterQuarterTurn ? 16.666666666666668 : 33.33333;
    const int base = afterQuarterTurn ? 50 : 0;
    const int passBase[3] = {base, afterQuarterTurn ? 66 : 33, afterQuarterTurn ? 83 : 66};
    // Without a callback the work goes on. On false the caller must free the images it still holds
    // before it returns null.
    auto report = [&](int pass, int k, int n) {
        if (!acc->m_progress) return true;
        const int pct = static_cast<int>(static_cast<double>(k) / n * scale) + passBase[pass];
        return acc->m_progress(static_cast<BYTE>(pct)) != 0;
    };

    // Pass 1: rows by tan(theta / 2).
    const int w1 = width + static_cast<int>(height * std::fabs(t));
    ArgbImage* img1 = acc->Create(w1, height);
    if (!img1) return nullptr;
    for (int y = 0; y < height; ++y) {
        // A negative t is measured from the bottom row, so the skew is never below zero. For 100
        // by 100 pixels at 30 degrees t is about 0.268, w1 is 126 and the last row moves by 26.66:
        // offset 26, weight 0.66.
        const double skew = t >= 0 ? (y + 0.5) * t : (y - height + 0.5) * t;
        const double offset = std::floor(skew);
        ShearRow(acc, image, width, height, img1, w1, height, y, static_cast<int>(offset), skew - offset, background);
        if (!report(0, y, height)) {
            acc->Free(img1, w1, height);
            return nullptr;
        }
    }

    // Pass 2: columns by sin(theta).
    const int h2 = static_cast<int>(height * c + width * std::fabs(s)) + 1;
    ArgbImage* img2 = acc->Create(w1, h2);
    if (!img2) {
        acc->Free(img1, w1, height);
        return nullptr;
    }
    // The first column's shift; each further one differs by s. In the same example it is 99 * 0.5
    // = 49.5, reaches 0 at column 99 and then goes negative, where ShearLine clips the empty
    // corner.
    double start = s > 0 ? (width - 1) * s : (w1 - width) * s;
    for (int x = 0; x < w1; ++x) {
        // Rounding down instead of toward zero keeps the weight between 0 and 1 for negative
        // shifts as well: -0.3 splits into -1 and 0.7.
        const double offset = std::floor(start);
        ShearColumn(acc, img1, w1, height, img2, w1, h2, x, static_cast<int>(offset), start - offset, background);
        start -= s;
        if (!report(1, x, h2)) {
            acc->Free(img1, w1, height);
            acc->Free(img2, w1, h2);
            return nullptr;
        }
    }
    // Released before the third image is created, so at most two intermediates exist at once.
    acc->Free(img1, w1, height);

    // Pass 3: rows by tan(theta / 2) again.
    const int w3 = static_cast<int>(width * c + height * std::fabs(s)) + 1;
    ArgbImage* img3 = acc->Create(w3, h2);
    if (!img3) {
        acc->Free(img2, w1, h2);
        return nullptr;
    }
    // Starting left of zero cuts off the margin that pass 1 added. In the example the first row
    // moves by about -13.26 and h2 = 137 rows later steps of 0.268 have brought it to about 23.2.
    start = s >= 0 ? -((width - 1) * t * s) : ((1 - h2) - (width - 1) * s) * t;
    for (int y = 0; y < h2; ++y) {
        const double offset = std::floor(start);
        ShearRow(acc, img2, w1, h2, img3, w3, h2, y, static_cast<int>(offset), start - offset, background);
        start += t;
        if (!report(2, y, h2)) {
            acc->Free(img2, w1, h2);
            acc->Free(img3, w3, h2);
            return nullptr;
        }
    }
    acc->Free(img2, w1, h2);
    outSize->cx = w3;
    outSize->cy = h2;
    return img3;
}

// The result is a new image to be released through the accessor, or null for a null image, lack of
// memory or a cancel. 100 degrees becomes a quarter turn plus a shear of 10; 45 is sheared
// directly, while 135 is a quarter turn plus 45.
ArgbImage* RotateArgbImage(PixelAccessor* acc, const ArgbImage* image, int width, int height, double degrees,
                           SIZE* outSize, DWORD background) {
    if (!image) return nullptr;
    while (degrees < 0) degrees += 360;
    while (degrees >= 360) degrees -= 360;
    ArgbImage* turned = nullptr;
    SIZE size{width, height};
    if (degrees > 45 && degrees <= 135) {
        turned = RotateArgb90(acc, image, width, height, &size);
        degrees -= 90;
    } else if (degrees > 135 && degrees <= 225) {
        turned = RotateArgb180(acc, image, width, height, &size);
        degrees -= 180;
    } else if (degrees > 225 && degrees <= 315) {
        turned = RotateArgb270(acc, image, width, height, &size);
        degrees -= 270;
    } else {
        return ShearRotate(acc, image, width, height, outSize, degrees, background, false);
    }
    if (!turned) return nullptr;
    // After a quarter turn width and height have changed places, so the sizes must come from size
    // and not from the parameters.
    ArgbImage* result = ShearRotate(acc, turned, size.cx, size.cy, outSize, degrees, background, true);
    acc->Free(turned, size.cx, size.cy);
    return result;
}
