// The gesture recogniser on the manual clock with injected pen input: taps,
// double taps, long presses, drags, two-point gestures, timers while the pen
// is down and the commands elements send.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "gui/testing/HostTestDevice.h"
#include "platform/registry.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/Eventually.h"

namespace {

using platform::PointerAction;

// Answers a chosen mask to presses and records every event; releases go on
// to the default reaction, which sends the commands.
class GestureElement : public Element {
public:
    // ModifyStyle clears the flags of its first argument and sets those of its second. The element
    // therefore stops being transparent to the pen and can take the focus, which the tap test
    // checks after each press.
    GestureElement(const RECT& rect, UINT id, DWORD answer) : Element(&rect, id, nullptr), mask(answer) {
        ModifyStyle(ELEMENT_POINTER_TRANSPARENT, ELEMENT_KEY_NAVIGABLE, 0);
    }
    // Each event is stored by value, so the record keeps what the element saw at that moment even
    // if the caller goes on changing the same event. The vector grows before eventCount does, and
    // script threads look only at the counter.
    DWORD OnInput(InputEvent* event) override {
        events.push_back(*event);
        ++eventCount;
        // Only the top four bits name the kind of event here, so a press with extra flags in the
        // lower bits would still be answered with the mask.
        if ((event->code & 0xF0000000u) == INPUT_PRESS) {
            pressed = true;
            return mask;
        }
        // This is a bit test, not an equality, because a touch can end in several codes: the tests
        // wait for this flag and then find a click, a double tap, a long press or a release with
        // direction bits as the last event.
        if (event->code & INPUT_RELEASE) released = true;
        return Element::OnInput(event);
    }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER) {
            // For WM_TIMER the wParam is the timer's id, so the list shows which timers reached
            // this element and how often.
            timers.push_back(static_cast<UINT>(wParam));
            ++timerCount;
        }
        return Element::OnMessage(message, wParam, lParam);
    }
    // An element without events gives 0, so a failed wait shows up as a wrong code instead of a
    // read from an empty vector.
    DWORD LastCode() const { return events.empty() ? 0 : events.back().code; }
    int Presses() const {
        int n = 0;
        for (const InputEvent& e : events) n += (e.code & 0xF0000000u) == INPUT_PRESS;
        return n;
    }
    // The answer to a press tells the recogniser which gestures to look for, so each test picks
    // its behaviour through this value.
    DWORD mask;
    std::vector<InputEvent> events;
    std::vector<UINT> timers;
    // Script threads poll pressed, timerCount and eventCount while the message loop runs, so these
    // have to be atomic. The two vectors have no lock: read them only on the test's own thread.
    std::atomic<bool> pressed{false};
    std::atomic<bool> released{false};
    std::atomic<int> timerCount{0};
    std::atomic<int> eventCount{0};
};

class GestureTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        MakeHost();
        AttachPage();
    }
    void TearDown() override {
        // Destroying or reassigning a joinable std::thread ends the process, and the script still
        // uses the element, so it has to finish before the base class tears down. Tests that
        // joined it themselves skip this.
        if (script.joinable()) script.join();
        // The two-point test creates this key. Left behind, it could change what later tests see;
        // where it was never created the call just fails and the result is ignored.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\HTC\\TouchGL\\Pinch");
        HostTestDevice::TearDown();
    }
    // The default rectangle covers the points most tests press, such as (50, 180) and (60, 200). A
    // test that presses elsewhere must pass its own.
    GestureElement* Add(DWORD mask, UINT id = 77, RECT rect = RECT{20, 150, 220, 250}) {
        return static_cast<GestureElement*>(body->AddChild(new GestureElement(rect, id, mask), 1));
    }
    // Dispatches until the element got its release (the tracking loop runs inside).
    void RunUntilReleased(GestureElement* e) {
        MSG m;
        // The flag is checked before GetMessageW, which would otherwise block on an empty queue
        // after the release. A WM_QUIT also ends the loop, and is then used up.
        while (!e->released && GetMessageW(&m, nullptr, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Once the element has the press: the clock moves, then the script's input comes.
    void AfterPress(GestureElement* e, uint64_t ms, std::function<void()> input) {
        // The captures are copies because AfterPress returns before the thread has done its work.
        // The previous script must be joined before this assignment, which is why the loops over
        // cases join at the end of each round.
        script = std::thread([e, ms, input] {
            EXPECT_TRUE(platform::testing::Eventually([e] { return e->pressed.load(); }));
            // The clock moves only after the element has the press and before the input is
            // injected, so ms is the time the pen is held.
            platform::AdvanceClock(ms);
            input();
        });
    }
    std::thread script;
};

TEST_F(GestureTest, TapsAreClicksOnlyWhenQuickAndClose) {
    struct Case {
        const char* what;
        uint64_t held;
        int dx;
        DWORD code;
    };
    // The cases sit on both sides of the two limits: 100 ms still makes a click and 250 ms does
    // not; a drift of 8 pixels is accepted and one of 12 is not. In the last case the pen lifts at
    // x 58, yet the click must report 50.
    const Case cases[] = {{"quick tap", 100, 0, INPUT_CLICK},
                          {"slow tap", 250, 0, INPUT_RELEASE},
                          {"tap that wandered", 100, 12, INPUT_RELEASE},
                          {"tap a little off", 100, 8, INPUT_CLICK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GestureElement* e = Add(GESTURE_CLICK);
        // The host is shared by all the cases, so commands of an earlier tap would spoil the count
        // below.
        host->commands.clear();
        platform::InjectPointer(PointerAction::Down, 50, 180);
        AfterPress(e, c.held, [c] { platform::InjectPointer(PointerAction::Up, 50 + c.dx, 180); });
        RunUntilReleased(e);
        script.join();
        EXPECT_EQ(e->LastCode(), c.code);
        // The queue is emptied before the commands are counted, so the check that a slow tap sends
        // none covers posted ones too.
        Pump();
        if (c.code == INPUT_CLICK) {
            EXPECT_EQ(e->events.back().currentX, 50);   // a click reports the press point
            ASSERT_EQ(host->commands.size(), 1u);
            EXPECT_EQ(host->commands[0].first, MAKEWPARAM(77, COMMAND_CLICK));
        } else {
            EXPECT_TRUE(host->commands.empty());
        }
        EXPECT_FALSE(GetUiStateFlags() & kUiPointerTracked);
        EXPECT_EQ(body->GetFocusedChild(), e);   // the press gave it the focus
        body->RemoveChild(e);
    }
}

TEST_F(GestureTest, ASecondPressWithinTheDoubleTapTimeIsADoubleTap) {
    GestureElement* e = Add(GESTURE_CLICK | GESTURE_DOUBLE_TAP);
    // The clock is manual and stands still until the script moves it, so this is also the time of
    // the first press.
    const DWORD start = GetTickCount();
    platform::InjectPointer(PointerAction::Down, 60, 200);
    platform::InjectPointer(PointerAction::Up, 61, 201);
    // The recogniser sleeps on the queue until 400 ms after the press; the
    // second press comes 300 ms after the first.
    script = std::thread([start] {
        // Seeing start + 400 as the next deadline shows that the first tap is over and the
        // recogniser is waiting for a second one. Only then may the clock move.
        EXPECT_TRUE(platform::testing::Eventually([start] {
            uint64_t deadline = 0;
            return platform::NextClockDeadline(&deadline) && deadline == start + 400u;
        }));
        platform::AdvanceClock(300);
        // The second press is 5 pixels off in each direction and comes 300 ms after the first,
        // inside both the distance and the 400 ms.
        platform::InjectPointer(PointerAction::Down, 65, 205);
        platform::InjectPointer(PointerAction::Up, 65, 205);
    });
    RunUntilReleased(e);
    script.join();
    EXPECT_EQ(e->LastCode(), INPUT_DOUBLE_TAP);
    Pump();
    EXPECT_EQ(e->Presses(), 1);   // the second press never reached the window
    ASSERT_EQ(host->commands.size(), 1u);
    EXPECT_EQ(host->commands[0].first, MAKEWPARAM(77, COMMAND_DOUBLE_TAP));
    // The command carries the place of the first press, (60, 200), not that of the second at (65,
    // 205).
    EXPECT_EQ(host->commands[0].second, MAKELPARAM(60, 200));
}

TEST_F(GestureTest, ASingleTapWithDoubleTapsWantedIsAClickOnceTheDoubleTapTimeHasPassed) {
    GestureElement* e = Add(GESTURE_CLICK | GESTURE_DOUBLE_TAP);
    const DWORD start = GetTickCount();
    platform::InjectPointer(PointerAction::Down, 60, 200);
    platform::InjectPointer(PointerAction::Up, 60, 200);
    script = std::thread([start] {
        // Only a waiting recogniser registers its deadline: a busy poll would leave the clock here.
        EXPECT_TRUE(platform::testing::Eventually([start] {
            uint64_t deadline = 0;
            return platform::NextClockDeadline(&deadline) && deadline == start + 400u;
        }));
        platform::AdvanceClock(400);
    });
    RunUntilReleased(e);
    script.join();
    EXPECT_EQ(e->LastCode(), INPUT_CLICK);
    // Nothing else moves the clock, so the wait lasted exactly the double-tap time counted from
    // the press.
    EXPECT_EQ(GetTickCount() - start, 400u);
    // A second press farther away than the double-tap distance is a press of its own.
    e->released = false;
    e->pressed = false;
    const DWORD second = GetTickCount();
    platform::InjectPointer(PointerAction::Down, 60, 200);
    platform::InjectPointer(PointerAction::Up, 60, 200);
    // This press is 90 pixels from the first and is already queued, so it must end the first wait
    // without any clock movement.
    platform::InjectPointer(PointerAction::Down, 150, 200);
    platform::InjectPointer(PointerAction::Up, 150, 200);
    RunUntilReleased(e);
    EXPECT_EQ(e->LastCode(), INPUT_CLICK);
    EXPECT_EQ(GetTickCount(), second);   // the waiting press ended the wait at once
    e->released = false;
    {
        platform::testing::ClockPusher pusher;   // the second press waits out its double-tap time
        RunUntilReleased(e);
    }
    // One press comes from the first part and two from the second: unlike the second press of a
    // double tap, the distant one reaches the element.
    EXPECT_EQ(e->Presses(), 3);
    EXPECT_EQ(e->LastCode(), INPUT_CLICK);
}

TEST_F(GestureTest, HoldingGivesALongPress) {
    GestureElement* e = Add(GESTURE_CLICK | GESTURE_LONG_PRESS);
    platform::InjectPointer(PointerAction::Down, 50, 180);
    // Clicks are asked for as well, but after 450 ms the touch must come out as a long press.
    AfterPress(e, 450, [] { platform::InjectPointer(PointerAction::Up, 50, 180); });
    RunUntilReleased(e);
    EXPECT_EQ(e->LastCode(), INPUT_LONG_PRESS);
    Pump();
    EXPECT_TRUE(host->commands.empty());   // the default reaction sends nothing for it
}

TEST_F(GestureTest, DragsStartInTheDirectionTheyShow) {
    struct Case {
        const char* what;
        DWORD mask;
        int dx, dy;
        DWORD start;
    };
    // A much smaller axis is dropped: 30 across and 8 down is just right, while -30 and -20 keep
    // both left and up. With only vertical drags wanted, the 40 pixels across count for nothing.
    // Nine pixels are too few for a drag, but two are enough with GESTURE_FINE.
    const Case cases[] = {
        {"right, a little down", GESTURE_HORIZONTAL | GESTURE_VERTICAL, 30, 8, INPUT_DRAG_START | INPUT_RIGHT},
        {"steeply down", GESTURE_HORIZONTAL | GESTURE_VERTICAL, 30, 130, INPUT_DRAG_START | INPUT_DOWN},
        {"diagonal up left", GESTURE_HORIZONTAL | GESTURE_VERTICAL, -30, -20, INPUT_DRAG_START | INPUT_LEFT | INPUT_UP},
        {"vertical only", GESTURE_VERTICAL, 40, -30, INPUT_DRAG_START | INPUT_UP},
        {"below the threshold", GESTURE_HORIZONTAL, 9, 0, INPUT_MOVE},
        {"fine threshold", GESTURE_HORIZONTAL | GESTURE_FINE, 2, 0, INPUT_DRAG_START | INPUT_RIGHT},
        {"raw tracking", GESTURE_RAW, -30, 0, INPUT_MOVE},
        {"raw with clicks becomes drags", GESTURE_RAW | GESTURE_CLICK, -30, 0, INPUT_DRAG_START | INPUT_LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The taller rectangle contains the press at (100, 60). The vertical-only case then moves
        // to y 30, above the element, and its events must still arrive.
        GestureElement* e = Add(c.mask, 77, RECT{20, 40, 220, 300});
        platform::InjectPointer(PointerAction::Down, 100, 60);
        // One move at a time: the queue keeps only the latest of waiting moves.
        script = std::thread([e, c] {
            // The count to wait for is 1 for the press, 2 after the first move and 3 after the
            // second. Without these waits the moves could merge and the total of four events would
            // not hold.
            auto after = [e](int n) {
                EXPECT_TRUE(platform::testing::Eventually([e, n] { return e->eventCount.load() >= n; }));
            };
            after(1);
            platform::InjectPointer(PointerAction::Move, 100 + c.dx, 60 + c.dy);
            after(2);
            platform::InjectPointer(PointerAction::Move, 100 + c.dx + 1, 60 + c.dy);
            after(3);
            platform::InjectPointer(PointerAction::Up, 100 + c.dx + 1, 60 + c.dy);
        });
        RunUntilReleased(e);
        script.join();
        ASSERT_EQ(e->events.size(), 4u);
        EXPECT_EQ(e->events[1].code, c.start);
        // A started drag keeps its direction bits on later moves and on the release; a drag to the
        // right continues as INPUT_MOVE | INPUT_RIGHT. Cases that start with a plain INPUT_MOVE
        // have no direction to carry.
        const DWORD direction = (c.start & INPUT_DRAG_START) ? (c.start & INPUT_DIRECTIONS) : 0;
        EXPECT_EQ(e->events[2].code, INPUT_MOVE | direction);
        // The previous point is that of the last move, not of the press: 130 and then 131 in the
        // first case.
        EXPECT_EQ(e->events[2].previousX, 100 + c.dx);
        EXPECT_EQ(e->events[2].currentX, 100 + c.dx + 1);
        if (direction || (c.mask & GESTURE_RAW)) {
            EXPECT_EQ(e->events[3].code, INPUT_RELEASE | direction);
        }
        body->RemoveChild(e);
    }
}

TEST_F(GestureTest, TwoPointMessagesArePointerInputOnlyWithThePinchKey) {
    GestureElement* e = Add(GESTURE_CLICK | GESTURE_SECOND_MOVES);
    // The second point travels in wParam and the first in lParam, so this means (50, 180) with a
    // second finger at (120, 220).
    PostMessageW(window, HOST_TWO_POINT_START, MAKEWPARAM(120, 220), MAKELPARAM(50, 180));
    Pump();
    EXPECT_TRUE(e->events.empty());

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\HTC\\TouchGL\\Pinch", 0, nullptr, 0, 0, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_FALSE(IsPinchGestureKeyPresent());   // looked for once per run
    // Setting the state to -1 drops the remembered answer, so the next question looks at the
    // registry again and finds the new key.
    Framework().SetPinchKeyState(-1);
    EXPECT_TRUE(IsPinchGestureKeyPresent());
    PostMessageW(window, HOST_TWO_POINT_START, MAKEWPARAM(120, 220), MAKELPARAM(50, 180));
    PostMessageW(window, HOST_TWO_POINT_MOVE, MAKEWPARAM(140, 240), MAKELPARAM(45, 175));
    // This start carries slightly different points, 51 and 121, so that the checks below can tell
    // that the event goes back to 50 and 120.
    PostMessageW(window, HOST_TWO_POINT_START, MAKEWPARAM(121, 221), MAKELPARAM(51, 181));
    PostMessageW(window, HOST_TWO_POINT_END, MAKEWPARAM(140, 240), MAKELPARAM(45, 175));
    RunUntilReleased(e);
    ASSERT_EQ(e->events.size(), 4u);
    EXPECT_EQ(e->events[0].code, INPUT_PRESS | INPUT_TWO_POINT);
    EXPECT_EQ(e->events[0].secondX, 120);
    EXPECT_EQ(e->events[0].secondY, 220);
    EXPECT_EQ(e->events[1].code, INPUT_SECOND_MOVE);
    EXPECT_EQ(e->events[1].secondPreviousX, 120);
    EXPECT_EQ(e->events[1].secondCurrentX, 140);
    EXPECT_EQ(e->events[1].currentX, 45);
    // A further start sets the event back to the first press.
    EXPECT_EQ(e->events[2].code, INPUT_PRESS_AGAIN);
    EXPECT_EQ(e->events[2].currentX, 50);
    EXPECT_EQ(e->events[2].secondCurrentX, 120);
    EXPECT_EQ(e->events[3].code & 0xF0000000u, INPUT_RELEASE);
}

TEST_F(GestureTest, TimersWhileThePenIsDown) {
    GestureElement* tracked = Add(GESTURE_CLICK, 77);
    GestureElement* other = Add(GESTURE_CLICK, 78, RECT{20, 260, 220, 300});
    tracked->SetTimer(5, 100);
    other->SetTimer(6, 100);
    platform::InjectPointer(PointerAction::Down, 50, 180);
    AfterPress(tracked, 150, [tracked, other] {
        // The lift waits until both timers have fired. At 150 ms each 100 ms timer has come due
        // once and not twice, which the one-entry lists below rely on.
        EXPECT_TRUE(platform::testing::Eventually([&] { return tracked->timerCount > 0 && other->timerCount > 0; }));
        platform::InjectPointer(PointerAction::Up, 50, 180);
    });
    RunUntilReleased(tracked);
    // Both timers fired while the pen was down: each reached its own element.
    EXPECT_EQ(tracked->timers, std::vector<UINT>{5});
    EXPECT_EQ(other->timers, std::vector<UINT>{6});
    EXPECT_EQ(tracked->LastCode(), INPUT_CLICK);
}

TEST_F(GestureTest, DisabledElementsBeepAndAQuitEndsTheTracking) {
    GestureElement* e = Add(GESTURE_CLICK);
    e->ModifyStyle(0, ELEMENT_DISABLED, 0);
    // The counter is global to the platform, so only the difference counts.
    const unsigned beeps = platform::BeepCount();
    platform::InjectPointer(PointerAction::Down, 50, 180);
    platform::InjectPointer(PointerAction::Up, 50, 180);
    Pump();
    EXPECT_EQ(platform::BeepCount(), beeps + 1);
    EXPECT_TRUE(e->events.empty());

    e->ModifyStyle(ELEMENT_DISABLED, 0, 0);
    platform::InjectPointer(PointerAction::Down, 50, 180);
    HWND target = window;
    AfterPress(e, 10, [target] { PostMessageW(target, WM_COMMAND, MAKEWPARAM(RecordingHost::kQuitCommand, 4), 0); });
    MSG m;
    // The tracking loop runs inside this one dispatch. RunUntilReleased would not do, since no
    // release comes and its GetMessageW would swallow the quit that is checked below.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
    DispatchMessageW(&m);
    script.join();
    EXPECT_EQ(e->events.size(), 1u);   // no release after a quit
    EXPECT_FALSE(GetUiStateFlags() & kUiPointerTracked);
    // The quit that ended the tracking must still be there for the outer loop, with its exit code
    // 4.
    ASSERT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 4u);
}

}  // namespace
