/*
 * Maps opaque handle values to shared kernel objects, and holds the process-wide dispatcher lock
 * and condition variable. MakeHandle puts a reference into the table, LookupHandle gives out a
 * further one and CloseHandle takes the table's away, so an object outlives its handle while
 * somebody still holds it. The table has a mutex of its own, apart from the dispatcher's.
 */
#include "platform/handles.h"
#include "platform/src/clock_internal.h"

#include <unordered_map>

namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<platform::KernelObject>> objects;
    uintptr_t next = 0x1000;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // lives for the whole process
    return *table;
}

}  // namespace

namespace platform {

HANDLE MakeHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t value = t.next;
    // Values run 0x1000, 0x1004 and so on; a closed one is not put back for reuse.
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

std::mutex& DispatcherLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::condition_variable& DispatcherCondition() {
    static std::condition_variable* cv = new std::condition_variable;
    return *cv;
}

void NotifyWaiters() {
    ClockSignalled();
    DispatcherCondition().notify_all();
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<platform::KernelObject> object;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Moved out so that OnHandleClosed, and the destructor if this was the last reference, run
        // after the table lock is released and may use handles themselves.
        object = std::move(it->second);
        t.objects.erase(it);
    }
    object->OnHandleClosed();
    return TRUE;  // the object itself goes when its last reference does
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD options) {
    auto object = platform::LookupHandle(source);
    if (!object || !target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *target = platform::MakeHandle(object);
    // The new handle exists before the source is closed, so the table holds the object throughout.
    if (options & 0x1 /* DUPLICATE_CLOSE_SOURCE */) CloseHandle(source);
    return TRUE;
}
