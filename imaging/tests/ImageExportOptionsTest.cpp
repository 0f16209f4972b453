#include <gtest/gtest.h>

#include "imaging/ImageExportOptions.h"

namespace {

TEST(ImageExportOptions, StartsNeutralAndSaysWhenSavingChangesThePicture)
{
    ImageExportOptions plain;
    EXPECT_EQ(plain.scale, 1.0);
    EXPECT_EQ(plain.jpegQuality, 90);
    EXPECT_EQ(plain.opacity, -1);
    EXPECT_FALSE(plain.NeedsRecoding());
    ImageExportOptions sized(640, 480, ImageExportOptions::kCopyExif);
    EXPECT_EQ(sized.resizeMode, ImageExportOptions::kResizeCustom);
    EXPECT_TRUE(sized.NeedsRecoding());

    DrawingBlock drawing{nullptr, 12};
    struct Case { const char* what; void (*change)(ImageExportOptions&); } cases[] = {
        {"opacity", [](ImageExportOptions& o) { o.opacity = 128; }},
        {"rotation", [](ImageExportOptions& o) { o.rotation = 90; }},
        {"crop", [](ImageExportOptions& o) { o.crop = RECT{0, 0, 10, 10}; }},
        {"quality", [](ImageExportOptions& o) { o.jpegQuality = 80; }},
        {"colour", [](ImageExportOptions& o) { o.colorSettings.brightness = 5; }},
    };
    for (const Case& c : cases) {
        ImageExportOptions o;
        c.change(o);
        EXPECT_TRUE(o.NeedsRecoding()) << c.what;
        ImageExportOptions copy;
        copy.CopyFrom(o);
        EXPECT_TRUE(copy.NeedsRecoding()) << c.what;
    }
    ImageExportOptions full;
    full.rotation = 360;
    full.jpegQuality = 95;
    EXPECT_FALSE(full.NeedsRecoding());
    full.drawing = &drawing;
    EXPECT_TRUE(full.NeedsRecoding());
}

}  // namespace
