/*
 * Runs one format's decode and encode functions behind the engine's codec interface. Streams and
 * bitmap descriptors are wrapped in adapters, the load options become a DecodeRequest and a
 * Transform, and exceptions are turned into status codes before they reach the caller. Decode and
 * DecodeFrame both go through DecodeInto, which records the last frame decoded so that a negative
 * index can ask for the next one. ReadInfo calls the same decode function without a target, and
 * Encode adds an EXIF block when the save record carries metadata of this library.
 */
#include "plugins/imgfmts/plugin/FormatCodec.h"

#include <cstring>
#include <new>

#include "plugins/imgfmts/plugin/Adapters.h"
#include "plugins/imgfmts/plugin/ExifMetadata.h"

namespace imgfmts {
namespace {

// An options block smaller than the struct counts as no options at all, so its fields are not
// read.
bool HasOptions(const ImageLoadOptions* options) { return options && options->size >= sizeof(ImageLoadOptions); }

bool ReportProgress(void* context, int done, int total)
{
    // The context is the options block itself. DecodeInto installs this function only when
    // options->progress is set, so the pointer needs no check here.
    auto* options = static_cast<ImageLoadOptions*>(context);
    LONG values[2] = {done, total};
    return options->progress(1, values, nullptr, options->progressContext) != 0;
}

void FillInfo(const DecodeInfo& from, ImageFileInfo* info)
{
    info->width = from.width;
    info->height = from.height;
    info->bitsPerPixel = from.bitsPerPixel;
    info->frameCount = static_cast<UINT32>(from.frameCount);
    info->frameDelay = static_cast<UINT32>(from.frameDelay);
    size_t i = 0;
    // Stops one element early to leave room for the terminator. Going through unsigned char keeps
    // bytes above 127 from being sign-extended.
    for (; i + 1 < sizeof info->formatText / sizeof info->formatText[0] && from.formatText[i]; ++i)
        info->formatText[i] = static_cast<WCHAR>(static_cast<unsigned char>(from.formatText[i]));
    info->formatText[i] = 0;
}

}  // namespace

// Null means either that the format has no metadata support or that memory ran out.
ImageMetadata* FormatCodec::CreateMetadata()
{
    switch (m_codecs.format) {
    case Format::Jpeg: case Format::Thm: case Format::Tiff: case Format::Png:
        return new (std::nothrow) ExifMetadata();
    default:
        return nullptr;
    }
}

UINT32 FormatCodec::DecodeInto(Stream* stream, BitmapDescriptor* bitmap, ImageLoadOptions* options, int frame)
{
    if (!stream || !bitmap) return IMG_E_NOTHING;
    bool withOptions = HasOptions(options);
    Allocator* allocator = withOptions && options->allocator ? options->allocator : DefaultAllocator();
    DecodeRequest request;
    Transform transform;
    ImageTransformRequest* asked = nullptr;
    if (withOptions) {
        request.targetWidth = options->width;
        request.targetHeight = options->height;
        request.background = options->background;
        request.dibSection = (options->flags & kLoadDibSection) != 0;
        if (options->progress) {
            request.progress = ReportProgress;
            request.progressContext = options;
        }
        asked = static_cast<ImageTransformRequest*>(options->transform);
        if (asked) {
            // Bits 16 and 17 hold the number of quarter turns: 0x00020000 gives 2.
            transform.quarterTurns = static_cast<int>((asked->quarterTurn >> 16) & 3);
            // A crop rectangle counts only when its right edge is positive, so a zeroed one means
            // the whole picture.
            if (asked->crop.right > 0) {
                transform.crop = true;
                transform.cropLeft = asked->crop.left;
                transform.cropTop = asked->crop.top;
                transform.cropRight = asked->crop.right;
                transform.cropBottom = asked->crop.bottom;
            }
            transform.scale = asked->scale;
            request.transform = &transform;
        }
    }
    request.frame = frame;
    // Decoding goes into a local descriptor, so a failure leaves the caller's bitmap as it was.
    BitmapDescriptor decoded{};
    decoded.transparentIndex = -1;
    BitmapTarget target(&decoded, allocator, request.dibSection);
    DecodeInfo info;
    StreamSource source(stream);
    DecodeCall call{source, &target, request, info, false};
    Status status;
    try {
        status = m_codecs.decode(call);
    } catch (const std::bad_alloc&) {
        status = IMG_E_OUTOFMEMORY;
    } catch (...) {
        status = IMG_E_INTERNAL;
    }
    // Success without an allocated picture is treated as a corrupt file.
    if (status == 0 && !decoded.header) status = IMG_E_CORRUPT;
    if (status != 0) {
        // A decoder may fail after Allocate, so the partial picture is freed here.
        target.FreeBitmap();
        return status;
    }
    // Reports back, in the same field that carried the turn, that the crop was already applied.
    if (asked && transform.cropped) asked->quarterTurn |= kTransformCropped;
    if (withOptions && options->record) FillInfo(info, static_cast<ImageFileInfo*>(options->record));
    // The new picture replaces what the descriptor held (an earlier frame).
    BitmapTarget old(bitmap, nullptr, false);
    old.FreeBitmap();
    *bitmap = decoded;
    // Set only on success, so after a failure a negative index asks for the same frame again.
    m_lastFrame = frame;
    return 0;
}

UINT32 FormatCodec::Decode(Stream* stream, BitmapDescriptor* bitmap, ImageLoadOptions* options)
{
    return DecodeInto(stream, bitmap, options, 0);
}

UINT32 FormatCodec::DecodeFrame(Stream* stream, BitmapDescriptor* bitmap, ImageLoadOptions* options, int frame)
{
    // m_lastFrame starts at -1, so the first negative request yields frame 0.
    if (frame < 0) frame = m_lastFrame + 1;          // the next frame
    // Frame 0 is valid for every format. In a single-picture format, the negative request after it
    // becomes frame 1 and ends here.
    if (frame > 0 && !HasFrames()) return IMG_E_FRAMEINDEX;
    return DecodeInto(stream, bitmap, options, frame);
}

BOOL FormatCodec::ReadInfo(Stream* stream, ImageFileInfo* info, ImageLoadOptions*)
{
    if (!stream || !info) return FALSE;
    DecodeRequest request;
    DecodeInfo decoded;
    StreamSource source(stream);
    DecodeCall call{source, nullptr, request, decoded, true};
    Status status;
    try {
        status = m_codecs.decode(call);
    } catch (...) {
        status = IMG_E_INTERNAL;
    }
    if (status != 0) return FALSE;
    FillInfo(decoded, info);
    return TRUE;
}

UINT32 FormatCodec::Encode(Stream* stream, const BitmapDescriptor* bitmap, ImageLoadOptions* options, int quality)
{
    if (!m_codecs.encode) return IMG_E_CANNOTSAVE;
    if (!stream) return IMG_E_NOTHING;
    PictureSource picture;
    if (!DescribePicture(bitmap, picture)) return IMG_E_NOPICTURE;
    StreamSink sink(stream);
    std::vector<uint8_t> exif;
    try {
        if (HasOptions(options) && options->record) {
            auto* record = static_cast<ImageSaveRecord*>(options->record);
            // Metadata objects of another class, or a null pointer, give null from the cast and
            // are left out of the saved file.
            if (auto* metadata = dynamic_cast<ExifMetadata*>(record->metadata)) metadata->EncodeExif(exif);
        }
        // An empty block is passed as null, which is how EncodeCall expresses that there is no
        // EXIF data.
        EncodeCall call{sink, picture, quality, exif.empty() ? nullptr : &exif};
        return m_codecs.encode(call);
    } catch (const std::bad_alloc&) {
        return IMG_E_SAVEMEMORY;
    } catch (...) {
        return IMG_E_INTERNAL;
    }
}

// The object must come from new, as in CreateCodec, and must not be used after this call.
UINT32 FormatCodec::Release()
{
    delete this;
    return 0;
}

}  // namespace imgfmts
