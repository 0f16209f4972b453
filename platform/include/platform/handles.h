#pragma once
// Kernel objects behind HANDLE values (threads, events, files, find
// searches, mappings, ...) and the one dispatcher lock under which every
// waitable object changes state, so that a wait on several objects sees a
// consistent picture.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/types.h"

BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);
HANDLE GetCurrentProcess();

namespace platform {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // Waiting: called with the dispatcher lock held.
    virtual bool IsWaitable() const { return false; }
    virtual bool IsSignaled() const { return false; }
    // A satisfied wait consumes the signal (auto-reset events, semaphores, mutexes).
    virtual void OnWaitSatisfied() {}
    // The handle that named this object was closed (the object may live on
    // through other handles).
    virtual void OnHandleClosed() {}
};

// Registers an object and answers a new handle for it (never null, never
// INVALID_HANDLE_VALUE). Each handle holds one reference.
HANDLE MakeHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null when the handle is not open.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// The dispatcher: lock it to change a waitable object's state, then call
// NotifyWaiters() (with or without the lock) so that blocked waits look again.
std::mutex& DispatcherLock();
std::condition_variable& DispatcherCondition();
void NotifyWaiters();

}  // namespace platform
