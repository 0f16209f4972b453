// Image lists and icons. Images are kept as premultiplied 32-bit pixels
// (0xAARRGGBB words, top row first), the form AlphaBlend draws directly.
#include "platform/imagelist.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/gdi.h"

namespace {

// Holds exactly width times height words, without row padding, so pixel (x, y) is pixels[y * width
// + x]. The scaling and drawing code index on that basis.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;   // premultiplied, top row first
};

// Every picture in the list measures cx by cy: ImageList_AddMasked cuts strips to that size and
// ImageList_ReplaceIcon scales to it.
struct ImageList {
    int cx = 0;
    int cy = 0;
    std::vector<Picture> images;
};

// Owns every live list and icon, keyed by the object's own address, which is also the handle given
// to callers. The lock covers both maps and the objects in them, so a pointer from FindList or
// FindIcon may be used only while it is held.
struct Registry {
    std::mutex lock;
    std::unordered_map<const void*, std::unique_ptr<ImageList>> lists;
    std::unordered_map<const void*, std::unique_ptr<Picture>> icons;
};

Registry& Objects() {
    static Registry* registry = new Registry;   // lives for the whole process
    return *registry;
}

// The caller must already hold the lock, which is not recursive. The handle is compared as a key
// and not dereferenced, so a null, stale or unknown one gives null.
ImageList* FindList(Registry& r, HIMAGELIST handle) {
    auto it = r.lists.find(handle);
    return it == r.lists.end() ? nullptr : it->second.get();
}

Picture* FindIcon(Registry& r, HICON handle) {
    auto it = r.icons.find(handle);
    return it == r.icons.end() ? nullptr : it->second.get();
}

// Scales each colour channel by alpha, rounding down: 0x80FF4000 has alpha 128, so red 255 becomes
// 128 and green 64 becomes 32, giving 0x80802000. Alpha 0 drops the colour altogether and yields
// 0.
DWORD Premultiply(DWORD argb) {
    const DWORD a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    const DWORD r = ((argb >> 16) & 0xFF) * a / 255;
    const DWORD g = ((argb >> 8) & 0xFF) * a / 255;
    const DWORD b = (argb & 0xFF) * a / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A copy of `source` at width x height (nearest pixel).
Picture Scaled(const Picture& source, int width, int height) {
    if (source.width == width && source.height == height) return source;
    Picture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // Rounding down keeps sy below source.height, since y is below height: going from 16 rows
        // to 32, row 31 reads row 15. The product is formed in 64 bits so that it cannot overflow
        // an int.
        const int sy = static_cast<int>(static_cast<int64_t>(y) * source.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * source.width / width);
            out.pixels[static_cast<size_t>(y) * width + x] = source.pixels[static_cast<size_t>(sy) * source.width + sx];
        }
    }
    return out;
}

BITMAPINFO TopDown32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, matching the row order of Picture.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The bitmap's pixels as opaque 0x00RRGGBB words (top row first), and its
// alpha bytes when it is a 32-bit DIB that carries any.
bool ReadBitmap(HBITMAP bitmap, int* width, int* height, std::vector<DWORD>* rgb, std::vector<BYTE>* alpha) {
    DIBSECTION ds{};
    const int got = GetObjectW(bitmap, sizeof(ds), &ds);
    // GetObjectW fills a whole DIBSECTION for a DIB section but only the leading BITMAP for other
    // bitmaps, and returns 0 on failure. The size in got therefore also tells the alpha step below
    // which kind it has.
    if (got < static_cast<int>(sizeof(BITMAP))) return false;
    const int w = ds.dsBm.bmWidth;
    const int h = ds.dsBm.bmHeight < 0 ? -ds.dsBm.bmHeight : ds.dsBm.bmHeight;
    if (w <= 0 || h <= 0) return false;

    BITMAPINFO info = TopDown32(w, h);
    void* bits = nullptr;
    // Blitting into a 32-bit section lets GDI convert whatever format the source has. The section
    // owns the memory behind bits, so the words must be copied out before it is deleted.
    HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!copy) return false;
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, bitmap);
    HGDIOBJ oldTo = SelectObject(to, copy);
    const BOOL blitted = BitBlt(to, 0, 0, w, h, from, 0, 0, SRCCOPY);
    // Both bitmaps are deselected before the DCs go, because a bitmap still selected into a DC
    // cannot be deleted.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    if (blitted) {
        const auto* words = static_cast<const DWORD*>(bits);
        rgb->assign(words, words + static_cast<size_t>(w) * h);
        // The top byte is not colour. Clearing it lets the colour key compare equal and leaves
        // room for alpha to be merged in later.
        for (DWORD& word : *rgb) word &= 0x00FFFFFFu;
    }
    DeleteObject(copy);
    if (!blitted) return false;

    alpha->clear();
    // Alpha is read from the source's own memory, not from the blitted copy, whose top bytes were
    // cleared.
    if (got == static_cast<int>(sizeof(DIBSECTION)) && ds.dsBm.bmBitsPixel == 32 && ds.dsBm.bmBits &&
        ds.dsBmih.biCompression == BI_RGB) {
        const bool bottomUp = ds.dsBmih.biHeight > 0;
        const auto* base = static_cast<const BYTE*>(ds.dsBm.bmBits);
        std::vector<BYTE> a(static_cast<size_t>(w) * h);
        bool any = false;
        for (int y = 0; y < h; ++y) {
            // A bottom-up DIB stores its last row first: with h = 16, output row 0 comes from
            // stored row 15. Rows are bmWidthBytes apart.
            const BYTE* row = base + static_cast<ptrdiff_t>(bottomUp ? h - 1 - y : y) * ds.dsBm.bmWidthBytes;
            for (int x = 0; x < w; ++x) {
                // A 32-bit pixel lies in memory as blue, green, red, alpha, so alpha is byte 3.
                a[static_cast<size_t>(y) * w + x] = row[x * 4 + 3];
                any = any || row[x * 4 + 3] != 0;
            }
        }
        if (any) alpha->swap(a);   // all-zero alpha means an ordinary opaque bitmap
    }
    *width = w;
    *height = h;
    return true;
}

// COLORREF (0x00BBGGRR) as a DIB word (0x00RRGGBB).
DWORD DibWord(COLORREF color) {
    // Swaps red and blue: COLORREF 0x00FF8000 becomes 0x000080FF.
    return (static_cast<DWORD>(GetRValue(color)) << 16) | (static_cast<DWORD>(GetGValue(color)) << 8) | GetBValue(color);
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int initial, int) {
    // Rejecting sizes below 1 here is what makes the division by cx in ImageList_AddMasked valid.
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto list = std::make_unique<ImageList>();
    list->cx = cx;
    list->cy = cy;
    // The initial count only reserves capacity and the list starts empty. A value outside the
    // range is ignored, not treated as an error.
    if (initial > 0 && initial < 4096) list->images.reserve(static_cast<size_t>(initial));
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    // The address is taken before the move, which leaves list null.
    auto* handle = reinterpret_cast<HIMAGELIST>(list.get());
    r.lists.emplace(handle, std::move(list));
    return handle;
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    // Erasing the entry frees the list together with its pictures. An unknown or already destroyed
    // handle gives FALSE.
    return r.lists.erase(handle) ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    ImageList* list = FindList(r, handle);
    return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    ImageList* list = FindList(r, handle);
    if (!list || !cx || !cy) return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF mask) {
    int width = 0, height = 0;
    std::vector<DWORD> rgb;
    std::vector<BYTE> alpha;
    // The bitmap is read before the lock is taken, so the GDI work does not hold up other threads.
    if (!ReadBitmap(image, &width, &height, &rgb, &alpha)) return -1;

    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    ImageList* list = FindList(r, handle);
    if (!list) return -1;
    // The bitmap is a horizontal strip of images. A width of 100 with cx = 16 gives 6 images and
    // ignores the last 4 columns; a strip narrower than one image is refused.
    const int count = width / list->cx;
    if (count <= 0) return -1;
    const bool keyed = mask != CLR_NONE;
    // CLR_DEFAULT takes the top-left pixel as the transparent colour; rgb has at least one word
    // because ReadBitmap refuses empty bitmaps. For CLR_NONE the key is computed but not used.
    const DWORD key = mask == CLR_DEFAULT ? rgb[0] : DibWord(mask);
    const int first = static_cast<int>(list->images.size());
    for (int i = 0; i < count; ++i) {
        Picture picture;
        picture.width = list->cx;
        picture.height = list->cy;
        // Zero is fully transparent, so keyed pixels and the rows below a bitmap shorter than cy
        // need no further work.
        picture.pixels.assign(static_cast<size_t>(list->cx) * list->cy, 0);
        for (int y = 0; y < list->cy && y < height; ++y) {
            for (int x = 0; x < list->cx; ++x) {
                // Image i starts i * cx columns into the strip: with width 48 and cx 16, pixel (3,
                // 1) of image 2 is at 48 + 32 + 3 = 83.
                const size_t at = static_cast<size_t>(y) * width + i * list->cx + x;
                const DWORD color = rgb[at];
                if (keyed && color == key) continue;
                const DWORD a = alpha.empty() ? 255 : alpha[at];
                picture.pixels[static_cast<size_t>(y) * list->cx + x] = Premultiply((a << 24) | color);
            }
        }
        list->images.push_back(std::move(picture));
    }
    return first;
}

int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON iconHandle) {
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    ImageList* list = FindList(r, handle);
    Picture* icon = FindIcon(r, iconHandle);
    if (!list || !icon) return -1;
    const int count = static_cast<int>(list->images.size());
    // Index -1 appends; any other index must name an existing picture.
    if (index < -1 || index >= count) return -1;
    // The list gets its own copy, so the icon can be destroyed afterwards without affecting it.
    Picture picture = Scaled(*icon, list->cx, list->cy);
    if (index == -1) {
        list->images.push_back(std::move(picture));
        return count;
    }
    list->images[static_cast<size_t>(index)] = std::move(picture);
    return index;
}

BOOL ImageList_Remove(HIMAGELIST handle, int index) {
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    ImageList* list = FindList(r, handle);
    if (!list) return FALSE;
    if (index == -1) {
        list->images.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
    // Later pictures move down by one, so indexes a caller kept beyond this one now name a
    // different picture.
    list->images.erase(list->images.begin() + index);
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT) {
    // The picture is copied under the lock and drawn after its release, so another thread may
    // change or destroy the list meanwhile. The copy also outlives the bitmap made from its
    // pixels.
    Picture picture;
    {
        Registry& r = Objects();
        std::lock_guard<std::mutex> guard(r.lock);
        ImageList* list = FindList(r, handle);
        if (!list || index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
        picture = list->images[static_cast<size_t>(index)];
    }
    BITMAPINFO info = TopDown32(picture.width, picture.height);
    HBITMAP bitmap = platform::CreateBitmapOnPixels(&info, picture.pixels.data());
    if (!bitmap) return FALSE;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    // AC_SRC_ALPHA makes AlphaBlend use per-pixel alpha and expect premultiplied colour; the
    // constant alpha of 255 adds no further fading.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const BOOL drawn =
        AlphaBlend(dc, x, y, picture.width, picture.height, source, 0, 0, picture.width, picture.height, blend);
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(bitmap);
    return drawn;
}

BOOL DestroyIcon(HICON handle) {
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.icons.erase(handle) ? TRUE : FALSE;
}

namespace platform {

// Takes pixels with straight, not premultiplied, alpha and copies them, so the caller keeps its
// buffer. This is the only place that adds icons to the registry.
HICON CreateIconFromPixels(int width, int height, const DWORD* argb) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || !argb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto icon = std::make_unique<Picture>();
    icon->width = width;
    icon->height = height;
    icon->pixels.assign(argb, argb + static_cast<size_t>(width) * height);
    for (DWORD& word : icon->pixels) word = Premultiply(word);
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    auto* handle = reinterpret_cast<HICON>(icon.get());
    r.icons.emplace(handle, std::move(icon));
    return handle;
}

// Either output pointer may be null, unlike in ImageList_GetIconSize, which needs both.
bool GetIconSize(HICON handle, int* width, int* height) {
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    Picture* icon = FindIcon(r, handle);
    if (!icon) return false;
    if (width) *width = icon->width;
    if (height) *height = icon->height;
    return true;
}

// Undoes the premultiplication, with small losses from rounding down: 0x80FF4000 is stored as
// 0x80802000 and comes back as 0x80FF3F00. The colour of fully transparent pixels is lost and
// reads as 0.
bool GetIconPixels(HICON handle, int* width, int* height, std::vector<DWORD>* argb) {
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    Picture* icon = FindIcon(r, handle);
    if (!icon || !argb) return false;
    if (width) *width = icon->width;
    if (height) *height = icon->height;
    argb->resize(icon->pixels.size());
    for (size_t i = 0; i < icon->pixels.size(); ++i) {
        const DWORD p = icon->pixels[i], a = p >> 24;
        if (a == 0 || a == 255) {
            (*argb)[i] = a == 0 ? 0 : p;
            continue;
        }
        // Dividing by a is possible because alpha 0 was handled above. The clamp keeps a channel
        // from spilling into its neighbour should it ever exceed its alpha.
        const DWORD red = std::min<DWORD>(255, ((p >> 16) & 0xFF) * 255 / a);
        const DWORD green = std::min<DWORD>(255, ((p >> 8) & 0xFF) * 255 / a);
        const DWORD blue = std::min<DWORD>(255, (p & 0xFF) * 255 / a);
        (*argb)[i] = (a << 24) | (red << 16) | (green << 8) | blue;
    }
    return true;
}

// Counts lists created and not yet destroyed, so a number that keeps growing points to a missing
// ImageList_Destroy.
int LiveImageListCount() {
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    return static_cast<int>(r.lists.size());
}

int LiveIconCount() {
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    return static_cast<int>(r.icons.size());
}

}  // namespace platform

// Always fails, whatever the arguments, so callers must handle null.
HANDLE LoadImageW(HINSTANCE, LPCWSTR, UINT, int, int, UINT) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HICON LoadIconW(HINSTANCE, LPCWSTR) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}
