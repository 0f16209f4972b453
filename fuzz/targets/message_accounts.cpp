// The messaging accounts setting (a REG_MULTI_SZ block) through its reader:
// every name it keeps must be usable as a folder name of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "platform/messaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    for (const std::u16string& name : platform::ParseAccountNames(data, size)) {
        if (!platform::IsValidAccountName(name.c_str(), name.size())) __builtin_trap();
        std::u16string outbox;
        // "\Messaging\<name>\Outbox": the name is one whole component, never "." or "..".
        if (!platform::MessageOutboxPath(name.c_str(), &outbox) || name == u"." || name == u".." ||
            name.find_first_of(u"\\/") != std::u16string::npos ||
            outbox != u"\\Messaging\\" + name + u"\\Outbox")
            __builtin_trap();
    }
    return 0;
}

namespace {
std::string Block(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}
}  // namespace

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("three", Block(std::u16string(u"ActiveSync\0SMS\0Work\0\0", 22)));
    seeds.Add("bad", Block(std::u16string(u"..\0a\\b\0Work.\0\0", 15)));
    seeds.Add("unterminated", Block(u"Home"));
}
