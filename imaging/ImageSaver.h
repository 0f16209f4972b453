#pragma once
// Re-encodes a picture for saving, sending or albums: takes the picture at the
// size needed, applies the export profile's edits, encodes it through the
// format registry (copying a JPEG source's EXIF data with the Software tag set)
// and writes through a temporary file that replaces the target on success only.
#include "imaging/ImageExportOptions.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"

class DrawingLayer;

class ProgressTracker;

class ImageSaver : public ImageSurface {
public:
    explicit ImageSaver(DWORD notify = 0);
    ~ImageSaver() override;

    // Copies the profile; 0 when its source size is below 1. A custom size
    // becomes the effective scale (the picture fitted inside it, never enlarged).
    BOOL SetOptions(const ImageExportOptions* options);
    // The shown picture as the source: the saver makes its own copy of the
    // pixels (the caller holds the picture's lock meanwhile), so that edits and
    // saving never change what is shown. Scale, turn and crop are applied in
    // the copy when asked.
    DWORD TakeCopyOf(const ImageSurface* shown);
    // Decodes the file at the size the profile needs (the codec scales and
    // crops while decoding where its format allows).
    DWORD LoadScaled(const WCHAR* path);
    // Applies opacity, drawings, scale, turn, crop and colours still asked
    // for; a drawing block the drawing layer refuses fails with IMG_E_CORRUPT.
    DWORD ApplyEdits();
    // Draws the layer's objects into the picture, placed by what was applied
    // to it so far (crop, turn and scale); needs a DIB section. 1 when drawn.
    BOOL DrawOverlay(DrawingLayer* layer);
    // Encodes into the stream; sourcePath (or null) is the file whose EXIF data
    // a JPEG copy carries.
    DWORD WriteImage(Stream* stream, const WCHAR* targetName, const WCHAR* sourcePath);
    // Saves into path through a temporary file; format null = by the path's extension.
    DWORD SaveFile(const WCHAR* path, const ImageFormatRecord* format, const WCHAR* sourcePath);
    // Fills the request the codec can serve while decoding; nonzero when worth sending.
    BOOL BuildCodecTransform(ImageTransformRequest* request, const ImageFormatRecord* format) const;
    // Saving needs re-encoding (edits, a lower JPEG quality, another format).
    BOOL NeedsTranscode(const WCHAR* sourcePath, const WCHAR* targetPath) const;

    void SetProgressTracker(ProgressTracker* tracker) { m_progress = tracker; }
    const ImageExportOptions& GetRequestedOptions() const { return m_requested; }
    // The progress callback handed to the codecs: reports at most every 200 ms;
    // 0 when the user cancelled.
    static BOOL ReportProgress(UINT stage, const LONG* values, void* reserved, void* tracker);

private:
    void UpdateExif(ImageMetadata* metadata);
    void ClearAppliedGeometry();

    ImageExportOptions m_effective;
    ImageExportOptions m_requested;
    DWORD m_unused = 0;
    DWORD m_notify;
    ProgressTracker* m_progress = nullptr;
};

// Embeds a thumbnail (160 x 120, or size) of the picture, cropped and turned,
// into the metadata; pictures narrower and lower than 800 pixels get none.
BOOL CreateExifThumbnail(ImageSurface* surface, ImageMetadata* metadata, const RECT* crop, int rotation, const SIZE* size);

// The Software tag written into saved copies.
extern const WCHAR kExifSoftwareName[];
