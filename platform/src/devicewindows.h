#pragma once
// The window system's link to the other programs of the device. This
// process publishes its top-level windows in the device's window table and
// listens on "w<pid>.sock" in the runtime directory; calls that name a window
// or thread of another program (handles and thread ids are device-wide, see
// deviceids.h) travel there as messages (DeviceMessage.h).

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/src/windows_internal.h"
#include "platform/src/windowtable.h"

namespace platform::win {

using platform::TopLevelEntry;
using platform::ZMove;

// ---- Called with State().lock held --------------------------------------------

// A top-level window of the device: this process's own, or another
// program's as the device's table shows it.
struct DeviceTopLevel {
    HWND handle = nullptr;
    bool local = false;
    TopLevelEntry entry;       // other programs' windows only
};
// Every program's top-level windows, topmost first; this process's own keep
// their order among themselves.
std::vector<DeviceTopLevel> DeviceTopLevelLocked();

// A new handle for a window of this process.
HWND NewWindowHandleLocked();
// A top-level window came, changed or moved in the z-order (a child window
// is withdrawn).
void PublishTopLevelLocked(const Window& w, ZMove move = ZMove::Keep);
void WithdrawTopLevelLocked(HWND window);
// One of this process's windows became active: it takes the device's
// foreground, and the program that had it is told that it lost it.
void ClaimForegroundLocked(HWND window);
// Sends `sent` to the window of another program; its reply (or the end of
// that program) completes it under State().lock. False when it cannot go.
// Messages whose parameters point at data (window text, a selection) carry
// the data both ways, checked for size on each side.
bool StartRemoteSendLocked(const std::shared_ptr<Sent>& sent, pid_t pid, uint64_t startTime);
// A completed send: what the reply carried goes where the sender's
// parameters point.
void TakeRemoteAnswerLocked(Sent& sent);

// ---- Called without it -----------------------------------------------------------

bool IsLocalWindowHandle(HWND window);

// The other program that a window handle or thread id belongs to (0: ours,
// unknown, or its program has ended).
pid_t OtherProgramOf(uintptr_t handleOrThread, uint64_t* startTime = nullptr);
// The table's entry for a top-level window of another program.
bool FindOtherTopLevel(HWND window, TopLevelEntry* entry);
BOOL PostToOtherProgram(pid_t pid, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostToOtherThread(pid_t pid, DWORD thread, UINT message, WPARAM wParam, LPARAM lParam);
// Posts to the top-level windows of every other program of the device.
void BroadcastToOtherPrograms(UINT message, WPARAM wParam, LPARAM lParam);
BOOL ForegroundInOtherProgram(HWND window, bool withPopup);
// The device's foreground window when another program has it, else null.
HWND OtherProgramForeground();
// The device display's input for another program (WM_LBUTTONDOWN,
// WM_MOUSEMOVE, WM_LBUTTONUP with x and y; WM_KEYDOWN, WM_KEYUP with the
// virtual key; WM_CHAR with the character). Never waits: a program that
// reads nothing loses it.
bool InputToProgram(pid_t pid, UINT message, uint64_t wParam, uint64_t lParam);
// The device-wide number of a registered window message, 0 when the
// numbers are used up or the table cannot be used.
UINT DeviceWindowMessage(const std::u16string& name);

}  // namespace platform::win
