#include "base/WorkerThread.h"

#include "platform/clock.h"

WorkerThread::~WorkerThread() { Stop(); }

int WorkerThread::ProcessRequest(UINT_PTR, UINT_PTR, UINT_PTR) { return 0; }

BOOL WorkerThread::Start(int priority) {
    Stop();
    Lock();
    m_a = m_b = m_c = m_pendingA = 0;
    Unlock();
    m_priority = priority;
    return Thread::Start(priority, nullptr, nullptr, 0);
}

void WorkerThread::PostRequest(UINT_PTR a, UINT_PTR b, UINT_PTR c) {
    Lock();
    // A stop request pending here was an abort of the work that ran; the
    // thread itself ends through its wake event, so the request is kept.
    const bool accepting = m_thread && m_threadId != 0 && (m_state & kRunning);
    if (accepting) {
        m_a = a;
        m_b = b;
        m_c = c;
        m_pendingA = a;
    } else {
        m_a = m_b = m_c = m_pendingA = 0;
    }
    Unlock();
    if (accepting && a != 0) m_request.Set();
}

void WorkerThread::DropPendingRequest() {
    Lock();
    if (m_pendingA) m_a = m_b = m_c = m_pendingA = 0;
    Unlock();
}

void WorkerThread::Sleep(DWORD milliseconds) {
    if (m_priority > THREAD_PRIORITY_NORMAL) {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
        ::Sleep(milliseconds);
        SetThreadPriority(GetCurrentThread(), m_priority);
    } else {
        ::Sleep(milliseconds);
    }
}

void WorkerThread::Run() {
    if (!platform::BeginOwnerAccess()) return;
    SetState(kRunning | (kPhaseIdle << kPhaseShift));
    HANDLE events[2] = {m_wake.GetHandle(), m_request.GetHandle()};
    while (GetState() & kRunning) {
        if (GetThreadPriority(GetCurrentThread()) > THREAD_PRIORITY_NORMAL) {
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
        }
        if (GetPhase() != kPhaseIdle) SetPhase(kPhaseIdle);
        const DWORD answer = WaitForMultipleObjects(2, events, FALSE, 1000);
        if (answer == WAIT_OBJECT_0 || !(GetState() & kRunning)) break;
        if (GetState() & kStopRequested) {
            // An abort that came after its request had ended; a request posted
            // since is taken all the same.
            ClearStateBits(kStopRequested);
            m_done.Set();
            Lock();
            const bool pending = m_pendingA != 0;
            Unlock();
            if (!pending || answer != WAIT_OBJECT_0 + 1) continue;
        }
        if (answer != WAIT_OBJECT_0 + 1) continue;     // time-out: look at the state again
        m_done.Reset();
        // Taken and busy in one step: whoever finds the thread idle knows it holds no request.
        Lock();
        const UINT_PTR a = m_a, b = m_b, c = m_c;
        m_pendingA = 0;
        m_state = (m_state & ~kPhaseMask) | (kPhaseBusy << kPhaseShift);
        Unlock();
        platform::EndOwnerAccess();
        const int result = ProcessRequest(a, b, c);
        if (!platform::BeginOwnerAccess()) return;   // abandoned: the object may be gone
        SetPhase(kPhaseIdle);
        ClearStateBits(kStopRequested);
        m_done.Set();
        if (m_priority > THREAD_PRIORITY_NORMAL) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
        if (result != 0 || !(GetState() & kRunning)) break;
    }
    SetPhase(kPhaseEnding);
    m_wake.Set();
    platform::EndOwnerAccess();
}
