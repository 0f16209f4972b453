/*
 * Holds the settings of one picture export and turns them into geometry. ComputeOutputSize works
 * on a copy of the settings, takes its box from GetPresetSize unless a percentage is set, and
 * derives the scale, the crop in source pixels and the turn. NeedsRecoding answers from the same
 * record whether the picture has to be edited before it is written. In both, a crop counts as set
 * when its right edge is above 0.
 */
#include "imaging/ImageExportOptions.h"

#include <algorithm>
#include <cmath>

#include "base/Numbers.h"
#include "imaging/ViewerServices.h"

// The width alone decides the mode: with width 0 the source size is kept even if a height is
// given. An opacity of -1 means no blending.
ImageExportOptions::ImageExportOptions(int width, int height, DWORD optionFlags)
    : sourceWidth(0), sourceHeight(0), scale(1.0), flags(optionFlags), resizeMode(width != 0 ? kResizeCustom : kResizeKeep),
      customWidth(width), customHeight(height), colorSettings(), drawing(nullptr), crop{0, 0, 0, 0}, jpegQuality(90),
      opacity(-1), rotation(0)
{
}

void ImageExportOptions::Clear()
{
    *this = ImageExportOptions();
}

// Colours, drawing, crop, quality, opacity and rotation keep their values here; use Clear for a
// blank record.
void ImageExportOptions::InitSize(int width, int height)
{
    sourceWidth = 0;
    sourceHeight = 0;
    scale = 1.0;
    flags = 0;
    resizeMode = width != 0 ? kResizeCustom : kResizeKeep;
    customWidth = width;
    customHeight = height;
}

double ImageExportOptions::GetScale() const
{
    // A factor left in the field under another mode is ignored.
    return resizeMode == kResizePercent ? scale : 1.0;
}

ImageExportOptions& ImageExportOptions::CopyFrom(const ImageExportOptions& other)
{
    sourceWidth = other.sourceWidth;
    sourceHeight = other.sourceHeight;
    scale = other.scale;
    flags = other.flags;
    resizeMode = other.resizeMode;
    customWidth = other.customWidth;
    customHeight = other.customHeight;
    colorSettings = other.colorSettings;
    // Just the pointer is copied: both records then refer to the same block, which has to outlive
    // them.
    drawing = other.drawing;
    crop = other.crop;
    jpegQuality = other.jpegQuality;
    opacity = other.opacity;
    rotation = other.rotation;
    return *this;
}

bool ImageExportOptions::NeedsRecoding() const
{
    // A turn of 360 or -720 degrees counts as none, as do a drawing of size 0 and an opacity of 0
    // or less.
    return opacity > 0 || resizeMode != kResizeKeep || rotation % 360 != 0 || crop.right > 0 ||
           (drawing && drawing->size > 0) || jpegQuality < 90 || !IsNeutralColorSettings(colorSettings);
}

SIZE* GetPresetSize(const ImageExportOptions* options, SIZE* out)
{
    // The order follows modes 3 to 8, so mode 5 gives entry 2, 240 x 400. Modes without a box
    // leave 0 x 0.
    static const SIZE kPresets[] = {{120, 160}, {240, 320}, {240, 400}, {480, 640}, {480, 800}, {960, 1600}};
    *out = SIZE{0, 0};
    const DWORD mode = options->resizeMode;
    if (mode == ImageExportOptions::kResizeCustom)
        *out = SIZE{options->customWidth, options->customHeight};
    else if (mode >= 3 && mode <= 8)
        *out = kPresets[mode - 3];
    return out;
}

BOOL ComputeOutputSize(const ImageExportOptions* options, const SIZE* source, double* outScale, int* outRotation,
                       RECT* outCrop, RECT* outRect)
{
    // An empty source leaves the outputs untouched.
    if (source->cx < 1 || source->cy < 1) return FALSE;
    // Read everything first: the outputs may be the record's own fields.
    const ImageExportOptions o = ImageExportOptions().CopyFrom(*options);
    const LONG sourceW = source->cx, sourceH = source->cy;
    double scale = 1.0;
    RECT crop = o.crop;
    if (o.resizeMode == ImageExportOptions::kResizePercent) {
        // A zero, negative or unreadable percentage (a stored profile may hold
        // any float) resizes nothing rather than producing an empty picture.
        scale = std::isfinite(o.scale) && o.scale > 0 ? o.scale : 1.0;
    } else {
        SIZE target;
        GetPresetSize(&o, &target);
        target.cx = std::max<LONG>(target.cx, 0);   // a negative custom side is no side
        target.cy = std::max<LONG>(target.cy, 0);
        if (target.cx >= 1 || target.cy >= 1) {
            const LONG cropW = crop.right - crop.left, cropH = crop.bottom - crop.top;
            // An inverted crop is no basis: dividing by it would turn the scale negative.
            const bool cropped = cropW > 0 && cropH > 0;
            const double basisW = cropped ? cropW : sourceW, basisH = cropped ? cropH : sourceH;
            // The larger ratio wins so that the picture covers the box; a side of 0 gives ratio 0
            // and leaves the choice to the other side. For 4000 x 3000 into 480 x 640 the ratios
            // are 0.12 and 0.2133.
            scale = static_cast<float>(std::max(target.cx / basisW, target.cy / basisH));
            if ((o.flags & ImageExportOptions::kNeverEnlarge) && scale > 1.0) scale = 1.0;
            // A box with one side 0 has nothing to cut against on that side.
            if ((o.flags & ImageExportOptions::kCutOverhang) && target.cx > 0 && target.cy > 0 && scale > 0) {
                const bool hasCrop = crop.right >= 1;
                const double w2 = hasCrop ? crop.right - crop.left : sourceW;
                const double h2 = hasCrop ? crop.bottom - crop.top : sourceH;
                const int w = RoundToInt(w2 * scale), h = RoundToInt(h2 * scale);
                if (crop.right == 0) crop = RECT{0, 0, sourceW, sourceH};
                // The side that set the scale matches the box, and the other is cut about the
                // middle. The example above comes out at 853 x 640, so 480 / 0.2133 = 2250 source
                // columns are kept, from 875 to 3125. Where the cap on enlarging left both sides
                // short, nothing is cut.
                if (target.cx == w && target.cy < h) {
                    const int newH = RoundToInt(target.cy / scale);
                    crop.top += (crop.bottom - crop.top - newH) / 2;
                    crop.bottom = crop.top + newH;
                } else if (target.cy == h && target.cx < w) {
                    const int newW = RoundToInt(target.cx / scale);
                    crop.left += (crop.right - crop.left - newW) / 2;
                    crop.right = crop.left + newW;
                }
            }
        }
    }
    *outScale = scale;
    *outRotation = o.rotation;
    *outCrop = crop;
    if (outRect) {
        // The crop stays in unturned source pixels; for a turn of 90 or 270 degrees this rectangle
        // gets its axes exchanged before it is scaled.
        const RECT r = crop.right > 0 ? crop : RECT{0, 0, sourceW, sourceH};
        *outRect = o.rotation % 180 == 0 ? r : RECT{r.top, r.left, r.bottom, r.right};
        ScaleRect(outRect, scale);
    }
    return TRUE;
}
