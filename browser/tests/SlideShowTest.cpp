// Slideshows over a folder page and an album page of the real browser: the
// slides the timer brings on the manual clock, the transitions, pausing,
// the settings menu and the settings written back to the registry or the
// album, voice notes, and shows that end however they end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/DynArray.h"
#include "base/ShowMessage.h"
#include "browser/AlbumAudioSettings.h"
#include "browser/AppSettings.h"
#include "browser/ImageViewer.h"
#include "browser/MusicPlayer.h"
#include "browser/SlideShow.h"
#include "browser/SlideShowSettings.h"
#include "browser/testing/BrowserPageDevice.h"
#include "gui/PopupMenu.h"
#include "library/AlbumItem.h"
#include "library/AlbumWriter.h"
#include "library/ItemFactory.h"
#include "platform/audio.h"
#include "platform/registry.h"
#include "platform/clock.h"
#include "platform/testing/WavFile.h"

namespace {

int g_answer = IDNO;
std::vector<std::u16string> g_messages;
int RecordMessage(const WCHAR* text, const WCHAR*, UINT) {
    g_messages.push_back(text ? text : u"");
    return g_answer;
}

DWORD ReadDword(HKEY root, const WCHAR* path, const WCHAR* name) {
    DWORD value = 12345;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
    DWORD size = sizeof value;
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
}

DWORD SuspendTimeout() {
    return ReadDword(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts",
                     u"BattSuspendTimeout");
}

// Moves the manual clock over short waits only: a transition's frames and
// the loader's short sleeps. The loader's idle waits (a second) lie further
// ahead, and the slide timer is no wait at all, so slides come only when the
// test lets their time pass.
// The clock moves over a short wait no faster than real time passes: a wait
// that gives up after a while (the picture lock's hundred 10 ms sleeps while
// the viewer paints with the picture held) then waits at least as long as it
// would on the device. Moved at once, those sleeps were over in a few
// milliseconds, and a loaded machine's paint outlasted them.
class TestThreadClockPusher {
public:
    static constexpr uint64_t kFrameMs = 50;
    TestThreadClockPusher() : m_thread([this] {
        using Steady = std::chrono::steady_clock;
        Steady::time_point paced = Steady::now();   // real time the clock has caught up with
        while (!m_stop.load()) {
            uint64_t deadline = 0;
            const uint64_t now = platform::NowMs();
            const Steady::time_point real = Steady::now();
            // A frame is due soon; the loader's idle waits and the slide timer lie further ahead.
            if (platform::NextClockDeadline(&deadline) && deadline > now && deadline - now <= kFrameMs) {
                const auto step = std::chrono::milliseconds(deadline - now);
                if (real - paced >= step) {
                    platform::AdvanceClock(deadline - now);
                    paced = std::min(real, paced + step);
                }
            } else {
                paced = real;   // nothing waits: no time is owed
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }) {}
    ~TestThreadClockPusher() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class SlideShowTest : public BrowserPageDevice {
protected:
    void SetUp() override {
        platform::testing::UseDummyAudio();
        BrowserPageDevice::SetUp();
        platform::ClearAudioRequests();
        MakeFolder("Pics/Sub");
        MakeJpeg(u"\\Pics\\red.jpg", 64, 48, 0xE02020);
        MakeJpeg(u"\\Pics\\green.jpg", 64, 48, 0x20C020);
        MakeJpeg(u"\\Pics\\blue.jpg", 48, 64, 0x2020E0);
        g_messages.clear();
        g_answer = IDNO;
        SetShowMessageHandler(RecordMessage);
        m_suspend = SuspendTimeout();
        ASSERT_NE(m_suspend, 0u);
    }
    void TearDown() override {
        if (browser) browser->StopSlideShow();
        pusher.reset();
        platform::UseRealClock();
        SetShowMessageHandler(nullptr);
        BrowserPageDevice::TearDown();
    }

    // The browser over a page, its thumbnails loaded, then the manual clock.
    void Open(int kind, const WCHAR* path) {
        MakeBrowser();
        ASSERT_EQ(browser->Navigate(kind, path, TRUE, nullptr), 1);
        ASSERT_TRUE(AllThumbnailsLoaded());
        platform::UseManualClock(platform::NowMs());
        pusher = std::make_unique<TestThreadClockPusher>();
    }
    SlideShow* Show() const { return browser->GetSlideShow(); }
    int Current() const { return browser->GetCurrentIndex(); }
    // Starts the show on the list's selected row (playing, or paused).
    void Start(int row, BOOL play) {
        List()->SelectRange(row, -1, 1);
        browser->OnCommand(MainBrowserWnd::kCmdStartSlideShow, play);
        Settle();
    }
    // Handles what waits, and what the loader reports until it is idle and
    // has the playing show's next picture (when it can be loaded at all).
    void Settle(bool nextLoads = true) {
        LoaderThread* loader = browser->GetLoader();
        EXPECT_TRUE(platform::testing::Eventually([&] {
            Pump();
            if (loader->GetInfo(3) != -1 || loader->GetInfo(5) != 0) return false;
            SlideShow* show = Show();
            if (!nextLoads || !show || show->GetState() != SlideShow::kPlaying || show->IsAtEnd()) return true;
            const int next = show->NextIndex();
            ImageItem* item = next >= 0 ? Items()->GetItem(next) : nullptr;
            return !item || (item->m_image && item->m_image->HasBitmap());
        }, std::chrono::seconds(30)));   // generous: the loader competes with a loaded machine
        for (int i = 0; i < 3; ++i) Pump();
    }
    // Lets the slide timer's time pass and handles what it brings.
    void Wait(uint64_t ms, bool nextLoads = true) {
        platform::AdvanceClock(ms);
        Settle(nextLoads);
    }
    // The list index of the next picture in list order after row, wrapping.
    int PictureAfter(int row) const {
        const int n = Items()->GetCount();
        for (int i = 1; i <= n; ++i) {
            const int at = (row + i) % n;
            if (Items()->GetItem(at)->m_kind == kItemPicture) return at;
        }
        return -1;
    }
    static std::vector<UINT> Ids(MenuItemList* page) {
        std::vector<UINT> out;
        for (int i = 0; i < page->GetCount(); ++i) out.push_back(page->GetItem(i)->commandId);
        return out;
    }
    static MenuItem* MenuRow(MenuItemList* page, UINT id) {
        for (int i = 0; i < page->GetCount(); ++i)
            if (page->GetItem(i)->commandId == id) return page->GetItem(i);
        return nullptr;
    }

    std::unique_ptr<TestThreadClockPusher> pusher;
    DWORD m_suspend = 0;
};

TEST_F(SlideShowTest, AForwardShowWalksThePicturesOnTheTimerAndEndsAtTheLastOne) {
    Open(kPageFolder, u"\\Pics");
    ASSERT_EQ(Items()->GetCount(), 4);
    ASSERT_NE(Items()->GetItem(0)->m_kind, static_cast<DWORD>(kItemPicture));   // "Sub" comes first
    Start(1, 1);
    ASSERT_NE(Show(), nullptr);
    EXPECT_EQ(Show()->GetState(), SlideShow::kPlaying);
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(host->GetActiveElement(), browser->GetViewer());
    EXPECT_EQ(Show()->GetKeepAwakeFlags(), 3u);
    EXPECT_EQ(SuspendTimeout(), 0u) << "the device is kept awake while the show plays";
    EXPECT_EQ(Show()->GetTimerInterval(), 3000u);   // the default delay

    Wait(2500);
    EXPECT_EQ(Current(), 1) << "not before the delay";
    Wait(500);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(Show()->GetLastEffect(), 17);   // the default, fading smoothly
    EXPECT_EQ(Show()->GetLastDuration(), 300u);
    EXPECT_EQ(browser->GetImageViewer()->GetCurrentItem(), Items()->GetItem(2));
    Wait(3000);
    EXPECT_EQ(Current(), 3);
    // At the last picture without repeat the show ends, and the browser leaves the viewer.
    Wait(3000);
    EXPECT_EQ(Show(), nullptr);
    EXPECT_EQ(host->GetActiveElement(), browser);
    EXPECT_EQ(SuspendTimeout(), m_suspend);
    EXPECT_TRUE(g_messages.empty()) << "nothing changed, nothing asked";
}

TEST_F(SlideShowTest, LowMemoryKeepsTheShowsPreloadedNextPicture) {
    Open(kPageFolder, u"\\Pics");
    Start(1, 1);
    ASSERT_NE(Show(), nullptr);
    ASSERT_EQ(Current(), 1);
    const int next = Show()->NextIndex();
    ASSERT_EQ(next, 2);
    ImageItem* preloaded = Items()->GetItem(next);
    ASSERT_TRUE(preloaded->m_image && preloaded->m_image->HasBitmap()) << "the next picture is loaded ahead";
    // Pictures the show does not need go; the shown and the next one stay.
    for (int level : {1, 3}) {
        SCOPED_TRACE(level);
        MainBrowserWnd::OnLowMemory(level, 64 * 1024 * 1024);
        EXPECT_TRUE(preloaded->m_image && preloaded->m_image->HasBitmap());
        ImageItem* shown = Items()->GetItem(Current());
        EXPECT_TRUE(shown->m_image && shown->m_image->HasBitmap());
    }
}

TEST_F(SlideShowTest, BackwardRepeatWrapsPastTheFolderAndTakesTheBackwardEffects) {
    SlideShowSettings settings;
    settings.SetDefaults();
    settings.SlideDirection = 1;
    settings.SlideRepeat = 1;
    settings.Effect = 1;   // move: backward it moves the other way
    settings.SlideDelay = 1;
    ASSERT_TRUE(LoadSaveSlideShowSettings(&settings, nullptr, nullptr, TRUE));
    Open(kPageFolder, u"\\Pics");
    Start(1, 1);
    ASSERT_NE(Show(), nullptr);
    EXPECT_EQ(Show()->GetTimerInterval(), 1000u);
    Wait(1000);
    EXPECT_EQ(Current(), 3) << "from the first picture back to the last, over the folder";
    EXPECT_EQ(Show()->GetLastEffect(), 2);
    Wait(1000);
    EXPECT_EQ(Current(), 2);

    // Effects 18 and 19 last longer; 255 picks one of 1 to 18 per slide.
    struct Case { DWORD effect; DWORD direction; int low, high; DWORD duration; };
    const Case cases[] = {{5, 1, 6, 6, 300}, {9, 1, 10, 10, 300}, {18, 0, 18, 18, 600}, {19, 1, 19, 19, 600},
                          {16, 1, 16, 16, 300}, {0, 0, 0, 0, 300}};
    for (const Case& c : cases) {
        Show()->Settings().Effect = c.effect;
        Show()->Settings().SlideDirection = c.direction;
        Wait(1000);
        EXPECT_GE(Show()->GetLastEffect(), c.low) << c.effect;
        EXPECT_LE(Show()->GetLastEffect(), c.high) << c.effect;
        EXPECT_EQ(Show()->GetLastDuration(), c.duration) << c.effect;
    }
    Show()->Settings().Effect = 255;
    for (int i = 0; i < 6; ++i) {
        Wait(1000);
        EXPECT_GE(Show()->GetLastEffect(), 1);
        EXPECT_LE(Show()->GetLastEffect(), 18);
    }
    EXPECT_EQ(Show()->GetState(), SlideShow::kPlaying) << "with repeat the show goes on";
}

TEST_F(SlideShowTest, APausedShowStandsStillAndResumingWaitsTheWholeDelay) {
    Open(kPageFolder, u"\\Pics");
    Start(1, 0);   // not asked to play: it starts paused
    ASSERT_NE(Show(), nullptr);
    EXPECT_EQ(Show()->GetState(), SlideShow::kPaused);
    EXPECT_EQ(browser->GetImageViewer()->GetMode(), 3);
    EXPECT_EQ(Show()->GetKeepAwakeFlags(), 3u);
    Wait(60000);
    EXPECT_EQ(Current(), 1);
    EXPECT_TRUE(Show()->SetState(SlideShow::kResume, 0));
    EXPECT_EQ(Show()->GetState(), SlideShow::kPlaying);
    EXPECT_EQ(browser->GetImageViewer()->GetMode(), 0);
    Wait(2500);
    EXPECT_EQ(Current(), 1);
    Wait(500);
    EXPECT_EQ(Current(), 2);
    // A tap on the picture pauses it again; the play button reads unchecked.
    browser->GetImageViewer()->OnCommand(MAKEWPARAM(ID_VIEWER_CONTROL, COMMAND_CLICK), 0);
    EXPECT_EQ(Show()->GetState(), SlideShow::kPaused);
    Wait(10000);
    EXPECT_EQ(Current(), 2);
    // The close button ends it.
    browser->GetImageViewer()->OnCommand(16104, 0);
    Settle();
    EXPECT_EQ(Show(), nullptr);
    EXPECT_EQ(SuspendTimeout(), m_suspend);
}

TEST_F(SlideShowTest, ARandomShowShowsEveryPictureOncePerPassThenEnds) {
    for (int i = 0; i < 4; ++i) {
        const std::u16string path = u"\\Pics\\more" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".jpg";
        MakeJpeg(path.c_str(), 32, 24, 0x101010 * (i + 1));
    }
    SlideShowSettings settings;
    settings.SetDefaults();
    settings.SlideDirection = 2;
    settings.SlideDelay = 1;
    settings.Effect = 0;
    ASSERT_TRUE(LoadSaveSlideShowSettings(&settings, nullptr, nullptr, TRUE));
    Open(kPageFolder, u"\\Pics");
    ASSERT_EQ(Items()->GetCount(), 8);
    Start(1, 1);
    ASSERT_NE(Show(), nullptr);
    std::vector<int> seen{Current()};
    for (int i = 0; i < 10 && Show(); ++i) {
        Wait(1000);
        if (Show() && Current() != seen.back()) seen.push_back(Current());
    }
    EXPECT_EQ(Show(), nullptr) << "without repeat the show ends with the pool";
    std::vector<int> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SlideShowTest, AListWithoutPicturesEndsAtOnceAndHoldsNothing) {
    MakeFolder("Pics/Sub/One");
    MakeFolder("Pics/Sub/Two");
    Open(kPageFolder, u"\\Pics\\Sub");
    ASSERT_EQ(Items()->GetCount(), 2);
    Start(0, 1);
    EXPECT_EQ(Show(), nullptr);
    EXPECT_EQ(SuspendTimeout(), m_suspend);
}

TEST_F(SlideShowTest, AShowWhosePictureFilesVanishedStillEnds) {
    Open(kPageFolder, u"\\Pics");
    Start(1, 1);
    ASSERT_NE(Show(), nullptr);
    for (const char* name : {"Pics/red.jpg", "Pics/green.jpg", "Pics/blue.jpg"}) std::filesystem::remove(root + "/" + name);
    for (int i = 0; i < 4 && Show(); ++i) Wait(3000, false);
    EXPECT_EQ(Show(), nullptr);
    EXPECT_EQ(SuspendTimeout(), m_suspend);
}

TEST_F(SlideShowTest, TheMenuMarksTheChoicesAndChangedSettingsGoBackToTheRegistry) {
    Open(kPageFolder, u"\\Pics");
    Start(1, 0);
    ASSERT_NE(Show(), nullptr);
    // Notes start hidden here, so that the entry shows them.
    GetViewerSettings()->VFlags &= ~kViewerSlideShowNotes;
    PopupMenu menu(nullptr);
    Show()->BuildMenu(&menu);
    MenuItemList* root = menu.GetRoot();
    // Submenu rows carry no command; each page starts with its header and ends with Back.
    EXPECT_EQ(Ids(root), (std::vector<UINT>{1150, 0, 0, 0, 0, 1248, 1233}));
    EXPECT_EQ(root->GetItem(0)->flags, MENU_TITLE);
    EXPECT_EQ(MenuRow(root, 1233)->flags, 0u) << "repeat off";
    MenuItemList* audioPage = root->GetItem(1)->submenu;
    MenuItemList* speed = root->GetItem(2)->submenu;
    MenuItemList* order = root->GetItem(3)->submenu;
    MenuItemList* effects = root->GetItem(4)->submenu;
    ASSERT_TRUE(audioPage && speed && order && effects);
    EXPECT_EQ(Ids(audioPage), (std::vector<UINT>{1471, 1472, 1473, 1474, 1475, 1126}));
    EXPECT_EQ(MenuRow(audioPage, 1472)->flags, MENU_RADIO);
    EXPECT_EQ(Ids(speed), (std::vector<UINT>{5509, 1225, 1226, 1227, 1126}));
    EXPECT_EQ(speed->GetItem(0)->flags, MENU_TITLE);
    EXPECT_EQ(MenuRow(speed, 1226)->flags, MENU_RADIO);   // three seconds: medium
    EXPECT_EQ(speed->GetItem(4)->flags, MENU_BACK);
    EXPECT_EQ(Ids(order), (std::vector<UINT>{1228, 1229, 1230, 1231, 1126}));
    EXPECT_EQ(MenuRow(order, 1229)->flags, MENU_RADIO);
    EXPECT_EQ(Ids(effects), (std::vector<UINT>{1232, 1234, 1235, 1236, 0, 0, 1246, 1247, 1126}));
    MenuItemList* fade = effects->GetItem(4)->submenu;
    MenuItemList* special = effects->GetItem(5)->submenu;
    ASSERT_TRUE(fade && special);
    EXPECT_EQ(Ids(fade), (std::vector<UINT>{1237, 1238, 1239, 1240, 1126}));
    EXPECT_EQ(MenuRow(fade, 1238)->flags, MENU_RADIO);   // the default fade
    EXPECT_EQ(Ids(special), (std::vector<UINT>{1241, 1242, 1243, 1244, 1245, 1126}));

    for (UINT id : {1227u, 1230u, 1233u, 1235u, 1248u, 1473u, 4242u}) Show()->OnMenuCommand(id);
    EXPECT_EQ(Show()->GetSettings().SlideDelay, 1u);
    EXPECT_EQ(Show()->GetSettings().SlideDirection, 1u);
    EXPECT_EQ(Show()->GetSettings().SlideRepeat, 1u);
    EXPECT_EQ(Show()->GetSettings().Effect, 5u);
    EXPECT_EQ(Show()->GetAudio().flags & 3u, 2u);
    EXPECT_TRUE(GetViewerSettings()->VFlags & kViewerSlideShowNotes);
    PopupMenu again(nullptr);
    Show()->BuildMenu(&again);
    MenuItemList* root2 = again.GetRoot();
    EXPECT_EQ(MenuRow(root2, 1233)->flags, MENU_CHECK);
    EXPECT_NE(MenuRow(root2, 1249), nullptr) << "notes shown: the entry hides them";
    EXPECT_EQ(MenuRow(root2->GetItem(1)->submenu, 1473)->flags, MENU_RADIO);
    EXPECT_EQ(MenuRow(root2->GetItem(2)->submenu, 1227)->flags, MENU_RADIO);
    EXPECT_EQ(MenuRow(root2->GetItem(3)->submenu, 1230)->flags, MENU_RADIO);
    EXPECT_EQ(MenuRow(root2->GetItem(4)->submenu, 1235)->flags, MENU_RADIO);
    // "Play Music" without a music file opens the chooser; cancelled, the mode stays music.
    PostMessageW(host->GetHandle(), WM_COMMAND, IDCANCEL, 0);   // the chooser's Close
    Show()->OnMenuCommand(1474);
    EXPECT_EQ(Show()->GetAudio().flags & 3u, 1u);
    EXPECT_EQ(Show()->GetAudio().musicPath, nullptr);

    // Resumed, the new delay counts.
    EXPECT_TRUE(Show()->SetState(SlideShow::kResume, 0));
    EXPECT_EQ(Show()->GetTimerInterval(), 1000u);
    browser->StopSlideShow();
    EXPECT_TRUE(g_messages.empty()) << "no album: written without asking";
    SlideShowSettings stored;
    ASSERT_TRUE(LoadSaveSlideShowSettings(&stored, nullptr, nullptr, FALSE));
    EXPECT_EQ(stored.SlideDelay, 1u);
    EXPECT_EQ(stored.SlideDirection, 1u);
    EXPECT_EQ(stored.SlideRepeat, 1u);
    EXPECT_EQ(stored.Effect, 5u);
    SlideShowAudio audio;
    ASSERT_TRUE(LoadSaveSlideShowAudio(&audio, FALSE));
    EXPECT_EQ(audio.flags & 3u, 1u);
}

TEST_F(SlideShowTest, VoiceNotesBesideThePicturesPlayWithTheirSlides) {
    WriteBytes("Pics/green.wav", platform::testing::MakeWav(200));
    SlideShowSettings settings;
    settings.SetDefaults();
    settings.Effect = 0;
    ASSERT_TRUE(LoadSaveSlideShowSettings(&settings, nullptr, nullptr, TRUE));
    SlideShowAudio audio;
    audio.flags = 4096 | 2;
    ASSERT_TRUE(LoadSaveSlideShowAudio(&audio, TRUE));
    Open(kPageFolder, u"\\Pics");
    const int green = Row(u"green.jpg");
    ASSERT_GT(green, 0);
    const int before = green == 1 ? 3 : green - 1;
    Start(before, 1);
    ASSERT_NE(Show(), nullptr);
    platform::ClearAudioRequests();
    for (int i = 0; i < 3 && Current() != green; ++i) Wait(3000);
    ASSERT_EQ(Current(), green);
    EXPECT_TRUE(Show()->IsVoiceNotePlaying());
    bool played = false;
    for (const auto& r : platform::AudioRequests())
        played = played || (r.what == "sound" && r.path == u"\\Pics\\green.wav");
    EXPECT_TRUE(played);
    browser->StopSlideShow();
    EXPECT_EQ(platform::AudioRequests().back().what, "sound-stop");
}

TEST_F(SlideShowTest, BackgroundMusicPlaysPausesWithTheShowAndStopsWithIt) {
    MakeFolder("My Documents");
    WriteBytes("My Documents/song.wav", platform::testing::MakeWav(30000));
    SlideShowAudio audio;
    ASSERT_TRUE(SetSlideShowAudio(&audio, u"\\My Documents\\song.wav", 1));
    ASSERT_TRUE(LoadSaveSlideShowAudio(&audio, TRUE));
    Open(kPageFolder, u"\\Pics");
    Start(1, 1);
    ASSERT_NE(Show(), nullptr);
    ASSERT_NE(Show()->GetMusicPlayer(), nullptr);
    auto asked = [](const char* what) {
        for (const auto& r : platform::AudioRequests())
            if (r.what == what) return true;
        return false;
    };
    ASSERT_TRUE(platform::testing::Eventually([&] { return asked("play"); }));
    bool opened = false;
    for (const auto& r : platform::AudioRequests()) opened = opened || (r.what == "open" && r.path == u"\\My Documents\\song.wav");
    EXPECT_TRUE(opened);
    Show()->SetState(SlideShow::kPaused, 0);
    EXPECT_TRUE(platform::testing::Eventually([&] { return asked("pause"); }));
    Show()->SetState(SlideShow::kResume, 0);
    EXPECT_TRUE(platform::testing::Eventually([&] { return asked("resume"); }));
    browser->StopSlideShow();
    EXPECT_TRUE(asked("stop"));
    EXPECT_EQ(Show(), nullptr);
}

TEST_F(SlideShowTest, MusicThatAlsoPacesTheShowBringsTheNextSlideWhenItEnds) {
    MakeFolder("My Documents");
    WriteBytes("My Documents/short.wav", platform::testing::MakeWav(3000));
    SlideShowAudio audio;
    ASSERT_TRUE(SetSlideShowAudio(&audio, u"\\My Documents\\short.wav", 1));
    audio.flags |= 3;   // music, and the slides follow its states (a stored value only)
    ASSERT_TRUE(LoadSaveSlideShowAudio(&audio, TRUE));
    Open(kPageFolder, u"\\Pics");
    Start(1, 1);
    ASSERT_NE(Show(), nullptr);
    // The player's notices reach the show through the host; the clock stands
    // still meanwhile, so the slide timer cannot be what moves the show on.
    ASSERT_TRUE(platform::testing::Eventually([&] {
        Pump();
        return Show()->GetMusicPlayer() && Show()->GetMusicPlayer()->GetState() == MusicPlayer::kPlaying;
    }));
    Settle();   // the next slide's picture is ready, and the music still plays
    EXPECT_EQ(Current(), 1) << "while the music plays the show stays";
    EXPECT_EQ(Show()->GetTimerInterval(), 0u) << "playing music holds the slide timer";
    EXPECT_TRUE(platform::testing::Eventually([&] {
        Pump();
        return Current() == 2;
    })) << "the end of the music brings the next slide";
    Settle();
    EXPECT_EQ(Current(), 2);
}

TEST_F(SlideShowTest, AnAlbumShowPlaysWholeVoiceNotesOnlyAndWritesItsSettingsIntoTheAlbum) {
    MakeFolder("Albums");
    WriteBytes("Pics/red.wav", platform::testing::MakeWav(200));
    // A voice note whose header claims more than it holds.
    std::string cut = platform::testing::MakeWav(200);
    cut.resize(cut.size() / 2);
    WriteBytes("Pics/green.wav", cut);
    {
        AlbumSettings settings;
        settings.slideShow.Effect = 0;
        settings.slideShow.SlideDelay = 2;
        settings.slideShow.SlideRepeat = 1;   // green follows red wherever the page puts them
        settings.audio.flags = 4096 | 2;
        ItemCollection c;
        DynArray list;
        for (const WCHAR* path : {u"\\Pics\\red.jpg", u"\\Pics\\green.jpg"}) {
            ImageItem* item = AddItemForPath(path, &c);
            ASSERT_NE(item, nullptr);
            list.AddValue(&item);
        }
        ASSERT_EQ(BuildAlbum(u"\\Albums\\x.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    Open(kPageAlbum, u"\\Albums\\x.zab");
    ASSERT_EQ(Items()->GetCount(), 2);
    browser->SortItems(ItemCollection::kSortByName, 0);
    Settle();
    const int green = Row(u"green.jpg"), red = Row(u"red.jpg");
    ASSERT_EQ(green, 0);
    ASSERT_EQ(red, 1);
    platform::ClearAudioRequests();
    Start(green, 1);
    ASSERT_NE(Show(), nullptr);
    ASSERT_NE(Show()->GetAlbum(), nullptr);
    EXPECT_EQ(Current(), green);
    EXPECT_EQ(Show()->GetSettings().SlideDelay, 2u) << "the album's own settings";
    EXPECT_EQ(Show()->GetTimerInterval(), 2000u);
    EXPECT_FALSE(Show()->IsVoiceNotePlaying()) << "green's note is cut short: not played";
    EXPECT_TRUE(platform::AudioRequests().empty());
    Wait(2000);
    EXPECT_EQ(Current(), red);
    EXPECT_TRUE(Show()->IsVoiceNotePlaying()) << "red's note is whole";
    ASSERT_FALSE(platform::AudioRequests().empty());
    EXPECT_EQ(platform::AudioRequests().back().what, "sound");   // from memory: no path
    EXPECT_TRUE(platform::AudioRequests().back().path.empty());

    Show()->OnMenuCommand(1227);
    g_answer = IDYES;
    browser->StopSlideShow();
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find(u"update album"), std::u16string::npos);
    EXPECT_NE(g_messages[0].find(u"x.zab"), std::u16string::npos);
    ItemCollection reread;
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &reread), 0u);
    auto* album = dynamic_cast<AlbumItem*>(reread.GetFolderAt(0));
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->m_header.slideShow.SlideDelay, 1u);
    EXPECT_EQ(album->m_header.audioFlags & 3u, 2u);
    EXPECT_EQ(reread.GetCount(), 2) << "the entries stay";
    SlideShowSettings registry;
    LoadSaveSlideShowSettings(&registry, nullptr, nullptr, FALSE);
    EXPECT_EQ(registry.SlideDelay, 3u) << "an album show leaves the registry alone";
    Settle();   // the browser leaves the viewer

    // Answered No, the album stays as it is.
    Start(green, 0);
    ASSERT_NE(Show(), nullptr);
    EXPECT_EQ(Show()->GetSettings().SlideDelay, 1u);
    Show()->OnMenuCommand(1225);
    g_answer = IDNO;
    browser->StopSlideShow();
    ItemCollection unchanged;
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &unchanged), 0u);
    EXPECT_EQ(dynamic_cast<AlbumItem*>(unchanged.GetFolderAt(0))->m_header.slideShow.SlideDelay, 1u);
}

}  // namespace
