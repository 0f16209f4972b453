// The path a second start of the photo browser hands to the running one: a
// file of the device's runtime directory that any program of the user may
// have written, taken (and removed) by the running instance when its window
// is told. Input: one byte choosing the capacity of the path buffer, then
// the file's bytes. A taken path fits its buffer with its terminator, holds
// no NUL before it and is never empty; the file is gone afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "browser/SingleInstance.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/runtimefiles.h"
#include "platform/wstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return -1;
    fuzz::UseScratchDevice();
    static const int kCapacities[] = {1, 2, 16, MAX_PATH};
    const int capacity = kCapacities[data[0] & 3];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!platform::WriteRuntimeFile("OpenPath", bytes)) return 0;
    std::vector<WCHAR> path(static_cast<size_t>(capacity) + 1, u'\xFFFF');   // one guard unit
    const BOOL taken = TakeHandedOverPath(path.data(), capacity);
    if (path[static_cast<size_t>(capacity)] != u'\xFFFF') __builtin_trap();      // nothing past the buffer
    if (taken) {
        const size_t length = wcslen(path.data());
        if (length == 0 || length >= static_cast<size_t>(capacity)) __builtin_trap();
    } else if (path[0] != 0) {
        __builtin_trap();                                                      // a refusal leaves it empty
    }
    // Taken once: the file is gone whatever it held.
    std::string again;
    if (platform::TakeRuntimeFile("OpenPath", &again, 1 << 16)) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("path", std::string(1, '\3') + "\\My Documents\\My Pictures\\caf\xC3\xA9.jpg");
    seeds.Add("short-buffer", std::string(1, '\2') + "\\Storage Card\\DCIM\\100MEDIA");
    seeds.Add("nul", std::string(1, '\3') + std::string("\\a\0b", 4));
    seeds.Add("bad-utf8", std::string(1, '\3') + "\\x\xC3(\xED\xA0\x80\xF4\x90\x80\x80");
}
