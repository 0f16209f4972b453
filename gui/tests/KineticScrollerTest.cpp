// The kinetic scroller on the manual clock: following the finger, the release
// velocity, the decelerating fling and the bounce back into the range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gui/KineticScroller.h"
#include "gui/VelocityTracker.h"
#include "platform/clock.h"

namespace {

// Runs the frames at once, 30 ms of clock apart, and records what the owner hears.
class TestScroller : public KineticScroller {
public:
    struct Change {
        POINT point;
        int phase;
    };

    void RunFrames() override {
        ++runs;
        for (int i = 0; i < 10000 && GetPhase(); ++i) {
            platform::AdvanceClock(30);
            Step();
            speeds.push_back(GetSpeed());
            if (blockAfterFrames >= 0 && ++frames >= blockAfterFrames) blocked = true;
        }
    }
    bool IsBlocked() override { return blocked; }
    void BeginBounce() override { SetPhase(kBounce); }
    BOOL OnPositionChange(POINT point, int phase) override {
        changes.push_back({point, phase});
        return refuse ? FALSE : TRUE;
    }

    std::vector<POINT> Moves() const {
        std::vector<POINT> moves;
        for (const Change& c : changes)
            if (c.phase == kChangeMove) moves.push_back(c.point);
        return moves;
    }
    int Count(int phase) const {
        int n = 0;
        for (const Change& c : changes) n += c.phase == phase;
        return n;
    }

    std::vector<Change> changes;
    std::vector<int> speeds;   // after each frame
    bool refuse = false;
    bool blocked = false;
    int blockAfterFrames = -1;
    int frames = 0;
    int runs = 0;
};

class Scroller : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseManualClock(100000);
        const RECT view{0, 0, 480, 600};
        // 480 x 20000 content, vertical scrolling, 100 pixels of overscroll.
        scroller.SetGeometry(SIZE{480, 20000}, &view, KineticScroller::kVertical, 0, 100);
    }
    void TearDown() override { platform::UseRealClock(); }

    DWORD Send(DWORD code, LONG x, LONG y) {
        POINT press{-1, -1};
        scroller.HandlePointer(&code, POINT{x, y}, &press);
        return code;
    }
    // A vertical drag from y0 through steps of dy every ms milliseconds, then a release.
    void Drag(LONG y0, LONG dy, int steps, DWORD ms, DWORD releaseDelay = 0) {
        const DWORD dir = dy < 0 ? 0x80 : 0x40;
        Send(KineticScroller::kPress, 100, y0);
        Send(KineticScroller::kDragStart | dir, 100, y0);
        LONG y = y0;
        for (int i = 0; i < steps; ++i) {
            platform::AdvanceClock(ms);
            y += dy;
            Send(KineticScroller::kMove | dir, 100, y);
        }
        platform::AdvanceClock(releaseDelay);
        Send(KineticScroller::kRelease | dir, 100, y);
    }

    TestScroller scroller;
};

TEST(VelocityTracker, MeasuresTheNewestRunWithinItsWindowAgainstTheFinger) {
    platform::UseManualClock(5000);
    VelocityTracker tracker;
    double vx, vy;
    tracker.AddPoint(0, 0);
    tracker.GetVelocity(&vx, &vy);
    EXPECT_EQ(vx, 0);
    EXPECT_EQ(vy, 0);

    // The finger moves right 10 px and up 20 px every 10 ms: the position goes the other way.
    for (int i = 1; i <= 5; ++i) {
        platform::AdvanceClock(10);
        tracker.AddPoint(10.0 * i, -20.0 * i);
    }
    tracker.GetVelocity(&vx, &vy);
    EXPECT_DOUBLE_EQ(vx, -1000);
    EXPECT_DOUBLE_EQ(vy, 2000);

    // A turn: only the newest run of one sign counts.
    tracker.Reset();
    const double xs[] = {0, 50, 100, 150, 140, 130};
    for (double x : xs) {
        platform::AdvanceClock(10);
        tracker.AddPoint(x, 0);
    }
    tracker.GetVelocity(&vx, &vy);
    EXPECT_DOUBLE_EQ(vx, 1000);

    // At most 6 pairs: the early slow pairs do not dilute a fast end.
    tracker.Reset();
    double x = 0;
    for (int i = 0; i < 10; ++i) {
        platform::AdvanceClock(10);
        x += i < 3 ? 1 : 30;
        tracker.AddPoint(x, 0);
    }
    tracker.GetVelocity(&vx, &vy);
    EXPECT_DOUBLE_EQ(vx, -3000);

    // Samples more than 300 ms older than the newest do not count.
    tracker.Reset();
    tracker.AddPoint(0, 0);
    platform::AdvanceClock(301);
    tracker.AddPoint(0, 500);
    tracker.GetVelocity(&vx, &vy);
    EXPECT_EQ(vy, 0);
    platform::UseRealClock();
}

TEST(VelocityTracker, SamplesOfOneTickAreSkippedAndTheRingKeepsTheNewest) {
    platform::UseManualClock(5000);
    VelocityTracker tracker;
    tracker.AddPoint(0, 0);
    tracker.AddPoint(0, 40);   // same tick
    platform::AdvanceClock(10);
    tracker.AddPoint(0, 50);
    tracker.AddPoint(0, 90);   // same tick
    double vx, vy;
    tracker.GetVelocity(&vx, &vy);
    EXPECT_TRUE(std::isfinite(vy));
    EXPECT_DOUBLE_EQ(vy, -1000);   // only the pair 10 ms apart: 10 px

    // Only equal ticks: no speed at all rather than an infinite one.
    tracker.Reset();
    tracker.AddPoint(0, 0);
    tracker.AddPoint(0, 100);
    tracker.GetVelocity(&vx, &vy);
    EXPECT_EQ(vy, 0);

    tracker.Reset();
    for (int i = 0; i < 25; ++i) {
        platform::AdvanceClock(10);
        tracker.AddPoint(i, 2.0 * i);
    }
    EXPECT_EQ(tracker.GetCount(), VelocityTracker::kCapacity);
    EXPECT_EQ(tracker.Newest().x, 24);
    tracker.GetVelocity(&vx, &vy);
    EXPECT_DOUBLE_EQ(vx, -100);
    EXPECT_DOUBLE_EQ(vy, -200);
    platform::UseRealClock();
}

TEST_F(Scroller, FollowsTheFingerAndSetPositionAsksTheOwnerOnlyForANewPoint) {
    Send(KineticScroller::kPress, 100, 500);
    EXPECT_EQ(scroller.GetMotionState(), 0u);
    Send(KineticScroller::kDragStart | 0x80, 100, 500);
    EXPECT_EQ(scroller.GetMotionState(), 0x800080u);
    ASSERT_EQ(scroller.changes.size(), 1u);
    EXPECT_EQ(scroller.changes[0].phase, KineticScroller::kChangeBegin);

    Send(KineticScroller::kMove | 0x80, 130, 420);   // x is not an axis of this scroller
    EXPECT_EQ(scroller.GetPosition().x, 0);
    EXPECT_EQ(scroller.GetPosition().y, 80);

    scroller.changes.clear();
    EXPECT_FALSE(scroller.SetPosition(POINT{0, 80}, 1));
    EXPECT_TRUE(scroller.changes.empty());
    scroller.refuse = true;
    EXPECT_FALSE(scroller.SetPosition(POINT{0, 90}, 1));
    EXPECT_EQ(scroller.GetPosition().y, 80);
    scroller.refuse = false;
    scroller.ScrollAxisTo(200, 0, TRUE);
    EXPECT_EQ(scroller.GetPosition().y, 200);
}

TEST_F(Scroller, ALateReleaseOrASlowOneDoesNotFling) {
    Drag(500, -10, 5, 20, 301);
    EXPECT_EQ(scroller.GetPosition().y, 50);
    EXPECT_EQ(scroller.runs, 0);
    EXPECT_EQ(scroller.GetMotionState(), 0u);
    EXPECT_EQ(scroller.Count(KineticScroller::kChangeEnd), 1);   // Stop told the owner

    // 3 px in 201 ms is 14.9 px per second, just under the least fling speed.
    scroller.changes.clear();
    Send(KineticScroller::kPress, 100, 500);
    Send(KineticScroller::kDragStart | 0x80, 100, 500);
    platform::AdvanceClock(201);
    Send(KineticScroller::kMove | 0x80, 100, 497);
    Send(KineticScroller::kRelease | 0x80, 100, 497);
    EXPECT_EQ(scroller.runs, 0);
    EXPECT_EQ(scroller.GetPosition().y, 53);
}

TEST_F(Scroller, AFastFlingIsCappedAndDeceleratesToItsEnd) {
    // 20 samples at 10000 px per second upwards.
    Drag(2000, -100, 19, 10);
    EXPECT_EQ(scroller.runs, 1);
    const double logBase = std::log(5.0);
    EXPECT_DOUBLE_EQ(scroller.GetFlingVelocityY(), 4000 * 1.6 / logBase);
    EXPECT_EQ(scroller.GetFlingVelocityX(), 0);
    EXPECT_EQ(scroller.GetFlingDuration(), 3040u);

    const std::vector<POINT> moves = scroller.Moves();
    const LONG start = 1900;   // where the finger left it
    ASSERT_GT(moves.size(), 100u);
    // The fling's frames: each moves less than the one before, never backwards.
    std::vector<LONG> fling;
    for (const POINT& p : moves)
        if (p.y > start) fling.push_back(p.y);
    ASSERT_GT(fling.size(), 100u);   // 25 ms of motion per frame over 3040 ms
    LONG previousStep = 1 << 30;
    for (size_t i = 1; i < fling.size(); ++i) {
        const LONG step = fling[i] - fling[i - 1];
        EXPECT_GE(step, 0);
        EXPECT_LE(step, previousStep + 1) << i;   // truncation may wobble by a pixel
        previousStep = step;
    }
    const LONG total = static_cast<LONG>((1 - std::pow(5.0, -3.04)) * 4000 * 1.6 / logBase);
    EXPECT_EQ(fling.back(), start + total);
    EXPECT_EQ(scroller.GetPosition().y, start + total);
    EXPECT_EQ(scroller.GetMotionState(), 0u);
    EXPECT_EQ(scroller.GetPhase(), 0);
    EXPECT_EQ(scroller.Count(KineticScroller::kChangeEnd), 1);
}

TEST_F(Scroller, AFlingPastTheEndSpringsBackToIt) {
    const RECT view{0, 0, 480, 600};
    scroller.SetGeometry(SIZE{480, 1000}, &view, KineticScroller::kVertical, 0, 100);   // range end 400
    Drag(700, -50, 6, 10);
    EXPECT_EQ(scroller.GetPosition().y, 400);
    EXPECT_EQ(scroller.GetMotionState(), 0u);
    LONG highest = 0;
    for (const POINT& p : scroller.Moves()) highest = std::max(highest, p.y);
    EXPECT_GT(highest, 400);   // it went past the end and came back
}

TEST_F(Scroller, BouncesBackFromRestInShrinkingSteps) {
    scroller.PutPosition(POINT{0, -100});
    EXPECT_EQ(scroller.StartBounceBack(TRUE), 0x800080u);
    EXPECT_EQ(scroller.GetPhase(), KineticScroller::kBounce);
    scroller.Step();
    EXPECT_EQ(scroller.GetPosition().y, -77);   // step -25, less its decrement 2
    scroller.RunFrames();
    EXPECT_EQ(scroller.GetPosition().y, 0);
    EXPECT_EQ(scroller.GetMotionState(), 0u);
    const std::vector<POINT> moves = scroller.Moves();
    ASSERT_GE(moves.size(), 4u);
    EXPECT_EQ(moves[1].y - moves[0].y, 21);
    // In range at rest there is nothing to do; without the start flag neither.
    EXPECT_EQ(scroller.StartBounceBack(TRUE), 0u);
    scroller.PutPosition(POINT{0, -50});
    EXPECT_EQ(scroller.StartBounceBack(FALSE), 0u);
}

TEST_F(Scroller, DraggingPastALimitIsHalvedAndClamped) {
    const RECT view{0, 0, 480, 600};
    scroller.SetGeometry(SIZE{480, 1000}, &view, KineticScroller::kVertical, 0, 100);   // limits -100 .. 1100
    Send(KineticScroller::kPress, 100, 300);
    Send(KineticScroller::kDragStart | 0x40, 100, 300);
    Send(KineticScroller::kMove | 0x40, 100, 390);   // position -90
    EXPECT_EQ(scroller.GetPosition().y, -90);
    Send(KineticScroller::kMove | 0x40, 100, 420);   // -120 wanted: halved to -105, clamped to -100
    EXPECT_EQ(scroller.GetPosition().y, -100);
    Send(KineticScroller::kRelease | 0x40, 100, 420);
    EXPECT_EQ(scroller.runs, 1);
    EXPECT_EQ(scroller.GetPosition().y, 0);
}

TEST_F(Scroller, ADiagonalDragWithBothAxesFreeClampsEachAxis) {
    const RECT view{0, 0, 100, 100};
    scroller.SetGeometry(SIZE{300, 200}, &view, KineticScroller::kVertical | KineticScroller::kHorizontal, 0, 20);
    EXPECT_EQ(scroller.GetAxisMode(), KineticScroller::kHorizontal | KineticScroller::kVertical |
                                          KineticScroller::kBothAxesFree);
    EXPECT_EQ(scroller.GetRangeEnd().x, 200);
    EXPECT_EQ(scroller.GetRangeEnd().y, 100);
    Send(KineticScroller::kPress, 50, 50);
    Send(KineticScroller::kDragStart | 0x80 | 0x20, 50, 50);
    Send(KineticScroller::kMove | 0xA0, 30, 10);
    EXPECT_EQ(scroller.GetPosition().x, 20);
    EXPECT_EQ(scroller.GetPosition().y, 40);
    Send(KineticScroller::kMove | 0xA0, -670, -490);   // even halved, both go past their limits
    EXPECT_EQ(scroller.GetPosition().x, 320);   // content width + overscroll
    EXPECT_EQ(scroller.GetPosition().y, 220);
}

TEST_F(Scroller, ADragThatCannotScrollDropsItsDirection) {
    const RECT view{0, 0, 480, 600};
    scroller.SetGeometry(SIZE{480, 500}, &view, KineticScroller::kVertical, 0, 0);   // content fits
    Send(KineticScroller::kPress, 100, 300);
    EXPECT_EQ(Send(KineticScroller::kDragStart | 0x80, 100, 300), KineticScroller::kDragStart);
    EXPECT_EQ(scroller.GetMotionState(), 0u);
    Send(KineticScroller::kMove | 0x80, 100, 200);
    EXPECT_EQ(scroller.GetPosition().y, 0);
}

TEST_F(Scroller, ABlockedFlingStopsAndTheSpeedDecays) {
    scroller.blockAfterFrames = 10;
    Drag(2000, -20, 10, 10);   // 2000 px per second
    EXPECT_EQ(scroller.frames, 11);   // the frame after the block stops it
    EXPECT_EQ(scroller.GetMotionState(), 0u);
    EXPECT_EQ(scroller.GetSpeed(), 0);

    // While it ran its speed fell by the deceleration base per second: 2000 px per
    // second (stored as 1988) is a fifth of that 1000 ms (40 frames) later.
    ASSERT_GE(scroller.speeds.size(), 10u);
    EXPECT_NEAR(scroller.speeds[0], 1988 * std::pow(5.0, -0.025), 1);
    for (size_t i = 1; i < 10; ++i) EXPECT_LT(scroller.speeds[i], scroller.speeds[i - 1]);

    TestScroller free;
    const RECT view{0, 0, 480, 600};
    free.SetGeometry(SIZE{480, 20000}, &view, KineticScroller::kVertical, 0, 100);
    DWORD code = KineticScroller::kPress;
    POINT press;
    free.HandlePointer(&code, POINT{0, 3000}, &press);
    code = KineticScroller::kDragStart | 0x80;
    free.HandlePointer(&code, POINT{0, 3000}, &press);
    for (int i = 1; i <= 10; ++i) {
        platform::AdvanceClock(10);
        code = KineticScroller::kMove | 0x80;
        free.HandlePointer(&code, POINT{0, 3000 - 20 * i}, &press);
    }
    code = KineticScroller::kRelease | 0x80;
    free.HandlePointer(&code, POINT{0, 2800}, &press);
    ASSERT_GT(free.speeds.size(), 40u);
    EXPECT_NEAR(free.speeds[39], 1988 / 5.0, 1);
}

TEST_F(Scroller, GeometryShrinksTheViewByTheMarginAndDefaultsTheOverscroll) {
    const RECT view{10, 20, 250, 340};
    scroller.SetGeometry(SIZE{240, 1000}, &view, KineticScroller::kVertical | KineticScroller::kHorizontal, 5, -1);
    EXPECT_EQ(scroller.GetViewRect().left, 15);
    EXPECT_EQ(scroller.GetViewRect().bottom, 335);
    EXPECT_EQ(scroller.GetRangeEnd().x, 10);   // 240 - 230
    EXPECT_EQ(scroller.GetRangeEnd().y, 690);
    EXPECT_EQ(scroller.GetDragLimits().top, -279);   // 9/10 of 310
    EXPECT_EQ(scroller.GetDragLimits().bottom, 1279);
    scroller.PutPosition(POINT{3, 3});
    scroller.SetGeometry(SIZE{100, 100}, &view, KineticScroller::kVertical, -1, 0);   // keeps the margin
    EXPECT_EQ(scroller.GetViewRect().left, 15);
    EXPECT_EQ(scroller.GetPosition().y, 0);
    EXPECT_EQ(scroller.GetAxisMode(), 0u);
}

}  // namespace
