// The network OBEX peers setting (a REG_MULTI_SZ block) through its reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "sharing/NetworkObexPeers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    for (const NetworkObexPeer& peer : ParseNetworkObexPeers(data, size)) {
        if (peer.name.empty() || peer.name.size() > 31 || peer.host.empty() || peer.port == 0) __builtin_trap();
    }
    return 0;
}

namespace {
std::string Block(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}
}  // namespace

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    // The explicit length of 43 is needed because the text would otherwise end at its first null:
    // 18 + 1 + 22 characters and two closing nulls.
    seeds.Add("two", Block(std::u16string(u"Laptop=192.168.1.5\0Phone=phone.local:6500\0\0", 43)));
    seeds.Add("unterminated", Block(u"Desk=10.0.0.1:650"));
}
