/*
 * Checks how an animation turns clock ticks into eased progress and how a transition plays on a
 * host window. The plain animation tests call Step with made-up tick values and no canvas, so they
 * need no window. The transition tests build a host and a page first, then let Play run its frames
 * and read colours from the back buffer and the screen. Subclasses record what passes through
 * Apply, StepTo and DrawEffect, and the tests judge those records afterwards.
 */
#include "gui/Animation.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/Canvas.h"
#include "gui/Element.h"
#include "gui/Framework.h"
#include "gui/TransitionAnimation.h"
#include "gui/testing/HostTestDevice.h"
#include "imaging/TransitionEffect.h"
#include "platform/testing/ClockPusher.h"

namespace {

// Records the eased progress of every frame.
class RecordingAnimation : public Animation {
public:
    // The default of 1000 frames is far more than these tests step through, so by default time
    // alone ends the animation.
    RecordingAnimation(Element* target, DWORD duration, int easing, int stopAfter = 1000)
        : Animation(target, duration, easing), m_stopAfter(stopAfter) {}
    // The base's answer is ignored and the frame count decides instead. With stopAfter 2 the first
    // frame answers 1 and the second 0.
    BOOL Apply(Canvas* canvas, double eased) override {
        progress.push_back(eased);
        Animation::Apply(canvas, eased);
        return static_cast<int>(progress.size()) < m_stopAfter;
    }
    // Gets the progress as an integer, where an eased 1.0 arrives as kFullProgress. It answers 1,
    // unlike the base.
    BOOL StepTo(Canvas*, int p) override {
        steps.push_back(p);
        return 1;
    }
    std::vector<double> progress;
    std::vector<int> steps;

private:
    int m_stopAfter;
};

}  // namespace

TEST(AnimationTest, StepsFollowTheClockAndTheEasing) {
    struct Case {
        int easing;
        double middle;
    };
    // These are the values at half time: easing in gives 0.5 squared, 0.25, and easing out mirrors
    // it to 0.75. The number 77 matches none of the named easings and still has to give 0.5.
    const Case cases[] = {{EASE_NONE, 0.5}, {EASE_IN, 0.25}, {EASE_OUT, 0.75}, {EASE_IN_OUT, 0.5}, {EASE_OUT_IN, 0.5},
                          {77, 0.5}};
    for (const Case& c : cases) {
        RecordingAnimation a(nullptr, 300, c.easing);
        // The counter wraps 256 ticks after this start, so the step at +150 lies before the wrap
        // and the one at +310 after it.
        const DWORD start = 0xFFFFFF00u;   // the tick difference is taken across the wrap
        EXPECT_EQ(a.Step(nullptr, start, start), 1);
        EXPECT_EQ(a.Step(nullptr, start + 150, start), 1);
        // 310 of 300 ms is past the end: progress must stop at exactly 1.0 and the answer 0 says
        // that the animation is over.
        EXPECT_EQ(a.Step(nullptr, start + 310, start), 0);
        ASSERT_EQ(a.progress.size(), 3u);
        EXPECT_DOUBLE_EQ(a.progress[0], 0.0) << c.easing;
        EXPECT_DOUBLE_EQ(a.progress[1], c.middle) << c.easing;
        EXPECT_DOUBLE_EQ(a.progress[2], 1.0) << c.easing;
        EXPECT_EQ(a.steps.back(), Animation::kFullProgress);
    }
    // The other quarter points of the in-out curves.
    EXPECT_DOUBLE_EQ(GetEasingFunction(EASE_IN_OUT)(0.25), 0.125);
    // Half time can't tell the linear and the two combined curves apart, as all of them give 0.5
    // there. At a quarter, in-out gives 2 * 0.25 * 0.25 = 0.125, while out-in is already at 0.375.
    EXPECT_DOUBLE_EQ(GetEasingFunction(EASE_IN_OUT)(0.75), 0.875);
    EXPECT_DOUBLE_EQ(GetEasingFunction(EASE_OUT_IN)(0.25), 0.375);
    EXPECT_DOUBLE_EQ(GetEasingFunction(EASE_OUT_IN)(0.75), 0.625);
}

TEST(AnimationTest, ADurationOfZeroEndsAtOnceAtFullProgress) {
    RecordingAnimation a(nullptr, 0, EASE_IN_OUT);
    // Now equals start, so no time has passed, yet the only frame must show the end state and not
    // progress 0.
    EXPECT_EQ(a.Step(nullptr, 5000, 5000), 0);
    ASSERT_EQ(a.progress.size(), 1u);
    EXPECT_EQ(a.progress[0], 1.0);
    EXPECT_EQ(a.steps[0], Animation::kFullProgress);
}

TEST(AnimationTest, AFrameThatAnswersZeroEndsIt) {
    RecordingAnimation a(nullptr, 1000, EASE_NONE, 2);
    EXPECT_EQ(a.Step(nullptr, 0, 0), 1);
    // Only 100 of 1000 ms are over, so this 0 comes from Apply's answer to the second frame and
    // not from the clock.
    EXPECT_EQ(a.Step(nullptr, 100, 0), 0);
    // The base's progress step answers 0 as well.
    Animation plain(nullptr, 1000, EASE_NONE);
    EXPECT_EQ(plain.Step(nullptr, 10, 0), 0);
    EXPECT_EQ(plain.Render(nullptr, nullptr), 1);
}

TEST(AnimationTest, IdsGrowByOneAndTheTargetIsToldOfTheEnd) {
    Element element(nullptr, 0, nullptr);
    DWORD first = 0;
    {
        Animation a(&element, 100, EASE_NONE);
        Animation b(nullptr, 100, EASE_NONE);
        first = a.GetId();
        EXPECT_GE(first, 1u);
        EXPECT_EQ(b.GetId(), first + 1);
        element.SetAnimationId(a.GetId());
    }
    // The element held the id of a, whose destruction at the end of the block must set it back to
    // 0.
    EXPECT_EQ(element.GetAnimationId(), 0u);
}

namespace {

class TransitionTest : public HostTestDevice {
protected:
    // Paints the screen black through the host's canvas: what the old picture shows.
    void PaintScreenBlack() {
        Canvas& canvas = host->GetCanvas();
        // The canvas is given the window's DC before the fill and lets it go at the end. Present
        // copies the black to the window in between.
        ASSERT_TRUE(canvas.GetWindowDC(window, nullptr));
        const RECT all{0, 0, 240, 320};
        canvas.FillRect(&all, 0xFF000000);
        HDC dc = GetDC(window);
        canvas.Present(dc);
        ReleaseDC(window, dc);
        canvas.ReleaseDC(0);
    }
    // Unlike ScreenAt, this returns the colour unmasked, so callers compare it by range.
    static COLORREF ScreenPixel(int x, int y) {
        HDC screen = GetDC(nullptr);
        const COLORREF c = GetPixel(screen, x, y);
        ReleaseDC(nullptr, screen);
        return c;
    }
};

// Looks at the back buffer at each frame of the effect.
class WatchedTransition : public TransitionAnimation {
public:
    using TransitionAnimation::TransitionAnimation;
    // Samples after the base has drawn, so a record shows the finished frame. The two points lie
    // near the left and right edges of the 240 pixel wide window, where a horizontal slide arrives
    // at different times.
    BOOL DrawEffect(Canvas* canvas, int progress) override {
        const BOOL r = TransitionAnimation::DrawEffect(canvas, progress);
        HDC dc = canvas->GetMemoryDC();
        frames.push_back({progress, GetPixel(dc, 15, 100), GetPixel(dc, 225, 100)});
        return r;
    }
    struct Frame {
        int progress;
        COLORREF left, right;
    };
    std::vector<Frame> frames;
};

// Ranges instead of exact values, because a 16-bit screen drops the low bits of a colour.
bool IsYellow(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) < 50; }
bool IsBlack(COLORREF c) { return GetRValue(c) < 50 && GetGValue(c) < 50 && GetBValue(c) < 50; }

}  // namespace

TEST_F(TransitionTest, PlaysTheEffectBetweenWhatWasShownAndTheNewState) {
    // The device is on the manual clock and Play runs all its frames within one call, so time has
    // to be advanced from elsewhere meanwhile.
    platform::testing::ClockPusher pusher;
    MakeHost();
    AttachPage();
    // Must come after the page is attached and right before the transition: the black stands for
    // the old picture, and the yellow body is the new state.
    PaintScreenBlack();
    ASSERT_TRUE(IsBlack(ScreenPixel(15, 100)));
    WatchedTransition t(body, 1, 300);   // the new state slides in from the right
    ASSERT_NE(t.GetEffect(), nullptr);
    EXPECT_TRUE(t.Play());
    ASSERT_GE(t.frames.size(), 3u);
    EXPECT_EQ(t.frames.front().progress, 0);
    EXPECT_TRUE(IsBlack(t.frames.front().left));
    EXPECT_TRUE(IsBlack(t.frames.front().right));
    bool sawMiddle = false;
    for (const auto& f : t.frames) {
        // In this range the sliding edge lies between the two sample points: the left one still
        // shows the old black and the right one already the new yellow.
        if (f.progress > 2000 && f.progress < 8000) {
            EXPECT_TRUE(IsBlack(f.left)) << f.progress;
            EXPECT_TRUE(IsYellow(f.right)) << f.progress;
            sawMiddle = true;
        }
    }
    // Without this the loop above would also pass if no frame had fallen into the middle range.
    EXPECT_TRUE(sawMiddle);
    EXPECT_EQ(t.frames.back().progress, Animation::kFullProgress);
    EXPECT_TRUE(IsYellow(t.frames.back().left));
    // The last frame reached the screen and nothing is left to paint.
    EXPECT_TRUE(IsYellow(ScreenPixel(15, 100)));
    EXPECT_TRUE(IsYellow(ScreenPixel(225, 100)));
    RECT update;
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
    // Both flags belong to the time of playing and must be clear again once Play has returned.
    EXPECT_FALSE(GetUiStateFlags() & kUiAnimationLoop);
    EXPECT_FALSE(host->GetFlags() & HOST_NO_PRESENT);
    EXPECT_EQ(t.GetArea().top, body->GetRect().top);
}

TEST_F(TransitionTest, WithoutAnEffectTheTransitionStillRuns) {
    platform::testing::ClockPusher pusher;
    MakeHost();
    AttachPage();
    WatchedTransition t(body, 0, 90);
    // Effect number 0 gives no effect object, but the frames still run up to full progress.
    EXPECT_EQ(t.GetEffect(), nullptr);
    EXPECT_TRUE(t.Play());
    EXPECT_FALSE(t.frames.empty());
    EXPECT_EQ(t.frames.back().progress, Animation::kFullProgress);
    // A transition of no time plays its one frame.
    WatchedTransition instant(body, 17, 0);
    EXPECT_TRUE(instant.Play());
    ASSERT_EQ(instant.frames.size(), 1u);
    EXPECT_EQ(instant.frames[0].progress, Animation::kFullProgress);
}

TEST_F(TransitionTest, ADimmingElementCoversTheWholeClient) {
    MakeHost();
    AttachPage();
    LayoutNode* node = FindSkinLayout(skin, "Dialog");
    ASSERT_NE(node, nullptr);
    Element dialog(nullptr, 0, node);
    ASSERT_TRUE(dialog.AttachToHost(host, nullptr, node, nullptr, 0));
    TransitionAnimation t(&dialog, 5, 100);
    RECT area{20, 100, 220, 200};
    // The dialog's layout has a dimAlpha of 128, so the area grows from its own 200 x 100
    // rectangle to the full 240 x 320 client.
    t.GetDirtyRect(&area);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, 240);
    EXPECT_EQ(area.bottom, 320);
    // The body's layout sets no dimAlpha, so its rectangle must come back with the top still at
    // 30.
    TransitionAnimation plain(body, 5, 100);
    RECT bodyArea{0, 30, 240, 320};
    plain.GetDirtyRect(&bodyArea);
    EXPECT_EQ(bodyArea.top, 30);
}

TEST(TransitionAnimationTest, NothingPlaysWithoutATargetOrHost) {
    TransitionAnimation none(nullptr, 5, 100);
    EXPECT_FALSE(none.Play());
    Element loose(nullptr, 0, nullptr);
    // The loose element has no host of its own. The check makes sense only while the framework has
    // no current host window either, so it is skipped otherwise.
    if (!Framework().GetCurrentHostWindow()) {
        TransitionAnimation t(&loose, 5, 100);
        EXPECT_FALSE(t.Play());
    }
}
