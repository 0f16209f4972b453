#pragma once
// Switching the Bluetooth radio on for a send and back off afterwards,
// through "BthUtil.dll" (BthGetMode / BthSetMode) when the system has it.
// GUI thread only.

#include "platform/types.h"

// Whether the socket layer is there (checked once, then remembered).
bool IsWinsockPresent();
// The user gave up Bluetooth: the answer is "absent" for the rest of the run.
void DisableWinsock();
// Tests: the answer is looked up again.
void ResetWinsockPresent();
// True when Bluetooth is usable: the radio was on, was switched on, or
// cannot be switched at all (no radio library: nothing to do).
bool EnsureBluetoothOn();
// Switches the radio off again when EnsureBluetoothOn switched it on, and
// lets the radio library go.
void RestoreBluetoothMode();
