/*
 * Checks threads, critical sections and interlocked operations with real threads. Thread
 * procedures report back through atomics in a structure on the test's stack, so a test must not
 * return before the thread's body has ended. Termination here does not kill: the handle is
 * signalled with the given code while the body runs on, and ThreadBodyEnded tells when it has
 * really finished. Where order matters, the tests use events or wait with Eventually until a
 * thread is known to be blocked, rather than sleeping for a guessed time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/Eventually.h"
#include "platform/threads.h"

namespace {

using platform::testing::Eventually;

// Atomic because the new thread writes these while the test reads them.
struct Probe {
    std::atomic<DWORD> seenId{0};
    std::atomic<int> ran{0};
};

DWORD ReturnsFortyTwo(LPVOID p) {
    auto* probe = static_cast<Probe*>(p);
    probe->seenId = GetCurrentThreadId();
    probe->ran = 1;
    return 42;
}

// The suspend count starts at 1, and both calls return the count before the change: suspending
// gives 1 and makes it 2, the first resume gives 2 and leaves 1, and the second gives 1 and lets
// the thread run.
TEST(Threads, SuspendedThreadRunsAfterLastResumeAndSignalsItsEnd) {
    Probe probe;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReturnsFortyTwo, &probe, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(SuspendThread(thread), 1u);       // count 2
    EXPECT_EQ(ResumeThread(thread), 2u);
    EXPECT_EQ(probe.ran.load(), 0);
    EXPECT_EQ(ResumeThread(thread), 1u);        // now it runs
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(probe.ran.load(), 1);
    EXPECT_EQ(probe.seenId.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // An ended thread has no suspend count left, so resuming answers 0; once the handle is closed
    // the same call fails with 0xFFFFFFFF.
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(ResumeThread(thread), 0xFFFFFFFFu);
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
}

DWORD ExitsEarly(LPVOID p) {
    ExitThread(7);
    static_cast<Probe*>(p)->ran = 1;    // never reached
    return 0;
}

TEST(Threads, ExitThreadEndsTheThreadWithItsCode) {
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, ExitsEarly, &probe, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(probe.ran.load(), 0);
    EXPECT_TRUE(platform::ThreadBodyEnded(thread));
    CloseHandle(thread);
}

// One priority is seen on two scales, in both of which a lower number is more urgent. Normal is
// 251 on the fine scale, HIGHEST (1) is 249 and ABOVE_NORMAL is 250. A fine value such as 100 lies
// above what the coarse scale can express and reads there as TIME_CRITICAL.
TEST(Threads, PrioritiesAreRecordedInBothScales) {
    HANDLE self = GetCurrentThread();
    // The test changes the priority of the thread it runs on, so the old value is kept and put
    // back further down.
    const int saved = CeGetThreadPriority(self);
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(saved, 251);
    EXPECT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(self), 1);
    EXPECT_EQ(CeGetThreadPriority(self), 249);
    EXPECT_TRUE(CeSetThreadPriority(self, 250));
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_TRUE(CeSetThreadPriority(self, 100));
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(CeGetThreadPriority(self), 100);
    EXPECT_FALSE(SetThreadPriority(self, 8));
    EXPECT_FALSE(SetThreadPriority(self, -1));
    EXPECT_FALSE(CeSetThreadPriority(self, 256));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The refused values 8, -1 and 256 have left the priority as it was.
    EXPECT_EQ(CeGetThreadPriority(self), 100);
    EXPECT_TRUE(CeSetThreadPriority(self, saved));
    EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x7777)), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(CeGetThreadQuantum(self), 100u);
    EXPECT_TRUE(CeSetThreadQuantum(self, 50));
    EXPECT_EQ(CeGetThreadQuantum(self), 50u);
    CeSetThreadQuantum(self, 100);

    // A created thread's priority is its own.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The gate holds the thread until its priority has been set from outside; it then returns the
    // priority it sees for itself as its exit code.
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID g) -> DWORD {
        WaitForSingleObject(static_cast<HANDLE>(g), INFINITE);
        return static_cast<DWORD>(GetThreadPriority(GetCurrentThread()));
    }, gate, 0, nullptr);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    SetEvent(gate);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, static_cast<DWORD>(THREAD_PRIORITY_BELOW_NORMAL));
    CloseHandle(thread);
    CloseHandle(gate);
}

// -1 means that the thread has not got that far, which tells a missing answer from a no (0).
struct Stuck {
    HANDLE release;
    std::atomic<int> abandonedSeen{-1};
    std::atomic<int> accessRefused{-1};
};

DWORD BlocksUntilReleased(LPVOID p) {
    auto* s = static_cast<Stuck*>(p);
    WaitForSingleObject(s->release, INFINITE);
    s->abandonedSeen = platform::IsCurrentThreadAbandoned() ? 1 : 0;
    s->accessRefused = platform::BeginOwnerAccess() ? 0 : 1;
    return 5;
}

TEST(Threads, TerminateAbandonsInsteadOfKilling) {
    Stuck stuck;
    stuck.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, BlocksUntilReleased, &stuck, 0, nullptr);
    // Terminating only once the thread is seen waiting on the event makes sure that it is caught
    // in the middle of its body.
    ASSERT_TRUE(Eventually([&] { return platform::WaiterCount(stuck.release) == 1; }));
    EXPECT_TRUE(TerminateThread(thread, 0xFFFFFFFFu));
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_FALSE(platform::ThreadBodyEnded(thread));    // still running, not killed
    SetEvent(stuck.release);
    // The thread still writes to stuck, which lives on this stack, so its body must end before the
    // results are read and the handles closed.
    ASSERT_TRUE(Eventually([&] { return platform::ThreadBodyEnded(thread); }));
    EXPECT_EQ(stuck.abandonedSeen.load(), 1);
    EXPECT_EQ(stuck.accessRefused.load(), 1);
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0xFFFFFFFFu);                       // the thread's own code does not replace it
    EXPECT_TRUE(TerminateThread(thread, 1));            // an ended thread: nothing more
    CloseHandle(thread);
    CloseHandle(stuck.release);
}

// step is a counter shared by both threads; the number each draws from it shows which acted first.
struct Holder {
    HANDLE inside;
    HANDLE go;
    HANDLE after;
    std::atomic<int> step{0};
    std::atomic<int> endedAccessAt{0};
};

DWORD HoldsOwnerAccess(LPVOID p) {
    auto* h = static_cast<Holder*>(p);
    if (!platform::BeginOwnerAccess()) return 1;
    SetEvent(h->inside);
    WaitForSingleObject(h->go, INFINITE);
    // The number is drawn before access ends, so TerminateThread cannot return and draw a lower
    // one.
    h->endedAccessAt = ++h->step;
    platform::EndOwnerAccess();
    WaitForSingleObject(h->after, INFINITE);
    return platform::BeginOwnerAccess() ? 2 : 3;
}

TEST(Threads, TerminateWaitsWhileTheThreadTouchesOwnerState) {
    Holder h;
    h.inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    h.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    h.after = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, HoldsOwnerAccess, &h, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(h.inside, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    std::atomic<int> terminatedAt{0};
    // TerminateThread is called from a thread of its own because it blocks until access ends, and
    // the test has to go on to set the event that allows that.
    std::thread terminator([&] {
        TerminateThread(thread, 9);
        terminatedAt = ++h.step;
    });
    // TerminateThread waits on the thread while it touches its owner's state.
    ASSERT_TRUE(Eventually([&] { return platform::WaiterCount(thread) == 1; }));
    EXPECT_EQ(terminatedAt.load(), 0);
    SetEvent(h.go);
    terminator.join();
    // The holder draws 1 and the terminator 2; the other way round, termination would not have
    // waited.
    EXPECT_LT(h.endedAccessAt.load(), terminatedAt.load());
    SetEvent(h.after);
    ASSERT_TRUE(Eventually([&] { return platform::ThreadBodyEnded(thread); }));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    // Terminate's 9 stays, whichever code the body returns afterwards.
    EXPECT_EQ(code, 9u);
    CloseHandle(thread);
    CloseHandle(h.inside);
    CloseHandle(h.go);
    CloseHandle(h.after);
}

TEST(Threads, TerminatedBeforeStartNeverRuns) {
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, ReturnsFortyTwo, &probe, CREATE_SUSPENDED, nullptr);
    EXPECT_TRUE(TerminateThread(thread, 3));
    // Even a thread that never ran has a body to wait for: the probe must outlive it.
    ASSERT_TRUE(Eventually([&] { return platform::ThreadBodyEnded(thread); }));
    EXPECT_EQ(probe.ran.load(), 0);
    CloseHandle(thread);
}

TEST(CriticalSections, RecursiveAndExclusive) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));          // recursive
    EXPECT_EQ(cs.depth, 2);
    LeaveCriticalSection(&cs);
    std::atomic<int> tried{-1};
    // The section is held once by the test's thread, so the attempt fails, and the stray leave
    // must change neither owner nor depth.
    std::thread other([&] {
        tried = TryEnterCriticalSection(&cs);
        LeaveCriticalSection(&cs);                      // not the owner: nothing changes
    });
    other.join();
    EXPECT_EQ(tried.load(), 0);
    EXPECT_EQ(cs.owner, GetCurrentThreadId());
    EXPECT_EQ(cs.depth, 1);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(cs.owner, 0u);
    std::thread again([&] {
        tried = TryEnterCriticalSection(&cs);
        LeaveCriticalSection(&cs);
    });
    again.join();
    EXPECT_EQ(tried.load(), 1);

    // Each round reads and writes the plain counter in two steps, so without the lock updates
    // would be lost and the sum would fall short of 4 times 2000.
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                EnterCriticalSection(&cs);
                long seen = counter;
                counter = seen + 1;
                LeaveCriticalSection(&cs);
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, 8000);
    DeleteCriticalSection(&cs);
}

// Increment and decrement return the new value; the exchange, compare and add calls return the one
// before. Adding -3 to 20 therefore answers 20 and leaves 17.
TEST(Interlocked, ResultsAndAtomicity) {
    LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 10), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 20, 9), 10);   // no match: unchanged
    EXPECT_EQ(v, 10);
    EXPECT_EQ(InterlockedCompareExchange(&v, 20, 10), 10);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(InterlockedExchangeAdd(&v, -3), 20);
    EXPECT_EQ(v, 17);
    int a = 0, b = 0;
    PVOID p = &a;
    EXPECT_EQ(InterlockedExchangePointer(&p, &b), &a);
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &a, &a), &b);
    EXPECT_EQ(p, &b);
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &a, &b), &b);
    EXPECT_EQ(p, &a);

    // Four threads add 5000 each without a lock; any increment that was not atomic could make the
    // total less than 20000.
    LONG shared = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) InterlockedIncrement(&shared);
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(shared, 20000);
}

}  // namespace
