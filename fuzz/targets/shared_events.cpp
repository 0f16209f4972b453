// The datagrams of shared named events: any process of the device can send
// to a program's socket. Only a set, reset or pulse of an event the program
// holds changes that event; nothing else changes any event.
#include <cstdint>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/src/sharedevents.h"
#include "platform/threads.h"

namespace {

bool Signaled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return -1;
    fuzz::UseScratchDevice();
    static HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, u"Fuzz/Manual");
    static HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, u"Fuzz/Auto");
    if (!manual || !automatic) __builtin_trap();
    // Odd inputs start from set events, even ones from reset ones.
    const bool initial = size % 2 == 1;
    for (HANDLE e : {manual, automatic}) initial ? SetEvent(e) : ResetEvent(e);
    const char* datagram = reinterpret_cast<const char*>(data);
    const bool applied = platform::ApplySharedEventDatagram(datagram, size);
    const std::string name = size > 0 ? std::string(datagram + 1, size - 1) : std::string();
    const char op = size > 0 ? datagram[0] : 0;
    if (applied != ((op == 'S' || op == 'R' || op == 'P') && (name == "Fuzz/Manual" || name == "Fuzz/Auto")))
        __builtin_trap();
    const bool manualNow = Signaled(manual), autoNow = Signaled(automatic);
    const bool expectManual = applied && name == "Fuzz/Manual" ? op == 'S' : initial;
    // A pulse releases waiters and leaves the event reset; without waiters the state is reset.
    if (manualNow != (applied && name == "Fuzz/Manual" && op == 'P' ? false : expectManual)) __builtin_trap();
    if (!applied || name != "Fuzz/Auto") {
        if (autoNow != initial) __builtin_trap();
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("set", std::string("SFuzz/Manual"));
    seeds.Add("reset", std::string("RFuzz/Auto "));
    seeds.Add("pulse", std::string("PFuzz/Manual"));
    seeds.Add("unknown", std::string("QFuzz/Manual"));
}
