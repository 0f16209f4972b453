// The viewer's edits on a skinned host: drawing with the pen in drawing
// mode, the tool buttons following the layer, and the pending edit.
#include <gtest/gtest.h>

#include "browser/DrawingLine.h"
#include "browser/testing/ViewerDevice.h"
#include "gui/ButtonElement.h"
#include "gui/InputEvent.h"
#include "platform/messages.h"

namespace {

class ViewerEdits : public ViewerDevice {
protected:
    void Open() {
        item = AddPicture(0, 240, 320, 0xFF0000);
        source.current = 0;
        OpenViewer();
        viewer->GoToItem(item, 1);
        Settle();
    }
    void Command(WORD id, WORD code = 0, LPARAM lParam = 0) { viewer->OnCommand(MAKEWPARAM(id, code), lParam); }
    // A pen stroke on the image control: the press goes through the
    // control's input, the rest through the editor's tracking loop.
    void Stroke(POINT from, std::initializer_list<POINT> moves) {
        POINT last = from;
        for (POINT p : moves) {
            PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
            last = p;
        }
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(last.x, last.y));
        InputEvent press{};
        press.code = INPUT_PRESS;
        press.x = press.currentX = press.previousX = from.x;
        press.y = press.currentY = press.previousY = from.y;
        EXPECT_EQ(viewer->GetControl()->OnInput(&press), 0u);
    }
    bool Checked(UINT id) {
        auto* b = dynamic_cast<ButtonElement*>(viewer->FindById(id));
        return b && b->IsChecked();
    }
    ImageItem* item = nullptr;
};

TEST_F(ViewerEdits, InDrawingModeThePenDrawsOnThePicture) {
    Open();
    Command(16005);   // edit menu
    Command(16019);   // drawing
    ASSERT_EQ(viewer->GetMode(), 7);
    DrawingObjects& layer = viewer->GetControl()->GetDrawingLayer();
    EXPECT_TRUE(layer.drawingActive);
    EXPECT_EQ(layer.tool, 2);
    EXPECT_TRUE(Checked(4503));
    EXPECT_FALSE(viewer->IsModified());

    Stroke(POINT{40, 100}, {{41, 100}, {120, 100}, {200, 100}});
    ASSERT_EQ(layer.GetCount(), 1);
    EXPECT_EQ(layer.GetAt(0)->kind, kDrawingLine);
    EXPECT_TRUE(viewer->IsModified());
    Settle();
    platform::testing::PngImage screen = SaveScreen("viewer-drawing.png");
    EXPECT_LT(screen.ColorAt(120, 100) & 0xFF, 0x40u);   // the black pen over the red picture
    EXPECT_GT(screen.ColorAt(120, 140) & 0xFF, 0xC0u);

    Command(4504);
    EXPECT_EQ(layer.tool, 4);
    EXPECT_TRUE(Checked(4504));
    EXPECT_FALSE(Checked(4503));
    Command(16014);   // back to the edit menu: the tools close, the drawing stays
    EXPECT_EQ(viewer->GetMode(), 4);
    EXPECT_FALSE(layer.drawingActive);
    EXPECT_EQ(layer.GetCount(), 1);
}

}  // namespace
