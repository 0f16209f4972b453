#pragma once
// Small valid pictures of every format the plug-in reads, for the seed corpora
// of the picture and metadata targets.
#include <string>
#include <utility>
#include <vector>

#include "fuzz/support/Fuzz.h"

namespace fuzz {

using NamedFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// format: the extension the picture target is built for ("jpg", "bmp", ...).
NamedFiles PictureSeeds(const std::string& format);
void WritePictureSeeds(const std::string& format, SeedWriter& seeds);

}  // namespace fuzz
