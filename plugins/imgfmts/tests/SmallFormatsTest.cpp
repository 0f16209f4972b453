// The read-only formats decode files built here byte by byte (or by the codec
// libraries), and GIF animations deliver the frame asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <cstring>
#include <unistd.h>

#include <gif_lib.h>
#include <tiffio.h>

#include "plugins/imgfmts/src/Bytes.h"
#include "plugins/imgfmts/tests/TestPictures.h"

namespace imgfmts::test {

// Both builders are declared here because the tests call them before their definitions at the end
// of the file. They stay outside the unnamed namespace: declared inside it, they would be
// different functions from the ones defined below.
std::vector<uint8_t> MakeTiff(int w, int h, int pages);
std::vector<uint8_t> MakeAnimatedGif();

namespace {

// High byte first. The casts drop everything above 16 bits, so 0x12345 is written as 0x23 0x45.
void Be16Put(std::vector<uint8_t>& v, uint32_t x) { v.push_back(static_cast<uint8_t>(x >> 8)); v.push_back(static_cast<uint8_t>(x)); }
void Be32Put(std::vector<uint8_t>& v, uint32_t x) { Be16Put(v, x >> 16); Be16Put(v, x & 0xFFFF); }
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(Pnm, AllSixVariantsDecode)
{
    // first and last are the expected colours, as 0xRRGGBB, of the top-left and bottom-right
    // pixels. Samples scale to 0..255 by the file's own maximum, so 15 of 15 in P2 and 0xFFFF of
    // 65535 in P5 both give 0xFF. In P1 and P4 a 1 bit is black. The binary bytes are appended as
    // single characters because a literal holding '\x00' would end the string there.
    struct Case { std::string file; int bpp; uint32_t first, last; } cases[] = {
        {"P1\n# two by two\n2 2\n1 0\n0 1\n", 8, 0x000000, 0x000000},
        {"P2 2 2 15 0 15 7 15", 8, 0x000000, 0xFFFFFF},
        {"P3 2 1 255 255 0 0  0 0 255", 24, 0xFF0000, 0x0000FF},
        {std::string("P4\n2 2\n") + '\x80' + '\x40', 8, 0x000000, 0x000000},
        {std::string("P5 2 1 65535\n") + '\xFF' + '\xFF' + '\x00' + '\x00', 8, 0xFFFFFF, 0x000000},
        {std::string("P6 1 2 255\n") + '\x00' + '\xFF' + '\x00' + '\x10' + '\x20' + '\x30', 24, 0x00FF00, 0x102030},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(DecodePnm, Text(c.file));
        ASSERT_EQ(d.status, 0u) << c.file;
        EXPECT_EQ(d.picture.bitsPerPixel, c.bpp);
        EXPECT_EQ(d.picture.PixelBgr(0, 0), c.first) << c.file;
        EXPECT_EQ(d.picture.PixelBgr(d.picture.width - 1, d.picture.height - 1), c.last) << c.file;
    }
    // Three samples where 2 x 2 needs four; the binary case below has two bytes where twelve are
    // needed.
    EXPECT_EQ(Decode(DecodePnm, Text("P2 2 2 15 0 15 7")).status, IMG_E_CORRUPT);
    EXPECT_EQ(Decode(DecodePnm, Text("P6 2 2 255\nab")).status, IMG_E_CORRUPT);
    EXPECT_EQ(Decode(DecodePnm, Text("P7 1 1 255 0")).status, IMG_E_CORRUPT);
}

TEST(Wbmp, DecodesOneBitRowsWithOneAsWhite)
{
    // Type 0, fixed header 0, width 10, height 2, then two bytes a row with the leftmost pixel in
    // the top bit. 0xFF 0xC0 is ten ones; in 0x00 0x40 only bit 6 of the second byte is set, which
    // is x = 8 + 1 = 9.
    std::vector<uint8_t> file = {0, 0, 10, 2, 0xFF, 0xC0, 0x00, 0x40};
    Decoded d = Decode(DecodeWbmp, file);
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.picture.width, 10);
    EXPECT_EQ(d.picture.PixelBgr(9, 0), 0xFFFFFFu);
    EXPECT_EQ(d.picture.PixelBgr(0, 1), 0x000000u);
    EXPECT_EQ(d.picture.PixelBgr(9, 1), 0xFFFFFFu);
    // A width written with the continuation bit: 0x81 0x00 = 128.
    std::vector<uint8_t> wide = {0, 0, 0x81, 0x00, 1};
    // One row of 128 pixels takes 128 / 8 = 16 bytes.
    wide.resize(wide.size() + 16, 0);
    Decoded w = Decode(DecodeWbmp, wide);
    ASSERT_EQ(w.status, 0u);
    EXPECT_EQ(w.picture.width, 128);
    // The leading type byte is 1 here, and only that makes the file a version error.
    EXPECT_EQ(Decode(DecodeWbmp, {1, 0, 1, 1, 0}).status, IMG_E_VERSION);
}

// A 128-byte header for run-length coded rows. The size is stored as the last column and row,
// hence w - 1 and h - 1, and only the low bytes are filled in, so w and h must lie in 1..256.
// lineBytes counts one plane's row, not all planes together.
std::vector<uint8_t> PcxHeader(int bits, int planes, int w, int h, int lineBytes)
{
    std::vector<uint8_t> file(128, 0);
    file[0] = 0x0A; file[1] = 5; file[2] = 1; file[3] = static_cast<uint8_t>(bits);
    file[8] = static_cast<uint8_t>(w - 1); file[10] = static_cast<uint8_t>(h - 1);
    file[65] = static_cast<uint8_t>(planes); file[66] = static_cast<uint8_t>(lineBytes);
    return file;
}

TEST(Pcx, DecodesRunsWithTheTrailingPaletteAndPlanarRgb)
{
    std::vector<uint8_t> file = PcxHeader(8, 1, 4, 2, 4);
    // Row 0: a run of 3 x index 5 then index 0xC1 written as a run of one; row 1: 4 x 7.
    for (uint8_t b : {0xC3, 5, 0xC1, 0xC1, 0xC4, 7}) file.push_back(b);
    // The palette is found from the end of the file, as this marker and 768 bytes, so nothing may
    // be appended after it. Entry i is (i, 0, 255 - i): index 5 gives 05 00 FA, and 0xC1 = 193
    // gives C1 00 3E.
    file.push_back(0x0C);
    for (int i = 0; i < 256; ++i) { file.push_back(static_cast<uint8_t>(i)); file.push_back(0); file.push_back(static_cast<uint8_t>(255 - i)); }
    Decoded d = Decode(DecodePcx, file);
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.picture.PixelBgr(0, 0), 0x0500FAu);
    EXPECT_EQ(d.picture.PixelBgr(3, 0), 0xC1003Eu);
    EXPECT_EQ(d.picture.PixelBgr(2, 1), 0x0700F8u);

    std::vector<uint8_t> rgb = PcxHeader(8, 3, 2, 1, 2);
    // Each row holds its planes one after another: red 10 11, green 20 21, blue 30 31. All values
    // are below 0xC0, so they stand for themselves without a run count.
    for (uint8_t b : {0x10, 0x11, 0x20, 0x21, 0x30, 0x31}) rgb.push_back(b);
    Decoded c = Decode(DecodePcx, rgb);
    ASSERT_EQ(c.status, 0u);
    EXPECT_EQ(c.picture.PixelBgr(0, 0), 0x102030u);
    EXPECT_EQ(c.picture.PixelBgr(1, 0), 0x112131u);
}

// Builds everything up to the compression word. The caller must append that 16-bit word (0 raw, 1
// packed) and then the channel data, plane by plane. Height goes before width.
std::vector<uint8_t> PsdHeader(int channels, int w, int h, int depth, int mode)
{
    std::vector<uint8_t> f = Text("8BPS");
    Be16Put(f, 1);
    f.resize(f.size() + 6, 0);
    Be16Put(f, static_cast<uint32_t>(channels));
    Be32Put(f, static_cast<uint32_t>(h));
    Be32Put(f, static_cast<uint32_t>(w));
    Be16Put(f, static_cast<uint32_t>(depth));
    Be16Put(f, static_cast<uint32_t>(mode));
    Be32Put(f, 0);  // colour-mode data
    // A section that is not empty, so the decoder has to skip it by its length to find the pixels.
    Be32Put(f, 4);  // image resources
    Be32Put(f, 0);
    Be32Put(f, 0);  // layers
    return f;
}

TEST(Psd, DecodesTheFlattenedPictureRawAndPacked)
{
    std::vector<uint8_t> raw = PsdHeader(3, 2, 1, 8, 3);
    Be16Put(raw, 0);
    // Two bytes per channel: red FF 00, green 00 80, blue 10 20, so pixel 1 is 00 80 20.
    for (uint8_t b : {0xFF, 0x00, 0x00, 0x80, 0x10, 0x20}) raw.push_back(b);
    Decoded d = Decode(DecodePsd, raw);
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.picture.PixelBgr(0, 0), 0xFF0010u);
    EXPECT_EQ(d.picture.PixelBgr(1, 0), 0x008020u);

    std::vector<uint8_t> packed = PsdHeader(1, 5, 2, 8, 1);
    Be16Put(packed, 1);
    // The counts of all rows come before the first row's data.
    Be16Put(packed, 2); Be16Put(packed, 6);                 // row byte counts
    // 0xFC is -4 as a signed byte, which means 1 + 4 = 5 copies; the 0x04 below means that 4 + 1 =
    // 5 literal bytes follow.
    for (uint8_t b : {0xFC, 0x40}) packed.push_back(b);      // 5 x 0x40
    for (uint8_t b : {0x04, 1, 2, 3, 4, 5}) packed.push_back(b);
    Decoded g = Decode(DecodePsd, packed);
    ASSERT_EQ(g.status, 0u);
    EXPECT_EQ(g.picture.PixelBgr(4, 0), 0x404040u);
    EXPECT_EQ(g.picture.PixelBgr(4, 1), 0x050505u);

    // The file stops after its header, so the colour mode has to be refused before any pixel data
    // is needed.
    EXPECT_EQ(Decode(DecodePsd, PsdHeader(4, 2, 2, 8, 4)).status, IMG_E_CMYK);
}

TEST(Pcd, DecodesTheResolutionThatServesTheRequestUpright)
{
    // Room for the 192 x 128 picture alone: full-size luma plus two chroma planes halved both
    // ways, 36864 bytes from 0x2000 on.
    std::vector<uint8_t> file(0x2000 + 192 * 128 * 3 / 2, 0);
    std::memcpy(&file[0x800], "PCD_IPI", 7);
    // Every two picture rows share a block of 576 bytes: two luma rows of 192, then 96 bytes of
    // each chroma. 156 and 137 are the neutral chroma values, so the result is grey: 135.84 rounds
    // to 136 = 0x88.
    for (int pair = 0; pair < 64; ++pair) {
        uint8_t* p = &file[0x2000 + static_cast<size_t>(pair) * 192 * 3];
        std::memset(p, 100, 192 * 2);
        std::memset(p + 384, 156, 96);
        std::memset(p + 480, 137, 96);
    }
    Decoded d = Decode(DecodePcd, file);
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.picture.width, 192);
    EXPECT_EQ(d.picture.height, 128);
    EXPECT_EQ(d.picture.PixelBgr(10, 10), 0x888888u);  // 1.3584 x 100, neutral chroma
    // This byte holds the rotation; a quarter turn swaps width and height.
    file[0x0E02] = 1;
    Decoded turned = Decode(DecodePcd, file);
    ASSERT_EQ(turned.status, 0u);
    EXPECT_EQ(turned.picture.width, 128);
    EXPECT_EQ(turned.picture.height, 192);
    file[0x800] = 'X';
    EXPECT_EQ(Decode(DecodePcd, file).status, IMG_E_CORRUPT);
}

TEST(Bmp, DecodesRunLengthTopDownAndFiveFiveFiveLayouts)
{
    // Writes the 14-byte file header, the 40-byte info header, a palette and the data. Palette
    // entry i is the grey (i, i, i), so an index can be read straight from the expected colour. A
    // negative h is stored in two's complement and marks a top-down picture.
    auto header = [](int w, int h, int bpp, int compression, int colours, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> f = {'B', 'M'};
        uint32_t offset = 14 + 40 + 4 * colours;
        PutLe32(f, offset + static_cast<uint32_t>(data.size()));
        PutLe32(f, 0);
        PutLe32(f, offset);
        PutLe32(f, 40);
        PutLe32(f, static_cast<uint32_t>(w)); PutLe32(f, static_cast<uint32_t>(h));
        PutLe16(f, 1); PutLe16(f, static_cast<uint32_t>(bpp));
        PutLe32(f, static_cast<uint32_t>(compression));
        PutLe32(f, static_cast<uint32_t>(data.size()));
        PutLe32(f, 0); PutLe32(f, 0);
        PutLe32(f, static_cast<uint32_t>(colours)); PutLe32(f, 0);
        for (int i = 0; i < colours; ++i) PutLe32(f, static_cast<uint32_t>(i) * 0x010101u);
        f.insert(f.end(), data.begin(), data.end());
        return f;
    };
    // RLE8, 4 x 2: bottom row 4 x 9, top row absolute 1 2 3 then a run of 1 x 4.
    Decoded rle8 = Decode(DecodeBmp, header(4, 2, 8, 1, 16, {4, 9, 0, 0, 0, 3, 1, 2, 3, 0, 1, 4, 0, 1}));
    ASSERT_EQ(rle8.status, 0u);
    EXPECT_EQ(rle8.picture.PixelBgr(0, 1), 0x090909u);
    // The 0 after 1 2 3 pads the absolute run to an even length. Taken as data, it would upset the
    // run that puts 4 at x = 3.
    EXPECT_EQ(rle8.picture.PixelBgr(2, 0), 0x030303u);
    EXPECT_EQ(rle8.picture.PixelBgr(3, 0), 0x040404u);
    // RLE4, 4 x 1: run of 4 alternating 1 and 2.
    Decoded rle4 = Decode(DecodeBmp, header(4, 1, 4, 2, 16, {4, 0x12, 0, 1}));
    ASSERT_EQ(rle4.status, 0u);
    // The high nibble comes first, so 0x12 gives 1 2 1 2.
    EXPECT_EQ(rle4.picture.PixelBgr(1, 0), 0x020202u);
    // Top-down 24-bit, 1 x 2.
    Decoded down = Decode(DecodeBmp, header(1, -2, 24, 0, 0, {1, 2, 3, 0, 4, 5, 6, 0}));
    ASSERT_EQ(down.status, 0u);
    // The first stored row is the top one, and its bytes 1 2 3 are blue, green, red. The 0 after
    // them pads the row to four bytes.
    EXPECT_EQ(down.picture.PixelBgr(0, 0), 0x030201u);
    // 16-bit 5-5-5: pure red.
    Decoded red = Decode(DecodeBmp, header(1, 1, 16, 0, 0, {0x00, 0x7C, 0, 0}));
    ASSERT_EQ(red.status, 0u);
    // The word is 0x7C00, red at its 5-bit maximum of 31, which must widen to 255 and not 248.
    EXPECT_EQ(red.picture.PixelBgr(0, 0), 0xFF0000u);
    // A run that leaves the picture is clipped, a short file is an error.
    EXPECT_EQ(Decode(DecodeBmp, header(2, 1, 8, 1, 4, {200, 1, 0, 1})).status, 0u);
    EXPECT_EQ(Decode(DecodeBmp, header(4, 4, 24, 0, 0, {1, 2, 3})).status, IMG_E_CORRUPT);
}

TEST(Tiff, DecodesEveryPageAndKnowsTheLastOne)
{
    std::vector<uint8_t> file = MakeTiff(6, 4, 2);
    Decoded first = Decode(DecodeTiff, file);
    ASSERT_EQ(first.status, 0u);
    EXPECT_EQ(first.picture.width, 6);
    EXPECT_EQ(first.info.frameCount, 2);
    EXPECT_EQ(first.picture.PixelBgr(5, 3), 0x500360u);  // page 0: (x x 16, y, 0x60)
    DecodeRequest second;
    second.frame = 1;
    Decoded page = Decode(DecodeTiff, file, second);
    ASSERT_EQ(page.status, 0u);
    // Blue is 0x60 + page, so it alone tells which page was decoded.
    EXPECT_EQ(page.picture.PixelBgr(5, 3), 0x500361u);
    DecodeRequest third;
    // Frames count from 0, so 2 is the first index past a two-page file.
    third.frame = 2;
    EXPECT_EQ(Decode(DecodeTiff, file, third).status, IMG_E_FRAMEINDEX);
}

TEST(Gif, LaterFramesAreComposedOverTheEarlierOnes)
{
    std::vector<uint8_t> file = MakeAnimatedGif();
    Decoded first = Decode(DecodeGif, file);
    ASSERT_EQ(first.status, 0u);
    // The first frame keeps its palette, while the composed later frames come as 24-bit.
    EXPECT_EQ(first.picture.bitsPerPixel, 8);
    EXPECT_EQ(first.picture.PixelBgr(0, 0), 0xFF0000u);
    EXPECT_EQ(first.info.frameDelay, 100);
    DecodeRequest request;
    request.frame = 1;
    Decoded second = Decode(DecodeGif, file, request);
    ASSERT_EQ(second.status, 0u);
    EXPECT_EQ(second.picture.bitsPerPixel, 24);
    EXPECT_EQ(second.picture.PixelBgr(0, 0), 0x00FF00u);  // frame 1 covers the top-left 2 x 2
    EXPECT_EQ(second.picture.PixelBgr(3, 3), 0xFF0000u);  // frame 0 shows through elsewhere
    request.frame = 2;
    Decoded third = Decode(DecodeGif, file, request);
    ASSERT_EQ(third.status, 0u);
    EXPECT_EQ(third.picture.PixelBgr(0, 0), 0x00FF00u);   // transparent pixel of frame 2
    EXPECT_EQ(third.picture.PixelBgr(3, 3), 0x0000FFu);
    request.frame = 3;
    EXPECT_EQ(Decode(DecodeGif, file, request).status, IMG_E_FRAMEINDEX);
}

}  // namespace

std::vector<uint8_t> MakeTiff(int w, int h, int pages)
{
    // The process id keeps test processes running side by side from overwriting each other's file.
    std::string path = ::testing::TempDir() + "imgfmts-test-" + std::to_string(::getpid()) + ".tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // Two rows a strip, so the 4-row pages used above span more than one strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                row[3 * x] = static_cast<uint8_t>(x * 16);
                row[3 * x + 1] = static_cast<uint8_t>(y);
                row[3 * x + 2] = static_cast<uint8_t>(0x60 + page);
            }
            TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
        }
        // Ends the page and starts an empty directory, which is why all tags are set again on each
        // pass.
        TIFFWriteDirectory(tif);
    }
    // Must come before the file is read back, since closing flushes what is still buffered.
    TIFFClose(tif);
    return ReadFileAndRemove(path);
}

namespace {
// The giflib write callback. UserData is the pointer given to EGifOpen, here the output vector,
// which must outlive the encoder. Returning less than length would count as a write error.
int WriteToVector(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}
}  // namespace

// 4 x 4: frame 0 all red; frame 1 the top-left 2 x 2 green; frame 2 all blue
// except a transparent top-left pixel. Delays 100 ms, disposal "leave in place".
std::vector<uint8_t> MakeAnimatedGif()
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
    // Index 3 is the transparent one. Its black appears nowhere else, so a decoder that painted it
    // would fail the check for green at (0, 0) in frame 2.
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Selects GIF89a, the version that defines the graphics control extension used for delay and
    // transparency.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 4, 4, 2, 0, map);
    struct FrameSpec { int left, top, size, index, transparent; } frames[] = {{0, 0, 4, 0, -1}, {0, 0, 2, 1, -1}, {0, 0, 4, 2, 3}};
    for (const FrameSpec& f : frames) {
        GraphicsControlBlock gcb{1, false, 10, f.transparent};  // 10 hundredths
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        // The extension applies to the next image, so it has to be written before the image
        // descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, f.left, f.top, f.size, f.size, false, nullptr);
        for (int y = 0; y < f.size; ++y) {
            GifPixelType line[4];
            for (int x = 0; x < f.size; ++x) line[x] = static_cast<GifPixelType>(f.transparent >= 0 && x == 0 && y == 0 ? 3 : f.index);
            EGifPutLine(gif, line, f.size);
        }
    }
    // Closing writes the trailer and frees gif. The encoder made its own copy of the colour map,
    // so map is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace imgfmts::test
