/*
 * Builds the stacked folder preview from up to three pictures of a PreviewPictureSource.
 * ComposeFolderPreview has each one loaded and framed by FramePicture, brings it to 32 bits, tilts
 * the one that goes to the back and lets ComposeStack draw the large and the optional small
 * result. Drawing runs from front to back: a canvas starts fully transparent and each picture is
 * blended beneath what is already there, so the order of the calls decides what covers what.
 */
#include "library/FolderPreviewComposer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Allocator.h"
#include "base/BitmapDescriptor.h"
#include "imaging/BlitConvert.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/Rgb565.h"
#include "library/ArgbImage.h"
#include "library/ArgbPixelAccessor.h"
#include "library/ArgbRotation.h"
#include "platform/display.h"

namespace {

constexpr COLORREF kNoKey = 0x1FFFFFF;

int Border() { return std::max(1, GetSystemMetrics(SM_CXBORDER)); }

BYTE* Row(BitmapDescriptor* b, int y) { return b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(y) * b->stride; }
const BYTE* Row(const BitmapDescriptor* b, int y)
{
    return b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(y) * b->stride;
}
int Width(const BitmapDescriptor* b) { return b->header ? b->header->biWidth : 0; }
int Height(const BitmapDescriptor* b) { return b->header ? std::abs(static_cast<int>(b->header->biHeight)) : 0; }
int Bits(const BitmapDescriptor* b) { return b->header ? b->header->biBitCount : 0; }

// The skin's frame and its inner rectangle; without one, 40 x 40 borders at the origin.
ImageSurface* GetFrame(PreviewPictureSource* source, RECT* inner)
{
    ImageSurface* frame = source->GetImageFrame(inner);
    if (!frame || !frame->HasBitmap()) {
        int b = Border();
        *inner = RECT{0, 0, 40 * b, 40 * b};
        return nullptr;
    }
    return frame;
}

// Puts s beneath d. The top pixel is kept in full and the lower one fills the opacity still free,
// f, alpha channel included. Example: d 0x80000000 over s 0xFFFFFFFF gives f = 127, adds 127 * 255
// >> 8 = 126 to each channel, and results in 0xFE7E7E7E. An opaque d has f = 0 and stays as it is.
DWORD UnderPixel(DWORD d, DWORD s)
{
    DWORD da = d >> 24;
    if (da == 0) return s;
    DWORD f = std::min<DWORD>(s >> 24, 255 - da);
    DWORD out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        DWORD dc = (d >> shift) & 0xFF;
        DWORD sc = (s >> shift) & 0xFF;
        out |= std::min<DWORD>(dc + ((f * sc) >> 8), 255) << shift;
    }
    return out;
}

// Walks the part of a w x h picture placed at (x, y) that lies on the canvas;
// calls put(canvasX, canvasY, pictureX, pictureY) for every such pixel.
template <class Put>
void ClippedArea(int canvasW, int canvasH, int x, int y, int w, int h, Put put)
{
    // For w = 10, x = -3 and a canvas 5 wide, the picture columns 3 to 7 land on canvas columns 0
    // to 4. With no overlap put is not called.
    int x0 = std::max(0, -x), y0 = std::max(0, -y);
    int x1 = std::min(w, canvasW - x), y1 = std::min(h, canvasH - y);
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) put(x + px, y + py, px, py);
}

DWORD ReadWord(const BYTE* p)
{
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}
void WriteWord(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }

// Right and bottom edges are exclusive, and the area is clipped to the bitmap, so rectangles may
// stick out.
void FillSide(BitmapDescriptor* b, int x0, int y0, int x1, int y1, COLORREF colour, int bits)
{
    int w = Width(b), h = Height(b);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w);
    y1 = std::min(y1, h);
    WORD c16 = ColorrefTo565(colour);
    for (int y = y0; y < y1; ++y) {
        BYTE* row = Row(b, y);
        for (int x = x0; x < x1; ++x) {
            if (bits == 24) {
                row[3 * x] = static_cast<BYTE>(colour);
                row[3 * x + 1] = static_cast<BYTE>(colour >> 8);
                row[3 * x + 2] = static_cast<BYTE>(colour >> 16);
            } else {
                std::memcpy(row + 2 * x, &c16, 2);
            }
        }
    }
}

void DrawSides(BitmapDescriptor* b, const RECT& r, COLORREF colour, DWORD sides, int bits)
{
    // Repeated shrinking in FramePicture can turn a small rectangle inside out; nothing is drawn
    // then.
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (sides & kSideTop) FillSide(b, r.left, r.top, r.right, r.top + 1, colour, bits);
    if (sides & kSideBottom) FillSide(b, r.left, r.bottom - 1, r.right, r.bottom, colour, bits);
    if (sides & kSideLeft) FillSide(b, r.left, r.top, r.left + 1, r.bottom, colour, bits);
    if (sides & kSideRight) FillSide(b, r.right - 1, r.top, r.right, r.bottom, colour, bits);
}

}  // namespace

// A 32-bit surface is left as it is; 16 and 24 bits are copied into a new surface that replaces
// the old one at the end, so a failed allocation leaves the input intact. Other depths return
// FALSE.
BOOL ConvertTo32Bits(ImageSurface* surface)
{
    BitmapDescriptor* b = surface->GetBitmap();
    int bits = Bits(b);
    if (bits == 32) return TRUE;
    if (bits != 16 && bits != 24) return FALSE;
    int w = Width(b), h = Height(b);
    ImageSurface out;
    if (!out.Create(w, h, 32, nullptr, 0, b->allocator, FALSE)) return FALSE;
    BitmapDescriptor* o = out.GetBitmap();
    for (int y = 0; y < h; ++y) {
        const BYTE* s = Row(b, y);
        BYTE* d = Row(o, y);
        for (int x = 0; x < w; ++x) {
            BYTE blue, green, red;
            if (bits == 24) {
                blue = s[3 * x];
                green = s[3 * x + 1];
                red = s[3 * x + 2];
            } else {
                // The 5 and 6 bit channels are shifted up without filling the low bits: 0xFFFF
                // becomes red 248, green 252, blue 248.
                WORD p = static_cast<WORD>(s[2 * x] | (s[2 * x + 1] << 8));
                red = static_cast<BYTE>(((p >> 11) & 0x1F) << 3);
                green = static_cast<BYTE>(((p >> 5) & 0x3F) << 2);
                blue = static_cast<BYTE>((p & 0x1F) << 3);
            }
            // Full alpha is needed here, because UnderPixel takes a canvas pixel with alpha 0 for
            // an empty one.
            WriteWord(d + 4 * x, 0xFF000000u | (static_cast<DWORD>(red) << 16) | (green << 8) | blue);
        }
    }
    out.SetFlags((b->flags | ImageSurface::kAlpha) & ~ImageSurface::kReduced4096 & ~ImageSurface::kReduced65536);
    return surface->MoveFrom(&out);
}

void DrawFrameSides24(BitmapDescriptor* bitmap, const RECT& rect, COLORREF colour, DWORD sides)
{
    if (Bits(bitmap) == 24) DrawSides(bitmap, rect, colour, sides, 24);
}

void DrawFrameSides16(BitmapDescriptor* bitmap, const RECT& rect, COLORREF colour, DWORD sides)
{
    if (Bits(bitmap) == 16) DrawSides(bitmap, rect, colour, sides, 16);
}

// Each of the two helpers checks the depth itself, so at most one draws; a 32-bit bitmap is not
// changed.
void DrawFrameSides(BitmapDescriptor* bitmap, const RECT& rect, COLORREF colour, DWORD sides)
{
    if (!bitmap || !bitmap->pixels) return;
    DrawFrameSides24(bitmap, rect, colour, sides);
    DrawFrameSides16(bitmap, rect, colour, sides);
}

// Copies the picture without its outermost pixel rim into the inner rectangle, which is moved in
// by one pixel and narrowed in place. For inner 0 to 40 and a picture 40 wide, left becomes 1 and
// right 1 + 38 = 39: picture columns 1 to 38 fill canvas columns 1 to 38.
void InsetPictureInFrame(ImageSurface* frame, const ImageSurface* picture, RECT* inner)
{
    BitmapDescriptor* canvas = frame->GetBitmap();
    BitmapDescriptor* source = const_cast<ImageSurface*>(picture)->GetBitmap();
    if (!canvas->pixels || !source->pixels || Bits(canvas) != 32) return;
    inner->left += 1;
    inner->top += 1;
    int pw = Width(source), ph = Height(source);
    if (inner->right - inner->left > pw - 2) inner->right = inner->left + pw - 2;
    if (inner->bottom - inner->top > ph - 2) inner->bottom = inner->top + ph - 2;
    int l = std::max<int>(inner->left, 0), t = std::max<int>(inner->top, 0);
    int r = std::min<int>(inner->right, Width(canvas)), b = std::min<int>(inner->bottom, Height(canvas));
    // The picture starts at its pixel (1, 1), moved on by what the canvas cut at its left and top.
    int sx = 1 + (l - inner->left), sy = 1 + (t - inner->top);
    if (r <= l || b <= t) return;
    std::vector<DWORD> line(static_cast<size_t>(r - l));
    for (int y = t; y < b; ++y) {
        // Rows are converted one at a time to 32 bits from the picture's own depth; a conversion
        // error ends the copy with the rows done so far.
        if (BlitConvert(line.data(), Row(source, sy + y - t), sx, r - l, 1, 0, 0, 32, Bits(source),
                        source->GetPalette565(), kNoKey, reinterpret_cast<const DWORD*>(source->colorTable)) != 0)
            return;
        BYTE* d = Row(canvas, y) + 4 * l;
        for (int x = 0; x < r - l; ++x) {
            // The picture's colours with the frame's alpha underneath.
            DWORD under = ReadWord(d + 4 * x);
            WriteWord(d + 4 * x, (under & 0xFF000000u) | (line[x] & 0x00FFFFFFu));
        }
    }
    // The four corners get alpha 0, so whatever is stacked beneath shows through and the picture
    // looks slightly rounded.
    for (POINT p : {POINT{l, t}, POINT{l, b - 1}, POINT{r - 1, t}, POINT{r - 1, b - 1}})
        WriteWord(Row(canvas, p.y) + 4 * p.x, 0x00FFFFFFu);
}

// Leaves the framed picture in surface. A result of 0 does not promise a frame or even pixels, so
// the caller has to test the surface.
DWORD FramePicture(PreviewPictureSource* source, ImageSurface* surface, int index)
{
    DWORD status = source->LoadPicture(surface, index);
    if (status != 0) return status;
    if (!surface->HasBitmap() || !surface->GetBitmap()->pixels) return 0;
    RECT inner{};
    ImageSurface* frame = GetFrame(source, &inner);
    int innerW = inner.right - inner.left, innerH = inner.bottom - inner.top;
    bool resize = surface->GetWidth() != innerW || std::abs(surface->GetHeight()) != innerH;
    bool composed = (surface->GetFlags() & kComposedPreview) != 0;
    Allocator* allocator = surface->GetBitmap()->allocator;

    if (frame && frame->GetBitsPerPixel() == 32) {
        ImageSurface canvas;
        const BitmapDescriptor* f = frame->GetBitmap();
        if (!canvas.Create(Width(f), Height(f), 32, nullptr, 0, allocator, FALSE)) return 0;
        // The frame is copied first because the picture is drawn into it, and the source's own
        // frame has to stay empty for the next picture.
        for (int y = 0; y < Height(f); ++y)
            std::memcpy(Row(canvas.GetBitmap(), y), Row(f, y), static_cast<size_t>(Width(f)) * 4);
        canvas.SetFlags(canvas.GetFlags() | ImageSurface::kAlpha);
        if (!composed && resize) {
            ImageSurface fitted;
            surface->CreateFittedCopy(&fitted, innerW, innerH, 0x108, FALSE, nullptr);
            // If fitting gave no bitmap, the picture goes in unscaled and is cropped by the inner
            // rectangle.
            InsetPictureInFrame(&canvas, fitted.HasBitmap() ? &fitted : surface, &inner);
        } else {
            InsetPictureInFrame(&canvas, surface, &inner);
        }
        surface->MoveFrom(&canvas);
        return 0;
    }
    if (!composed && resize) {
        ImageSurface fitted;
        surface->CreateFittedCopy(&fitted, innerW, innerH, 0x108, FALSE, nullptr);
        if (fitted.HasBitmap() && fitted.GetBitmap()->pixels) surface->MoveFrom(&fitted);
    }
    BitmapDescriptor* b = surface->GetBitmap();
    RECT rect{0, 0, Width(b), Height(b)};
    DrawFrameSides(b, rect, 0x000000, kAllSides);
    // Inside the black outline come white rings, two for a border of 1.
    for (int i = 0; i < 2 * Border(); ++i) {
        rect.left += 1;
        rect.top += 1;
        rect.right -= 1;
        rect.bottom -= 1;
        DrawFrameSides(b, rect, 0xFFFFFF, kAllSides);
    }
    return 0;
}

// Does nothing unless both bitmaps have 32 bits, which is why ComposeFolderPreview converts first.
void CompositeUnder32(ImageSurface* canvas, POINT position, const ImageSurface* picture)
{
    BitmapDescriptor* d = canvas->GetBitmap();
    const BitmapDescriptor* s = picture->GetBitmap();
    if (!d->pixels || !s->pixels || Bits(d) != 32 || Bits(s) != 32) return;
    ClippedArea(Width(d), Height(d), position.x, position.y, Width(s), Height(s), [&](int cx, int cy, int px, int py) {
        BYTE* at = Row(d, cy) + 4 * cx;
        WriteWord(at, UnderPixel(ReadWord(at), ReadWord(Row(s, py) + 4 * px)));
    });
}

void CompositeArgbUnder(const ArgbImage* image, BitmapDescriptor* canvas, int x, int y)
{
    if (!image || !image->pixels || !canvas->pixels || Bits(canvas) != 32) return;
    ClippedArea(Width(canvas), Height(canvas), x, y, image->width, image->height, [&](int cx, int cy, int px, int py) {
        BYTE* at = Row(canvas, cy) + 4 * cx;
        WriteWord(at, UnderPixel(ReadWord(at), image->pixels[static_cast<size_t>(py) * image->width + px]));
    });
}

void ComposeStack(PreviewPictureSource* source, Allocator* allocator, ImageSurface* out, ImageSurface* framed,
                  int count, SIZE size,
                  const ArgbImage* tilted)
{
    RECT inner{};
    ImageSurface* frame = GetFrame(source, &inner);
    // The frame width serves as the step both across and down.
    int offset = frame ? frame->GetWidth() : 40 * Border();
    // A single picture is taken over on its own; size and tilted play no part.
    if (count == 1) {
        framed[0].CreateScaledRotated(out, 1.0, 0, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
        if (!out->Create(size.cx, size.cy, 32, nullptr, 0, allocator, FALSE)) return;
        BitmapDescriptor* b = out->GetBitmap();
        for (int y = 0; y < size.cy; ++y) std::memset(Row(b, y), 0, static_cast<size_t>(size.cx) * 4);
        int w = size.cx, h = size.cy;
        // The front picture is drawn first. Without a frame, at border 1 and size 80 x 47, offset
        // is 40: of three pictures framed[2] goes to (40, 6), framed[1] to (20, 0) and the tilted
        // one to (0, 2). With two, framed[1] takes x = 40.
        int x = w - offset;
        if (count > 2) {
            CompositeUnder32(out, POINT{x, h - offset - 1}, &framed[2]);
            x = (w - offset) / 2;
        }
        CompositeUnder32(out, POINT{x, 0}, &framed[1]);
        if (tilted) CompositeArgbUnder(tilted, b, 0, static_cast<int>(h * 0.05));
    }
    if (out->HasBitmap()) out->SetFlags(out->GetFlags() | ImageSurface::kAlpha | kComposedPreview);
}

DWORD ComposeFolderPreview(ImageLoadOptions* loadOptions, PreviewPictureSource* source, int count,
                           ImageSurface* large, SIZE largeSize, ImageSurface* small, SIZE smallSize)
{
    if (count < 1) return kPreviewNoPictures;
    Allocator* allocator = nullptr;
    if (loadOptions) {
        // The caller's options are changed and stay so after the call.
        loadOptions->flags &= ~0x8000u;
        loadOptions->background = 0xFFFFFF;
        allocator = loadOptions->allocator;
    }
    ImageSurface framed[3];
    int n = 0;
    // i counts the source's pictures and n the usable ones, so failures leave no gap: if picture 1
    // of 0 to 2 fails, picture 2 lands in framed[1]. Cancelling ends the whole call.
    for (int i = 0; i < count && n < 3; ++i) {
        DWORD status = FramePicture(source, &framed[n], i);
        if (status == kPreviewCancelled) return kPreviewCancelled;
        if (status != 0) {
            framed[n].Release(TRUE);
            continue;
        }
        // Stacking works on 32-bit pixels: framed 16- and 24-bit pictures
        // are converted as what they are; a picture that cannot be is skipped.
        if (!framed[n].HasBitmap() || !ConvertTo32Bits(&framed[n])) {
            framed[n].Release(TRUE);
            continue;
        }
        ++n;
    }
    if (n == 0) return kPreviewEmpty;

    ArgbPixelAccessor accessor;
    ArgbImage* tilted = nullptr;
    if (n > 1) {
        ImageSurface first;
        // Swaps the first and last picture, so the first one is drawn in front and the last one is
        // tilted at the back.
        first.MoveFrom(&framed[0]);
        framed[0].MoveFrom(&framed[n - 1]);
        framed[n - 1].MoveFrom(&first);
        ArgbImage flat;
        if (flat.FromBitmap(framed[0].GetBitmap())) {
            double tilt = (std::rand() & 1) ? -7.0 : 7.0;
            SIZE turned{};
            tilted = RotateArgbImage(&accessor, &flat, flat.width, flat.height, tilt, &turned, 0);
        }
        flat.FreePixels();
    }
    ComposeStack(source, allocator, large, framed, n, largeSize, tilted);
    if (small) ComposeStack(source, allocator, small, framed, n, smallSize, tilted);
    // Both sizes share the tilted image, so it is freed after the second stack.
    if (tilted) accessor.Free(tilted, tilted->width, tilted->height);
    if (!large->HasBitmap() || (small && !small->HasBitmap())) return kPreviewEmpty;
    return 0;
}
