#pragma once
// Small WAV images for audio tests, and SDL's dummy audio driver (the tests
// check what was asked of the mixer, not the speakers).

#include <stdlib.h>

#include <cstdint>
#include <string>

namespace platform::testing {

// A 16-bit PCM WAV of frames sample frames at rate Hz; sample(i) gives frame
// i's value, the same on every channel.
template <class Sample>
std::string MakePcmWav(uint32_t rate, uint16_t channels, uint32_t frames, Sample sample) {
    const uint32_t blockAlign = 2u * channels;
    const uint32_t dataBytes = frames * blockAlign;
    std::string out;
    auto u32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&out](uint32_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    out.reserve(44 + dataBytes);
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);   // PCM
    u16(channels);
    u32(rate);
    u32(rate * blockAlign);   // bytes per second
    u16(blockAlign);
    u16(16);   // bits
    out += "data";
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto value = static_cast<uint16_t>(static_cast<int16_t>(sample(i)));
        for (uint16_t c = 0; c < channels; ++c) u16(value);
    }
    return out;
}

// A mono 16-bit PCM WAV of the given length in milliseconds at 8 kHz (silence).
inline std::string MakeWav(int milliseconds) {
    const uint32_t rate = 8000;
    return MakePcmWav(rate, 1, rate * static_cast<uint32_t>(milliseconds) / 1000, [](uint32_t) { return 0; });
}

// Call before the first sound of the process.
inline void UseDummyAudio() { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }

}  // namespace platform::testing
