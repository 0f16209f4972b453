// Animated pictures in the viewer: the frames of a GIF step with their own
// delays (a sane floor for delays of 0), loop, end on a damaged frame, pause
// while the viewer is hidden and stop with the picture; a URL picture plays
// from its downloaded copy. In download mode a URL comes into memory on the
// player's worker thread, with four attempts a second apart.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/PicturePlayer.h"
#include "browser/testing/GifFile.h"
#include "browser/testing/ViewerDevice.h"
#include "library/ItemCollection.h"
#include "platform/clock.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HttpTestPeer.h"

namespace {

using testing_gif::Frame;
using testing_gif::MakeAnimatedGif;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// The shown picture as the browser lends it: the item's own surface, so that
// each decoded frame is what the view draws.
class LiveSource : public PictureSourceDouble {
public:
    PictureRecord* GetPicture(int key, double zoom) override {
        PictureRecord* record = PictureSourceDouble::GetPicture(key, zoom);
        if (record && key == 0 && live) return reinterpret_cast<PictureRecord*>(live->m_image);
        return record;
    }
    ImageItem* live = nullptr;
};

class PicturePlayerTest : public ViewerDevice {
protected:
    void TearDown() override {
        if (viewer) PicturePlayer::Stop(viewer);
        ViewerDevice::TearDown();
    }
    // The GIF as a file of the device and a loaded item, shown in the viewer in front.
    ImageItem* Show(const std::string& name, const std::string& gif) {
        std::filesystem::create_directories(root + "/My Documents");
        WriteFile(root + "/My Documents/" + name, std::vector<uint8_t>(gif.begin(), gif.end()));
        const std::u16string path = u"\\My Documents\\" + std::u16string(name.begin(), name.end());
        ImageItem* item = AddItemForPath(path.c_str(), &collection);
        EXPECT_NE(item, nullptr);
        if (!item) return nullptr;
        EXPECT_EQ(item->m_image->LoadFromFile(path.c_str(), nullptr), 0u);
        PictureSourceDouble::Picture& p = m_live.pictures[0];
        p.record.bitmap = *item->m_image->GetBitmap();
        p.info.width = item->m_image->GetWidth();
        p.info.height = std::abs(item->m_image->GetHeight());
        p.info.zoom = -1.0;
        m_live.live = item;
        if (!viewer) {
            OpenViewer();
            viewer->SetItemSource(&m_live);
        }
        viewer->GoToItem(item, 1);
        Settle();
        return item;
    }
    // The colour (0xRRGGBB) of the item's picture at its top-left pixel.
    static uint32_t Colour(ImageItem* item) {
        ImageSurface* image = item->LockImage();
        if (!image) return 0xDEAD;
        const BitmapDescriptor* b = image->GetBitmap();
        uint32_t rgb = 0xDEAD;
        if (b && b->pixels && b->header) {
            const BYTE* row = b->pixels + b->topRowOffset;
            if (b->header->biBitCount == 8 && b->colorTable) {
                const RGBQUAD& q = b->colorTable[row[0]];
                rgb = static_cast<uint32_t>(q.rgbRed) << 16 | static_cast<uint32_t>(q.rgbGreen) << 8 | q.rgbBlue;
            } else if (b->header->biBitCount == 24) {
                rgb = static_cast<uint32_t>(row[2]) << 16 | static_cast<uint32_t>(row[1]) << 8 | row[0];
            }
        }
        item->UnlockSurface(image);
        return rgb;
    }
    void Pass(uint64_t ms) {
        platform::AdvanceClock(ms);
        Settle();
    }

    LiveSource m_live;
};

TEST_F(PicturePlayerTest, FramesStepWithTheirOwnDelaysAndTheAnimationLoops) {
    ImageItem* item = Show("anim.gif", MakeAnimatedGif(8, 8, {{kRed, 200}, {kGreen, 0}, {kBlue, 50}}));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(PicturePlayer::Current(), nullptr);
    EXPECT_EQ(Colour(item), kRed);
    Pass(100);   // the first tick: the first frame again, now with its delay known
    EXPECT_EQ(Colour(item), kRed);
    Pass(150);
    EXPECT_EQ(Colour(item), kRed);
    Pass(50);    // 200 ms after the first tick
    EXPECT_EQ(Colour(item), kGreen);
    Pass(30);    // a delay of 0 waits the floor of 40 ms
    EXPECT_EQ(Colour(item), kGreen);
    Pass(10);
    EXPECT_EQ(Colour(item), kBlue);
    Pass(50);    // past the last frame: the first again, and on
    EXPECT_EQ(Colour(item), kRed);
    EXPECT_EQ(PicturePlayer::Current()->GetFrameDelay(), 200u);
    Pass(200);
    EXPECT_EQ(Colour(item), kGreen);
    EXPECT_NE(PicturePlayer::Current(), nullptr) << "it loops without end";
}

TEST_F(PicturePlayerTest, ADamagedFrameEndsTheAnimationOnTheFirstFrame) {
    Frame damaged{kBlue, 100, true};
    ImageItem* item = Show("bad.gif", MakeAnimatedGif(8, 8, {{kRed, 100}, {kGreen, 100}, damaged}));
    ASSERT_NE(item, nullptr);
    Pass(100);
    Pass(100);
    EXPECT_EQ(Colour(item), kGreen);
    Pass(100);
    EXPECT_EQ(PicturePlayer::Current(), nullptr);
    EXPECT_EQ(Colour(item), kRed);
    Pass(1000);
    EXPECT_EQ(Colour(item), kRed);
}

TEST_F(PicturePlayerTest, StillPicturesAndMissingFilesGetNoPlayer) {
    ImageItem* single = Show("one.gif", MakeAnimatedGif(8, 8, {{kGreen, 100}}));
    ASSERT_NE(single, nullptr);
    Pass(100);
    Pass(100);
    EXPECT_EQ(PicturePlayer::Current(), nullptr) << "one frame: nothing to animate";
    EXPECT_EQ(Colour(single), kGreen);

    ImageItem* gone = Show("gone.gif", MakeAnimatedGif(8, 8, {{kRed, 100}, {kBlue, 100}}));
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(PicturePlayer::Current(), nullptr);
    std::filesystem::remove(root + "/My Documents/gone.gif");
    EXPECT_FALSE(PicturePlayer::Start(viewer, 0));
    EXPECT_EQ(PicturePlayer::Current(), nullptr);
}

TEST_F(PicturePlayerTest, AHiddenViewerDoesNotDecodeAndAnotherPictureStopsThePlayer) {
    ImageItem* item = Show("anim.gif", MakeAnimatedGif(8, 8, {{kRed, 100}, {kGreen, 100}, {kBlue, 100}}));
    ASSERT_NE(item, nullptr);
    Pass(100);
    viewer->Show(0);
    Pass(100);
    Pass(1000);
    EXPECT_EQ(Colour(item), kRed) << "hidden: no frames decoded";
    EXPECT_NE(PicturePlayer::Current(), nullptr);
    viewer->Show(1);
    Pass(1000);   // the once-a-second look finds the viewer shown again
    EXPECT_EQ(Colour(item), kGreen);

    ImageItem* other = AddPicture(1, 40, 30, 0x123456);
    ASSERT_NE(other, nullptr);
    m_live.pictures[1] = source.pictures[1];
    m_live.live = nullptr;
    m_live.current = 1;
    viewer->GoToItem(other, 1);
    Settle();
    EXPECT_EQ(PicturePlayer::Current(), nullptr);
    Pass(1000);
    EXPECT_EQ(Colour(item), kGreen);
}

TEST_F(PicturePlayerTest, AUrlPicturePlaysFromItsDownloadedCopyInsideTheTemporaryFolder) {
    const std::string gif = MakeAnimatedGif(8, 8, {{kRed, 100}, {kBlue, 100}});
    platform::testing::HttpTestPeer peer(platform::testing::HttpTestPeer::Security::Plain,
                                         [&](const platform::testing::PeerRequest&) {
                                             platform::testing::PeerAnswer answer;
                                             answer.body = gif;
                                             return answer;
                                         });
    const std::u16string url = peer.WideUrl("/pics/..%2F..%2Fanim.gif");
    PicturePlayer player;
    ASSERT_TRUE(player.Open(nullptr, url.c_str(), 0));
    EXPECT_EQ(std::u16string(player.GetExtension()), u"gif");
    WCHAR local[MAX_PATH] = {};
    ASSERT_TRUE(IsDownloadedUrl(url.c_str(), local));
    const std::u16string copy(local);
    EXPECT_EQ(copy.rfind(u"\\Temp\\", 0), 0u) << std::string(copy.begin(), copy.end());
    EXPECT_EQ(copy.find(u'\\', 6), std::u16string::npos);
    EXPECT_EQ(copy.find(u".."), std::u16string::npos);

    ImageSurface surface;
    ASSERT_EQ(surface.LoadFromFile(local, nullptr), 0u);
    BOOL wrapped = 0;
    EXPECT_EQ(player.NextFrame(&surface, &wrapped), 1);   // the first frame, with the codec kept
    EXPECT_EQ(player.NextFrame(&surface, &wrapped), 1);
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(player.GetFrameDelay(), 100u);
    ClearDownloadedFiles();
}

// ---- Download mode ---------------------------------------------------------------------------

using platform::testing::Eventually;
using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

// The player's window is the test's host; with no viewer in front its
// commands reach the page standing in for the browser, which records them.
class PicturePlayerDownloadTest : public PicturePlayerTest {
protected:
    void SetUp() override {
        PicturePlayerTest::SetUp();
        // Time moves only when the test says: a pusher would take a loopback
        // answer still on its way for a silent peer.
        pusher.reset();
    }
    // Pumps the host's queue until the player's notification came; its byte count.
    // The bound only ends a test that goes wrong: an answer over the limit
    // without a length is read to 64 MB before it is refused, which takes a
    // loaded machine more than the usual ten seconds.
    bool WaitForNotice(LPARAM* bytes) {
        const bool came = Eventually([&] {
            Pump();
            for (const auto& [wParam, lParam] : browserPage->commands)
                if (LOWORD(wParam) == PicturePlayer::kPictureReady) return true;
            return false;
        }, std::chrono::minutes(2));
        for (const auto& [wParam, lParam] : browserPage->commands)
            if (LOWORD(wParam) == PicturePlayer::kPictureReady) *bytes = lParam;
        return came;
    }
    int Notices() const {
        int n = 0;
        for (const auto& command : browserPage->commands) n += LOWORD(command.first) == PicturePlayer::kPictureReady;
        return n;
    }
    // True once the worker waits out the pause before its next attempt.
    static bool WaitsForRetry() {
        uint64_t deadline = 0;
        return platform::NextClockDeadline(&deadline) && deadline == platform::NowMs() + PicturePlayer::kRetryDelayMs;
    }
};

TEST_F(PicturePlayerDownloadTest, TheUrlComesIntoMemoryAndItsFramesDecodeFromThere) {
    const std::string gif = MakeAnimatedGif(8, 8, {{kRed, 100}, {kGreen, 70}, {kBlue, 50}});
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [&](const PeerRequest&) {
        PeerAnswer answer;
        answer.body = gif;
        answer.mode = PeerAnswer::Mode::Hang;   // until the test has seen the player wait
        return answer;
    });
    // The item's surface holds the first frame, as the loader left it.
    std::filesystem::create_directories(root + "/My Documents");
    WriteFile(root + "/My Documents/first.gif", std::vector<uint8_t>(gif.begin(), gif.end()));
    ImageSurface surface;
    ASSERT_EQ(surface.LoadFromFile(u"\\My Documents\\first.gif", nullptr), 0u);

    const std::u16string url = peer.WideUrl("/anim.gif");
    PicturePlayer player;
    ASSERT_TRUE(player.Open(window, url.c_str(), PicturePlayer::kDownloadMode));
    EXPECT_EQ(std::u16string(player.GetExtension()), u"gif");
    ASSERT_TRUE(peer.WaitForHangs(1));
    BOOL wrapped = 1;
    EXPECT_EQ(player.NextFrame(&surface, &wrapped), -1) << "pending while the answer is on its way";
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(player.GetLoadedBytes(), 0);

    peer.ReleaseHangs();
    LPARAM bytes = 0;
    ASSERT_TRUE(WaitForNotice(&bytes));
    EXPECT_EQ(bytes, static_cast<LPARAM>(gif.size()));
    EXPECT_EQ(player.GetLoadedBytes(), static_cast<LONG>(gif.size()));
    EXPECT_EQ(peer.Requests().size(), 1u);

    // The frames come from the memory block, in turn; past the last one the
    // first is shown once more and the animation ends.
    struct Expect { uint32_t colour; UINT delay; BOOL wrapped; } const frames[] = {
        {kRed, 100, 0}, {kGreen, 70, 0}, {kBlue, 50, 0}, {kRed, 100, 1}};
    for (const Expect& e : frames) {
        ASSERT_EQ(player.NextFrame(&surface, &wrapped), 1);
        EXPECT_EQ(player.GetLoadedBytes(), 0) << "the count is cleared by each decode";
        EXPECT_EQ(player.GetFrameDelay(), e.delay);
        EXPECT_EQ(wrapped, e.wrapped);
        const BitmapDescriptor* b = surface.GetBitmap();
        ASSERT_TRUE(b && b->pixels && b->header);
        const BYTE* row = b->pixels + b->topRowOffset;
        uint32_t rgb = 0;
        if (b->header->biBitCount == 8 && b->colorTable) {
            const RGBQUAD& q = b->colorTable[row[0]];
            rgb = static_cast<uint32_t>(q.rgbRed) << 16 | static_cast<uint32_t>(q.rgbGreen) << 8 | q.rgbBlue;
        } else {
            rgb = static_cast<uint32_t>(row[2]) << 16 | static_cast<uint32_t>(row[1]) << 8 | row[0];
        }
        EXPECT_EQ(rgb, e.colour);
    }
    EXPECT_EQ(Notices(), 1);
}

TEST_F(PicturePlayerDownloadTest, FourFailedAttemptsASecondApartEndInMinusOne) {
    std::atomic<int> asked{0};
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [&](const PeerRequest&) {
        ++asked;
        PeerAnswer answer;
        answer.status = 503;
        answer.reason = "Busy";
        return answer;
    });
    const std::u16string url = peer.WideUrl("/busy.gif");
    PicturePlayer player;
    ASSERT_TRUE(player.Open(window, url.c_str(), PicturePlayer::kDownloadMode));
    for (int attempt = 1; attempt < PicturePlayer::kDownloadAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(Eventually([&] { return asked.load() == attempt && WaitsForRetry(); }));
        platform::AdvanceClock(PicturePlayer::kRetryDelayMs - 1);
        EXPECT_TRUE(Eventually([] { return platform::ClockWaiterCount() > 0; }));
        uint64_t deadline = 0;
        ASSERT_TRUE(platform::NextClockDeadline(&deadline));
        EXPECT_EQ(deadline, platform::NowMs() + 1) << "no attempt before the second is over";
        EXPECT_EQ(asked.load(), attempt);
        BOOL wrapped = 0;
        ImageSurface surface;
        EXPECT_EQ(player.NextFrame(&surface, &wrapped), -1);
        EXPECT_EQ(Notices(), 0);
        platform::AdvanceClock(1);
    }
    LPARAM bytes = 0;
    ASSERT_TRUE(WaitForNotice(&bytes));
    EXPECT_EQ(bytes, -1);
    EXPECT_EQ(asked.load(), PicturePlayer::kDownloadAttempts);
    EXPECT_EQ(player.GetLoadedBytes(), -1);
    ImageSurface surface;
    BOOL wrapped = 0;
    EXPECT_EQ(player.NextFrame(&surface, &wrapped), 0);
    EXPECT_EQ(Notices(), 1);
}

TEST_F(PicturePlayerDownloadTest, AnAnswerOverTheLimitIsRefusedAtOnce) {
    // Announced over the limit, or longer than it without a length.
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "no length");
        HttpTestPeer peer(HttpTestPeer::Security::Plain, [&](const PeerRequest&) {
            PeerAnswer answer;
            if (announced) {
                answer.body = "GIF89a";
                answer.contentLength = static_cast<int64_t>(PicturePlayer::kMaxDownload) + 1;
            } else {
                answer.generatedLength = PicturePlayer::kMaxDownload + 1;
                answer.contentLength = -1;
            }
            return answer;
        });
        const std::u16string url = peer.WideUrl("/huge.gif");
        browserPage->commands.clear();
        PicturePlayer player;
        ASSERT_TRUE(player.Open(window, url.c_str(), PicturePlayer::kDownloadMode));
        LPARAM bytes = 0;
        ASSERT_TRUE(WaitForNotice(&bytes));
        EXPECT_EQ(bytes, -1);
        EXPECT_EQ(peer.Requests().size(), 1u) << "trying again would not make it smaller";
    }
}

TEST_F(PicturePlayerDownloadTest, APlayerGoingAwayMidDownloadStopsItsWorker) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [&](const PeerRequest&) {
        PeerAnswer answer;
        answer.status = 500;
        return answer;
    });
    const std::u16string url = peer.WideUrl("/gone.gif");
    {
        PicturePlayer player;
        ASSERT_TRUE(player.Open(window, url.c_str(), PicturePlayer::kDownloadMode));
        ASSERT_TRUE(Eventually([&] { return peer.Requests().size() == 1 && WaitsForRetry(); }));
    }   // destroyed while the worker waits for its next attempt: no clock needs to move
    Pump();
    EXPECT_EQ(Notices(), 0);
    EXPECT_EQ(peer.Requests().size(), 1u);
    EXPECT_FALSE(PicturePlayer().Open(window, u"\\My Documents\\x.gif", PicturePlayer::kDownloadMode))
        << "only a URL downloads";
}

}  // namespace
