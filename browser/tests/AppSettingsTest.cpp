/*
 * These tests check how the program's settings travel between the registry and memory.
 * Constructing the settings object reads the stored blocks or takes defaults, and Save or
 * destruction writes back the blocks that differ from what was loaded. The tests seed and inspect
 * the registry through keys of their own, so a stored value is checked independently of the object
 * that wrote it. Where a test must see what reached the registry's file, it reloads the registry
 * before reading again. The last test needs no device and checks how automatic zoom and rotation
 * requests are resolved.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/RegKey.h"
#include "browser/AppSettings.h"
#include "platform/memory.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/wstring.h"

namespace {

class AppSettingsTest : public DeviceTest {
protected:
    // Opening with TRUE creates the block if it is missing, which lets a test seed values before
    // the settings object exists.
    static RegKey Block(const WCHAR* base, const WCHAR* sub) {
        RegKey key(base, HKEY_LOCAL_MACHINE);
        key.Open(sub, TRUE);
        return key;
    }
    // Opens with FALSE so that the check does not create the block it is looking for. A missing
    // block and a missing value both give false.
    static bool HasValue(const WCHAR* base, const WCHAR* sub, const WCHAR* name) {
        RegKey key(base, HKEY_LOCAL_MACHINE);
        return key.Open(sub, FALSE) && key.QueryValue(name, nullptr, nullptr);
    }
    // The preset 0xDEADBEEF comes back when the block or the value is missing, so a failed read
    // shows up as a mismatch and not as a plausible 0.
    static DWORD Dword(const WCHAR* base, const WCHAR* sub, const WCHAR* name) {
        RegKey key(base, HKEY_LOCAL_MACHINE);
        DWORD v = 0xDEADBEEF;
        if (key.Open(sub, FALSE)) key.GetDword(name, &v);
        return v;
    }
    // Makes every registry write fail: the registry's temporary file cannot be created.
    std::string BlockRegistryWrites() {
        // A directory takes the name of the temporary file, which contains the process id. The
        // child "x" keeps it from being empty, so a plain remove cannot clear it out of the way.
        // The caller deletes the returned path to let writes succeed again.
        std::string blocker = L(".registry.tmp-" + std::to_string(::getpid()));
        std::filesystem::create_directories(blocker + "/x");
        return blocker;
    }
};

TEST_F(AppSettingsTest, FirstStartTakesDefaultsAndWritesOnlyWhatChanged) {
    {
        // The inner scope matters: the destructor runs at its closing brace, and the checks after
        // it look at what exit wrote and at the cleared global pointers.
        AppSettings settings;
        EXPECT_EQ(GetAppSettings(), &settings);
        EXPECT_EQ(GetBrowserSettings(), &settings.browser);
        EXPECT_EQ(GetViewerSettings(), &settings.viewer);
        EXPECT_EQ(settings.browser.Flags, 0xA8E11Cu);
        EXPECT_EQ(settings.browser.Caching, 0x80000031u);
        EXPECT_EQ(settings.browser.firstRun, 1u);
        EXPECT_EQ(settings.viewer.VFlags, 0x1870u);
        EXPECT_EQ(settings.mms.options.flags, 18u);
        EXPECT_EQ(settings.mms.options.resizeMode, 4u);
        EXPECT_EQ(settings.mms.options.jpegQuality, 75);
        EXPECT_EQ(settings.email.options.flags, 22u);
        EXPECT_FALSE(settings.Save()) << "nothing changed, nothing written";
        EXPECT_FALSE(HasValue(kSettingsKey, u"Browser", u"Flags"));
    }
    EXPECT_EQ(GetAppSettings(), nullptr);
    EXPECT_EQ(GetBrowserSettings(), nullptr);
    EXPECT_FALSE(HasValue(kSettingsKey, u"Viewer", u"VFlags")) << "exit wrote an unchanged block";

    {
        AppSettings settings;
        settings.browser.WriteFlags(settings.browser.Flags | BrowserSettings::kDisableGpsWarning);
        // Answering this question is what makes firstRun come out as 0 on the next start.
        settings.browser.AskToAssociate = 0;
        wcscpy(settings.browser.lastFolder, u"*B");
    }  // exit saves the changed "Browser" block, not the unchanged "Viewer" one
    EXPECT_FALSE(HasValue(kSettingsKey, u"Viewer", u"VFlags"));
    EXPECT_EQ(Dword(kSettingsKey, u"Browser", u"Flags"), 0xA8E11Cu | BrowserSettings::kDisableGpsWarning);

    // Without the reload the next object could be served from the registry's memory, and the test
    // would not show that the values reached the file.
    platform::ReloadRegistry();
    AppSettings again;
    EXPECT_EQ(again.browser.firstRun, 0u) << "the block exists and the question was answered";
    EXPECT_EQ(again.browser.Flags, 0xA8E11Cu | BrowserSettings::kDisableGpsWarning);
    EXPECT_FALSE(again.browser.Flags & BrowserSettings::kSubfoldersInMyDocuments)
        << "turning the GPS warning off does not make My Documents list its folders";
    EXPECT_EQ(std::u16string(again.browser.lastFolder), u"*B");
    EXPECT_FALSE(again.Save());
}

TEST_F(AppSettingsTest, StoredValuesAreReadAndBadGammaFallsBack) {
    {
        RegKey b = Block(kSettingsKey, u"Browser");
        // Stored as the unsigned pattern 0xFFFFFF38 and read back as -200, which is not accepted
        // as a gamma, so the setting becomes 0.
        b.SetDword(u"DisplayGamma", static_cast<DWORD>(-200));
        b.SetDword(u"ThumbCacheMem", 50);
        b.SetDword(u"AskToAssociate", 0);
        RegKey v = Block(kSettingsKey, u"Viewer");
        v.SetDword(u"ZoomMode", 2);
    }
    MEMORYSTATUS memory{};
    memory.dwAvailPhys = 10u << 20;
    // The faked figure has to be in place while the constructor runs, because freeMemory is taken
    // then. It is withdrawn right afterwards so that no later code sees it.
    platform::SetMemoryStatus(&memory);
    AppSettings settings;
    platform::SetMemoryStatus(nullptr);
    EXPECT_EQ(settings.browser.freeMemory, 10u << 20) << "the memory figure of the start";
    // ThumbCacheMem is a percentage of freeMemory: 50 percent of 10485760 bytes is 5242880.
    EXPECT_EQ(BrowserSettingsStore::GetThumbMemoryCap(&settings.browser), 5u << 20) << "50 percent";
    EXPECT_EQ(settings.browser.DisplayGamma, 0);
    EXPECT_EQ(settings.browser.ThumbCacheMem, 50u);
    EXPECT_EQ(settings.browser.firstRun, 0u);
    EXPECT_EQ(settings.viewer.ZoomMode, 2u);
    settings.browser.freeMemory = 1000;
    EXPECT_EQ(BrowserSettingsStore::GetThumbMemoryCap(&settings.browser), 500u);
    // Half of this figure is about 2 GB, so the result is the upper limit of 0x800000 bytes (8 MB)
    // and not the percentage.
    settings.browser.freeMemory = 0xFFFFFFFF;
    EXPECT_EQ(BrowserSettingsStore::GetThumbMemoryCap(&settings.browser), 0x800000u);
    // The gamma in memory is 0 while the registry still holds -200, and that does not count as a
    // change either.
    EXPECT_FALSE(settings.Save()) << "the free-memory figure never makes the block differ";
}

TEST_F(AppSettingsTest, ProfilesUseTheBlankPaddedValueNamesAndKeepRunTimeBitsOut) {
    {
        RegKey mms = Block(kSaveProfilesKey, u"MMS");
        // The two trailing blanks are part of the value name; a lookup without them finds nothing,
        // as the check for "JpegQ" below shows.
        mms.SetDword(u"JpegQ  ", 60);
        // The scale is stored as a 4-byte float but kept as a double. 0.5 and 0.25 are exact in
        // both types, so the comparisons can ask for equality.
        const float half = 0.5f;
        const DWORD size = sizeof half;
        mms.SetBinary(u"fPerc  ", reinterpret_cast<const BYTE*>(&half), &size);
        mms.SetDword(u"Resize", 2);
        mms.SetDword(u"Flags", 0x13000012);
    }
    AppSettings settings;
    EXPECT_FALSE(settings.mms.loaded);
    // FALSE loads the profile and TRUE saves it. When saving, the result tells whether anything
    // had to be written.
    ASSERT_TRUE(LoadSaveProfile(&settings.mms, FALSE));
    EXPECT_EQ(settings.mms.options.jpegQuality, 60);
    EXPECT_EQ(settings.mms.options.scale, 0.5);
    EXPECT_EQ(settings.mms.options.flags, 0x12u) << "run-time bits are dropped on loading";
    EXPECT_FALSE(LoadSaveProfile(&settings.mms, TRUE)) << "unchanged";

    settings.mms.options.flags |= 0x1000000;  // a run-time bit alone changes nothing stored
    EXPECT_FALSE(LoadSaveProfile(&settings.mms, TRUE));
    settings.mms.options.jpegQuality = 70;
    settings.mms.options.scale = 0.25;
    // Save also covers the profiles that have been loaded, so no separate call is needed for this
    // one.
    EXPECT_TRUE(settings.Save());
    EXPECT_EQ(settings.mms.options.flags, 0x1000012u) << "the record keeps its run-time bit";
    EXPECT_EQ(Dword(kSaveProfilesKey, u"MMS", u"Flags"), 0x12u);
    EXPECT_EQ(Dword(kSaveProfilesKey, u"MMS", u"JpegQ  "), 70u);
    EXPECT_FALSE(HasValue(kSaveProfilesKey, u"MMS", u"JpegQ"));
    // The buffer is larger than a float on purpose: the size returned then proves that 4 bytes are
    // stored and not 8.
    BYTE raw[8] = {};
    DWORD size = sizeof raw;
    RegKey key(kSaveProfilesKey, HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(u"MMS", FALSE));
    ASSERT_TRUE(key.QueryValue(u"fPerc  ", raw, &size));
    ASSERT_EQ(size, 4u);
    float stored = 0;
    std::memcpy(&stored, raw, 4);
    EXPECT_EQ(stored, 0.25f);
    EXPECT_FALSE(HasValue(kSaveProfilesKey, u"Email", u"Flags")) << "a profile never loaded is not written";
}

// The registry takes the changes in memory; a file it cannot write yet is
// written by its next flush, and the settings are not saved twice.
TEST_F(AppSettingsTest, ABlockTheRegistryCouldNotWriteYetIsWrittenByItsNextFlush) {
    AppSettings settings;
    // The profile must be loaded first, since Save passes over a profile that was never loaded.
    ASSERT_TRUE(LoadSaveProfile(&settings.email, FALSE));
    settings.browser.ListViewMode = 4;
    settings.viewer.BkgColor = 0x123456;
    settings.email.options.jpegQuality = 80;
    const std::string blocker = BlockRegistryWrites();
    // Save reports success because the registry has taken the values in memory; the failure of the
    // file appears in the explicit flush that follows.
    EXPECT_TRUE(settings.Save());
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(Dword(kSettingsKey, u"Browser", u"ListViewMode"), 4u);
    // The blocker has to go before the reload, which writes the pending changes and then reads the
    // file again.
    std::filesystem::remove_all(blocker);
    platform::ReloadRegistry();   // as the next program finds it: the flush has written it now

    EXPECT_EQ(Dword(kSettingsKey, u"Browser", u"ListViewMode"), 4u);
    EXPECT_EQ(Dword(kSettingsKey, u"Viewer", u"BkgColor"), 0x123456u);
    EXPECT_EQ(Dword(kSaveProfilesKey, u"Email", u"JpegQ  "), 80u);
    EXPECT_FALSE(settings.Save());
}

TEST_F(AppSettingsTest, LastFolderKeepsCodesAndExistingPathsOnly) {
    AppSettings settings;
    BrowserSettings& b = settings.browser;
    // With 0 the last folder is remembered; with 1, further down, setting it empties the stored
    // text instead.
    b.OpenBrowser = 0;
    BrowserSettingsStore::SetLastFolder(&b, u"\\My Documents");
    EXPECT_EQ(std::u16string(b.lastFolder), u"\\My Documents");
    // Neither a path that does not exist nor an empty text replaces the folder remembered before.
    BrowserSettingsStore::SetLastFolder(&b, u"\\Nowhere");
    BrowserSettingsStore::SetLastFolder(&b, u"");
    EXPECT_EQ(std::u16string(b.lastFolder), u"\\My Documents");
    // A code beginning with an asterisk is accepted although no such path exists.
    BrowserSettingsStore::SetLastFolder(&b, u"*C");
    EXPECT_EQ(std::u16string(b.lastFolder), u"*C");
    b.OpenBrowser = 1;
    BrowserSettingsStore::SetLastFolder(&b, u"*A");
    EXPECT_EQ(b.lastFolder[0], 0);
}

TEST(ViewerSettings, ResolvesAutomaticZoomAndRotation) {
    // Bit 0x100 turns the result of mode 1 from -2 into -4. With 0x200 set the mode no longer
    // decides: mode 2 gives -6 together with 0x100, not 1.0. The unknown mode 7 gives -3.
    struct Zoom { DWORD vflags, mode; double expect; } zooms[] = {
        {0x200, 0, -5.0}, {0x300, 2, -6.0}, {0, 2, 1.0}, {0, 1, -2.0}, {0x100, 1, -4.0}, {0, 0, -1.0}, {0x100, 7, -3.0},
    };
    for (const Zoom& z : zooms) {
        ViewerSettings v;
        v.VFlags = z.vflags;
        v.ZoomMode = z.mode;
        // -100 asks for the automatic zoom, while an explicit factor such as 2.5 passes through
        // unchanged.
        EXPECT_EQ(v.ResolveZoom(-100.0), z.expect) << z.vflags << " " << z.mode;
        EXPECT_EQ(v.ResolveZoom(2.5), 2.5);
    }
    ViewerSettings v;
    v.VFlags = 0;
    v.RotationMode = 4;
    // -3 asks for the automatic rotation, which RotationMode then decides: 4 gives 270 and 3 gives
    // 90.
    EXPECT_EQ(v.ResolveRotation(-3), 270);
    v.RotationMode = 3;
    EXPECT_EQ(v.ResolveRotation(-3), 90);
    // RotationMode is still 3 here, so the 0 below shows that document mode overrides it.
    v.VFlags = ViewerSettings::kDocumentMode;
    EXPECT_EQ(v.ResolveRotation(-3), 0);
    EXPECT_EQ(v.ResolveRotation(-2), -2);
    // Angles are brought into one turn: -450 + 720 = 270, and 450 - 360 = 90. The special value -2
    // above is left as it is.
    EXPECT_EQ(v.ResolveRotation(-450), 270);
    EXPECT_EQ(v.ResolveRotation(450), 90);
}

}  // namespace
