/*
 * Runs Win32-style threads, events, waits and critical sections on the C++ standard library.
 * Handles resolve to shared kernel objects; once shared, thread and event state changes under one
 * dispatcher lock, and a change that may release someone is followed by NotifyWaiters after that
 * lock is let go. CreateThread starts RunThread, which holds the body back while suspended, then
 * records the exit code and signals the handle. A wait enters itself in a list, sleeps until its
 * objects satisfy it or a pulse hands it a result, and then returns. Named events go through a
 * table with its own lock; critical sections use neither lock.
 */
#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/src/deviceids.h"

namespace {

// Lower numbers are more urgent. With level 0 at 248, level 7 lands on 255, the largest kernel
// priority CeSetThreadPriority accepts.
constexpr int kCeNormalBase = 248;                  // kernel priority of level 0
constexpr int kCeDefault = kCeNormalBase + THREAD_PRIORITY_NORMAL;

// Thread ids are device-wide, so that another program can post to one.
DWORD NewThreadId() { return platform::NewDeviceWideId(); }

// A thread. Every field is guarded by the dispatcher lock.
class ThreadObject : public platform::KernelObject {
public:
    explicit ThreadObject(DWORD threadId, bool made) : id(threadId), madeHere(made) {}

    bool IsWaitable() const override { return true; }
    bool IsSignaled() const override { return ended; }

    const DWORD id;
    const bool madeHere;            // made by CreateThread (else a thread we only met)
    bool ended = false;             // the handle is signalled
    // Set by RunThread alone, once the start routine has returned or was skipped. TerminateThread
    // sets `ended` at once while the body may still be running, so the two can differ for a while.
    bool bodyEnded = false;
    // Set by TerminateThread. The underlying thread is not stopped: it finds out when
    // BeginOwnerAccess refuses it or when it asks IsCurrentThreadAbandoned.
    bool abandoned = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD suspendCount = 0;
    int holdDepth = 0;              // BeginOwnerAccess nesting
    int cePriority = kCeDefault;
    DWORD quantum = 100;
};

struct ThreadExit {
    DWORD code;
};

// Filled by RunThread for threads made here, and by CurrentThread on first use for every other
// thread that calls in.
thread_local std::shared_ptr<ThreadObject> t_current;

ThreadObject& CurrentThread() {
    if (!t_current) t_current = std::make_shared<ThreadObject>(NewThreadId(), false);
    return *t_current;
}

// This value has no entry of its own to look up and means whichever thread uses it, so it must be
// resolved on the calling thread, before an ordinary handle lookup is tried.
HANDLE PseudoCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

std::shared_ptr<ThreadObject> ResolveThread(HANDLE handle) {
    if (handle == PseudoCurrentThread()) {
        CurrentThread();
        return t_current;
    }
    return platform::LookupHandleAs<ThreadObject>(handle);
}

// Holds its own reference to the thread object, so closing every handle does not take the object
// away from a running body. ResumeThread and TerminateThread both end the suspended wait below,
// since both can bring the count to 0.
void RunThread(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    t_current = self;
    {
        std::unique_lock<std::mutex> lock(platform::DispatcherLock());
        platform::DispatcherCondition().wait(lock, [&] { return self->suspendCount == 0; });
    }
    // A thread terminated while still suspended wakes with this flag set. It then skips the start
    // routine and goes straight to the closing steps.
    bool abandonedUnstarted;
    {
        std::lock_guard<std::mutex> guard(platform::DispatcherLock());
        abandonedUnstarted = self->abandoned;
    }
    DWORD code = 0;
    try {
        if (!abandonedUnstarted) code = start(parameter);
    } catch (const ThreadExit& exit) {
        code = exit.code;
    }
    {
        std::lock_guard<std::mutex> guard(platform::DispatcherLock());
        self->bodyEnded = true;
        self->holdDepth = 0;
        // Whoever ends the thread first decides the code: after TerminateThread with code 5, a
        // body that later returns 0 leaves the exit code at 5.
        if (!self->ended) {
            self->ended = true;
            self->exitCode = code;
        }
    }
    platform::NotifyWaiters();
    t_current.reset();
}

// --- waits -----------------------------------------------------------------

// A wait in progress, so that PulseEvent can release the threads waiting at
// that moment.
struct Waiter {
    // Points at the vector of the Wait call that owns this entry. It stays valid because the entry
    // is erased under the dispatcher lock before that call returns.
    const std::vector<std::shared_ptr<platform::KernelObject>>* objects;
    bool waitAll;
    // WAIT_TIMEOUT doubles as the mark for "not pulsed yet"; a pulse stores WAIT_OBJECT_0 plus an
    // index instead.
    DWORD result = WAIT_TIMEOUT;    // set by a pulse
};

// Allocated once and not destroyed, so detached threads can still reach the list while static
// objects are torn down at exit.
std::list<Waiter*>& Waiters() {
    static auto* waiters = new std::list<Waiter*>;
    return *waiters;
}

// With the dispatcher lock held: the index that satisfies the wait, or -1.
// `pulsed` counts as signalled.
int Satisfiable(const std::vector<std::shared_ptr<platform::KernelObject>>& objects, bool waitAll,
                const platform::KernelObject* pulsed) {
    auto signaled = [&](const platform::KernelObject* o) { return o == pulsed || o->IsSignaled(); };
    // A wait-all needs every object at once and reports index 0. A wait-any reports the lowest
    // signalled index: with objects 1 and 2 both signalled the answer is 1, and object 2 keeps its
    // signal.
    if (waitAll) {
        for (auto& o : objects) {
            if (!signaled(o.get())) return -1;
        }
        return 0;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (signaled(objects[i].get())) return static_cast<int>(i);
    }
    return -1;
}

// Lets each object that satisfied the wait update its state. `index` matters only for a wait-any;
// `skip` names the pulsed event, whose release does not come from its stored signal.
void Consume(const std::vector<std::shared_ptr<platform::KernelObject>>& objects, bool waitAll, int index,
             const platform::KernelObject* skip) {
    if (waitAll) {
        for (auto& o : objects) {
            if (o.get() != skip) o->OnWaitSatisfied();
        }
    } else if (objects[index].get() != skip) {
        objects[index]->OnWaitSatisfied();
    }
}

DWORD Wait(std::vector<std::shared_ptr<platform::KernelObject>>& objects, bool waitAll, DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(platform::DispatcherLock());
    Waiter waiter{&objects, waitAll};
    auto& waiters = Waiters();
    // Registered under the same lock hold as the first check, so a pulse cannot slip in between
    // checking the objects and joining the list.
    auto entry = waiters.insert(waiters.end(), &waiter);
    int index = -1;
    platform::WaitOnClock(lock, platform::DispatcherCondition(), milliseconds, [&] {
        if (waiter.result != WAIT_TIMEOUT) return true;
        index = Satisfiable(objects, waitAll, nullptr);
        return index >= 0;
    });
    waiters.erase(entry);
    // The pulse has already consumed the other objects on this wait's behalf. Going on to Consume
    // would use up a second set of signals.
    if (waiter.result != WAIT_TIMEOUT) return waiter.result;
    index = Satisfiable(objects, waitAll, nullptr);
    if (index < 0) return WAIT_TIMEOUT;
    Consume(objects, waitAll, index, nullptr);
    return WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

// Collects strong references, so an object outlives a handle that is closed during the wait. The
// first handle that is unknown or not waitable fails the whole call, and `out` may then be partly
// filled.
bool Resolve(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<platform::KernelObject>>* out) {
    for (DWORD i = 0; i < count; ++i) {
        std::shared_ptr<platform::KernelObject> object;
        if (handles[i] == PseudoCurrentThread()) {
            object = ResolveThread(handles[i]);
        } else {
            object = platform::LookupHandle(handles[i]);
        }
        if (!object || !object->IsWaitable()) return false;
        out->push_back(std::move(object));
    }
    return true;
}

// --- named objects -----------------------------------------------------------

struct NameTable {
    std::mutex lock;
    // Weak references: a name does not keep its object alive, and a dead entry is dropped by
    // FindNamedObject or overwritten by the next creation.
    std::unordered_map<std::u16string, std::weak_ptr<platform::KernelObject>> objects;
    platform::NamedEventFactory eventFactory = nullptr;
};

NameTable& Names() {
    static auto* table = new NameTable;
    return *table;
}

std::shared_ptr<platform::EventObject> EventOf(HANDLE handle) {
    return platform::LookupHandleAs<platform::EventObject>(handle);
}

// --- critical sections -------------------------------------------------------

struct SectionLock {
    std::mutex mutex;
};

}  // namespace

namespace platform {

// Opens a stretch that TerminateThread will not cut into: it waits until holdDepth is back at 0.
// Each true result needs one EndOwnerAccess; after false the thread has been abandoned, nothing
// was counted, and the owner's state must be left alone.
bool BeginOwnerAccess() {
    ThreadObject& self = CurrentThread();
    std::lock_guard<std::mutex> guard(DispatcherLock());
    if (self.abandoned) return false;
    ++self.holdDepth;
    return true;
}

void EndOwnerAccess() {
    ThreadObject& self = CurrentThread();
    {
        std::lock_guard<std::mutex> guard(DispatcherLock());
        if (self.holdDepth > 0) --self.holdDepth;
    }
    NotifyWaiters();
}

bool IsCurrentThreadAbandoned() {
    ThreadObject& self = CurrentThread();
    std::lock_guard<std::mutex> guard(DispatcherLock());
    return self.abandoned;
}

bool ThreadBodyEnded(HANDLE handle) {
    auto thread = ResolveThread(handle);
    if (!thread) return false;
    std::lock_guard<std::mutex> guard(DispatcherLock());
    return thread->bodyEnded;
}

size_t WaiterCount(HANDLE handle) {
    auto object = handle == PseudoCurrentThread() ? ResolveThread(handle) : LookupHandle(handle);
    if (!object) return 0;
    std::lock_guard<std::mutex> guard(DispatcherLock());
    size_t count = 0;
    for (Waiter* waiter : Waiters()) {
        if (waiter->result != WAIT_TIMEOUT) continue;      // released by a pulse already
        for (auto& o : *waiter->objects) {
            if (o == object) {
                ++count;
                break;
            }
        }
    }
    return count;
}

void EventObject::Set() {
    {
        std::lock_guard<std::mutex> guard(DispatcherLock());
        m_signaled = true;
    }
    NotifyWaiters();
}

void EventObject::Reset() {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_signaled = false;
}

void EventObject::Pulse() {
    {
        std::lock_guard<std::mutex> guard(DispatcherLock());
        // The event is treated as signalled for this pass only. For a wait-all on this event and a
        // second one, the second must be signalled already; it is consumed here, before the lock
        // is released, so no other thread can take it. The released waiter then just returns the
        // stored result.
        for (Waiter* waiter : Waiters()) {
            if (waiter->result != WAIT_TIMEOUT) continue;
            int index = Satisfiable(*waiter->objects, waiter->waitAll, this);
            if (index < 0) continue;
            // In a wait-any the pulse counts only where this event is the answer.
            if (!waiter->waitAll && (*waiter->objects)[index].get() != this) continue;
            Consume(*waiter->objects, waiter->waitAll, index, this);
            waiter->result = WAIT_OBJECT_0 + static_cast<DWORD>(index);
            if (!m_manualReset) break;      // an auto-reset event releases one thread
        }
        m_signaled = false;
    }
    NotifyWaiters();
}

std::shared_ptr<KernelObject> FindNamedObject(const std::u16string& name) {
    NameTable& t = Names();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(name);
    if (it == t.objects.end()) return nullptr;
    auto object = it->second.lock();
    if (!object) t.objects.erase(it);
    return object;
}

void RegisterNamedObject(const std::u16string& name, const std::shared_ptr<KernelObject>& object) {
    NameTable& t = Names();
    std::lock_guard<std::mutex> guard(t.lock);
    t.objects[name] = object;
}

void SetNamedEventFactory(NamedEventFactory factory) {
    NameTable& t = Names();
    std::lock_guard<std::mutex> guard(t.lock);
    t.eventFactory = factory;
}

}  // namespace platform

// --- threads -------------------------------------------------------------------

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto self = std::make_shared<ThreadObject>(NewThreadId(), true);
    self->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    // The handle exists before the thread is started, so a failed start has to close it again. The
    // suspend count is set earlier still, while no other thread can see the object.
    HANDLE handle = platform::MakeHandle(self);
    try {
        std::thread(RunThread, self, start, parameter).detach();
    } catch (...) {
        CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) *threadId = self->id;
    return handle;
}

DWORD ResumeThread(HANDLE handle) {
    auto thread = ResolveThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    DWORD previous;
    {
        std::lock_guard<std::mutex> guard(platform::DispatcherLock());
        // The answer is the count before the call: 1 means the thread may start now, 0 means it
        // was not suspended and nothing changed.
        previous = thread->suspendCount;
        if (previous > 0) --thread->suspendCount;
    }
    platform::NotifyWaiters();
    return previous;
}

DWORD SuspendThread(HANDLE handle) {
    auto thread = ResolveThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::mutex> guard(platform::DispatcherLock());
    if (thread->suspendCount >= MAXIMUM_SUSPEND_COUNT || thread->ended) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0xFFFFFFFFu;
    }
    return thread->suspendCount++;
}

// Unwinds the stack to the catch in RunThread, so destructors run on the way. It must be called on
// a thread started by CreateThread, and a catch-all handler in between would have to rethrow.
void ExitThread(DWORD exitCode) { throw ThreadExit{exitCode}; }

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
    auto thread = ResolveThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::unique_lock<std::mutex> lock(platform::DispatcherLock());
        // A thread in the middle of touching its owner's state finishes that first.
        platform::DispatcherCondition().wait(lock, [&] { return thread->holdDepth == 0 || thread->ended; });
        // A thread that has already ended keeps its first exit code, and the call still counts as
        // a success.
        if (thread->ended) return TRUE;
        thread->abandoned = true;
        thread->ended = true;
        thread->exitCode = exitCode;
        thread->suspendCount = 0;       // a thread that never started ends without running
    }
    platform::NotifyWaiters();
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = ResolveThread(handle);
    if (!thread || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(platform::DispatcherLock());
    *exitCode = thread->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() { return CurrentThread().id; }

HANDLE GetCurrentThread() { return PseudoCurrentThread(); }

DWORD GetThreadId(HANDLE handle) {
    auto thread = ResolveThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return thread->id;
}

BOOL CeSetThreadPriority(HANDLE handle, int priority) {
    auto thread = ResolveThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (priority < 0 || priority > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(platform::DispatcherLock());
    thread->cePriority = priority;
    return TRUE;
}

int CeGetThreadPriority(HANDLE handle) {
    auto thread = ResolveThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard<std::mutex> guard(platform::DispatcherLock());
    return thread->cePriority;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return CeSetThreadPriority(handle, kCeNormalBase + priority);
}

int GetThreadPriority(HANDLE handle) {
    // Error values pass through untouched, since subtracting the base would disguise them.
    // Otherwise 251 reads as level 3, and 100, being below 248, reads as the most urgent level.
    int ce = CeGetThreadPriority(handle);
    if (ce == THREAD_PRIORITY_ERROR_RETURN) return ce;
    // Kernel priorities above the eight levels read as the highest level.
    return ce < kCeNormalBase ? THREAD_PRIORITY_TIME_CRITICAL : ce - kCeNormalBase;
}

DWORD CeGetThreadQuantum(HANDLE handle) {
    auto thread = ResolveThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::mutex> guard(platform::DispatcherLock());
    return thread->quantum;
}

BOOL CeSetThreadQuantum(HANDLE handle, DWORD milliseconds) {
    auto thread = ResolveThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(platform::DispatcherLock());
    thread->quantum = milliseconds;
    return TRUE;
}

// --- events ----------------------------------------------------------------------

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_SUCCESS);
        return platform::MakeHandle(std::make_shared<platform::EventObject>(manualReset != 0, initialState != 0));
    }
    const std::u16string key(name);
    NameTable& t = Names();
    // Held until the new event is in the table, so two creators of one name end up sharing one
    // object. The factory runs under this lock too and must not call back into the functions that
    // use the name table.
    std::lock_guard<std::mutex> guard(t.lock);      // one creator per name at a time
    auto it = t.objects.find(key);
    std::shared_ptr<platform::KernelObject> existing = it == t.objects.end() ? nullptr : it->second.lock();
    if (existing) {
        if (!std::dynamic_pointer_cast<platform::EventObject>(existing)) {
            SetLastError(ERROR_INVALID_HANDLE);     // the name belongs to another kind of object
            return nullptr;
        }
        SetLastError(ERROR_ALREADY_EXISTS);
        return platform::MakeHandle(existing);
    }
    bool alreadyExisted = false;
    std::shared_ptr<platform::EventObject> event;
    if (t.eventFactory) event = t.eventFactory(key, manualReset != 0, initialState != 0, &alreadyExisted);
    // Without a factory, or when it yields nothing, the event is a plain one of this process.
    if (!event) event = std::make_shared<platform::EventObject>(manualReset != 0, initialState != 0);
    t.objects[key] = event;
    SetLastError(alreadyExisted ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return platform::MakeHandle(event);
}

BOOL SetEvent(HANDLE handle) {
    auto event = EventOf(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    auto event = EventOf(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Reset();
    return TRUE;
}

BOOL PulseEvent(HANDLE handle) {
    auto event = EventOf(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Pulse();
    return TRUE;
}

// --- waits -------------------------------------------------------------------------

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<platform::KernelObject>> objects;
    if (!Resolve(count, handles, &objects)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The same object twice is refused for a wait-all only; a wait-any simply answers with the
    // lower index.
    if (waitAll) {
        for (size_t i = 0; i < objects.size(); ++i) {
            for (size_t j = i + 1; j < objects.size(); ++j) {
                if (objects[i] == objects[j]) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
    }
    return Wait(objects, waitAll != 0, milliseconds);
}

// --- critical sections ---------------------------------------------------------------

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->lock = new SectionLock;
    section->owner = 0;
    section->depth = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete static_cast<SectionLock*>(section->lock);
    section->lock = nullptr;
    section->owner = 0;
    section->depth = 0;
}

namespace {

// Read without holding the mutex. That is enough, because only the calling thread ever stores its
// own id: a match proves it holds the section, and any other value means it must take the mutex.
DWORD LoadOwner(LPCRITICAL_SECTION section) { return __atomic_load_n(&section->owner, __ATOMIC_ACQUIRE); }

}  // namespace

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    const DWORD me = GetCurrentThreadId();
    if (LoadOwner(section) == me) {
        ++section->depth;
        return;
    }
    static_cast<SectionLock*>(section->lock)->mutex.lock();
    __atomic_store_n(&section->owner, me, __ATOMIC_RELEASE);
    section->depth = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    const DWORD me = GetCurrentThreadId();
    if (LoadOwner(section) == me) {
        ++section->depth;
        return TRUE;
    }
    if (!static_cast<SectionLock*>(section->lock)->mutex.try_lock()) return FALSE;
    __atomic_store_n(&section->owner, me, __ATOMIC_RELEASE);
    section->depth = 1;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (LoadOwner(section) != GetCurrentThreadId() || section->depth <= 0) return;
    if (--section->depth == 0) {
        // The owner is cleared while the mutex is still held. The other way round, this store
        // could wipe out the id of the thread that entered next.
        __atomic_store_n(&section->owner, 0u, __ATOMIC_RELEASE);
        static_cast<SectionLock*>(section->lock)->mutex.unlock();
    }
}

// --- interlocked ---------------------------------------------------------------------

LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the value it found into `comparand`; on a match the two
    // were equal anyway. Either way `comparand` ends up as the previous value.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;     // the value found
}

LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
