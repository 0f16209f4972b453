// BigTIFF metadata: the main, EXIF, GPS and interoperability directories of a
// BigTIFF copied into a classic TIFF of tags only, which the metadata reader
// then reads. Whatever the directories point at (each other, themselves, one
// directory a thousand times), the copy is made in time linear in the file,
// and it is a classic TIFF whose directories and values lie within it.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/PictureSeeds.h"
#include "plugins/imgfmts/plugin/BigTiffTags.h"
#include "plugins/imgfmts/plugin/ExifMetadata.h"

namespace {

uint32_t Word(const std::vector<uint8_t>& b, size_t at, bool big, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + (big ? i : bytes - 1 - i)];
    return v;
}

// Walks a directory of the copy and the directories its pointers name.
void CheckDirectory(const std::vector<uint8_t>& classic, bool big, uint32_t offset, int depth) {
    if (depth > 3 || offset < 8 || offset + 2 > classic.size()) __builtin_trap();
    const uint32_t count = Word(classic, offset, big, 2);
    if (offset + 2 + 12 * uint64_t{count} + 4 > classic.size()) __builtin_trap();
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = offset + 2 + 12 * size_t{i};
        const uint32_t tag = Word(classic, at, big, 2), type = Word(classic, at + 2, big, 2);
        const uint32_t n = Word(classic, at + 4, big, 4), value = Word(classic, at + 8, big, 4);
        if (tag == 34665 || tag == 34853 || tag == 40965) {
            CheckDirectory(classic, big, value, depth + 1);
            continue;
        }
        static const uint32_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        if (type == 0 || type > 13) __builtin_trap();
        const uint64_t bytes = uint64_t{n} * kSizes[type];
        if (bytes > 4 && value + bytes > classic.size()) __builtin_trap();
    }
}

void Le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A little-endian BigTIFF with a main directory (a text out of line and the
// EXIF and GPS pointers), an EXIF directory pointing at an interoperability one.
std::vector<uint8_t> Directories() {
    std::vector<uint8_t> f = {'I', 'I', 43, 0, 8, 0, 0, 0};
    Le(f, 16, 8);
    const uint64_t main = 16, exif = main + 8 + 3 * 20 + 8, gps = exif + 8 + 2 * 20 + 8, interop = gps + 8 + 20 + 8;
    const uint64_t text = interop + 8 + 20 + 8;
    Le(f, 3, 8);
    Le(f, 305, 2), Le(f, 2, 2), Le(f, 14, 8), Le(f, text, 8);
    Le(f, 34665, 2), Le(f, 18, 2), Le(f, 1, 8), Le(f, exif, 8);
    Le(f, 34853, 2), Le(f, 4, 2), Le(f, 1, 8), Le(f, gps, 8);
    Le(f, 0, 8);
    Le(f, 2, 8);
    Le(f, 36867, 2), Le(f, 2, 2), Le(f, 8, 8), f.insert(f.end(), {'2', '0', '2', '0', ':', '0', '1', 0});
    Le(f, 40965, 2), Le(f, 16, 2), Le(f, 1, 8), Le(f, interop, 8);
    Le(f, 0, 8);
    Le(f, 1, 8);
    Le(f, 0, 2), Le(f, 1, 2), Le(f, 4, 8), Le(f, 0x00030202, 8);
    Le(f, 0, 8);
    Le(f, 1, 8);
    Le(f, 1, 2), Le(f, 2, 2), Le(f, 4, 8), f.insert(f.end(), {'R', '9', '8', 0, 0, 0, 0, 0});
    Le(f, 0, 8);
    const char software[] = "Scanner 2.1 x";
    f.insert(f.end(), software, software + sizeof software);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return -1;
    std::vector<uint8_t> classic;
    if (imgfmts::ClassicTiffFromBigTiff(data, size, classic)) {
        if (classic.size() < 8 || classic.size() > (size_t{17} << 20)) __builtin_trap();
        const bool big = classic[0] == 'M';
        if (Word(classic, 2, big, 2) != 42) __builtin_trap();
        CheckDirectory(classic, big, Word(classic, 4, big, 4), 0);
        std::vector<uint8_t> file(data, data + size);
        auto* metadata = new imgfmts::ExifMetadata();
        if (metadata->ReadBytes(file)) {
            int found = 0;
            if (const ImageTag* tag = metadata->FindTag(305, kMetaGroupAny, &found)) {
                WCHAR text[64];
                metadata->GetTagText(tag, text, 64);
            }
        }
        metadata->Release();
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    for (const auto& [name, bytes] : fuzz::PictureSeeds("tif"))
        if (imgfmts::IsBigTiff(bytes.data(), bytes.size())) seeds.Add(name, bytes);
    seeds.Add("directories.tif", Directories());
}
