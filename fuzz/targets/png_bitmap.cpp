// The shell's picture-file loader: PNG bytes as SHLoadImageFile decodes them
// into a DIB section, then cut into an image list as the skin icon strips are.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "platform/gdi.h"
#include "platform/imagelist.h"
#include "platform/shellicons.h"
#include "platform/testing/PngFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4u << 20)) return -1;
    HBITMAP bitmap = platform::LoadPngBitmap(data, size);
    // Refused bytes are a normal outcome; the checks below apply only to a bitmap that was made.
    if (!bitmap) return 0;
    DIBSECTION ds{};
    // GetObjectW fills the whole DIBSECTION only for a DIB section; a plain bitmap would return
    // the smaller BITMAP size and trap.
    if (GetObjectW(bitmap, sizeof(ds), &ds) != static_cast<int>(sizeof(ds)) || !ds.dsBm.bmBits) __builtin_trap();
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 0, 1);
    ImageList_AddMasked(list, bitmap, RGB(255, 0, 255));
    ImageList_Destroy(list);
    // The image list holds its own copy of the pixels, so the bitmap still has to be deleted here.
    DeleteObject(bitmap);
    return 0;
}

namespace {

std::vector<uint8_t> Png(int width, int height, bool alpha)
{
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    // Every third pixel has zero alpha. Pixel 0 is exactly the magenta mask colour, 00FF00FF;
    // adding the index makes the rest differ, such as FF00FF01 for pixel 1.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 3 ? 0xFF00FF00u : 0x00FF00FFu) + static_cast<DWORD>(i);
    // All seeds share this path, so each file is read back before the next call overwrites it.
    const std::string path = fuzz::ScratchDirectory() + "/seed.png";
    if (!platform::testing::WritePngFile(path, width, height, pixels.data(), alpha)) return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("strip_rgb.png", Png(64, 16, false));
    seeds.Add("strip_rgba.png", Png(48, 16, true));
    // Narrower than one 16-pixel icon, unlike the strips above, which hold four and three.
    seeds.Add("tall.png", Png(3, 40, true));
}
