// Messages between the programs of a device (DeviceMessage): any datagram
// that reaches a program's socket. What decodes encodes back to the same bytes.
#include <cstring>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "platform/src/DeviceMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024) return -1;
    platform::DeviceMessage m;
    if (!m.Decode(data, size)) return 0;
    const std::vector<uint8_t> again = m.Encode();
    // Reserved fields (6, 20, 60) are not kept: compare what the decoder reads.
    if (again.size() != size || std::memcmp(again.data() + 64, data + 64, size - 64) != 0) __builtin_trap();
    if (again[4] != data[4] || again[5] != data[5] || std::memcmp(again.data() + 8, data + 8, 12) != 0 ||
        std::memcmp(again.data() + 24, data + 24, 36) != 0)
        __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    platform::DeviceMessage post;
    post.kind = platform::DeviceMessage::kPost;
    post.sender = 100;
    post.target = 0x20000004;
    post.message = 0x8001;
    post.wParam = 1;
    post.lParam = 2;
    seeds.Add("post", post.Encode());

    platform::DeviceMessage copy = post;
    copy.kind = platform::DeviceMessage::kSend;
    copy.flags = platform::DeviceMessage::kCopyData;
    copy.message = 0x004A;
    copy.sequence = 7;
    copy.value = 3;
    copy.payload = "\\My Documents\\a.zxf";
    seeds.Add("copydata", copy.Encode());

    platform::DeviceMessage file = copy;
    file.flags |= platform::DeviceMessage::kPayloadInFile;
    file.payload = "copydata-100-7";
    seeds.Add("copydata_file", file.Encode());

    platform::DeviceMessage reply;
    reply.kind = platform::DeviceMessage::kReply;
    reply.sequence = 7;
    reply.value = 20;
    seeds.Add("reply", reply.Encode());
}
