/*
 * Checks image lists, icons and the stock file icons by drawing them and reading pixels back. Test
 * bitmaps are built from plain colour words, put into a list, and drawn onto a white surface,
 * where a pixel that stays white was transparent. The fixture compares the live list and icon
 * counts before and after each of its tests, so a test has to destroy all it makes. The last test
 * stands outside the fixture and does its own count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi.h"
#include "platform/imagelist.h"
#include "platform/shellicons.h"
#include "platform/display.h"
#include "platform/files.h"

namespace {

// A COLORREF keeps red in the low byte and the DIB words keep blue there, but magenta has both at
// 255, so it is 0x00FF00FF in either order.
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A 32-bit DIB section filled with the given 0xAARRGGBB words (top row first).
HBITMAP MakeDib(int width, int height, const std::vector<DWORD>& argb) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The negative height makes the DIB top-down; with a positive one the first words would land
    // in the bottom row.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The copy goes by the vector's length, so argb must hold no more than width * height words.
    if (bitmap) std::copy(argb.begin(), argb.end(), static_cast<DWORD*>(bits));
    return bitmap;
}

// A strip of `count` images of size x size: image i is filled with colours[i]
// except for a magenta left column.
std::vector<DWORD> Strip(int size, const std::vector<DWORD>& colours) {
    const int width = size * static_cast<int>(colours.size());
    std::vector<DWORD> pixels(static_cast<size_t>(width) * size);
    // With size 16 and three colours the strip is 48 wide: x = 16 gives 16 % 16 = 0, a magenta
    // column, and x = 17 gives 17 / 16 = 1, the second colour.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = (x % size == 0) ? 0x00FF00FFu : colours[x / size];
    return pixels;
}

// Draws image `index` onto white and answers the drawn pixels' colours.
class Drawing {
public:
    explicit Drawing(int size) : m_size(size) {
        m_bitmap = MakeDib(size, size, std::vector<DWORD>(static_cast<size_t>(size) * size, 0x00FFFFFFu));
        m_dc = CreateCompatibleDC(nullptr);
        // The bitmap selected before is kept, because the destructor has to put it back.
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~Drawing() {
        // A bitmap must not be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    HDC dc() const { return m_dc; }
    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }

private:
    int m_size;
    HBITMAP m_bitmap;
    HDC m_dc;
    HGDIOBJ m_old;
};

class ImageListTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(platform::LiveImageListCount(), m_lists);
        EXPECT_EQ(platform::LiveIconCount(), m_icons);
    }
    // These initialisers run when the fixture is constructed, anew for each test and before its
    // body, so TearDown compares against what was alive at that moment.
    int m_lists = platform::LiveImageListCount();
    int m_icons = platform::LiveIconCount();
};

TEST_F(ImageListTest, MaskedStripIsCutIntoImagesWithTheMaskColourTransparent) {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 0, 1);
    ASSERT_NE(list, nullptr);
    // The alpha byte is 0 in every pixel, yet the colours are drawn below: a bitmap without any
    // alpha counts as opaque, and only the mask colour cuts holes.
    HBITMAP strip = MakeDib(48, 16, Strip(16, {0x00FF0000u, 0x0000FF00u, 0x000000FFu}));
    // The answer is the index of the first image added: 0 here, and 3 for the second strip, since
    // 48 / 16 = 3 images are already in.
    EXPECT_EQ(ImageList_AddMasked(list, strip, kMagenta), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    // A second strip is appended behind the first.
    EXPECT_EQ(ImageList_AddMasked(list, strip, kMagenta), 3);
    EXPECT_EQ(ImageList_GetImageCount(list), 6);
    // The list keeps its own pixels, so the strip can go before anything is drawn.
    DeleteObject(strip);

    Drawing drawing(16);
    ASSERT_TRUE(ImageList_Draw(list, 1, drawing.dc(), 0, 0, ILD_NORMAL));
    EXPECT_EQ(drawing.At(0, 5), RGB(255, 255, 255));   // the mask column leaves the background
    EXPECT_EQ(drawing.At(1, 5), RGB(0, 255, 0));
    EXPECT_EQ(drawing.At(15, 15), RGB(0, 255, 0));
    // Six images have the indices 0 to 5, so 6 is the first one refused.
    EXPECT_FALSE(ImageList_Draw(list, 6, drawing.dc(), 0, 0, ILD_NORMAL));

    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    EXPECT_TRUE(ImageList_Destroy(list));
    // A destroyed list is recognised: destroying it again fails and its count reads 0.
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
}

TEST_F(ImageListTest, StripWidthsThatDoNotDivideEvenly) {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 0, 1);
    // 40 / 16 gives two images and the 8 columns left over are dropped; 10 is too narrow for one
    // and answers -1. The cases share one list, so their order matters: 16 gets index 2 because
    // the first case left two images.
    struct Case { int width; int added; int first; } cases[] = {{40, 2, 0}, {10, 0, -1}, {16, 1, 2}};
    for (const Case& c : cases) {
        HBITMAP strip = MakeDib(c.width, 16, std::vector<DWORD>(static_cast<size_t>(c.width) * 16, 0x00123456u));
        const int before = ImageList_GetImageCount(list);
        EXPECT_EQ(ImageList_AddMasked(list, strip, kMagenta), c.first) << c.width;
        EXPECT_EQ(ImageList_GetImageCount(list) - before, c.added) << c.width;
        DeleteObject(strip);
    }
    ImageList_Destroy(list);
}

TEST_F(ImageListTest, AlphaOfA32BitBitmapMasksToo) {
    // One cell of two pixels. Neither pixel is magenta, so the transparent one can come only from
    // its alpha.
    HIMAGELIST list = ImageList_Create(2, 1, ILC_COLORDDB | ILC_MASK, 0, 1);
    HBITMAP bitmap = MakeDib(2, 1, {0x00000000u, 0xFF0000FFu});   // transparent black, opaque blue
    ASSERT_EQ(ImageList_AddMasked(list, bitmap, kMagenta), 0);
    DeleteObject(bitmap);
    Drawing drawing(2);
    ImageList_Draw(list, 0, drawing.dc(), 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(drawing.At(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(drawing.At(1, 0), RGB(0, 0, 255));
    ImageList_Destroy(list);
}

TEST_F(ImageListTest, IconsAreAppendedReplacedScaledAndRemoved) {
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLORDDB | ILC_MASK, 0, 1);
    const std::vector<DWORD> red(4, 0xFFFF0000u), green(64, 0xFF00FF00u);
    HICON small = platform::CreateIconFromPixels(2, 2, red.data());
    HICON large = platform::CreateIconFromPixels(8, 8, green.data());
    EXPECT_EQ(ImageList_ReplaceIcon(list, -1, small), 0);
    EXPECT_EQ(ImageList_AddIcon(list, large), 1);
    // Replacing answers the same index and leaves the count at 2. An index equal to the count is
    // refused; appending takes -1.
    EXPECT_EQ(ImageList_ReplaceIcon(list, 0, large), 0);
    EXPECT_EQ(ImageList_ReplaceIcon(list, 2, large), -1);
    EXPECT_EQ(ImageList_ReplaceIcon(list, -1, nullptr), -1);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);

    Drawing drawing(4);
    ImageList_Draw(list, 0, drawing.dc(), 0, 0, ILD_NORMAL);
    // Image 0 was the 2 x 2 red icon and now holds the 8 x 8 green one, shrunk to the 4 x 4 cell.
    EXPECT_EQ(drawing.At(3, 3), RGB(0, 255, 0));   // scaled to fill the cell

    EXPECT_TRUE(ImageList_Remove(list, 1));
    EXPECT_FALSE(ImageList_Remove(list, 1));
    EXPECT_EQ(ImageList_GetImageCount(list), 1);
    // The && runs RemoveAll only after the icon has been added at index 1.
    EXPECT_TRUE(ImageList_AddIcon(list, small) == 1 && ImageList_RemoveAll(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);

    // The list does not take over the icons added to it, so the test still has to destroy both.
    EXPECT_TRUE(DestroyIcon(small));
    EXPECT_TRUE(DestroyIcon(large));
    EXPECT_FALSE(DestroyIcon(large));
    ImageList_Destroy(list);
}

TEST_F(ImageListTest, BadSizesMakeNoList) {
    EXPECT_EQ(ImageList_Create(0, 16, ILC_MASK, 0, 1), nullptr);
    EXPECT_EQ(ImageList_Create(16, -1, ILC_MASK, 0, 1), nullptr);
    EXPECT_EQ(platform::CreateIconFromPixels(0, 4, nullptr), nullptr);
}

// ---- Stock file icons ------------------------------------------------------

// The icon's pixels as drawn onto white through a list of its size.
std::vector<COLORREF> IconPixels(HICON icon, int size) {
    // Cells of the icon's own size keep the picture from being scaled.
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLORDDB | ILC_MASK, 0, 1);
    ImageList_AddIcon(list, icon);
    Drawing drawing(size);
    ImageList_Draw(list, 0, drawing.dc(), 0, 0, ILD_NORMAL);
    ImageList_Destroy(list);
    std::vector<COLORREF> pixels;
    // Row by row from the top, so front() is the top left corner.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) pixels.push_back(drawing.At(x, y));
    return pixels;
}

TEST_F(ImageListTest, StockIconsFollowAttributesAndSizes) {
    struct Case { DWORD attributes; UINT flags; int kind; } cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, SHGFI_SMALLICON, SHELL_STOCK_FOLDER},
        {FILE_ATTRIBUTE_DIRECTORY, SHGFI_SMALLICON | SHGFI_OPENICON, SHELL_STOCK_OPEN_FOLDER},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY, SHGFI_SMALLICON, SHELL_STOCK_STORAGE_CARD},
        {FILE_ATTRIBUTE_NORMAL, SHGFI_SMALLICON, SHELL_STOCK_DOCUMENT},
        {FILE_ATTRIBUTE_DIRECTORY, SHGFI_LARGEICON, SHELL_STOCK_FOLDER},
    };
    std::vector<std::vector<COLORREF>> smallPictures;
    for (const Case& c : cases) {
        SHFILEINFO info{};
        // With SHGFI_USEFILEATTRIBUTES the given attributes stand in for the file's own, so the
        // path need not exist.
        ASSERT_NE(SHGetFileInfo(u"\\NonExist", c.attributes, &info, sizeof(info),
                                SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | c.flags), 0u);
        EXPECT_EQ(info.iIcon, c.kind);
        // SHGFI_LARGEICON is 0 and cannot be tested as a bit, so the absence of SHGFI_SMALLICON
        // means large.
        const int expected = GetSystemMetrics((c.flags & SHGFI_SMALLICON) ? SM_CXSMICON : SM_CXICON);
        int width = 0, height = 0;
        ASSERT_TRUE(platform::GetIconSize(info.hIcon, &width, &height));
        EXPECT_EQ(width, expected);
        EXPECT_EQ(height, expected);
        // The large folder is left out, which keeps the comparison below to four pictures of one
        // size and of different kinds.
        if (c.flags & SHGFI_SMALLICON) {
            std::vector<COLORREF> pixels = IconPixels(info.hIcon, width);
            EXPECT_EQ(pixels.front(), RGB(255, 255, 255));   // corners are transparent
            smallPictures.push_back(pixels);
        }
        // The caller owns the returned icon; keeping it would fail the count in TearDown.
        EXPECT_TRUE(DestroyIcon(info.hIcon));
    }
    for (size_t i = 0; i < smallPictures.size(); ++i)
        for (size_t j = i + 1; j < smallPictures.size(); ++j) EXPECT_NE(smallPictures[i], smallPictures[j]);
}

TEST_F(ImageListTest, FileInfoRequestsThatAreNotAnswered) {
    SHFILEINFO info{};
    SetLastError(0);
    EXPECT_EQ(SHGetFileInfo(u"\\x", 0, &info, sizeof(info), SHGFI_ICON | 0x200 | SHGFI_USEFILEATTRIBUTES), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // A structure size one byte short is refused, and the icon handle stays null.
    EXPECT_EQ(SHGetFileInfo(u"\\x", 0, &info, sizeof(info) - 1, SHGFI_ICON | SHGFI_USEFILEATTRIBUTES), 0u);
    EXPECT_EQ(info.hIcon, nullptr);
}

}  // namespace

// Programs ask for icons of their resources; ours hold none, so the answer
// is null with the error callers check, and no icon is made.
TEST(IconResources, AreNotFoundAndNothingIsMade) {
    const int live = platform::LiveIconCount();
    // A resource number travels in the pointer itself; it is not the address of a string.
    const auto id = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(100));
    SetLastError(0);
    EXPECT_EQ(LoadImageW(nullptr, id, IMAGE_ICON, 16, 16, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // Cleared again so that the error checked next must come from LoadIconW and not from the call
    // before.
    SetLastError(0);
    EXPECT_EQ(LoadIconW(nullptr, id), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(platform::LiveIconCount(), live);
}
