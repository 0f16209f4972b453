/*
 * Runs a small child window that records sound into one file and plays that file back.
 * VoiceRecorder_Create makes the window and attaches a Recorder to it; after that RecorderProc
 * turns window messages into calls that move the Recorder between idle, recording and playing.
 * Samples arrive on SDL's audio thread, or are copied from a test vector at the start, and gather
 * in memory under the Recorder's lock. Ending a recording closes the input first, then builds a
 * WAV image from the samples and writes it out. WM_DESTROY ends whatever still runs and frees the
 * Recorder.
 */
#include "platform/voicectl.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/keys.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

constexpr const WCHAR* kClassName = u"VoiceRecorder";
constexpr int kWidth = 120, kHeight = 26;
constexpr UINT_PTR kClockTimer = 1;
// Ten minutes at most: a forgotten recording does not fill the memory.
constexpr size_t kMaxSamples = static_cast<size_t>(platform::kVoiceSampleRate) * 600;

std::mutex g_inputLock;
// Null means the host's microphone is used. The vector belongs to whoever set it and must stay
// alive while it is set, because StartRecording copies from it each time.
const std::vector<int16_t>* g_testInput = nullptr;

// The first attempt decides for the whole process: if SDL's audio cannot be started then, later
// calls return the same false without trying again.
bool EnsureAudioInput() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
    return ready;
}

// One control: its mode, its file and the samples taken so far.
struct Recorder {
    HWND window = nullptr;
    HWND parent = nullptr;
    UINT id = 0;
    DWORD style = 0;
    WCHAR path[MAX_PATH] = {};
    enum { kIdle, kRecording, kPlaying } state = kIdle;
    SDL_AudioDeviceID device = 0;
    std::mutex lock;                 // the samples, filled on SDL's audio thread
    std::vector<int16_t> samples;
    DWORD started = 0;
};

// The send is synchronous, so the parent has handled the code before this returns, and the header
// may live on the stack. The parent must not keep its address.
void Notify(Recorder* r, int code) {
    if (!r->parent || (r->style & VRS_NO_NOTIFY)) return;
    NMHDR header{r->window, r->id, static_cast<UINT>(code)};
    SendMessageW(r->parent, WM_NOTIFY, r->id, reinterpret_cast<LPARAM>(&header));
}

// SDL gives the length in bytes and a sample takes two, so 2048 bytes are 1024 samples. What goes
// beyond kMaxSamples is dropped, while the recording itself goes on until it is ended.
void Capture(void* context, Uint8* stream, int length) {
    auto* r = static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> guard(r->lock);
    const size_t count = static_cast<size_t>(length) / 2;
    const size_t room = kMaxSamples > r->samples.size() ? kMaxSamples - r->samples.size() : 0;
    const auto* samples = reinterpret_cast<const int16_t*>(stream);
    r->samples.insert(r->samples.end(), samples, samples + std::min(count, room));
}

bool OpenHostInput(Recorder* r) {
    if (!EnsureAudioInput() || SDL_GetNumAudioDevices(1) <= 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = platform::kVoiceSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &Capture;
    want.userdata = r;
    // The last argument allows no changes, so SDL converts to the requested rate, format and
    // single channel, and Capture can rely on 16-bit mono. The 1 before the specs asks for a
    // capture device.
    r->device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (!r->device) return false;
    // SDL opens a device paused; without this call Capture would not run.
    SDL_PauseAudioDevice(r->device, 0);
    return true;
}

void CloseHostInput(Recorder* r) {
    if (!r->device) return;
    SDL_CloseAudioDevice(r->device);   // waits for the callback to end
    r->device = 0;
}

bool WriteAll(HANDLE file, const void* data, size_t size) {
    DWORD written = 0;
    return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

// The recording into the file; a file that could not be written whole is removed.
bool WriteRecording(Recorder* r) {
    std::vector<BYTE> image;
    {
        std::lock_guard<std::mutex> guard(r->lock);
        image = platform::MakeVoiceWav(r->samples.data(), r->samples.size());
        r->samples.clear();
    }
    HANDLE file = CreateFileW(r->path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = WriteAll(file, image.data(), image.size());
    CloseHandle(file);
    if (!ok) DeleteFileW(r->path);
    return ok;
}

bool StartRecording(Recorder* r) {
    if (r->state != Recorder::kIdle || (r->style & VRS_NO_RECORD)) return false;
    {
        // Locks are taken in the order g_inputLock, then the Recorder's lock. With test input the
        // whole vector is copied at once and no device is opened, so CloseHostInput later finds
        // device 0 and does nothing.
        std::lock_guard<std::mutex> guard(g_inputLock);
        if (g_testInput) {
            std::lock_guard<std::mutex> samples(r->lock);
            r->samples = *g_testInput;
        } else if (!OpenHostInput(r)) {
            return false;
        }
    }
    r->state = Recorder::kRecording;
    r->started = GetTickCount();
    // The owner moves the old recording aside before the new one is written.
    Notify(r, VRN_RECORD_START);
    SetTimer(r->window, kClockTimer, 500, nullptr);
    InvalidateRect(r->window, nullptr, TRUE);
    return true;
}

// Ends a recording: keep writes it, else it is dropped.
void EndRecording(Recorder* r, bool keep) {
    if (r->state != Recorder::kRecording) return;
    // The input has to close before the samples are used: once it has, Capture can no longer add
    // to them.
    CloseHostInput(r);
    KillTimer(r->window, kClockTimer);
    r->state = Recorder::kIdle;
    if (keep) WriteRecording(r);
    else {
        std::lock_guard<std::mutex> guard(r->lock);
        r->samples.clear();
    }
    InvalidateRect(r->window, nullptr, TRUE);
}

bool StartPlaying(Recorder* r) {
    if (r->state == Recorder::kRecording) return false;
    if (!PlaySoundW(r->path, nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT)) return false;
    r->state = Recorder::kPlaying;
    InvalidateRect(r->window, nullptr, TRUE);
    return true;
}

void StopPlaying(Recorder* r) {
    if (r->state != Recorder::kPlaying) return;
    PlaySoundW(nullptr, nullptr, 0);
    r->state = Recorder::kIdle;
    InvalidateRect(r->window, nullptr, TRUE);
}

void Paint(Recorder* r) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(r->window, &paint);
    if (!dc) return;
    RECT client{};
    GetClientRect(r->window, &client);
    HBRUSH back = CreateSolidBrush(RGB(48, 48, 48));
    FillRect(dc, &client, back);
    DeleteObject(back);
    // The mark of what runs: red while recording, green while playing, grey when stopped.
    const COLORREF mark = r->state == Recorder::kRecording ? RGB(217, 48, 37)
                          : r->state == Recorder::kPlaying ? RGB(52, 168, 83)
                                                             : RGB(160, 160, 160);
    // The mark is a square inset by 6 pixels: with a height of 26 its side is 26 - 12 = 14, from 6
    // to 20, and the text starts at 26.
    RECT dot{client.left + 6, client.top + 6, client.left + 6 + (client.bottom - client.top - 12),
             client.bottom - 6};
    HBRUSH markBrush = CreateSolidBrush(mark);
    FillRect(dc, &dot, markBrush);
    DeleteObject(markBrush);
    WCHAR clock[16] = {};
    if (r->state == Recorder::kRecording) {
        const DWORD seconds = (GetTickCount() - r->started) / 1000;
        // 125 seconds show as "2:05". In the other states the text stays empty.
        swprintf(clock, 16, u"%u:%02u", seconds / 60, seconds % 60);
    }
    RECT text{dot.right + 6, client.top, client.right - 4, client.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, clock, -1, &text, DT_SINGLELINE | DT_VCENTER);
    EndPaint(r->window, &paint);
}

LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The pointer is set only after CreateWindowExW has returned and is cleared in WM_DESTROY, so
    // messages during creation and after destruction take the default path.
    auto* r = reinterpret_cast<Recorder*>(GetWindowLongW(window, GWL_USERDATA));
    if (!r) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case VRM_RECORD: return StartRecording(r) ? 1 : 0;
    case VRM_PLAY: return StartPlaying(r) ? 1 : 0;
    case VRM_STOP:
        // Both calls check the state themselves, so at most one of them does something.
        EndRecording(r, true);
        StopPlaying(r);
        return 1;
    case WM_LBUTTONUP:
        if (r->state == Recorder::kRecording) {
            EndRecording(r, true);
            Notify(r, VRN_RECORD_STOP);
        } else {
            StopPlaying(r);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE && r->state == Recorder::kRecording) {
            EndRecording(r, false);
            Notify(r, VRN_CANCEL);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kClockTimer) InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT: Paint(r); return 0;
    case WM_DESTROY:
        EndRecording(r, true);
        StopPlaying(r);
        // The pointer is cleared before the delete, so that WM_NCDESTROY, which follows, does not
        // reach a freed Recorder.
        SetWindowLongW(window, GWL_USERDATA, 0);
        delete r;
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool EnsureClass() {
    WNDCLASSW existing{};
    if (GetClassInfoW(nullptr, kClassName, &existing)) return true;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &RecorderProc;
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc) != 0;
}

}  // namespace

HWND VoiceRecorder_Create(CM_VOICE_RECORDER* record) {
    // A path of MAX_PATH characters or more is refused here, so the copy into the fixed array
    // below never cuts a name short.
    if (!record || record->cb != sizeof(CM_VOICE_RECORDER) || !record->hwndParent || !record->lpszRecordFileName ||
        !record->lpszRecordFileName[0] || wcslen(record->lpszRecordFileName) >= MAX_PATH)
        return nullptr;
    if ((record->dwStyle & VRS_RECORD_MODE) && !platform::HasVoiceInput()) return nullptr;
    if (!EnsureClass()) return nullptr;
    auto* r = new Recorder;
    r->parent = record->hwndParent;
    r->id = record->id;
    r->style = record->dwStyle;
    lstrcpynW(r->path, record->lpszRecordFileName, MAX_PATH);
    // For a child window the menu argument carries the control's id.
    HWND window = CreateWindowExW(0, kClassName, u"", WS_CHILD | WS_VISIBLE, record->xPos, record->yPos, kWidth,
                                  kHeight, record->hwndParent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(record->id)),
                                  nullptr, nullptr);
    if (!window) {
        delete r;
        return nullptr;
    }
    r->window = window;
    SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(r));
    return window;
}

namespace platform {

void SetVoiceInputForTests(const std::vector<int16_t>* samples) {
    std::lock_guard<std::mutex> guard(g_inputLock);
    g_testInput = samples;
}

bool HasVoiceInput() {
    {
        std::lock_guard<std::mutex> guard(g_inputLock);
        if (g_testInput) return true;
    }
    return EnsureAudioInput() && SDL_GetNumAudioDevices(1) > 0;
}

// Writes a 44-byte header and then the samples, low byte first. Three samples give 6 data bytes, a
// RIFF size of 36 + 6 = 42 (it leaves out the first 8 bytes) and 50 bytes in all. No samples give
// just the header.
std::vector<BYTE> MakeVoiceWav(const int16_t* samples, size_t count) {
    const uint32_t rate = kVoiceSampleRate;
    const uint32_t dataBytes = static_cast<uint32_t>(count * 2);
    std::vector<BYTE> out;
    out.reserve(44 + dataBytes);
    auto tag = [&out](const char* t) { out.insert(out.end(), t, t + 4); };
    auto u32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i))); };
    auto u16 = [&out](uint32_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i))); };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);             // PCM
    u16(1);             // mono
    u32(rate);
    u32(rate * 2);      // bytes per second
    u16(2);             // block align
    u16(16);            // bits per sample
    tag("data");
    u32(dataBytes);
    for (size_t i = 0; i < count; ++i) u16(static_cast<uint16_t>(samples[i]));
    return out;
}

}  // namespace platform
