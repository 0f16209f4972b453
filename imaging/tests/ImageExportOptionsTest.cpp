/*
 * Checks the export options by themselves, without a picture or a saver: what a new object holds,
 * which changes make NeedsRecoding answer true, and how far InitSize and Clear reset. The table
 * cases change one field of a new object, so a wrong answer points at that field, and the text
 * streamed into the expectation names it.
 */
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
        // The copy has to give the same answer as its original, so a field that CopyFrom left out
        // would show up here.
        ImageExportOptions copy;
        copy.CopyFrom(o);
        EXPECT_TRUE(copy.NeedsRecoding()) << c.what;
    }
    ImageExportOptions full;
    // A full turn counts as no turn, and quality 95 does not ask for recoding, although 80 in the
    // table above does.
    full.rotation = 360;
    full.jpegQuality = 95;
    EXPECT_FALSE(full.NeedsRecoding());
    full.drawing = &drawing;
    EXPECT_TRUE(full.NeedsRecoding());
}

TEST(ImageExportOptions, ClearAndInitSizeResetWhatTheySay)
{
    ImageExportOptions o(640, 480, ImageExportOptions::kDerivedNames);
    o.sourceWidth = 1600;
    o.scale = 0.25;
    o.jpegQuality = 70;
    o.rotation = 90;
    o.opacity = 100;
    o.InitSize(0, 0);
    EXPECT_EQ(o.sourceWidth, 0);
    EXPECT_EQ(o.flags, 0u);
    EXPECT_EQ(o.resizeMode, ImageExportOptions::kResizeKeep);
    EXPECT_EQ(o.scale, 1.0);
    EXPECT_EQ(o.jpegQuality, 70) << "InitSize leaves the rest";
    EXPECT_EQ(o.rotation, 90);
    // One side above zero is enough to switch to the custom mode; with 0, 0 above the mode fell
    // back to keep.
    o.InitSize(320, 0);
    EXPECT_EQ(o.resizeMode, ImageExportOptions::kResizeCustom);
    EXPECT_EQ(o.customWidth, 320);
    o.Clear();
    EXPECT_EQ(o.resizeMode, ImageExportOptions::kResizeKeep);
    EXPECT_EQ(o.jpegQuality, 90);
    EXPECT_EQ(o.opacity, -1);
    EXPECT_EQ(o.rotation, 0);
    EXPECT_FALSE(o.NeedsRecoding());

    o.scale = 0.5;
    EXPECT_EQ(o.GetScale(), 1.0) << "the scale counts only in percent mode";
    o.resizeMode = ImageExportOptions::kResizePercent;
    EXPECT_EQ(o.GetScale(), 0.5);
}

}  // namespace
