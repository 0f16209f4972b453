#include "imaging/ImageExportOptions.h"

#include "imaging/ViewerServices.h"

ImageExportOptions::ImageExportOptions(int width, int height, DWORD optionFlags)
    : sourceWidth(0), sourceHeight(0), scale(1.0), flags(optionFlags), resizeMode(width != 0 ? kResizeCustom : kResizeKeep),
      customWidth(width), customHeight(height), colorSettings(), drawing(nullptr), crop{0, 0, 0, 0}, jpegQuality(90),
      opacity(-1), rotation(0)
{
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
    drawing = other.drawing;
    crop = other.crop;
    jpegQuality = other.jpegQuality;
    opacity = other.opacity;
    rotation = other.rotation;
    return *this;
}

bool ImageExportOptions::NeedsRecoding() const
{
    return opacity > 0 || resizeMode != kResizeKeep || rotation % 360 != 0 || crop.right > 0 ||
           (drawing && drawing->size > 0) || jpegQuality < 90 || !IsNeutralColorSettings(colorSettings);
}
