#include "platform/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/files.h"
#include "platform/wstring.h"

namespace {

std::mutex g_logLock;
std::vector<platform::AudioRequest> g_log;

void Log(const char* what, const WCHAR* path = nullptr, int volume = 0) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log.push_back({what, path ? std::u16string(path) : std::u16string(), volume});
}

// Opened on first use and kept for the life of the process.
bool EnsureAudio() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_FLAC | MIX_INIT_MID);
        if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 2048) != 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        ready = true;
        // The mixer's and SDL's audio state go with the process.
        std::atexit([] {
            Mix_CloseAudio();
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
        });
    });
    return ready;
}

// The stream the mixer is playing; the mixer's finish hook reports to it.
std::atomic<platform::MusicStream*> g_current{nullptr};

void MusicFinished() {
    if (platform::MusicStream* stream = g_current.load()) stream->OnFinished();
}

bool IsWmaName(const WCHAR* path) {
    const WCHAR* dot = wcsrchr(path, u'.');
    return dot && _wcsicmp(dot, u".wma") == 0;
}

// The sound that PlaySoundW plays, freed when the next one starts or on stop.
std::mutex g_soundLock;
Mix_Chunk* g_sound = nullptr;

void StopSoundLocked() {
    if (!g_sound) return;
    Mix_HaltChannel(0);
    Mix_FreeChunk(g_sound);
    g_sound = nullptr;
}

// The mixer's WAV and AIFF loaders trust a file's chunk lengths and format
// fields (they allocate what a chunk claims and size conversions by the
// sample rate and channel count), and its music loader takes any "RIFF" file
// for a WAV without looking for "WAVE". So a file that starts as a WAV or an
// AIFF must be a whole one: chunks that fit in its bytes and every format
// chunk within a sane range; a "RIFF" file that is not "WAVE" is refused.
// Other formats go to their decoders as they are, unless wavOnly (voice
// notes and system sounds are WAVs). read(at, buffer, count) reads bytes of
// the file.
constexpr unsigned kMaxChannels = 8;
constexpr uint64_t kMinRate = 1000, kMaxRate = 192000;

bool SaneFormat(unsigned channels, uint64_t rate, unsigned bits) {
    return channels >= 1 && channels <= kMaxChannels && rate >= kMinRate && rate <= kMaxRate && bits >= 1 &&
           bits <= 64;
}

// An AIFF sample rate is an 80-bit extended float: sign and exponent, then a
// 64-bit mantissa with its integer bit set. Answers 0 where it is not a whole
// number of hertz in range.
uint64_t AiffRate(const BYTE* p) {
    const unsigned exponent = (p[0] & 0x7F) << 8 | p[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
    if ((p[0] & 0x80) || exponent < 16383 || exponent > 16383 + 31) return 0;
    return mantissa >> (63 - (exponent - 16383));
}

template <class Read>
bool WavIsSane(uint64_t size, Read read, bool wavOnly) {
    BYTE head[24];
    if (size < 12 || !read(0, head, 12)) return !wavOnly;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0, form = std::memcmp(head, "FORM", 4) == 0;
    if (!riff && !form) return !wavOnly;
    if (riff && std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    if (form && (wavOnly || (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0)))
        return false;
    auto le16 = [](const BYTE* p) { return static_cast<unsigned>(p[0] | p[1] << 8); };
    auto le32 = [](const BYTE* p) { return static_cast<uint64_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint64_t>(p[3]) << 24; };
    auto be16 = [](const BYTE* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); };
    auto be32 = [](const BYTE* p) { return static_cast<uint64_t>(p[0]) << 24 | static_cast<uint64_t>(p[1] << 16 | p[2] << 8 | p[3]); };
    // The loaders walk chunks to the end of the file, not of the RIFF length.
    bool format = false;
    for (uint64_t at = 12; at + 8 <= size;) {
        if (!read(at, head, 8)) return false;
        const uint64_t length = riff ? le32(head + 4) : be32(head + 4);
        if (at + 8 + length > size) return false;
        if (riff && std::memcmp(head, "fmt ", 4) == 0) {
            if (length < 16 || !read(at + 8, head, 16)) return false;
            if (!SaneFormat(le16(head + 2), le32(head + 4), le16(head + 14)) || le16(head + 12) == 0) return false;
            format = true;
        } else if (form && std::memcmp(head, "COMM", 4) == 0) {
            if (length < 18 || !read(at + 8, head, 18)) return false;
            if (!SaneFormat(be16(head), AiffRate(head + 8), be16(head + 6))) return false;
            format = true;
        }
        at += 8 + length + (length & 1);
    }
    return format;
}

bool WavChunksFit(const BYTE* data, size_t size) {
    return WavIsSane(
        size,
        [data, size](uint64_t at, BYTE* out, size_t count) {
            if (at + count > size) return false;
            std::memcpy(out, data + at, count);
            return true;
        },
        true);
}

bool WavFileIsSane(const std::string& linuxPath) {
    std::ifstream in(linuxPath, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    return WavIsSane(size, [&in](uint64_t at, BYTE* out, size_t count) {
        in.seekg(static_cast<std::streamoff>(at));
        return static_cast<bool>(in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count)));
    }, false);
}

constexpr size_t kMaxSoundBytes = 64u << 20;

}  // namespace

BOOL PlaySoundW(const WCHAR* sound, HMODULE, DWORD flags) {
    std::lock_guard<std::mutex> guard(g_soundLock);
    if (!sound) {
        Log("sound-stop");
        if (EnsureAudio()) StopSoundLocked();
        return TRUE;
    }
    const bool fromMemory = (flags & SND_MEMORY) != 0;
    Log("sound", fromMemory ? nullptr : sound);
    if (!EnsureAudio()) return FALSE;
    StopSoundLocked();
    const BYTE* bytes = nullptr;
    size_t size = 0;
    std::string file;
    if (fromMemory) {
        // A WAV image says its own length in its RIFF header.
        bytes = reinterpret_cast<const BYTE*>(sound);
        if (std::memcmp(bytes, "RIFF", 4) != 0) return FALSE;
        size = 8u + (bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<size_t>(bytes[7]) << 24);
    } else {
        std::string linux;
        if (!platform::DevicePathToLinux(sound, &linux)) return FALSE;
        std::ifstream in(linux, std::ios::binary);
        if (!in) return FALSE;
        file.assign(std::istreambuf_iterator<char>(in), {});
        bytes = reinterpret_cast<const BYTE*>(file.data());
        size = file.size();
    }
    if (size > kMaxSoundBytes || !WavChunksFit(bytes, size)) return FALSE;
    SDL_RWops* source = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    if (!source) return FALSE;
    g_sound = Mix_LoadWAV_RW(source, 1);
    if (!g_sound) return FALSE;
    Mix_AllocateChannels(8);
    if (Mix_PlayChannel(0, g_sound, (flags & SND_LOOP) ? -1 : 0) < 0) {
        StopSoundLocked();
        return FALSE;
    }
    if (!(flags & SND_ASYNC) && !(flags & SND_LOOP)) {
        while (Mix_Playing(0)) SDL_Delay(5);
    }
    return TRUE;
}

namespace platform {

MusicStream::~MusicStream() {
    if (g_current.load() == this) {
        // The halt waits for a finish hook running on the audio thread.
        if (m_state == kMediaPlaying || m_state == kMediaPaused) Log("stop");
        m_halting = true;
        Mix_HaltMusic();
        g_current = nullptr;
    }
    if (m_music) Mix_FreeMusic(static_cast<Mix_Music*>(m_music));
}

void MusicStream::Report(int state) {
    m_state = state;
    if (m_listener) m_listener(m_context, state);
}

bool MusicStream::Open(const WCHAR* devicePath) {
    if (m_music) {
        Stop();
        if (g_current.load() == this) g_current = nullptr;
        Mix_FreeMusic(static_cast<Mix_Music*>(m_music));
        m_music = nullptr;
    }
    if (!devicePath || !devicePath[0] || IsWmaName(devicePath)) {
        Log("refused", devicePath);
        return false;
    }
    std::string linux;
    if (!DevicePathToLinux(devicePath, &linux) || !WavFileIsSane(linux) || !EnsureAudio()) {
        Log("refused", devicePath);
        return false;
    }
    m_music = Mix_LoadMUS(linux.c_str());
    if (!m_music) {
        Log("refused", devicePath);
        return false;
    }
    Log("open", devicePath);
    m_state = kMediaStopped;
    return true;
}

bool MusicStream::Play() {
    if (!m_music) return false;
    if (m_state == kMediaPaused && g_current.load() == this) {
        Log("resume");
        Mix_ResumeMusic();
        Report(kMediaPlaying);
        return true;
    }
    if (m_state == kMediaPlaying) return true;
    MusicStream* previous = g_current.load();
    if (previous && previous != this) {
        // The halt calls the finish hook: it must still see the stream halted.
        previous->m_halting = true;
        Mix_HaltMusic();
        g_current = nullptr;
        previous->m_halting = false;
        if (previous->m_state == kMediaPlaying || previous->m_state == kMediaPaused)
            previous->Report(kMediaStopped);
    }
    g_current = this;
    Mix_HookMusicFinished(MusicFinished);
    m_halting = false;
    if (Mix_PlayMusic(static_cast<Mix_Music*>(m_music), 1) != 0) {
        g_current = nullptr;
        return false;
    }
    Log("play", nullptr, Mix_VolumeMusic(-1));
    Report(kMediaPlaying);
    return true;
}

bool MusicStream::Pause() {
    if (m_state != kMediaPlaying || g_current.load() != this) return false;
    Log("pause");
    Mix_PauseMusic();
    Report(kMediaPaused);
    return true;
}

bool MusicStream::Stop() {
    if (m_state != kMediaPlaying && m_state != kMediaPaused) return false;
    Log("stop");
    if (g_current.load() == this) {
        m_halting = true;
        Mix_HaltMusic();
        m_halting = false;
    }
    Report(kMediaStopped);
    return true;
}

void MusicStream::OnFinished() {
    if (m_halting) return;
    Log("ended");
    Report(kMediaEnded);
}

void ReleaseAudioThreadState() { SDL_TLSCleanup(); }

std::vector<AudioRequest> AudioRequests() {
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_log;
}

void ClearAudioRequests() {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log.clear();
}

}  // namespace platform
