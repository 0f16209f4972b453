// The scroll view: scroller geometry and drag answers, repaint by moving
// pixels (only the exposed strip is drawn), timers that are not its own.
#include <gtest/gtest.h>

#include "gui/Canvas.h"
#include "gui/ScrollView.h"
#include "gui/testing/HostTestDevice.h"

namespace {

// Content of horizontal stripes, 10 pixels black and 10 white, that records
// what it was asked to draw.
class StripeView : public ScrollView {
public:
    explicit StripeView(const RECT& rect) : ScrollView(&rect, 55, nullptr) {
        ModifyStyle(ELEMENT_POINTER_TRANSPARENT, ELEMENT_SCROLL_Y, 0);
    }
    void DrawContent(Canvas* canvas, const RECT* clip) override {
        drawnRows += clip->bottom - clip->top;
        const int y0 = GetScroller().GetPosition().y;
        for (int y = clip->top; y < clip->bottom; ++y) {
            const bool black = ((y - m_rect.top + y0) / 10) % 2 == 0;
            RECT line{clip->left, y, clip->right, y + 1};
            canvas->FillRect(&line, black ? 0xFF000000u : 0xFFFFFFFFu);
        }
    }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER) timers.push_back(static_cast<UINT>(wParam));
        return ScrollView::OnMessage(message, wParam, lParam);
    }
    Element* CreateIndicator(BOOL vertical, int) override {
        return vertical && withIndicator ? new Element(nullptr, 0, nullptr) : nullptr;
    }
    int drawnRows = 0;
    bool withIndicator = false;
    std::vector<UINT> timers;
};

// A child that counts its timer messages.
class TimerChild : public Element {
public:
    TimerChild() : Element(nullptr, 0, nullptr) {}
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER) ++ticks;
        return Element::OnMessage(message, wParam, lParam);
    }
    int ticks = 0;
};

class ScrollViewTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        MakeHost();
        AttachPage();
        view = static_cast<StripeView*>(body->AddChild(new StripeView(RECT{0, 40, 240, 240}), 1));
        const SIZE content{240, 2000};
        ASSERT_TRUE(view->UpdateScroller(&content, 0, -1));
        view->Invalidate(nullptr);
        Pump();
    }
    // Is every screen row of the view what a full redraw at the position gives?
    bool StripesMatch(int position) {
        for (int y = 40; y < 240; ++y) {
            const bool black = ((y - 40 + position) / 10) % 2 == 0;
            if ((DarkPixels(RECT{120, y, 121, y + 1}) == 1) != black) return false;
        }
        return true;
    }
    StripeView* view = nullptr;
};

TEST_F(ScrollViewTest, TheScrollerScrollsBothAxesAndPressesAskForDrags) {
    ViewScroller& s = view->GetScroller();
    EXPECT_EQ(s.GetAxisMode(), KineticScroller::kHorizontal | KineticScroller::kVertical |
                                   KineticScroller::kBothAxesFree);
    EXPECT_EQ(s.GetRangeEnd().y, 2000 - 200);
    InputEvent press{};
    press.code = INPUT_PRESS;
    EXPECT_EQ(view->OnInput(&press) & INPUT_DIRECTIONS, INPUT_DIRECTIONS);
    s.PutPosition(POINT{0, 77});
    EXPECT_EQ(s.QueryValue(1), 77);
    EXPECT_EQ(s.QueryValue(3), 1);
    EXPECT_EQ(s.QueryValue(9), 0);
    // Without a scroll style there is no geometry.
    view->ModifyStyle(ELEMENT_SCROLL_Y, 0, 0);
    const SIZE content{240, 2000};
    EXPECT_FALSE(view->UpdateScroller(&content, 0, -1));
    EXPECT_EQ(s.GetAxisMode(), 0u);
}

TEST_F(ScrollViewTest, ScrollingMovesThePixelsAndDrawsOnlyTheExposedStrip) {
    ASSERT_TRUE(StripesMatch(0));
    for (int position : {7, 30, 25, 160}) {
        SCOPED_TRACE(position);
        const int before = view->GetScroller().GetPosition().y;
        view->drawnRows = 0;
        ASSERT_TRUE(view->GetScroller().SetPosition(POINT{0, position}, 1));
        EXPECT_EQ(view->drawnRows, std::abs(position - before));
        EXPECT_TRUE(StripesMatch(position));
    }
}

TEST_F(ScrollViewTest, TimersThatAreNotTheViewsOwnPassOnToItsChildren) {
    TimerChild* child = static_cast<TimerChild*>(view->AddChild(new TimerChild, 1));
    EXPECT_EQ(view->OnMessage(WM_TIMER, 4321, 0), 0);
    EXPECT_EQ(child->ticks, 1);
    // The auto-hide timer is the view's own: armed after a motion, ended at its time.
    view->ModifyViewFlags(0, ScrollView::kAutoHide, 0);
    view->ShowScrollIndicators(-1, 1);   // no indicator shown: nothing to hide
    EXPECT_EQ(view->GetHideTimer(), 0u);
}

TEST_F(ScrollViewTest, AutoHiddenIndicatorsShowWhileMovingAndHideAfterThePause) {
    view->withIndicator = true;
    view->ModifyViewFlags(0, ScrollView::kAutoHide, 0);
    const SIZE content{240, 2000};
    view->UpdateScroller(&content, 0, -1);
    Element* indicator = view->GetVerticalIndicator();
    ASSERT_NE(indicator, nullptr);
    EXPECT_FALSE(indicator->IsVisible());
    ViewScroller& s = view->GetScroller();
    DWORD code = INPUT_PRESS;
    POINT press{100, 100};
    s.HandlePointer(&code, press, &press);
    code = INPUT_DRAG_START | INPUT_UP;
    s.HandlePointer(&code, POINT{100, 100}, &press);
    EXPECT_TRUE(indicator->IsVisible());   // the motion began
    s.Stop();                              // ... and ended: the pause starts
    ASSERT_NE(view->GetHideTimer(), 0u);
    platform::AdvanceClock(1999);
    Pump();
    EXPECT_TRUE(indicator->IsVisible());
    platform::AdvanceClock(1);
    Pump();
    EXPECT_FALSE(indicator->IsVisible());
    EXPECT_EQ(view->GetHideTimer(), 0u);
    // Content that fits removes the indicator.
    const SIZE small{240, 100};
    view->UpdateScroller(&small, 0, -1);
    EXPECT_EQ(view->GetVerticalIndicator(), nullptr);
    EXPECT_EQ(view->GetChildCount(), 0);
}

}  // namespace
