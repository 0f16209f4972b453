/*
 * Makes small synthetic pictures, passes them through an encoder or decoder given as a function,
 * and helps judge the result. A picture from Gradient or Quadrants goes through Encode into a byte
 * vector, Decode turns such bytes into a picture with a status, and MaxDifference measures how far
 * two pictures are apart. The helpers share no state, and the 24- and 32-bit pixels are written
 * blue first.
 */
#include "plugins/imgfmts/tests/TestPictures.h"

#include <cstdio>
#include <cstdlib>

namespace imgfmts::test {

MemoryPicture Gradient(int w, int h, int bpp)
{
    MemoryPicture p;
    std::vector<uint32_t> palette;
    // Entry 40 becomes 24 (280 & 255), 215 and 120 from the high byte down. The middle byte, 255 -
    // i, keeps all 256 entries different.
    if (bpp == 8)
        for (int i = 0; i < 256; ++i) palette.push_back(static_cast<uint32_t>((i * 7) & 255) << 16 | (255 - i) << 8 | (i * 3 & 255));
    p.Allocate(w, h, bpp, palette.empty() ? nullptr : palette.data(), static_cast<int>(palette.size()));
    p.hasAlpha = bpp == 32;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = p.Row(y);
        for (int x = 0; x < w; ++x) {
            // Dividing by w - 1 makes the last column exactly 255; a picture one pixel wide
            // divides by 1 instead of 0.
            uint8_t r = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
            uint8_t g = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
            uint8_t b = static_cast<uint8_t>(128);
            switch (bpp) {
            case 8: row[x] = static_cast<uint8_t>((x + y * 3) & 255); break;
            case 16: {
                // With r = 255, g = 0 and b = 128 this gives 0xF810, stored low byte first as
                // 0x10, 0xF8.
                uint16_t v = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                row[2 * x] = v & 0xFF; row[2 * x + 1] = v >> 8;
                break;
            }
            case 24: row[3 * x] = b; row[3 * x + 1] = g; row[3 * x + 2] = r; break;
            case 32: row[4 * x] = b; row[4 * x + 1] = g; row[4 * x + 2] = r; row[4 * x + 3] = static_cast<uint8_t>((x + y) & 255); break;
            }
        }
    }
    return p;
}

MemoryPicture Quadrants(int w, int h)
{
    MemoryPicture p;
    p.Allocate(w, h, 24, nullptr, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For odd sizes the right and bottom parts are larger: a width of 5 splits into 2 and
            // 3 columns.
            uint32_t c = y < h / 2 ? (x < w / 2 ? 0xFF0000 : 0x00FF00) : (x < w / 2 ? 0x0000FF : 0xFFFFFF);
            uint8_t* o = p.Row(y) + 3 * x;
            o[0] = c & 0xFF; o[1] = (c >> 8) & 0xFF; o[2] = (c >> 16) & 0xFF;
        }
    return p;
}

std::vector<uint8_t> Encode(EncodeFn encode, const MemoryPicture& picture, int quality)
{
    VectorSink sink;
    PictureSource source = picture.AsSource();
    EncodeCall call{sink, source, quality, nullptr};
    // A failed encode shows up as an empty vector; bytes already written to the sink are dropped.
    if (encode(call) != 0) return {};
    return sink.bytes;
}

Decoded Decode(DecodeFn decode, const std::vector<uint8_t>& file, DecodeRequest request)
{
    Decoded d;
    MemorySource source(file.data(), file.size());
    DecodeCall call{source, &d.picture, request, d.info, false};
    d.status = decode(call);
    return d;
}

int MaxDifference(const MemoryPicture& a, const MemoryPicture& b)
{
    // 1000 lies above 255, the largest real channel difference, so pictures of unequal size fail
    // any sensible tolerance.
    if (a.width != b.width || a.height != b.height) return 1000;
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            uint32_t p = a.PixelBgr(x, y), q = b.PixelBgr(x, y);
            // The shifts 0, 8 and 16 cover the three colour channels; alpha is not compared.
            for (int s = 0; s < 24; s += 8) {
                int d = std::abs(static_cast<int>((p >> s) & 255) - static_cast<int>((q >> s) & 255));
                if (d > worst) worst = d;
            }
        }
    return worst;
}

std::vector<uint8_t> ReadFileAndRemove(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
}

std::u16string TagText(ImageMetadata* metadata, UINT tag, int group)
{
    const ImageTag* entry = metadata->FindTag(tag, group, nullptr);
    if (!entry) return u"<none>";
    WCHAR buffer[256];
    if (!metadata->GetTagText(entry, buffer, 256)) return u"<unreadable>";
    return buffer;
}

}  // namespace imgfmts::test
