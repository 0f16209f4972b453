#pragma once
// Small WAV images for audio tests, and SDL's dummy audio driver (the tests
// check what was asked of the mixer, not the speakers).

#include <stdlib.h>

#include <cstdint>
#include <string>

namespace platform::testing {

// A mono 16-bit PCM WAV of the given length in milliseconds at 8 kHz (silence).
inline std::string MakeWav(int milliseconds) {
    const uint32_t rate = 8000;
    const uint32_t dataBytes = rate * 2 * static_cast<uint32_t>(milliseconds) / 1000;
    std::string out;
    auto u32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&out](uint32_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);          // PCM
    u16(1);          // mono
    u32(rate);
    u32(rate * 2);   // bytes per second
    u16(2);          // block align
    u16(16);         // bits
    out += "data";
    u32(dataBytes);
    out.append(dataBytes, '\0');
    return out;
}

// Call before the first sound of the process.
inline void UseDummyAudio() { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }

}  // namespace platform::testing
