// The browser's settings records, the registration of the browser and the
// forwarding helpers, with the browser test double.
#include <gtest/gtest.h>

#include <string>

#include "library/BrowserServices.h"
#include "library/ItemCollection.h"
#include "library/testing/BrowserServicesDouble.h"
#include "platform/display.h"
#include "platform/wstring.h"

namespace {

TEST(BrowserServices, NoBrowserGivesTheCautiousAnswers)
{
    // These two are assertions because the rest means little if an earlier test left a browser
    // registered.
    ASSERT_EQ(GetItemHost(nullptr), nullptr);
    ASSERT_EQ(GetBrowserSettings(), nullptr);
    EXPECT_EQ(BrowserServices::OnLowMemory(0, 100, nullptr), 0);
    WCHAR buffer[MAX_PATH] = u"x";
    EXPECT_FALSE(FolderSettings::Load(nullptr, 0, buffer, 0));
    AlbumSettings settings;
    EXPECT_FALSE(RunSaveAlbumDlg(nullptr, nullptr, &settings, buffer));
    // Without a browser the load still succeeds and marks the record as loaded, so the built-in
    // defaults stand.
    EXPECT_TRUE(settings.LoadSave(nullptr, FALSE));
    EXPECT_EQ(settings.loaded, 1u);
}

TEST(BrowserServices, TheDoubleIsTheBrowserOfWhatItIsHandedToAndRecordsWhatItIsAsked)
{
    {
        // Lives in its own block, so the check after the block sees what remains once the browser
        // is destroyed.
        BrowserServicesDouble browser;
        {
            // The host is the browser given to the constructor; a collection made without one has
            // none.
            ItemCollection page(0x10000, &browser);
            ItemCollection other;
            EXPECT_EQ(page.GetHost(), &browser);
            EXPECT_EQ(other.GetHost(), nullptr);
        }
        DestroyDefaultAllocator();
        // Compares addresses: callers get the browser's own record, so a change to it is seen at
        // once.
        EXPECT_EQ(GetBrowserSettings(), &browser.settings);
        EXPECT_EQ(GetBrowserSettings()->Caching, 0x80000031u);
        EXPECT_EQ(GetBrowserSettings()->ThumbCachingTimeout, 500u);

        browser.freeMemoryAnswer = 1;
        EXPECT_EQ(BrowserServices::OnLowMemory(0, 0x1000, &browser), 1);
        ASSERT_EQ(browser.calls.size(), 1u);
        // The request is raised by 0x40000 before it is passed on: 0x1000 + 0x40000 = 0x41000.
        EXPECT_EQ(browser.calls[0].a, 0x41000);

        browser.loaderCallback = [](UINT code, void*, INT_PTR value) { return INT_PTR(code * 100 + value); };
        // 7 * 100 + 3 = 703 shows that code and value both arrive. With a null browser the answer
        // is 0 and no call is recorded.
        EXPECT_EQ(BrowserServices::LoaderCallback(7, nullptr, &browser, 3), 703);
        EXPECT_EQ(BrowserServices::LoaderCallback(7, nullptr, nullptr, 3), 0);

        // Kind 3 is answered from the double's entry 2. Index 1 picks the second folder; index 2
        // is past the end and fails, though the browser is still asked.
        browser.folders[2] = {u"\\My Albums", u"\\Storage Card\\Albums"};
        WCHAR buffer[MAX_PATH];
        EXPECT_TRUE(FolderSettings::Load(&browser, 3, buffer, 1));
        EXPECT_EQ(std::u16string(buffer), u"\\Storage Card\\Albums");
        EXPECT_FALSE(FolderSettings::Load(&browser, 3, buffer, 2));
        EXPECT_FALSE(FolderSettings::Load(&browser, 2, buffer, 0));   // not a kind with configured folders

        AlbumSettings settings;
        wcscpy(buffer, u"\\My Albums\\");
        // Fails while the double has no answer set. Afterwards the same buffer, which went in
        // holding a folder, comes back holding the chosen file.
        EXPECT_FALSE(RunSaveAlbumDlg(&browser, nullptr, &settings, buffer));
        browser.saveAlbumAnswer = u"\\My Albums\\Trip.zab";
        EXPECT_TRUE(RunSaveAlbumDlg(&browser, nullptr, &settings, buffer));
        EXPECT_EQ(std::u16string(buffer), u"\\My Albums\\Trip.zab");

        ImageExportOptions options;
        browser.exportInfo.rotation = 90;
        browser.GetItemExportInfo(nullptr, &options);
        EXPECT_EQ(options.rotation, 90);
        EXPECT_TRUE(options.flags & ImageExportOptions::kFromItem);

        // Kind 2 was turned down before reaching the browser, so two folder requests are listed
        // and not three.
        EXPECT_EQ(browser.Names(),
                  (std::vector<std::string>{"FreeMemory", "OnLoaderCallback", "LoadFolderSetting", "LoadFolderSetting",
                                            "RunSaveAlbumDlg", "RunSaveAlbumDlg", "GetItemExportInfo"}));
    }
    EXPECT_EQ(GetBrowserSettings(), nullptr);
}

TEST(AlbumSettings, StartsWithDefaultsAndTheFirstLoadPicksTheSizeForTheScreen)
{
    AlbumSettings fresh;
    EXPECT_EQ(fresh.loaded, 0u);
    EXPECT_EQ(fresh.profile.options.flags, ImageExportOptions::kDerivedNames);
    EXPECT_EQ(fresh.slideShow.SlideDelay, 3u);
    EXPECT_EQ(fresh.slideShow.Effect, 17u);
    EXPECT_EQ(fresh.audio.flags, 4096u);
    EXPECT_EQ(fresh.audio.musicPath, nullptr);

    // Preset 6 serves 480x640 in both orientations, and 600x800, which matches no preset, falls
    // back to 0.
    struct Case {
        int w, h;
        DWORD preset;
    } cases[] = {{480, 640, 6}, {640, 480, 6}, {480, 800, 7}, {240, 320, 4}, {240, 400, 5}, {600, 800, 0}};
    for (const Case& c : cases) {
        // Must come before LoadSave, which picks the preset from the screen size at the first
        // load.
        platform::SetScreenSize(c.w, c.h);
        // A new double for each case starts with an empty call list, which the count below relies
        // on.
        BrowserServicesDouble browser;
        AlbumSettings settings;
        EXPECT_TRUE(settings.LoadSave(&browser, FALSE));
        EXPECT_EQ(settings.profile.options.resizeMode, c.preset) << c.w << "x" << c.h;
        EXPECT_TRUE(settings.profile.options.flags & ImageExportOptions::kNeverEnlarge);
        EXPECT_EQ(std::u16string(settings.profile.name), u"Albums");
        // Loaded once; a store always goes through.
        settings.LoadSave(&browser, FALSE);
        settings.LoadSave(&browser, TRUE);
        // Three calls reach the browser twice: the second load is skipped because the record is
        // already loaded.
        ASSERT_EQ(browser.Count("LoadSaveAlbumSettings"), 2);
        EXPECT_EQ(browser.calls[0].a, FALSE);
        EXPECT_EQ(browser.calls[1].a, TRUE);
    }
    // The screen size outlives the loop, so it is set back from 600x800 for whatever runs next.
    platform::SetScreenSize(480, 640);

    AlbumSettings withMusic;
    ASSERT_TRUE(withMusic.audio.SetMusicPath(u"\\My Documents\\song.mp3"));
    EXPECT_EQ(std::u16string(withMusic.audio.musicPath), u"\\My Documents\\song.mp3");
    ASSERT_TRUE(withMusic.audio.SetMusicPath(u""));
    // The earlier path is gone and the pointer is null again, as in a fresh record.
    EXPECT_EQ(withMusic.audio.musicPath, nullptr);
}

}  // namespace
