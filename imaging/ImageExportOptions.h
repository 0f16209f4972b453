#pragma once
// The profile of a picture that leaves the program re-encoded: output size,
// scale, crop, rotation, colour settings, drawings, opacity and JPEG quality.
#include "imaging/ColorSettings.h"
#include "platform/types.h"

// A block of serialized drawing objects laid over the picture.
struct DrawingBlock {
    const BYTE* data;
    DWORD size;
};

struct ImageExportOptions {
    // Flags
    static constexpr DWORD kCopyExif = 32;
    static constexpr DWORD kDerivedNames = 128;
    static constexpr DWORD kOverwrite = 0x100;
    static constexpr DWORD kMove = 0x200;
    static constexpr DWORD kExactDecode = 0x10000000;
    static constexpr DWORD kNoExifThumbnail = 0x20000000;
    static constexpr DWORD kFromItem = 0x40000000;
    // Resize modes
    static constexpr DWORD kResizeKeep = 0;
    static constexpr DWORD kResizeCustom = 1;
    static constexpr DWORD kResizePercent = 2;   // scale is the user's percentage / 100
    // Resize modes 3-8 are the preset sizes of GetPresetSize.
    static constexpr DWORD kCutOverhang = 0x40;  // cover the target box, cut away what overhangs it
    static constexpr DWORD kNeverEnlarge = 0x800;

    INT32 sourceWidth;
    INT32 sourceHeight;
    double scale;                          // 1.0 = unchanged
    DWORD flags;
    DWORD resizeMode;
    INT32 customWidth;
    INT32 customHeight;
    ColorSettings colorSettings;
    const DrawingBlock* drawing;
    RECT crop;                             // used when right > 0
    INT32 jpegQuality;                     // 90 by default; 0 means 95 to the saver
    INT32 opacity;                         // 1..255 blends the picture with white; -1 none
    INT32 rotation;                        // degrees

    // Cleared (scale 1.0, quality 90, opacity -1); width != 0 selects the custom size.
    ImageExportOptions(int width = 0, int height = 0, DWORD flags = 0);
    // Every field back to the constructor's neutral values.
    void Clear();
    // Source size unknown, scale 1.0, flags 0, and the custom size (width != 0)
    // or no resizing; the other fields stay.
    void InitSize(int width, int height);
    // The percentage scale in percent mode, else 1.0.
    double GetScale() const;
    ImageExportOptions& CopyFrom(const ImageExportOptions& other);
    // Saving with these options changes the picture.
    bool NeedsRecoding() const;
};

// The target size of the profile's resize mode (short side first for the
// presets); 0 x 0 when the mode resizes to no box.
SIZE* GetPresetSize(const ImageExportOptions* options, SIZE* out);

// The effective scale of the profile for a picture of the source size (the
// picture covers the target box), its rotation and crop, and optionally the
// output rectangle (the kept part, turned, at that scale). 0 when the source
// size is not positive; nothing is written then. The outputs may be the
// profile's own fields.
BOOL ComputeOutputSize(const ImageExportOptions* options, const SIZE* source, double* outScale, int* outRotation,
                       RECT* outCrop, RECT* outRect);
