#pragma once
// The one clock behind tick counts, sleeps, message times, time-outs and the
// local and system time. Tests replace it with a manual clock that only moves
// when told to (or when a thread sleeps on it), so that time-outs, gestures
// and animations are tested without real waiting.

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
// local time = UTC + localBiasMinutes. Sleep on a manual clock advances it
// by the time slept instead of waiting.
void UseManualClock(uint64_t tickMs = 0, int64_t unixMs = 1767225600000LL /* 2026-01-01 */,
                    int localBiasMinutes = 0);
void UseRealClock();
bool IsManualClock();
void AdvanceClock(uint64_t milliseconds);   // manual clock only; wakes timed waits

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
    // A manual clock moves from other threads: look again at short real intervals.
    while (!pred()) {
        if (NowMs() >= deadline) return pred();
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace platform
