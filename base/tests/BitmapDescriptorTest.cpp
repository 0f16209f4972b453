/*
 * Checks how AllocBitmap lays out header, masks or colour table, and pixel rows, and how
 * BitmapDescriptor keeps its palettes. The bitmaps it makes are bottom-up: topRowOffset leads to
 * the last row in memory and stride is negative, so pixels + topRowOffset + y * stride reaches row
 * y counted from the top. The pixels live either in plain memory, marked kPlainMemory, or in a DIB
 * section with a GDI handle. Byte counts of the allocator are compared with zero after releases
 * and refusals to show that nothing stays behind.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "base/Allocator.h"
#include "base/BitmapDescriptor.h"
#include "platform/gdi.h"
#include "platform/memory.h"

namespace {

// The masks of a BI_BITFIELDS bitmap sit right behind the 40-byte header, the same place where a
// palette bitmap has its colour table.
const DWORD* Masks(const BitmapDescriptor& d) { return reinterpret_cast<const DWORD*>(d.header + 1); }
// Read as a little-endian DWORD, an RGBQUAD is 0x00RRGGBB, because blue is its first byte.
const DWORD* Table(const BitmapDescriptor& d) { return reinterpret_cast<const DWORD*>(d.colorTable); }

TEST(AllocBitmap, RowGeometryAndHeaderFields) {
    struct Case {
        int width, height, bits;
        DWORD headerStride;
        USHORT bytesPerPixel;
        DWORD colors;
    };
    // Rows are rounded up to four bytes: 3 pixels of 24 bits take 9 bytes and become 12, and 33
    // pixels of 1 bit take 5 and become 8. Below 8 bits bytesPerPixel is still 1.
    const Case cases[] = {
        {3, 2, 24, 12, 3, 0},
        {33, 1, 1, 8, 1, 2},
        {5, 3, 4, 4, 1, 16},
        {7, 4, 8, 8, 1, 256},
        {3, 5, 16, 8, 2, 0},
        {2, 2, 32, 8, 4, 0},
    };
    Allocator allocator;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bits);
        BitmapDescriptor d{};
        ASSERT_TRUE(allocator.AllocBitmap(&d, c.width, c.height, c.bits, nullptr, 0, FALSE));
        EXPECT_EQ(d.allocator, &allocator);
        EXPECT_EQ(d.header->biSize, 40u);
        EXPECT_EQ(d.header->biWidth, c.width);
        EXPECT_EQ(d.header->biHeight, c.height);
        EXPECT_EQ(d.header->biPlanes, 1);
        EXPECT_EQ(d.header->biSizeImage, c.headerStride * c.height);
        EXPECT_EQ(d.header->biClrUsed, c.colors);
        EXPECT_EQ(d.stride, -static_cast<INT32>(c.headerStride));
        EXPECT_EQ(d.topRowOffset, static_cast<INT32>(c.headerStride * (c.height - 1)));
        EXPECT_EQ(d.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(d.transparentIndex, -1);
        EXPECT_EQ(d.bitmap, BitmapDescriptor::kPlainMemory);
        EXPECT_EQ(reinterpret_cast<BYTE*>(d.colorTable), reinterpret_cast<BYTE*>(d.header) + 40);
        // Row 0 (top) and the last row (first in memory) lie inside the pixels.
        std::memset(d.pixels + d.topRowOffset, 0x11, c.headerStride);
        // Stepping height - 1 strides from the top row ends at offset 0: for 3x2 at 24 bits, 12 +
        // 1 * -12. With a single row both fills hit the same bytes and the second one wins, so
        // pixels[0] is 0x22 there too.
        std::memset(d.pixels + d.topRowOffset + (c.height - 1) * d.stride, 0x22, c.headerStride);
        EXPECT_EQ(d.pixels[0], 0x22);
        allocator.FreeBitmap(&d);
        EXPECT_EQ(d.header, nullptr);
        EXPECT_EQ(d.pixels, nullptr);
    }
    EXPECT_EQ(allocator.GetBytesInUse(), 0u);
}

TEST(AllocBitmap, MasksAndPalettes) {
    Allocator allocator;
    BitmapDescriptor d{};
    ASSERT_TRUE(allocator.AllocBitmap(&d, 4, 4, 16, nullptr, 0, FALSE));
    EXPECT_EQ(d.header->biCompression, static_cast<DWORD>(BI_BITFIELDS));
    // Without masks from the caller, 16 bits means 5-6-5: five bits of red on top, six of green,
    // five of blue.
    EXPECT_EQ(Masks(d)[0], 0xF800u);
    EXPECT_EQ(Masks(d)[1], 0x07E0u);
    EXPECT_EQ(Masks(d)[2], 0x001Fu);
    allocator.FreeBitmap(&d);

    const DWORD mine[3] = {0xFF0000, 0xFF00, 0xFF};
    // For 32 bits the colour argument carries the three channel masks instead of palette entries.
    ASSERT_TRUE(allocator.AllocBitmap(&d, 4, 4, 32, mine, 3, FALSE));
    EXPECT_EQ(d.header->biCompression, static_cast<DWORD>(BI_BITFIELDS));
    EXPECT_EQ(Masks(d)[0], 0xFF0000u);
    allocator.FreeBitmap(&d);
    ASSERT_TRUE(allocator.AllocBitmap(&d, 4, 4, 24, nullptr, 0, FALSE));
    EXPECT_EQ(d.header->biCompression, static_cast<DWORD>(BI_RGB));
    allocator.FreeBitmap(&d);

    ASSERT_TRUE(allocator.AllocBitmap(&d, 4, 4, 8, nullptr, 0, FALSE));
    // The default 8-bit palette is a grey ramp with the index in all three channels, so entry 0x80
    // is 0x808080.
    for (DWORD i = 0; i < 256; ++i) ASSERT_EQ(Table(d)[i], i * 0x010101u);
    allocator.FreeBitmap(&d);
    ASSERT_TRUE(allocator.AllocBitmap(&d, 4, 4, 1, nullptr, 0, FALSE));
    EXPECT_EQ(Table(d)[0], 0u);
    EXPECT_EQ(Table(d)[1], 0xFFFFFFu);
    allocator.FreeBitmap(&d);
    ASSERT_TRUE(allocator.AllocBitmap(&d, 4, 4, 4, nullptr, 0, FALSE));
    // In the default 16 colours entry 1 is dark red and entry 9 full red, which also pins down the
    // channel order: red is in the high byte of the three.
    EXPECT_EQ(Table(d)[1], 0x800000u);
    EXPECT_EQ(Table(d)[9], 0xFF0000u);
    EXPECT_EQ(d.colorTable[9].rgbRed, 0xFF);
    allocator.FreeBitmap(&d);

    // Given colours: at most as many as the table holds.
    DWORD many[300];
    for (DWORD i = 0; i < 300; ++i) many[i] = 0xABCDEF;
    ASSERT_TRUE(allocator.AllocBitmap(&d, 4, 4, 4, many, 300, FALSE));
    EXPECT_EQ(d.header->biClrUsed, 16u);
    allocator.FreeBitmap(&d);
    // Fewer colours than the table could hold lower biClrUsed to the number given, 3 rather than
    // 256.
    ASSERT_TRUE(allocator.AllocBitmap(&d, 4, 4, 8, many, 3, FALSE));
    EXPECT_EQ(d.header->biClrUsed, 3u);
    EXPECT_EQ(Table(d)[2], 0xABCDEFu);
    allocator.FreeBitmap(&d);
    EXPECT_EQ(allocator.GetBytesInUse(), 0u);
}

TEST(AllocBitmap, RefusesBadAndOverflowingSizes) {
    Allocator allocator;
    BitmapDescriptor d{};
    struct Case { int width, height, bits; };
    // Zero sizes, a negative width and depths outside the range are refused. At 65536 x 65536 and
    // 32 bits a row is 262144 bytes and the image 2^34, beyond 32 bits. INT_MIN is a special
    // height because its absolute value does not fit in an int.
    const Case bad[] = {
        {0, 5, 24}, {5, 0, 24}, {5, 5, 0}, {5, 5, 33}, {-1, 5, 8},
        {INT_MAX, 1, 32},           // the row alone overflows 32 bits
        {65536, 65536, 32},         // the image overflows 32 bits
        {INT_MAX, INT_MIN, 24},
    };
    for (const Case& c : bad) {
        EXPECT_FALSE(allocator.AllocBitmap(&d, c.width, c.height, c.bits, nullptr, 0, FALSE))
            << c.width << "x" << c.height << "@" << c.bits;
    }
    EXPECT_EQ(allocator.GetBytesInUse(), 0u);
    // A negative (top-down) height gives the same bottom-up bitmap.
    ASSERT_TRUE(allocator.AllocBitmap(&d, 3, -2, 24, nullptr, 0, FALSE));
    EXPECT_EQ(d.header->biHeight, 2);
    // Three pixels take 9 bytes, padded to 12; with two rows the top one starts at offset 12.
    EXPECT_EQ(d.stride, -12);
    EXPECT_EQ(d.topRowOffset, 12);
    allocator.FreeBitmap(&d);
}

TEST(AllocBitmap, FailureLeavesNothingBehind) {
    Allocator allocator;
    BitmapDescriptor d{};
    {
        // Both kinds of storage are tried under the failure. The descriptor starts zeroed, so a
        // null header afterwards shows that no pointer to a half-built bitmap was left in it.
        platform::ScopedAllocationFailure fail(0);
        EXPECT_FALSE(allocator.AllocBitmap(&d, 10, 10, 8, nullptr, 0, FALSE));
        EXPECT_FALSE(allocator.AllocBitmap(&d, 10, 10, 16, nullptr, 0, TRUE));
    }
    EXPECT_EQ(allocator.GetBytesInUse(), 0u);
    EXPECT_EQ(d.header, nullptr);
}

// Logs each call as attempt and size; returning 0 leaves the retries running.
int CountCalls(int attempt, SIZE_T bytes, void* context) {
    auto* calls = static_cast<std::vector<std::pair<int, SIZE_T>>*>(context);
    calls->emplace_back(attempt, bytes);
    return 0;
}

TEST(AllocBitmap, DibSectionIsCountedAndMatchesTheRows) {
    Allocator allocator;
    BitmapDescriptor d{};
    ASSERT_TRUE(allocator.AllocBitmap(&d, 3, -2, 16, nullptr, 0, TRUE));   // top-down asked: bottom-up made
    ASSERT_NE(d.bitmap, nullptr);
    ASSERT_NE(d.bitmap, BitmapDescriptor::kPlainMemory);
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.stride, -8);
    // The image bytes are counted although the pixels belong to a DIB section: 3 pixels of 2 bytes
    // are 6, padded to 8, times 2 rows gives 16.
    EXPECT_EQ(allocator.GetBytesInUse(), 16u + 8u + 56u + Allocator::kBlockHeader);   // image + header block
    // Row 0 of the descriptor is the bitmap's top row.
    reinterpret_cast<WORD*>(d.pixels + d.topRowOffset)[0] = 0xF800;                 // red at (0, 0)
    // Adding the stride of -8 moves one row down the picture, and index 2 is the third pixel.
    // GetPixel then confirms through GDI that both positions mean the same.
    reinterpret_cast<WORD*>(d.pixels + d.topRowOffset + d.stride)[2] = 0x001F;      // blue at (2, 1)
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(d.bitmap));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0xFF, 0, 0));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 0xFF));
    // The bitmap must be out of the device context before it is freed, because GDI does not delete
    // a bitmap that is still selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    allocator.FreeBitmap(&d);
    EXPECT_EQ(d.bitmap, nullptr);
    EXPECT_EQ(allocator.GetBytesInUse(), 0u);
}

TEST(AllocBitmap, RefusedDibSectionRetriesWithTheHandlerThenReleasesAll) {
    Allocator allocator;
    std::vector<std::pair<int, SIZE_T>> calls;
    allocator.SetLowMemoryHandler(CountCalls, &calls);
    BitmapDescriptor d{};
    // The display has no 2-bit DIB sections or bitmaps: every way fails.
    EXPECT_FALSE(allocator.AllocBitmap(&d, 16, 4, 2, nullptr, 0, TRUE));
    // The size reported here is the image alone, without a block header: 16 pixels of 2 bits are 4
    // bytes, times 4 rows.
    EXPECT_EQ(calls, (std::vector<std::pair<int, SIZE_T>>{{1, 16}, {2, 16}, {3, 16}}));
    EXPECT_EQ(d.header, nullptr);
    EXPECT_EQ(d.pixels, nullptr);
    // The header block has to be given back as well once the pixels cannot be had.
    EXPECT_EQ(allocator.GetBytesInUse(), 0u);
}

TEST(AllocBitmap, DefaultsToTheCurrentAllocator) {
    Allocator mine;
    SetCurrentAllocator(&mine);
    BitmapDescriptor d{};
    ASSERT_TRUE(AllocBitmap(&d, 2, 2, 8, nullptr, 0, FALSE));
    EXPECT_EQ(d.allocator, &mine);
    EXPECT_GT(mine.GetBytesInUse(), 0u);
    // The descriptor releases itself through the allocator it remembers, so the caller need not
    // know which one that was.
    d.Free();
    EXPECT_EQ(mine.GetBytesInUse(), 0u);
    // Has to happen before the end of the test, because mine is a local object and the setting
    // would otherwise outlive it.
    SetCurrentAllocator(nullptr);

    Allocator other;
    // An allocator passed explicitly is used instead of the current one.
    ASSERT_TRUE(AllocBitmap(&d, 2, 2, 8, nullptr, 0, FALSE, &other));
    EXPECT_EQ(d.allocator, &other);
    d.Free();
}

TEST(BitmapDescriptor, PaletteColorKeepsTableAndRgb565InAgreement) {
    Allocator allocator;
    BitmapDescriptor d{};
    ASSERT_TRUE(allocator.AllocBitmap(&d, 4, 4, 8, nullptr, 0, FALSE));
    // The first call builds the table and later ones return the same pointer, so changes made by
    // SetPaletteColor can be watched through it.
    WORD* palette = d.GetPalette565();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(d.GetPalette565(), palette);                       // built once
    EXPECT_EQ(palette[255], 0xFFFF);
    // Grey 0x80 keeps 16 of 31 in red and blue and 32 of 63 in green: 0x8000 + 0x0400 + 0x0010.
    EXPECT_EQ(palette[0x80], 0x8410);                           // mid grey

    // RGB() puts red in the low byte while the table stores blue first. Pure red and pure blue
    // would come out exchanged if the conversion missed that.
    d.SetPaletteColor(5, RGB(0xFF, 0x00, 0x00));                 // pure red
    EXPECT_EQ(d.colorTable[5].rgbRed, 0xFF);
    EXPECT_EQ(d.colorTable[5].rgbBlue, 0x00);
    EXPECT_EQ(palette[5], 0xF800);
    d.SetPaletteColor(6, RGB(0x00, 0x00, 0xFF));                 // pure blue
    EXPECT_EQ(d.colorTable[6].rgbBlue, 0xFF);
    EXPECT_EQ(palette[6], 0x001F);

    // A palette built afresh from the table agrees with the one kept up to date.
    BitmapDescriptor copy{};
    copy.CopyFrom(d);
    // Clearing the pointer makes the copy build its own palette instead of returning the one
    // shared with d.
    copy.palette565 = nullptr;
    copy.allocator = &allocator;
    WORD* rebuilt = copy.GetPalette565();
    EXPECT_EQ(rebuilt[5], palette[5]);
    EXPECT_EQ(rebuilt[6], palette[6]);
    // Only the new palette is released for the copy; its header and pixels are those of d and go
    // with the FreeBitmap below.
    allocator.Free(rebuilt);

    const RGBQUAD before = d.colorTable[255];
    d.SetPaletteColor(256, RGB(1, 2, 3));                        // index = colour count: nothing
    d.SetPaletteColor(-1, RGB(1, 2, 3));
    // Entry 255 is the last valid one, next to the refused index 256, so both the table and the
    // 5-6-5 palette are checked there.
    EXPECT_EQ(std::memcmp(&before, &d.colorTable[255], sizeof before), 0);
    EXPECT_EQ(palette[255], 0xFFFF);
    allocator.FreeBitmap(&d);
    // A count of zero shows that FreeBitmap released the 5-6-5 palette along with the bitmap.
    EXPECT_EQ(allocator.GetBytesInUse(), 0u);

    ASSERT_TRUE(allocator.AllocBitmap(&d, 4, 4, 24, nullptr, 0, FALSE));
    EXPECT_EQ(d.GetPalette565(), nullptr);                       // no palette above 8 bits
    allocator.FreeBitmap(&d);
}

TEST(BitmapDescriptor, InitCopyFromAndCallerManagedMemory) {
    // The colours must follow the header directly, since Init takes the table to start right
    // behind it when given no other place.
    struct {
        BITMAPINFOHEADER header;
        DWORD colors[4];
    } info{};
    info.header = {40, 3, 2, 1, 2, BI_RGB, 0, 0, 0, 4, 0};
    // Two rows of 4 bytes: 3 pixels of 2 bits need one byte, padded to four.
    BYTE pixels[8] = {};
    BitmapDescriptor d;
    d.Init(&info.header, nullptr, pixels);
    EXPECT_EQ(d.allocator, nullptr);
    EXPECT_EQ(d.stride, -4);
    EXPECT_EQ(d.topRowOffset, 4);
    EXPECT_EQ(d.bytesPerPixel, 1);
    EXPECT_EQ(d.transparentIndex, -1);
    EXPECT_EQ(reinterpret_cast<DWORD*>(d.colorTable), info.colors);

    // The palette of caller-managed memory is freed without touching the header.
    ASSERT_NE(d.GetPalette565(), nullptr);
    // Building the palette must not give the descriptor an allocator, as null marks the header and
    // pixels as the caller's, here on the stack.
    EXPECT_EQ(d.allocator, nullptr);
    d.Free();
    EXPECT_EQ(d.palette565, nullptr);
    EXPECT_EQ(d.header, &info.header);

    info.header.biHeight = -2;                                   // top-down rows
    // A negative height means the top row comes first in memory, so the stride turns positive and
    // the offset becomes 0.
    d.Init(&info.header, nullptr, pixels);
    EXPECT_EQ(d.stride, 4);
    EXPECT_EQ(d.topRowOffset, 0);

    // A null header is accepted and leaves the geometry at zero.
    d.Init(nullptr, nullptr, nullptr);
    EXPECT_EQ(d.stride, 0);
    EXPECT_EQ(d.bytesPerPixel, 0);

    Allocator allocator;
    BitmapDescriptor a{}, b{};
    ASSERT_TRUE(allocator.AllocBitmap(&a, 2, 2, 32, nullptr, 0, FALSE));
    // The copy shares the pixels and takes over the flags, among them the alpha flag that a 32-bit
    // bitmap gets. Only a is freed, since freeing both would release the same memory twice.
    b.CopyFrom(a);
    EXPECT_EQ(b.pixels, a.pixels);
    EXPECT_EQ(b.flags & BitmapDescriptor::kFlagAlpha, BitmapDescriptor::kFlagAlpha);
    a.Free();
}

}  // namespace
