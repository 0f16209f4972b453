#pragma once
// BigTIFF files (64-bit offsets), whose tags libexiv2 does not read: their
// main, EXIF, GPS and interoperability directories copied into a classic
// TIFF that holds the tags only, for the metadata reader.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imgfmts {

bool IsBigTiff(const uint8_t* data, size_t size);
// False when the file is not a BigTIFF or its main directory cannot be read.
// Tags whose values a classic TIFF cannot hold (64-bit types) and the tags
// that locate picture data are left out.
bool ClassicTiffFromBigTiff(const uint8_t* data, size_t size, std::vector<uint8_t>& classic);

}  // namespace imgfmts
