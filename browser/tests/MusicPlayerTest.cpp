/*
 * Runs a music player against a dummy audio device and checks it from two sides: the state
 * notifications it posts to an owner window, and the log of requests that reached the audio layer.
 * Playback goes on in the background, so tests pull posted messages in a polling loop until enough
 * have come, and then compare the exact sequences. The request log outlives a single test and is
 * cleared during set-up. Each test deletes its player before the window is destroyed.
 */
#include "browser/MusicPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/WavFile.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

using platform::testing::Eventually;

namespace {

constexpr UINT kNotifyId = 19012;

class MusicPlayerTest : public DeviceTest {
protected:
    void SetUp() override {
        platform::testing::UseDummyAudio();
        DeviceTest::SetUp();
        platform::ClearAudioRequests();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"MusicOwner";
        RegisterClassW(&wc);
        // Notifications are posted to this window's queue and stay there until Collect removes
        // them; no message loop runs in between.
        m_window = CreateWindowExW(0, u"MusicOwner", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        Put("My Documents/short.wav", platform::testing::MakeWav(100));
        // The long file must still be playing when a test pauses, replaces or deletes it; the
        // short one is there to reach its end.
        Put("My Documents/long.wav", platform::testing::MakeWav(30000));
    }
    void TearDown() override {
        DestroyWindow(m_window);
        UnregisterClassW(u"MusicOwner", nullptr);
        DeviceTest::TearDown();
    }

    // The owner window is set before the player is handed out, so even the first state change is
    // reported. The caller owns the player and deletes it.
    MusicPlayer* Make() {
        MusicPlayer* player = CreateMusicPlayer();
        if (player) player->SetNotification(m_window, kNotifyId);
        return player;
    }
    // The notifications posted to the owner's window so far: the state of
    // each (high word), checking the id and lParam.
    void Collect(LPARAM lParam) {
        MSG msg;
        // Using WM_COMMAND as both ends of the range leaves other messages queued, and removing
        // each match means a state is counted once. The low word carries the id, the high word the
        // state.
        while (PeekMessageW(&msg, m_window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
            EXPECT_EQ(LOWORD(msg.wParam), kNotifyId);
            EXPECT_EQ(msg.lParam, lParam);
            m_states.push_back(HIWORD(msg.wParam));
        }
    }
    // The count is the total since the test began, not the number of further states, because
    // m_states is not cleared: a test that waited for 1 and expects three more waits for 4.
    bool WaitForStates(size_t count, LPARAM lParam) {
        return Eventually([&] {
            Collect(lParam);
            return m_states.size() >= count;
        });
    }
    // Flattens the log to lines such as "open \My Documents\short.wav", or just "play" when there
    // is no path. Characters are narrowed one by one, which is enough for the plain ASCII names
    // used here.
    static std::vector<std::string> Requests() {
        std::vector<std::string> out;
        for (const auto& r : platform::AudioRequests()) {
            out.push_back(r.what + (r.path.empty() ? "" : " " + std::string(r.path.begin(), r.path.end())));
        }
        return out;
    }

    HWND m_window = nullptr;
    std::vector<WORD> m_states;
};

TEST_F(MusicPlayerTest, PlayRightAfterCreationPlaysTheFileOnceAndPostsItsStates) {
    MusicPlayer* player = Make();
    ASSERT_NE(player, nullptr);
    // TRUE starts playback at once, and 77 must come back as the lParam of each notification this
    // file causes.
    ASSERT_EQ(player->Play(u"\\My Documents\\short.wav", TRUE, 77), S_OK);
    ASSERT_TRUE(WaitForStates(2, 77));
    EXPECT_EQ(m_states, (std::vector<WORD>{MusicPlayer::kPlaying, MusicPlayer::kEnded}));
    EXPECT_EQ(player->GetState(), MusicPlayer::kEnded);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"open \\My Documents\\short.wav", "play", "ended"}));
    // Entry 1 is the "play" request, right after "open", and it carries the volume.
    EXPECT_EQ(platform::AudioRequests()[1].volume, 128);
    delete player;
}

TEST_F(MusicPlayerTest, PlayWhilePlayingStopsTheCurrentFileFirst) {
    MusicPlayer* player = Make();
    ASSERT_EQ(player->Play(u"\\My Documents\\long.wav", TRUE, 1), S_OK);
    ASSERT_TRUE(WaitForStates(1, 1));
    ASSERT_EQ(player->Play(u"\\My Documents\\short.wav", TRUE, 1), S_OK);
    ASSERT_TRUE(WaitForStates(4, 1));
    EXPECT_EQ(m_states, (std::vector<WORD>{MusicPlayer::kPlaying, MusicPlayer::kStopped, MusicPlayer::kPlaying,
                                           MusicPlayer::kEnded}));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"open \\My Documents\\long.wav", "play", "stop",
                                                    "open \\My Documents\\short.wav", "play", "ended"}));
    delete player;
}

TEST_F(MusicPlayerTest, PauseResumeAndWaitingForTheEnd) {
    MusicPlayer* player = Make();
    ASSERT_EQ(player->Play(u"\\My Documents\\long.wav", FALSE, 0), S_OK);   // loaded, not started
    // Resume also starts a file that was loaded but not yet played, so the first state posted is
    // kPlaying.
    player->Resume(FALSE);
    player->Pause();
    ASSERT_TRUE(WaitForStates(2, 0));
    EXPECT_EQ(player->GetState(), MusicPlayer::kPaused);
    // A paused file does not end: the wait runs out.
    EXPECT_EQ(player->WaitForEnd(50), S_OK);
    EXPECT_EQ(player->GetState(), MusicPlayer::kPaused);
    player->Stop();
    ASSERT_TRUE(WaitForStates(3, 0));
    // A short file played with waiting returns once it has ended.
    ASSERT_EQ(player->Play(u"\\My Documents\\short.wav", FALSE, 0), S_OK);
    player->Resume(TRUE);
    // With TRUE, Resume returns only after the file has ended, so the state is read directly
    // without polling.
    EXPECT_EQ(player->GetState(), MusicPlayer::kEnded);
    ASSERT_TRUE(WaitForStates(5, 0));
    EXPECT_EQ(m_states, (std::vector<WORD>{MusicPlayer::kPlaying, MusicPlayer::kPaused, MusicPlayer::kStopped,
                                           MusicPlayer::kPlaying, MusicPlayer::kEnded}));
    delete player;
}

TEST_F(MusicPlayerTest, MissingAndWmaFilesStaySilentWithoutNotification) {
    MusicPlayer* player = Make();
    // The content is valid WAV data, so it is the file's name that gets it refused, not a missing
    // or damaged file.
    Put("My Documents/song.wma", platform::testing::MakeWav(100));
    EXPECT_EQ(player->Play(u"\\My Documents\\gone.mp3", TRUE, 0), S_OK);
    EXPECT_EQ(player->Play(u"\\My Documents\\song.wma", TRUE, 0), S_OK);
    // The next file plays normally; nothing was posted for the two before.
    EXPECT_EQ(player->Play(u"\\My Documents\\short.wav", TRUE, 0), S_OK);
    ASSERT_TRUE(WaitForStates(2, 0));
    EXPECT_EQ(m_states, (std::vector<WORD>{MusicPlayer::kPlaying, MusicPlayer::kEnded}));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"refused \\My Documents\\gone.mp3",
                                                    "refused \\My Documents\\song.wma",
                                                    "open \\My Documents\\short.wav", "play", "ended"}));
    delete player;
}

TEST_F(MusicPlayerTest, DestroyingWhilePlayingStopsTheMusicAndEndsTheThreadPromptly) {
    MusicPlayer* player = Make();
    ASSERT_EQ(player->Play(u"\\My Documents\\long.wav", TRUE, 0), S_OK);
    ASSERT_TRUE(WaitForStates(1, 0));
    const auto start = std::chrono::steady_clock::now();
    delete player;
    // The limit is far below the length of the long file, so a destructor that waited for the
    // music to finish would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"open \\My Documents\\long.wav", "play", "stop"}));
    // The thread posts nothing after it is gone.
    Collect(0);
    // The audio layer did get a "stop", but deleting the player posts no kStopped to the owner.
    EXPECT_EQ(m_states, (std::vector<WORD>{MusicPlayer::kPlaying}));
}

}  // namespace
