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
    ImageExportOptions& CopyFrom(const ImageExportOptions& other);
    // Saving with these options changes the picture.
    bool NeedsRecoding() const;
};
