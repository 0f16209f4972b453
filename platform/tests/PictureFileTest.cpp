/*
 * Checks picture loading, shell file information and file replacement on files placed under the
 * device root. A picture is written from known pixels, loaded by its device path and compared word
 * by word with what went in. Broken pictures are cut from a good file, so each differs from it in
 * one known way. Failing calls are judged by their result together with the last error.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi.h"
#include "platform/shellicons.h"
#include "platform/testing/PngFile.h"
#include "platform/tests/DeviceFixture.h"

namespace {

class PictureFile : public DeviceTest {};

// 3 x 2 pixels: top row red, green, blue; bottom row transparent, half-grey, white.
const std::vector<DWORD> kPicture = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                     0x00000000u, 0x80808080u, 0xFFFFFFFFu};

// The DIB word of pixel (x, y), counted from the top, of a bottom-up DIB section.
DWORD WordAt(const DIBSECTION& ds, int x, int y) {
    const int bytes = ds.dsBm.bmBitsPixel / 8;
    // Memory starts with the bottom row, so with height 2 the top row, y = 0, is row 1. Rows are
    // padded to four bytes: three pixels of 24 bits take 9 bytes but a row takes 12, so the step
    // must be bmWidthBytes.
    const BYTE* row = static_cast<const BYTE*>(ds.dsBm.bmBits) + (ds.dsBm.bmHeight - 1 - y) * ds.dsBm.bmWidthBytes;
    DWORD word = 0;
    // The lowest byte comes first, so blue, green, red and alpha join into 0xAARRGGBB, the layout
    // of kPicture. Red in 24 bits is 00 00 FF and gives 0x00FF0000, the top byte staying zero.
    for (int i = 0; i < bytes; ++i) word |= static_cast<DWORD>(row[x * bytes + i]) << (8 * i);
    return word;
}

TEST_F(PictureFile, PngLoadsAsBottomUpDibWithOrWithoutAlpha) {
    for (bool alpha : {true, false}) {
        ASSERT_TRUE(platform::testing::WritePngFile(L("pic.png"), 3, 2, kPicture.data(), alpha));
        HBITMAP bitmap = SHLoadImageFile(u"\\PIC.png");
        ASSERT_NE(bitmap, nullptr);
        DIBSECTION ds{};
        ASSERT_EQ(GetObjectW(bitmap, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
        EXPECT_EQ(ds.dsBm.bmWidth, 3);
        EXPECT_EQ(ds.dsBmih.biHeight, 2);   // bottom-up
        EXPECT_EQ(ds.dsBm.bmBitsPixel, alpha ? 32 : 24);
        // A 24-bit word has no alpha byte, so the top byte is left out of the comparison.
        const DWORD mask = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
        for (int i = 0; i < 6; ++i) {
            const DWORD expected = (alpha && kPicture[i] >> 24 == 0) ? 0u : kPicture[i];
            if (!alpha && i == 3) continue;   // colour of a transparent pixel is whatever was written
            // Index i runs along the rows from the top: 4 is x = 1, y = 1, the half-grey pixel.
            EXPECT_EQ(WordAt(ds, i % 3, i / 3), expected & mask) << i;
        }
        DeleteObject(bitmap);
    }
}

TEST_F(PictureFile, DamagedOrForeignFilesLoadNothing) {
    ASSERT_TRUE(platform::testing::WritePngFile(L("good.png"), 3, 2, kPicture.data(), true));
    const std::string good = Get("good.png");
    // A file that starts as a PNG and then breaks off is a bad format, while one that does not
    // start as a PNG is not supported. The cut at 33 falls after the 8-byte signature and the
    // 25-byte header chunk. The length 11 is given because the inserted chunk contains a zero byte
    // that would end a plain literal.
    struct Case { const char* name; std::string bytes; DWORD error; } cases[] = {
        {"cut.png", good.substr(0, good.size() / 2), ERROR_BAD_FORMAT},
        {"header.png", good.substr(0, 12), ERROR_BAD_FORMAT},
        // A chunk that claims more bytes than the file has, after the header chunk.
        {"claim.png", good.substr(0, 33) + std::string("\x7f\xff\xff\x00tEXtabc", 11) + good.substr(33),
         ERROR_BAD_FORMAT},
        {"empty.png", "", ERROR_NOT_SUPPORTED},
        {"text.png", "not a picture at all", ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        Put(c.name, c.bytes);
        const std::u16string path = u"\\" + platform::FromUtf8(c.name);
        // Cleared so that an error left by the case before cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(SHLoadImageFile(path.c_str()), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(SHLoadImageFile(u"\\missing.png"), nullptr);
}

TEST_F(PictureFile, FileInfoOfAPathUsesItsOwnAttributes) {
    Put("Card/x.txt", "x");
    Put("Docs/a.txt", "a");
    // Card is an ordinary folder on disk; being listed here is what gives it the card icon instead
    // of the folder one.
    platform::SetStorageCards({u"Card"});
    struct Case { const WCHAR* path; int kind; } cases[] = {
        {u"\\Docs", SHELL_STOCK_FOLDER}, {u"\\Card", SHELL_STOCK_STORAGE_CARD}, {u"\\Docs\\a.txt", SHELL_STOCK_DOCUMENT}};
    for (const Case& c : cases) {
        SHFILEINFO info{};
        // The attributes argument is 0 and no flag asks for it to be used, so the kind must come
        // from the file itself.
        ASSERT_NE(SHGetFileInfo(c.path, 0, &info, sizeof(info), SHGFI_ICON | SHGFI_SMALLICON), 0u);
        EXPECT_EQ(info.iIcon, c.kind);
        // With SHGFI_ICON the caller owns the returned icon and has to destroy it.
        DestroyIcon(info.hIcon);
    }
    SHFILEINFO info{};
    EXPECT_EQ(SHGetFileInfo(u"\\Docs\\none.txt", 0, &info, sizeof(info), SHGFI_ICON), 0u);
}

TEST_F(PictureFile, DeleteAndRenameFileReplacesTheDestination) {
    Put("index", "old");
    Put("index2", "new content");
    // The first path is the destination, which is deleted; the second is the source, which then
    // takes its name.
    ASSERT_TRUE(DeleteAndRenameFile(u"\\index", u"\\INDEX2"));
    EXPECT_EQ(Get("index"), "new content");
    EXPECT_FALSE(Exists("index2"));

    Put("other", "x");
    SetLastError(0);
    // A missing source must be noticed before the destination is deleted. The content check after
    // the injected fault shows that index survived this call.
    EXPECT_FALSE(DeleteAndRenameFile(u"\\index", u"\\none"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteAndRenameFile(u"\\none", u"\\other"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(Exists("other"));

    ASSERT_TRUE(SetFileAttributesW(u"\\index", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteAndRenameFile(u"\\index", u"\\other"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(SetFileAttributesW(u"\\index", FILE_ATTRIBUTE_NORMAL));

    // The fault strikes one delete of index and is then used up. The failed call must leave both
    // files alone, which lets the same call succeed when repeated.
    platform::InjectFileFault(platform::kFileDelete, u"\\index", ERROR_SHARING_VIOLATION, 1);
    EXPECT_FALSE(DeleteAndRenameFile(u"\\index", u"\\other"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Get("index"), "new content");
    EXPECT_TRUE(DeleteAndRenameFile(u"\\index", u"\\other"));
    EXPECT_EQ(Get("index"), "x");
}

}  // namespace
