#pragma once
// Compiled layouts and skin packages made by the skin compiler's writers, as
// seeds of the skin fuzz targets.
#include <cstdint>
#include <vector>

namespace fuzz {

// A layout with a window, bars, labels, grids and every kind of entry and object.
std::vector<uint8_t> SampleLayout();
// A package of that layout and two small files.
std::vector<uint8_t> SamplePackage();

}  // namespace fuzz
