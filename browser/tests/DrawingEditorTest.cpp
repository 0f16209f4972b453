// The drawing editor on a host window: shapes drawn with the pointer through
// the modal tracking loop (fed by posted messages), handles, tools that come
// back after a handle drag, Escape, lost capture and quitting, the commands
// of the bar and of the layer's menu.
#include <gtest/gtest.h>

#include <vector>

#include "browser/DrawingGeometry.h"
#include "browser/DrawingLine.h"
#include "browser/DrawingObjects.h"
#include "browser/DrawingRect.h"
#include "browser/DrawingText.h"
#include "gui/PopupMenu.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/keys.h"
#include "platform/messages.h"

namespace {

class DrawingEditor : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        MakeHost();
        AttachPage();
        layer.host = page;
        layer.SetViewTransform(SIZE{240, 320}, POINT{0, 0}, POINT{0, 0}, 1.0, 0);
        layer.OnCommand(4500);   // the tools open with the line tool
    }
    void TearDown() override {
        layer.host = nullptr;
        HostTestDevice::TearDown();
    }
    // One gesture: a press at from, moves through the points, then the button
    // goes up at the last point (or Escape is pressed).
    void Gesture(POINT from, std::vector<POINT> moves, bool escape = false) {
        for (POINT p : moves) PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        if (escape) {
            PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
        } else {
            const POINT up = moves.empty() ? from : moves.back();
            PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
        }
        ASSERT_TRUE(layer.TrackPointer(from));
        EXPECT_EQ(GetCapture(), nullptr);
    }
    DrawingRect* AddRect(LONG x, LONG y, LONG w, LONG h) {
        auto* r = new DrawingRect(0, 0xFFFFFF, 1);
        r->x = x;
        r->y = y;
        r->SetSize(SIZE{w, h});
        EXPECT_TRUE(layer.Append(r));
        return r;
    }
    DrawingObjects layer;
};

TEST_F(DrawingEditor, ShapesGrowFromThePressToTheRelease) {
    layer.OnCommand(4504);   // rectangle
    Gesture(POINT{50, 50}, {});
    ASSERT_EQ(layer.GetCount(), 1);
    DrawingObject* dot = layer.GetAt(0);
    EXPECT_EQ(dot->kind, kDrawingRect);
    EXPECT_EQ(dot->x, 50);
    EXPECT_EQ(dot->width, 0);   // pressed and released at one point
    EXPECT_EQ(layer.current, dot);
    EXPECT_EQ(layer.modified, 1);

    layer.OnCommand(4505);   // ellipse, drawn out through the press point and on
    Gesture(POINT{100, 60}, {{100, 60}, {120, 70}, {130, 100}});
    ASSERT_EQ(layer.GetCount(), 2);
    DrawingObject* e = layer.GetAt(1);
    EXPECT_EQ(e->kind, kDrawingEllipse);
    EXPECT_EQ(e->x, 100);
    EXPECT_EQ(e->y, 60);
    EXPECT_EQ(e->width, 30);
    EXPECT_EQ(e->height, 40);
    EXPECT_EQ(layer.tool, 5);   // the bar's tool stays in force

    layer.OnCommand(4503);   // line: it collects the stroke
    Gesture(POINT{10, 200}, {{30, 200}, {60, 240}});
    ASSERT_EQ(layer.GetCount(), 3);
    auto* line = static_cast<DrawingLine*>(layer.GetAt(2));
    EXPECT_EQ(line->kind, kDrawingLine);
    EXPECT_GE(line->points.size(), 2u);
    EXPECT_EQ(line->x, 10);
    EXPECT_EQ(line->y, 200);
    EXPECT_EQ(line->height, 40);
}

TEST_F(DrawingEditor, AHandlePulledPastTheOppositeCornerTurnsTheShapeOver) {
    DrawingRect* r = AddRect(50, 50, 30, 40);
    layer.OnCommand(4502);   // select
    layer.Select(0);
    int zone = 0;
    EXPECT_EQ(layer.HitTest(POINT{80, 90}, &zone), 0);
    EXPECT_EQ(zone, kZoneRight | kZoneBottom);
    Gesture(POINT{80, 90}, {{79, 89}, {30, 20}, {40, 30}});
    EXPECT_EQ(r->x, 40);
    EXPECT_EQ(r->y, 30);
    EXPECT_EQ(r->width, 10);
    EXPECT_EQ(r->height, 20);
    EXPECT_EQ(layer.modified, 1);
    // Dragged by its body a shape moves; a pointer left of the window counts as x = 0.
    DrawingRect* big = AddRect(100, 100, 60, 60);
    layer.Select(1);
    Gesture(POINT{130, 130}, {{131, 130}, {static_cast<LONG>(0xFFF0), 140}});
    EXPECT_EQ(big->x, 100 - 130);
    EXPECT_EQ(big->y, 110);
    EXPECT_EQ(big->width, 60);
}

TEST_F(DrawingEditor, UnderADrawingToolAHandleResizesAndTheToolComesBack) {
    DrawingRect* r = AddRect(50, 50, 40, 40);
    layer.Select(0);
    ASSERT_EQ(layer.tool, 2);
    // Inside the selected rectangle's body: a new line.
    Gesture(POINT{70, 70}, {{75, 75}, {80, 80}});
    ASSERT_EQ(layer.GetCount(), 2);
    EXPECT_EQ(layer.GetAt(1)->kind, kDrawingLine);
    // On its handle: the rectangle is resized; the line tool is back afterwards.
    layer.Select(0);
    Gesture(POINT{90, 90}, {{91, 91}, {100, 110}});
    EXPECT_EQ(layer.GetCount(), 2);
    EXPECT_EQ(r->width, 50);
    EXPECT_EQ(r->height, 60);
    EXPECT_EQ(layer.tool, 2);
    // Escape during a handle drag leaves the select tool of that gesture.
    Gesture(POINT{100, 110}, {{101, 111}, {110, 120}}, true);
    EXPECT_EQ(layer.tool, 0);
    EXPECT_EQ(r->width, 60);
}

TEST_F(DrawingEditor, TextsAndLinesAreMovedNotResizedByTheirHandles) {
    auto* line = new DrawingLine(0, NoColor, 2);
    line->points = {{20, 20}, {80, 20}};
    line->UpdateBounds();
    ASSERT_TRUE(layer.Append(line));
    layer.OnCommand(4502);
    layer.Select(0);
    int zone = -1;
    EXPECT_EQ(layer.HitTest(POINT{60, 21}, &zone), 0);
    EXPECT_EQ(zone, kZoneBody);
    // Outside its bounds the press deselects.
    Gesture(POINT{200, 200}, {});
    EXPECT_EQ(layer.currentIndex, -1);
    EXPECT_EQ(layer.current, nullptr);
}

TEST_F(DrawingEditor, TheLoopEndsWhenTheProgramQuitsAndDropsOtherKeys) {
    layer.OnCommand(4504);
    PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 60));
    PostQuitMessage(7);
    ASSERT_TRUE(layer.TrackPointer(POINT{40, 40}));
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(layer.GetAt(0)->width, 20);

    // Keys other than Escape are dropped: the gesture goes on to the release.
    PostMessageW(window, WM_KEYDOWN, 'A', 0);
    PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(90, 70));
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(90, 70));
    ASSERT_TRUE(layer.TrackPointer(POINT{70, 50}));
    ASSERT_EQ(layer.GetCount(), 2);
    EXPECT_EQ(layer.GetAt(1)->width, 20);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
}

TEST_F(DrawingEditor, CommandsDeleteReorderAndClear) {
    AddRect(0, 0, 10, 10);
    AddRect(20, 0, 10, 10);
    AddRect(40, 0, 10, 10);
    DrawingObject* first = layer.GetAt(0);
    const unsigned beeps = platform::BeepCount();
    layer.OnCommand(4507);   // nothing selected: a beep only
    EXPECT_EQ(platform::BeepCount(), beeps + 1);
    EXPECT_EQ(layer.GetCount(), 3);
    EXPECT_EQ(layer.modified, 0);

    layer.Select(2);
    layer.OnCommand(4512);   // already at the front: no change
    EXPECT_EQ(layer.modified, 0);
    layer.Select(0);
    layer.OnCommand(4512);
    EXPECT_EQ(layer.GetAt(2), first);
    EXPECT_EQ(layer.currentIndex, 2);
    EXPECT_EQ(layer.modified, 1);   // the stored order changed
    layer.OnCommand(4515);
    EXPECT_EQ(layer.GetAt(1), first);
    layer.OnCommand(4513);
    EXPECT_EQ(layer.GetAt(0), first);
    EXPECT_EQ(layer.current, first);

    PopupMenu menu(nullptr);
    layer.BuildMenu(&menu);
    MenuItemList* root = menu.GetRoot();
    ASSERT_EQ(root->GetCount(), 3);
    ASSERT_NE(root->GetItem(0)->submenu, nullptr);
    EXPECT_EQ(root->GetItem(0)->submenu->GetCount(), 4);
    EXPECT_EQ(root->GetItem(1)->commandId, 4517u);
    EXPECT_EQ(root->GetItem(2)->commandId, 1478u);

    layer.OnCommand(4516);
    EXPECT_EQ(layer.GetCount(), 2);
    EXPECT_EQ(layer.currentIndex, -1);
    layer.OnCommand(1478);
    EXPECT_EQ(layer.GetCount(), 0);
    EXPECT_FALSE(layer.OnCommand(4600));
    layer.OnCommand(4501);
    EXPECT_EQ(layer.drawingActive, 0);
    EXPECT_EQ(layer.tool, 0);
}

}  // namespace
