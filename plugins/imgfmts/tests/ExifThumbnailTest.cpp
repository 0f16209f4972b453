// Sized JPEG requests served from the EXIF thumbnail, and the cases where the
// picture itself has to be decoded.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/imgfmts/tests/TestPictures.h"

namespace imgfmts::test {
namespace {

// Tells by colour which picture the JPEG decoder served. CameraFile writes a red main picture and
// ExifWithThumbnail supplies a block holding a blue thumbnail, so the middle pixel of the result
// shows the source. The tests vary cell size, shape, turn and crop, and damage the block, to pin
// down when the thumbnail may stand in. Flat colours keep the answer clear after JPEG loss.
MemoryPicture Flat(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
    MemoryPicture p;
    p.Allocate(w, h, 24, nullptr, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p.Row(y)[3 * x] = b;
            p.Row(y)[3 * x + 1] = g;
            p.Row(y)[3 * x + 2] = r;
        }
    return p;
}

// A little-endian TIFF block whose second directory points at thumb.
std::vector<uint8_t> ExifWithThumbnail(const std::vector<uint8_t>& thumb, uint32_t offsetShift = 0)
{
    // The header of a little-endian TIFF block: byte order, the number 42, and the first
    // directory's offset, 8. Offsets count from the start of this block.
    std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) { t.push_back(v & 0xFF); t.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    put16(0);        // the first directory: no entries
    // 8 bytes of header, a 2-byte entry count and this 4-byte link end at 14.
    put32(14);       // the second directory follows
    put16(2);
    // The thumbnail follows the second directory: 14 + 2 for the count + 24 for two entries + 4
    // for the final link = 44.
    const uint32_t data = 14 + 2 + 2 * 12 + 4;
    // Tags 0x0201 and 0x0202 hold the thumbnail's offset and length, each as one 32-bit value
    // (type 4). A nonzero offsetShift spoils only the offset.
    put16(0x0201); put16(4); put32(1); put32(data + offsetShift);
    put16(0x0202); put16(4); put32(1); put32(static_cast<uint32_t>(thumb.size()));
    put32(0);
    t.insert(t.end(), thumb.begin(), thumb.end());
    return t;
}

// A null exif writes the file without a block. The block is passed by pointer and must outlive the
// encode call.
std::vector<uint8_t> CameraFile(int w, int h, const std::vector<uint8_t>* exif)
{
    VectorSink sink;
    MemoryPicture main = Flat(w, h, 0, 0, 255);   // red
    PictureSource source = main.AsSource();
    EncodeCall call{sink, source, 90, exif};
    EXPECT_EQ(EncodeJpeg(call), 0u);
    return sink.bytes;
}

// PixelBgr holds blue in the low byte and red in bits 16 to 23. The limit of 200 instead of 255
// leaves room for compression loss.
bool IsBlue(const MemoryPicture& p) { return (p.PixelBgr(p.width / 2, p.height / 2) & 0xFF) > 200; }
bool IsRed(const MemoryPicture& p) { return (p.PixelBgr(p.width / 2, p.height / 2) >> 16) > 200; }

TEST(JpegExifThumbnail, ServesTheCellOnlyWhenItsShapeAndSizeFit)
{
    const std::vector<uint8_t> thumb43 = Encode(EncodeJpeg, Flat(160, 120, 255, 0, 0));   // blue
    const std::vector<uint8_t> thumb169 = Encode(EncodeJpeg, Flat(160, 90, 255, 0, 0));
    // A 1200 x 800 picture scaled to 160 wide is 106.7 high, rounded to 107.
    const std::vector<uint8_t> thumb32 = Encode(EncodeJpeg, Flat(160, 107, 255, 0, 0));
    const std::vector<uint8_t> exif43 = ExifWithThumbnail(thumb43);
    const std::vector<uint8_t> exif169 = ExifWithThumbnail(thumb169);
    const std::vector<uint8_t> exif32 = ExifWithThumbnail(thumb32);
    // The offset becomes 44 + 1000, so offset plus length runs 1000 bytes past the end of the
    // block.
    const std::vector<uint8_t> pastEnd = ExifWithThumbnail(thumb43, 1000);
    std::vector<uint8_t> noMarker = ExifWithThumbnail(thumb43);
    // Index 44 is the first byte of the thumbnail.
    noMarker[14 + 2 + 2 * 12 + 4] = 0;   // the thumbnail does not start like a JPEG
    // In the rows below, w and h are the exact size when the thumbnail is expected, and lower
    // bounds otherwise. Cells are given in the turned orientation, so one quarter turn asks for
    // 120 x 160. A 3:2 picture covering 160 x 120 needs 120 * 1.5 = 180 columns, more than the
    // thumbnail's 160; a 150 x 100 cell is covered by 160 x 107.
    const struct Case {
        const char* what;
        const std::vector<uint8_t>* exif;
        int cellW, cellH, quarters;
        bool thumbnail;
        int w, h;
        int pictureW = 1280, pictureH = 960;
    } cases[] = {
        {"fits the cell", &exif43, -160, -120, 0, true, 160, 120},
        {"smaller cell", &exif43, -80, -60, 0, true, 80, 60},
        {"turned a quarter", &exif43, -120, -160, 1, true, 120, 160},
        {"cell larger than the thumbnail", &exif43, -320, -240, 0, false, 320, 240},
        {"other shape", &exif169, -160, -120, 0, false, 160, 120},
        {"offset past the block", &pastEnd, -160, -120, 0, false, 160, 120},
        {"not a JPEG", &noMarker, -160, -120, 0, false, 160, 120},
        {"no EXIF", nullptr, -160, -120, 0, false, 160, 120},
        // Fits inside 160 x 120 but would have to be enlarged to cover it (180 x 120).
        {"3:2 thumbnail that does not cover a 4:3 cell", &exif32, -160, -120, 0, false, 180, 120, 1200, 800},
        {"3:2 thumbnail that covers a 3:2 cell", &exif32, -150, -100, 0, true, 160, 107, 1200, 800},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = CameraFile(c.pictureW, c.pictureH, c.exif);
        Transform turn;
        turn.quarterTurns = c.quarters;
        DecodeRequest request;
        request.targetWidth = c.cellW;
        request.targetHeight = c.cellH;
        request.transform = &turn;
        Decoded d = Decode(DecodeJpeg, file, request);
        ASSERT_EQ(d.status, 0u) << c.what;
        EXPECT_EQ(d.info.width, c.pictureW) << c.what;   // the picture's own size, either way
        EXPECT_EQ(d.info.height, c.pictureH) << c.what;
        // Both colours are checked, so a picture that is neither red nor blue fails too.
        EXPECT_EQ(IsBlue(d.picture), c.thumbnail) << c.what;
        EXPECT_EQ(IsRed(d.picture), !c.thumbnail) << c.what;
        // The scaled decode may be larger than the cell; the thumbnail is the cell's size here.
        if (c.thumbnail) {
            EXPECT_EQ(d.picture.width, c.w) << c.what;
            EXPECT_EQ(d.picture.height, c.h) << c.what;
        } else {
            EXPECT_GE(d.picture.width, c.w) << c.what;
            EXPECT_GE(d.picture.height, c.h) << c.what;
        }
    }
}

// A full-size or cropped request never takes the thumbnail.
TEST(JpegExifThumbnail, FullSizeAndCroppedRequestsDecodeThePicture)
{
    const std::vector<uint8_t> exif = ExifWithThumbnail(Encode(EncodeJpeg, Flat(160, 120, 255, 0, 0)));
    const std::vector<uint8_t> file = CameraFile(320, 240, &exif);
    // No request means no target size, and the thumbnail's 160 columns could not provide the 320.
    Decoded whole = Decode(DecodeJpeg, file);
    ASSERT_EQ(whole.status, 0u);
    EXPECT_EQ(whole.picture.width, 320);
    EXPECT_TRUE(IsRed(whole.picture));
    // The cropped area, 160 x 120, has the thumbnail's shape and the target of 80 x 60 is smaller
    // than the thumbnail. Only the crop itself rules the thumbnail out, since it shows the entire
    // picture.
    Transform crop;
    crop.crop = true;
    crop.cropRight = 160;
    crop.cropBottom = 120;
    DecodeRequest request;
    request.targetWidth = -80;
    request.targetHeight = -60;
    request.transform = &crop;
    Decoded part = Decode(DecodeJpeg, file, request);
    ASSERT_EQ(part.status, 0u);
    EXPECT_TRUE(IsRed(part.picture));
}

}  // namespace
}  // namespace imgfmts::test
