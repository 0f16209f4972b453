/*
 * Decodes PNG files with libpng's simplified API and compares them pixel by pixel. MatchesGolden
 * loads both files through ReadPng and leaves the verdict to PicturesMatch, which fills the
 * optional why text only on a mismatch.
 */
#include "platform/testing/PngImage.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

namespace platform::testing {

bool ReadPng(const std::string& path, PngImage* image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format; whatever
    // the file holds is converted to four bytes a pixel.
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    // Filled only after a full read, so a failure leaves the caller's picture as it was.
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->rgba = std::move(pixels);
    return true;
}

bool PicturesMatch(const PngImage& actual, const PngImage& expected, int tolerance, size_t maxOffPixels,
                   std::string* why) {
    if (actual.width != expected.width || actual.height != expected.height) {
        if (why) {
            *why = "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", expected " +
                   std::to_string(expected.width) + "x" + std::to_string(expected.height);
        }
        return false;
    }
    size_t off = 0;
    std::string first;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            // For a width of 10, pixel (3,2) starts at byte (2 * 10 + 3) * 4 = 92.
            const size_t at = (static_cast<size_t>(y) * actual.width + x) * 4;
            bool differs = false;
            // The bytes widen to int, so the difference may be negative before abs. Tolerance 2
            // accepts 100 against 102 but not 103. Alpha counts too, though the text below shows
            // only the colour.
            for (int c = 0; c < 4; ++c) differs |= std::abs(actual.rgba[at + c] - expected.rgba[at + c]) > tolerance;
            if (!differs) continue;
            // Counting goes on after the first difference, because the limit applies to the total.
            if (off++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d) is %06X, expected %06X", x, y, actual.ColorAt(x, y),
                              expected.ColorAt(x, y));
                first = text;
            }
        }
    }
    if (off <= maxOffPixels) return true;
    if (why) *why = std::to_string(off) + " pixels differ; the first at " + first;
    return false;
}

bool MatchesGolden(const std::string& actualPath, const std::string& goldenPath, int tolerance,
                   size_t maxOffPixels, std::string* why) {
    PngImage actual, golden;
    if (!ReadPng(actualPath, &actual)) {
        if (why) *why = "cannot read " + actualPath;
        return false;
    }
    if (!ReadPng(goldenPath, &golden)) {
        if (why) *why = "cannot read the golden picture " + goldenPath;
        return false;
    }
    return PicturesMatch(actual, golden, tolerance, maxOffPixels, why);
}

}  // namespace platform::testing
