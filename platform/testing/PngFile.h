/*
 * Encodes an array of pixel words through libpng, one converted row at a time, into a file it
 * creates or overwrites. The result is true only if both the encoding and the closing of the file
 * succeed.
 */
#pragma once
// Writes small PNG pictures for tests (icon strips, skin pictures).

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::testing {

// width x height pixels, top row first, as 0xAARRGGBB words; withAlpha
// writes an RGBA picture, else RGB (alpha ignored).
inline bool WritePngFile(const std::string& linuxPath, int width, int height, const DWORD* argb, bool withAlpha) {
    FILE* f = std::fopen(linuxPath.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const int channels = withAlpha ? 4 : 3;
    // Made before setjmp, so that a jump back from libpng does not skip its destructor.
    std::vector<png_byte> row(static_cast<size_t>(width) * channels);
    bool ok = false;
    // libpng reports an error by jumping back here with a nonzero value; the block is then skipped
    // and ok stays false. A zero width or height ends this way too.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const DWORD p = argb[static_cast<size_t>(y) * width + x];
                png_byte* out = &row[static_cast<size_t>(x) * channels];
                // 0xFF112233 is stored as 11 22 33, then FF when alpha is kept.
                out[0] = static_cast<png_byte>(p >> 16);
                out[1] = static_cast<png_byte>(p >> 8);
                out[2] = static_cast<png_byte>(p);
                if (withAlpha) out[3] = static_cast<png_byte>(p >> 24);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose comes first so the file is closed even after a failed write; it also reports data
    // that could not be flushed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace platform::testing
