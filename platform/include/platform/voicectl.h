#pragma once
// The voice recorder control: a small window that records a ".wav" voice
// note from the host's default audio input, or plays one, and reports to
// its parent through WM_NOTIFY. Recordings are 16-bit mono PCM at 11025 Hz.
//
// The control records after VRM_RECORD and plays after VRM_PLAY. A tap on
// it stops what runs (a stopped recording is written and reported with
// VRN_RECORD_STOP); Escape cancels a recording (nothing is written,
// VRN_CANCEL). VRM_STOP stops without a report, and a recording still
// running when the control is destroyed is written without one.

#include <cstdint>
#include <vector>

#include "platform/notify.h"
#include "platform/types.h"

// Style flags.
#define VRS_NO_OKCANCEL 0x0001
#define VRS_NO_NOTIFY 0x0002
#define VRS_MODAL 0x0004
#define VRS_NO_OK 0x0008
#define VRS_NO_RECORD 0x0010
#define VRS_PLAY_MODE 0x0020
#define VRS_NO_MOVE 0x0040
#define VRS_RECORD_MODE 0x0080
#define VRS_STOP_DISMISS 0x0100

// Messages to the control.
#define VRM_RECORD 6400
#define VRM_PLAY 6401
#define VRM_STOP 6403

// Notification codes.
#define VRN_RECORD_START (-861)
#define VRN_RECORD_STOP (-862)
#define VRN_PLAY_START (-863)
#define VRN_PLAY_STOP (-864)
#define VRN_CANCEL (-865)
#define VRN_OK (-866)
#define VRN_ERROR (-867)

struct CM_VOICE_RECORDER {
    UINT cb;                        // sizeof the record
    DWORD dwStyle;
    int xPos;                       // top-left corner in the parent's client area
    int yPos;
    HWND hwndParent;
    UINT id;                        // control id of the notifications
    WCHAR* lpszRecordFileName;      // the ".wav" device path
};

// The control's window over the parent, or null (bad record, no parent, no
// file name; record mode without an audio input).
HWND VoiceRecorder_Create(CM_VOICE_RECORDER* record);

namespace platform {

// The sample rate of recordings.
constexpr int kVoiceSampleRate = 11025;

// Tests: recordings take these samples (16-bit mono at kVoiceSampleRate),
// all of them at once when recording starts, instead of the host's input;
// null returns to the host's input.
void SetVoiceInputForTests(const std::vector<int16_t>* samples);
// Whether recordings have an input: the test samples or a host capture device.
bool HasVoiceInput();
// The WAV image a recording of those samples is written as.
std::vector<BYTE> MakeVoiceWav(const int16_t* samples, size_t count);

}  // namespace platform
