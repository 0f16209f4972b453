#pragma once
// Per-thread set-up of the component library. The suite's component objects
// need no apartment; the calls keep their counting so that every
// CoInitializeEx is matched by a CoUninitialize.
#include "platform/types.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

// S_OK on the thread's first call, S_FALSE on every further one.
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
// Undoes one CoInitializeEx of the calling thread.
void CoUninitialize();

namespace platform {
// How many CoInitializeEx calls of the calling thread are not undone yet.
int ComInitCount();
}  // namespace platform
