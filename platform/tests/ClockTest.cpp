/*
 * Drives the platform clock by hand and checks tick counts, sleeping, timed waits and the
 * conversions between time formats. A test sets a manual time, starts threads that block on it,
 * waits until ClockWaiterCount shows them registered and only then advances the time. Skipping
 * that wait would let a thread compute its deadline from a time already moved on. The clock is
 * shared by the process, so the fixture returns to the real one after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/Eventually.h"

namespace {

using platform::testing::Eventually;

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { platform::UseRealClock(); }
};

TEST_F(ClockTest, TickCountWrapsAt32Bits) {
    platform::UseManualClock(0xFFFFFFF0ULL);
    DWORD before = GetTickCount();
    // 0xFFFFFFF0 + 0x20 is 0x100000010, of which the 32-bit tick count keeps 0x10. Unsigned
    // subtraction wraps the same way and still gives 0x20.
    platform::AdvanceClock(0x20);
    DWORD after = GetTickCount();
    EXPECT_EQ(before, 0xFFFFFFF0u);
    EXPECT_EQ(after, 0x10u);
    EXPECT_EQ(static_cast<DWORD>(after - before), 0x20u);   // elapsed time survives the wrap
}

TEST_F(ClockTest, SleepOnAManualClockBlocksUntilTheClockReachesItsDeadline) {
    platform::UseManualClock(1000);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Sleep(250);
        woke = true;
    });
    ASSERT_TRUE(Eventually([] { return platform::ClockWaiterCount() == 1; }));
    uint64_t next = 0;
    ASSERT_TRUE(platform::NextClockDeadline(&next));
    // The deadline is absolute: the start time 1000 plus the 250 asked for.
    EXPECT_EQ(next, 1250u);
    EXPECT_EQ(GetTickCount(), 1000u);                   // sleeping never moves the clock
    platform::AdvanceClock(249);
    EXPECT_EQ(platform::ClockWaiterCount(), 1u);        // still asleep: a wake sets `woke` only after leaving
    EXPECT_FALSE(woke.load());
    platform::AdvanceClock(1);
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(GetTickCount(), 1250u);
    EXPECT_EQ(platform::ClockWaiterCount(), 0u);

    Sleep(0);                                           // no deadline, no wait
    EXPECT_EQ(platform::ClockWaiterCount(), 0u);
}

TEST_F(ClockTest, GoingBackToTheRealClockReleasesSleepers) {
    platform::UseManualClock(0);
    std::thread sleeper([] { Sleep(60000); });
    ASSERT_TRUE(Eventually([] { return platform::ClockWaiterCount() == 1; }));
    platform::UseRealClock();
    // Manual time stays at 0 here, so the join can return only because the switch of clocks
    // released the sleeper.
    sleeper.join();
    EXPECT_EQ(platform::ClockWaiterCount(), 0u);
}

TEST_F(ClockTest, TimedWaitEndsExactlyWhenManualTimeReachesItsDeadline) {
    platform::UseManualClock(0);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // -1 means the wait has not returned yet, 0 that it timed out, 1 that its condition held.
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(m);
        result = platform::WaitOnClock(lock, cv, 3000, [&] { return done; }) ? 1 : 0;
    });
    ASSERT_TRUE(Eventually([] { return platform::ClockWaiterCount() == 1; }));
    platform::AdvanceClock(2999);
    EXPECT_EQ(result.load(), -1);
    platform::AdvanceClock(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0);

    // A wait that is satisfied in time answers true and leaves no deadline behind.
    std::thread satisfied([&] {
        std::unique_lock<std::mutex> lock(m);
        // The clock stands at 3000 now, so this deadline is 6000 and is not reached; only the
        // change of done can end the wait.
        result = platform::WaitOnClock(lock, cv, 3000, [&] { return done; }) ? 1 : 0;
    });
    ASSERT_TRUE(Eventually([] { return platform::ClockWaiterCount() == 1; }));
    {
        // The flag changes under the mutex the waiter uses, so the change cannot fall between its
        // check of done and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> guard(m);
        done = true;
    }
    cv.notify_all();
    satisfied.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(platform::ClockWaiterCount(), 0u);
}

TEST_F(ClockTest, APusherStepsFromDeadlineToDeadlineAndWaitsForWokenThreads) {
    platform::UseManualClock(0);
    // Two sleepers with interleaved deadlines: each wakes at exactly the
    // times it asked for, because the clock stays put while a woken thread
    // is on its way to its next sleep.
    std::vector<uint64_t> fast, slow;
    {
        std::thread a([&] {
            for (int i = 0; i < 10; ++i) {
                Sleep(30);
                fast.push_back(platform::NowMs());
            }
        });
        std::thread b([&] {
            for (int i = 0; i < 4; ++i) {
                Sleep(70);
                slow.push_back(platform::NowMs());
            }
        });
        // Both sleepers must be registered before the pusher starts. If the clock had already
        // stepped to 30 when the second one began, its first wake would come at 100 instead of 70.
        EXPECT_TRUE(Eventually([] { return platform::ClockWaiterCount() == 2; }));
        platform::testing::ClockPusher pusher;
        a.join();
        b.join();
    }
    // The two lists share 210, as 7 * 30 and 3 * 70, so one step of the clock has to wake both
    // threads. Reading the vectors without a lock is fine after the joins.
    EXPECT_EQ(fast, (std::vector<uint64_t>{30, 60, 90, 120, 150, 180, 210, 240, 270, 300}));
    EXPECT_EQ(slow, (std::vector<uint64_t>{70, 140, 210, 280}));
}

TEST_F(ClockTest, SystemAndLocalTime) {
    // 2026-03-14 15:09:26.535 UTC was a Saturday.
    platform::UseManualClock(0, 1773500966535LL, 60);
    SYSTEMTIME st{};
    GetSystemTime(&st);
    EXPECT_EQ(st.wYear, 2026);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 14);
    EXPECT_EQ(st.wDayOfWeek, 6);
    EXPECT_EQ(st.wHour, 15);
    EXPECT_EQ(st.wMinute, 9);
    EXPECT_EQ(st.wSecond, 26);
    EXPECT_EQ(st.wMilliseconds, 535);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    // The last argument given to the clock is the local offset in minutes, so 60 moves hour 15 to
    // 16.
    EXPECT_EQ(local.wHour, 16);

    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wDay, 14);
    EXPECT_EQ(back.wMilliseconds, 535);
    FILETIME lft{};
    FileTimeToLocalFileTime(&ft, &lft);
    // File times count units of 100 nanoseconds: 3600 seconds * 10,000,000 is 36,000,000,000, one
    // hour.
    EXPECT_EQ(platform::FileTimeValue(lft) - platform::FileTimeValue(ft), 36000000000ULL);

    SYSTEMTIME bad = st;
    // April has 30 days, so the date must be refused and not rolled over to the first of May.
    bad.wMonth = 4;
    bad.wDay = 31;
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
}

TEST_F(ClockTest, FileTimeEpoch) {
    // A file time counts from 1601, and this is the distance to the Unix epoch of 1970. One
    // millisecond is 10,000 units.
    EXPECT_EQ(platform::UnixMsToFileTime(0), 116444736000000000ULL);
    EXPECT_EQ(platform::FileTimeToUnixMs(116444736000000000ULL + 10000), 1);
    // The value 1 << 33 has a low word of 0 and a high word of 2, so comparing low words first
    // would wrongly put it before 5.
    FILETIME a = platform::MakeFileTime(5), b = platform::MakeFileTime(1ULL << 33);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

}  // namespace
