#pragma once
// Pictures and files the codec tests make for themselves.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ImageLoadInterface.h"
#include "plugins/imgfmts/src/Codecs.h"

namespace imgfmts::test {

// A w x h picture: 24-bit gradient, 32-bit gradient with alpha, 8-bit with a
// 256-colour palette, or 16-bit RGB565.
MemoryPicture Gradient(int w, int h, int bpp);
// Four flat quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
MemoryPicture Quadrants(int w, int h);

std::vector<uint8_t> Encode(EncodeFn encode, const MemoryPicture& picture, int quality = 90);

struct Decoded {
    Status status = 0;
    MemoryPicture picture;
    DecodeInfo info;
};
Decoded Decode(DecodeFn decode, const std::vector<uint8_t>& file, DecodeRequest request = {});

// Largest channel difference between two pictures of the same size.
int MaxDifference(const MemoryPicture& a, const MemoryPicture& b);

// The bytes of a file that a library wrote for a test; the file is removed.
std::vector<uint8_t> ReadFileAndRemove(const std::string& path);

// The text of a metadata tag, "<none>" when missing, "<unreadable>" when it has no text.
std::u16string TagText(ImageMetadata* metadata, UINT tag, int group);

}  // namespace imgfmts::test
