#pragma once
// Plays one music file in the background (the slideshow's music, the sound
// chooser's preview). All work on the audio output happens on a thread of
// the player's own; the owner reaches it only by thread messages, and learns
// of state changes by WM_COMMAND posted to a window of its choice.
#include <atomic>

#include "platform/audio.h"
#include "platform/types.h"
#include "platform/windows.h"

// What owners call.
class IMusicPlayer {
public:
    virtual HRESULT Play(const WCHAR* path, BOOL start, LPARAM lParam) = 0;
    virtual HRESULT Resume(BOOL wait) = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT WaitForEnd(DWORD timeoutMs) = 0;
    virtual ~IMusicPlayer() = default;
};

class MusicPlayer : public IMusicPlayer {
public:
    // States reported in the high word of the WM_COMMAND notifications.
    enum : WORD { kNone = 0, kPlaying = 1, kStopped = 2, kPaused = 3, kEnded = 4 };
    // Thread messages of the player thread.
    enum : UINT { kMsgOpen = 39015, kMsgPlay = 39016, kMsgStop = 39017, kMsgPause = 39018 };
    static constexpr DWORD kReadyTimeoutMs = 5000;
    static constexpr DWORD kQuitWaitMs = 100;
    static constexpr int kQuitWaits = 100;

    MusicPlayer();
    // Ends the thread: WM_QUIT, then up to 101 waits of 100 ms before the
    // thread is abandoned.
    ~MusicPlayer() override;

    // Waits for the thread's set-up (up to 5 s); E_FAIL when it failed.
    // Stops what plays, loads path and, with start, plays it.
    HRESULT Play(const WCHAR* path, BOOL start, LPARAM lParam) override;
    HRESULT Resume(BOOL wait) override;   // with wait, until the file stops or ends
    HRESULT Pause() override;
    HRESULT Stop() override;
    // Until the file stops or ends, or the time-out; E_FAIL without set-up.
    HRESULT WaitForEnd(DWORD timeoutMs) override;

    void SetNotification(HWND window, UINT id) {
        m_notifyWindow = window;
        m_notifyId = id;
    }
    WORD GetState() const { return m_state; }
    HANDLE GetThread() const { return m_thread; }

    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

private:
    static DWORD ThreadProc(LPVOID parameter);
    static void OnMediaState(void* context, int mediaState);
    DWORD Run();
    bool HandleThreadMessage(const MSG& msg);
    void OnPlayStateChange(int mediaState);

    std::atomic<HWND> m_notifyWindow{nullptr};
    std::atomic<UINT> m_notifyId{0};
    std::atomic<LPARAM> m_notifyLParam{0};
    std::atomic<WORD> m_state{kNone};
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    std::atomic<DWORD> m_playerThreadId{0};
    platform::MusicStream* m_stream = nullptr;   // the player thread's alone
    std::atomic<bool> m_hasPlayer{false};
    std::atomic<HANDLE> m_endEvent{nullptr};
    std::atomic<LONG> m_playsPosted{0};         // Resume calls, for waiting ones
    std::atomic<LONG> m_playsHandled{0};        // of those, handled by the thread
    HANDLE m_readyEvent = nullptr;
};

// Creates the player and starts its thread at once; null when out of memory
// or no thread could be made. The caller sets the notification afterwards.
MusicPlayer* CreateMusicPlayer();
