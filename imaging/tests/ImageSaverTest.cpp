// The picture saver with the real plug-in: edits on its own copy, EXIF copied
// with the Software tag, and the temporary file that replaces the target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/Stream.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSaver.h"
#include "imaging/ImagingContext.h"
#include "platform/files.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/modules.h"
#include "platform/wstring.h"

namespace {

namespace fs = std::filesystem;

// Adds the program folder with the plug-in, a \Pictures folder and the registered formats to the
// device fixture, so a test can load and save at once.
class Saver : public DeviceTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because m_root is used from the next line on; TearDown runs
        // in the reverse order and leaves the base for last.
        DeviceTest::SetUp();
        fs::create_directories(m_root + "/Program Files/Test");
        fs::create_directories(m_root + "/Pictures");
        platform::SetProgramPath(u"\\Program Files\\Test\\test.exe");
        Allocator* allocator = InitImaging(nullptr, nullptr, nullptr);
        // The library must be in place before the registration below, which fails without it.
        fs::copy_file(std::string(SUITE_BINARY_DIR) + "/plugins/ZImgFmts.so", m_root + "/Program Files/Test/ZImgFmts.so");
        ASSERT_TRUE(RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats, reinterpret_cast<UINT_PTR>(allocator)));
    }
    void TearDown() override
    {
        DestroyImageFormatRegistry();
        ShutdownImaging();
        platform::SetProgramPath(nullptr);
        DeviceTest::TearDown();
    }
    static void Paint(ImageSurface& s, int w, int h)
    {
        ASSERT_TRUE(s.Create(w, h, 24, nullptr, 0, nullptr, FALSE));
        BitmapDescriptor* b = s.GetBitmap();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BYTE* p = b->pixels + b->topRowOffset + y * b->stride + 3 * x;
                // Red follows the column and green the row, both starting again at 256, since the
                // test pictures are up to 1000 pixels wide. Blue stays the same throughout.
                p[0] = 40; p[1] = static_cast<BYTE>(y % 256); p[2] = static_cast<BYTE>(x % 256);
            }
    }
    // A JPEG with a user comment, as a camera would leave it.
    void MakeSource(const WCHAR* path, int w, int h)
    {
        ImageSurface s;
        Paint(s, w, h);
        Stream* stream = nullptr;
        ASSERT_EQ(OpenStream(&stream, path, FALSE, 0), 0);
        ASSERT_EQ(s.Save(stream, path, nullptr, 90), 0u);
        ReleaseStream(stream);
        ImageMetadata* m = ReadImageMetadata(path);
        ASSERT_NE(m, nullptr);
        // Changes the metadata in memory; the file gets the comment when WriteImage below copies
        // the picture from one stream to the other.
        m->SetTag(kMetaGroupExif, 37510, u"from the camera");
        Stream* in = nullptr;
        Stream* out = nullptr;
        // WriteImage reads the source while it writes, so the result needs a file of its own,
        // which then takes the place of the source.
        std::u16string copy = std::u16string(path) + u".$$$";
        ASSERT_EQ(OpenStream(&in, path, TRUE, 0), 0);
        ASSERT_EQ(OpenStream(&out, copy.c_str(), FALSE, 0), 0);
        ASSERT_TRUE(m->WriteImage(in, out));
        ReleaseStream(in);
        ReleaseStream(out);
        m->Release();
        // The 10 skips the characters of \Pictures\, so path must name a file directly in that
        // folder. Both streams are released before the rename, so the copy is complete and neither
        // file is still open.
        fs::rename(m_root + "/Pictures/" + platform::ToUtf8(path + 10) + ".$$$", m_root + "/Pictures/" + platform::ToUtf8(path + 10));
    }
    static std::u16string Tag(ImageMetadata* m, UINT tag, int group)
    {
        const ImageTag* t = m->FindTag(tag, group, nullptr);
        WCHAR buffer[128] = {};
        return t && m->GetTagText(t, buffer, 128) ? std::u16string(buffer) : u"<none>";
    }
};

TEST_F(Saver, EditsWorkOnTheSaversOwnCopy)
{
    ImageSurface shown;
    Paint(shown, 40, 20);
    const BYTE before = shown.GetBitmap()->pixels[0];
    ImageExportOptions options(0, 0, 0);
    options.sourceWidth = 40;
    // The size has to be filled in by hand, because SetOptions refuses options with a source width
    // of 0.
    options.sourceHeight = 20;
    options.rotation = 90;
    options.opacity = 100;
    ImageSaver saver;
    ASSERT_TRUE(saver.SetOptions(&options));
    // The edits are made while the copy is taken: a quarter turn makes 20 x 40 out of 40 x 20,
    // which the width shows before a file is written.
    ASSERT_EQ(saver.TakeCopyOf(&shown), 0u);
    EXPECT_NE(saver.GetBitmap()->pixels, shown.GetBitmap()->pixels);
    EXPECT_EQ(saver.GetWidth(), 20);        // turned in the copy
    ASSERT_EQ(saver.SaveFile(u"\\Pictures\\out.png", nullptr, nullptr), 0u);
    // Neither the opacity nor the turn may reach the surface on show, so one byte and the width
    // are compared with their earlier values.
    EXPECT_EQ(shown.GetBitmap()->pixels[0], before);
    EXPECT_EQ(shown.GetWidth(), 40);
    ImageSurface back;
    ASSERT_EQ(back.LoadFromFile(u"\\Pictures\\out.png", nullptr), 0u);
    EXPECT_EQ(back.GetWidth(), 20);
    EXPECT_EQ(back.GetHeight(), 40);
    ImageSaver none;
    EXPECT_EQ(none.SaveFile(u"\\Pictures\\x.jpg", nullptr, nullptr), IMG_E_NOPICTURE);
    // This saver does hold a picture, so the error is about the format. A refused save must not
    // leave an empty target behind either.
    EXPECT_EQ(saver.SaveFile(u"\\Pictures\\x.tif", nullptr, nullptr), IMG_E_CANNOTSAVE);
    EXPECT_FALSE(fs::exists(m_root + "/Pictures/x.tif"));
}

TEST_F(Saver, AJpegCopyKeepsTheExifDataWithTheSoftwareTagAndReplacesAReadOnlyTarget)
{
    MakeSource(u"\\Pictures\\cam.jpg", 900, 600);
    fs::copy_file(m_root + "/Pictures/cam.jpg", m_root + "/Pictures/target.jpg");
    // The target already exists and cannot be written, so the first round has to get past the
    // attribute. The second round finds the file that the first one left.
    ASSERT_TRUE(SetFileAttributesW(u"\\Pictures\\target.jpg", FILE_ATTRIBUTE_READONLY));
    for (DWORD flags : {ImageExportOptions::kCopyExif, ImageExportOptions::kCopyExif | ImageExportOptions::kNoExifThumbnail}) {
        ImageExportOptions options(0, 0, flags);
        options.sourceWidth = 900;
        options.sourceHeight = 600;
        options.scale = 0.5;
        ImageSaver saver;
        ASSERT_TRUE(saver.SetOptions(&options));
        ASSERT_EQ(saver.LoadScaled(u"\\Pictures\\cam.jpg"), 0u);
        // The 900 pixels of the source times 0.5.
        EXPECT_EQ(saver.GetWidth(), 450);   // decoded at half size by the codec
        ASSERT_EQ(saver.SaveFile(u"\\Pictures\\target.jpg", nullptr, u"\\Pictures\\cam.jpg"), 0u);
        // The temporary file must be gone after a good save, with its contents now under the
        // target's name.
        EXPECT_FALSE(fs::exists(m_root + "/Pictures/___Temp.jpg"));
        ImageMetadata* m = ReadImageMetadata(u"\\Pictures\\target.jpg");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(Tag(m, 305, kMetaGroupImage), std::u16string(kExifSoftwareName));
        // The user comment exists only in the source file, so finding it in the target proves that
        // the EXIF data was carried over and not made anew.
        EXPECT_EQ(Tag(m, 37510, kMetaGroupExif), u"from the camera");
        // 450 x 300 is below 800 pixels: no thumbnail either way.
        EXPECT_FALSE(m->HasGroup(0, kMetaGroupThumbnail));
        m->Release();
        EXPECT_EQ(GetFileAttributesW(u"\\Pictures\\target.jpg") & FILE_ATTRIBUTE_READONLY, 0u);
    }
}

TEST_F(Saver, LargePicturesGetAnExifThumbnailUnlessTheProfileSaysNo)
{
    // Large enough for a thumbnail, in contrast to the 450 x 300 result of the test before, so
    // only the flag decides here.
    MakeSource(u"\\Pictures\\big.jpg", 1000, 800);
    for (bool thumbnail : {true, false}) {
        ImageExportOptions options(0, 0, ImageExportOptions::kCopyExif | (thumbnail ? 0 : ImageExportOptions::kNoExifThumbnail));
        options.sourceWidth = 1000;
        options.sourceHeight = 800;
        options.jpegQuality = 80;
        ImageSaver saver;
        ASSERT_TRUE(saver.SetOptions(&options));
        ASSERT_EQ(saver.LoadScaled(u"\\Pictures\\big.jpg"), 0u);
        ASSERT_EQ(saver.SaveFile(u"\\Pictures\\big-out.jpg", nullptr, u"\\Pictures\\big.jpg"), 0u);
        ImageMetadata* m = ReadImageMetadata(u"\\Pictures\\big-out.jpg");
        ASSERT_NE(m, nullptr);
        // The answer is turned into a bool before the comparison, so another nonzero value would
        // also count as yes.
        EXPECT_EQ(m->HasGroup(0, kMetaGroupThumbnail) != 0, thumbnail);
        m->Release();
    }
}

TEST_F(Saver, KnowsWhenACopyMustBeReEncoded)
{
    ImageExportOptions options(0, 0, 0);
    options.sourceWidth = 10;
    options.sourceHeight = 10;
    // At 95 the quality gives no reason to encode again, which leaves the file names to decide in
    // the next checks.
    options.jpegQuality = 95;
    ImageSaver saver;
    ASSERT_TRUE(saver.SetOptions(&options));
    // The extensions differ in case alone, which counts as the same format. Two names without an
    // extension do not count as a match and are encoded again.
    EXPECT_FALSE(saver.NeedsTranscode(u"\\a\\b.jpg", u"\\c\\d.JPG"));
    EXPECT_TRUE(saver.NeedsTranscode(u"\\a\\b.jpg", u"\\c\\d.png"));
    EXPECT_TRUE(saver.NeedsTranscode(u"\\a\\b", u"\\c\\d"));
    options.jpegQuality = 90;
    // The options are handed over again after the change, so the test does not depend on whether
    // the saver keeps a copy or a pointer.
    ASSERT_TRUE(saver.SetOptions(&options));
    EXPECT_TRUE(saver.NeedsTranscode(u"\\a\\b.jpg", u"\\c\\d.jpg"));
    options.sourceWidth = 0;
    EXPECT_FALSE(saver.SetOptions(&options));
}

}  // namespace
