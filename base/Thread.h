#pragma once
#include "base/Event.h"
#include "platform/threads.h"

// A background thread with the shared start and stop protocol: a start that
// waits until the thread has initialised, and a stop that asks politely,
// raises the thread's priority, waits a bounded time and finally abandons a
// thread that does not end (no thread is ever killed).
//
// A thread that was abandoned touches nothing of its object any more when
// its work finally returns, so the object may be deleted once Stop has
// returned. Code of a derived class running on the thread must not touch
// its object after a blocking call returns without asking ShouldStop first.
// Classes with state of their own stop the thread in their destructor.
class Thread {
public:
    // State word: phase in bits 24-27, running bit, stop-request bit.
    static constexpr DWORD kPhaseShift = 24;
    static constexpr DWORD kPhaseMask = 0x0F000000;
    static constexpr DWORD kPhaseNone = 0;
    static constexpr DWORD kPhaseStarting = 1;
    static constexpr DWORD kPhaseIdle = 2;
    static constexpr DWORD kPhaseBusy = 3;
    static constexpr DWORD kPhaseEnding = 5;
    static constexpr DWORD kRunning = 0x10000000;
    static constexpr DWORD kStopRequested = 0x20000000;

    static constexpr DWORD kStopWaitMs = 5000;       // for a busy request, then for the thread
    static constexpr DWORD kTimeSliceMs = 50;

    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    virtual BOOL OnInit();                          // 0 ends the thread at once
    virtual void Run();
    virtual DWORD OnExit();                         // the exit code
    virtual void OnStopRequest(DWORD timeoutMs, BOOL wait);
    virtual void Stop();

    // Null procedure: the default entry (OnInit, Run, OnExit on the new thread).
    BOOL Start(int priority, LPTHREAD_START_ROUTINE procedure, LPVOID argument, DWORD creationFlags);
    DWORD RequestStop(DWORD timeoutMs, BOOL wait);  // 0 or WAIT_TIMEOUT
    BOOL AbortCurrentWork(BOOL wait);
    bool IsStopped() const;
    bool ShouldStop() const;                        // long request handlers poll this

    DWORD GetState() const;
    DWORD GetPhase() const { return (GetState() & kPhaseMask) >> kPhaseShift; }
    HANDLE GetThreadHandle() const { return m_thread; }
    DWORD GetThreadId() const;

protected:
    void SetState(DWORD state);
    void SetPhase(DWORD phase);                     // keeps the other bits
    void ClearStateBits(DWORD bits);
    void Lock() const;
    void Unlock() const;

    BOOL m_waitForStart = FALSE;
    mutable CRITICAL_SECTION m_lock;
    mutable LONG m_inLock = 0;
    Event m_wake;                                   // auto-reset
    Event m_request;                                // auto-reset
    Event m_done;                                   // manual-reset
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    DWORD m_state = 0;
    // Set while Start waits for the initialisation signal, so that the new
    // thread's own waits on the wake event cannot take that signal.
    LONG m_startPending = 0;

private:
    static DWORD ThreadEntry(LPVOID self);
    DWORD ThreadMain();
};
