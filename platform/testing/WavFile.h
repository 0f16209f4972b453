#pragma once
// Small WAV images for audio tests, and SDL's dummy audio driver (the tests
// check what was asked of the mixer, not the speakers).

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace platform::testing {

// A 16-bit PCM WAV of the given length in milliseconds: rate samples a second
// on channels channels, a sine of toneHz (0: silence) at about a quarter of
// full scale.
inline std::string MakeWav(int milliseconds, uint32_t rate, uint32_t channels, double toneHz) {
    const uint32_t frames = static_cast<uint32_t>(static_cast<uint64_t>(rate) * milliseconds / 1000);
    const uint32_t dataBytes = frames * 2 * channels;
    std::string out;
    auto u32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&out](uint32_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);                  // PCM
    u16(channels);
    u32(rate);
    u32(rate * 2 * channels);   // bytes per second
    u16(2 * channels);          // block align
    u16(16);                    // bits
    out += "data";
    u32(dataBytes);
    if (toneHz <= 0) {
        out.append(dataBytes, '\0');
        return out;
    }
    out.reserve(out.size() + dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * toneHz * i / rate));
        for (uint32_t c = 0; c < channels; ++c) u16(static_cast<uint16_t>(sample));
    }
    return out;
}

// A mono 16-bit PCM WAV of the given length in milliseconds at 8 kHz (silence).
inline std::string MakeWav(int milliseconds) { return MakeWav(milliseconds, 8000, 1, 0); }

// Call before the first sound of the process.
inline void UseDummyAudio() { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }

}  // namespace platform::testing
