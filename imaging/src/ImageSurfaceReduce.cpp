// Colour reduction of a surface after decoding.
#include "base/Allocator.h"
#include "imaging/ColorConverter.h"
#include "imaging/OctreeQuantizer.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"

namespace {

// Bits per pixel of a palette picture of that many colours.
int BitsFor(int colors)
{
    // There is no 2-bit case: 3 or 4 colours already take 4 bits.
    if (colors <= 2) return 1;
    if (colors <= 16) return 4;
    return 8;
}

}  // namespace

// Works in two ways: for 4096 or 65536 colours the bitmap is converted in place, for 2 to 256 an
// octree palette and a second surface are made, and that surface replaces this one only on
// success. 0 also comes back when there is nothing to do.
DWORD ImageSurface::ReduceColors(int count)
{
    int bits = GetBitsPerPixel();
    // The test for 32 comes before the shift, which would overflow an int. A 16-bit picture asked
    // for 65536 colours stops here, as 1 << 16 is not above the count.
    if (bits <= 8 || bits >= 32 || (1 << bits) <= count) return 0;
    BitmapDescriptor* bitmap = GetBitmap();
    if (count == 4096 || count == 65536) {
        // Held from Prepare to the end of Convert, as the context's converter is shared and two
        // callers must not mix these steps.
        ImagingLock lock;
        if (!lock.Held()) return 0;
        // The context keeps one converter; without a started engine a
        // converter lives for this call only.
        ImagingContext* context = GetImagingContext();
        ColorConverter* converter = context ? context->GetColorConverter() : nullptr;
        ColorConverter* own = nullptr;
        if (!context && CreateColorConverter(&own, 1, GetImageAbortFlag)) converter = own;
        DWORD status = 0;
        if (converter && converter->Prepare(bitmap, bitmap, count)) {
            if (converter->Convert()) bitmap->flags |= count == 4096 ? kReduced4096 : kReduced65536;
            else if (converter->WasAborted()) status = IMG_E_ABORTED;
        }
        if (own) own->Destroy();
        return status;
    }
    if (count > 256 || count < 2) return 0;
    int colors = 0;
    RGBQUAD* palette = BuildOctreePalette(bitmap, count, &colors);
    if (!palette) return IMG_E_OUTOFMEMORY;
    ImageSurface reduced;
    DWORD status = 0;
    if (!reduced.Create(GetWidth(), GetHeight(), BitsFor(count), reinterpret_cast<const DWORD*>(palette), count,
                        bitmap->allocator, FALSE)) {
        status = IMG_E_OUTOFMEMORY;
    } else {
        ColorConverter* converter = nullptr;
        if (!CreateColorConverter(&converter, 2, GetImageAbortFlag)) {
            status = IMG_E_OUTOFMEMORY;
        } else {
            BOOL done = converter->Prepare(bitmap, reduced.GetBitmap(), count) && converter->Convert();
            if (!done) status = converter->WasAborted() ? IMG_E_ABORTED : IMG_E_UNSUPPORTED;
            converter->Destroy();
        }
        // On failure the original picture stays as it was, and reduced frees its own pixels when
        // it goes out of scope.
        if (status == 0) {
            ImageCodec* kept = GetKeptCodec();   // MoveFrom would release it
            SetKeptCodec(nullptr);
            MoveFrom(&reduced);
            SetKeptCodec(kept);
            SetFlags(GetFlags() | kReduced4096);
        }
    }
    GetCurrentAllocator()->Free(palette);
    return status;
}

