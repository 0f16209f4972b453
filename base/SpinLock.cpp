/*
 * Takes the lock by swapping the thread's id into ownerThreadId while that is 0. Only the owning
 * thread changes depth, so depth needs no atomic access.
 */
#include "base/SpinLock.h"

#include "platform/clock.h"
#include "platform/threads.h"

BOOL SpinLock::Lock() {
    const LONG me = static_cast<LONG>(GetCurrentThreadId());
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (InterlockedCompareExchange(&ownerThreadId, me, 0) == 0) {
            depth = 1;
            return TRUE;
        }
        // Swapping the id for itself changes nothing; it is an atomic read of the owner.
        if (InterlockedCompareExchange(&ownerThreadId, me, me) == me) {
            ++depth;
            return TRUE;
        }
        Sleep(kSleepMs);
    }
    return FALSE;
}

void SpinLock::Unlock() {
    const LONG me = static_cast<LONG>(GetCurrentThreadId());
    if (InterlockedCompareExchange(&ownerThreadId, me, me) != me) return;
    // Depth drops before the id is cleared; afterwards it may already belong to another thread.
    if (depth-- == 1) InterlockedExchange(&ownerThreadId, 0);
}
