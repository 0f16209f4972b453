#pragma once
// The download options the module keeps for the host in HKLM
// "Software\Zuvex\FTP": what to do with an incomplete download and the
// transfer type. The module's own transfers do not use them.

#include "platform/types.h"

constexpr DWORD kIncompleteResume = 0, kIncompleteLeave = 1, kIncompleteDelete = 2;
constexpr DWORD kTransferAuto = 0, kTransferBinary = 1, kTransferAscii = 2;

struct DownloadOptions {
    DWORD incompleteAction = kIncompleteLeave;     // "IncompleteDwnAction"
    DWORD transferType = kTransferBinary;          // "TransferType"
};

// The module's options, read from the registry on the first call.
DownloadOptions* GetDownloadOptions();
// Writes both values (a failed write is silent, as the options page expects).
void SaveDownloadOptions();
// Forgets the options read (the module's detach, and tests).
void ResetDownloadOptions();
