// The viewer's progress bar and its zoom control, the repeat slider: the
// filled part of the bar, and the zoom steps a drag or a press near either
// end of the slider makes in the real viewer.
#include <gtest/gtest.h>

#include <cmath>

#include "browser/ViewerToolbars.h"
#include "browser/testing/ViewerDevice.h"
#include "gui/InputEvent.h"
#include "platform/display.h"

namespace {

class ViewerToolbarsTest : public ViewerDevice {
protected:
    RepeatSlider* Slider() const { return dynamic_cast<RepeatSlider*>(viewer->FindById(ID_VIEWER_ZOOM)); }
    double Zoom() const { return viewer->GetControl()->GetTransform().GetZoom(); }
    void Pen(RepeatSlider* slider, DWORD code, int y) {
        InputEvent event{};
        const RECT& r = slider->GetRect();
        event.x = event.currentX = (r.left + r.right) / 2;
        event.y = event.currentY = y;
        event.code = code;
        slider->OnInput(&event);
    }
    void OpenPicture() {
        AddPicture(0, 960, 1280, 0xFF0000);
        OpenViewer();
        viewer->GoToItem(collection.GetItem(0), 1);
        viewer->SetMode(2, 0);   // the zoom pane with the tool pane
        Settle();
    }
};

TEST(ViewerProgressBar, FillsItsShareOfTheWidthAndNothingForZero) {
    const RECT rect{10, 5, 210, 15};
    ViewerProgressBar bar(&rect, 16102, nullptr);
    struct Case { int value; LONG right; } const cases[] = {{50, 110}, {0, 10}, {100, 210}, {1, 12}, {250, 210}};
    for (const Case& c : cases) {
        bar.SetValue(c.value);
        const RECT filled = bar.FilledRect();
        EXPECT_EQ(filled.left, 10) << c.value;
        EXPECT_EQ(filled.right, c.right) << c.value;
        EXPECT_EQ(filled.top, 5);
        EXPECT_EQ(filled.bottom, 15);
    }
}

TEST_F(ViewerToolbarsTest, TheViewerShowsLoadingProgressInItsBar) {
    OpenPicture();
    auto* bar = dynamic_cast<ViewerProgressBar*>(viewer->FindById(ID_VIEWER_PROGRESS));
    ASSERT_NE(bar, nullptr) << "the layout's progress element is the viewer's bar";
    EXPECT_GT(bar->FindBarResource(), 0) << "the skin gives the filled part its own resource";
    viewer->SetProgress(30);
    EXPECT_EQ(bar->GetValue(), 30);
    EXPECT_TRUE(bar->IsVisible());
    viewer->SetProgress(-1);
    EXPECT_FALSE(bar->IsVisible());
}

TEST_F(ViewerToolbarsTest, APressNearTheTopZoomsInAtOnceThenRepeatsFasterUntilThePenLeaves) {
    OpenPicture();
    RepeatSlider* slider = Slider();
    ASSERT_NE(slider, nullptr) << "the layout's zoom element is the viewer's repeat slider";
    const RECT r = slider->GetRect();
    ASSERT_GT(r.bottom - r.top, 60);
    const double start = Zoom();
    Pen(slider, INPUT_PRESS, r.top + 5);
    EXPECT_EQ(slider->GetMode(), RepeatSlider::kRepeatIn);
    EXPECT_NEAR(Zoom() / start, 1.1, 1e-9);
    platform::AdvanceClock(299);
    Settle();
    EXPECT_NEAR(Zoom() / start, 1.1, 1e-9) << "the first repeat waits 300 ms";
    platform::AdvanceClock(1);
    Settle();
    EXPECT_NEAR(Zoom() / start, 1.1 * 1.12, 1e-9);
    platform::AdvanceClock(100);
    Settle();
    EXPECT_NEAR(Zoom() / start, 1.1 * 1.12 * 1.14, 1e-9);
    // Down out of the top zone: the repeat stops.
    const double before = Zoom();
    Pen(slider, INPUT_MOVE, r.top + 20 * GetSystemMetrics(SM_CYBORDER) + 3);
    EXPECT_EQ(slider->GetMode(), RepeatSlider::kIdle);
    platform::AdvanceClock(500);
    Settle();
    EXPECT_DOUBLE_EQ(Zoom(), before);
    Pen(slider, INPUT_RELEASE, r.top + 40);

    // Near the bottom it zooms out, down to the fitting zoom at most.
    Pen(slider, INPUT_PRESS, r.bottom - 2);
    EXPECT_EQ(slider->GetMode(), RepeatSlider::kRepeatOut);
    EXPECT_NEAR(before / Zoom(), 1.1, 1e-9);
    Pen(slider, INPUT_RELEASE, r.bottom - 2);
    platform::AdvanceClock(1000);
    Settle();
    EXPECT_NEAR(before / Zoom(), 1.1, 1e-9) << "lifted: no more steps";
}

TEST_F(ViewerToolbarsTest, ADragInTheMiddleZoomsByItsDistance) {
    OpenPicture();
    RepeatSlider* slider = Slider();
    ASSERT_NE(slider, nullptr);
    const RECT r = slider->GetRect();
    const int middle = (r.top + r.bottom) / 2;
    const double start = Zoom();
    Pen(slider, INPUT_PRESS, middle);
    EXPECT_EQ(slider->GetMode(), RepeatSlider::kDrag);
    EXPECT_DOUBLE_EQ(Zoom(), start) << "a press in the middle changes nothing yet";
    Pen(slider, INPUT_MOVE, middle - 30);   // up: in
    const int steps = 30 * 100 / (r.bottom - r.top);
    EXPECT_NEAR(Zoom(), start * std::pow(1.1, steps), 1e-9);
    Pen(slider, INPUT_MOVE, middle - 30);   // no change of y: nothing sent
    EXPECT_NEAR(Zoom(), start * std::pow(1.1, steps), 1e-9);
    Pen(slider, INPUT_RELEASE, middle - 30);
    EXPECT_EQ(slider->GetMode(), RepeatSlider::kIdle);
}

}  // namespace
