// A second process of the device for the tests of shared named events:
// The device root comes from SUITE_DEVICE_ROOT.
//   named_event_peer NAME wait MS    exit 0 when the event is signalled in time, 1 if not
//   named_event_peer NAME set        sets the event and exits 0
// "ready" is printed once the event is open.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/threads.h"
#include "platform/wstring.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::u16string name = platform::FromUtf8(argv[1]);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (!event) return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    int result = 0;
    if (std::strcmp(argv[2], "wait") == 0 && argc > 3) {
        result = WaitForSingleObject(event, static_cast<DWORD>(std::atol(argv[3]))) == WAIT_OBJECT_0 ? 0 : 1;
    } else if (std::strcmp(argv[2], "set") == 0) {
        SetEvent(event);
    } else {
        result = 2;
    }
    CloseHandle(event);
    return result;
}
