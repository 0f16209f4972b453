/*
 * Checks the spin lock, the event wrapper and the worker thread, mostly on a manual clock so that
 * time-outs can be measured to the millisecond. A test posts a request as three words, the
 * worker's loop hands them to ProcessRequest, and the test follows progress through the phase, the
 * state bits and the recorded requests. Where code sleeps or waits with a time-out, a ClockPusher
 * has to move the clock, or the wait would not end. Stopping is tried on an idle thread, on a
 * request that polls for the stop and on one that ignores it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/Event.h"
#include "base/SpinLock.h"
#include "base/WorkerThread.h"
#include "platform/clock.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/Eventually.h"

namespace {

using platform::testing::ClockPusher;
using platform::testing::Eventually;

// Time starts at 0 and stands still until something advances it. TearDown goes back to the real
// clock so that tests outside this fixture are not left with a frozen one.
class ManualClock : public testing::Test {
protected:
    void SetUp() override { platform::UseManualClock(0); }
    void TearDown() override { platform::UseRealClock(); }
};

using SpinLocks = ManualClock;

TEST_F(SpinLocks, RecursiveOwnedAndGivesUpAfterASecond) {
    SpinLock lock;
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock());
    // The owner may lock again without blocking; each Lock needs its own Unlock, and ownership
    // ends only when the depth is back to 0.
    EXPECT_EQ(lock.depth, 2);
    lock.Unlock();
    EXPECT_EQ(lock.ownerThreadId, static_cast<LONG>(GetCurrentThreadId()));   // still owned
    std::atomic<int> result{-1};
    // Lock sleeps between its attempts, so the other thread needs a moving clock to reach its time
    // limit.
    std::optional<ClockPusher> pusher(std::in_place);
    std::thread other([&] {
        lock.Unlock();                                  // not the owner: no change
        const uint64_t before = platform::NowMs();
        result = lock.Lock();
        // Packs the answer and the elapsed time into one number: a refusal after 1000 ms gives 0 *
        // 100000 + 1000 = 1000, while a success would give at least 100000.
        result = result * 100000 + static_cast<int>(platform::NowMs() - before);
    });
    other.join();
    pusher.reset();
    EXPECT_EQ(result.load(), 1000);                     // 0, after 100 sleeps of 10 ms
    EXPECT_EQ(lock.depth, 1);
    lock.Unlock();
    EXPECT_EQ(lock.ownerThreadId, 0);
    // The clock is no longer pushed, so this Lock has to succeed without sleeping.
    std::thread again([&] {
        result = lock.Lock();
        lock.Unlock();
    });
    again.join();
    EXPECT_EQ(result.load(), 1);
}

TEST(EventObject, CreateSetResetAndClose) {
    // Keeps the raw handle value beyond the object's life, so that the last wait can show that the
    // destructor closed it.
    HANDLE seen;
    {
        Event event;
        EXPECT_EQ(event.GetHandle(), nullptr);
        // Before Create there is no handle, and Set reports failure.
        EXPECT_FALSE(event.Set());
        ASSERT_TRUE(event.Create(TRUE, FALSE, nullptr));
        seen = event.GetHandle();
        EXPECT_EQ(WaitForSingleObject(seen, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_TRUE(event.Set());
        EXPECT_EQ(WaitForSingleObject(seen, 0), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_TRUE(event.Reset());
        EXPECT_EQ(WaitForSingleObject(seen, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    EXPECT_EQ(WaitForSingleObject(seen, 0), WAIT_FAILED);      // closed with the object
}

// A worker whose requests are recorded; request 1 blocks on a gate, request
// 2 runs until asked to stop, request 3 ignores every stop.
std::atomic<bool> g_releaseStuck{false};

class TestWorker : public WorkerThread {
public:
    explicit TestWorker(BOOL init = TRUE) : m_init(init) { m_gate.Create(TRUE, FALSE, nullptr); }
    // The thread calls the overrides and uses the members of this class, so it has to be stopped
    // here, before they are destroyed and the base destructor runs.
    ~TestWorker() override { Stop(); }

    // Zero makes Start fail, because Start waits for this answer.
    BOOL OnInit() override { return m_init; }
    int ProcessRequest(UINT_PTR a, UINT_PTR b, UINT_PTR) override {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // Packs both words into one value for easy comparison: a = 6 and b = 2 are stored as
            // 6002.
            m_processed.push_back(a * 1000 + b);
            m_busy = true;
        }
        if (a == 1) WaitForSingleObject(m_gate.GetHandle(), INFINITE);
        // The loop sleeps on the manual clock, so a stop is noticed only while a ClockPusher is
        // running.
        if (a == 2) {
            while (!ShouldStop()) Sleep(10);
        }
        if (a == 3) {
            // Stuck: ignores the stop and must not touch the object again. It
            // spins on real time, so that the clock is the stopper's alone.
            while (!g_releaseStuck) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        }
        // The comma operator sleeps first and reads the priority afterwards, so the stored value
        // shows what the thread has once Sleep returns.
        if (a == 4) m_priorityAfterSleep = (Sleep(5), GetThreadPriority(GetCurrentThread()));
        std::lock_guard<std::mutex> guard(m_mutex);
        m_busy = false;
        // Any nonzero result ends the worker's loop; only request 9 gives one.
        return a == 9 ? 1 : 0;
    }
    // Records the arguments so that a test can check how often the hook ran and with which
    // time-out.
    void OnStopRequest(DWORD timeout, BOOL wait) override {
        m_stopRequests.push_back({timeout, wait});
    }

    std::vector<UINT_PTR> Processed() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_processed;
    }
    // A request is recorded when it starts, so the size of Processed alone does not show that it
    // has finished; this flag is cleared only at the end. Request 3 leaves it set.
    bool Busy() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_busy;
    }
    // These two expose words of the pending request, which show what is stored before the loop
    // takes it.
    UINT_PTR PendingA() const { return m_pendingA; }
    UINT_PTR WordB() const { return m_b; }

    Event m_gate;
    std::vector<std::pair<DWORD, BOOL>> m_stopRequests;
    std::atomic<int> m_priorityAfterSleep{-1};

private:
    BOOL m_init;
    std::mutex m_mutex;
    std::vector<UINT_PTR> m_processed;
    bool m_busy = false;
};

using Workers = ManualClock;

TEST_F(Workers, StartWaitsForInitAndAnUnansweredRequestIsOverwritten) {
    TestWorker worker;
    ASSERT_TRUE(worker.Start(THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(worker.IsStopped());
    EXPECT_NE(worker.GetThreadHandle(), nullptr);
    EXPECT_NE(worker.GetThreadId(), 0u);
    ASSERT_TRUE(Eventually([&] { return worker.GetPhase() == Thread::kPhaseIdle; }));

    worker.PostRequest(1, 0, 0);                        // blocks on the gate
    ASSERT_TRUE(Eventually([&] { return worker.GetPhase() == Thread::kPhaseBusy; }));
    // There is one slot for a waiting request and no queue, so the second post overwrites the
    // first while request 1 still blocks.
    worker.PostRequest(5, 1, 0);
    worker.PostRequest(6, 2, 0);                        // replaces 5 before it was taken
    EXPECT_EQ(worker.PendingA(), 6u);
    worker.m_gate.Set();
    ASSERT_TRUE(Eventually([&] { return worker.Processed().size() == 2 && !worker.Busy(); }));
    EXPECT_EQ(worker.Processed(), (std::vector<UINT_PTR>{1000, 6002}));
    EXPECT_EQ(worker.PendingA(), 0u);

    worker.PostRequest(0, 77, 0);                       // stored, no wake-up
    EXPECT_EQ(worker.WordB(), 77u);
    // Exactly one more request is recorded, which proves that the post with a zero first word was
    // not run.
    worker.PostRequest(7, 3, 0);
    ASSERT_TRUE(Eventually([&] { return worker.Processed().size() == 3; }));
    EXPECT_EQ(worker.Processed().back(), 7003u);

    HANDLE thread = nullptr;
    // Stop gives up the worker's own handle, so the exit code and the end of the thread can be
    // read only through a duplicate.
    DuplicateHandle(GetCurrentProcess(), worker.GetThreadHandle(), GetCurrentProcess(), &thread, 0, FALSE, 0);
    const uint64_t before = platform::NowMs();
    worker.Stop();                                      // idle: ends at once
    EXPECT_LT(platform::NowMs() - before, 1000u);
    EXPECT_TRUE(worker.IsStopped());
    EXPECT_EQ(worker.GetThreadHandle(), nullptr);
    EXPECT_EQ(worker.GetThreadId(), 0u);
    EXPECT_TRUE(platform::ThreadBodyEnded(thread));
    // Starts at 1 so that the expected 0 has to come from GetExitCodeThread.
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
    worker.PostRequest(8, 0, 0);                        // no thread: the words are cleared
    EXPECT_EQ(worker.PendingA(), 0u);
}

TEST_F(Workers, StartFailsWhenInitAnswersZero) {
    TestWorker worker(FALSE);
    EXPECT_FALSE(worker.Start(THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(worker.GetThreadHandle(), nullptr);
    EXPECT_TRUE(worker.IsStopped());
}

TEST_F(Workers, NonzeroResultEndsTheThread) {
    TestWorker worker;
    ASSERT_TRUE(worker.Start(THREAD_PRIORITY_NORMAL));
    worker.PostRequest(9, 0, 0);
    ASSERT_TRUE(Eventually([&] { return worker.IsStopped(); }));
    // The handle is still available after the thread has ended by itself; it becomes signalled on
    // its own, and Stop is called afterwards to clean up.
    ASSERT_TRUE(Eventually([&] { return WaitForSingleObject(worker.GetThreadHandle(), 0) == WAIT_OBJECT_0; }));
    worker.Stop();
}

TEST_F(Workers, AbortingAndStoppingABusyRequestThatPollsEndsCleanly) {
    TestWorker worker;
    ASSERT_TRUE(worker.Start(THREAD_PRIORITY_NORMAL));
    worker.PostRequest(2, 0, 0);
    ASSERT_TRUE(Eventually([&] { return worker.GetPhase() == Thread::kPhaseBusy; }));
    ClockPusher pusher;                                 // the request polls between sleeps
    // Aborting ends the request but not the thread: the phase returns to idle and the same thread
    // takes the next request.
    EXPECT_TRUE(worker.AbortCurrentWork(TRUE));
    EXPECT_EQ(worker.GetPhase(), Thread::kPhaseIdle);
    EXPECT_FALSE(worker.IsStopped());                   // alive for the next request
    ASSERT_EQ(worker.m_stopRequests.size(), 1u);
    EXPECT_EQ(worker.m_stopRequests[0], std::make_pair(DWORD{5000}, BOOL{TRUE}));
    // The stop bit must be gone by now, or it would carry over to the next request.
    EXPECT_EQ(worker.GetState() & Thread::kStopRequested, 0u);

    worker.PostRequest(2, 1, 0);
    ASSERT_TRUE(Eventually([&] { return worker.Processed().size() == 2 && worker.GetPhase() == Thread::kPhaseBusy; }));
    HANDLE thread = nullptr;
    DuplicateHandle(GetCurrentProcess(), worker.GetThreadHandle(), GetCurrentProcess(), &thread, 0, FALSE, 0);
    const uint64_t before = platform::NowMs();
    worker.Stop();
    // The request sees the stop at its next poll, so the five seconds allowed for it are not used
    // up and the exit code is the normal 0.
    EXPECT_LT(platform::NowMs() - before, 5000u);       // the request ended in time: no abandoning
    EXPECT_TRUE(platform::ThreadBodyEnded(thread));
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
}

TEST_F(Workers, ARequestPostedAfterALateAbortIsStillProcessed) {
    TestWorker worker;
    ASSERT_TRUE(worker.Start(THREAD_PRIORITY_NORMAL));
    ASSERT_TRUE(Eventually([&] { return worker.GetPhase() == Thread::kPhaseIdle; }));
    // An abort meant for a request that has just ended reaches the idle thread,
    // and the caller posts its next request at once (as a loader restart does).
    EXPECT_EQ(worker.RequestStop(5000, FALSE), 0u);
    ASSERT_NE(worker.GetState() & Thread::kStopRequested, 0u);
    // The leftover stop bit must not swallow this request; it is processed and the bit is cleared.
    worker.PostRequest(7, 1, 0);
    ASSERT_TRUE(Eventually([&] { return worker.Processed().size() == 1; }));
    EXPECT_EQ(worker.Processed().back(), 7001u);
    EXPECT_EQ(worker.GetState() & Thread::kStopRequested, 0u);
    EXPECT_FALSE(worker.IsStopped());
}

TEST_F(Workers, StuckRequestIsAbandonedAfterFivePlusFiveSeconds) {
    // Reset first because the flag is global and would keep the value of an earlier run.
    g_releaseStuck = false;
    // Allocated on the heap so that the test can delete it while its thread is still running.
    auto* worker = new TestWorker;
    ASSERT_TRUE(worker->Start(THREAD_PRIORITY_NORMAL));
    worker->PostRequest(3, 0, 0);
    ASSERT_TRUE(Eventually([&] { return worker->GetPhase() == Thread::kPhaseBusy; }));

    std::optional<ClockPusher> pusher(std::in_place);
    uint64_t before = platform::NowMs();
    // The request ignores the stop, so the wait runs to its limit and reports a time-out.
    EXPECT_EQ(worker->RequestStop(5000, TRUE), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(platform::NowMs() - before, 5000u);       // 50 rounds of 100 ms

    HANDLE thread = nullptr;
    DuplicateHandle(GetCurrentProcess(), worker->GetThreadHandle(), GetCurrentProcess(), &thread, 0, FALSE, 0);
    before = platform::NowMs();
    worker->Stop();
    // Stops the clock before the elapsed time is read, so that it cannot move between Stop and the
    // check.
    pusher.reset();
    // 5 s for the request (the wake signal Stop gives the loop takes no
    // round of them), 5 s for the thread.
    EXPECT_EQ(platform::NowMs() - before, 10000u);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
    EXPECT_TRUE(worker->IsStopped());
    EXPECT_EQ(worker->GetThreadHandle(), nullptr);
    // The handle is signalled and carries exit code 0xFFFFFFFF as if the thread were over,
    // although its body is still spinning.
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_FALSE(platform::ThreadBodyEnded(thread));    // abandoned, not killed

    delete worker;                                      // the abandoned thread must not touch it again
    // Lets the body return, then waits until it has, so that no spinning thread outlives the test.
    g_releaseStuck = true;
    EXPECT_TRUE(Eventually([&] { return platform::ThreadBodyEnded(thread); }));
    CloseHandle(thread);
}

TEST_F(Workers, BelowNormalWorkerSleepsAndWaitsAtNormal) {
    TestWorker worker;
    ASSERT_TRUE(worker.Start(THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(worker.GetPriority(), THREAD_PRIORITY_BELOW_NORMAL);
    worker.PostRequest(4, 0, 0);
    std::optional<ClockPusher> pusher(std::in_place);  // lets the request's sleep pass
    // -1 marks that request 4 has not stored its reading yet. The idle phase is awaited too, so
    // that the loop is back to waiting before the clock stops.
    ASSERT_TRUE(Eventually([&] { return worker.m_priorityAfterSleep.load() != -1 && worker.GetPhase() == Thread::kPhaseIdle; }));
    pusher.reset();
    EXPECT_EQ(worker.m_priorityAfterSleep.load(), THREAD_PRIORITY_BELOW_NORMAL);
    // Waiting for the next request, the loop runs it at normal priority.
    ASSERT_TRUE(Eventually([&] { return GetThreadPriority(worker.GetThreadHandle()) == THREAD_PRIORITY_NORMAL; }));
}

class ThrowingThread : public Thread {
public:
    ~ThrowingThread() override { Stop(); }
    // Throws an int, which no handler for std::exception would catch.
    void Run() override { throw 42; }
};

TEST_F(Workers, ExceptionEndsTheThreadWithMinusOne) {
    ThrowingThread t;
    // Without a procedure, the thread executes Run.
    ASSERT_TRUE(t.Start(THREAD_PRIORITY_NORMAL, nullptr, nullptr, 0));
    HANDLE thread = nullptr;
    DuplicateHandle(GetCurrentProcess(), t.GetThreadHandle(), GetCurrentProcess(), &thread, 0, FALSE, 0);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0xFFFFFFFFu);
    // The stopped state and the zero thread id are reached without a call to Stop, which comes
    // only in the destructor.
    EXPECT_TRUE(t.IsStopped());
    EXPECT_EQ(t.GetThreadId(), 0u);
    CloseHandle(thread);
}

DWORD PlainProcedure(LPVOID p) {
    static_cast<std::atomic<int>*>(p)->store(1);
    return 3;
}

TEST_F(Workers, OwnProcedureDoesNotWaitForStart) {
    // Declared before the thread object so that it is destroyed after it, since the procedure
    // writes through this pointer.
    std::atomic<int> ran{0};
    Thread t;
    // With a procedure of its own the thread reports nothing back to Start, and Run is not
    // involved.
    ASSERT_TRUE(t.Start(THREAD_PRIORITY_NORMAL, PlainProcedure, &ran, 0));
    ASSERT_TRUE(Eventually([&] { return ran.load() == 1; }));
    t.Stop();
    EXPECT_EQ(t.GetThreadHandle(), nullptr);
}

}  // namespace
