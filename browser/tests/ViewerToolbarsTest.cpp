// The viewer's progress bar and its zoom control, the repeat slider: the
// filled part of the bar, and the zoom steps a drag or a press near either
// end of the slider makes in the real viewer. The drawing bar in drawing
// mode: its cancel, its tool buttons following the layer, and the commands
// it leaves to the viewer.
#include <gtest/gtest.h>

#include <cmath>

#include "browser/DrawingLine.h"
#include "browser/DrawingObjects.h"
#include "browser/DrawingRect.h"
#include "browser/DrawingToolbar.h"
#include "browser/ViewerToolbars.h"
#include "browser/testing/ViewerDevice.h"
#include "base/Allocator.h"
#include "library/ItemCollection.h"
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

// ---- The drawing bar -------------------------------------------------------------------------

class DrawingToolbarTest : public ViewerDevice {
protected:
    // A picture, with a stored drawing of one rectangle when asked, shown in drawing mode.
    void OpenInDrawingMode(bool storedDrawing) {
        item = AddPicture(0, 240, 320, 0xFF0000);
        ASSERT_NE(item, nullptr);
        if (storedDrawing) {
            DrawingObjects stored;
            stored.SetViewTransform(SIZE{240, 320}, POINT{0, 0}, POINT{0, 0}, 1.0, 0);
            auto* rect = new DrawingRect(0, 0xFFFFFF, 1);
            rect->x = 20;
            rect->y = 30;
            rect->SetSize(SIZE{50, 40});
            ASSERT_TRUE(stored.Append(rect));
            int size = 0;
            ASSERT_TRUE(stored.SaveToBuffer(nullptr, &size));
            // The item takes the block, from the program's allocator.
            auto* block = static_cast<BYTE*>(GetDefaultAllocator()->Alloc(static_cast<SIZE_T>(size)));
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(stored.SaveToBuffer(block, &size));
            ASSERT_TRUE(item->SetProperty(ImageItem::kPropertyDrawing, reinterpret_cast<UINT_PTR>(block),
                                          static_cast<UINT_PTR>(size)));
        }
        OpenViewer();
        viewer->GoToItem(item, 1);
        Settle();
        Command(16005);   // the edit menu
        Command(16019);   // drawing
        ASSERT_EQ(viewer->GetMode(), 7);
        Settle();
    }
    BOOL Command(WORD id, WORD code = 0) { return viewer->OnCommand(MAKEWPARAM(id, code), 0); }
    DrawingObjects& Layer() { return viewer->GetControl()->GetDrawingLayer(); }
    // The tool button that is checked, 0 when none or more than one.
    UINT CheckedTool() {
        UINT checked = 0;
        int count = 0;
        for (UINT id = 4502; id <= 4506; ++id) {
            auto* b = dynamic_cast<ButtonElement*>(viewer->FindById(id));
            if (b && b->IsChecked()) {
                checked = id;
                ++count;
            }
        }
        return count == 1 ? checked : 0;
    }
    ImageItem* item = nullptr;
};

TEST_F(DrawingToolbarTest, TheBarTakesThePanesPlaceAndOpensTheToolsWithTheLine) {
    OpenInDrawingMode(false);
    DrawingToolbar* bar = viewer->GetDrawingToolbar();
    ASSERT_NE(bar, nullptr) << "the \"Edit.Drawing\" pane is the drawing bar";
    EXPECT_EQ(bar, viewer->GetPane(ID_PANE_DRAWING));
    EXPECT_EQ(bar->GetCommandId(), static_cast<UINT>(ID_PANE_DRAWING));
    EXPECT_NE(bar->GetLayoutNode(), nullptr);
    EXPECT_GT(bar->GetRect().right - bar->GetRect().left, 0);
    for (UINT id = 4502; id <= 4506; ++id) EXPECT_NE(bar->FindById(id), nullptr) << "its buttons are inside: " << id;
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_EQ(bar->GetLayer(), &Layer());
    EXPECT_EQ(Layer().host, viewer->GetControl());
    EXPECT_TRUE(Layer().drawingActive);
    EXPECT_EQ(CheckedTool(), 4503u);
}

TEST_F(DrawingToolbarTest, CancelThrowsAwayUnsavedDrawingsAndReloadsTheStoredOnes) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "a stored drawing" : "no stored drawing");
        OpenInDrawingMode(stored);
        const int kept = stored ? 1 : 0;
        ASSERT_EQ(Layer().GetCount(), kept);
        // Unsaved work: the stored rectangle cleared, a new line drawn.
        EXPECT_TRUE(Command(1478));   // "Clear All"
        auto* line = new DrawingLine(0, 0xFFFFFF, 2);
        ASSERT_TRUE(Layer().Append(line));
        Layer().modified = 1;
        ASSERT_TRUE(viewer->IsModified());

        EXPECT_TRUE(Command(DrawingToolbar::kCancel));
        ASSERT_EQ(Layer().GetCount(), kept);
        if (stored) {
            EXPECT_EQ(Layer().GetAt(0)->kind, kDrawingRect);
            EXPECT_EQ(Layer().GetAt(0)->x, 20);
            EXPECT_EQ(Layer().GetAt(0)->y, 30);
        }
        EXPECT_FALSE(viewer->IsModified());
        EXPECT_FALSE(Layer().drawingActive) << "the layer's tools are closed";
        EXPECT_EQ(Layer().owner, viewer);
        EXPECT_EQ(viewer->GetMode(), 7) << "cancel is the bar's: the viewer stays in drawing mode";
        EXPECT_TRUE(viewer->IsVisible());
        delete viewer;
        viewer = nullptr;
        collection.Clear();
    }
}

TEST_F(DrawingToolbarTest, TheToolButtonsFollowTheLayersToolAfterEveryCommand) {
    OpenInDrawingMode(true);
    struct Step { UINT command; int toolBefore; UINT checked; int toolAfter; } const steps[] = {
        {4504, -1, 4504, 4},   // "Rect"
        {4505, -1, 4505, 5},   // "Circ"
        {4502, -1, 4502, 0},   // "Sel"
        // The layer chose a tool itself (its menu, a gesture): the next
        // command it takes checks that tool's button.
        {4511, 2, 4503, 2},
        {1478, 4, 4504, 4},    // "Clear All" from the layer's menu
        {4511, 3, 4506, 3},    // the text tool
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        if (s.toolBefore >= 0) Layer().tool = s.toolBefore;
        EXPECT_TRUE(Command(static_cast<WORD>(s.command)));
        EXPECT_EQ(Layer().tool, s.toolAfter);
        EXPECT_EQ(CheckedTool(), s.checked);
    }
    // A value that is no tool changes no check.
    DrawingToolbar* bar = viewer->GetDrawingToolbar();
    ASSERT_NE(bar, nullptr);
    bar->SetToolChecked(1, 1);
    bar->SetToolChecked(16000, 0);
    EXPECT_EQ(CheckedTool(), 4506u);
}

TEST_F(DrawingToolbarTest, Id16IsTakenAndOtherCommandsStillReachTheViewer) {
    OpenInDrawingMode(true);
    Command(4504);
    EXPECT_TRUE(Command(DrawingToolbar::kIgnored));
    EXPECT_EQ(viewer->GetMode(), 7);
    EXPECT_EQ(Layer().GetCount(), 1);
    EXPECT_EQ(Layer().tool, 4);
    EXPECT_EQ(CheckedTool(), 4504u);

    // Rotation is the viewer's, in drawing mode too.
    const int rotation = viewer->GetControl()->GetTransform().GetRequestedRotation();
    EXPECT_TRUE(Command(16000));
    EXPECT_NE(viewer->GetControl()->GetTransform().GetRequestedRotation(), rotation);
    EXPECT_EQ(CheckedTool(), 4504u);

    // "CloseDrw": the viewer leaves drawing mode and the layer's tools close.
    EXPECT_TRUE(Command(16014));
    EXPECT_EQ(viewer->GetMode(), 4);
    EXPECT_FALSE(Layer().drawingActive);
    EXPECT_EQ(Layer().GetCount(), 1);

    // Outside drawing mode the bar's commands are nobody's.
    EXPECT_FALSE(Command(DrawingToolbar::kIgnored));
    EXPECT_FALSE(Command(4505));
    EXPECT_EQ(Layer().tool, 0);
    EXPECT_EQ(Layer().GetCount(), 1);
}

}  // namespace
