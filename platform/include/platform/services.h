#pragma once
// Device services: a service library loaded into the device's services
// process and started through its "<prefix>_Init" entry. Here the library is
// loaded into the calling program (which is the only one using it).
#include "platform/types.h"

// Loads the library, calls "<prefix>_Init"(context) and answers a handle of
// the running service; null (last error set) when the library, the entry or
// its start failed. Each call starts the service once more (its Init decides
// what a second start means).
HANDLE RegisterService(LPCWSTR prefix, DWORD index, LPCWSTR dllName, DWORD context);
// Stops the service ("<prefix>_Deinit" when the library has one) and unloads it.
BOOL DeregisterService(HANDLE service);
