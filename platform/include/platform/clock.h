#pragma once
// The one clock behind tick counts, sleeps, message times, time-outs and the
// local and system time. Tests replace it with a manual clock that only moves
// when told to: Sleep and every wait with a time-out, on any thread, block
// until the clock reaches their deadline, so that time-outs, gestures and
// animations are tested without real waiting and without races.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/types.h"

DWORD GetTickCount();                 // milliseconds, wrapping at 2^32
void Sleep(DWORD milliseconds);
void GetSystemTime(SYSTEMTIME* time);
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);
BOOL SystemTimeToFileTime(const SYSTEMTIME* system, FILETIME* file);
BOOL FileTimeToSystemTime(const FILETIME* file, SYSTEMTIME* system);
BOOL FileTimeToLocalFileTime(const FILETIME* file, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* file);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);     // microseconds of the clock
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace platform {

// Milliseconds since the clock started (monotonic, 64 bits).
uint64_t NowMs();
// Wall-clock time in milliseconds since 1970-01-01 UTC.
int64_t NowUnixMs();
// Minutes to add to UTC for local time at the given moment.
int LocalBiasMinutes(int64_t unixMs);

// Switch to a manual clock reading tickMs, with the wall clock at unixMs and
// local time = UTC + localBiasMinutes. Only AdvanceClock moves it; Sleep and
// timed waits block until it reaches their deadline. Going back to the real
// clock releases every sleep and timed wait still blocked on the manual one.
void UseManualClock(uint64_t tickMs = 0, int64_t unixMs = 1767225600000LL /* 2026-01-01 */,
                    int localBiasMinutes = 0);
void UseRealClock();
bool IsManualClock();
void AdvanceClock(uint64_t milliseconds);   // manual clock only; wakes timed waits

// Sleeps and timed waits blocked on the manual clock right now (lets a test
// act once a thread waits for time to pass).
size_t ClockWaiterCount();
// The earliest deadline, still ahead of the clock, of those waits; false when
// none is ahead.
bool NextClockDeadline(uint64_t* deadline);
// Moves a manual clock to NextClockDeadline once the waiting threads have
// settled (see ClockDeadline): false when it did not move.
bool AdvanceClockToNextDeadline();

// Registers a deadline on the manual clock for as long as it lives: a wait
// that blocks on time of its own (a socket poll, a condition variable)
// carries one, so that pushers and ClockWaiterCount see it. A thread whose
// deadline a move reached, or whose wait on outside events ended, is "in
// flight" until it waits again (a wait
// without a time-out carries kNoClockDeadline to say so) or its platform
// thread ends; AdvanceClockToNextDeadline holds the clock still meanwhile,
// so that a woken thread acts at the time it woke at.
// A wait that outside events may end (a socket poll) says so: the clock is
// moved past it only once the deadlines have stayed as they are for a while,
// so that traffic under way arrives first.
constexpr uint64_t kNoClockDeadline = UINT64_MAX;
class ClockDeadline {
public:
    enum class Ends { OnTheClock, AlsoByOutsideEvents };
    explicit ClockDeadline(uint64_t deadlineMs, Ends ends = Ends::OnTheClock);
    ~ClockDeadline();
    ClockDeadline(const ClockDeadline&) = delete;
    ClockDeadline& operator=(const ClockDeadline&) = delete;

    uint64_t Ms() const { return m_deadline; }

private:
    uint64_t m_deadline;
    bool m_outside;
    bool m_registered;
};
// Called by the thread layer: a platform thread was made (before it runs),
// could not be made after all, begins to run (on the new thread), ends (on
// it). Until its first wait or its end a new thread holds the clock still.
void ClockThreadMade();
void ClockThreadNotMade();
void ClockThreadBegins();
void ClockThreadEnded();

// FILETIME (100 ns since 1601) <-> Unix milliseconds.
uint64_t UnixMsToFileTime(int64_t unixMs);
int64_t FileTimeToUnixMs(uint64_t fileTime);
inline uint64_t FileTimeValue(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME MakeFileTime(uint64_t v) {
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Blocks on cv (lock held) until pred() holds or timeoutMs have passed on the
// clock; INFINITE waits for ever. Answers pred()'s last value.
template <class Pred>
bool WaitOnClock(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 DWORD timeoutMs, Pred pred) {
    if (timeoutMs == INFINITE) {
        ClockDeadline blocked(kNoClockDeadline);
        cv.wait(lock, pred);
        return true;
    }
    const uint64_t deadline = NowMs() + timeoutMs;
    if (!IsManualClock()) {
        while (!pred()) {
            const uint64_t now = NowMs();
            if (now >= deadline) return pred();
            cv.wait_for(lock, std::chrono::milliseconds(deadline - now));
        }
        return true;
    }
    // A manual clock moves from other threads: look again at short real
    // intervals. A switch back to the real clock ends the wait.
    ClockDeadline registered(deadline);
    while (!pred()) {
        if (!IsManualClock() || NowMs() >= deadline) return pred();
        cv.wait_for(lock, std::chrono::microseconds(500));
    }
    return true;
}

}  // namespace platform
