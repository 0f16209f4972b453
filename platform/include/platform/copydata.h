#pragma once
// Data a window sends to another program's window: WM_COPYDATA carries a
// COPYDATASTRUCT whose bytes the receiving program gets as a copy of its own,
// valid while it handles the message.

#include "platform/messages.h"
#include "platform/types.h"

struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
typedef COPYDATASTRUCT* PCOPYDATASTRUCT;
