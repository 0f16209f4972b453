// The viewer's geometry helpers, the open animation's easing and frames.
#include <gtest/gtest.h>

#include "browser/ImageViewCtrl.h"
#include "browser/ViewerAnimations.h"
#include "browser/ViewerGeometry.h"
#include "gui/ImageView.h"
#include "gui/PictureSource.h"
#include "library/ImageFileItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"

TEST(ViewerGeometry, FitRectCenteredFitsCoversAndRefusesEmptySizes) {
    struct Case {
        RECT bounds;
        SIZE picture;
        BOOL fit;
        RECT expected;
    };
    const Case cases[] = {
        {{0, 0, 100, 100}, {200, 100}, 1, {0, 25, 100, 75}},     // 100 x 50 inside
        {{0, 0, 100, 100}, {200, 100}, 0, {-50, 0, 150, 100}},   // 200 x 100 covering
        {{10, 20, 250, 340}, {480, 640}, 1, {10, 20, 250, 340}},
        // A picture or box without area gives an empty rectangle at the centre.
        {{0, 0, 100, 100}, {0, 100}, 1, {50, 50, 50, 50}},
        {{0, 0, 100, 100}, {100, 0}, 0, {50, 50, 50, 50}},
        {{40, 40, 40, 80}, {100, 100}, 1, {40, 60, 40, 60}},
        // Products beyond 32 bits (a 12-megapixel picture in a large box).
        {{0, 0, 60000, 60000}, {4000, 3000}, 1, {0, 7500, 60000, 52500}},
    };
    for (const Case& c : cases) {
        RECT out;
        FitRectCentered(&out, c.bounds, c.picture, c.fit);
        EXPECT_EQ(out.left, c.expected.left);
        EXPECT_EQ(out.top, c.expected.top);
        EXPECT_EQ(out.right, c.expected.right);
        EXPECT_EQ(out.bottom, c.expected.bottom);
    }
    EXPECT_TRUE(RectIsEmpty(RECT{5, 1, 5, 9}));
    EXPECT_TRUE(RectIsEmpty(RECT{1, 5, 9, 5}));
    EXPECT_FALSE(RectIsEmpty(RECT{0, 0, 1, 1}));
}

TEST(ViewerGeometry, ComputeFitZoomNeverEnlargesAndTurnsTheSides) {
    ItemCollection collection;
    ImageFileItem* item = NewImageFileItem(&collection);
    ASSERT_NE(item, nullptr);
    struct Case {
        LONG w, h;
        int rotation;
        double expected;
    };
    const Case cases[] = {
        {100, 100, 0, 1.0}, {480, 640, 0, 0.5}, {480, 640, 90, 0.375}, {480, 640, 180, 0.5}, {640, 100, 270, 0.5},
        {0, 0, 0, 0.01},    // no size known: the smallest zoom, never a division by 0
    };
    for (const Case& c : cases) {
        item->m_record.facts.width = c.w;
        item->m_record.facts.height = c.h;
        EXPECT_DOUBLE_EQ(ComputeFitZoom(item, 240, 320, c.rotation), c.expected) << c.w << "x" << c.h << " " << c.rotation;
    }
    EXPECT_DOUBLE_EQ(ComputeFitZoom(nullptr, 240, 320, 0), 0.01);
}

TEST(ViewerGeometry, BackEasingOvershootsBeforeItSettles) {
    EXPECT_NEAR(BackEaseOut(0), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(BackEaseOut(1), 1.0);
    EXPECT_DOUBLE_EQ(BackEaseOut(1.5), 1.0);
    double highest = 0;
    for (int i = 1; i < 100; ++i) highest = std::max(highest, BackEaseOut(i / 100.0));
    EXPECT_GT(highest, 1.05);
    EXPECT_GT(BackEaseOut(0.95), 1.0);
}

namespace {

// A control of its own picture size for the animation's geometry.
struct FixedSource : PictureSource {
    PictureRecord* GetPicture(int, double) override { return nullptr; }
    BOOL GetPictureInfo(int, PictureInfo* info) override {
        info->width = 400;
        info->height = 200;
        info->zoom = -1.0;
        info->rotation = 0;
        return 1;
    }
    void ReleasePicture(int, PictureRecord*) override {}
    int SelectPicture(int, int) override { return 0; }
    BOOL IsPicture(int, int) override { return 1; }
};

}  // namespace

TEST(ViewerGeometry, ZoomAnimationGrowsFromTheThumbnailPastItsPlace) {
    const RECT view{0, 0, 240, 320};
    ImageViewCtrl control(nullptr, &view, 16101, nullptr);
    FixedSource source;
    control.SetPictureSource(&source);
    control.SetZoomLimits(0.01, 100.0);
    control.ResetView();
    PictureInfo info;
    source.GetPictureInfo(0, &info);
    const RECT thumb{20, 40, 60, 80};   // a 40 x 40 cell
    ZoomAnimation zoom(&control, nullptr, &info, &thumb, 700);
    // The start covers the cell with the picture's shape: 80 x 40 centred on it.
    EXPECT_EQ(zoom.GetStartRect().left, 0);
    EXPECT_EQ(zoom.GetStartRect().right, 80);
    EXPECT_EQ(zoom.GetStartRect().top, 40);
    EXPECT_EQ(zoom.GetStartRect().bottom, 80);
    // The end is the picture fitted into the view: 240 x 120 in the middle.
    EXPECT_EQ(zoom.GetEndRect().left, 0);
    EXPECT_EQ(zoom.GetEndRect().right, 240);
    EXPECT_EQ(zoom.GetEndRect().bottom - zoom.GetEndRect().top, 120);

    RECT r;
    zoom.FrameRect(0.0, &r);   // raised to 0.1, shrunk to about the cell's width
    EXPECT_LT(r.right - r.left, 80);
    zoom.FrameRect(BackEaseOut(0.9), &r);   // past the final rectangle shortly before the end
    EXPECT_GT(r.right - r.left, 240);
    // The eased progress passes 1 long before the time is up; the animation
    // ends by time only, on the display rectangle.
    EXPECT_EQ(zoom.Step(nullptr, 600, 0), 1);
    EXPECT_EQ(zoom.Step(nullptr, 700, 0), 0);
    zoom.FrameRect(1.2, &r);
    EXPECT_EQ(r.left, zoom.GetEndRect().left);
    EXPECT_EQ(r.right, zoom.GetEndRect().right);
}

TEST(ViewerGeometry, ZoomAnimationFromAnEmptyThumbnailDividesByNothing) {
    const RECT view{0, 0, 240, 320};
    ImageViewCtrl control(nullptr, &view, 16101, nullptr);
    FixedSource source;
    control.SetPictureSource(&source);
    control.ResetView();
    PictureInfo info;
    source.GetPictureInfo(0, &info);
    const RECT empty{30, 30, 30, 30};
    ZoomAnimation zoom(&control, nullptr, &info, &empty, 700);
    RECT r;
    zoom.FrameRect(0.5, &r);
    EXPECT_LE(r.left, r.right);
    EXPECT_LE(r.top, r.bottom);
}
