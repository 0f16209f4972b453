#include "platform/clock.h"
#include "platform/src/clock_internal.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601

struct ClockState {
    std::atomic<bool> manual{false};
    std::atomic<uint64_t> manualTick{0};
    std::atomic<int64_t> manualUnixAtZero{0};  // wall clock when manualTick was 0
    std::atomic<int> manualBias{0};

    // The manual tick changes under this lock, so that sleepers waiting on
    // `moved` cannot miss a move.
    std::mutex lock;
    std::condition_variable moved;
    std::multiset<uint64_t> deadlines;      // of the sleeps and timed waits blocked now
    // Threads whose deadline a move reached (or whose wait on outside events
    // ended), from then until they block again or end: the clock stays put
    // meanwhile, so that what they do next happens at the time they woke at.
    std::map<const void*, std::chrono::steady_clock::time_point> inFlight;
    // Waits that outside events may end (sockets), and when the deadlines
    // last changed: the clock moves past such a wait only once nothing has
    // changed for a while, so that traffic under way gets there first.
    int outsideWaits = 0;
    std::chrono::steady_clock::time_point lastChange;
    // Platform threads made but not yet blocked or ended once: a new thread
    // is on its way to its first wait, which the clock must not pass by.
    int starting = 0;
    std::chrono::steady_clock::time_point lastStart;
    std::atomic<int64_t> lastSignal{0};     // steady-clock nanoseconds of the last signal
};

// A thread that woke and neither blocks again nor ends through the platform
// (a test's own thread going on with other work) holds the clock this long.
constexpr std::chrono::milliseconds kInFlightGrace{500};
// How long the deadlines stay as they are before the clock moves past a wait
// on outside events.
constexpr std::chrono::milliseconds kOutsideQuiet{250};

// Threads woken by a signal have this long to notice before the clock moves.
constexpr std::chrono::milliseconds kSignalQuiet{20};
// A new thread that keeps running without waiting holds the clock this long.
constexpr std::chrono::milliseconds kStartGrace{500};

thread_local const char t_threadToken = 0;     // its address names the thread
thread_local bool t_starting = false;          // counted in ClockState::starting

void StartedLocked(ClockState& s) {
    if (!t_starting) return;
    t_starting = false;
    --s.starting;
}

// With the lock held: a wait of this thread begins (kNoClockDeadline: one
// without a time-out, which only ends the thread's flight).
std::multiset<uint64_t>::iterator BeginWaitLocked(ClockState& s, uint64_t deadline, bool outside = false) {
    s.inFlight.erase(&t_threadToken);
    StartedLocked(s);
    if (deadline == platform::kNoClockDeadline || !s.manual.load()) return s.deadlines.end();
    s.lastChange = std::chrono::steady_clock::now();
    if (outside) ++s.outsideWaits;
    return s.deadlines.insert(deadline);
}

void EndWaitLocked(ClockState& s, std::multiset<uint64_t>::iterator entry, bool outside = false) {
    if (entry == s.deadlines.end()) return;
    const uint64_t deadline = *entry;
    s.deadlines.erase(entry);
    s.lastChange = std::chrono::steady_clock::now();
    if (outside) --s.outsideWaits;
    // Woken by the clock, or by something outside that the clock cannot
    // see: either way the thread now runs.
    if (s.manual.load() && (outside || s.manualTick.load() >= deadline))
        s.inFlight[&t_threadToken] = std::chrono::steady_clock::now();
}

// Never destroyed: abandoned threads may still sleep on it at exit.
ClockState& State() {
    static auto* s = new ClockState;
    return *s;
}

const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

void UnixMsToSystemTime(int64_t ms, SYSTEMTIME* st) {
    int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t rest = ms - days * 86400000;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    st->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    st->wHour = static_cast<WORD>(rest / 3600000);
    st->wMinute = static_cast<WORD>(rest / 60000 % 60);
    st->wSecond = static_cast<WORD>(rest / 1000 % 60);
    st->wMilliseconds = static_cast<WORD>(rest % 1000);
}

}  // namespace

namespace platform {

uint64_t NowMs() {
    ClockState& s = State();
    if (s.manual.load()) return s.manualTick.load();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - g_start).count());
}

int64_t NowUnixMs() {
    ClockState& s = State();
    if (s.manual.load()) return s.manualUnixAtZero.load() + static_cast<int64_t>(s.manualTick.load());
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
}

int LocalBiasMinutes(int64_t unixMs) {
    ClockState& s = State();
    if (s.manual.load()) return s.manualBias.load();
    time_t t = static_cast<time_t>(unixMs / 1000);
    struct tm local {};
    localtime_r(&t, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

void UseManualClock(uint64_t tickMs, int64_t unixMs, int localBiasMinutes) {
    ClockState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.manualTick = tickMs;
        s.manualUnixAtZero = unixMs - static_cast<int64_t>(tickMs);
        s.manualBias = localBiasMinutes;
        s.manual = true;
    }
    s.moved.notify_all();
}

void UseRealClock() {
    ClockState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.manual = false;
    }
    s.moved.notify_all();
}

bool IsManualClock() { return State().manual.load(); }

void AdvanceClock(uint64_t milliseconds) {
    ClockState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.manual.load()) return;
        s.manualTick.fetch_add(milliseconds);
    }
    s.moved.notify_all();
}

size_t ClockWaiterCount() {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.manual.load() ? s.deadlines.size() : 0;
}

namespace {

// The earliest deadline ahead of the clock.
bool NextDeadlineLocked(ClockState& s, uint64_t* deadline) {
    if (!s.manual.load()) return false;
    auto ahead = s.deadlines.upper_bound(s.manualTick.load());
    if (ahead == s.deadlines.end()) return false;
    *deadline = *ahead;
    return true;
}

// Whether the clock may move on now (see ClockDeadline).
bool SettledLocked(ClockState& s) {
    // A wait released by the last move is still on its way out (and may wait
    // again at once): moving on before it has would shift its next deadline.
    if (!s.deadlines.empty() && *s.deadlines.begin() <= s.manualTick.load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (s.outsideWaits > 0 && now - s.lastChange < kOutsideQuiet) return false;
    if (s.starting > 0 && now - s.lastStart < kStartGrace) return false;
    if (now.time_since_epoch() - std::chrono::nanoseconds(s.lastSignal.load()) < kSignalQuiet) return false;
    for (auto it = s.inFlight.begin(); it != s.inFlight.end();) {
        if (now - it->second < kInFlightGrace) return false;
        it = s.inFlight.erase(it);
    }
    return true;
}

}  // namespace

bool NextClockDeadline(uint64_t* deadline) {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return NextDeadlineLocked(s, deadline);
}

bool AdvanceClockToNextDeadline() {
    ClockState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        uint64_t deadline = 0;
        if (!SettledLocked(s) || !NextDeadlineLocked(s, &deadline)) return false;
        s.manualTick = deadline;
    }
    s.moved.notify_all();
    return true;
}

ClockDeadline::ClockDeadline(uint64_t deadlineMs, Ends ends)
    : m_deadline(deadlineMs), m_outside(ends == Ends::AlsoByOutsideEvents), m_registered(false) {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    m_registered = BeginWaitLocked(s, deadlineMs, m_outside) != s.deadlines.end();
}

ClockDeadline::~ClockDeadline() {
    if (!m_registered) return;
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    EndWaitLocked(s, s.deadlines.find(m_deadline), m_outside);
}

void ClockThreadEnded() {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.inFlight.erase(&t_threadToken);
    StartedLocked(s);
}

void ClockThreadMade() {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.starting;
    s.lastStart = std::chrono::steady_clock::now();
}

void ClockThreadNotMade() {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    --s.starting;
}

void ClockThreadBegins() { t_starting = true; }

void ClockSignalled() {
    State().lastSignal = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint64_t UnixMsToFileTime(int64_t unixMs) {
    return static_cast<uint64_t>(unixMs * 10000 + static_cast<int64_t>(kFileTimeUnixEpoch));
}

int64_t FileTimeToUnixMs(uint64_t fileTime) {
    return (static_cast<int64_t>(fileTime) - static_cast<int64_t>(kFileTimeUnixEpoch)) / 10000;
}

}  // namespace platform

DWORD GetTickCount() { return static_cast<DWORD>(platform::NowMs()); }

void Sleep(DWORD milliseconds) {
    if (milliseconds != 0 && platform::IsManualClock()) {
        // Blocks until the clock is moved past the deadline (or the real
        // clock comes back); the sleeper never moves it itself.
        ClockState& s = State();
        std::unique_lock<std::mutex> lock(s.lock);
        if (s.manual.load()) {
            const uint64_t deadline = s.manualTick.load() + milliseconds;
            auto entry = BeginWaitLocked(s, deadline);
            s.moved.wait(lock, [&] { return !s.manual.load() || s.manualTick.load() >= deadline; });
            EndWaitLocked(s, entry);
            return;
        }
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GetSystemTime(SYSTEMTIME* time) { UnixMsToSystemTime(platform::NowUnixMs(), time); }

void GetLocalTime(SYSTEMTIME* time) {
    int64_t now = platform::NowUnixMs();
    UnixMsToSystemTime(now + int64_t{platform::LocalBiasMinutes(now)} * 60000, time);
}

void GetSystemTimeAsFileTime(FILETIME* time) {
    *time = platform::MakeFileTime(platform::UnixMsToFileTime(platform::NowUnixMs()));
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (!st || !ft || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 || st->wDay > 31 ||
        st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999 ||
        st->wYear < 1601 || st->wYear > 30827) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay);
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    if (m != st->wMonth || d != st->wDay) {  // e.g. 31 April
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t ms = days * 86400000 + int64_t{st->wHour} * 3600000 + int64_t{st->wMinute} * 60000 +
                 int64_t{st->wSecond} * 1000 + st->wMilliseconds;
    *ft = platform::MakeFileTime(platform::UnixMsToFileTime(ms));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ft || !st) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
    uint64_t v = platform::FileTimeValue(*ft);
    if (v >= 0x8000000000000000ULL) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
    int64_t ms = static_cast<int64_t>(v / 10000) - static_cast<int64_t>(kFileTimeUnixEpoch / 10000);
    UnixMsToSystemTime(ms, st);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local) {
    if (!ft || !local) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
    uint64_t v = platform::FileTimeValue(*ft);
    int bias = platform::LocalBiasMinutes(platform::FileTimeToUnixMs(v));
    *local = platform::MakeFileTime(v + static_cast<uint64_t>(int64_t{bias} * 600000000LL));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* ft) {
    if (!ft || !local) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
    uint64_t v = platform::FileTimeValue(*local);
    int bias = platform::LocalBiasMinutes(platform::FileTimeToUnixMs(v));
    *ft = platform::MakeFileTime(v - static_cast<uint64_t>(int64_t{bias} * 600000000LL));
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    uint64_t x = platform::FileTimeValue(*a), y = platform::FileTimeValue(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (platform::IsManualClock()) {
        count->QuadPart = static_cast<LONGLONG>(platform::NowMs() * 1000);
    } else {
        count->QuadPart = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - g_start).count();
    }
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = 1000000;
    return TRUE;
}
