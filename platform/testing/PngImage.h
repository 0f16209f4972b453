#pragma once
// Pictures for tests: a PNG file read back as RGBA rows, and a tolerant
// compare of two pictures (a screenshot against a golden picture), so that
// tests check what a saved screen shows, not only its header.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::testing {

struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;          // top-down rows, 4 bytes a pixel

    // The pixel as a COLORREF (0x00BBGGRR), the form GetPixel answers.
    uint32_t ColorAt(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
};

// False when the file is missing or not a PNG.
bool ReadPng(const std::string& path, PngImage* image);

// True when both pictures have one size and at most maxOffPixels pixels
// differ by more than tolerance in any channel; otherwise *why says where.
bool PicturesMatch(const PngImage& actual, const PngImage& expected, int tolerance, size_t maxOffPixels,
                   std::string* why);

// The PNG at actualPath against the golden picture at goldenPath.
bool MatchesGolden(const std::string& actualPath, const std::string& goldenPath, int tolerance,
                   size_t maxOffPixels, std::string* why);

}  // namespace platform::testing
