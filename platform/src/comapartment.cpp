/*
 * Counts COM initialisations per thread: the first gives S_OK, nested ones S_FALSE; the count
 * stops at zero.
 */
#include "platform/comapartment.h"

namespace {
thread_local int t_count = 0;
}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD) { return t_count++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (t_count > 0) --t_count;
}

namespace platform {
int ComInitCount() { return t_count; }
}  // namespace platform
