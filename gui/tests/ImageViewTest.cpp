#include "gui/ImageView.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/Allocator.h"
#include "gui/Canvas.h"
#include "gui/testing/BrowserSourceDoubles.h"
#include "platform/clock.h"
#include "platform/display.h"

namespace {

constexpr RECT kViewRect{0, 0, 240, 320};

// An image view over a source of solid-coloured pictures (entries 4, 5, 6;
// the current one 5), drawn into a canvas of its own.
class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddPicture(4, 300, 200, 0x001F);    // blue
        AddPicture(5, 100, 80, 0xF800);     // red
        AddPicture(6, 2000, 1000, 0x07E0);  // green
        source.current = 5;
        view.SetPictureSource(&source);
        view.SetZoomLimits(0.01, 100.0);
        ASSERT_TRUE(canvas.AllocBuffer(&kViewRect));
        canvas.SetClip(&kViewRect, nullptr);
    }
    void TearDown() override {
        for (auto& b : bitmaps) b.Free();
    }
    void AddPicture(int entry, int w, int h, WORD colour) {
        BitmapDescriptor& b = bitmaps[entry - 4];
        b.Init(nullptr, nullptr, nullptr);
        ASSERT_TRUE(AllocBitmap(&b, w, h, 16, nullptr, 0, FALSE));
        for (int y = 0; y < h; ++y) {
            WORD* row = reinterpret_cast<WORD*>(b.pixels + b.topRowOffset + static_cast<ptrdiff_t>(y) * b.stride);
            for (int x = 0; x < w; ++x) row[x] = colour;
        }
        PictureSourceDouble::Picture& p = source.pictures[entry];
        p.record.bitmap = b;
        p.info.width = w;
        p.info.height = h;
        p.info.zoom = -1.0;
    }
    WORD Pixel(int x, int y) {
        BitmapDescriptor* b = canvas.GetBuffer();
        return reinterpret_cast<WORD*>(b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(y) * b->stride)[x];
    }
    static InputEvent Event(DWORD code, int x, int y, int cx, int cy) {
        InputEvent e{};
        e.code = code;
        e.x = x;
        e.y = y;
        e.currentX = e.previousX = cx;
        e.currentY = e.previousY = cy;
        return e;
    }
    static InputEvent TwoPoint(DWORD code, POINT press1, POINT press2, POINT now1, POINT now2) {
        InputEvent e = Event(code | INPUT_TWO_POINT, press1.x, press1.y, now1.x, now1.y);
        e.secondX = press2.x;
        e.secondY = press2.y;
        e.secondCurrentX = now2.x;
        e.secondCurrentY = now2.y;
        return e;
    }

    PictureSourceDouble source;
    BitmapDescriptor bitmaps[3]{};
    ImageView view{&kViewRect, 77, nullptr};
    Canvas canvas;
};

}  // namespace

TEST_F(ImageViewTest, ResetZoomAndRotation) {
    source.current = 6;
    view.ResetView();
    EXPECT_NEAR(view.GetTransform().GetZoom(), 0.12, 1e-9);
    EXPECT_EQ(source.lent, 0);   // the picture asked for is given back
    view.SetZoom(250.0);
    EXPECT_EQ(view.GetTransform().GetRequestedZoom(), 100.0);
    view.SetZoom(-1.0);
    view.SetRotation(450);
    EXPECT_EQ(view.GetTransform().GetRotation(), 90);
    EXPECT_NEAR(view.GetTransform().GetZoom(), 0.16, 1e-9);   // the fit follows the turn
    view.SetRotation(-1);
    EXPECT_EQ(view.GetTransform().GetRotation(), 90);
    view.SetRotation(-360);
    EXPECT_EQ(view.GetTransform().GetRotation(), 0);
}

TEST_F(ImageViewTest, DrawsThePictureCentredOnTheBackground) {
    view.ResetView();
    view.SetBackground(0x000000);
    view.DrawContent(&canvas, &kViewRect);
    EXPECT_EQ(Pixel(120, 160), 0xF800);
    EXPECT_EQ(Pixel(71, 121), 0xF800);    // the 100 x 80 picture at (70, 120)
    EXPECT_EQ(Pixel(168, 198), 0xF800);
    EXPECT_EQ(Pixel(60, 160), 0x0000);
    EXPECT_EQ(Pixel(120, 110), 0x0000);
    EXPECT_EQ(Pixel(0, 0), 0x0000);
    EXPECT_EQ(source.lent, 0);
    // Not higher than the view: no vertical scrolling.
    EXPECT_FALSE(view.GetScroller().GetAxisMode() & KineticScroller::kVertical);
}

TEST_F(ImageViewTest, NeighboursPeekInUnlessSwitchedOff) {
    source.current = 6;   // a wide picture whose right edge is pulled into the view
    view.ResetView();
    view.SetZoom(0.2);    // 400 x 200 on screen
    const POINT toTheEnd{10000, 0};
    view.SetScrollOffset(&toTheEnd, 0);
    view.DrawContent(&canvas, &kViewRect);
    int peeking = 0;
    for (int x = 0; x < 240; ++x) peeking += Pixel(x, 160) != 0x0000 && Pixel(x, 160) != 0x07E0;
    EXPECT_EQ(peeking, 0);   // the next entry (7) does not exist: nothing peeks
    // The previous picture (entry 5, red) peeks in from the left when the left edge is inside.
    const POINT toTheStart{-250, 0};
    view.SetScrollOffset(&toTheStart, 0);
    view.DrawContent(&canvas, &kViewRect);
    int red = 0;
    for (int x = 0; x < 240; ++x) red += Pixel(x, 160) == 0xF800;
    EXPECT_GT(red, 0);
    EXPECT_EQ(Pixel(200, 160), 0x07E0);
    // Style bit 2 keeps it out.
    view.ModifyStyle(0, IMAGEVIEW_NO_NEIGHBOURS, 0);
    canvas.FillRect(&kViewRect, 0xFF000000);
    view.DrawContent(&canvas, &kViewRect);
    red = 0;
    for (int x = 0; x < 240; ++x) red += Pixel(x, 160) == 0xF800;
    EXPECT_EQ(red, 0);
    EXPECT_EQ(source.lent, 0);
}

TEST_F(ImageViewTest, PinchZoomsAboutTheFingersAndBouncesBackToTheFit) {
    source.current = 6;
    view.ResetView();
    const double fit = view.GetTransform().GetZoom();
    InputEvent press = TwoPoint(INPUT_PRESS, {100, 160}, {140, 160}, {100, 160}, {140, 160});
    EXPECT_TRUE(view.OnInput(&press) & INPUT_TWO_POINT);
    InputEvent wider = TwoPoint(INPUT_MOVE, {100, 160}, {140, 160}, {80, 160}, {160, 160});
    view.OnInput(&wider);
    EXPECT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_PINCH);
    InputEvent more = TwoPoint(INPUT_MOVE, {100, 160}, {140, 160}, {60, 160}, {180, 160});
    view.OnInput(&more);
    EXPECT_NEAR(view.GetTransform().GetZoom(), fit * 3, 1e-6);
    InputEvent release = TwoPoint(INPUT_RELEASE, {100, 160}, {140, 160}, {60, 160}, {180, 160});
    view.OnInput(&release);
    EXPECT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_NONE);
    EXPECT_NEAR(view.GetTransform().GetZoom(), fit * 3, 1e-6);   // above the fit it stays
    // Pinched below the fit it returns to the fit.
    press = TwoPoint(INPUT_PRESS, {60, 160}, {180, 160}, {60, 160}, {180, 160});
    view.OnInput(&press);
    InputEvent narrow = TwoPoint(INPUT_MOVE, {60, 160}, {180, 160}, {115, 160}, {125, 160});
    view.OnInput(&narrow);
    EXPECT_LT(view.GetTransform().GetZoom(), fit);
    release = TwoPoint(INPUT_RELEASE, {60, 160}, {180, 160}, {115, 160}, {125, 160});
    view.OnInput(&release);
    EXPECT_NEAR(view.GetTransform().GetZoom(), fit, 1e-9);
    EXPECT_EQ(view.GetTransform().GetPan().x, 0);
}

TEST_F(ImageViewTest, AQuickTwistStartsARotationThatSnaps) {
    source.current = 6;
    view.ResetView();
    InputEvent press = TwoPoint(INPUT_PRESS, {80, 160}, {160, 160}, {80, 160}, {160, 160});
    press.pressTick = GetTickCount();
    view.OnInput(&press);
    // The line between the fingers turns by about 30 degrees.
    InputEvent twist = TwoPoint(INPUT_MOVE, {80, 160}, {160, 160}, {85, 180}, {155, 140});
    twist.pressTick = press.pressTick;
    view.OnInput(&twist);
    EXPECT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_ROTATE);
    InputEvent further = TwoPoint(INPUT_MOVE, {80, 160}, {160, 160}, {100, 200}, {140, 120});
    view.OnInput(&further);
    EXPECT_NE(view.GetFreeAngle(), 0);
    InputEvent release = TwoPoint(INPUT_RELEASE, {80, 160}, {160, 160}, {100, 200}, {140, 120});
    view.OnInput(&release);
    EXPECT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_NONE);
    EXPECT_EQ(view.GetTransform().GetRotation() % 90, 0);
    EXPECT_EQ((view.GetFreeAngle() + 360) % 90, 0);
}

TEST_F(ImageViewTest, SnapTurnsToTheNearestQuarterInTheDirectionOfTravel) {
    view.ResetView();
    view.SetFreeRotation(30);
    view.SetFreeRotation(37);   // turning forward
    view.SnapFreeRotation();
    EXPECT_EQ(view.GetFreeAngle(), -270);   // 90, kept in -360..-1
    EXPECT_EQ(view.GetTransform().GetRotation(), 90);
    ImageView other(&kViewRect, 1, nullptr);
    other.SetPictureSource(&source);
    other.ResetView();
    other.SetFreeRotation(3);
    other.SnapFreeRotation();
    EXPECT_EQ(other.GetFreeAngle(), -360);  // 0
    EXPECT_EQ(other.GetTransform().GetRotation(), 0);
}

TEST_F(ImageViewTest, SlideSelectsTheNeighbourAndTakesItsGeometry) {
    view.ResetView();
    EXPECT_TRUE(view.SlideToNext(1));
    EXPECT_EQ(source.current, 6);
    EXPECT_NEAR(view.GetTransform().GetZoom(), 0.12, 1e-9);
    EXPECT_EQ(view.GetTransform().GetPan().x, 0);
    EXPECT_FALSE(view.SlideToNext(1));   // nothing after the last
    EXPECT_EQ(source.current, 6);
    // Over an element without width nothing slides.
    RECT none{10, 0, 10, 320};
    ImageView flat(&none, 1, nullptr);
    flat.SetPictureSource(&source);
    flat.ResetView();
    EXPECT_FALSE(flat.SlideToNext(-1));
    EXPECT_EQ(source.current, 6);
}

TEST(ImageViewGeometryTest, PointAngles) {
    struct Case {
        int x1, y1, x2, y2, expected;
    };
    const Case cases[] = {
        {5, 5, 5, 5, 0},         {10, 0, 0, 0, -360},    {0, 10, 0, 0, -270},   {-10, 0, 0, 0, -180},
        {0, -10, 0, 0, -91},     {10, 10, 0, 0, -315},   {-10, 10, 0, 0, -225},  {-10, -10, 0, 0, -135},
        {10, -10, 0, 0, -45},
    };
    for (const Case& c : cases) {
        const int a = PointAngle(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(a, c.expected) << c.x1 << "," << c.y1;
    }
}

TEST_F(ImageViewTest, FrameHitsAndDrags) {
    const int m = GetSystemMetrics(SM_CXBORDER);   // grab distance 16 m, smallest side 64 m
    source.current = 6;
    view.ResetView();
    view.SetZoom(0.5);   // 1000 x 500 on screen: the picture covers the view
    const RECT frame{10, 20, 230, 300};
    view.SetPictureRect(&frame, 1);
    EXPECT_EQ(view.HitTestFrame(10, 150), 1);
    EXPECT_EQ(view.HitTestFrame(231, 150), 2);
    EXPECT_EQ(view.HitTestFrame(100, 18), 4);
    EXPECT_EQ(view.HitTestFrame(12, 302), 1 | 8);
    EXPECT_EQ(view.HitTestFrame(120, 160), 0);          // inside
    EXPECT_EQ(view.HitTestFrame(120, 20 + 16 * m), 0);  // just beyond the grab distance
    EXPECT_EQ(view.HitTestFrame(10 - 16 * m - 1, 150), 0);   // outside
    // A press on the left edge drags it; it stops 64 pixels from the right edge.
    InputEvent press = Event(INPUT_PRESS, 10, 150, 10, 150);
    EXPECT_EQ(view.OnInput(&press), GESTURE_RAW);
    EXPECT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_FRAME_DRAG);
    InputEvent move = Event(INPUT_MOVE | INPUT_RIGHT, 10, 150, 225, 150);
    view.OnInput(&move);
    EXPECT_EQ(view.GetFrameRect().left, 230 - 64 * m);
    move = Event(INPUT_MOVE | INPUT_LEFT, 10, 150, 30, 150);
    view.OnInput(&move);
    EXPECT_EQ(view.GetFrameRect().left, 30);
    InputEvent release = Event(INPUT_RELEASE | INPUT_LEFT, 10, 150, 30, 150);
    view.OnInput(&release);
    EXPECT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_NONE);
    // With an aspect only corners are grabbed.
    view.SetPictureSize(4, 3);
    const RECT f = view.GetFrameRect();
    EXPECT_EQ((f.right - f.left) * 3, (f.bottom - f.top) * 4);
    EXPECT_EQ(view.HitTestFrame(f.left, (f.top + f.bottom) / 2), 0);
    EXPECT_EQ(view.HitTestFrame(f.left, f.top), 1 | 4);
}

namespace {

// A view that allows every gesture, as the viewer's picture control may, and
// records the view events.
class AllowingView : public ImageView {
public:
    using ImageView::ImageView;
    BOOL OnViewEvent(int code, int argument) override {
        events.push_back({code, argument});
        return 1;
    }
    std::vector<std::pair<int, int>> events;
};

}  // namespace

// The scroller's steps are stood in for by moving the picture and reporting
// the position, as the scroller does at each frame.
TEST_F(ImageViewTest, SwipeLeftPastTheEdgeSlidesToTheNextPicture) {
    const int t = GetSystemMetrics(SM_CXSCREEN) / 16;
    for (bool movedBack : {false, true}) {
        AllowingView view(&kViewRect, 78, nullptr);
        view.SetPictureSource(&source);
        source.current = 5;
        view.ResetView();
        InputEvent press = Event(INPUT_PRESS, 200, 160, 200, 160);
        view.OnInput(&press);
        for (int x = 190; x >= 60; x -= 10) {
            InputEvent move = Event(INPUT_MOVE | INPUT_LEFT, 200, 160, x, 160);
            view.OnInput(&move);
        }
        EXPECT_EQ(view.GetSwipeDistances().y, 140);
        const POINT shift{100, 0};
        view.ScrollBy(&shift, 0);
        view.OnScrollerPosition(view.GetScroller().GetPosition(), KineticScroller::kChangeMove);
        ASSERT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_SWIPE);
        EXPECT_EQ(view.GetSwipeDirection(), 1);
        int x = 60;
        if (movedBack) {
            for (; x <= 60 + t; x += 10) {
                InputEvent back = Event(INPUT_MOVE | INPUT_RIGHT, 200, 160, x + 10, 160);
                view.OnInput(&back);
            }
        }
        InputEvent release = Event(INPUT_RELEASE | (movedBack ? INPUT_RIGHT : INPUT_LEFT), 200, 160, x, 160);
        view.OnInput(&release);
        EXPECT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_NONE);
        EXPECT_EQ(source.current, movedBack ? 5 : 6) << movedBack;
        EXPECT_EQ(view.GetSwipeDistances().x, 0);
        ASSERT_FALSE(view.events.empty());
        EXPECT_EQ(view.events.back(), std::make_pair(2, movedBack ? 0 : 1));   // the swipe ended
    }
}
