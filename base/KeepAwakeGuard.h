#pragma once
// Holds keep-awake and backlight requests for the length of some work and
// undoes exactly those it made, at the latest when it goes out of scope.
#include "platform/types.h"

class KeepAwakeGuard {
public:
    enum : DWORD { kKeepSystemAwake = 1, kBacklightAlwaysOn = 2 };

    KeepAwakeGuard() = default;
    ~KeepAwakeGuard() { Release(); }

    // Makes the requests of flags not held yet; the flags are remembered.
    void Acquire(DWORD flags);
    // Undoes the remembered requests and forgets them.
    void Release();
    DWORD GetFlags() const { return m_flags; }

    KeepAwakeGuard(const KeepAwakeGuard&) = delete;
    KeepAwakeGuard& operator=(const KeepAwakeGuard&) = delete;

private:
    DWORD m_flags = 0;
};
