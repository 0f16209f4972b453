#pragma once
// Sound output on SDL2_mixer: the music stream that the background music
// player drives, and PlaySoundW for short sounds such as voice notes.
//
// The mixer has one music stream per process: playing a stream halts any
// other. WMA files are not played (the mixer has no decoder for them).

#include <atomic>
#include <string>
#include <vector>

#include "platform/types.h"

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_FILENAME 0x00020000

// Plays a WAV file (SND_FILENAME) or a WAV image in memory (SND_MEMORY);
// null stops the sound playing. With SND_ASYNC it returns at once, else when
// the sound has ended. SND_MEMORY data must stay valid while it plays. 0 when
// the sound cannot be read or there is no audio output.
BOOL PlaySoundW(const WCHAR* sound, HMODULE module, DWORD flags);

namespace platform {

// States a media stream reports.
enum MediaState : int { kMediaStopped = 1, kMediaPaused = 2, kMediaPlaying = 3, kMediaEnded = 8 };

// One music file. Its operations are called from one thread; the states they
// cause are reported to the listener during the call, on that thread. The
// end of the file is reported from the audio thread, so a listener must do
// no more there than post a message.
class MusicStream {
public:
    using Listener = void (*)(void* context, int mediaState);
    MusicStream(Listener listener, void* context) : m_listener(listener), m_context(context) {}
    ~MusicStream();

    // Loads a device path; false when the file is missing, unreadable, a WMA
    // file, or there is no audio output. The previous file is stopped first.
    bool Open(const WCHAR* devicePath);
    // From the start, or from where it was paused.
    bool Play();
    bool Pause();
    bool Stop();
    int GetState() const { return m_state; }

    // Called by the mixer when the file has played to its end.
    void OnFinished();

    MusicStream(const MusicStream&) = delete;
    MusicStream& operator=(const MusicStream&) = delete;

private:
    void Report(int state);

    Listener m_listener;
    void* m_context;
    void* m_music = nullptr;          // Mix_Music
    std::atomic<int> m_state{kMediaStopped};
    std::atomic<bool> m_halting{false};           // our own halt, not the file's end
};

// What was asked of the audio output, in order, for tests: "open" (path),
// "play" (volume 0-128), "resume", "pause", "stop", "ended", "refused" (path),
// "sound" (path, or empty for memory), "sound-stop".
struct AudioRequest {
    std::string what;
    std::u16string path;
    int volume = 0;
};
// Frees what the audio library keeps for the calling thread: a thread that
// used the music stream or PlaySoundW calls it before it ends.
void ReleaseAudioThreadState();

std::vector<AudioRequest> AudioRequests();
void ClearAudioRequests();

}  // namespace platform
