#pragma once
// "IrDA" and "Bluetooth": the selected pictures go to a device in range,
// through the other vendor's Bluetooth sender when it is there, else through
// the file-operation engine's OBEX sending (device chooser, object push).
// A single picture can also go through the system's document-list beam.
#include "base/DynArray.h"
#include "platform/types.h"
#include "platform/windows.h"

class MainBrowserWnd;

BOOL SendByBeam(MainBrowserWnd* browser, DynArray* selection);
BOOL SendByBluetooth(MainBrowserWnd* browser, DynArray* selection);
// The selected pictures through the engine (30025 infrared, 30026 Bluetooth);
// their marks are cleared only when the whole send succeeded.
BOOL SendViaTransport(MainBrowserWnd* browser, DWORD operation, DynArray* selection);
// Whether the shell takes an infrared send (asked once per run).
BOOL IsBeamAvailable();
// Asks (query) or runs the shell's command object for the paths.
HRESULT InvokeShellCommand(HWND window, UINT commandId, const WCHAR* const* paths, int count,
                           const WCHAR* destination, BOOL query, int argument);
BOOL BeamFileWithDocList(HWND window, const WCHAR* path);
// Tests: the once-per-run answers as at the start.
void ResetBeamSendingForTests();
