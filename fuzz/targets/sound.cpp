// Music files and voice notes: the input as a music file opened by the
// music stream, and as a WAV image in memory played by PlaySoundW (SDL's
// dummy audio driver: nothing reaches a speaker).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "platform/audio.h"
#include "platform/files.h"
#include "platform/testing/WavFile.h"

namespace {

const std::string& Root() {
    static const std::string root = [] {
        platform::testing::UseDummyAudio();
        std::string r = fuzz::ScratchDirectory() + "/device";
        ::mkdir(r.c_str(), 0700);
        platform::SetDeviceRoot(r);
        return r;
    }();
    return root;
}

}  // namespace

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("short.wav", platform::testing::MakeWav(20));
    seeds.Add("empty.wav", platform::testing::MakeWav(0));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string path = Root() + "/music.wav";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        platform::MusicStream stream(nullptr, nullptr);
        if (stream.Open(u"\\music.wav")) stream.Stop();
    }
    // PlaySoundW takes the length from the RIFF header: make it tell the truth.
    std::vector<uint8_t> image(data, data + size);
    if (image.size() >= 8 && image[0] == 'R' && image[1] == 'I' && image[2] == 'F' && image[3] == 'F') {
        const uint32_t length = static_cast<uint32_t>(image.size() - 8);
        for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<uint8_t>(length >> (8 * i));
        PlaySoundW(reinterpret_cast<const WCHAR*>(image.data()), nullptr, SND_MEMORY | SND_ASYNC);
        PlaySoundW(nullptr, nullptr, 0);
    }
    platform::ClearAudioRequests();
    return 0;
}
