#pragma once
// What the file-operation engine needs of the sending layer for
// FILEOP_BEAM and FILEOP_BLUETOOTH: the OBEX destination (a device chosen by
// the user, as a folder whose write streams are object pushes), whether the
// socket layer is there, and the other vendor's Bluetooth sender. The
// sending layer stands above the engine and installs these; without them the
// two operations answer ERROR_NOT_SUPPORTED.
#include "platform/types.h"
#include "platform/windows.h"

class ShellFolder;
struct ShellItem;

struct ObexSendingHooks {
    // 0 with the folder (one reference), or an error code (12000: no device chosen).
    DWORD (*openDestination)(HWND owner, BOOL bluetooth, ShellFolder** out);
    BOOL (*isWinsockPresent)();
    BOOL (*isBtFileSenderAvailable)();
    BOOL (*sendFilesViaBtStack)(HWND owner, ShellItem** items, UINT count);
};

// Null removes them. The caller keeps the record alive.
void SetObexSendingHooks(const ObexSendingHooks* hooks);
const ObexSendingHooks* GetObexSendingHooks();
