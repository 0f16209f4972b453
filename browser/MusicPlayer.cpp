#include "browser/MusicPlayer.h"

#include <stdlib.h>

#include <new>

#include "platform/comapartment.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {
// Posted to the player thread for each state the stream reports (the end of
// a file is reported from the audio thread).
constexpr UINT kMsgMediaState = WM_APP + 0x104;
}  // namespace

MusicPlayer* CreateMusicPlayer() {
    auto* player = new (std::nothrow) MusicPlayer();
    if (player && !player->GetThread()) {
        delete player;
        return nullptr;
    }
    return player;
}

MusicPlayer::MusicPlayer() {
    m_readyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_readyEvent) m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, &m_threadId);
}

MusicPlayer::~MusicPlayer() {
    if (m_thread) {
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        int waits = kQuitWaits;
        DWORD code = 0;
        while (GetExitCodeThread(m_thread, &code) && code == STILL_ACTIVE) {
            if (WaitForSingleObject(m_thread, kQuitWaitMs) != WAIT_TIMEOUT) continue;
            if (waits == 0) {
                TerminateThread(m_thread, static_cast<DWORD>(-1));   // abandons it
                break;
            }
            --waits;
        }
        SetCursor(previous);
        CloseHandle(m_thread);
    }
    if (m_readyEvent) CloseHandle(m_readyEvent);
    if (HANDLE end = m_endEvent.load()) CloseHandle(end);
}

HRESULT MusicPlayer::Play(const WCHAR* path, BOOL start, LPARAM lParam) {
    m_notifyLParam = lParam;
    if (!m_readyEvent || WaitForSingleObject(m_readyEvent, kReadyTimeoutMs) != WAIT_OBJECT_0 || !m_hasPlayer)
        return E_FAIL;
    if (m_state == kPlaying || m_state == kPaused) Stop();
    WCHAR* copy = _wcsdup(path ? path : u"");
    if (!copy) return E_OUTOFMEMORY;
    if (!PostThreadMessageW(m_threadId, kMsgOpen, 0, reinterpret_cast<LPARAM>(copy))) {
        free(copy);
        return E_FAIL;
    }
    if (start) Resume(FALSE);
    return S_OK;
}

HRESULT MusicPlayer::Resume(BOOL wait) {
    const LONG ticket = ++m_playsPosted;
    PostThreadMessageW(m_threadId, kMsgPlay, 0, 0);
    if (!wait) return S_OK;
    // The end event may still hold the end of an earlier file: wait until
    // this play was handled and has stopped or ended (or could not start).
    for (;;) {
        if (WaitForEnd(INFINITE) != S_OK) return S_OK;
        const WORD state = m_state;
        if (m_playsHandled >= ticket && state != kPlaying && state != kPaused) return S_OK;
    }
}

HRESULT MusicPlayer::Pause() {
    PostThreadMessageW(m_threadId, kMsgPause, 0, 0);
    return S_OK;
}

HRESULT MusicPlayer::Stop() {
    PostThreadMessageW(m_threadId, kMsgStop, 0, 0);
    return S_OK;
}

HRESULT MusicPlayer::WaitForEnd(DWORD timeoutMs) {
    if (!m_hasPlayer) return E_FAIL;
    HANDLE end = m_endEvent.load();
    if (!end) {
        HANDLE made = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!made) return E_FAIL;
        if (m_endEvent.compare_exchange_strong(end, made)) {
            end = made;
        } else {
            CloseHandle(made);   // another caller made it first
        }
    }
    WaitForSingleObject(end, timeoutMs);
    return S_OK;
}

DWORD MusicPlayer::ThreadProc(LPVOID parameter) {
    return static_cast<MusicPlayer*>(parameter)->Run();
}

void MusicPlayer::OnMediaState(void* context, int mediaState) {
    auto* self = static_cast<MusicPlayer*>(context);
    if (GetCurrentThreadId() == self->m_playerThreadId) {
        self->OnPlayStateChange(mediaState);   // caused by an operation of this thread: in order
        return;
    }
    PostThreadMessageW(self->m_playerThreadId, kMsgMediaState, static_cast<WPARAM>(mediaState), 0);
}

DWORD MusicPlayer::Run() {
    CoInitializeEx(nullptr, 0);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);   // the thread's queue exists from here on
    m_playerThreadId = GetCurrentThreadId();
    m_stream = new (std::nothrow) platform::MusicStream(OnMediaState, this);
    m_hasPlayer = m_stream != nullptr;
    SetEvent(m_readyEvent);
    if (!m_stream) {
        CoUninitialize();
        return 0;
    }
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // An abandoned thread touches nothing of its owner any more.
        if (!platform::BeginOwnerAccess()) return 0;
        if (msg.hwnd || !HandleThreadMessage(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        platform::EndOwnerAccess();
    }
    if (!platform::BeginOwnerAccess()) return 0;
    delete m_stream;   // halts what plays
    m_stream = nullptr;
    // Path copies still queued belong to this thread.
    while (PeekMessageW(&msg, nullptr, kMsgOpen, kMsgOpen, PM_REMOVE)) {
        if (!msg.hwnd) free(reinterpret_cast<void*>(msg.lParam));
    }
    platform::EndOwnerAccess();
    platform::ReleaseAudioThreadState();
    CoUninitialize();
    return 0;
}

bool MusicPlayer::HandleThreadMessage(const MSG& msg) {
    switch (msg.message) {
    case kMsgOpen: {
        auto* path = reinterpret_cast<WCHAR*>(msg.lParam);
        m_stream->Open(path);
        free(path);
        return true;
    }
    case kMsgPlay: {
        const bool playing = m_stream->Play();
        ++m_playsHandled;
        if (!playing) {
            if (HANDLE end = m_endEvent.load()) SetEvent(end);   // a waiting Resume returns
        }
        return true;
    }
    case kMsgStop:
        m_stream->Stop();
        return true;
    case kMsgPause:
        m_stream->Pause();
        return true;
    case kMsgMediaState:
        OnPlayStateChange(static_cast<int>(msg.wParam));
        return true;
    default:
        return false;
    }
}

void MusicPlayer::OnPlayStateChange(int mediaState) {
    WORD state;
    switch (mediaState) {
    case platform::kMediaPlaying: state = kPlaying; break;
    case platform::kMediaStopped: state = kStopped; break;
    case platform::kMediaPaused: state = kPaused; break;
    case platform::kMediaEnded: state = kEnded; break;
    default: return;
    }
    // The notice goes out before the state changes: whoever sees the new
    // state (GetState) finds its notice already in the window's queue.
    if (HWND window = m_notifyWindow.load())
        PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(m_notifyId | (static_cast<DWORD>(state) << 16)),
                     m_notifyLParam.load());
    m_state = state;
    if (state == kStopped || state == kEnded) {
        if (HANDLE end = m_endEvent.load()) SetEvent(end);
    }
}
