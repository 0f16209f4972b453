// Touch scrolling of an element's overflowing children: the scroller made by
// layout, drags injected through the gesture recogniser, flings and bounces
// run in the host's animation loop on the manual clock, scrolled repaints.
#include <gtest/gtest.h>

#include "gui/ElementScroller.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/Eventually.h"

#include <thread>

namespace {

using platform::PointerAction;

class ElementScrollerTest : public HostTestDevice {
protected:
    static constexpr int kRows = 20, kRowStep = 30, kRowHeight = 24, kListTop = 30, kListHeight = 200;

    void SetUp() override {
        HostTestDevice::SetUp();
        WriteSkin("Scroll.zpk", ScrollLayout());
        scrollSkin = new Skin;
        ASSERT_TRUE(scrollSkin->Load(u"Scroll", &factory));
        MakeHost();
        LayoutNode* node = FindSkinLayout(scrollSkin, "Page");
        ASSERT_NE(node, nullptr);
        page = new Element(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
        page->SetRect(nullptr);   // lays the page out: the rows overflow the list
        list = page->FindByName("List", 2048, 1);
        ASSERT_NE(list, nullptr);
        Pump();
    }
    void TearDown() override {
        DestroyHost();
        delete scrollSkin;
        scrollSkin = nullptr;
        HostTestDevice::TearDown();
    }

    skinc::LayoutWriter ScrollLayout() {
        skinc::LayoutWriter l;
        const uint16_t white = l.AddFill(l.AddBrush(0xFFFFFFFFu));
        const uint16_t black = l.AddFill(l.AddBrush(0xFF000000u));
        auto rect = [&](int16_t x, int16_t y, uint16_t w, uint16_t h) { return AddRect(l, x, y, w, h); };
        auto node = [](auto... fields) { return Node(fields...); };
        const int pageNode = l.AddNode(0, node(2078, "Page", 0, ELEMENT_VISIBLE, white));
        const int listNode = l.AddNode(
            pageNode, node(2048, "List", rect(0, kListTop, 240, kListHeight), ELEMENT_VISIBLE | ELEMENT_SCROLL_Y, white));
        for (int i = 0; i < kRows; ++i)
            l.AddNode(listNode, node(2048, "Row", rect(20, static_cast<int16_t>(i * kRowStep), 200, kRowHeight),
                                     ELEMENT_VISIBLE, black));
        return l;
    }

    KineticScroller* Scroller() const { return list->FindScroller(); }
    LONG Position() const { return Scroller()->GetPosition().y; }
    Element* Row(int i) const { return list->GetChild(i); }

    // Reports a gesture event to the element the way the recogniser does.
    DWORD Send(Element* target, DWORD code, int x, int y) {
        InputEvent e{};
        e.x = e.previousX = e.currentX = x;
        e.y = e.previousY = e.currentY = y;
        e.code = code;
        return target->OnInput(&e);
    }
    // A vertical drag on row 2 in steps of dy every 10 ms (no release).
    void Drag(int y0, int dy, int steps) {
        Send(Row(2), INPUT_PRESS, 100, y0);
        Send(Row(2), INPUT_DRAG_START | (dy < 0 ? INPUT_UP : INPUT_DOWN), 100, y0);
        for (int i = 1; i <= steps; ++i) {
            platform::AdvanceClock(10);
            Send(Row(2), INPUT_MOVE | (dy < 0 ? INPUT_UP : INPUT_DOWN), 100, y0 + i * dy);
        }
    }
    void Release(int y, DWORD directions) {
        platform::testing::ClockPusher pusher;   // the frames sleep between them
        Send(Row(2), INPUT_RELEASE | directions, 100, y);
    }
    // Is the screen black at the middle of row i's place after a scroll of dy?
    static bool RowDrawnAt(int i, int dy) {
        const int y = kListTop + i * kRowStep - dy + kRowHeight / 2;
        return DarkPixels(RECT{100, y, 101, y + 1}) == 1;
    }

    Skin* scrollSkin = nullptr;
    Element* list = nullptr;
};

TEST_F(ElementScrollerTest, OverflowingChildrenGetAScrollerThatLeavesWhenTheyFit) {
    ElementScroller* scroller = list->FindScroller();
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(Row(5)->FindScroller(), scroller);   // children find their parent's
    EXPECT_EQ(page->FindScroller(), nullptr);
    EXPECT_EQ(scroller->GetAxisMode(), KineticScroller::kVertical);
    EXPECT_GT(scroller->GetRangeEnd().y, 0);
    EXPECT_EQ(scroller->GetRangeEnd().x, 0);
    // A press on a child asks for vertical drags (plus the child's own click).
    EXPECT_EQ(Send(Row(2), INPUT_PRESS, 100, 100), GESTURE_CLICK | GESTURE_VERTICAL);

    // Without the overflowing rows the scroller is deleted at the next layout.
    while (list->GetChildCount() > 2) list->RemoveChild(list->GetChild(list->GetChildCount() - 1));
    list->SetRect(nullptr);
    EXPECT_EQ(list->FindScroller(), nullptr);
    EXPECT_EQ(Send(Row(1), INPUT_PRESS, 100, 100), GESTURE_CLICK);
}

TEST_F(ElementScrollerTest, AnInjectedDragMovesTheChildrenByTheFingersDistance) {
    ASSERT_TRUE(RowDrawnAt(3, 0));
    // One move at a time (the queue keeps only the newest waiting move); the
    // clock stands still, so the release has no velocity and nothing flings.
    platform::InjectPointer(PointerAction::Down, 100, 200);
    std::thread script([this] {
        platform::InjectPointer(PointerAction::Move, 100, 180);   // the drag starts here
        EXPECT_TRUE(platform::testing::Eventually([this] { return Scroller()->GetMotionState() != 0; }));
        for (int y = 160; y >= 100; y -= 20) {
            platform::InjectPointer(PointerAction::Move, 100, y);
            EXPECT_TRUE(platform::testing::Eventually([this, y] { return Position() == 180 - y; }));
        }
        platform::InjectPointer(PointerAction::Up, 100, 100);
    });
    Pump();   // the press runs the tracking loop until the release
    script.join();
    Pump();
    EXPECT_EQ(Position(), 80);
    EXPECT_EQ(Row(3)->GetRect().top, kListTop + 3 * kRowStep - 80);
    EXPECT_EQ(Scroller()->GetMotionState(), 0u);
    // The scrolled pixels reached the screen.
    EXPECT_TRUE(RowDrawnAt(4, 80));
    const int gap = kListTop + 4 * kRowStep - 80 + kRowHeight + 2;   // between rows 4 and 5
    EXPECT_EQ(DarkPixels(RECT{100, gap, 101, gap + 1}), 0);
}

TEST_F(ElementScrollerTest, AFlingGoesOnAfterTheReleaseAndComesToRestInTheRange) {
    Drag(200, -3, 6);   // 300 pixels per second upward
    EXPECT_EQ(Position(), 18);
    Release(182, INPUT_UP);
    KineticScroller* s = Scroller();
    EXPECT_GT(Position(), 18 + 200);   // most of the fling's 298 pixels
    EXPECT_LT(Position(), s->GetRangeEnd().y);
    EXPECT_EQ(s->GetPhase(), 0);
    EXPECT_EQ(s->GetMotionState(), 0u);
    EXPECT_EQ(Row(0)->GetRect().top, kListTop - Position());
    EXPECT_TRUE(RowDrawnAt(12, Position()));
}

TEST_F(ElementScrollerTest, APullPastTheTopHalvesTheMoveAndBouncesBack) {
    Drag(60, 30, 8);   // 240 pixels down from the top
    // The finger is followed up to the overscroll allowance, then held there.
    EXPECT_EQ(Position(), Scroller()->GetDragLimits().top);
    EXPECT_GT(Position(), -240);
    Release(300, INPUT_DOWN);
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(Scroller()->GetMotionState(), 0u);
    EXPECT_EQ(Row(0)->GetRect().top, kListTop);
    EXPECT_TRUE(RowDrawnAt(0, 0));
}

TEST_F(ElementScrollerTest, ScrollIntoViewMovesByTheMissingPart) {
    RECT below = Row(8)->GetRect();   // 8 * 30 + 24 below the list's top
    list->ScrollIntoView(&below);
    EXPECT_EQ(Position(), below.bottom - list->GetRect().bottom);
    RECT above = Row(1)->GetRect();
    list->ScrollIntoView(&above);
    EXPECT_EQ(Row(1)->GetRect().top, list->GetRect().top);
    const LONG before = Position();
    RECT inside = Row(3)->GetRect();
    list->ScrollIntoView(&inside);
    EXPECT_EQ(Position(), before);
    EXPECT_TRUE(RowDrawnAt(3, Position()));
}

}  // namespace
