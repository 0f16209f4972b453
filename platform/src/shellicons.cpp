// The shell's stock file icons, drawn here at any icon size, and the PNG
// picture-file loader.
#include "platform/shellicons.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/display.h"
#include "platform/files.h"
#include "platform/gdi.h"

namespace {

// ---- Stock pictures --------------------------------------------------------
// Shapes are given on a 16 x 16 grid and sampled at the pixel centres of the
// requested size; an outline is the shape painted in the line colour with
// the shape shrunk by one pixel painted over it.

class StockCanvas {
public:
    // At size 32, m_pixel is 0.5, so one pixel covers half a grid unit. The size must be above
    // zero because it is a divisor here. The pixels start at 0, and those that no shape covers
    // keep that value.
    explicit StockCanvas(int size) : m_size(size), m_pixel(16.0 / size), m_pixels(static_cast<size_t>(size) * size, 0) {}

    using Shape = std::function<bool(double x, double y, double inset)>;

    // The order matters: the line colour covers the whole shape first, then the fill covers all
    // but a rim one pixel wide. At size 16, Box(1, 2, 7, 5) takes columns 1 to 6; the fill
    // repaints 2 to 5, which leaves 1 and 6 as outline. Passing one colour twice gives a solid
    // shape.
    void Paint(const Shape& shape, DWORD fill, DWORD line) {
        Fill(shape, 0, line);
        Fill(shape, m_pixel, fill);
    }
    const DWORD* Pixels() const { return m_pixels.data(); }

private:
    void Fill(const Shape& shape, double inset, DWORD color) {
        for (int y = 0; y < m_size; ++y) {
            for (int x = 0; x < m_size; ++x) {
                // Sampling at the centre keeps the edges unambiguous: at size 16 the first column
                // is tested at x = 0.5, at size 32 at x = 0.25. Pixels outside the shape keep what
                // earlier shapes painted there.
                if (shape((x + 0.5) * m_pixel, (y + 0.5) * m_pixel, inset))
                    m_pixels[static_cast<size_t>(y) * m_size + x] = color;
            }
        }
    }

    int m_size;
    double m_pixel;   // one pixel in grid units
    std::vector<DWORD> m_pixels;
};

StockCanvas::Shape Box(double left, double top, double right, double bottom) {
    // The parameters are captured by value because the returned function outlives this call. The
    // ranges are half open, so two boxes that share an edge do not both claim a pixel on it.
    return [=](double x, double y, double inset) {
        return x >= left + inset && x < right - inset && y >= top + inset && y < bottom - inset;
    };
}

// A parallelogram whose top edge runs from topLeft to topRight at `top` and
// whose bottom edge is shifted left by `slant`.
StockCanvas::Shape Slanted(double topLeft, double topRight, double top, double bottom, double slant) {
    return [=](double x, double y, double inset) {
        if (y < top + inset || y >= bottom - inset) return false;
        // The shift grows from 0 at the top to the full slant at the bottom. For Slanted(4, 16, 7,
        // 14, 3) at y = 10.5 it is 3 * 3.5 / 7 = 1.5, so the row runs from x = 2.5 to 14.5.
        const double shift = slant * (y - top) / (bottom - top);
        return x >= topLeft - shift + inset && x < topRight - shift - inset;
    };
}

constexpr DWORD kFolderLine = 0xFF9A6B00;
constexpr DWORD kFolderBack = 0xFFE0A82E;
constexpr DWORD kFolderFront = 0xFFF6CB4E;
constexpr DWORD kFolderOpen = 0xFFFBDE7C;

// Shapes are painted from back to front, since a later one covers an earlier one. A kind without a
// case of its own gets the document page.
HICON MakeStockIcon(int kind, int size) {
    StockCanvas canvas(size);
    switch (kind) {
    case SHELL_STOCK_FOLDER:
        // The tab reaches down to y = 5 while the body starts at y = 4, so the body's top line
        // hides the tab's lower edge and the two join up.
        canvas.Paint(Box(1, 2, 7, 5), kFolderBack, kFolderLine);
        canvas.Paint(Box(1, 4, 15, 14), kFolderFront, kFolderLine);
        break;
    case SHELL_STOCK_OPEN_FOLDER:
        canvas.Paint(Box(1, 2, 7, 5), kFolderBack, kFolderLine);
        canvas.Paint(Box(1, 4, 14, 14), kFolderBack, kFolderLine);
        // The front flap comes last so that it covers the darker back and leaves only the back's
        // left and upper parts showing.
        canvas.Paint(Slanted(4, 16, 7, 14, 3), kFolderOpen, kFolderLine);
        break;
    case SHELL_STOCK_STORAGE_CARD:
        // The last condition cuts the corner along a diagonal: at y = 1.5 the card ends at x =
        // 10.5, and from y = 4 down it has its full width to x = 13.
        canvas.Paint(
            [](double x, double y, double inset) {
                // A card with its top-right corner cut off.
                return x >= 3 + inset && x < 13 - inset && y >= 1 + inset && y < 15 - inset &&
                       (x - 10) < (y - 1) - inset;
            },
            0xFF3E5F8A, 0xFF1F2F45);
        // Three solid strips, each one grid unit wide, start at x = 4.5, 6.5 and 8.5.
        for (int i = 0; i < 3; ++i) canvas.Paint(Box(4.5 + 2 * i, 2.5, 5.5 + 2 * i, 5.5), 0xFFE6C15A, 0xFFE6C15A);
        canvas.Paint(Box(4.5, 8, 11.5, 13), 0xFFF2F2F2, 0xFFF2F2F2);
        break;
    default:
        canvas.Paint(
            [](double x, double y, double inset) {
                // A page with its top-right corner folded.
                return x >= 3 + inset && x < 13 - inset && y >= 1 + inset && y < 15 - inset &&
                       (x - 9) < (y - 1) - inset;
            },
            0xFFFFFFFF, 0xFF707070);
        canvas.Paint([](double x, double y, double inset) { return x >= 9 + inset && y < 5 - inset && (x - 9) >= (y - 1); },
                     0xFFD8D8D8, 0xFF707070);
        break;
    }
    return platform::CreateIconFromPixels(size, size, canvas.Pixels());
}

// ---- PNG loading -----------------------------------------------------------

constexpr png_uint_32 kMaxSide = 8192;
// 64 MiB, the largest file that SHLoadImageFile reads into memory.
constexpr size_t kMaxFileBytes = 64u << 20;

// The read position over a picture held in memory. The bytes are borrowed and must outlive the
// decoding; `at` stays at or below `size`, so the subtraction in ReadPngBytes cannot wrap.
struct PngInput {
    const BYTE* data;
    size_t size;
    size_t at;
};

// libpng requires that its error handler does not return. The jump lands in the setjmp of
// whichever helper is running, so each helper sets its own before it calls libpng.
void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // Comparing with what is left avoids the overflow that adding `length` to `at` could cause.
    // png_error does not return, so the copy below runs only when all its bytes exist.
    if (length > input->size - input->at) png_error(png, "truncated");
    std::memcpy(out, input->data + input->at, length);
    input->at += length;
}

// The header with the transforms to 8-bit B, G, R (and A) set; false on a
// damaged header. Holds no objects with destructors across the jump.
bool ReadPngHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height, int* channels) {
    // setjmp gives 0 when first called and 1 when OnPngError jumps back here.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, width, height, &depth, &colorType, &interlace, nullptr, nullptr);
    // Expanding turns palette entries into RGB, small grey depths into 8 bits and a transparency
    // chunk into an alpha channel. With the steps below, a 1-bit grey picture thus ends up as
    // 24-bit colour.
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    // This must follow all the transforms and precede the two queries below, which then describe
    // the converted rows and not the ones stored in the file.
    png_read_update_info(png, info);
    *channels = png_get_channels(png, info);
    return png_get_bit_depth(png, info) == 8 && (*channels == 3 || *channels == 4);
}

// Every chunk's length fits in the bytes that follow it, up to the end chunk:
// libpng would otherwise allocate what a damaged length claims before it
// finds that the data is missing.
bool ChunksFit(const BYTE* data, size_t size) {
    // Starts after the 8-byte signature. The caller has already checked that there are at least 8
    // bytes, so `size - at` does not wrap.
    size_t at = 8;
    // A chunk takes at least 12 bytes: 4 of length, 4 of type and 4 of checksum.
    while (size - at >= 12) {
        const uint32_t length = (static_cast<uint32_t>(data[at]) << 24) | (static_cast<uint32_t>(data[at + 1]) << 16) |
                                (static_cast<uint32_t>(data[at + 2]) << 8) | data[at + 3];
        // Checked before `at` moves, which keeps `at` within `size`. In a 45-byte input the first
        // chunk may claim up to 45 - 8 - 12 = 25 bytes; a 13-byte header fits and moves `at` to
        // 33.
        if (length > size - at - 12) return false;
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += 12 + static_cast<size_t>(length);
        if (end) return true;
    }
    // The data ran out before an end chunk, so a picture cut off between two chunks is refused as
    // well.
    return false;
}

// The caller owns the row pointers because a jump out of libpng would skip the destructor of a
// vector created here. Reading on to the end chunk means that an error after the pixels also fails
// the picture.
bool ReadPngRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

DWORD_PTR SHGetFileInfo(const WCHAR* path, DWORD attributes, SHFILEINFO* info, UINT infoSize, UINT flags) {
    constexpr UINT kAnswered =
        SHGFI_ICON | SHGFI_SMALLICON | SHGFI_OPENICON | SHGFI_SHELLICONSIZE | SHGFI_USEFILEATTRIBUTES;
    // A flag outside the answered set fails the whole call rather than being ignored, and an icon
    // must be asked for.
    if (!info || infoSize < sizeof(SHFILEINFO) || (flags & ~kAnswered) || !(flags & SHGFI_ICON)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // With SHGFI_USEFILEATTRIBUTES the path is not looked at, so a caller can get the icon for a
    // file that does not exist. Otherwise the file's real attributes replace the parameter.
    if (!(flags & SHGFI_USEFILEATTRIBUTES)) {
        attributes = path ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
        if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    }
    int kind = SHELL_STOCK_DOCUMENT;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A directory marked temporary stands for a storage card, and this wins over
        // SHGFI_OPENICON.
        if (attributes & FILE_ATTRIBUTE_TEMPORARY) {
            kind = SHELL_STOCK_STORAGE_CARD;
        } else {
            kind = (flags & SHGFI_OPENICON) ? SHELL_STOCK_OPEN_FOLDER : SHELL_STOCK_FOLDER;
        }
    }
    const int size = GetSystemMetrics((flags & SHGFI_SMALLICON) ? SM_CXSMICON : SM_CXICON);
    // StockCanvas divides by the size, so a metric of 0 or less falls back to 16.
    HICON icon = MakeStockIcon(kind, size > 0 ? size : 16);
    if (!icon) return 0;
    info->hIcon = icon;
    // This is the SHELL_STOCK_ kind, not an index into an image list.
    info->iIcon = kind;
    info->dwAttributes = attributes;
    return 1;
}

HBITMAP SHLoadImageFile(const WCHAR* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    std::vector<BYTE> bytes;
    bool read = false;
    // A nonzero high part means 4 GiB or more, so the low part alone would understate the size.
    if (high == 0 && low != INVALID_FILE_SIZE && low <= kMaxFileBytes) {
        bytes.resize(low);
        DWORD got = 0;
        // An empty file counts as read and is then refused by LoadPngBitmap for its missing
        // signature. A short read counts as a failure.
        read = low == 0 || (ReadFile(file, bytes.data(), low, &got, nullptr) && got == low);
    }
    CloseHandle(file);
    if (!read) {
        SetLastError(ERROR_READ_FAULT);
        return nullptr;
    }
    return platform::LoadPngBitmap(bytes.data(), bytes.size());
}

namespace platform {

// Checks the signature and chunk lengths first, then decodes straight into the memory of a new DIB
// section. The caller owns the bitmap; on failure the result is null and the last error is set.
HBITMAP LoadPngBitmap(const BYTE* data, size_t size) {
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!ChunksFit(data, size)) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Reached when either structure could not be made; libpng accepts a null `png` here.
        png_destroy_read_struct(&png, nullptr, nullptr);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    PngInput input{data, size, 0};
    png_set_read_fn(png, &input, ReadPngBytes);
    // A header that claims a larger side fails in ReadPngHeader, before the bitmap is created. The
    // largest picture allowed, 8192 x 8192 with alpha, takes 256 MiB.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, 16u << 20);
    // Only the pixels are wanted: texts, profiles and other extras are skipped unread.
    static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    // The count is of names, each being four letters and a zero byte.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 6);

    HBITMAP bitmap = nullptr;
    png_uint_32 width = 0, height = 0;
    int channels = 0;
    if (ReadPngHeader(png, info, &width, &height, &channels) && width > 0 && height > 0) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = static_cast<LONG>(width);
        // A positive height makes the DIB bottom-up, which is why the row pointers below run
        // backwards.
        bi.bmiHeader.biHeight = static_cast<LONG>(height);
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = static_cast<WORD>(channels * 8);
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap) {
            // DIB rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes but
            // take 16. With 3 rows, the picture's first row goes to offset 2 * stride.
            const size_t stride = static_cast<size_t>(DibStride(static_cast<int>(width), channels * 8));
            std::vector<png_bytep> rows(height);
            for (png_uint_32 y = 0; y < height; ++y)
                rows[y] = static_cast<png_bytep>(bits) + (height - 1 - y) * stride;   // bottom-up
            if (!ReadPngRows(png, rows.data())) {
                // The rows may be partly filled by now, so the bitmap is dropped rather than
                // returned incomplete.
                DeleteObject(bitmap);
                bitmap = nullptr;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!bitmap) SetLastError(ERROR_BAD_FORMAT);
    return bitmap;
}

}  // namespace platform
