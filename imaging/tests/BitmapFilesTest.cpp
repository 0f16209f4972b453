// Picture files as plain bitmaps: the shell's loader on version 5 systems,
// the file read whole and handed to the system picture decoder before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/SystemInfo.h"
#include "imaging/BitmapFiles.h"
#include "platform/gdi.h"
#include "platform/imgdecmp.h"
#include "platform/system.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/PngFile.h"

namespace {

// Runs the loader under a pretended system version. The version and the cached system information
// are shared by the whole process, so TearDown restores both before the next test.
class BitmapFilesTest : public DeviceTest {
protected:
    void TearDown() override {
        platform::ResetOsVersion();
        ResetSystemInfoCaches();
        DeviceTest::TearDown();
    }
    static void UseVersion(DWORD major, DWORD minor) {
        platform::SetOsVersion(major, minor, 1000);
        // The caches have to be dropped after every change of version, or answers worked out for
        // the previous version could still be returned.
        ResetSystemInfoCaches();
    }
};

TEST_F(BitmapFilesTest, BothSystemPathsLoadAPictureAndNothingForMissingOrForeignFiles) {
    const std::vector<DWORD> pixels(5 * 3, 0xFF2040C0u);
    // The name has a picture's extension but the content is text, so the load has to fail on the
    // bytes and not on the name.
    Put("Icons/notes.png", "not a picture");
    ASSERT_TRUE(platform::testing::WritePngFile(L("Icons/pic.png"), 5, 3, pixels.data(), false));
    for (DWORD major : {5u, 4u}) {
        SCOPED_TRACE(major);
        // The pretended versions are 5.2 and 4.21, one on each side of the check that selects the
        // loading path.
        UseVersion(major, major == 5 ? 2 : 21);
        ASSERT_EQ(IsWindowsMobile5OrLater(), major == 5 ? TRUE : FALSE);
        // Starting from -1 shows that the call itself wrote the size, including the 0 expected
        // after a failed load.
        SIZE size{-1, -1};
        HBITMAP bitmap = LoadImageFileAsBitmap(u"\\Icons\\pic.png", &size);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(size.cx, 5);
        EXPECT_EQ(size.cy, 3);
        DIBSECTION ds{};
        // GetObjectW fills a whole DIBSECTION only for a DIB section bitmap, so this also proves
        // that the pixel bits can be read directly.
        ASSERT_EQ(GetObjectW(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
        // The picture has a single colour, so the first pixel in memory is the same whether the
        // rows run top-down or bottom-up.
        const BYTE* first = static_cast<const BYTE*>(ds.dsBm.bmBits);
        EXPECT_EQ(first[0], 0xC0);   // blue, green, red of the picture's colour
        EXPECT_EQ(first[1], 0x40);
        EXPECT_EQ(first[2], 0x20);
        DeleteObject(bitmap);
        EXPECT_NE(LoadImageFileAsBitmap(u"\\Icons\\pic.png", nullptr), nullptr);   // the size is optional
        size = SIZE{-1, -1};
        EXPECT_EQ(LoadImageFileAsBitmap(u"\\Icons\\missing.png", &size), nullptr);
        EXPECT_EQ(size.cx, 0);
        EXPECT_EQ(LoadImageFileAsBitmap(u"\\Icons\\notes.png", &size), nullptr);
        EXPECT_EQ(size.cx, 0);
    }
}

TEST_F(BitmapFilesTest, TheDecoderReadsThroughItsCallbackAndRefusesWhatItCannotDecode) {
    const std::vector<DWORD> pixels(12 * 7, 0xFFFFFFFFu);
    ASSERT_TRUE(platform::testing::WritePngFile(L("big.png"), 12, 7, pixels.data(), true));
    const std::string png = Get("big.png");
    const auto* data = reinterpret_cast<const BYTE*>(png.data());
    SIZE size{};
    HBITMAP bitmap = DecodeImageWithImgdecmp(data, static_cast<DWORD>(png.size()), &size, 100, 16, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(size.cx, 12);
    EXPECT_EQ(size.cy, 7);
    DeleteObject(bitmap);
    // Cut short, empty or not a picture: no bitmap, an empty size.
    for (DWORD length : {static_cast<DWORD>(png.size() / 2), DWORD{0}}) {
        size = SIZE{-1, -1};
        EXPECT_EQ(DecodeImageWithImgdecmp(data, length, &size, 100, -1, nullptr), nullptr) << length;
        EXPECT_EQ(size.cx, 0);
    }
    // The bytes open with a GIF signature but hold no picture behind it. This call also passes no
    // size pointer, so the failing path has to cope with null.
    EXPECT_EQ(DecodeImageWithImgdecmp(reinterpret_cast<const BYTE*>("GIF89a......"), 12, nullptr, 100, -1, nullptr),
              nullptr);

    // The decoder itself: a picture over the maximum is refused, a record without a callback is invalid.
    struct Source {
        const std::string* bytes;
        // Read position within the bytes. It never passes their end, which keeps the subtraction
        // in the callback from wrapping around.
        size_t at;
    } source{&png, 0};
    HBITMAP out = nullptr;
    DecompressImageInfo info{};
    info.dwSize = sizeof info;
    info.phBM = &out;
    info.lParam = reinterpret_cast<LPARAM>(&source);
    info.iScale = 100;
    info.iMaxWidth = 10;
    info.iMaxHeight = 10;
    // The decoder takes a plain function pointer, so the lambda captures nothing and reaches its
    // source through lParam. It hands out at most what is left and returns 0 at the end of the
    // data.
    info.pfnGetData = [](LPSTR buffer, DWORD want, LPARAM lParam) -> DWORD {
        auto* s = reinterpret_cast<Source*>(lParam);
        const size_t n = std::min<size_t>(want, s->bytes->size() - s->at);
        std::copy_n(s->bytes->data() + s->at, n, buffer);
        s->at += n;
        return static_cast<DWORD>(n);
    };
    EXPECT_EQ(DecompressImageIndirect(&info), E_FAIL);   // 12 pixels wide
    EXPECT_EQ(out, nullptr);
    // The refused attempt may already have consumed bytes, so the source is rewound before the
    // next one.
    source.at = 0;
    // The limit is inclusive: a maximum width of 12 admits the picture that is 12 pixels wide.
    info.iMaxWidth = 12;
    EXPECT_EQ(DecompressImageIndirect(&info), S_OK);
    ASSERT_NE(out, nullptr);
    DeleteObject(out);
    info.pfnGetData = nullptr;
    EXPECT_EQ(DecompressImageIndirect(&info), E_INVALIDARG);
}

}  // namespace
