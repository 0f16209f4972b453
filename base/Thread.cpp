/*
 * Runs one worker thread per object and lets other threads start, interrupt and end it. Start
 * creates the thread and waits for OnInit's verdict; ThreadMain then calls Run and OnExit in turn.
 * Both sides share m_state, a word of flags and a phase guarded by m_lock, and signal through
 * m_wake. Stop waits a limited time and then abandons the thread, so the thread's own steps are
 * bracketed by owner access.
 */
#include "base/Thread.h"

#include "platform/clock.h"

namespace {

constexpr DWORD kFailedExit = 0xFFFFFFFFu;

}  // namespace

Thread::Thread() {
    InitializeCriticalSection(&m_lock);
    m_wake.Create(FALSE, FALSE, nullptr);
    m_request.Create(FALSE, FALSE, nullptr);
    m_done.Create(TRUE, FALSE, nullptr);
}

Thread::~Thread() {
    // Derived members are already destroyed at this point, so a class whose Run uses them must
    // call Stop in its own destructor.
    Thread::Stop();
    DeleteCriticalSection(&m_lock);
}

BOOL Thread::OnInit() { return TRUE; }

void Thread::Run() {}

DWORD Thread::OnExit() { return 0; }

void Thread::OnStopRequest(DWORD, BOOL) {}

void Thread::Lock() const {
    EnterCriticalSection(&m_lock);
    m_inLock = 1;
}

void Thread::Unlock() const {
    m_inLock = 0;
    LeaveCriticalSection(&m_lock);
}

DWORD Thread::GetState() const {
    Lock();
    DWORD state = m_state;
    Unlock();
    return state;
}

DWORD Thread::GetThreadId() const {
    Lock();
    DWORD id = m_threadId;
    Unlock();
    return id;
}

void Thread::SetState(DWORD state) {
    Lock();
    m_state = state;
    Unlock();
}

void Thread::SetPhase(DWORD phase) {
    Lock();
    // Replaces only the phase and keeps the flags beside it, such as kRunning and kStopRequested.
    m_state = (m_state & ~kPhaseMask) | (phase << kPhaseShift);
    Unlock();
}

void Thread::ClearStateBits(DWORD bits) {
    Lock();
    m_state &= ~bits;
    Unlock();
}

bool Thread::IsStopped() const { return !(GetState() & kRunning); }

bool Thread::ShouldStop() const {
    // On an abandoned thread the object may be gone: answer without it.
    if (!platform::BeginOwnerAccess()) return true;
    const DWORD state = GetState();
    platform::EndOwnerAccess();
    return !(state & kRunning) || (state & kStopRequested);
}

BOOL Thread::Start(int priority, LPTHREAD_START_ROUTINE procedure, LPVOID argument, DWORD creationFlags) {
    // Ends an earlier run first, so that its handle is closed before m_thread is overwritten.
    Stop();
    // This shortens the time slice of the calling thread, not of the new one; ThreadMain sets its
    // own.
    if (CeGetThreadQuantum(GetCurrentThread()) > kTimeSliceMs) CeSetThreadQuantum(GetCurrentThread(), kTimeSliceMs);
    // Without a procedure the object's own entry is used and Start waits for it. A procedure from
    // the caller runs with the caller's argument and flags, and without that handshake.
    if (!procedure) {
        procedure = ThreadEntry;
        argument = this;
        creationFlags = CREATE_SUSPENDED;
        m_waitForStart = TRUE;
    } else {
        m_waitForStart = FALSE;
    }
    SetState(kPhaseStarting << kPhaseShift);
    m_wake.Reset();
    DWORD id = 0;
    Lock();
    m_thread = CreateThread(nullptr, 0, procedure, argument, creationFlags, &id);
    m_threadId = m_thread ? id : 0;
    // Set while the object's own thread is still suspended, so its waiting loop cannot miss the
    // flag.
    m_startPending = m_thread && m_waitForStart;
    Unlock();
    if (m_thread && (creationFlags & CREATE_SUSPENDED)) ResumeThread(m_thread);
    if (m_thread && m_waitForStart) {
        // The signal comes either after a successful OnInit or from the end of ThreadMain. In the
        // second case the thread id is already 0, and the test below tells the two apart.
        WaitForSingleObject(m_wake.GetHandle(), INFINITE);
        Lock();
        m_startPending = 0;
        Unlock();
    }
    if (m_thread && GetThreadId() != 0) {
        SetThreadPriority(m_thread, priority);
        Lock();
        m_state |= kRunning;
        Unlock();
        m_wake.Reset();
        return TRUE;
    }
    Lock();
    m_threadId = 0;
    Unlock();
    // The handle may still be open when OnInit refused; Stop waits for the thread and closes it.
    Stop();
    return FALSE;
}

DWORD Thread::ThreadEntry(LPVOID self) { return static_cast<Thread*>(self)->ThreadMain(); }

DWORD Thread::ThreadMain() {
    // Our own steps touch the object only inside owner access; the virtual
    // operations run outside it, so that an abandoned thread coming back
    // from them leaves at once.
    if (!platform::BeginOwnerAccess()) return kFailedExit;
    CeSetThreadQuantum(GetCurrentThread(), kTimeSliceMs);
    SetPhase(kPhaseStarting);
    platform::EndOwnerAccess();
    DWORD code = 0;
    try {
        const BOOL go = OnInit();
        if (!platform::BeginOwnerAccess()) return kFailedExit;
        if (go) {
            // Overwrites the whole word, so the starting phase and any earlier stop request are
            // gone.
            SetState(kRunning);
            m_wake.Set();
            // Holds Run back until Start has come out of its wait and cleared m_startPending.
            for (;;) {
                Lock();
                const LONG pending = m_startPending;
                Unlock();
                if (!pending) break;
                Sleep(0);
            }
            platform::EndOwnerAccess();
            Run();
            if (!platform::BeginOwnerAccess()) return kFailedExit;
            SetPhase(kPhaseEnding);
            platform::EndOwnerAccess();
            code = OnExit();
            // The result of OnExit is returned even when the object may no longer be touched.
            if (!platform::BeginOwnerAccess()) return code;
        }
    } catch (...) {
        // An exception from OnInit, Run or OnExit ends up here, so it does not leave the thread
        // procedure; the normal closing steps follow.
        code = kFailedExit;
        if (!platform::BeginOwnerAccess()) return code;
    }
    Lock();
    // Must come before the signal, because a waiting Start judges success by the id.
    m_threadId = 0;
    Unlock();
    m_wake.Set();
    SetState(0);
    platform::EndOwnerAccess();
    return code;
}

DWORD Thread::RequestStop(DWORD timeoutMs, BOOL wait) {
    if (!m_thread) return 0;
    OnStopRequest(timeoutMs, wait);
    Lock();
    m_state |= kStopRequested;
    Unlock();
    // Nothing is waited for unless a piece of work is under way; the stop request stays set in
    // either case.
    if (!wait || GetPhase() != kPhaseBusy) return 0;
    // The wake event may carry Stop's signal for the request loop; taking it
    // does not mean the work ended. It is kept aside and given back, and the
    // round that took it does not count: the work gets the whole time-out.
    HANDLE events[2] = {m_wake.GetHandle(), m_done.GetHandle()};
    bool wakeTaken = false;
    DWORD result = WAIT_TIMEOUT;
    // Each counted round lasts up to 100 ms: a time-out of 950 gives 9 rounds, and one below 100
    // gives none and answers WAIT_TIMEOUT at once.
    for (DWORD round = timeoutMs / 100; round > 0;) {
        if (GetPhase() != kPhaseBusy) {
            result = 0;
            break;
        }
        bool timedOut;
        bool fromWake = false;
        if (wakeTaken) {
            timedOut = WaitForSingleObject(events[1], 100) == WAIT_TIMEOUT;
        } else {
            const DWORD answer = WaitForMultipleObjects(2, events, FALSE, 100);
            timedOut = answer == WAIT_TIMEOUT;
            fromWake = answer == WAIT_OBJECT_0;
        }
        const DWORD state = GetState();
        const bool busy = ((state & kPhaseMask) >> kPhaseShift) == kPhaseBusy && (state & kRunning);
        if (fromWake) {
            wakeTaken = true;
            // Skips the countdown; this can happen only once, since later rounds wait for m_done
            // alone.
            if (busy) continue;
        }
        // The work counts as ended when m_done was signalled or the state is no longer busy; only
        // a full time-out with busy work uses up a round.
        if (!timedOut || !busy) {
            result = 0;
            break;
        }
        --round;
    }
    if (wakeTaken) m_wake.Set();
    return result;
}

// Answers TRUE whether or not there was work to interrupt or it ended in time.
BOOL Thread::AbortCurrentWork(BOOL wait) {
    const DWORD state = GetState();
    if (m_thread && (state & kRunning) && ((state & kPhaseMask) >> kPhaseShift) == kPhaseBusy) {
        RequestStop(kStopWaitMs, wait);
    }
    return TRUE;
}

void Thread::Stop() {
    if (!m_thread) {
        Lock();
        m_threadId = 0;
        Unlock();
        return;
    }
    const DWORD state = GetState();
    if (GetThreadId() != 0 && (state & kRunning)) {
        m_wake.Set();
        // The raised priority helps the thread to finish within the waiting time.
        SetThreadPriority(m_thread, THREAD_PRIORITY_HIGHEST);
        // Only a thread with the object's own entry is asked to break off its work; both waits
        // together can last about twice kStopWaitMs.
        if (m_waitForStart && ((state & kPhaseMask) >> kPhaseShift) == kPhaseBusy) RequestStop(kStopWaitMs, TRUE);
    }
    // A thread in phase 0 is in its last steps: it is waited for as well, so
    // that the object is not freed under them.
    if (WaitForSingleObject(m_thread, kStopWaitMs) == WAIT_TIMEOUT) {
        TerminateThread(m_thread, kFailedExit);     // abandons it: it is never killed
    }
    // Needed for abandoned threads and for procedures of the caller, which do not clear the state
    // themselves.
    SetState(0);
    CloseHandle(m_thread);
    m_thread = nullptr;
    Lock();
    m_threadId = 0;
    Unlock();
}
