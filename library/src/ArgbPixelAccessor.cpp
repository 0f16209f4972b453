/*
 * Gives the rotation code its pixel access and image lifetime for ArgbImage. The unnamed size
 * parameters are ignored, as the image's own width and height decide. An image from Create or
 * Clone belongs to the caller and goes back through Free.
 */
#include "library/ArgbPixelAccessor.h"

#include <new>

#include "base/Allocator.h"

// The unsigned casts catch negative coordinates too: -1 becomes 0xFFFFFFFF, which is past any
// width. Outside pixels read as transparent 0.
DWORD ArgbPixelAccessor::GetPixel(const ArgbImage* image, int, int, int x, int y) {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(image->height))
        return 0;
    return image->pixels[static_cast<SIZE_T>(y) * image->width + x];
}

// Unlike GetPixel this has no range check, so the caller must clip x and y first.
void ArgbPixelAccessor::SetPixel(ArgbImage* image, int, int, int x, int y, DWORD value) {
    image->pixels[static_cast<SIZE_T>(y) * image->width + x] = value;
}

// The pixels are uninitialised; the caller has to write each of them.
ArgbImage* ArgbPixelAccessor::Create(int width, int height) {
    ArgbImage* image = new (std::nothrow) ArgbImage();
    if (!image) return nullptr;
    image->pixels = ArgbImage::AllocPixels(width, height);
    if (!image->pixels) {
        delete image;
        return nullptr;
    }
    image->width = width;
    image->height = height;
    return image;
}

ArgbImage* ArgbPixelAccessor::Clone(const ArgbImage* image, int, int) {
    ArgbImage* copy = new (std::nothrow) ArgbImage();
    if (!copy) return nullptr;
    // CopyFrom fails before it hands over a block, so deleting the object is enough.
    if (!copy->CopyFrom(*image)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void ArgbPixelAccessor::Free(ArgbImage* image, int, int) {
    if (!image) return;
    image->FreePixels();
    delete image;
}
