#pragma once
// The kind of data connection the device has now, from the system's state
// values under HKEY_LOCAL_MACHINE "System\State\Connections".

#include "platform/types.h"

// 0 none, 1 desktop cradle ("USB"), 2 cellular, 3 local network, 4 other.
// The description of the connection goes to the buffer (emptied first).
int GetConnectionType(WCHAR* description, int capacity);
