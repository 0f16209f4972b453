#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"

namespace {

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { platform::UseRealClock(); }
};

TEST_F(ClockTest, TickCountWrapsAt32Bits) {
    platform::UseManualClock(0xFFFFFFF0ULL);
    DWORD before = GetTickCount();
    platform::AdvanceClock(0x20);
    DWORD after = GetTickCount();
    EXPECT_EQ(before, 0xFFFFFFF0u);
    EXPECT_EQ(after, 0x10u);
    EXPECT_EQ(static_cast<DWORD>(after - before), 0x20u);   // elapsed time survives the wrap
}

TEST_F(ClockTest, SleepOnManualClockAdvancesIt) {
    platform::UseManualClock(1000);
    Sleep(250);
    EXPECT_EQ(GetTickCount(), 1250u);
}

TEST_F(ClockTest, TimedWaitEndsWhenManualTimePasses) {
    platform::UseManualClock(0);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread advancer([] {
        for (int i = 0; i < 50; ++i) {
            platform::AdvanceClock(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::unique_lock<std::mutex> lock(m);
    auto realStart = std::chrono::steady_clock::now();
    bool ok = platform::WaitOnClock(lock, cv, 3000, [&] { return done; });
    lock.unlock();
    advancer.join();
    EXPECT_FALSE(ok);
    EXPECT_GE(GetTickCount(), 3000u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2));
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
    EXPECT_EQ(local.wHour, 16);

    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wDay, 14);
    EXPECT_EQ(back.wMilliseconds, 535);
    FILETIME lft{};
    FileTimeToLocalFileTime(&ft, &lft);
    EXPECT_EQ(platform::FileTimeValue(lft) - platform::FileTimeValue(ft), 36000000000ULL);

    SYSTEMTIME bad = st;
    bad.wMonth = 4;
    bad.wDay = 31;
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
}

TEST_F(ClockTest, FileTimeEpoch) {
    EXPECT_EQ(platform::UnixMsToFileTime(0), 116444736000000000ULL);
    EXPECT_EQ(platform::FileTimeToUnixMs(116444736000000000ULL + 10000), 1);
    FILETIME a = platform::MakeFileTime(5), b = platform::MakeFileTime(1ULL << 33);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

}  // namespace
