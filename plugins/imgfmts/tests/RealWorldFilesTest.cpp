// Files as other programs write them, made here with the codec libraries or
// byte by byte: orientation tags, a JPEG without its end marker, a bitmap
// without the last row's padding, TIFF alpha of both kinds, floating-point
// TIFF, BigTIFF metadata, PSD transparency and the ".pbm" name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <tiffio.h>
#define XMD_H  // INT32 comes from the platform types
#include <jpeglib.h>

#include "plugins/imgfmts/plugin/BigTiffTags.h"
#include "plugins/imgfmts/plugin/ExifMetadata.h"
#include "plugins/imgfmts/tests/TestPictures.h"

namespace imgfmts::test {
namespace {

// A one-page TIFF of w x h pixels of `samples` 8-bit samples each (pixel(x, y, s)),
// with the tags `tags` sets on top of the usual ones.
std::vector<uint8_t> Tiff(int w, int h, int samples, const std::function<uint8_t(int, int, int)>& pixel,
                          const std::function<void(TIFF*)>& tags = {}, const char* mode = "w")
{
    const std::string path = ::testing::TempDir() + "imgfmts-real-" + std::to_string(::getpid()) + ".tif";
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(h));
    if (tags) tags(tif);
    std::vector<uint8_t> row(static_cast<size_t>(w) * samples);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < samples; ++s) row[static_cast<size_t>(x) * samples + s] = pixel(x, y, s);
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tif);
    return ReadFileAndRemove(path);
}

uint8_t Distinct(int x, int y, int s) { return static_cast<uint8_t>(40 * x + 90 * y + 7 * s); }

// Every orientation tag gives the pixels in the order the file stores them,
// as for JPEG, whose EXIF orientation is not applied either.
TEST(Orientation, DecodersDeliverThePixelsAsStoredForEveryTag)
{
    const std::vector<uint8_t> plain = Tiff(3, 2, 3, Distinct);
    Decoded expected = Decode(DecodeTiff, plain);
    ASSERT_EQ(expected.status, 0u);
    ASSERT_EQ(expected.picture.width, 3);
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
        std::vector<uint8_t> file =
            Tiff(3, 2, 3, Distinct, [&](TIFF* tif) { TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation); });
        Decoded d = Decode(DecodeTiff, file);
        ASSERT_EQ(d.status, 0u) << orientation;
        EXPECT_EQ(d.picture.width, 3) << orientation;
        EXPECT_EQ(MaxDifference(d.picture, expected.picture), 0) << "orientation " << orientation;
    }
}

// A baseline or progressive JPEG, through libjpeg directly.
std::vector<uint8_t> Jpeg(const MemoryPicture& picture, bool progressive)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < picture.height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.pixels.data() + static_cast<size_t>(picture.stride) * y);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return bytes;
}

TEST(Jpeg, AMissingEndMarkerAloneStillDecodesWhileShortDataIsRefused)
{
    for (bool progressive : {false, true}) {
        const std::vector<uint8_t> whole = Jpeg(Gradient(48, 40, 24), progressive);
        ASSERT_EQ(whole[whole.size() - 2], 0xFF);
        ASSERT_EQ(whole.back(), JPEG_EOI);
        Decoded full = Decode(DecodeJpeg, whole);
        ASSERT_EQ(full.status, 0u);
        for (size_t cut : {size_t{1}, size_t{2}}) {
            Decoded d = Decode(DecodeJpeg, std::vector<uint8_t>(whole.begin(), whole.end() - cut));
            ASSERT_EQ(d.status, 0u) << "progressive " << progressive << ", cut " << cut;
            EXPECT_EQ(MaxDifference(d.picture, full.picture), 0);
        }
        for (size_t cut : {size_t{40}, whole.size() / 2})
            EXPECT_EQ(Decode(DecodeJpeg, std::vector<uint8_t>(whole.begin(), whole.end() - cut)).status, IMG_E_CORRUPT)
                << "progressive " << progressive << ", cut " << cut;
    }
    // A progressive file cut between two scans (at a start-of-scan marker) lacks refinements.
    const std::vector<uint8_t> progressive = Jpeg(Gradient(48, 40, 24), true);
    size_t lastScan = 0;
    for (size_t i = 2; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) lastScan = i;
    ASSERT_GT(lastScan, 0u);
    EXPECT_EQ(Decode(DecodeJpeg, std::vector<uint8_t>(progressive.begin(), progressive.begin() + lastScan)).status,
              IMG_E_CORRUPT);
}

TEST(Bmp, TheLastRowNeedsNoPadding)
{
    const std::vector<uint8_t> whole = Encode(EncodeBmp, Gradient(5, 3, 24));   // rows of 15 bytes + 1 padding
    Decoded full = Decode(DecodeBmp, whole);
    ASSERT_EQ(full.status, 0u);
    Decoded unpadded = Decode(DecodeBmp, std::vector<uint8_t>(whole.begin(), whole.end() - 1));
    ASSERT_EQ(unpadded.status, 0u);
    EXPECT_EQ(MaxDifference(unpadded.picture, full.picture), 0);
    EXPECT_EQ(Decode(DecodeBmp, std::vector<uint8_t>(whole.begin(), whole.end() - 2)).status, IMG_E_CORRUPT);
}

TEST(Tiff, AlphaOfEitherKindIsDeliveredStraight)
{
    // Straight colour (200, 100, 0) at alpha 128; stored premultiplied it is (100, 50, 0).
    for (uint16_t kind : {uint16_t{EXTRASAMPLE_ASSOCALPHA}, uint16_t{EXTRASAMPLE_UNASSALPHA}}) {
        const bool associated = kind == EXTRASAMPLE_ASSOCALPHA;
        auto pixel = [&](int x, int, int s) -> uint8_t {
            if (s == 3) return x == 0 ? 128 : x == 1 ? 255 : 0;
            const uint8_t straight[3] = {200, 100, 0};
            return x == 0 && associated ? straight[s] / 2 : x == 2 ? 0 : straight[s];
        };
        std::vector<uint8_t> file =
            Tiff(3, 1, 4, pixel, [&](TIFF* tif) { TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind); });
        Decoded d = Decode(DecodeTiff, file);
        ASSERT_EQ(d.status, 0u);
        ASSERT_EQ(d.picture.bitsPerPixel, 32);
        EXPECT_TRUE(d.picture.hasAlpha);
        const uint8_t* half = d.picture.Row(0);
        EXPECT_NEAR(half[2], 200, 2) << (associated ? "associated" : "unassociated");
        EXPECT_NEAR(half[1], 100, 2);
        EXPECT_EQ(half[3], 128);
        EXPECT_EQ(half[4 + 2], 200);
        EXPECT_EQ(half[4 + 3], 255);
        EXPECT_EQ(half[8 + 3], 0);
    }
    // Grey with unassociated alpha.
    uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    std::vector<uint8_t> grey = Tiff(1, 1, 2, [](int, int, int s) -> uint8_t { return s ? 64 : 180; },
                                     [&](TIFF* tif) { TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind); });
    Decoded g = Decode(DecodeTiff, grey);
    ASSERT_EQ(g.status, 0u);
    EXPECT_NEAR(g.picture.Row(0)[0], 180, 2);
    EXPECT_EQ(g.picture.Row(0)[3], 64);
}

TEST(Tiff, FloatingPointSamplesAreAnUnsupportedColourModel)
{
    const std::string path = ::testing::TempDir() + "imgfmts-float-" + std::to_string(::getpid()) + ".tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
    float row[2] = {0.25f, 1.0f};
    for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tif, row, y, 0);
    TIFFClose(tif);
    const std::vector<uint8_t> file = ReadFileAndRemove(path);
    EXPECT_EQ(Decode(DecodeTiff, file).status, IMG_E_COLORMODE);
    MemorySource source(file.data(), file.size());
    DecodeRequest request;
    DecodeInfo info;
    DecodeCall call{source, nullptr, request, info, true};
    EXPECT_EQ(DecodeTiff(call), 0u);   // the header still reads
    EXPECT_EQ(info.bitsPerPixel, 32);
}

TEST(Tiff, BigTiffFilesReportTheirMetadata)
{
    for (const char* mode : {"w8", "w8b", "w"}) {
        std::vector<uint8_t> file = Tiff(4, 3, 3, Distinct, [](TIFF* tif) {
            TIFFSetField(tif, TIFFTAG_SOFTWARE, "Scanner 2.1");
            TIFFSetField(tif, TIFFTAG_MAKE, "Maker");
            TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "a description longer than eight bytes");
            TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t{6});
        }, mode);
        ASSERT_FALSE(file.empty());
        auto* metadata = new ExifMetadata();
        ASSERT_TRUE(metadata->ReadBytes(file)) << mode;
        EXPECT_EQ(TagText(metadata, 305, kMetaGroupImage), u"Scanner 2.1") << mode;
        EXPECT_EQ(TagText(metadata, 271, kMetaGroupImage), u"Maker") << mode;
        EXPECT_EQ(TagText(metadata, 270, kMetaGroupImage), u"a description longer than eight bytes") << mode;
        EXPECT_NE(TagText(metadata, 274, kMetaGroupImage), u"<none>") << mode;
        metadata->Release();
        EXPECT_EQ(Decode(DecodeTiff, file).status, 0u) << mode;
    }
    // Built byte by byte: a main directory whose EXIF pointer is a LONG8, and an
    // EXIF directory with a value stored out of line.
    std::vector<uint8_t> big = {'I', 'I', 43, 0, 8, 0, 0, 0};
    auto le = [&big](uint64_t v, int bytes) { for (int i = 0; i < bytes; ++i) big.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    le(16, 8);                                            // main directory at 16
    le(2, 8);
    le(305, 2); le(2, 2); le(5, 8); for (char c : std::string("abcd", 5)) big.push_back(static_cast<uint8_t>(c)); le(0, 3);
    le(34665, 2); le(16, 2); le(1, 8); le(16 + 8 + 40 + 8, 8);   // EXIF directory right after
    le(0, 8);
    le(1, 8);
    le(36867, 2); le(2, 2); le(20, 8); le(16 + 8 + 40 + 8 + 8 + 20 + 8, 8);
    le(0, 8);
    for (char c : std::string("2020:01:02 03:04:05", 20)) big.push_back(static_cast<uint8_t>(c));
    auto* exif = new ExifMetadata();
    ASSERT_TRUE(exif->ReadBytes(big));
    EXPECT_EQ(TagText(exif, 305, kMetaGroupImage), u"abcd");
    EXPECT_EQ(TagText(exif, 36867, kMetaGroupExif), u"2020:01:02 03:04:05");
    exif->Release();

    // A BigTIFF whose main directory lies beyond the file has no metadata.
    std::vector<uint8_t> broken = {'I', 'I', 43, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    auto* metadata = new ExifMetadata();
    EXPECT_FALSE(metadata->ReadBytes(broken));
    metadata->Release();
}

// Samples per pixel and bits per sample are 16-bit words each: at their
// largest the product is beyond an int, a header no picture has.
TEST(Tiff, APixelWiderThanAnIntIsCorrupt)
{
    std::vector<uint8_t> tif = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto le = [&tif](uint32_t v, int bytes) { for (int i = 0; i < bytes; ++i) tif.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    const struct { uint16_t tag, type; uint32_t value; } entries[] = {
        {256, 3, 1}, {257, 3, 1}, {258, 3, 65535}, {259, 3, 1}, {262, 3, 1},
        {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 65535}, {278, 3, 1}, {279, 4, 1},
    };
    le(9, 2);
    for (const auto& e : entries) { le(e.tag, 2); le(e.type, 2); le(1, 4); le(e.value, 4); }
    le(0, 4);
    tif.resize(tif.size() + 16, 0);
    MemorySource source(tif.data(), tif.size());
    DecodeRequest request;
    DecodeInfo info;
    DecodeCall call{source, nullptr, request, info, true};
    EXPECT_EQ(DecodeTiff(call), IMG_E_CORRUPT);
}

// A BigTIFF built byte by byte, little-endian: directories of (tag, type,
// count, value) entries, each at the offset it is given.
class BigTiffFile {
public:
    BigTiffFile() { bytes = {'I', 'I', 43, 0, 8, 0, 0, 0}; Le(16, 8); }
    struct Tag { uint16_t tag, type; uint64_t count, value; };
    void Directory(uint64_t at, const std::vector<Tag>& tags)
    {
        if (bytes.size() < at + 8 + 20 * tags.size() + 8) bytes.resize(at + 8 + 20 * tags.size() + 8, 0);
        size_t p = at;
        Put(p, tags.size(), 8);
        for (const Tag& t : tags) { Put(p, t.tag, 2); Put(p, t.type, 2); Put(p, t.count, 8); Put(p, t.value, 8); }
        Put(p, 0, 8);
    }
    std::vector<uint8_t> bytes;

private:
    void Le(uint64_t v, int n) { for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    void Put(size_t& p, uint64_t v, int n) { for (int i = 0; i < n; ++i) bytes[p++] = static_cast<uint8_t>(v >> (8 * i)); }
};

// The entry count of the classic directory at offset (little-endian).
size_t ClassicEntries(const std::vector<uint8_t>& classic, size_t offset)
{
    return offset + 2 <= classic.size() ? classic[offset] | classic[offset + 1] << 8 : 0;
}

uint32_t ClassicWord(const std::vector<uint8_t>& classic, size_t offset)
{
    return classic[offset] | classic[offset + 1] << 8 | classic[offset + 2] << 16 | uint32_t{classic[offset + 3]} << 24;
}

// Directories pointing at each other many times over are each read once: a
// main directory with a thousand EXIF pointers at one directory, which has a
// thousand at another of a thousand tags, keeps one pointer at each level.
TEST(Tiff, BigTiffDirectoriesAreEachReadOnce)
{
    BigTiffFile file;
    const uint64_t exif = 100000, below = 200000;
    std::vector<BigTiffFile::Tag> many(1000, {34665, 16, 1, exif});
    file.Directory(16, many);
    std::vector<BigTiffFile::Tag> toBelow(1000, {40965, 16, 1, below});
    file.Directory(exif, toBelow);
    std::vector<BigTiffFile::Tag> leaves;
    for (uint16_t t = 0; t < 1000; ++t) leaves.push_back({static_cast<uint16_t>(1000 + t), 3, 1, t});
    file.Directory(below, leaves);
    std::vector<uint8_t> classic;
    ASSERT_TRUE(ClassicTiffFromBigTiff(file.bytes.data(), file.bytes.size(), classic));
    const uint32_t main = ClassicWord(classic, 4);
    ASSERT_EQ(ClassicEntries(classic, main), 1u);
    const uint32_t exifAt = ClassicWord(classic, main + 2 + 8);
    ASSERT_EQ(ClassicEntries(classic, exifAt), 1u);
    const uint32_t belowAt = ClassicWord(classic, exifAt + 2 + 8);
    EXPECT_EQ(ClassicEntries(classic, belowAt), 1000u);

    // A directory pointing at itself or at the main directory keeps no pointer.
    BigTiffFile loop;
    loop.Directory(16, {{305, 2, 4, 0x636261}, {34665, 16, 1, 16}, {34853, 16, 1, 16}});
    ASSERT_TRUE(ClassicTiffFromBigTiff(loop.bytes.data(), loop.bytes.size(), classic));
    EXPECT_EQ(ClassicEntries(classic, ClassicWord(classic, 4)), 1u);

    // Of many distinct directories only the first few are read.
    BigTiffFile wide;
    std::vector<BigTiffFile::Tag> pointers;
    for (uint64_t i = 0; i < 40; ++i) pointers.push_back({34853, 16, 1, 10000 + 100 * i});
    wide.Directory(16, pointers);
    for (uint64_t i = 0; i < 40; ++i) wide.Directory(10000 + 100 * i, {{1, 3, 1, i}});
    ASSERT_TRUE(ClassicTiffFromBigTiff(wide.bytes.data(), wide.bytes.size(), classic));
    const size_t kept = ClassicEntries(classic, ClassicWord(classic, 4));
    EXPECT_GT(kept, 2u);
    EXPECT_LT(kept, 40u);
}

void Be16Put(std::vector<uint8_t>& v, uint32_t x) { v.push_back(static_cast<uint8_t>(x >> 8)); v.push_back(static_cast<uint8_t>(x)); }
void Be32Put(std::vector<uint8_t>& v, uint32_t x) { Be16Put(v, x >> 16); Be16Put(v, x & 0xFFFF); }

// A raw PSD of w x 1 with the given channels; layerCount < 0 marks the first
// extra channel as the flattened picture's transparency.
std::vector<uint8_t> Psd(int mode, int channels, int w, int layerCount, const std::vector<uint8_t>& planes)
{
    std::vector<uint8_t> f = {'8', 'B', 'P', 'S'};
    Be16Put(f, 1);
    f.resize(f.size() + 6, 0);
    Be16Put(f, static_cast<uint32_t>(channels));
    Be32Put(f, 1);
    Be32Put(f, static_cast<uint32_t>(w));
    Be16Put(f, 8);
    Be16Put(f, static_cast<uint32_t>(mode));
    Be32Put(f, 0);  // colour-mode data
    Be32Put(f, 0);  // image resources
    Be32Put(f, 6);  // layer and mask section: the layer information (length 2) with its count
    Be32Put(f, 2);
    Be16Put(f, static_cast<uint32_t>(layerCount) & 0xFFFF);
    Be16Put(f, 0);  // raw
    f.insert(f.end(), planes.begin(), planes.end());
    return f;
}

TEST(Psd, TheTransparencyChannelBecomesAlpha)
{
    // Two pixels: red opaque, green fully transparent; a fifth channel (a mask) follows.
    const std::vector<uint8_t> planes = {255, 0, 0, 255, 0, 0, 255, 0, 7, 7};
    Decoded d = Decode(DecodePsd, Psd(3, 5, 2, -1, planes));
    ASSERT_EQ(d.status, 0u);
    ASSERT_EQ(d.picture.bitsPerPixel, 32);
    EXPECT_TRUE(d.picture.hasAlpha);
    EXPECT_EQ(d.picture.PixelBgr(0, 0), 0xFF0000u);
    EXPECT_EQ(d.picture.Row(0)[3], 255);
    EXPECT_EQ(d.picture.Row(0)[7], 0);
    // With a positive layer count the channel is a mask: the picture is opaque.
    Decoded masked = Decode(DecodePsd, Psd(3, 5, 2, 1, planes));
    ASSERT_EQ(masked.status, 0u);
    EXPECT_EQ(masked.picture.bitsPerPixel, 24);
    // Grey with transparency.
    Decoded grey = Decode(DecodePsd, Psd(1, 2, 2, -1, {90, 200, 255, 30}));
    ASSERT_EQ(grey.status, 0u);
    ASSERT_EQ(grey.picture.bitsPerPixel, 32);
    EXPECT_EQ(grey.picture.PixelBgr(1, 0), 0xC8C8C8u);
    EXPECT_EQ(grey.picture.Row(0)[7], 30);
}

TEST(Formats, PbmNamesThePortableBitmapDecoder)
{
    const FormatCodecs* pbm = FindCodecs(u"page.PBM");
    ASSERT_NE(pbm, nullptr);
    EXPECT_EQ(pbm->format, Format::Pnm);
    std::string text = "P1\n3 1\n1 0 1\n";
    Decoded d = Decode(pbm->decode, std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.picture.PixelBgr(1, 0), 0xFFFFFFu);
}

}  // namespace
}  // namespace imgfmts::test
