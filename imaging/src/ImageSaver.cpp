/*
 * Saves an edited picture under a new or the same name. SetOptions comes first, then TakeCopyOf or
 * LoadScaled brings in the picture, and SaveFile writes it through a temporary file. Two records
 * steer the work: m_effective keeps the settings as they were when the picture came in, while
 * m_requested loses what has been applied. WriteImage lets ApplyEdits do the remaining edits
 * before the codec encodes, and DrawOverlay compares the two records to place drawings on a
 * picture that is already partly edited.
 */
#include "imaging/ImageSaver.h"

#include <cmath>
#include <memory>

#include "base/MessagePump.h"
#include "base/Numbers.h"
#include "base/ProgressTracker.h"
#include "base/Stream.h"
#include "imaging/DrawImage.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImagingStatus.h"
#include "imaging/OwnChanges.h"
#include "imaging/TempFileWriter.h"
#include "imaging/ViewerServices.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/shellnotify.h"
#include "platform/wstring.h"

const WCHAR kExifSoftwareName[] = u"Zuvex Marovel";

namespace {

constexpr DWORD kScaleFlags = 0x120;

// Goes by the default extension of the registered format, so another extension listed in the same
// record counts as well.
bool IsJpegName(const WCHAR* name)
{
    const ImageFormatRecord* record = name ? GetImageFormatRecord(name) : nullptr;
    return record && record->defaultExtension && std::u16string(record->defaultExtension) == u"jpg";
}

// Null when the last part of the path has no dot: dir.v2\photo has no extension here, since the
// backslash discards the earlier dot.
const WCHAR* Extension(const WCHAR* path)
{
    const WCHAR* dot = nullptr;
    for (const WCHAR* p = path; p && *p; ++p) {
        if (*p == u'.') dot = p + 1;
        else if (*p == u'\\') dot = nullptr;
    }
    return dot;
}

int QuarterTurnCode(int rotation)
{
    // Brings negative turns into 0 to 359: -90 gives 270 and so 0x30000. Angles that are no
    // quarter turn give 0.
    int r = ((rotation % 360) + 360) % 360;
    return r == 90 ? 0x10000 : r == 180 ? 0x20000 : r == 270 ? 0x30000 : 0;
}

}  // namespace

ImageSaver::ImageSaver(DWORD notify) : m_effective(0, 0, 0), m_requested(0, 0, 0), m_notify(notify) {}

// Shared by all savers: SaveFile sets it before the first byte is written, and the destructor
// clears it.
volatile LONG g_ownChangePending = 0;

ImageSaver::~ImageSaver()
{
    // The file-change notices of this saver's own writes are taken from the
    // queue while the flag still says they are ours.
    if (m_notify && g_ownChangePending) {
        PumpPendingMessages(5, WM_FILECHANGEINFO, WM_FILECHANGEINFO);
        g_ownChangePending = 0;
    }
}

// Null options check and convert the record already held. The options are taken over even when the
// result is FALSE for a missing source size.
BOOL ImageSaver::SetOptions(const ImageExportOptions* options)
{
    if (options) m_requested.CopyFrom(*options);
    if (m_requested.sourceWidth < 1 || m_requested.sourceHeight < 1) return FALSE;
    if (m_requested.resizeMode == ImageExportOptions::kResizeCustom && m_requested.customWidth > 0 &&
        m_requested.customHeight > 0) {
        // The box applies to the turned picture, so the sides are exchanged. 4000 x 3000 turned by
        // 90 into 800 x 600 gives 800 / 3000 = 0.267 and 600 / 4000 = 0.15; the smaller one makes
        // it 450 x 600.
        bool turned = (((m_requested.rotation % 360) + 360) % 360) % 180 == 90;
        double w = turned ? m_requested.sourceHeight : m_requested.sourceWidth;
        double h = turned ? m_requested.sourceWidth : m_requested.sourceHeight;
        double scale = std::fmin(m_requested.customWidth / w, m_requested.customHeight / h);
        // The box is now expressed as a factor of at most 1.0, and the mode goes back so that it
        // is not fitted a second time.
        m_requested.scale = scale < 1.0 ? scale : 1.0;
        m_requested.resizeMode = ImageExportOptions::kResizeKeep;
    }
    return TRUE;
}

// Called after a successful scaling, which has done these edits; without it they would be done
// twice. Opacity and drawing are not part of that step and stay requested.
void ImageSaver::ClearAppliedGeometry()
{
    m_requested.colorSettings = ColorSettings{};
    m_requested.rotation = 0;
    m_requested.scale = 1.0;
    m_requested.crop = RECT{0, 0, 0, 0};
}

DWORD ImageSaver::TakeCopyOf(const ImageSurface* shown)
{
    // The snapshot has to be taken before the geometry is cleared below, as DrawOverlay works out
    // from it what was applied.
    m_effective.CopyFrom(m_requested);
    if (!shown || !shown->HasBitmap()) return IMG_E_NOPICTURE;
    const RECT* crop = m_requested.crop.right > 0 ? &m_requested.crop : nullptr;
    const ColorSettings* settings = IsNeutralColorSettings(m_requested.colorSettings) ? nullptr : &m_requested.colorSettings;
    int rotation = ((m_requested.rotation % 360) + 360) % 360;
    // A factor outside 0 to 1 counts as 1.0, so this copy is not enlarged.
    double scale = m_requested.scale < 1.0 && m_requested.scale > 0 ? m_requested.scale : 1.0;
    // Always a copy of its own: the shown picture is never edited by the save.
    DWORD status = shown->CreateScaledRotated(this, scale, rotation, crop, settings, kScaleFlags, nullptr, nullptr);
    if (status != 0) return status;
    SetFlags(GetFlags() | kModified);
    ClearAppliedGeometry();
    return 0;
}

// Lets the decoder deliver a smaller picture where it can, then rewrites the scale and crop in
// m_requested to what is left to do on the decoded pixels.
DWORD ImageSaver::LoadScaled(const WCHAR* path)
{
    m_effective.CopyFrom(m_requested);
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    ImageFileInfo header{};
    // The codec reports the size of the picture in the file here; it is read back after loading.
    options.record = &header;
    double scale = m_requested.scale;
    // An enlargement passes no wanted size to the decoder and is left to ApplyEdits.
    if (scale > 1.0) {
        options.flags = 0x21;
    } else {
        options.flags = m_requested.sourceWidth > 0 ? 0x120 : 0x121;
        options.width = RoundToInt(m_requested.sourceWidth * scale);
        options.height = RoundToInt(m_requested.sourceHeight * scale);
    }
    ImageTransformRequest transform{};
    const ImageFormatRecord* format = GetImageFormatRecord(path);
    // BuildCodecTransform returns FALSE for a null format, so the flags are not read in that case.
    if (m_requested.crop.right > 0 && BuildCodecTransform(&transform, format) && (format->flags & kFormatTransformCrop)) {
        // The codec is asked for the crop alone; turn and scale are neutral here and stay in
        // m_requested for ApplyEdits.
        transform.quarterTurn = 0;
        transform.scale = 1.0;
        options.transform = &transform;
        // The wanted size then relates to the crop.
        options.width = RoundToInt((m_requested.crop.right - m_requested.crop.left) * (scale > 1.0 ? 1.0 : scale));
        options.height = RoundToInt((m_requested.crop.bottom - m_requested.crop.top) * (scale > 1.0 ? 1.0 : scale));
    }
    if (m_progress) {
        options.progress = ReportProgress;
        options.progressContext = m_progress;
    }
    // Drawings are drawn with GDI, which needs a DIB section.
    if (m_requested.drawing && m_requested.drawing->data && m_requested.drawing->size) options.flags |= kLoadDibSection;
    if (m_requested.flags & ImageExportOptions::kExactDecode) options.flags = (options.flags & ~0x8000u) | 32;
    DWORD status = LoadFromFile(path, &options);
    if (status != 0) return status;
    int sourceWidth = header.width & 0xFFFF, sourceHeight = header.height & 0xFFFF;
    if (sourceWidth > 0) {
        // The size found in the file replaces the one from the options, which may be unknown or
        // outdated.
        m_requested.sourceWidth = sourceWidth;
        m_requested.sourceHeight = sourceHeight;
    }
    // Decoded width against source width: 1000 of 4000 gives 0.25. A wanted scale of 0.2 then
    // leaves 0.2 / 0.25 = 0.8, and a crop from 400 to 2400 becomes 100 to 600.
    double ratio = m_requested.sourceWidth > 0 ? static_cast<double>(GetWidth()) / m_requested.sourceWidth : 1.0;
    // The field was set to 0 before loading, so a value this high comes from the codec and says it
    // has cropped. The width then relates to the crop, which is cleared so that it is not cut
    // twice.
    if (options.transform && transform.quarterTurn >= kTransformCropped) {
        int cropWidth = m_requested.crop.right - m_requested.crop.left;
        if (cropWidth > 0) ratio = static_cast<double>(GetWidth()) / cropWidth;
        m_requested.crop = RECT{0, 0, 0, 0};
    }
    if (m_requested.crop.right > 0) {
        m_requested.crop.left = RoundToInt(m_requested.crop.left * ratio);
        m_requested.crop.top = RoundToInt(m_requested.crop.top * ratio);
        m_requested.crop.right = RoundToInt(m_requested.crop.right * ratio);
        m_requested.crop.bottom = RoundToInt(m_requested.crop.bottom * ratio);
    }
    if (ratio > 0) m_requested.scale = scale / ratio;
    // Rounding leftovers near 1.0 would otherwise make ApplyEdits resample the picture for
    // nothing.
    if (std::fabs(m_requested.scale - 1.0) < 1e-9) m_requested.scale = 1.0;
    return 0;
}

// Blending comes first, then drawings if the picture can take them, then crop, turn, scale and
// colours in one pass, and last the drawings that had to wait. Finished edits are taken out of
// m_requested.
DWORD ImageSaver::ApplyEdits()
{
    if (!HasBitmap()) return IMG_E_CANNOTOPEN;
    if (m_requested.opacity >= 1 && m_requested.opacity <= 255) {
        // An opacity of 200 blends by 55 towards white, and 255 by nothing. The reset keeps a
        // second call from blending again.
        BlendTowardsGrey(255 - m_requested.opacity, RGB(255, 255, 255));
        m_requested.opacity = -1;
    }
    // Drawings go on a DIB section: at once when the picture is one, else
    // after the scaling below, which is then asked to make one.
    std::unique_ptr<DrawingLayer> layer;
    const DrawingBlock* block = m_requested.drawing;
    if (block && block->data && block->size) {
        layer.reset(CreateDrawingLayer());
        if (!layer) return IMG_E_OUTOFMEMORY;
        if (!layer->Load(this, block->data, block->size)) return IMG_E_CORRUPT;
        // An empty layer or one drawn right away is dropped, so a layer still held means that
        // drawing has to wait.
        if (layer->GetObjectCount() == 0 || DrawOverlay(layer.get())) layer.reset();
    }
    m_requested.drawing = nullptr;
    const bool waiting = layer != nullptr;
    DWORD deferred = 0;
    const RECT* crop = m_requested.crop.right > 0 ? &m_requested.crop : nullptr;
    bool neutral = IsNeutralColorSettings(m_requested.colorSettings);
    int rotation = ((m_requested.rotation % 360) + 360) % 360;
    // A waiting drawing forces this step even without geometry to apply, since it is what makes
    // the DIB section.
    if (m_requested.scale != 1.0 || rotation != 0 || crop || waiting) {
        DWORD status = ScaleRotate(m_requested.scale, rotation, crop, neutral ? nullptr : &m_requested.colorSettings,
                                   waiting ? kScaleFlags | SCALE_DIB_SECTION : kScaleFlags, nullptr, nullptr);
        // Lack of memory is held back instead of ending the save: WriteImage goes on after this
        // code and writes the picture as it stands.
        if (status == 0) ClearAppliedGeometry();
        else if (status == IMG_E_OUTOFMEMORY) deferred = status;
        else return status;
    } else if (!neutral) {
        // Colours alone need no new bitmap and are changed in place.
        ApplyColorSettings(m_requested.colorSettings);
        m_requested.colorSettings = ColorSettings{};
    }
    // Drawings that cannot be drawn (the scaling ran out of memory before it
    // made a DIB section) fail the save: a file written without them would
    // lose the user's drawing without a word.
    if (waiting && !DrawOverlay(layer.get())) return IMG_E_SAVEMEMORY;
    return deferred;
}

BOOL ImageSaver::DrawOverlay(DrawingLayer* layer)
{
    BitmapDescriptor* bitmap = GetBitmap();
    // A bitmap in plain memory cannot be selected into a device context; FALSE tells ApplyEdits to
    // try again after scaling.
    if (!layer || layer->GetObjectCount() == 0 || !bitmap->bitmap || bitmap->bitmap == BitmapDescriptor::kPlainMemory)
        return FALSE;
    // What was applied to this picture so far: the turn and the crop that
    // are no longer asked for, and the scale between the source and now.
    const int wanted = ((m_effective.rotation % 360) + 360) % 360;
    const int left = ((m_requested.rotation % 360) + 360) % 360;
    // With 90 wanted and 90 still requested nothing has been turned yet, giving 0; once the
    // request is cleared this gives 90.
    const int turned = ((wanted - left) % 360 + 360) % 360;
    // Empty while the crop is still to be done or if there was none, so the drawing is shifted
    // only for a crop already made.
    const RECT applied = m_requested.crop.right > 0 || m_effective.crop.right <= 0 ? RECT{0, 0, 0, 0} : m_effective.crop;
    // With 0.2 wanted in total and 0.8 left, the picture now stands at 0.25 of the source; after
    // the scaling the rest is 1.0 and the result 0.2.
    const double ratio = m_requested.scale > 0 ? m_effective.scale / m_requested.scale : 1.0;
    SIZE source{m_requested.sourceWidth, m_requested.sourceHeight};
    if (source.cx < 1 || source.cy < 1) source = SIZE{m_effective.sourceWidth, m_effective.sourceHeight};
    if (source.cx < 1 || source.cy < 1) source = SIZE{GetWidth(), GetHeight()};
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return FALSE;
    const HGDIOBJ old = SelectObject(dc, bitmap->bitmap);
    layer->SetViewTransform(source, POINT{0, 0}, TurnedCropOrigin(applied, source, turned), ratio, ratio, turned);
    layer->Draw(dc);
    // The bitmap has to leave the device context before that is deleted, or it would stay tied to
    // it.
    SelectObject(dc, old);
    DeleteDC(dc);
    SetFlags(GetFlags() | kModified);
    return TRUE;
}

// Runs after ApplyEdits, so the new thumbnail shows the picture as it will be written. With the
// flag set the old one is removed, as it may no longer match.
void ImageSaver::UpdateExif(ImageMetadata* metadata)
{
    metadata->SetTag(kMetaGroupImage, 305, kExifSoftwareName);
    if (m_effective.flags & ImageExportOptions::kNoExifThumbnail) {
        metadata->RemoveThumbnail();
        return;
    }
    SIZE box{80, 80};                      // 80 x the border metric, 1 on this screen
    CreateExifThumbnail(this, metadata, nullptr, 0, &box);
}

DWORD ImageSaver::WriteImage(Stream* stream, const WCHAR* targetName, const WCHAR* sourcePath)
{
    if (!HasBitmap()) return IMG_E_NOPICTURE;
    if (m_requested.NeedsRecoding()) {
        DWORD status = ApplyEdits();
        // Running out of memory while editing does not stop the save; other errors do.
        if (status != 0 && status != IMG_E_OUTOFMEMORY) return status;
    }
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    if (m_progress) {
        options.progress = ReportProgress;
        options.progressContext = m_progress;
    }
    ImageMetadata* metadata = nullptr;
    // The codec reaches the metadata through options, so both the record and the metadata must
    // last until Save returns.
    ImageSaveRecord record{nullptr};
    if ((m_effective.flags & ImageExportOptions::kCopyExif) && IsJpegName(targetName) && IsJpegName(sourcePath)) {
        metadata = ReadImageMetadata(sourcePath);
        if (metadata) {
            UpdateExif(metadata);
            record.metadata = metadata;
            options.record = &record;
        }
    }
    // A quality of 0 means not set and becomes 95.
    int quality = m_effective.jpegQuality == 0 ? 95 : m_effective.jpegQuality;
    DWORD status = Save(stream, targetName, &options, quality);
    // Here lack of memory means that nothing usable was written, unlike in ApplyEdits, so it gets
    // a status of its own.
    if (status == IMG_E_OUTOFMEMORY) status = IMG_E_SAVEMEMORY;
    if (metadata) metadata->Release();
    return status;
}

DWORD ImageSaver::SaveFile(const WCHAR* path, const ImageFormatRecord* format, const WCHAR* sourcePath)
{
    if (!HasBitmap()) return IMG_E_NOPICTURE;
    if (!path) return IMG_E_CANNOTCREATE;
    if (!format) format = GetImageFormatRecord(path);
    if (!format || !(format->flags & kFormatCanSave)) return IMG_E_CANNOTSAVE;
    // Until Finish the bytes go to the writer's own path, so a failed save does not write over the
    // target directly.
    TempFileWriter writer(path, TRUE);
    Stream* stream = nullptr;
    if (OpenStream(&stream, writer.GetPath(), FALSE, 0) != 0 || !stream) return IMG_E_CANNOTCREATE;
    if (m_notify) g_ownChangePending = 1;
    // The codec is chosen by the target's name, the bytes go to the writer's file.
    DWORD status = WriteImage(stream, path, sourcePath);
    if (status == IMG_E_OUTOFMEMORY) status = IMG_E_SAVEMEMORY;
    // Closed before Finish, because an open handle could keep the file from being moved into
    // place.
    ReleaseStream(stream);
    // Finish stands first in the test so that it also runs after a failure, when it is told to
    // discard. Its own error is reported only if nothing went wrong earlier.
    if (!writer.Finish(status != 0) && status == 0) status = IMG_E_WRITE;
    return status;
}

// Collects the edits this format's codec can do by itself; FALSE means there are none, with the
// request left neutral.
BOOL ImageSaver::BuildCodecTransform(ImageTransformRequest* request, const ImageFormatRecord* format) const
{
    if (!request || !format) return FALSE;
    *request = ImageTransformRequest{0, RECT{0, 0, 0, 0}, 1.0};
    // Before a picture is loaded this is 1.0; afterwards the scale is adjusted for the reduction
    // already made.
    double ratio = m_requested.sourceWidth > 0 && HasBitmap() ? static_cast<double>(GetWidth()) / m_requested.sourceWidth : 1.0;
    BOOL worth = FALSE;
    if ((format->flags & kFormatTransformCrop) && m_requested.crop.right > 0) {
        request->crop = m_requested.crop;
        worth = TRUE;
    }
    if ((format->flags & kFormatTransformScale) && m_requested.scale < 1.0 && ratio > 0) {
        request->scale = m_requested.scale / ratio;
        worth = TRUE;
    }
    if ((format->flags & kFormatTransformTurn) && m_requested.rotation % 360 != 0) {
        request->quarterTurn = static_cast<UINT32>(QuarterTurnCode(m_requested.rotation));
        worth = TRUE;
    }
    return worth;
}

// FALSE means the file can be copied as it is. Without edits, a JPEG target still needs encoding
// for a quality from 90 to 94, and so does a missing or different extension; case does not matter,
// but jpg and jpeg differ.
BOOL ImageSaver::NeedsTranscode(const WCHAR* sourcePath, const WCHAR* targetPath) const
{
    if (m_requested.NeedsRecoding()) return TRUE;
    int quality = m_requested.jpegQuality == 0 ? 95 : m_requested.jpegQuality;
    if (IsJpegName(targetPath) && quality < 95) return TRUE;
    const WCHAR* a = Extension(sourcePath);
    const WCHAR* b = Extension(targetPath);
    return !a || !b || _wcsicmp(a, b) != 0;
}

// Passes progress on at most once in 200 ms; skipped calls return TRUE, so the work goes on. The
// time of the last report is shared by all savers.
BOOL ImageSaver::ReportProgress(UINT stage, const LONG* values, void*, void* tracker)
{
    static DWORD last = 0;
    if ((stage != 1 && stage != 2) || !values || !tracker) return TRUE;
    DWORD now = GetTickCount();
    // The unsigned difference survives the wrap of the tick count: from 0xFFFFFFF0 to 0xD0 is 224
    // ms.
    if (now - last < 200) return TRUE;
    last = now;
    return static_cast<ProgressTracker*>(tracker)->SetItemProgress(static_cast<DWORD>(values[0]), static_cast<DWORD>(values[1]), FALSE);
}

BOOL CreateExifThumbnail(ImageSurface* surface, ImageMetadata* metadata, const RECT* crop, int rotation, const SIZE* size)
{
    if (!metadata || !surface || !surface->HasBitmap()) return FALSE;
    // Both sides must be below 800 for the thumbnail to be dropped; 1000 x 500 still gets one.
    if (surface->GetWidth() < 800 && surface->GetHeight() < 800) {
        metadata->RemoveThumbnail();
        return FALSE;
    }
    SIZE box = size ? *size : SIZE{160, 120};
    int w = crop ? crop->right - crop->left : surface->GetWidth();
    int h = crop ? crop->bottom - crop->top : surface->GetHeight();
    // The zoom is worked out from the cropped size, as the crop is cut from the surface in the
    // same step.
    double zoom = ComputeFitZoom(&box, w, h, FALSE, rotation);
    ImageSurface thumbnail;
    if (surface->CreateScaledRotated(&thumbnail, zoom, rotation, crop, nullptr, kScaleFlags, nullptr, nullptr) != 0) return FALSE;
    return metadata->SetThumbnail(thumbnail.GetBitmap(), 6);
}
