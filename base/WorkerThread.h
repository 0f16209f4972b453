#pragma once
#include "base/Thread.h"

// A thread that serves requests from a one-slot mailbox: a new request
// overwrites one that was not taken yet. A request is identified by a
// nonzero first word.
class WorkerThread : public Thread {
public:
    WorkerThread() = default;
    ~WorkerThread() override;

    // Nonzero ends the thread.
    virtual int ProcessRequest(UINT_PTR a, UINT_PTR b, UINT_PTR c);

    BOOL Start(int priority);
    void PostRequest(UINT_PTR a, UINT_PTR b, UINT_PTR c);
    // Forgets a request the thread has not taken yet. The thread is busy from
    // the moment it takes one, so after this a thread found idle runs nothing.
    void DropPendingRequest();
    // Sleeps at normal priority when the stored priority is below normal.
    void Sleep(DWORD milliseconds);

    int GetPriority() const { return m_priority; }

protected:
    void Run() override;

    UINT_PTR m_a = 0;
    UINT_PTR m_b = 0;
    UINT_PTR m_c = 0;
    UINT_PTR m_pendingA = 0;        // cleared when the thread takes the request
    int m_priority = THREAD_PRIORITY_NORMAL;
};
