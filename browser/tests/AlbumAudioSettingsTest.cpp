/*
 * Checks the slide show's audio setting in memory and in the registry. The first test drives one
 * object through a chain of SetSlideShowAudio calls, so each expectation rests on the state the
 * call before it left. The second saves an album's settings and reads them back through a new
 * object, then loads a separate slide show setting that has nothing stored.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/RegKey.h"
#include "browser/AlbumAudioSettings.h"
#include "browser/AppSettings.h"
#include "platform/testing/DeviceFixture.h"

namespace {

TEST(SlideShowAudio, SetAudioKeepsAPathOnlyForTheFileMode) {
    SlideShowAudio audio;
    EXPECT_FALSE(SetSlideShowAudio(&audio, nullptr, 0)) << "nothing to change";
    EXPECT_TRUE(SetSlideShowAudio(&audio, u"\\My Documents\\a.mp3", 1));
    ASSERT_NE(audio.musicPath, nullptr);
    // The mode sits in the low three bits, which the mask 7 picks out below; 4096 is a separate
    // bit beside it.
    EXPECT_EQ(audio.flags, 4096u | 1u);
    EXPECT_FALSE(SetSlideShowAudio(&audio, u"\\MY DOCUMENTS\\A.MP3", 1)) << "the same file, any case";
    EXPECT_TRUE(SetSlideShowAudio(&audio, u"\\My Documents\\b.mp3", 1));
    EXPECT_EQ(std::u16string(audio.musicPath), u"\\My Documents\\b.mp3");
    EXPECT_TRUE(SetSlideShowAudio(&audio, u"\\My Documents\\b.mp3", 2)) << "a mode without a file forgets it";
    EXPECT_EQ(audio.musicPath, nullptr);
    EXPECT_EQ(audio.flags & 7u, 2u);
    EXPECT_FALSE(SetSlideShowAudio(&audio, nullptr, 2));
    EXPECT_TRUE(SetSlideShowAudio(&audio, nullptr, 4));
}

using AlbumRegistry = DeviceTest;

TEST_F(AlbumRegistry, AlbumProfileAndMusicRoundTripUnderAlbums) {
    {
        // This album is gone before the reading half starts, so the values checked below can only
        // have come from the registry.
        AlbumSettings album;
        album.LoadSave(nullptr, FALSE);   // names the subkeys; no browser here
        LoadSaveAlbumRegistry(&album, FALSE);
        album.profile.options.jpegQuality = 66;
        SetSlideShowAudio(&album.audio, u"\\My Documents\\song.mp3", 1);
        LoadSaveAlbumRegistry(&album, TRUE);
    }
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(u"Albums", FALSE));
    WCHAR path[MAX_PATH] = {};
    ASSERT_TRUE(key.GetString(u"SlideAudio", path, MAX_PATH));
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\song.mp3");

    AlbumSettings again;
    again.LoadSave(nullptr, FALSE);
    LoadSaveAlbumRegistry(&again, FALSE);
    EXPECT_EQ(again.profile.options.jpegQuality, 66);
    ASSERT_NE(again.audio.musicPath, nullptr);
    EXPECT_EQ(std::u16string(again.audio.musicPath), u"\\My Documents\\song.mp3");
    EXPECT_EQ(again.audio.flags & 7u, 1u);

    SlideShowAudio plain;   // its own subkey "SlideShow", never written
    plain.musicPath = nullptr;
    EXPECT_FALSE(LoadSaveSlideShowAudio(&plain, FALSE));
    EXPECT_EQ(plain.flags, 4096u);
}

}  // namespace
