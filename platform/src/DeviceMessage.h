#pragma once
// One message between two programs of the device, as it travels in a
// datagram to the receiver's "w<pid>.sock" in the runtime directory.
// Little-endian, 64-byte head then the payload:
//   0 magic "SWMG" (u32), 4 kind (u8), 5 flags (u8), 6 zero (u16),
//   8 sender pid (u32), 12 target window or thread (u32), 16 message (u32),
//   20 zero (u32), 24 wParam (u64), 32 lParam (u64), 40 sequence (u64),
//   48 value (u64: the result of a reply, the dwData of copied data),
//   56 payload length (u32), 60 zero (u32), 64 payload.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct DeviceMessage {
    enum Kind : uint8_t {
        kPost = 'P',          // post to a window
        kPostThread = 'T',    // post to a thread
        kBroadcast = 'B',     // post to every top-level window of the receiver
        kSend = 'S',          // send to a window; a reply follows
        kReply = 'R',         // the result of a send
        kForeground = 'F',    // bring a window of the receiver to the foreground
        kBackground = 'D',    // the receiver's window lost the foreground
        kInput = 'I',         // the device display's pen or key for the receiver's windows
    };
    enum Flags : uint8_t {
        kCopyData = 1,        // the payload (or its file) is copied data for WM_COPYDATA
        kPayloadInFile = 2,   // the payload names a file of the runtime directory
        kWithPopup = 4,       // foreground: the window's last owned pop-up comes too
        kMarshalled = 8,      // a send whose pointers travel as their data (see devicewindows.cpp)
    };
    static constexpr size_t kHead = 64;

    uint8_t kind = 0;
    uint8_t flags = 0;
    uint32_t sender = 0;
    uint32_t target = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    uint64_t lParam = 0;
    uint64_t sequence = 0;
    uint64_t value = 0;
    std::string payload;

    std::vector<uint8_t> Encode() const;
    // False for anything that is not a whole, well-formed message.
    bool Decode(const uint8_t* data, size_t size);
};

}  // namespace platform
