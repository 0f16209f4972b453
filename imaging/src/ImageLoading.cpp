// Loading pictures into surfaces through the format registry's codecs, saving
// them, their headers and metadata, and the colour reduction after decoding.
#include <new>

#include "base/Allocator.h"
#include "base/Stream.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"
#include "platform/modules.h"
#include "platform/resources.h"

namespace {

constexpr DWORD kReduceTo4096 = 0x200;
constexpr DWORD kReduceTo65536 = 0x400;

// A structure whose size field is too small is treated like no options, so its later fields are
// not read.
bool HasOptions(const ImageLoadOptions* options) { return options && options->size >= sizeof(ImageLoadOptions); }

// The flag the codecs read as "reduce or convert after decoding".
void AdjustDecodeFlags(ImageLoadOptions* options)
{
    if (HasOptions(options) && (options->flags & (0x100 | kReduceTo4096 | kReduceTo65536))) options->flags |= 0x20;
}

// If both reductions are asked for, 4096 wins; 0 means none.
int ReductionAsked(const ImageLoadOptions* options)
{
    if (!HasOptions(options)) return 0;
    if (options->flags & kReduceTo4096) return 4096;
    if (options->flags & kReduceTo65536) return 65536;
    return 0;
}

// Calls into a codec never let an exception through.
template <class F>
DWORD Guarded(F call)
{
    // Exceptions become status codes, which the clean-up calls below simply ignore.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return IMG_E_OUTOFMEMORY;
    } catch (...) {
        return IMG_E_INTERNAL;
    }
}

}  // namespace

// The surface is released first, so a failed load does not leave the old picture behind. The name
// merely selects the codec; the data comes from the stream. With releaseCodec FALSE the codec
// stays with the surface for LoadFrame, even if decoding failed.
DWORD ImageSurface::LoadFromStream(Stream* stream, const WCHAR* name, ImageLoadOptions* options, BOOL releaseCodec)
{
    Release(TRUE);
    ImageCodec* codec = nullptr;
    if (!name || !GetImageCodec(name, &codec)) return IMG_E_UNSUPPORTED;
    AdjustDecodeFlags(options);
    BitmapDescriptor decoded{};
    decoded.transparentIndex = -1;
    // A missing stream is reported as a status, not by an early return, so that the codec is still
    // released or kept below.
    DWORD status = stream ? Guarded([&] { return codec->Decode(stream, &decoded, options); }) : IMG_E_NOTHING;
    if (status != 0) {
        Guarded([&] { codec->CleanupFailedDecode(); return 0u; });
        // A failed decode may leave a partly filled descriptor; it is freed here when it has both
        // a header and an allocator.
        if (decoded.header && decoded.allocator) decoded.Free();
    } else if (!Attach(&decoded, TRUE)) {
        // The refused descriptor still belongs to this function.
        decoded.Free();
        status = IMG_E_LOCKED;
    } else if (int count = ReductionAsked(options)) {
        ReduceColors(count);               // a picture that cannot be reduced stays as decoded
    }
    if (releaseCodec) {
        Guarded([&] { return codec->Release(); });
    } else {
        // Set after Attach, which would release a kept codec.
        SetKeptCodec(codec);
    }
    return status;
}

DWORD ImageSurface::LoadFromFile(const WCHAR* path, ImageLoadOptions* options)
{
    Stream* stream = nullptr;
    if (!path || OpenStreamBuffered(&stream, path, 32768, 0, FALSE, nullptr) != 0 || !stream) {
        // A file that cannot be opened empties the surface as well, as a failed decode does.
        Release(TRUE);
        return IMG_E_CANNOTOPEN;
    }
    // Both 0 and -1 count as an invalid handle.
    UINT_PTR handle = stream->GetHandle();
    DWORD status = handle == 0 || handle == static_cast<UINT_PTR>(-1) ? IMG_E_CANNOTOPEN
                                                                    : LoadFromStream(stream, path, options, TRUE);
    ReleaseStream(stream);
    return status;
}

DWORD ImageSurface::LoadFromResource(UINT id, const WCHAR* type, HMODULE module, ImageLoadOptions* options)
{
    // Each step runs only if the one before gave a result, so a missing or empty resource ends
    // with null data. Resource memory belongs to the module and needs no freeing.
    HRSRC resource = type ? FindResourceW(module, MAKEINTRESOURCEW(id), type) : nullptr;
    Release(TRUE);
    const DWORD size = resource ? SizeofResource(module, resource) : 0;
    HGLOBAL loaded = size ? LoadResource(module, resource) : nullptr;
    void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return IMG_E_CANNOTOPEN;
    Stream* stream = nullptr;
    if (CreateMemoryStream(&stream, data, size) != 0 || !stream) return IMG_E_OUTOFMEMORY;
    // The type text names the format; a type given as a number names none.
    const DWORD status = LoadFromStream(stream, IS_INTRESOURCE(type) ? nullptr : type, options, TRUE);
    ReleaseStream(stream);
    // Clears the surface flags whatever the outcome of the load.
    SetFlags(0);
    return status;
}

// The first call loads the picture and keeps its codec, and later calls go straight to that codec.
// They do not use the name and decode from where the stream stands, so the caller has to position
// it.
DWORD ImageSurface::LoadFrame(Stream* stream, const WCHAR* name, ImageLoadOptions* options, int frame)
{
    if (!stream || stream->GetHandle() == 0) return IMG_E_NOTHING;
    if (!GetKeptCodec()) {
        DWORD start = stream->Tell();
        DWORD status = LoadFromStream(stream, name, options, FALSE);
        if (status != 0) return status;
        if (frame < 1 || !GetKeptCodec()) return 0;   // frame 0 is what was loaded
        // The first load has moved the stream; the codec has to read the requested frame from the
        // same start.
        stream->Seek(static_cast<LONG>(start), 0);
    }
    BitmapDescriptor* bitmap = GetBitmap();
    bool hadBitmap = HasBitmap();
    // The marks describe the old frame; ReduceColors below deals with the new one.
    SetFlags(GetFlags() & ~(kReduced4096 | kReduced65536));
    AdjustDecodeFlags(options);
    ImageCodec* codec = GetKeptCodec();
    // The frame is decoded beside the shown one and replaces it only on success.
    BitmapDescriptor decoded{};
    decoded.transparentIndex = -1;
    DWORD status = Guarded([&] { return codec->DecodeFrame(stream, &decoded, options, frame); });
    if (status != 0) {
        // With a picture already shown, the codec's clean-up is left out and the old frame stays.
        if (!hadBitmap) Guarded([&] { codec->CleanupFailedDecode(); return 0u; });
        if (decoded.header && decoded.allocator) decoded.Free();
        return status;
    }
    (void)bitmap;
    SetKeptCodec(nullptr);                 // Attach releases a kept codec; this one stays
    if (!Attach(&decoded, TRUE)) {
        decoded.Free();
        // The old picture stays, and so must its codec, or the next call would start from scratch.
        SetKeptCodec(codec);
        return IMG_E_LOCKED;
    }
    SetKeptCodec(codec);
    if (int count = ReductionAsked(options)) ReduceColors(count);
    return 0;
}

// The stream is opened and closed for each call, while the kept codec lives on in the surface
// between calls.
DWORD ImageSurface::LoadFrameFromFile(const WCHAR* path, ImageLoadOptions* options, int frame)
{
    if (!path) return IMG_E_NOTHING;
    Stream* stream = nullptr;
    if (OpenStreamBuffered(&stream, path, 32768, 0, FALSE, nullptr) != 0 || !stream) return IMG_E_CANNOTOPEN;
    DWORD status = LoadFrame(stream, path, options, frame);
    ReleaseStream(stream);
    return status;
}

DWORD ImageSurface::Save(Stream* stream, const WCHAR* name, ImageLoadOptions* options, int quality) const
{
    if (!HasBitmap()) return IMG_E_NOTHING;
    // Asked first, so that a read-only format gives its own status and its library is not loaded
    // for nothing.
    if (!FindImageFormat(name, TRUE, nullptr)) return IMG_E_CANNOTSAVE;
    ImageCodec* codec = nullptr;
    if (!GetImageCodec(name, &codec)) return IMG_E_UNSUPPORTED;
    // Encoding changes the caller's flags for 0x100 alone; the two colour reductions apply after
    // decoding.
    if (HasOptions(options) && (options->flags & 0x100)) options->flags |= 0x20;
    DWORD status = Guarded([&] { return codec->Encode(stream, GetBitmap(), options, quality); });
    Guarded([&] { return codec->Release(); });
    return status;
}

BOOL ReadImageInfo(ImageSurface*, Stream* stream, const WCHAR* name, ImageFileInfo* info, UINT32 tag,
                   ImageLoadOptions* options)
{
    ImageCodec* codec = nullptr;
    if (!info || !GetImageCodec(name, &codec)) return FALSE;
    *info = ImageFileInfo{};
    info->tag = tag;
    // Compared with TRUE because a caught exception also comes back as a nonzero code, which a
    // plain test would take for success.
    BOOL result = Guarded([&] { return static_cast<DWORD>(codec->ReadInfo(stream, info, options)); }) == TRUE;
    Guarded([&] { return codec->Release(); });
    return result;
}

// The caller owns the result and has to call its Release.
ImageMetadata* ReadImageMetadata(const WCHAR* path)
{
    ImageCodec* codec = nullptr;
    if (!path || !GetImageCodec(path, &codec)) return nullptr;
    ImageMetadata* metadata = nullptr;
    Guarded([&] { metadata = codec->CreateMetadata(); return 0u; });
    // The codec is needed just to create the metadata object, which then reads the file by itself.
    Guarded([&] { return codec->Release(); });
    if (!metadata) return nullptr;
    Stream* stream = nullptr;
    BOOL read = FALSE;
    if (OpenStream(&stream, path, TRUE, 0) == 0 && stream) {
        read = Guarded([&] { return static_cast<DWORD>(metadata->Read(stream)); }) == TRUE;
        ReleaseStream(stream);
    }
    // The metadata of a file that could not be read is no metadata: writing it
    // back would drop the file's tags.
    if (!read) {
        metadata->Release();
        return nullptr;
    }
    return metadata;
}
