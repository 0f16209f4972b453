#pragma once
#include "platform/types.h"

// A small recursive lock for data touched briefly by several threads. It
// gives up after about a second (100 tries, 10 ms apart) instead of
// blocking for ever; a caller that gets 0 must not touch the guarded data.
struct SpinLock {
    static constexpr int kTries = 100;
    static constexpr DWORD kSleepMs = 10;

    volatile LONG ownerThreadId = 0;    // 0 = free
    LONG depth = 0;                     // nested locks held by the owner

    BOOL Lock();
    void Unlock();                      // only the owner unlocks; others change nothing
};
