// The slideshow's transitions at 480 x 640 with and without background
// music, side by side in one run: frames per second of each transition
// effect between two RGB565 pictures while the browser's music player plays a
// 44.1 kHz stereo WAV (SDL's dummy audio driver mixes it at the real rate, so
// the player's thread and the mixer take their share of the processor), and
// the same effect in silence.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "browser/MusicPlayer.h"
#include "imaging/TransitionEffect.h"
#include "platform/audio.h"
#include "platform/files.h"
#include "platform/testing/WavFile.h"

namespace {

constexpr int kW = 480, kH = 640;

struct Pictures {
    std::vector<WORD> oldPix, newPix, dst;
    Pictures() : oldPix(kW * kH), newPix(kW * kH), dst(kW * kH) {
        std::mt19937 rng(11);
        for (auto& p : oldPix) p = static_cast<WORD>(rng());
        for (auto& p : newPix) p = static_cast<WORD>(rng());
    }
};

// A 44.1 kHz stereo 16-bit WAV of a tone, seconds long.
std::string ToneWav(int seconds) {
    const uint32_t rate = 44100, frames = rate * static_cast<uint32_t>(seconds);
    const uint32_t dataBytes = frames * 4;
    std::string out;
    auto u32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&out](uint32_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out += "data";
    u32(dataBytes);
    out.reserve(out.size() + dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto s = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate));
        u16(static_cast<uint16_t>(s));
        u16(static_cast<uint16_t>(s));
    }
    return out;
}

// The device with the music file, and the player playing it (made once).
struct Music {
    MusicPlayer* player = nullptr;
    Music() {
        platform::testing::UseDummyAudio();
        const std::string device = std::filesystem::temp_directory_path().string() + "/bench-slideshow-device";
        std::filesystem::create_directories(device + "/My Documents");
        {
            std::ofstream out(device + "/My Documents/tone.wav", std::ios::binary);
            out << ToneWav(120);
        }
        platform::SetDeviceRoot(device);
        player = CreateMusicPlayer();
        if (!player) std::abort();
    }
    void Play() {
        if (player->GetState() != MusicPlayer::kPlaying && player->Play(u"\\My Documents\\tone.wav", 1, 0) < 0)
            std::abort();
    }
    void Pause() {
        if (player->GetState() == MusicPlayer::kPlaying) player->Pause();
    }
};

Music& TheMusic() {
    static Music music;
    return music;
}

// One frame per iteration; a transition of 50 frames is played again and again.
void BM_SlideTransition(benchmark::State& state) {
    const bool withMusic = state.range(0) != 0;
    const int effectId = static_cast<int>(state.range(1));
    Music& music = TheMusic();
    if (withMusic)
        music.Play();
    else
        music.Pause();
    Pictures p;
    TransitionEffect* effect = nullptr;
    if (!CreateTransitionEffect(&effect, effectId)) {
        state.SkipWithError("no effect");
        return;
    }
    const int stride = -2 * kW;
    auto top = [](std::vector<WORD>& v) { return reinterpret_cast<BYTE*>(&v[static_cast<size_t>(kH - 1) * kW]); };
    effect->SetTarget(top(p.dst), kW, kH, stride, 2);
    effect->Setup(top(p.oldPix), top(p.newPix), kW, kH, stride, 2);
    int frame = 0;
    for (auto _ : state) {
        effect->Step(frame * 2);
        frame = frame == 50 ? 0 : frame + 1;
        benchmark::DoNotOptimize(p.dst.data());
    }
    if (withMusic && music.player->GetState() != MusicPlayer::kPlaying) state.SkipWithError("the music stopped");
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    delete effect;
}
// The slideshow's effects (1 to 19), each in silence and then with music, on
// the wall clock (the music's threads compete with the frames for the processor).
BENCHMARK(BM_SlideTransition)
    ->ArgsProduct({{0, 1}, benchmark::CreateDenseRange(1, 19, 1)})
    ->ArgNames({"music", "effect"})
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
