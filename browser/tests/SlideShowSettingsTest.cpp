/*
 * Tests how slideshow settings travel between a SlideShowSettings record and the registry.
 * LoadSaveSlideShowSettings does both jobs: its last argument is FALSE to load and TRUE to save.
 * The optional saved record holds what was last loaded or stored, and a save compares against it
 * to decide whether to write. A null subkey name means "SlideShow".
 */
#include <gtest/gtest.h>

#include "base/RegKey.h"
#include "browser/AppSettings.h"
#include "browser/SlideShowSettings.h"
#include "platform/testing/DeviceFixture.h"

namespace {

using SlideShowSettingsTest = DeviceTest;

TEST_F(SlideShowSettingsTest, LoadStartsFromTheDefaultsAndKeepsThemForMissingValues) {
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(u"SlideShow", TRUE));
    // Just two values are stored, so the other fields have to come from the defaults.
    ASSERT_TRUE(key.SetDword(u"SlideDelay", 6));
    ASSERT_TRUE(key.SetDword(u"SlideDirection", 2));
    key.Close();
    SlideShowSettings settings{}, saved{};
    settings.Effect = 99;   // loading starts from the defaults
    ASSERT_TRUE(LoadSaveSlideShowSettings(&settings, &saved, nullptr, FALSE));
    EXPECT_EQ(settings.SlideDelay, 6u);
    EXPECT_EQ(settings.SlideDirection, 2u);
    EXPECT_EQ(settings.Effect, 17u);
    EXPECT_EQ(settings.SlideInFullScreen, 1u);
    EXPECT_EQ(settings.SlideRepeat, 0u);
    EXPECT_EQ(saved.SlideDelay, 6u);
    // Nothing stored at all: the defaults, and no key made.
    SlideShowSettings other{};
    // FALSE reports that nothing was stored, yet the record is still filled with usable defaults.
    EXPECT_FALSE(LoadSaveSlideShowSettings(&other, nullptr, u"Albums", FALSE));
    EXPECT_EQ(other.SlideDelay, 3u);
    EXPECT_FALSE(key.Open(u"Albums", FALSE));
}

TEST_F(SlideShowSettingsTest, SaveWritesOnlyChangedRecordsUnderTheSubkey) {
    SlideShowSettings settings{}, saved{};
    // The load fills both records with the same defaults, so the save below finds no difference.
    LoadSaveSlideShowSettings(&settings, &saved, u"Albums", FALSE);
    // Unchanged: nothing is written (the key does not even come to exist).
    EXPECT_TRUE(LoadSaveSlideShowSettings(&settings, &saved, u"Albums", TRUE));
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(key.Open(u"Albums", FALSE));
    settings.SlideRepeat = 1;
    settings.Effect = 255;
    ASSERT_TRUE(LoadSaveSlideShowSettings(&settings, &saved, u"Albums", TRUE));
    // A successful save brings the saved record up to date, ready for the next comparison.
    EXPECT_EQ(saved.SlideRepeat, 1u);
    SlideShowSettings reloaded{};
    ASSERT_TRUE(LoadSaveSlideShowSettings(&reloaded, nullptr, u"Albums", FALSE));
    EXPECT_EQ(reloaded.SlideRepeat, 1u);
    EXPECT_EQ(reloaded.Effect, 255u);
    EXPECT_EQ(reloaded.SlideDelay, 3u);
    // The save under "Albums" must not show up in the default key.
    SlideShowSettings registryDefault{};
    LoadSaveSlideShowSettings(&registryDefault, nullptr, nullptr, FALSE);
    EXPECT_EQ(registryDefault.SlideRepeat, 0u) << "\"SlideShow\" is a key of its own";
}

}  // namespace
