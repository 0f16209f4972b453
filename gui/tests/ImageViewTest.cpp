#include "gui/ImageView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Allocator.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/testing/BrowserSourceDoubles.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/registry.h"
#include "platform/testing/ClockPusher.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/rect.h"

namespace {

constexpr RECT kViewRect{0, 0, 240, 320};

// A picture of one colour (16 bits) as the source's entry, fitted when reset.
void AddSolidPicture(PictureSourceDouble& source, BitmapDescriptor& b, int entry, int w, int h, WORD colour) {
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
    void AddPicture(int entry, int w, int h, WORD colour) { AddSolidPicture(source, bitmaps[entry - 4], entry, w, h, colour); }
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

    // The wide picture, and two fingers whose line turns by about 30 degrees right after the touch.
    void StartTwist() {
        source.current = 6;
        view.ResetView();
        InputEvent press = TwoPoint(INPUT_PRESS, {80, 160}, {160, 160}, {80, 160}, {160, 160});
        press.pressTick = GetTickCount();
        view.OnInput(&press);
        InputEvent twist = TwoPoint(INPUT_MOVE, {80, 160}, {160, 160}, {85, 180}, {155, 140});
        twist.pressTick = press.pressTick;
        view.OnInput(&twist);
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
    StartTwist();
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

TEST_F(ImageViewTest, AVerticalDragAlongTheSideTurnsThePictureAndSnapsOnRelease) {
    const int b = GetSystemMetrics(SM_CXBORDER);
    AllowingView view(&kViewRect, 78, nullptr);
    view.SetPictureSource(&source);
    source.current = 6;
    view.ResetView();
    InputEvent press = Event(INPUT_PRESS, 20, 60, 20, 60);
    view.OnInput(&press);
    // Sideways more than half the height moved: no turn.
    InputEvent sideways = Event(INPUT_MOVE | INPUT_DOWN, 20, 60, 20 + 20 * b, 60 + 20 * b + 1);
    view.OnInput(&sideways);
    EXPECT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_NONE);
    // Down along the left side: the edge rotation, told to the view as it turns.
    InputEvent down = Event(INPUT_MOVE | INPUT_DOWN, 20, 60, 22, 60 + 20 * b + 60);
    view.OnInput(&down);
    ASSERT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_EDGE_ROTATE);
    EXPECT_NE(view.GetFreeAngle(), 0);
    InputEvent further = Event(INPUT_MOVE | INPUT_DOWN, 20, 60, 24, 60 + 20 * b + 90);
    view.OnInput(&further);
    bool told = false;
    for (const auto& e : view.events) told |= e.first == 4;
    EXPECT_TRUE(told);
    InputEvent release = Event(INPUT_RELEASE | INPUT_DOWN, 20, 60, 24, 60 + 20 * b + 90);
    view.OnInput(&release);
    EXPECT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_NONE);
    EXPECT_EQ(view.events.back().first, 5);
    EXPECT_EQ((view.GetFreeAngle() + 360) % 90, 0);
    EXPECT_EQ(view.GetTransform().GetRotation() % 90, 0);
    // The press asked for clicks and double taps (the viewer's double-tap zoom) and for the scroller's axes.
    InputEvent again = Event(INPUT_PRESS, 120, 160, 120, 160);
    const DWORD answer = view.OnInput(&again);
    EXPECT_EQ(answer & (GESTURE_CLICK | GESTURE_DOUBLE_TAP), GESTURE_CLICK | GESTURE_DOUBLE_TAP);
}

TEST_F(ImageViewTest, FingersThatCrossKeepTurningTheSameWay) {
    StartTwist();
    ASSERT_EQ(view.GetGestureMode(), IMAGEVIEW_MODE_ROTATE);
    InputEvent more = TwoPoint(INPUT_MOVE, {80, 160}, {160, 160}, {90, 190}, {150, 130});
    view.OnInput(&more);
    const int angle = view.GetFreeAngle();
    // The same line with the fingers' roles swapped is a jump of 180 degrees: taken as a crossing.
    InputEvent crossed = TwoPoint(INPUT_MOVE, {80, 160}, {160, 160}, {150, 130}, {90, 190});
    view.OnInput(&crossed);
    EXPECT_EQ(view.GetFreeAngle(), angle);
    InputEvent on = TwoPoint(INPUT_MOVE, {80, 160}, {160, 160}, {145, 125}, {95, 195});
    view.OnInput(&on);
    EXPECT_GT(view.GetFreeAngle(), angle);   // on in the sense of the first twist (from -360 upwards)
}

TEST_F(ImageViewTest, AReducedPictureIsDrawnFastWhileTrackedAndSmoothWhenIdle) {
    source.current = 6;   // 2000 x 1000 at the fit zoom 0.12: a reduction
    view.ResetView();
    view.ModifyStyle(0, IMAGEVIEW_REFINE_WHEN_IDLE, 0);
    Framework().SetUiState(kUiPointerTracked);
    view.DrawContent(&canvas, &kViewRect);
    EXPECT_FALSE(view.GetStyle() & IMAGEVIEW_FULL_QUALITY);   // fast, not yet refined
    EXPECT_FALSE(view.OnIdle());                              // no refinement while a finger is down
    Framework().SetUiState(0);
    EXPECT_TRUE(view.OnIdle());
    view.DrawContent(&canvas, &kViewRect);
    EXPECT_TRUE(view.GetStyle() & IMAGEVIEW_FULL_QUALITY);
    EXPECT_FALSE(view.OnIdle());                              // refined once
    EXPECT_EQ(Pixel(120, 160), 0x07E0);
    // A magnified picture never needs the smooth pass.
    view.SetZoom(2.0);
    view.DrawContent(&canvas, &kViewRect);
    EXPECT_TRUE(view.GetStyle() & IMAGEVIEW_FULL_QUALITY);
}

TEST_F(ImageViewTest, APictureSizeOfOneByOnePlacesASquareFrameOfTheAvailableHeight) {
    const int b = GetSystemMetrics(SM_CXBORDER);
    const RECT wide{0, 0, 320, 240};
    ImageView view(&wide, 1, nullptr);
    view.SetPictureSource(&source);
    source.current = 6;
    view.ResetView();
    RECT display;
    view.GetTransform().GetDisplayRect(&display);
    view.SetPictureSize(1, 1);
    const RECT f = view.GetFrameRect();
    const int side = std::min<int>(240 - 100 * b, display.bottom - display.top);
    EXPECT_EQ(f.right - f.left, side);
    EXPECT_EQ(f.bottom - f.top, side);
    EXPECT_EQ(f.left, (320 - side) / 2);
    view.SetPictureSize(0, 3);   // no aspect: a free frame stays as it is
    EXPECT_TRUE(EqualRect(&view.GetFrameRect(), &f));
}

namespace {

// The image view on the test host: input injected as the presenters deliver
// it, animations run by the host on the manual clock, moved by a pusher.
class ImageViewHostTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        MakeHost();
        AttachPage();
        AddSolidPicture(source, bitmaps[0], 4, 300, 200, 0x001F);
        AddSolidPicture(source, bitmaps[1], 5, 100, 80, 0xF800);
        AddSolidPicture(source, bitmaps[2], 6, 2000, 1000, 0x07E0);
        source.current = 5;
        view = static_cast<AllowingView*>(body->AddChild(new AllowingView(&kBody, 78, nullptr), 1));
        view->ModifyStyle(ELEMENT_POINTER_TRANSPARENT, 0, 0);   // takes the pen, as its layout node would have it
        view->SetPictureSource(&source);
        view->SetZoomLimits(0.01, 100.0);
        Reset();
    }
    // The picture reset and drawn once (the draw gives the scroller its range).
    void Reset() {
        view->ResetView();
        view->Invalidate(nullptr);
        Pump();
    }
    void TearDown() override {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\HTC\\TouchGL\\Pinch");
        DestroyHost();
        for (auto& b : bitmaps) b.Free();
        HostTestDevice::TearDown();
    }
    // Dispatches the queue with the clock pushed; the milliseconds that passed.
    DWORD PumpTimed() {
        const DWORD start = GetTickCount();
        {
            platform::testing::ClockPusher pusher;
            Pump();
        }
        return GetTickCount() - start;
    }
    bool Told(int code, int argument) const {
        for (const auto& e : view->events)
            if (e.first == code && e.second == argument) return true;
        return false;
    }
    static constexpr RECT kBody{0, 30, 240, 320};
    PictureSourceDouble source;
    BitmapDescriptor bitmaps[3]{};
    AllowingView* view = nullptr;
};

}  // namespace

TEST_F(ImageViewHostTest, AnInjectedSwipeSlidesToTheNextPictureWithItsAnimation) {
    using platform::PointerAction;
    platform::InjectPointer(PointerAction::Down, 200, 160);
    for (int x = 185; x >= 50; x -= 15) {
        platform::AdvanceClock(40);
        platform::InjectPointer(PointerAction::Move, x, 160);
        PostMessageW(window, WM_NULL, 0, 0);
    }
    platform::AdvanceClock(300);
    platform::InjectPointer(PointerAction::Up, 50, 160);
    const DWORD elapsed = PumpTimed();
    EXPECT_EQ(source.current, 6);
    EXPECT_TRUE(Told(1, 1));   // the drag past the edge was offered as a swipe
    EXPECT_TRUE(Told(2, 1));   // and ended with the slide
    EXPECT_GE(elapsed, 30u);   // frames of 30 ms, at most 300 ms of them
    EXPECT_LE(elapsed, 300u + 30u);
    EXPECT_NEAR(view->GetTransform().GetZoom(), 0.12, 1e-9);   // the neighbour's geometry
    EXPECT_EQ(view->GetTransform().GetPan().x, 0);
}

TEST_F(ImageViewHostTest, APinchReleasedBelowTheFitZoomsBackOverHalfASecond) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\HTC\\TouchGL\\Pinch", 0, nullptr, 0, 0, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    Framework().SetPinchKeyState(-1);
    source.current = 6;
    Reset();
    const double fit = view->GetTransform().GetZoom();
    // Two fingers 40 pixels apart come to 10: a quarter of the zoom, then the release (the first
    // finger stayed near its press, so the release comes as a click: it still ends the pinch).
    PostMessageW(window, HOST_TWO_POINT_START, MAKEWPARAM(140, 160), MAKELPARAM(100, 160));
    platform::AdvanceClock(400);
    PostMessageW(window, HOST_TWO_POINT_MOVE, MAKEWPARAM(125, 160), MAKELPARAM(115, 160));
    PostMessageW(window, HOST_TWO_POINT_END, MAKEWPARAM(125, 160), MAKELPARAM(115, 160));
    const DWORD elapsed = PumpTimed();
    EXPECT_TRUE(Told(17, 0));   // the zoom followed the fingers
    EXPECT_TRUE(Told(18, 0));
    EXPECT_NEAR(view->GetTransform().GetZoom(), fit, 1e-9);
    // Its easing overshoots (x 1.001), so it ends when the eased zoom first arrives: just before 500 ms.
    EXPECT_GE(elapsed, 490u);
    EXPECT_LE(elapsed, 520u);
    EXPECT_EQ(view->GetGestureMode(), IMAGEVIEW_MODE_NONE);
}

TEST_F(ImageViewHostTest, ADoubleTapIsPostedAsACommandAndTheZoomAnimatesAboutThePoint) {
    using platform::PointerAction;
    // Both taps queued at once: the second press is found within the double-tap time.
    for (int i = 0; i < 2; ++i) {
        platform::InjectPointer(PointerAction::Down, 120, 170);
        platform::InjectPointer(PointerAction::Up, 120, 170);
    }
    PumpTimed();
    bool doubleTap = false;
    for (const auto& c : host->commands) doubleTap |= c.first == MAKEWPARAM(78, COMMAND_DOUBLE_TAP);
    EXPECT_TRUE(doubleTap);
    // What the viewer does with it: a zoom to twice the size about the tapped point, over 300 ms.
    const POINT at{120, 170};
    const DWORD start = GetTickCount();
    {
        platform::testing::ClockPusher pusher;
        view->AnimateZoom(2.0, &at, 300);
    }
    EXPECT_GE(GetTickCount() - start, 300u);
    EXPECT_DOUBLE_EQ(view->GetTransform().GetZoom(), 2.0);
    EXPECT_EQ(view->GetTransform().GetPan().x, 0);   // the anchor is back at the centre
}

TEST_F(ImageViewHostTest, ASlideOverMoreThanTheElementsWidthTakesThreeHundredMilliseconds) {
    // The neighbour lies a whole view width plus the gap away: the slide's time is capped at 300 ms,
    // run in frames of 30 ms on the host.
    const DWORD start = GetTickCount();
    {
        platform::testing::ClockPusher pusher;
        ASSERT_TRUE(view->SlideToNext(1));
    }
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 270u);
    EXPECT_LE(elapsed, 330u);
    EXPECT_EQ(source.current, 6);
}

namespace {

// A view whose hand-made layout node names a handle image (a 4 x 8 picture:
// in the upper square only the top-left pixel is opaque red, the rest and
// the edge part below are transparent) and an opaque green shade.
class ImageViewFrameTest : public SkinTestDevice {
protected:
    void SetUp() override {
        SkinTestDevice::SetUp();
        const std::vector<uint8_t> handle =
            Picture(4, 8, 32, [](int x, int y) { return x == 0 && y == 0 ? 0xFFFF0000u : 0x00000000u; });
        skinc::LayoutWriter layout;
        skinc::ImageRecord record;
        record.normalName = layout.AddWideText(u"Handle.png");
        const uint16_t entry = layout.AddImageEntry(layout.AddImage(record), 0, 0, 255);
        skinc::NodeSpec window;
        window.type = 2078;
        window.name = "MainWnd";
        layout.AddNode(0, window);
        WriteSkin("Frame.zpk", layout, {{u"Handle.png", handle}});
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Frame", nullptr));
        const DWORD shade = 0xFF00FF00;
        std::memcpy(bytes + 44, &entry, 2);
        std::memcpy(bytes + 48, &shade, 4);
        node.type = ImageView::kElementType;
        node.length = sizeof bytes;
        node.record = bytes;
        AddSolidPicture(source, picture, 5, 100, 80, 0xF800);
        source.current = 5;
        view.SetPictureSource(&source);
        view.SetZoomLimits(0.01, 100.0);
        ASSERT_TRUE(canvas.AllocBuffer(&kViewRect));
        canvas.SetClip(&kViewRect, nullptr);
    }
    void TearDown() override {
        // The buffers and the skin's pictures go before the imaging they came from.
        picture.Free();
        canvas.FreeBuffer();
        delete skin;
        SkinTestDevice::TearDown();
    }
    WORD Pixel(int x, int y) {
        BitmapDescriptor* b = canvas.GetBuffer();
        return reinterpret_cast<WORD*>(b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(y) * b->stride)[x];
    }

    // Red with at most a trace of the white under it (the blend rounds).
    static bool Reddish(WORD p) { return (p >> 11) == 31 && ((p >> 5) & 63) <= 2 && (p & 31) <= 1; }

    Skin* skin = nullptr;
    BYTE bytes[52] = {};
    LayoutNode node{};
    PictureSourceDouble source;
    BitmapDescriptor picture{};
    ImageView view{&kViewRect, 77, &node};
    Canvas canvas;
};

}  // namespace

TEST_F(ImageViewFrameTest, TheFrameIsShadedWithTheNodesColourAndHandlesAreTurnedIntoEachCorner) {
    constexpr WORD kGreen = 0x07E0, kWhite = 0xFFFF;
    view.ResetView();
    const RECT frame{30, 40, 210, 280};
    view.SetPictureRect(&frame, 1);
    view.DrawContent(&canvas, &kViewRect);
    EXPECT_EQ(Pixel(5, 5), kGreen);       // outside the frame: the node's shade
    EXPECT_EQ(Pixel(239, 319), kGreen);
    // The red pixel of the corner handle lands on the outer corner of each
    // corner; its transparent neighbours leave the white outline visible.
    EXPECT_TRUE(Reddish(Pixel(30, 40))) << Pixel(30, 40);
    EXPECT_EQ(Pixel(31, 40), kWhite);
    EXPECT_TRUE(Reddish(Pixel(209, 40))) << Pixel(209, 40);
    EXPECT_EQ(Pixel(208, 40), kWhite);
    EXPECT_TRUE(Reddish(Pixel(30, 279))) << Pixel(30, 279);
    EXPECT_EQ(Pixel(30, 278), kWhite);
    EXPECT_TRUE(Reddish(Pixel(209, 279))) << Pixel(209, 279);
    EXPECT_EQ(Pixel(208, 279), kWhite);

    // Without handles the corners keep the plain outline.
    view.SetPictureRect(&frame, 0);
    view.DrawContent(&canvas, &kViewRect);
    EXPECT_EQ(Pixel(30, 40), kWhite);
    EXPECT_EQ(Pixel(5, 5), kGreen);
}
