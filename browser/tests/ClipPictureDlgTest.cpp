// The crop dialog: frame proportions by screen and by output size, the
// crop, rotation and scale written on "Crop" (nothing without a picture or
// on "Back"), zoom steps bounded by 20 and by the fit zoom, the
// transparency slider, the ratio choices and the rotation kept from earlier
// options.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "browser/AppFrame.h"
#include "browser/ClipPictureDlg.h"
#include "browser/ViewerToolbars.h"
#include "browser/testing/FrameDialogDevice.h"
#include "gui/ButtonElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/ImageView.h"
#include "gui/SliderElement.h"
#include "gui/TextElement.h"
#include "gui/testing/ModalScript.h"
#include "imaging/ImageExportOptions.h"
#include "imaging/ImageSurface.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/testing/ClockPusher.h"
#include "platform/windows.h"

namespace {

// Exercises the crop dialog along two routes: most tests open it on the host without a modal loop
// and feed it commands through OnCommand(), while RunWith() runs it modally and lets a scripted
// command end it. Results are read back from the ImageExportOptions the dialog was given by
// pointer and from the transform of its view. The tests use the fixture's 1200 x 900 picture, so
// crop bounds are checked against those numbers. Dialog and bindings are locals, so Close() has to
// come before they go out of scope.
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

class ClipPictureDlgTest : public FrameDialogDevice {
protected:
    void SetUp() override {
        FrameDialogDevice::SetUp();
        // A fatal failure here makes gtest skip the test body, so no dialog is built on a surface
        // without pixels.
        ASSERT_TRUE(picture.Create(1200, 900, 24, nullptr, 0, nullptr, FALSE));
    }
    // The member's own destructor would run only after TearDown(), which is too late for these
    // pixels.
    void BeforeFrameGoes() override { picture.Release(TRUE); }   // its pixels are the program allocator's
    // Opens the dialog on the host without a modal loop.
    void Open(ClipPictureDlg* dialog, ClipPictureDlg::Bindings* bindings) {
        // ASSERT_ macros need a function returning void, and they leave only this helper, not the
        // test that called it.
        ASSERT_NE(dialog->GetLayoutNode(), nullptr);
        ASSERT_TRUE(dialog->Open(host, bindings->Table(), 1));
        ASSERT_NE(dialog->GetView(), nullptr);
    }
    void Close() { CloseOpened(); }
    // Runs the dialog modally and sends it one command once it shows.
    bool RunWith(ImageSurface* image, ImageExportOptions* options, const int32_t* size, UINT command) {
        // The lambda blocks for as long as the dialog is up; WithCommand() supplies the command
        // that ends it and passes the lambda's answer on.
        return WithCommand(command, [&] { return RunClipPictureDlg(nullptr, image, 1535, options, size); });
    }

    // gtest builds a new fixture object per test, so a test never sees a picture another one has
    // used.
    ImageSurface picture;
};

// The constructor alone settles the frame, so no window is opened. A free frame is 160 on its
// short side and takes the long side from the screen: 160 x 320 / 240 = 213.3, cut to 213. A fixed
// frame is the output size as given.
TEST_F(ClipPictureDlgTest, FreeFramesTakeTheScreensProportionsAndFixedOnesTheOutputSize) {
    struct Case {
        int screenW, screenH;
        const int32_t* size;
        int w, h;
        BOOL free;
    };
    const int32_t contact[2] = {120, 160};
    const Case cases[] = {
        {240, 320, nullptr, 160, 213, 1},   // 3:4 in portrait
        {320, 240, nullptr, 213, 160, 1},   // 4:3 in landscape
        {240, 320, contact, 120, 160, 0},
    };
    for (const Case& c : cases) {
        // Has to precede the constructor below, since the frame is asked for right after it.
        platform::SetScreenSize(c.screenW, c.screenH);
        ImageExportOptions options;
        ClipPictureDlg dialog(&picture, &options, c.size);
        EXPECT_EQ(dialog.GetFrameWidth(), c.w) << c.screenW;
        EXPECT_EQ(dialog.GetFrameHeight(), c.h) << c.screenW;
        EXPECT_EQ(dialog.IsFreeRatio(), c.free) << c.screenW;
    }
    // The screen size outlives the test's locals. The last row already leaves 240 x 320, but
    // setting it here keeps that true when rows are added or reordered.
    platform::SetScreenSize(240, 320);
}

TEST_F(ClipPictureDlgTest, AFixedOutputSizeHidesTheRatioButtonAndCropScalesToItsWidth) {
    const int32_t contact[2] = {120, 160};
    for (int rotation : {0, 90}) {
        ImageExportOptions options;
        options.crop = {0, 0, 1, 1};   // carries a crop, so the rotation is applied on opening
        options.rotation = rotation;
        ClipPictureDlg dialog(&picture, &options, contact);
        ClipPictureDlg::Bindings bindings(1535);
        Open(&dialog, &bindings);
        Element* ratio = dialog.FindByName("Ratio", ButtonElement::kType, 1);
        ASSERT_NE(ratio, nullptr);
        // The button is still part of the layout, only hidden: a fixed output size leaves no ratio
        // to choose.
        EXPECT_FALSE(ratio->IsVisible());
        // The frame has the output's proportions and lies inside the view.
        const RECT frameRect = dialog.GetView()->GetFrameRect();
        ASSERT_GT(Width(frameRect), 0);
        // 160 / 120 is height over width, so a frame 90 wide should be 120 high. Two pixels of
        // slack absorb the rounding to whole pixels.
        EXPECT_NEAR(Width(frameRect) * 160.0 / 120.0, Height(frameRect), 2.0);
        RECT inside;
        IntersectRect(&inside, &frameRect, &dialog.GetView()->GetRect());
        // The intersection equals the frame only if no edge of the frame sticks out of the view.
        EXPECT_TRUE(EqualRect(&inside, &frameRect));
        EXPECT_EQ(dialog.GetView()->GetTransform().GetRotation(), rotation);

        // Called directly, without a crop command, because there is no modal loop to end here.
        ASSERT_TRUE(dialog.StoreResult());
        const RECT& crop = options.crop;
        EXPECT_GE(crop.left, 0);
        EXPECT_GE(crop.top, 0);
        // The crop is kept in pixels of the unturned picture, so the limits stay 1200 and 900 at a
        // rotation of 90 as well.
        EXPECT_LE(crop.right, 1200);
        EXPECT_LE(crop.bottom, 900);
        ASSERT_GT(Width(crop), 0);
        ASSERT_GT(Height(crop), 0);
        EXPECT_EQ(options.rotation, rotation);
        EXPECT_EQ(options.resizeMode, ImageExportOptions::kResizePercent);
        // The crop comes out 120 pixels wide: across the picture's height when turned.
        const int across = rotation == 90 ? Height(crop) : Width(crop);
        // Scale is the output width over the crop's extent along that width: a crop 600 across
        // gives 120 / 600 = 0.2. At 90 degrees the picture's vertical runs along the output's
        // width, hence the height.
        EXPECT_DOUBLE_EQ(options.scale, 120.0 / across) << rotation;
        Close();
    }
}

TEST_F(ClipPictureDlgTest, CropWritesOnlyWithAPictureAndBackLeavesTheOptions) {
    ImageExportOptions options;
    // A known value, so that the check after the crop can tell that the scale was left alone.
    options.scale = 1.0;
    EXPECT_TRUE(RunWith(&picture, &options, nullptr, CLIP_CROP));
    EXPECT_GT(options.crop.right, options.crop.left);
    EXPECT_EQ(options.resizeMode, ImageExportOptions::kResizeKeep);   // a free frame writes no scale
    EXPECT_EQ(options.scale, 1.0);

    // New options start with an empty crop, left equal to right; finding them still equal
    // afterwards means nothing was written.
    ImageExportOptions untouched;
    EXPECT_FALSE(RunWith(&picture, &untouched, nullptr, IDCANCEL));
    EXPECT_EQ(untouched.crop.right, untouched.crop.left);

    // A surface without pixels: "Crop" reports no crop and writes nothing.
    ImageSurface empty;
    ImageExportOptions none;
    // The same command as in the first run, so the missing pixels alone make the answer false.
    EXPECT_FALSE(RunWith(&empty, &none, nullptr, CLIP_CROP));
    EXPECT_EQ(none.crop.right, none.crop.left);
    EXPECT_EQ(none.rotation, 0);
}

TEST_F(ClipPictureDlgTest, ZoomStepsStopAtTwentyAndAtTheFitZoom) {
    ImageExportOptions options;
    ClipPictureDlg dialog(&picture, &options, nullptr);
    ClipPictureDlg::Bindings bindings(1535);
    Open(&dialog, &bindings);
    ImageView* view = dialog.GetView();
    // The lower bound for the zoom-out steps below, taken from the view's own transform.
    const double fit = view->GetTransform().ComputeZoom(-2.0);
    // Handed over by address in the LPARAM, so it must stay alive during the calls.
    double factor = 1.1;
    // 1.1 to the power 200 is about 190 million, far more than the way up to 20 needs, so the
    // bound decides where the zoom ends and not the number of steps.
    for (int i = 0; i < 200; ++i)
        dialog.OnCommand(MAKEWPARAM(CLIP_ZOOM, 0x4000), reinterpret_cast<LPARAM>(&factor));
    EXPECT_DOUBLE_EQ(dialog.GetBaseZoom(), 20.0);
    EXPECT_NEAR(view->GetTransform().GetZoom(), 20.0, 1e-9);
    for (int i = 0; i < 200; ++i)
        dialog.OnCommand(MAKEWPARAM(CLIP_ZOOM, 0x2000), reinterpret_cast<LPARAM>(&factor));
    // Exact equality: the last step lands on the fit zoom itself, not on the nearest power of 1.1
    // above it.
    EXPECT_DOUBLE_EQ(dialog.GetBaseZoom(), fit);

    // A drag: q = 100 x distance / strip height steps of 1.1 from the start zoom.
    const int strip = Height(dialog.GetZoomControl()->GetRect());
    // The expected zoom below divides by this height.
    ASSERT_GT(strip, 0);
    // Notification 1 begins a drag, 0 reports its distance and 2 ends it. Idle refinement is off
    // in between.
    dialog.OnCommand(MAKEWPARAM(CLIP_ZOOM, 1), 0);
    EXPECT_FALSE(view->GetStyle() & IMAGEVIEW_REFINE_WHEN_IDLE);
    const double start = dialog.GetBaseZoom();
    // On a strip 200 high the distance is -20, which makes 100 x 20 / 200 = 10 steps and a zoom of
    // 1.1^10, about 2.59 times the start.
    dialog.OnCommand(MAKEWPARAM(CLIP_ZOOM, 0), -strip / 10);   // q = -10: zoom in
    EXPECT_NEAR(view->GetTransform().GetZoom(), start * std::pow(1.1, 100.0 * (strip / 10) / strip), 1e-6);
    // Distances count from where the drag began and do not add up, so 0 brings the start zoom
    // back.
    dialog.OnCommand(MAKEWPARAM(CLIP_ZOOM, 0), 0);
    EXPECT_NEAR(view->GetTransform().GetZoom(), start, 1e-9);
    dialog.OnCommand(MAKEWPARAM(CLIP_ZOOM, 2), 0);
    EXPECT_TRUE(view->GetStyle() & IMAGEVIEW_REFINE_WHEN_IDLE);

    // A strip of no height: the drag keeps the start zoom instead of dividing by 0.
    RECT flat = dialog.GetZoomControl()->GetRect();
    flat.bottom = flat.top;
    dialog.GetZoomControl()->SetRect(&flat);
    // No new notification 1 is sent: a drag leaves the base zoom as it was, so this move is still
    // measured from the start zoom.
    dialog.OnCommand(MAKEWPARAM(CLIP_ZOOM, 0), 40);
    EXPECT_NEAR(view->GetTransform().GetZoom(), start, 1e-9);
    Close();
}

TEST_F(ClipPictureDlgTest, TheZoomStripZoomsThroughItsOwnInput) {
    ImageExportOptions options;
    ClipPictureDlg dialog(&picture, &options, nullptr);
    ClipPictureDlg::Bindings bindings(1535);
    Open(&dialog, &bindings);
    ImageView* view = dialog.GetView();
    auto* slider = dynamic_cast<RepeatSlider*>(dialog.GetZoomControl());
    ASSERT_NE(slider, nullptr) << "the layout's zoom element is a repeat slider";
    const RECT r = slider->GetRect();
    // More than 60 high means that 30 pixels up from the middle is still on the strip.
    ASSERT_GT(Height(r), 60);
    POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The slider's rectangle is in client coordinates of the host, while the pointer is injected
    // in screen coordinates.
    ClientToScreen(host->GetHandle(), &middle);
    // Empties the queue without waiting for more, so the checks after it see the input already
    // handled.
    auto pump = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    };
    const double start = view->GetTransform().GetZoom();
    // A tap changes nothing and leaves the view drawing finely.
    platform::InjectPointer(platform::PointerAction::Down, middle.x, middle.y);
    platform::InjectPointer(platform::PointerAction::Up, middle.x, middle.y);
    pump();
    EXPECT_DOUBLE_EQ(view->GetTransform().GetZoom(), start);
    EXPECT_TRUE(view->GetStyle() & IMAGEVIEW_REFINE_WHEN_IDLE);
    // A drag up zooms in by its distance; once lifted the view draws finely again.
    platform::InjectPointer(platform::PointerAction::Down, middle.x, middle.y);
    platform::InjectPointer(platform::PointerAction::Move, middle.x, middle.y - 30);
    // Lifted where the move ended, so the release adds no distance of its own.
    platform::InjectPointer(platform::PointerAction::Up, middle.x, middle.y - 30);
    pump();
    // Whole steps only: on a strip 160 high, 3000 / 160 is cut from 18.75 to 18.
    const int q = 100 * 30 / Height(r);
    EXPECT_NEAR(view->GetTransform().GetZoom(), start * std::pow(1.1, q), 1e-6);
    // Unlike the zoom steps, a drag changes the view's zoom and leaves the base zoom alone.
    EXPECT_EQ(dialog.GetBaseZoom(), start);
    EXPECT_TRUE(view->GetStyle() & IMAGEVIEW_REFINE_WHEN_IDLE);
    EXPECT_EQ(slider->GetMode(), RepeatSlider::kIdle);
    Close();
}

TEST_F(ClipPictureDlgTest, TransparencyIsOfferedForWallpapersAndStoredBelow255) {
    {
        ImageExportOptions options;   // opacity -1: not offered
        ClipPictureDlg dialog(&picture, &options, nullptr);
        ClipPictureDlg::Bindings bindings(1535);
        Open(&dialog, &bindings);
        ASSERT_NE(dialog.GetTransparencySlider(), nullptr);
        EXPECT_FALSE(dialog.GetTransparencySlider()->IsVisible());
        EXPECT_EQ(dialog.GetView()->GetOverlayAlpha(), 0);
        Close();
    }
    ImageExportOptions options;
    // A value of 0 or more in the options is not the -1 of the block above, and the slider appears
    // with it.
    options.opacity = 100;
    ClipPictureDlg dialog(&picture, &options, nullptr);
    ClipPictureDlg::Bindings bindings(1535);
    Open(&dialog, &bindings);
    SliderElement* slider = dialog.GetTransparencySlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->IsVisible());
    EXPECT_EQ(slider->GetMinimum(), 30);
    EXPECT_EQ(slider->GetMaximum(), 255);
    EXPECT_EQ(slider->GetValue(), 100);
    EXPECT_EQ(dialog.GetView()->GetOverlayAlpha(), 100);
    // The slider's top value 255 is stored as 254. Options and view change at once, without
    // waiting for "Crop".
    dialog.OnCommand(MAKEWPARAM(CLIP_TRANSPARENCY, 0), 255);
    EXPECT_EQ(options.opacity, 254);
    EXPECT_EQ(dialog.GetView()->GetOverlayAlpha(), 254);
    // Notification 2 stores the position just as 0 does; 60 is below the cap and arrives
    // unchanged.
    dialog.OnCommand(MAKEWPARAM(CLIP_TRANSPARENCY, 2), 60);
    EXPECT_EQ(options.opacity, 60);
    Close();
}

TEST_F(ClipPictureDlgTest, RotationIsTakenFromTheOptionsOnlyWithACrop) {
    for (bool withCrop : {false, true}) {
        ImageExportOptions options;
        options.rotation = 270;
        if (withCrop) options.crop = {10, 10, 500, 400};
        ClipPictureDlg dialog(&picture, &options, nullptr);
        ClipPictureDlg::Bindings bindings(1535);
        Open(&dialog, &bindings);
        EXPECT_EQ(dialog.GetView()->GetTransform().GetRotation(), withCrop ? 270 : 0);
        // Left turns counter-clockwise by a quarter, Right back.
        dialog.OnCommand(CLIP_LEFT, 0);
        // Left adds 90 and wraps at 360: 270 becomes 0, and 0 becomes 90.
        EXPECT_EQ(dialog.GetView()->GetTransform().GetRotation(), withCrop ? 0 : 90);
        dialog.OnCommand(CLIP_RIGHT, 0);
        dialog.OnCommand(CLIP_RIGHT, 0);
        // Two turns right take off 180, again wrapped: 0 becomes 180, and 90 becomes 270.
        EXPECT_EQ(dialog.GetView()->GetTransform().GetRotation(), withCrop ? 180 : 270);
        Close();
    }
}

TEST_F(ClipPictureDlgTest, RatioChoicesShapeTheFrameAndOffFreesIt) {
    ImageExportOptions options;
    ClipPictureDlg dialog(&picture, &options, nullptr);
    ClipPictureDlg::Bindings bindings(1535);
    Open(&dialog, &bindings);
    auto* ratio = dynamic_cast<ButtonElement*>(dialog.FindByName("Ratio", ButtonElement::kType, 1));
    ASSERT_NE(ratio, nullptr);
    ASSERT_NE(ratio->GetLabel(), nullptr);
    EXPECT_TRUE(ratio->IsVisible());
    EXPECT_EQ(std::u16string(ratio->GetLabel()->GetText()), u"Off");
    struct Case {
        UINT id;
        double proportion;   // height / width
        const char16_t* label;
    };
    // Labels read width:height while the proportion is height / width, so "3:4" goes with 4/3 and
    // "5:3" with 3/5.
    for (const Case& c : {Case{1591, 1.0, u"1:1"}, Case{1592, 4.0 / 3.0, u"3:4"}, Case{1595, 3.0 / 5.0, u"5:3"}}) {
        dialog.SetRatio(c.id);
        const RECT f = dialog.GetView()->GetFrameRect();
        ASSERT_GT(Width(f), 0);
        // The frame has whole pixels, so the quotient is slightly off: 100 x 59 gives 0.59 for
        // 0.6.
        EXPECT_NEAR(static_cast<double>(Height(f)) / Width(f), c.proportion, 0.02) << c.id;
        EXPECT_EQ(std::u16string(ratio->GetLabel()->GetText()), c.label);
    }
    dialog.SetRatio(4242);   // anything else is "Off"
    EXPECT_EQ(std::u16string(ratio->GetLabel()->GetText()), u"Off");
    Close();
}

TEST_F(ClipPictureDlgTest, BrowserItemsThatCannotBeCroppedAnswerFalse) {
    ImageExportOptions options;
    const int32_t* none = nullptr;
    // No command is scripted for these calls, so they have to answer without showing a dialog that
    // would wait for one.
    EXPECT_FALSE(RunClipPicture(&frame->GetBrowser(), -1, 1535, &options, none));
    EXPECT_FALSE(RunClipPicture(&frame->GetBrowser(), 100000, 1535, &options, none));
    EXPECT_FALSE(RunClipPicture(nullptr, 0, 1535, &options, none));
}

}  // namespace
