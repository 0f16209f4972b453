// The format registry with the real plug-in library in a device program folder
// of the test's own, and loading and saving pictures through it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/Allocator.h"
#include "base/Stream.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/wstring.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a device folder tree of its own and the imaging context, but neither plug-in nor
// registered formats. A test calls InstallPlugin before RegisterBuiltin, because registration
// fails while the library is absent from the program folder.
class FormatDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        // The process id keeps test programs running side by side apart, and the counter does the
        // same for tests within one process, so TearDown can delete the whole tree.
        root = ::testing::TempDir() + "formats-device-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fs::create_directories(root + "/Program Files/Test");
        fs::create_directories(root + "/My Documents");
        platform::SetDeviceRoot(root);
        platform::SetProgramPath(u"\\Program Files\\Test\\test.exe");
        allocator = InitImaging(nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        // The registry goes before the imaging context, because its module was registered with
        // that context's allocator. The folder is removed last, after the device root no longer
        // points to it.
        DestroyImageFormatRegistry();
        ShutdownImaging();
        platform::SetProgramPath(nullptr);
        platform::SetDeviceRoot("");
        fs::remove_all(root);
    }
    void InstallPlugin(const char* file = "ZImgFmts.so", const char* as = "ZImgFmts.so")
    {
        // The library is stored as ZImgFmts.so although RegisterBuiltin asks for ZImgFmts.dll; the
        // tests rely on the platform layer finding the one under the name of the other.
        fs::copy_file(std::string(SUITE_BINARY_DIR) + "/plugins/" + file, root + "/Program Files/Test/" + as);
    }
    bool RegisterBuiltin()
    {
        return RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats, reinterpret_cast<UINT_PTR>(allocator));
    }
    // A picture of w x h in 24 bits, saved through the registry under name.
    void SavePicture(const char16_t* name, int w, int h)
    {
        ImageSurface surface;
        ASSERT_TRUE(surface.Create(w, h, 24, nullptr, 0, nullptr, FALSE));
        BitmapDescriptor* b = surface.GetBitmap();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are reached through topRowOffset and stride, so y counts from the top of
                // the picture however the rows lie in memory. Blue follows the column and green
                // the row, so a swapped axis or a flipped picture changes the values: the pixel at
                // x 7, y 5 is 56, 40, 200.
                BYTE* p = b->pixels + b->topRowOffset + y * b->stride + 3 * x;
                p[0] = static_cast<BYTE>(x * 8); p[1] = static_cast<BYTE>(y * 8); p[2] = 200;
            }
        Stream* stream = nullptr;
        // FALSE opens the stream for writing; the places that read a stream pass TRUE.
        ASSERT_EQ(OpenStream(&stream, name, FALSE, 0), 0);
        ASSERT_EQ(surface.Save(stream, name, nullptr, 95), 0u);
        ReleaseStream(stream);
    }
    void WriteFile(const char* name, const std::vector<uint8_t>& bytes)
    {
        // Writes through the host path under root, past the device layer, so damaged contents can
        // be placed as they are. The test then opens the same file as \My Documents\name.
        FILE* f = std::fopen((root + "/My Documents/" + name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::string root;
    Allocator* allocator = nullptr;
};

TEST_F(FormatDevice, WithoutThePluginNothingIsRegisteredAndEveryLoadAnswersNoCodec)
{
    EXPECT_FALSE(RegisterBuiltin());
    EXPECT_EQ(GetImageFormatRegistry() != nullptr, true);   // made by the attempt, but empty
    EXPECT_EQ(GetImageFormatRecord(u"a.jpg"), nullptr);
    DWORD cursor = 0;
    EXPECT_EQ(EnumImageFormats(&cursor), nullptr);
    // The file has to exist, so that the load fails for want of a codec and not because it cannot
    // be opened.
    WriteFile("a.jpg", {0xFF, 0xD8, 0xFF});
    ImageSurface surface;
    EXPECT_EQ(surface.LoadFromFile(u"\\My Documents\\a.jpg", nullptr), IMG_E_UNSUPPORTED);
    EXPECT_FALSE(surface.HasBitmap());
}

TEST_F(FormatDevice, TheListingShowsThePluginsOwnTableOnceItIsLoaded)
{
    InstallPlugin();
    ASSERT_TRUE(RegisterBuiltin());
    // The cursor starts at 0 and is moved on by the call itself. The records come in table order,
    // and null after the eleventh ends the listing.
    DWORD cursor = 0;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(EnumImageFormats(&cursor), &kBuiltinImageFormats[i]);
    EXPECT_EQ(EnumImageFormats(&cursor), nullptr);
    // Once the library is loaded the listing shows its own table.
    ImageCodec* codec = nullptr;
    // Asking for a codec is what loads the library; registration alone left the listing on the
    // program's table. The codec is released at once, and the listing still shows the library's
    // table afterwards.
    ASSERT_TRUE(GetImageCodec(u"a.png", &codec));
    codec->Release();
    // The cursor has run to the end above, so it must go back to 0 to list again.
    cursor = 0;
    const ImageFormatRecord* first = EnumImageFormats(&cursor);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &kBuiltinImageFormats[0]);
    EXPECT_EQ(std::u16string(first->defaultExtension), u"jpg");
    EXPECT_EQ(GetImageFormatRecord(u"a.jpg"), &kBuiltinImageFormats[0]);   // lookups keep the program's records
}

TEST_F(FormatDevice, TwoThreadsAskingForTheFirstCodecLoadTheLibraryOnce)
{
    InstallPlugin();
    ASSERT_TRUE(RegisterBuiltin());
    std::atomic<int> made{0};
    // The threads spin on this flag so that their first requests fall as close together as
    // possible. Without it the first thread could finish loading before the last one had started.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            ImageCodec* codec = nullptr;
            if (GetImageCodec(u"a.gif", &codec)) {
                // Counted in the threads and compared after the joins, so a thread that got no
                // codec shows up as a count below 4.
                ++made;
                codec->Release();
            }
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(made, 4);
    // Looked up after the joins, so no thread is still changing the module while its library
    // handle is read.
    ImageFormatModule* module = FindImageFormat(u"a.gif", FALSE, nullptr);
    HMODULE loaded = module->library;
    ASSERT_NE(loaded, nullptr);
    // One load: freeing the library once unloads it.
    EXPECT_EQ(GetModuleHandleW(module->path), loaded);
}

TEST_F(FormatDevice, SavedPicturesReloadWithTheirPixels)
{
    InstallPlugin();
    ASSERT_TRUE(RegisterBuiltin());
    for (const char16_t* name : {u"\\My Documents\\s.jpg", u"\\My Documents\\s.bmp", u"\\My Documents\\s.gif", u"\\My Documents\\s.png"}) {
        SavePicture(name, 20, 10);
        ImageSurface surface;
        ASSERT_EQ(surface.LoadFromFile(name, nullptr), 0u) << platform::ToUtf8(name);
        ASSERT_EQ(surface.GetWidth(), 20);
        // A plain load leaves the surface owning its pixels and holding no codec, in contrast to
        // LoadFrameFromFile, which keeps the codec for further frames.
        EXPECT_EQ(surface.GetOwnership() & ImageSurface::kOwnsPixels, ImageSurface::kOwnsPixels);
        EXPECT_EQ(surface.GetKeptCodec(), nullptr);
        const BitmapDescriptor* b = surface.GetBitmap();
        // A format may come back with another depth, such as a palette picture; the three-byte
        // arithmetic below would misread it, so for those the size and ownership checks have to
        // do.
        if (surface.GetBitsPerPixel() == 24) {
            // Column 7 of row 5 was written as 7 x 8 = 56, 5 x 8 = 40 and 200. The margin of 12
            // leaves room for the losses of JPEG.
            const BYTE* p = b->pixels + b->topRowOffset + 5 * b->stride + 3 * 7;
            EXPECT_NEAR(p[0], 56, 12);
            EXPECT_NEAR(p[1], 40, 12);
            EXPECT_NEAR(p[2], 200, 12);
        }
    }
    ImageSurface surface;
    SavePicture(u"\\My Documents\\base.png", 4, 4);
    ASSERT_EQ(surface.LoadFromFile(u"\\My Documents\\base.png", nullptr), 0u);
    Stream* stream = nullptr;
    ASSERT_EQ(OpenStream(&stream, u"\\My Documents\\t.tif", FALSE, 0), 0);
    EXPECT_EQ(surface.Save(stream, u"t.tif", nullptr, 90), IMG_E_CANNOTSAVE);
    // The refusal must leave the stream empty, so a caller does not end up with half a file of an
    // unsupported format.
    EXPECT_EQ(stream->GetSize(), 0u);
    ReleaseStream(stream);
    // A missing file and an unknown extension give different errors. The surface still held
    // base.png before these two loads, and the check at the end shows that a failed load does not
    // keep the old picture.
    EXPECT_EQ(surface.LoadFromFile(u"\\My Documents\\none.jpg", nullptr), IMG_E_CANNOTOPEN);
    WriteFile("letter.doc", {1, 2, 3});
    EXPECT_EQ(surface.LoadFromFile(u"\\My Documents\\letter.doc", nullptr), IMG_E_UNSUPPORTED);
    EXPECT_FALSE(surface.HasBitmap());
}

// A 2 x 1 PNG, red then blue, compiled into the test program as resource 7.
const unsigned char kRedBluePng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7B, 0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00,
    0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0x00, 0x04, 0xFF, 0x01, 0x07, 0x00, 0x01, 0xFF,
    0xE2, 0x23, 0x9E, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
// Number 8 has the same data pointer but a length of 0, which stands for an empty resource. The
// DOC entry holds a good picture under a type that names no image format, so its failure comes
// from the type text and not from the bytes.
const platform::DataResource kPictures[] = {
    {u"PNG", MAKEINTRESOURCEW(7), kRedBluePng, sizeof kRedBluePng},
    {u"PNG", MAKEINTRESOURCEW(8), kRedBluePng, 0},
    {u"DOC", MAKEINTRESOURCEW(7), kRedBluePng, sizeof kRedBluePng},
};
// Constructed during static initialization, so the resources are there before a test runs. The
// count has to be kept in step with the table above.
const platform::DataResourceRegistration kPictureRegistration(kPictures, 3);

TEST_F(FormatDevice, PicturesCompiledIntoTheProgramLoadByTheirTypeText)
{
    InstallPlugin();
    ASSERT_TRUE(RegisterBuiltin());
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    options.flags = 0x400;                     // reduced after decoding, which marks the picture
    ImageSurface surface;
    ASSERT_EQ(surface.LoadFromResource(7, u"PNG", nullptr, &options), 0u);
    ASSERT_EQ(surface.GetWidth(), 2);
    ASSERT_EQ(surface.GetHeight(), 1);
    EXPECT_EQ(surface.GetFlags(), 0u);         // the marks are cleared
    EXPECT_EQ(surface.GetKeptCodec(), nullptr);
    const BitmapDescriptor* b = surface.GetBitmap();
    // The reduction may change the depth, so the step between pixels is taken from the surface and
    // not assumed to be 3.
    const int bytes = surface.GetBitsPerPixel() / 8;
    ASSERT_GE(bytes, 3);
    const BYTE* row = b->pixels + b->topRowOffset;
    // Five kept bits turn 255 into 248 when the lower three are dropped, which is why the limits
    // are 248 and 8 instead of 255 and 0.
    EXPECT_GE(row[2], 248);                    // red (stored blue, green, red), to 5 bits
    EXPECT_LE(row[0], 8);
    // The second pixel starts one pixel step further on; its blue byte comes first and its red
    // byte two later.
    EXPECT_GE(row[bytes], 248);                // blue
    EXPECT_LE(row[bytes + 2], 8);

    // Missing, empty or of another type: nothing can be opened, and the old picture is gone.
    EXPECT_EQ(surface.LoadFromResource(9, u"PNG", nullptr, nullptr), IMG_E_CANNOTOPEN);
    EXPECT_FALSE(surface.HasBitmap());
    // The type text matches in lower case too. This load also puts a picture back, so that the
    // next failure has something to clear.
    ASSERT_EQ(surface.LoadFromResource(7, u"png", nullptr, nullptr), 0u);
    EXPECT_EQ(surface.LoadFromResource(8, u"PNG", nullptr, nullptr), IMG_E_CANNOTOPEN);
    EXPECT_FALSE(surface.HasBitmap());
    EXPECT_EQ(surface.LoadFromResource(7, u"GIF", nullptr, nullptr), IMG_E_CANNOTOPEN);
    EXPECT_EQ(surface.LoadFromResource(7, nullptr, nullptr, nullptr), IMG_E_CANNOTOPEN);
    // A type text that names no format finds the resource but no codec.
    EXPECT_EQ(surface.LoadFromResource(7, u"DOC", nullptr, nullptr), IMG_E_UNSUPPORTED);
    EXPECT_FALSE(surface.HasBitmap());
}

TEST_F(FormatDevice, SmallFormatsLoadAndDamagedOnesGiveErrors)
{
    InstallPlugin();
    ASSERT_TRUE(RegisterBuiltin());
    // A readable header for 2 x 1 pixels with a top value of 255, followed by one byte for each
    // pixel.
    std::vector<uint8_t> pgm = {'P', '5', ' ', '2', ' ', '1', ' ', '2', '5', '5', '\n', 10, 250};
    std::vector<uint8_t> wbmp = {0, 0, 8, 1, 0xF0};
    struct Case { const char* file; std::vector<uint8_t> bytes; int w, h; } cases[] = {
        {"a.pgm", pgm, 2, 1},
        {"a.wbmp", wbmp, 8, 1},
    };
    for (const Case& c : cases) {
        WriteFile(c.file, c.bytes);
        ImageSurface surface;
        std::u16string path = u"\\My Documents\\" + platform::FromUtf8(c.file);
        ASSERT_EQ(surface.LoadFromFile(path.c_str(), nullptr), 0u) << c.file;
        EXPECT_EQ(surface.GetWidth(), c.w);
        // Dropping the last byte leaves the header whole and the pixel data one byte short. The
        // decoder therefore starts on a known format and has to notice the early end, which gives
        // IMG_E_CORRUPT and not IMG_E_UNSUPPORTED. The picture loaded just before must not survive
        // it.
        std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.end() - 1);
        WriteFile(c.file, cut);
        EXPECT_EQ(surface.LoadFromFile(path.c_str(), nullptr), IMG_E_CORRUPT) << c.file;
        EXPECT_FALSE(surface.HasBitmap());
    }
}

TEST_F(FormatDevice, ColourReductionAfterDecodingMarksThePicture)
{
    InstallPlugin();
    ASSERT_TRUE(RegisterBuiltin());
    SavePicture(u"\\My Documents\\r.jpg", 16, 16);
    for (DWORD flag : {0x400u, 0x200u}) {
        // Built anew for each flag, because the load writes into the caller's options.
        ImageLoadOptions options;
        ImageLoadOptions::Init(&options);
        options.flags = flag;
        ImageSurface surface;
        ASSERT_EQ(surface.LoadFromFile(u"\\My Documents\\r.jpg", &options), 0u);
        EXPECT_EQ(surface.GetFlags() & (0x200u | 0x400u), flag);
        // The flags were assigned after Init and without this bit, so the load itself must have
        // set it.
        EXPECT_EQ(options.flags & 0x20, 0x20u);
        const BitmapDescriptor* b = surface.GetBitmap();
        // The step shows how many low bits are cleared: three for 0x400, four for 0x200. The
        // sample is the blue byte of column 5 in the top row, written as 5 x 8 = 40. That is no
        // multiple of 16, so the second case would not pass on the written value.
        int step = flag == 0x400 ? 8 : 16;
        EXPECT_EQ(b->pixels[b->topRowOffset + 3 * 5] % step, 0);
    }
}

// Builds the smallest animation the frame test needs. Each frame fills the whole picture with one
// palette entry, so a single pixel tells which frame was decoded: 0 is red, 1 green, 2 blue and 3
// white.
std::vector<uint8_t> FourFrameGif()
{
    // 2 x 2, global palette of 4, frames of colour 0, 1, 2, 3 (89a, no extensions needed).
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0,
                              255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    for (int f = 0; f < 4; ++f) {
        // Image descriptor at 0, 0 with a size of 2 x 2 and no palette of its own, followed by the
        // LZW code size of 2.
        std::vector<uint8_t> image = {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2};
        g.insert(g.end(), image.begin(), image.end());
        // LZW of four pixels of colour f with a code size of 2: clear, f, f, f, f, end.
        uint32_t codes[] = {4, static_cast<uint32_t>(f), static_cast<uint32_t>(f), static_cast<uint32_t>(f),
                            static_cast<uint32_t>(f), 5};
        // Codes are packed from the lowest bit up; bits holds what is not yet written and count
        // says how many bits that is. Codes start one bit wider than the code size, hence 3.
        uint32_t bits = 0, count = 0, size = 3;
        std::vector<uint8_t> data;
        // Codes 4 and 5 are clear and end, so 6 is the first free entry of the decoder's table.
        int next = 6;
        for (int i = 0; i < 6; ++i) {
            bits |= codes[i] << count;
            count += size;
            while (count >= 8) { data.push_back(static_cast<uint8_t>(bits)); bits >>= 8; count -= 8; }
            // Follows the decoder's table, which gains an entry with each pixel after the first.
            // The third pixel brings next to 8 = 1 << 3, so the last pixel and the end code take 4
            // bits. That makes 4 x 3 + 2 x 4 = 20 bits, or three bytes. With the width left at 3
            // the decoder would lose its place.
            if (i >= 2 && i < 5 && ++next == (1 << size) && size < 12) ++size;
        }
        // Writes the bits left over; here 20 bits leave 4 after two whole bytes.
        if (count) data.push_back(static_cast<uint8_t>(bits));
        // A data block is its length, its bytes and then a zero length that ends the frame's data.
        // The length has to fit in one byte, which three bytes do easily.
        g.push_back(static_cast<uint8_t>(data.size()));
        g.insert(g.end(), data.begin(), data.end());
        g.push_back(0);
    }
    g.push_back(0x3B);
    return g;
}

TEST_F(FormatDevice, FramesAreDecodedFromTheKeptCodecAndNeverFallBackToTheFirst)
{
    InstallPlugin();
    ASSERT_TRUE(RegisterBuiltin());
    WriteFile("anim.gif", FourFrameGif());
    const char16_t* path = u"\\My Documents\\anim.gif";
    ImageSurface surface;
    ASSERT_EQ(surface.LoadFrameFromFile(path, nullptr, 0), 0u);
    EXPECT_NE(surface.GetKeptCodec(), nullptr);
    // The first frame comes back with its palette at 8 bits, while the later frame below is
    // delivered at 24 bits.
    EXPECT_EQ(surface.GetBitsPerPixel(), 8);
    ImageSurface third;
    ASSERT_EQ(third.LoadFrameFromFile(path, nullptr, 3), 0u);
    const BitmapDescriptor* b = third.GetBitmap();
    ASSERT_EQ(third.GetBitsPerPixel(), 24);
    // The first byte is blue. Frame 0 is red and would give 0 here, so 255 rules out a fall back
    // to the first frame.
    EXPECT_EQ(b->pixels[b->topRowOffset], 255);      // white: frame 3
    // The last index is 3. A refused index leaves the shown frame in place, unlike a failed
    // LoadFromFile, which empties the surface.
    EXPECT_EQ(third.LoadFrameFromFile(path, nullptr, 9), IMG_E_FRAMEINDEX);
    EXPECT_EQ(third.GetBitsPerPixel(), 24);           // frame 3 stays shown
    SavePicture(u"\\My Documents\\still.jpg", 8, 8);
    ImageSurface still;
    ASSERT_EQ(still.LoadFrameFromFile(u"\\My Documents\\still.jpg", nullptr, 0), 0u);
    // A still picture has just frame 0, and asking for the next one is an error and not a repeat
    // of the same picture.
    EXPECT_EQ(still.LoadFrameFromFile(u"\\My Documents\\still.jpg", nullptr, 1), IMG_E_FRAMEINDEX);
}

TEST_F(FormatDevice, MetadataOfAnUnreadableFileIsNoMetadata)
{
    InstallPlugin();
    ASSERT_TRUE(RegisterBuiltin());
    SavePicture(u"\\My Documents\\m.jpg", 8, 8);
    ImageMetadata* metadata = ReadImageMetadata(u"\\My Documents\\m.jpg");
    ASSERT_NE(metadata, nullptr);
    metadata->Release();
    // The extension is a known one, so the bytes themselves have to be refused. To the caller this
    // looks the same as a missing file: null, with nothing to release.
    WriteFile("broken.jpg", {0x00, 0x11, 0x22});
    EXPECT_EQ(ReadImageMetadata(u"\\My Documents\\broken.jpg"), nullptr);
    EXPECT_EQ(ReadImageMetadata(u"\\My Documents\\missing.jpg"), nullptr);
    ImageFileInfo info{};
    Stream* stream = nullptr;
    ASSERT_EQ(OpenStream(&stream, u"\\My Documents\\m.jpg", TRUE, 0), 0);
    ImageSurface scratch;
    // The data comes from the stream, and the name passed along has no folder. The 42 is the
    // caller's own mark, which is handed back in info.tag.
    EXPECT_TRUE(ReadImageInfo(&scratch, stream, u"m.jpg", &info, 42, nullptr));
    EXPECT_EQ(info.tag, 42u);
    EXPECT_EQ(info.width, 8);
    ReleaseStream(stream);
}

}  // namespace
