/*
 * Plays short sound files through MusicStream and PlaySoundW and checks two records of what
 * happened: the states a StateLog collects from a stream's listener, and the shared list that
 * AudioRequests returns. A test writes its file with Put, opens it by device path and compares the
 * records in order. Other tests damage single header bytes and expect a refusal before any playing
 * starts.
 */
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/testing/DeviceFixture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/WavFile.h"

using platform::testing::Eventually;

namespace {

// Collects a stream's states in the order they arrive. Tests declare it before the stream that
// holds its address, so the stream is destroyed first and cannot call into a dead log.
struct StateLog {
    std::mutex lock;
    std::vector<int> states;
    static void Listen(void* context, int state) {
        auto* log = static_cast<StateLog*>(context);
        std::lock_guard<std::mutex> guard(log->lock);
        log->states.push_back(state);
    }
    std::vector<int> Get() {
        std::lock_guard<std::mutex> guard(lock);
        return states;
    }
};

std::vector<std::string> Kinds() {
    std::vector<std::string> out;
    for (const auto& r : platform::AudioRequests()) out.push_back(r.what);
    return out;
}

class AudioTest : public DeviceTest {
protected:
    // The request list outlives a single test, so it is cleared as the last step of the setup;
    // tests rely on their own first request being at index 0.
    void SetUp() override {
        platform::testing::UseDummyAudio();
        DeviceTest::SetUp();
        platform::ClearAudioRequests();
    }
};

}  // namespace

TEST_F(AudioTest, MusicPlaysToItsEndAndReportsEachState) {
    Put("My Documents/short.wav", platform::testing::MakeWav(100));
    StateLog log;
    platform::MusicStream stream(StateLog::Listen, &log);
    ASSERT_TRUE(stream.Open(u"\\My Documents\\short.wav"));
    ASSERT_TRUE(stream.Play());
    ASSERT_TRUE(Eventually([&] { return stream.GetState() == platform::kMediaEnded; }));
    // The log is read as soon as GetState gives kMediaEnded, so the listener must have been told
    // of the end by the time that state can be seen.
    EXPECT_EQ(log.Get(), (std::vector<int>{platform::kMediaPlaying, platform::kMediaEnded}));
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"open", "play", "ended"}));
    const auto requests = platform::AudioRequests();
    EXPECT_EQ(requests[0].path, u"\\My Documents\\short.wav");
    EXPECT_EQ(requests[1].volume, 128);   // full volume
    // Played once: it can be played again from the start.
    ASSERT_TRUE(stream.Play());
    EXPECT_EQ(stream.GetState(), platform::kMediaPlaying);
}

TEST_F(AudioTest, PauseResumeAndStopAreReportedWithoutAnEnd) {
    Put("long.wav", platform::testing::MakeWav(20000));
    StateLog log;
    platform::MusicStream stream(StateLog::Listen, &log);
    ASSERT_TRUE(stream.Open(u"\\long.wav"));
    ASSERT_TRUE(stream.Play());
    ASSERT_TRUE(stream.Pause());
    EXPECT_FALSE(stream.Pause());           // already paused
    ASSERT_TRUE(stream.Play());             // resumes
    ASSERT_TRUE(stream.Stop());
    EXPECT_FALSE(stream.Stop());
    // The refused second Pause and second Stop leave no entry in either record. A resume reaches
    // the listener as kMediaPlaying again; only the request list tells it from a first play.
    EXPECT_EQ(log.Get(), (std::vector<int>{platform::kMediaPlaying, platform::kMediaPaused, platform::kMediaPlaying,
                                           platform::kMediaStopped}));
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"open", "play", "pause", "resume", "stop"}));
}

TEST_F(AudioTest, SecondStreamHaltsTheFirst) {
    Put("a.wav", platform::testing::MakeWav(20000));
    Put("b.wav", platform::testing::MakeWav(20000));
    StateLog logA, logB;
    platform::MusicStream a(StateLog::Listen, &logA);
    platform::MusicStream b(StateLog::Listen, &logB);
    ASSERT_TRUE(a.Open(u"\\a.wav"));
    ASSERT_TRUE(b.Open(u"\\b.wav"));
    ASSERT_TRUE(a.Play());
    ASSERT_TRUE(b.Play());
    // Both files are long, so the first stream's last state comes from the second Play and not
    // from reaching its own end.
    EXPECT_EQ(logA.Get(), (std::vector<int>{platform::kMediaPlaying, platform::kMediaStopped}));
    EXPECT_EQ(logB.Get(), (std::vector<int>{platform::kMediaPlaying}));
}

TEST_F(AudioTest, MissingCorruptAndWmaFilesAreRefused) {
    Put("song.wma", platform::testing::MakeWav(100));   // playable bytes, but a WMA name
    Put("bad.wav", "RIFF\x10\0\0\0WAVEjunk");
    std::string oddRate = platform::testing::MakeWav(100);
    // Byte 27 is the top byte of the little-endian sample rate, so 0x79 there gives at least
    // 0x79000000, or 2,030,043,136.
    oddRate[27] = '\x79';   // a sample rate of some two billion
    Put("rate.wav", oddRate);
    platform::MusicStream stream(nullptr, nullptr);
    for (const char16_t* path : {u"\\song.wma", u"\\SONG.WMA", u"\\missing.mp3", u"\\bad.wav", u"\\rate.wav", u""}) {
        EXPECT_FALSE(stream.Open(path)) << std::string(path, path + wcslen(path));
        EXPECT_FALSE(stream.Play());
    }
    for (const auto& r : platform::AudioRequests()) EXPECT_EQ(r.what, "refused");
}

namespace {

// A mono 16-bit AIFF of 800 frames at 8 kHz; channels as given.
std::string MakeAiff(unsigned channels) {
    std::string out;
    auto be32 = [&out](uint32_t v) { for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i))); };
    auto be16 = [&out](uint32_t v) { out.push_back(static_cast<char>(v >> 8)); out.push_back(static_cast<char>(v)); };
    const uint32_t frames = 800, dataBytes = frames * 2 * channels;
    out += "FORM";
    // 4 bytes for the form type, 26 for COMM (8 of chunk header, 18 of body), 16 for the SSND
    // header and its two zero words, then the samples. One channel has 800 * 2 = 1600 sample
    // bytes, which makes this size 1646 and the file 1654 bytes.
    be32(4 + 26 + 16 + dataBytes);
    out += "AIFFCOMM";
    be32(18);
    be16(channels);
    be32(frames);
    be16(16);
    // The exponent 0x400B less the bias 16383 is 12, and the mantissa 0xFA... is 1.953125;
    // 1.953125 * 4096 = 8000. The explicit length keeps the zero bytes, at which a plain literal
    // would end.
    out += std::string("\x40\x0B\xFA\0\0\0\0\0\0\0", 10);   // 8000 as an 80-bit extended float
    out += "SSND";
    be32(8 + dataBytes);
    be32(0);
    be32(0);
    out.append(dataBytes, '\0');
    return out;
}

}  // namespace

// Files the mixer would read as WAVs or AIFFs are opened only when their
// format chunks are sane: its loaders divide and allocate by them.
TEST_F(AudioTest, WavAndAiffHeadersAreCheckedBeforeTheMixerReadsThem) {
    const std::string wav = platform::testing::MakeWav(100);
    std::string notWave = wav;
    // Only the form type at offset 8 is spoiled and the RIFF tag stays, so a check of the first
    // four bytes alone would let the 16384 channels through.
    notWave.replace(8, 4, "WA\xaa\xba");
    notWave[22] = '\0';
    notWave[23] = '\x40';   // 16384 channels
    std::string noFormat = wav;
    noFormat.replace(12, 4, "fmx ");
    std::string zeroChannels = MakeAiff(1);
    // The big-endian channel count sits at offsets 20 and 21, after FORM, its size, AIFF, COMM and
    // its size; clearing the low byte turns 1 into 0.
    zeroChannels[21] = 0;
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"good.wav", wav, true},
        {"good.aif", MakeAiff(1), true},
        {"notwave.wav", notWave, false},
        {"noformat.wav", noFormat, false},
        {"zero.aif", zeroChannels, false},
        {"many.aif", MakeAiff(40), false},
    };
    for (const Case& c : cases) {
        Put(c.name, c.bytes);
        platform::MusicStream stream(nullptr, nullptr);
        const std::u16string path = u"\\" + std::u16string(c.name, c.name + std::strlen(c.name));
        EXPECT_EQ(stream.Open(path.c_str()), c.opens) << c.name;
    }
    // Voice notes must be WAVs.
    const std::string aiff = MakeAiff(1);
    Put("note.aif", aiff);
    EXPECT_FALSE(PlaySoundW(u"\\note.aif", nullptr, SND_FILENAME | SND_ASYNC));
    EXPECT_FALSE(PlaySoundW(reinterpret_cast<const WCHAR*>(notWave.data()), nullptr, SND_MEMORY | SND_ASYNC));
}

TEST_F(AudioTest, PlaySoundFromFileAndMemory) {
    const std::string wav = platform::testing::MakeWav(50);
    Put("note.wav", wav);
    EXPECT_TRUE(PlaySoundW(u"\\note.wav", nullptr, SND_FILENAME));            // waits for the end
    EXPECT_TRUE(PlaySoundW(reinterpret_cast<const WCHAR*>(wav.data()), nullptr, SND_MEMORY | SND_ASYNC));
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
    EXPECT_FALSE(PlaySoundW(u"\\missing.wav", nullptr, SND_FILENAME | SND_ASYNC));
    // A chunk that claims more bytes than there are is refused, not allocated.
    std::string lying = wav;
    // Offsets 40 to 43 hold the data chunk's size, whose low three bytes now claim at least
    // 0x7F7F7F, about 8 million bytes. The memory form gets no length with its pointer, so there
    // the claim can only be held against the RIFF size in the header itself.
    lying[40] = lying[41] = lying[42] = '\x7f';
    Put("lying.wav", lying);
    EXPECT_FALSE(PlaySoundW(u"\\lying.wav", nullptr, SND_FILENAME | SND_ASYNC));
    EXPECT_FALSE(PlaySoundW(reinterpret_cast<const WCHAR*>(lying.data()), nullptr, SND_MEMORY | SND_ASYNC));
    const std::string junk = "RIFX....";
    EXPECT_FALSE(PlaySoundW(reinterpret_cast<const WCHAR*>(junk.data()), nullptr, SND_MEMORY | SND_ASYNC));
    const auto requests = platform::AudioRequests();
    // Seven PlaySoundW calls were made, so a refused call leaves one entry just as a played one
    // does.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].path, u"\\note.wav");
    EXPECT_EQ(requests[1].path, u"");
    EXPECT_EQ(requests[2].what, "sound-stop");
}
