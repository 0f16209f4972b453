// The voice recorder control: what a recording writes and reports, cancel
// and stop, playback through the sound output, and the records and inputs
// it refuses.
#include "platform/voicectl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/testing/WavFile.h"
#include "platform/tests/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

// Runs the voice recorder control under a parent window that logs its notifications, and checks
// the files it writes, the sounds it asks for and the creation records it refuses. Recording
// normally draws on a fixed set of samples installed by the fixture, so the resulting file can be
// compared byte for byte with Expected. ParentProc notes for each report whether the watched file
// exists at that moment, which ties the report to the writing. The last test removes the fixed
// input and uses the host's own.
struct Report {
    UINT_PTR id;
    int code;
    bool fileExisted;   // whether the voice file was there when the report came
};
std::vector<Report> g_reports;
// While this is null, reports are logged with fileExisted false.
const WCHAR* g_watched = nullptr;

// The file is looked up while the control is still waiting for the answer, so the flag shows the
// state at the time of the report and not at the end.
LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        g_reports.push_back({header->idFrom, static_cast<int>(header->code),
                             g_watched && GetFileAttributesW(g_watched) != INVALID_FILE_ATTRIBUTES});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class VoiceRecorder : public DeviceTest {
protected:
    void SetUp() override {
        platform::testing::UseDummyAudio();
        DeviceTest::SetUp();
        g_reports.clear();
        g_watched = kPath;
        // 300 different values from -12000 up to 299 * 97 - 12000 = 17003, all within 16 bits, so
        // a lost or swapped sample changes the file.
        for (int i = 0; i < 300; ++i) samples.push_back(static_cast<int16_t>(i * 97 - 12000));
        // Passes the address of the fixture's own vector, which therefore has to stay in place
        // until TearDown takes the input away.
        platform::SetVoiceInputForTests(&samples);
        platform::ClearAudioRequests();
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"VoiceTestParent";
        ASSERT_TRUE(RegisterClassW(&wc));
        parent = CreateWindowExW(0, u"VoiceTestParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        if (IsWindow(parent)) DestroyWindow(parent);
        UnregisterClassW(u"VoiceTestParent", nullptr);
        // Comes after the windows are destroyed, because a control destroyed in mid-recording
        // still writes its file.
        platform::SetVoiceInputForTests(nullptr);
        // A null sound stops whatever is still playing.
        PlaySoundW(nullptr, nullptr, 0);
        g_watched = nullptr;
        DeviceTest::TearDown();
    }
    // Places the control at 10, 20 with the identifier 8008, the values the tests look for later.
    HWND Create(DWORD style) {
        CM_VOICE_RECORDER record{sizeof(CM_VOICE_RECORDER), style, 10, 20, parent, 8008, path};
        return VoiceRecorder_Create(&record);
    }
    // Built from the same samples by the platform's own WAV function, so the header needs the
    // separate checks that some tests make.
    std::string Expected() const {
        const std::vector<BYTE> wav = platform::MakeVoiceWav(samples.data(), samples.size());
        return std::string(wav.begin(), wav.end());
    }

    static constexpr const WCHAR* kPath = u"\\My Documents\\IMG_1.wav";
    // The same file as kPath, in a writable buffer for the creation record. The two must stay
    // equal, or the watched file is not the one recorded.
    WCHAR path[MAX_PATH] = u"\\My Documents\\IMG_1.wav";
    std::vector<int16_t> samples;
    HWND parent = nullptr;
};

}  // namespace

TEST_F(VoiceRecorder, RecordingReportsItsStartBeforeWritingAndItsStopAfter) {
    // Old content makes an early write visible: it must still be there when the start is reported.
    Put("My Documents/IMG_1.wav", "old recording");
    HWND control = Create(VRS_NO_OKCANCEL | VRS_NO_MOVE | VRS_RECORD_MODE);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), parent);
    // The window rectangle is in screen coordinates, so its corner is converted to the parent's
    // before comparing it with the record.
    RECT where{};
    GetWindowRect(control, &where);
    POINT corner{where.left, where.top};
    ScreenToClient(parent, &corner);
    EXPECT_EQ(corner.x, 10);
    EXPECT_EQ(corner.y, 20);
    ASSERT_TRUE(SendMessageW(control, VRM_RECORD, 0, 0));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].id, 8008u);
    EXPECT_EQ(g_reports[0].code, VRN_RECORD_START);
    EXPECT_EQ(Get("My Documents/IMG_1.wav"), "old recording");   // nothing written yet
    EXPECT_FALSE(SendMessageW(control, VRM_RECORD, 0, 0));          // one recording at a time
    // A tap stops it: the file is written whole, then the stop is reported.
    SendMessageW(control, WM_LBUTTONUP, 0, 0);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1].code, VRN_RECORD_STOP);
    EXPECT_TRUE(g_reports[1].fileExisted);
    EXPECT_EQ(Get("My Documents/IMG_1.wav"), Expected());
    const std::string wav = Expected();
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // A 44-byte header and 300 samples of two bytes each.
    EXPECT_EQ(wav.size(), 44u + 600u);
    DestroyWindow(control);
}

TEST_F(VoiceRecorder, CancelDropsTheRecordingStopAndDestroyKeepItWithoutReport) {
    struct Case {
        // One way to end a recording, with whether the file must exist afterwards and the exact
        // list of reports expected.
        const char* name;
        std::function<void(HWND)> end;
        bool written;
        std::vector<int> codes;
    };
    const std::vector<Case> cases = {
        {"escape", [](HWND c) { SendMessageW(c, WM_KEYDOWN, VK_ESCAPE, 0); }, false, {VRN_RECORD_START, VRN_CANCEL}},
        {"stop message", [](HWND c) { SendMessageW(c, VRM_STOP, 0, 0); }, true, {VRN_RECORD_START}},
        {"destroyed", [](HWND c) { DestroyWindow(c); }, true, {VRN_RECORD_START}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_reports.clear();
        // Removes the previous case's file, so that its existence afterwards speaks for this case
        // alone.
        DeleteFileW(kPath);
        HWND control = Create(VRS_NO_OKCANCEL | VRS_RECORD_MODE);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(SendMessageW(control, VRM_RECORD, 0, 0));
        c.end(control);
        std::vector<int> codes;
        for (const Report& r : g_reports) codes.push_back(r.code);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(Exists("My Documents/IMG_1.wav"), c.written);
        if (c.written) {
            EXPECT_EQ(Get("My Documents/IMG_1.wav"), Expected());
        }
        // The last case has already destroyed its control; the others leave theirs open.
        if (IsWindow(control)) DestroyWindow(control);
    }
}

TEST_F(VoiceRecorder, PlayModePlaysTheFileAndStopsIt) {
    Put("My Documents/IMG_1.wav", platform::testing::MakeWav(50));
    HWND control = Create(VRS_NO_OKCANCEL | VRS_NO_RECORD | VRS_PLAY_MODE | VRS_NO_MOVE);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(SendMessageW(control, VRM_RECORD, 0, 0));   // no recording in play mode
    ASSERT_TRUE(SendMessageW(control, VRM_PLAY, 0, 0));
    SendMessageW(control, VRM_STOP, 0, 0);
    std::vector<std::string> kinds;
    for (const auto& r : platform::AudioRequests()) kinds.push_back(r.what);
    // One start and one stop: the refused recording before them made no request.
    EXPECT_EQ(kinds, (std::vector<std::string>{"sound", "sound-stop"}));
    EXPECT_EQ(platform::AudioRequests()[0].path, kPath);
    // Playing and stopping send the parent nothing, unlike recording.
    EXPECT_TRUE(g_reports.empty());
    DestroyWindow(control);
    // A missing file does not play.
    DeleteFileW(kPath);
    // The control is still created without the file; only the play request fails.
    control = Create(VRS_PLAY_MODE);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(SendMessageW(control, VRM_PLAY, 0, 0));
    DestroyWindow(control);
}

TEST_F(VoiceRecorder, BadRecordsAndAMissingInputMakeNoControl) {
    // A valid record. Each copy spoils one field, so a refusal can be put down to that field, and
    // the untouched record is shown to work at the end.
    CM_VOICE_RECORDER record{sizeof(CM_VOICE_RECORDER), VRS_RECORD_MODE, 0, 0, parent, 8008, path};
    CM_VOICE_RECORDER wrongSize = record;
    wrongSize.cb = 28 + 1000;
    CM_VOICE_RECORDER noParent = record;
    noParent.hwndParent = nullptr;
    CM_VOICE_RECORDER noFile = record;
    noFile.lpszRecordFileName = nullptr;
    for (CM_VOICE_RECORDER* bad : {&wrongSize, &noParent, &noFile}) EXPECT_EQ(VoiceRecorder_Create(bad), nullptr);
    EXPECT_EQ(VoiceRecorder_Create(nullptr), nullptr);
    HWND player = VoiceRecorder_Create(&record);   // record mode, from the test input
    EXPECT_NE(player, nullptr);
    DestroyWindow(player);
}

TEST_F(VoiceRecorder, WithoutTheTestInputItRecordsFromTheHostsDefaultInput) {
    // Undoes what SetUp installed, so the control has to turn to the host's device.
    platform::SetVoiceInputForTests(nullptr);
    if (!platform::HasVoiceInput()) GTEST_SKIP() << "the host has no audio input";
    HWND control = Create(VRS_NO_OKCANCEL | VRS_RECORD_MODE);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(SendMessageW(control, VRM_RECORD, 0, 0));
    // Gives the device time to deliver sound. How much arrives varies, so the size is only checked
    // against the 44 bytes of the header.
    Sleep(200);
    SendMessageW(control, WM_LBUTTONUP, 0, 0);
    const std::string wav = Get("My Documents/IMG_1.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(36, 4), "data");
    // The rate is stored from byte 24, lowest byte first, and its two low bytes are enough here:
    // 0x11 + (0x2B << 8) = 11025. The BYTE casts keep a char above 127 from turning negative.
    const uint32_t rate = static_cast<BYTE>(wav[24]) | static_cast<BYTE>(wav[25]) << 8;
    EXPECT_EQ(rate, 11025u);
    DestroyWindow(control);
}
