/*
 * Packs a message into one block of bytes, a head of kHead bytes and then the payload, and unpacks
 * it again. Encode and Decode share fixed offsets, so a field moved in one must move in the other.
 * Decode stores nothing until its checks have passed, so a refused block leaves the object
 * unchanged.
 */
#include "platform/src/DeviceMessage.h"

#include "platform/src/littleendian.h"

namespace platform {

namespace {
constexpr uint32_t kMagic = 0x474D5753;   // "SWMG"
}

std::vector<uint8_t> DeviceMessage::Encode() const {
    // The zero fill settles the bytes no field covers, such as 6, 7 and 20 to 23.
    std::vector<uint8_t> out(kHead + payload.size(), 0);
    uint8_t* p = out.data();
    le::Put32(p, kMagic);
    p[4] = kind;
    p[5] = flags;
    le::Put32(p + 8, sender);
    le::Put32(p + 12, target);
    le::Put32(p + 16, message);
    le::Put64(p + 24, wParam);
    le::Put64(p + 32, lParam);
    le::Put64(p + 40, sequence);
    le::Put64(p + 48, value);
    le::Put32(p + 56, static_cast<uint32_t>(payload.size()));
    for (size_t i = 0; i < payload.size(); ++i) p[kHead + i] = static_cast<uint8_t>(payload[i]);
    return out;
}

bool DeviceMessage::Decode(const uint8_t* data, size_t size) {
    if (!data || size < kHead || le::Get32(data) != kMagic) return false;
    switch (data[4]) {
    case kPost:
    case kPostThread:
    case kBroadcast:
    case kSend:
    case kReply:
    case kForeground:
    case kBackground:
    case kInput: break;
    default: return false;
    }
    const uint32_t length = le::Get32(data + 56);
    // size is at least kHead here, so the subtraction cannot wrap.
    if (length != size - kHead) return false;
    if ((data[5] & kPayloadInFile) && length == 0) return false;
    kind = data[4];
    flags = data[5];
    sender = le::Get32(data + 8);
    target = le::Get32(data + 12);
    message = le::Get32(data + 16);
    wParam = le::Get64(data + 24);
    lParam = le::Get64(data + 32);
    sequence = le::Get64(data + 40);
    value = le::Get64(data + 48);
    payload.assign(reinterpret_cast<const char*>(data + kHead), length);
    return true;
}

}  // namespace platform
