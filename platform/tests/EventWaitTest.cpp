/*
 * Checks events and the waits on them: both reset modes, names, waits on one or several objects,
 * time-outs and pulses. Many checks use a zero time-out, so the wait is a probe that returns the
 * state at once. On an auto-reset event a successful probe also consumes the signal, so the order
 * of the probes matters. Where a pulse or a clock step must find a blocked thread, the test first
 * waits until WaiterCount shows it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/testing/Eventually.h"
#include "platform/threads.h"

namespace {

using platform::testing::Eventually;

const DWORD kSignalled = WAIT_OBJECT_0;
const DWORD kTimeout = WAIT_TIMEOUT;

TEST(Events, ManualAndAutoResetWithInitialState) {
    // first and second are the results of two probes in a row on a new event, before anything sets
    // it.
    struct Case { BOOL manual, initial; DWORD first, second; };
    const Case cases[] = {
        {TRUE, TRUE, kSignalled, kSignalled},     // stays signalled
        {FALSE, TRUE, kSignalled, kTimeout},      // a satisfied wait consumes it
        {TRUE, FALSE, kTimeout, kTimeout},
        {FALSE, FALSE, kTimeout, kTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        HANDLE e = CreateEventW(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
        EXPECT_TRUE(SetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), kSignalled);
        // An auto-reset event is already clear after the wait above; for a manual one this call is
        // what clears it.
        EXPECT_TRUE(ResetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), kTimeout);
        CloseHandle(e);
    }
    EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(0x5555)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Events, SameNameAnswersTheSameObjectWhileItLives) {
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"Test/Named");
    // Creation gives a handle in both cases, so the last error is what tells a new object from an
    // existing one. It is read before another call can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateEventW(nullptr, FALSE, TRUE, u"Test/Named");   // flags of the first stay
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(WaitForSingleObject(b, 0), kTimeout);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), kSignalled);
    EXPECT_EQ(WaitForSingleObject(b, 0), kSignalled);   // manual reset, as first made
    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, u"test/named");  // names are exact
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(other, 0), kTimeout);
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(other);
    // The handles to the first object are all closed, so the name is free again and this makes a
    // new, unsignalled event.
    HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, u"Test/Named");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), kTimeout);
    CloseHandle(fresh);
}

TEST(Waits, AnyAnswersTheLowestSignalledIndexAllNeedsEveryObject) {
    HANDLE e[3];
    for (auto& h : e) h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), kTimeout);
    SetEvent(e[2]);
    SetEvent(e[1]);
    // Index 1 wins though e[2] was set first, and only the reported event is consumed, so the next
    // wait still finds index 2.
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), kTimeout);

    SetEvent(e[0]);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), kTimeout);
    EXPECT_EQ(WaitForSingleObject(e[0], 0), kSignalled);   // a failed wait-all consumed nothing
    // e[1] is still set from above; with e[0] and e[2] set again, all three are ready at once.
    SetEvent(e[0]);
    SetEvent(e[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), kSignalled);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), kTimeout);   // all three consumed

    HANDLE twice[2] = {e[0], e[0]};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    HANDLE bad[2] = {e[0], reinterpret_cast<HANDLE>(0x4444)};
    SetEvent(e[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(e[0], 0), kSignalled);   // untouched by the failed wait
    EXPECT_EQ(WaitForMultipleObjects(0, e, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_FAILED);
    for (auto& h : e) CloseHandle(h);
    EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_FAILED);
}

class ManualClockWaits : public testing::Test {
protected:
    void SetUp() override { platform::UseManualClock(1000); }
    void TearDown() override { platform::UseRealClock(); }
};

TEST_F(ManualClockWaits, TimeOutIsMeasuredOnTheClock) {
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The start value is neither of the expected wait results, so reading it back later shows that
    // the thread is still waiting.
    std::atomic<DWORD> result{0xABCDu};
    std::thread waiter([&] { result = WaitForSingleObject(e, 1000); });
    // The waiter must be blocked before the clock moves, or its 1000 ms would run from a later
    // time: begun at 1999, it would end at 2999 and not at 2000.
    ASSERT_TRUE(Eventually([&] { return platform::WaiterCount(e) == 1; }));
    platform::AdvanceClock(999);
    uint64_t deadline = 0;
    ASSERT_TRUE(platform::NextClockDeadline(&deadline));
    EXPECT_EQ(deadline, 2000u);                         // 1 ms still to go
    EXPECT_EQ(result.load(), 0xABCDu);
    platform::AdvanceClock(1);
    waiter.join();
    EXPECT_EQ(result.load(), kTimeout);

    std::thread signalled([&] { result = WaitForSingleObject(e, 5000); });
    ASSERT_TRUE(Eventually([&] { return platform::WaiterCount(e) == 1; }));
    SetEvent(e);
    signalled.join();
    EXPECT_EQ(result.load(), kSignalled);
    EXPECT_EQ(WaitForSingleObject(e, 0), kTimeout);     // the wake consumed the auto-reset signal
    CloseHandle(e);
}

TEST(Waits, ThreadHandleAmongEvents) {
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID s) -> DWORD {
        WaitForSingleObject(static_cast<HANDLE>(s), INFINITE);
        return 0;
    }, stop, 0, nullptr);
    // Nothing sets this event, so the successes below must come from index 1, the thread, whose
    // handle becomes signalled when the thread ends.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[2] = {never, thread};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), kTimeout);
    SetEvent(stop);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);   // stays signalled
    CloseHandle(thread);
    CloseHandle(stop);
    CloseHandle(never);
}

TEST(Events, PulseReleasesTheWaitingThreadsThenResets) {
    for (BOOL manual : {TRUE, FALSE}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        HANDLE e = CreateEventW(nullptr, manual, FALSE, nullptr);
        EXPECT_TRUE(PulseEvent(e));                     // nobody waits: nothing stays signalled
        EXPECT_EQ(WaitForSingleObject(e, 0), kTimeout);
        std::atomic<int> released{0};
        std::thread a([&] { if (WaitForSingleObject(e, INFINITE) == kSignalled) ++released; });
        std::thread b([&] { if (WaitForSingleObject(e, INFINITE) == kSignalled) ++released; });
        // A pulse keeps nothing for a thread that comes later, so both must be blocked by now.
        ASSERT_TRUE(Eventually([&] { return platform::WaiterCount(e) == 2; }));
        PulseEvent(e);
        ASSERT_TRUE(Eventually([&] { return released.load() == (manual ? 2 : 1); }));
        EXPECT_EQ(platform::WaiterCount(e), manual ? 0u : 1u);
        EXPECT_EQ(WaitForSingleObject(e, 0), kTimeout);
        // The pulse let only one thread go; without this the other would wait forever and its join
        // would hang.
        if (!manual) SetEvent(e);                       // let the second one go
        a.join();
        b.join();
        EXPECT_EQ(released.load(), 2);
        CloseHandle(e);
    }
}

}  // namespace
