// deviceshell: the device's shell (title bar, Start menu, home screen) on
// the device display. It ends when it is asked to close (its home screen
// gets WM_CLOSE, or SIGTERM), or at once when another shell runs.
#include <cstdio>

#include "deviceshell/DeviceShell.h"
#include "platform/termination.h"
#include "platform/windows.h"

int main() {
    platform::CloseWindowsOnTermination();
    deviceshell::DeviceShell shell;
    if (!shell.Start()) {
        std::fprintf(stderr, "deviceshell: another shell runs on this device, or its windows could not be made\n");
        return 1;
    }
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    shell.Stop();
    return 0;
}
