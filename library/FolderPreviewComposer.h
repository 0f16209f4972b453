#pragma once
// The preview icon of a folder or album: up to three of its pictures in the
// skin's photo frame, stacked on a transparent 32-bit canvas, the one at the
// back tilted by 7 degrees.
#include "platform/types.h"

class Allocator;
class ImageSurface;
struct ArgbImage;
struct BitmapDescriptor;
struct ImageLoadOptions;

// Where the composer takes its pictures from (files, cache entries, album
// entries) and the frame it puts around them.
class PreviewPictureSource {
public:
    // 0 = loaded; kPreviewCancelled = the user cancelled; else the picture is skipped.
    virtual DWORD LoadPicture(ImageSurface* surface, int index) = 0;
    // The skin's picture frame (inner receives the part inside its border), or
    // null for the plain frame.
    virtual ImageSurface* GetImageFrame(RECT* inner) = 0;

protected:
    ~PreviewPictureSource() = default;
};

constexpr DWORD kPreviewCancelled = 0x2000000F;
constexpr DWORD kPreviewNoPictures = 0x20000010;
constexpr DWORD kPreviewEmpty = 0x20000015;
// Surface state flag of a composed preview: framed at its own size, never refitted.
constexpr DWORD kComposedPreview = 0x40000000;

// Frame sides: left 1, top 2, right 4, bottom 8.
constexpr DWORD kSideLeft = 1, kSideTop = 2, kSideRight = 4, kSideBottom = 8, kAllSides = 15;

DWORD ComposeFolderPreview(ImageLoadOptions* loadOptions, PreviewPictureSource* source, int count,
                           ImageSurface* large, SIZE largeSize, ImageSurface* small, SIZE smallSize);
DWORD FramePicture(PreviewPictureSource* source, ImageSurface* surface, int index);
void InsetPictureInFrame(ImageSurface* frame, const ImageSurface* picture, RECT* inner);
void DrawFrameSides(BitmapDescriptor* bitmap, const RECT& rect, COLORREF colour, DWORD sides);
void DrawFrameSides24(BitmapDescriptor* bitmap, const RECT& rect, COLORREF colour, DWORD sides);
void DrawFrameSides16(BitmapDescriptor* bitmap, const RECT& rect, COLORREF colour, DWORD sides);
// out: the stack of count framed pictures (each 32 bits) in size, the tilted one at the back.
void ComposeStack(PreviewPictureSource* source, Allocator* allocator, ImageSurface* out, ImageSurface* framed, int count, SIZE size,
                  const ArgbImage* tilted);
// Put a 32-bit picture behind what the 32-bit canvas shows, clipped on every side.
void CompositeUnder32(ImageSurface* canvas, POINT position, const ImageSurface* picture);
void CompositeArgbUnder(const ArgbImage* image, BitmapDescriptor* canvas, int x, int y);
// A 32-bit copy (alpha 0xFF) of a 16- or 24-bit picture in place; 32-bit
// pictures stay. 0 when memory ran out or the depth is not convertible.
BOOL ConvertTo32Bits(ImageSurface* surface);
