// The plug-in's interface and codec objects over the engine's streams and
// bitmaps: the format table, codec choice, decoding with the load options,
// frames, saving, and EXIF/IPTC metadata that round-trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Allocator.h"
#include "base/BitmapDescriptor.h"
#include "base/Stream.h"
#include "imaging/ImageLoadInterface.h"
#include "plugins/imgfmts/tests/TestPictures.h"

// Drives the plug-in the way a host would: fetch the interface, initialise it once, create codecs
// by file name, and pass them streams and bitmaps. Plugin, Codec, MemStream and Bitmap are small
// owners that release what they hold when a test leaves its scope. The tests then follow a file
// through decoding, frame choice, saving and metadata rewriting. A stream keeps its position
// between calls, so a test seeks back to the start before it reads the same stream again.
extern "C" const ImageLoadInterface* ZGetImageLoadInterface();

namespace imgfmts::test {

// Kept out of the unnamed namespace so that the name has external linkage.
std::vector<uint8_t> MakeAnimatedGif();

namespace {

const ImageLoadInterface& Plugin()
{
    // The static initialiser runs once, on first use, so Init with the engine's allocator comes
    // before the first CreateCodec and is not repeated.
    static const ImageLoadInterface* plugin = [] {
        const ImageLoadInterface* p = ZGetImageLoadInterface();
        p->Init(reinterpret_cast<UINT_PTR>(GetCurrentAllocator()));
        return p;
    }();
    return *plugin;
}

// Holds one reference and releases it at the end of the scope. CreateCodec may leave the pointer
// null for an unknown extension, and operator-> does not check, so tests of the lookup look at the
// codec member instead.
struct Codec {
    ImageCodec* codec = nullptr;
    explicit Codec(const char16_t* name) { Plugin().CreateCodec(&codec, name); }
    ~Codec() { if (codec) codec->Release(); }
    ImageCodec* operator->() { return codec; }
};

// A stream over a copy of the bytes (reading), or over a buffer of the given capacity (writing).
struct MemStream {
    std::vector<uint8_t> bytes;
    Stream* stream = nullptr;
    explicit MemStream(std::vector<uint8_t> data) : bytes(std::move(data))
    {
        // An empty vector may have a null data pointer, so the stream gets at least one byte.
        if (bytes.empty()) bytes.push_back(0);
        CreateMemoryStream(&stream, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    explicit MemStream(size_t capacity) : bytes(capacity)
    {
        // The stream works directly on the vector's memory, which is how Written finds the output.
        // The vector must not be resized while the stream exists, and the capacity has to hold the
        // whole file.
        CreateMemoryStream(&stream, bytes.data(), static_cast<DWORD>(capacity));
    }
    ~MemStream() { ReleaseStream(stream); }
    std::vector<uint8_t> Written() const
    {
        // The position counts as the end of the output, so call this before seeking the stream.
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + stream->Tell());
    }
};

struct Bitmap {
    BitmapDescriptor d{};
    // Zeroing alone would leave index 0, which is a valid palette entry; -1 stands for no
    // transparent colour.
    Bitmap() { d.transparentIndex = -1; }
    ~Bitmap() { d.Free(); }
    int Width() const { return d.header ? d.header->biWidth : 0; }
    int Height() const { return d.header ? d.header->biHeight : 0; }
    int Bits() const { return d.header ? d.header->biBitCount : 0; }
    // Counts rows from the top of the picture, wherever the top row lies in memory.
    const BYTE* Row(int y) const { return d.pixels + d.topRowOffset + y * d.stride; }
};

std::vector<uint8_t> JpegFile(int w, int h) { return Encode(EncodeJpeg, Quadrants(w, h), 95); }

TEST(Plugin, AnswersItsInterfaceAndTheFormatTable)
{
    const ImageLoadInterface& p = Plugin();
    EXPECT_EQ(p.size, sizeof(ImageLoadInterface));
    EXPECT_EQ(p.version, 300u);
    ASSERT_NE(p.formats, nullptr);
    const char16_t* defaults[] = {u"jpg", u"thm", u"bmp", u"wbmp", u"gif", u"pcx", u"pcd", u"psd", u"pgm", u"tif", u"png"};
    int n = 0;
    for (; p.formats[n].extensions; ++n) {
        // Stops before an extra record would read past the end of defaults.
        ASSERT_LT(n, 11);
        EXPECT_EQ(std::u16string(p.formats[n].defaultExtension), std::u16string(defaults[n]));
        // Every extension of every record makes a codec.
        for (const char16_t* e = p.formats[n].extensions; *e; e += std::char_traits<char16_t>::length(e) + 1) {
            Codec codec((std::u16string(u"x.") + e).c_str());
            EXPECT_NE(codec.codec, nullptr);
        }
    }
    EXPECT_EQ(n, 11);
    EXPECT_EQ(p.formats[0].flags, 0xC7000000u);
    Codec upper(u"\\My Documents\\PHOTO.JPEG");
    EXPECT_NE(upper.codec, nullptr);
    // Starts as a non-null junk value, so the check below proves that a failed CreateCodec clears
    // the pointer.
    ImageCodec* none = reinterpret_cast<ImageCodec*>(1);
    EXPECT_FALSE(p.CreateCodec(&none, u"letter.doc"));
    EXPECT_EQ(none, nullptr);
}

TEST(Plugin, DecodesWithTheLoadOptions)
{
    MemStream file(JpegFile(640, 480));
    Codec codec(u"a.jpg");
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    // Negative sizes describe a box to fit into: 640 x 480 in 160 x 160 gives 160 x 120.
    options.width = -160;
    options.height = -160;
    ImageFileInfo info{};
    // A value the codec has to leave alone while it fills the other fields of the record.
    info.tag = 77;
    options.record = &info;
    Bitmap bitmap;
    ASSERT_EQ(codec->Decode(file.stream, &bitmap.d, &options), 0u);
    EXPECT_EQ(bitmap.Width(), 160);
    EXPECT_EQ(bitmap.Height(), 120);
    EXPECT_EQ(bitmap.Bits(), 24);
    // The pixels must come from the allocator passed to Init, because the bitmap is later freed on
    // the engine's side.
    EXPECT_EQ(bitmap.d.allocator, GetCurrentAllocator());
    EXPECT_EQ(info.tag, 77u);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(std::u16string(info.formatText).substr(0, 4), u"JPEG");

    // A crop with a quarter turn; the codec says that it cropped.
    ImageTransformRequest transform{0x10000, RECT{320, 0, 640, 240}, 1.0};
    ImageLoadOptions::Init(&options);
    options.transform = &transform;
    file.stream->Seek(0, 0);
    // The descriptor still holds the first picture, so this also covers decoding into a bitmap
    // that is in use.
    ASSERT_EQ(codec->Decode(file.stream, &bitmap.d, &options), 0u);
    EXPECT_EQ(bitmap.Width(), 240);
    EXPECT_EQ(bitmap.Height(), 320);
    // The codec reports through the request that it has cropped, so a caller knows not to crop
    // again.
    EXPECT_GE(transform.quarterTurn, kTransformCropped);
    // Three bytes a pixel in the order blue, green, red: p[1] is green and p[2] red.
    const BYTE* p = bitmap.Row(100) + 3 * 100;
    EXPECT_GT(p[1], 200);   // the green top-right quarter
    EXPECT_LT(p[2], 60);

    ImageFileInfo header{};
    file.stream->Seek(0, 0);
    EXPECT_TRUE(codec->ReadInfo(file.stream, &header, nullptr));
    EXPECT_EQ(header.width, 640);
    EXPECT_EQ(header.bitsPerPixel, 24);
}

TEST(Plugin, AFailedDecodeLeavesNoBitmapAndFramesAreNeverSilentlyTheFirst)
{
    std::vector<uint8_t> jpeg = JpegFile(64, 48);
    // Half the file keeps the header readable but loses pixel data, so decoding can fail after it
    // has begun.
    jpeg.resize(jpeg.size() / 2);
    MemStream cut(jpeg);
    Codec codec(u"a.jpg");
    Bitmap bitmap;
    EXPECT_EQ(codec->Decode(cut.stream, &bitmap.d, nullptr), IMG_E_CORRUPT);
    EXPECT_EQ(bitmap.d.header, nullptr);
    EXPECT_EQ(bitmap.d.pixels, nullptr);

    MemStream whole(JpegFile(64, 48));
    // A JPEG holds one picture, so index 1 has to be refused instead of answered with frame 0.
    EXPECT_EQ(codec->DecodeFrame(whole.stream, &bitmap.d, nullptr, 1), IMG_E_FRAMEINDEX);

    MemStream gif(MakeAnimatedGif());
    Codec gifCodec(u"anim.gif");
    ASSERT_EQ(gifCodec->Decode(gif.stream, &bitmap.d, nullptr), 0u);
    EXPECT_EQ(bitmap.Bits(), 8);
    EXPECT_EQ(bitmap.d.transparentIndex, -1);
    gif.stream->Seek(0, 0);
    // The depth changes from 8 to 24 bits here, which shows that the bitmap was replaced. The
    // failing call for frame -1 below relies on that to show that it was not.
    ASSERT_EQ(gifCodec->DecodeFrame(gif.stream, &bitmap.d, nullptr, 2), 0u);
    EXPECT_EQ(bitmap.Bits(), 24);
    gif.stream->Seek(0, 0);
    EXPECT_EQ(gifCodec->DecodeFrame(gif.stream, &bitmap.d, nullptr, -1), IMG_E_FRAMEINDEX);  // after the last
    EXPECT_EQ(bitmap.Bits(), 24);                                                          // the frame stays
    gif.stream->Seek(0, 0);
    EXPECT_EQ(gifCodec->DecodeFrame(gif.stream, &bitmap.d, nullptr, 7), IMG_E_FRAMEINDEX);
}

TEST(Plugin, SavesAndReloadsThroughStreams)
{
    const char16_t* names[] = {u"a.jpg", u"a.bmp", u"a.gif", u"a.png"};
    for (const char16_t* name : names) {
        MemoryPicture original = Gradient(21, 13, 24);
        Bitmap source;
        ASSERT_TRUE(AllocBitmap(&source.d, 21, 13, 24, nullptr, 0, FALSE));
        // Copies 21 * 3 = 63 bytes a row. Row by row is needed because the bitmap's stride may
        // include padding, and its top row may not come first.
        for (int y = 0; y < 13; ++y) std::memcpy(source.d.pixels + source.d.topRowOffset + y * source.d.stride, original.Row(y), 63);
        MemStream out(size_t{1} << 16);
        Codec codec(name);
        ASSERT_EQ(codec->Encode(out.stream, &source.d, nullptr, 95), 0u);
        MemStream in(out.Written());
        Bitmap back;
        ASSERT_EQ(codec->Decode(in.stream, &back.d, nullptr), 0u);
        ASSERT_EQ(back.Width(), 21);
        ASSERT_EQ(back.Height(), 13);
        // JPEG loses detail and GIF reduces the colours to a palette, so both get some leeway. BMP
        // and PNG must match exactly.
        int tolerance = std::u16string(name) == u"a.jpg" ? 16 : std::u16string(name) == u"a.gif" ? 40 : 0;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 21; ++x) {
                // SourcePixel looks up the colour for either depth, so the palette-based GIF goes
                // through the same comparison as the 24-bit formats.
                PictureSource s;
                s.width = 21; s.height = 13; s.bitsPerPixel = back.Bits();
                s.palette = reinterpret_cast<const uint32_t*>(back.d.colorTable);
                s.colours = 256;
                uint8_t c[4];
                SourcePixel(s, back.Row(y), x, c);
                for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(c[k] - original.Row(y)[3 * x + k]), tolerance);
            }
    }
    Codec tif(u"a.tif");
    Bitmap any;
    ASSERT_TRUE(AllocBitmap(&any.d, 2, 2, 24, nullptr, 0, FALSE));
    MemStream out(size_t{4096});
    // The codec exists because TIFF can be read, yet saving has to be refused with its own status.
    EXPECT_EQ(tif->Encode(out.stream, &any.d, nullptr, 90), IMG_E_CANNOTSAVE);
}

TEST(Plugin, ExifTagsRoundTripThroughARewriteAndASave)
{
    std::vector<uint8_t> jpeg = JpegFile(64, 48);
    Codec codec(u"photo.jpg");
    ImageMetadata* meta = codec->CreateMetadata();
    ASSERT_NE(meta, nullptr);
    MemStream source(jpeg);
    ASSERT_TRUE(meta->Read(source.stream));
    // Reading alone must not mark the metadata as changed.
    EXPECT_FALSE(meta->IsModified(-1));
    ASSERT_TRUE(meta->SetTag(kMetaGroupImage, 305, u"Zuvex Marovel"));
    ASSERT_TRUE(meta->SetTag(kMetaGroupExif, 37510, u"<b>Été</b> at the lake"));
    ASSERT_TRUE(meta->SetTag(kMetaGroupIptc, 120, u"caption"));
    ASSERT_TRUE(meta->SetGpsPosition(47.5, -122.25));
    EXPECT_TRUE(meta->IsModified(-1));
    MemStream rewritten(size_t{1} << 17);
    // Read has moved the stream, and WriteImage needs the whole source file to carry the picture
    // over.
    source.stream->Seek(0, 0);
    ASSERT_TRUE(meta->WriteImage(source.stream, rewritten.stream));
    meta->Release();

    // Read back from the rewritten file.
    ImageMetadata* back = codec->CreateMetadata();
    MemStream again(rewritten.Written());
    ASSERT_TRUE(back->Read(again.stream));
    EXPECT_EQ(TagText(back, 305, kMetaGroupImage), u"Zuvex Marovel");
    EXPECT_EQ(TagText(back, 37510, kMetaGroupExif), u"<b>Été</b> at the lake");
    EXPECT_EQ(TagText(back, 120, kMetaGroupIptc), u"caption");
    // Starts at a value that is no expected answer, so the check shows that a search through any
    // group reports where the tag was found.
    int group = -5;
    EXPECT_NE(back->FindTag(305, kMetaGroupAny, &group), nullptr);
    EXPECT_EQ(group, kMetaGroupImage);
    EXPECT_NE(back->GetTagName(305, kMetaGroupImage), nullptr);
    double position[2] = {};
    ASSERT_TRUE(back->GetGpsPosition(position));
    // EXIF stores coordinates as fractions with the hemisphere in a separate tag, so the sign has
    // to be restored and tiny rounding is allowed.
    EXPECT_NEAR(position[0], 47.5, 1e-6);
    EXPECT_NEAR(position[1], -122.25, 1e-6);
    // The rewritten file is still the same picture.
    Bitmap picture;
    // Read left the stream's position elsewhere, and decoding starts from the current position.
    again.stream->Seek(0, 0);
    EXPECT_EQ(codec->Decode(again.stream, &picture.d, nullptr), 0u);
    EXPECT_EQ(picture.Width(), 64);

    // Saving a new JPEG with the metadata carries the tags and the thumbnail.
    Bitmap thumb;
    ASSERT_TRUE(AllocBitmap(&thumb.d, 16, 12, 24, nullptr, 0, FALSE));
    ASSERT_TRUE(back->SetThumbnail(&thumb.d, 6));
    ASSERT_TRUE(back->DeleteTag(kMetaGroupExif, 37510));
    // The record only points to the metadata, so back is released after Encode has returned.
    ImageSaveRecord record{back};
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    // The same field carries a different type for each direction: an ImageSaveRecord here, an
    // ImageFileInfo when decoding.
    options.record = &record;
    MemStream saved(size_t{1} << 17);
    ASSERT_EQ(codec->Encode(saved.stream, &picture.d, &options, 90), 0u);
    back->Release();
    ImageMetadata* third = codec->CreateMetadata();
    MemStream savedIn(saved.Written());
    ASSERT_TRUE(third->Read(savedIn.stream));
    EXPECT_EQ(TagText(third, 305, kMetaGroupImage), u"Zuvex Marovel");
    // TagText returns this text for a tag that is absent, so the deletion reached the saved file.
    EXPECT_EQ(TagText(third, 37510, kMetaGroupExif), u"<none>");
    EXPECT_TRUE(third->HasGroup(0, kMetaGroupThumbnail));
    third->RemoveThumbnail();
    EXPECT_FALSE(third->HasGroup(0, kMetaGroupThumbnail));
    third->Release();
}

// A user comment that is not plain ASCII is stored as UTF-16 code units and
// reads back exactly, characters beyond the first 65,536 and a lone surrogate
// (which a text read from a damaged comment can hold) included.
TEST(Plugin, AUnicodeCommentKeepsEveryCodeUnitThroughASave)
{
    // The picks are accented letters, characters that take two code units (U+1F3D4 is D83C DFD4),
    // halves of such pairs on their own, replacement characters, and byte-order marks that must be
    // kept as text.
    const std::u16string texts[] = {
        u"<b>Été</b> at the lake",
        u"<b>\U0001F3D4</b> summit \U00104104",
        std::u16string(u"torn ") + char16_t(0xD800) + u" pair " + char16_t(0xDC01),
        u"\uFFFD\uFFFD replaced",
        u"\uFEFF\uFFFE starts with what reads as byte-order marks",
    };
    Codec codec(u"photo.jpg");
    for (const std::u16string& text : texts) {
        // Prints the code units as numbers, since a lone surrogate cannot be shown as text.
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(text.begin(), text.end())));
        ImageMetadata* meta = codec->CreateMetadata();
        MemStream source(JpegFile(32, 24));
        ASSERT_TRUE(meta->Read(source.stream));
        ASSERT_TRUE(meta->SetTag(kMetaGroupExif, 37510, text.c_str()));
        // Checked before writing as well, so a failure shows whether setting the tag or storing it
        // in the file changed the text.
        EXPECT_EQ(TagText(meta, 37510, kMetaGroupExif), text);
        MemStream rewritten(size_t{1} << 17);
        source.stream->Seek(0, 0);
        ASSERT_TRUE(meta->WriteImage(source.stream, rewritten.stream));
        meta->Release();
        ImageMetadata* back = codec->CreateMetadata();
        MemStream again(rewritten.Written());
        ASSERT_TRUE(back->Read(again.stream));
        EXPECT_EQ(TagText(back, 37510, kMetaGroupExif), text);
        back->Release();
    }
}

TEST(Plugin, MetadataOfAnUnreadableFileIsAnErrorAndIsNeverWritten)
{
    Codec codec(u"photo.jpg");
    ImageMetadata* meta = codec->CreateMetadata();
    MemStream garbage(std::vector<uint8_t>(100, 0x42));
    EXPECT_FALSE(meta->Read(garbage.stream));
    // Gives the object something to write. WriteImage must still refuse although the source is a
    // valid JPEG, because the earlier Read failed.
    meta->SetTag(kMetaGroupImage, 305, u"x");
    MemStream source(JpegFile(16, 16));
    MemStream target(size_t{1} << 16);
    EXPECT_FALSE(meta->WriteImage(source.stream, target.stream));
    // The position is still 0, so not even a partial file was written.
    EXPECT_EQ(target.stream->Tell(), 0u);
    meta->Release();
    Codec bmp(u"a.bmp");
    // Formats without metadata support answer null, so callers have to check before use.
    EXPECT_EQ(bmp->CreateMetadata(), nullptr);
}

}  // namespace
}  // namespace imgfmts::test
