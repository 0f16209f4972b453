#pragma once
// Threads, events, critical sections, interlocked operations and waits.
//
// No thread is ever killed: TerminateThread abandons the thread instead. Its
// handle becomes signalled with the given exit code at once, and the thread
// runs on until its body returns by itself. A thread that touches state its
// owner may free after abandoning it brackets that code with
// platform::BeginOwnerAccess / EndOwnerAccess (see below).

#include <memory>
#include <string>

#include "platform/handles.h"
#include "platform/types.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef LPTHREAD_START_ROUTINE PTHREAD_START_ROUTINE;


#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259
#define MAXIMUM_SUSPEND_COUNT 127

// The device's thread priorities: 0 highest .. 7 idle, 3 normal. The kernel
// priorities of CeSetThreadPriority run 0..255; the eight levels above are
// 248..255.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// Suspension holds a thread that has not started yet (CREATE_SUSPENDED);
// a running thread is not stopped, only its count is kept.
DWORD ResumeThread(HANDLE thread);      // previous suspend count, 0xFFFFFFFF on failure
DWORD SuspendThread(HANDLE thread);
[[noreturn]] void ExitThread(DWORD exitCode);   // on threads made by CreateThread
BOOL TerminateThread(HANDLE thread, DWORD exitCode);    // abandons, never kills
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();              // a pseudo handle meaning the calling thread
DWORD GetThreadId(HANDLE thread);

// Priorities are recorded, not applied to the host's scheduler.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL CeSetThreadPriority(HANDLE thread, int priority);
int CeGetThreadPriority(HANDLE thread);
DWORD CeGetThreadQuantum(HANDLE thread);                // milliseconds; 100 by default
BOOL CeSetThreadQuantum(HANDLE thread, DWORD milliseconds);

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);          // releases the threads waiting now, then resets

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);

struct CRITICAL_SECTION {
    void* lock;                         // made by InitializeCriticalSection
    DWORD owner;                        // thread id of the owner, 0 = free
    LONG depth;                         // nested entries of the owner
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);  // a thread that does not own it changes nothing

LONG InterlockedIncrement(LONG volatile* value);        // the new value
LONG InterlockedDecrement(LONG volatile* value);
LONG InterlockedExchange(LONG volatile* target, LONG value);    // the old value
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand);

namespace platform {

// Abandonment. A thread that is about to touch state its owner may free
// once the thread is abandoned calls BeginOwnerAccess: false means it was
// abandoned already and must touch nothing of its owner and return; true
// means TerminateThread waits for the matching EndOwnerAccess (or the
// thread's end) instead of abandoning it in the middle. Pairs nest. Code
// between them must not block without a time-out.
bool BeginOwnerAccess();
void EndOwnerAccess();
bool IsCurrentThreadAbandoned();
// True once the body of a thread made by CreateThread has returned (an
// abandoned thread's handle is signalled before that).
bool ThreadBodyEnded(HANDLE thread);
// Waits blocked on an object right now (lets tests act once a thread waits).
size_t WaiterCount(HANDLE object);

// An event. Cross-process named events derive from it and are made by the
// factory installed with SetNamedEventFactory.
class EventObject : public KernelObject {
public:
    EventObject(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signaled(initialState) {}

    bool IsWaitable() const override { return true; }
    bool IsSignaled() const override { return m_signaled; }
    void OnWaitSatisfied() override {
        if (!m_manualReset) m_signaled = false;
    }

    virtual void Set();
    virtual void Reset();
    virtual void Pulse();
    bool IsManualReset() const { return m_manualReset; }

protected:
    // Called with the dispatcher lock held.
    void SetSignaledLocked(bool signaled) { m_signaled = signaled; }

private:
    const bool m_manualReset;
    bool m_signaled;
};

// A critical section that lives as long as the object holding it, and a
// scope that holds one (our own code's locks, on the platform's sections).
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&m_section); }
    ~CriticalSection() { DeleteCriticalSection(&m_section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

class SectionLock {
public:
    explicit SectionLock(CriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~SectionLock() {
        if (m_held) m_section.Leave();
    }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

    void Unlock() {
        m_section.Leave();
        m_held = false;
    }
    void Lock() {
        m_section.Enter();
        m_held = true;
    }

private:
    CriticalSection& m_section;
    bool m_held = true;
};

// Named objects of this process (events now; other kinds later), by exact
// name. An entry lives as long as its object.
std::shared_ptr<KernelObject> FindNamedObject(const std::u16string& name);
void RegisterNamedObject(const std::u16string& name, const std::shared_ptr<KernelObject>& object);

// Makes the object for a named event that does not exist in this process
// yet; null falls back to a process-local event. Installed by code that
// shares named events between processes.
typedef std::shared_ptr<EventObject> (*NamedEventFactory)(const std::u16string& name, bool manualReset,
                                                           bool initialState, bool* alreadyExisted);
void SetNamedEventFactory(NamedEventFactory factory);

}  // namespace platform
