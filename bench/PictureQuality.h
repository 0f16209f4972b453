#pragma once
// What a thumbnail is worth beside a full decode: the full picture reduced
// to the thumbnail's size by averaging every source pixel of each cell, and
// the PSNR of the thumbnail against it (dB over the three channels). Pixels
// are read from 16-bit (RGB565), 24-bit and 32-bit surfaces.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/ImageSurface.h"

namespace picture_quality {

struct Rgb {
    int width = 0, height = 0;
    std::vector<float> px;   // r, g, b per pixel, rows top to bottom
};

inline Rgb Read(const ImageSurface& surface)
{
    Rgb out;
    const BitmapDescriptor* b = surface.GetBitmap();
    const int bpp = surface.GetBitsPerPixel();
    if (!b->header || !b->pixels || (bpp != 16 && bpp != 24 && bpp != 32)) return out;
    out.width = surface.GetWidth();
    out.height = std::abs(surface.GetHeight());
    out.px.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        const BYTE* row = b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(y) * b->stride;
        float* o = &out.px[static_cast<size_t>(y) * out.width * 3];
        for (int x = 0; x < out.width; ++x, o += 3) {
            if (bpp == 16) {
                const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
                o[0] = static_cast<float>(((v >> 11) & 31) * 255 / 31);
                o[1] = static_cast<float>(((v >> 5) & 63) * 255 / 63);
                o[2] = static_cast<float>((v & 31) * 255 / 31);
            } else {
                const BYTE* p = row + x * (bpp / 8);
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
            }
        }
    }
    return out;
}

// The full picture averaged down to width x height.
inline Rgb Reduce(const Rgb& full, int width, int height)
{
    Rgb out;
    if (full.width <= 0 || width <= 0 || height <= 0) return out;
    out.width = width;
    out.height = height;
    out.px.assign(static_cast<size_t>(width) * height * 3, 0.0f);
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * full.height / height);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * full.height / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * full.width / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * full.width / width));
            double sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += full.px[(static_cast<size_t>(sy) * full.width + sx) * 3 + c];
            const double n = static_cast<double>(y1 - y0) * (x1 - x0);
            for (int c = 0; c < 3; ++c) out.px[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<float>(sum[c] / n);
        }
    }
    return out;
}

// PSNR of the thumbnail against the full picture reduced to its size; 0 when
// either is missing, 99 when they are equal.
inline double Psnr(const Rgb& thumbnail, const Rgb& full)
{
    if (thumbnail.width <= 0 || full.width <= 0) return 0;
    const Rgb reference = Reduce(full, thumbnail.width, thumbnail.height);
    double error = 0;
    for (size_t i = 0; i < thumbnail.px.size(); ++i) {
        const double d = thumbnail.px[i] - reference.px[i];
        error += d * d;
    }
    error /= static_cast<double>(thumbnail.px.size());
    return error <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / error);
}

// A full decode of the file (no scale request).
inline Rgb FullDecode(const WCHAR* path)
{
    ImageSurface full;
    if (full.LoadFromFile(path, nullptr) != 0) return Rgb{};
    return Read(full);
}

// min and median of a series.
struct MinMedian {
    double min = 0, median = 0;
};
inline MinMedian Of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? MinMedian{} : MinMedian{v.front(), v[v.size() / 2]};
}

// Processor seconds used so far by this process (all threads) and by its
// finished children: on a loaded machine, the work beside the wall time.
inline double OwnCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
inline double ChildrenCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

}  // namespace picture_quality
