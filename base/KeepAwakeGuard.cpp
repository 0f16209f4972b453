/*
 * Makes only those requests not already held, so that Release undoes each one once: with flag 1
 * held, Acquire(3) requests just flag 2.
 */
#include "base/KeepAwakeGuard.h"

#include "base/Power.h"

void KeepAwakeGuard::Acquire(DWORD flags) {
    const DWORD fresh = flags & ~m_flags;
    if (fresh & kKeepSystemAwake) KeepSystemAwake(TRUE);
    if (fresh & kBacklightAlwaysOn) SetBacklightAlwaysOn(TRUE);
    m_flags |= flags & (kKeepSystemAwake | kBacklightAlwaysOn);
}

void KeepAwakeGuard::Release() {
    if (m_flags & kKeepSystemAwake) KeepSystemAwake(FALSE);
    if (m_flags & kBacklightAlwaysOn) SetBacklightAlwaysOn(FALSE);
    m_flags = 0;
}
