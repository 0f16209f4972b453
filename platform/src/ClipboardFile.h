#pragma once
// The device's clipboard as one file of the runtime directory ("clipboard"),
// written whole by the program that closes the clipboard after changing it
// and read by the next one that opens it. Little-endian:
//   0 magic "CLIP" (u32), 4 version 1 (u32), 8 generation (u64, one more
//   with each change), 16 count (u32), then per item: format (u32), kind
//   (u32: 0 a memory block, 1 a bitmap), length (u32) and that many bytes;
//   a bitmap's bytes are its width and height (u32 each) and its pixels top
//   row first as 0xAARRGGBB words.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ClipboardItem {
    uint32_t format = 0;
    bool bitmap = false;
    int width = 0, height = 0;     // bitmap
    std::string bytes;             // the block's bytes, or the bitmap's pixels
};

struct ClipboardFile {
    static constexpr uint32_t kMostItems = 32;
    static constexpr size_t kLargest = 64u << 20;   // the whole file
    static constexpr int kLargestBitmap = 4096;

    uint64_t generation = 0;
    std::vector<ClipboardItem> items;

    // False for anything but a whole, well-formed file within the limits.
    static bool Read(const std::string& bytes, ClipboardFile* out);
    std::string Write() const;
};

}  // namespace platform
