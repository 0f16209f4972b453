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
#include <string>

#include "bench/TransitionFrames.h"
#include "browser/MusicPlayer.h"
#include "platform/audio.h"
#include "platform/files.h"
#include "platform/testing/WavFile.h"

namespace {

// A 44.1 kHz stereo 16-bit WAV of a 440 Hz tone, seconds long.
std::string ToneWav(int seconds) {
    const uint32_t rate = 44100;
    return platform::testing::MakePcmWav(rate, 2, rate * static_cast<uint32_t>(seconds), [rate](uint32_t i) {
        return static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate));
    });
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
    transition_frames::Player player;
    if (!player.Start(effectId)) {
        state.SkipWithError("no effect");
        return;
    }
    for (auto _ : state) player.Step();
    if (withMusic && music.player->GetState() != MusicPlayer::kPlaying) state.SkipWithError("the music stopped");
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The slideshow's effects (1 to 19), each in silence and then with music, on
// the wall clock (the music's threads compete with the frames for the processor).
BENCHMARK(BM_SlideTransition)
    ->ArgsProduct({{0, 1}, benchmark::CreateDenseRange(1, 19, 1)})
    ->ArgNames({"music", "effect"})
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
