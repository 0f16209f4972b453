// "Set as Home Screen": the picture size and work file per system version,
// the files and Today values each version gets (names alternating on 6.x,
// the mode manager's and the widget shell's extras), failures reported, and
// the command from a browser item through the crop dialog to the installed
// JPEG and its message.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "base/ScreenInfo.h"
#include "base/ShowMessage.h"
#include "base/SystemInfo.h"
#include "browser/AppFrame.h"
#include "browser/ClipPictureDlg.h"
#include "browser/CommandEntries.h"
#include "browser/Wallpaper.h"
#include "browser/testing/FrameDialogDevice.h"
#include "gui/Framework.h"
#include "gui/testing/ModalScript.h"
#include "imaging/ImageSurface.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/PngFile.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// Runs the wallpaper code against a simulated device: a 240 x 320 screen, a Windows folder, a
// chosen system version and a registry the tests read back. A typical test picks a version, writes
// the work file, calls SetWallpaperImage and then checks which files exist and which values stand
// under the Today key. Version and screen size sit behind caches, so each change of either is
// followed by a cache reset. The command tests further down go through the crop dialog instead and
// borrow the static helpers from here.
class WallpaperTest : public BrowserDevice {
public:
    void SetUp() override {
        BrowserDevice::SetUp();
        platform::SetScreenSize(240, 320);
        ResetScreenInfoCache();
        std::filesystem::create_directories(L("Windows"));
    }
    void TearDown() override {
        platform::ResetOsVersion();
        ResetSystemInfoCaches();
        ResetScreenInfoCache();
        BrowserDevice::TearDown();
    }
    // Sets the version first and drops the cached one after it. The default build, 20000, makes
    // 5.2 count as version 6, while 21001 makes it 6.5.
    static void Version(DWORD major, DWORD minor, DWORD build = 20000) {
        platform::SetOsVersion(major, minor, build);
        ResetSystemInfoCaches();
    }
    static std::u16string Value(const WCHAR* subKey, const WCHAR* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, 0, &key) != ERROR_SUCCESS) return u"<no key>";
        WCHAR text[MAX_PATH] = {};
        DWORD type = 0, bytes = sizeof(text);
        const LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
        RegCloseKey(key);
        if (r != ERROR_SUCCESS) return u"<none>";
        if (type == REG_DWORD) {
            DWORD v;
            std::memcpy(&v, text, sizeof v);
            // A number is shown as "#" and its last decimal digit only, so 192 would give "#2".
            // Tests that need the whole number use Dword.
            return std::u16string(u"#") + std::u16string(1, static_cast<char16_t>(u'0' + (v % 10)));
        }
        return text;
    }
    static std::u16string Today(const WCHAR* name) { return Value(u"Software\\Microsoft\\Today", name); }
    static void MakeKey(const WCHAR* subKey) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey, 0, nullptr, 0, 0, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Gives 0xDEAD when the key or value is missing or is not a DWORD, so tests compare with
    // 0xDEAD to check that a number was not written.
    static DWORD Dword(const WCHAR* subKey, const WCHAR* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, 0, &key) != ERROR_SUCCESS) return 0xDEAD;
        DWORD v = 0, type = 0, bytes = sizeof v;
        const LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &bytes);
        RegCloseKey(key);
        return r == ERROR_SUCCESS && type == REG_DWORD ? v : 0xDEAD;
    }
    bool Has(const std::string& device) const { return std::filesystem::exists(L(device)); }
    // The call does more than return a name: GetWallpaperWorkPath also makes an existing read-only
    // work file writable, which the first test relies on.
    std::u16string WorkPath() const {
        WCHAR path[MAX_PATH] = {};
        GetWallpaperWorkPath(path);
        return path;
    }
    // Writes the work file as the command's saver would.
    void PutWork() {
        const std::u16string work = WorkPath();
        // Turns the device path into the relative one Put takes: the leading backslash is dropped
        // and the others become slashes, so "\Windows\stwater.jpg" becomes "Windows/stwater.jpg".
        std::string linux(work.begin() + 1, work.end());
        for (char& c : linux)
            if (c == '\\') c = '/';
        Put(linux, "jpeg bytes");
    }
};

TEST_F(WallpaperTest, TheSizeAndWorkFileFollowTheSystemVersion) {
    struct Case {
        DWORD major, minor, build;
        const char16_t* work;
        bool wholeScreen;
    };
    const Case cases[] = {
        {5, 2, 21001, u"\\Windows\\stwater_240_320x.jpg", true},    // 6.5
        {5, 2, 20000, u"\\Windows\\stwater_240_320x.jpg", false},   // 6
        {5, 1, 20000, u"\\Windows\\stwater_240_320x.jpg", false},
        {4, 21, 20000, u"\\Windows\\stwater.jpg", false},
        {3, 0, 11171, u"\\Windows\\stwater.jpg", false},            // Pocket PC 2002
        {3, 0, 9348, u"\\Windows\\tdycust.jpg", false},             // older
    };
    // The build number matters as well as the version: 5.2 differs between 21001 and 20000 in the
    // height, and 3.0 differs between 11171 and 9348 in the file name.
    for (const Case& c : cases) {
        Version(c.major, c.minor, c.build);
        EXPECT_EQ(WorkPath(), c.work) << c.major << "." << c.minor << " " << c.build;
        SIZE size;
        GetWallpaperSize(&size);
        EXPECT_EQ(size.cx, 240);
        // Only the 6.5 case gets all 320 rows; the others leave out the menu bar's height. The
        // width is 240 throughout.
        if (c.wholeScreen)
            EXPECT_EQ(size.cy, 320);
        else
            EXPECT_EQ(size.cy, 320 - CalcMenuBarHeight());
    }
    // A read-only work file left from before becomes writable.
    Version(4, 21);
    Put("Windows/stwater.jpg", "old");
    SetFileAttributesW(u"\\Windows\\stwater.jpg", FILE_ATTRIBUTE_READONLY);
    // Called for its side effect alone; the path it returns is not needed here.
    WorkPath();
    EXPECT_FALSE(GetFileAttributesW(u"\\Windows\\stwater.jpg") & FILE_ATTRIBUTE_READONLY);
}

TEST_F(WallpaperTest, WindowsMobile6AlternatesTheHomeScreenName) {
    Version(5, 2);
    Put("Windows/stwater.gif", "old gif");
    Put("Windows/stwater_240_320.bmp", "other extension");
    // The third round shows that the names swap between 1 and 2 and do not count on to 3.
    for (const char16_t* expected : {u"\\Windows\\MarovelWall_1.jpg", u"\\Windows\\MarovelWall_2.jpg",
                                     u"\\Windows\\MarovelWall_1.jpg"}) {
        // Needed in every round, because a successful call moves the work file away and the next
        // one would fail without it.
        PutWork();
        ASSERT_TRUE(SetWallpaperImage(WorkPath().c_str()));
        EXPECT_EQ(Today(u"Wall"), expected);
        EXPECT_FALSE(Has("Windows/stwater_240_320x.jpg"));   // moved
        EXPECT_TRUE(Has("Windows/stwater_240_320.jpg"));
        const std::u16string wall = Today(u"Wall");
        // Skips the nine characters of "\Windows\" to get the bare file name, then checks that the
        // file named by "Wall" exists.
        EXPECT_TRUE(Has("Windows/" + std::string(wall.begin() + 9, wall.end())));
    }
    // Files left under the same base names with another extension must be gone after the change.
    EXPECT_FALSE(Has("Windows/stwater.gif"));
    EXPECT_FALSE(Has("Windows/stwater_240_320.bmp"));
    EXPECT_EQ(Dword(u"Software\\Microsoft\\Today", u"UseStartImage"), 1u);
    EXPECT_EQ(Dword(u"Software\\Microsoft\\Today", u"DPI"), 96u);
    EXPECT_EQ(Today(u"Watermark"), u"<none>");
    EXPECT_EQ(Value(u"Software\\Microsoft\\WidgetPlus", u"WidgetWallpaperInfo"), u"<no key>");   // never made
}

TEST_F(WallpaperTest, TheModeManagerAndWidgetShellGetTheirValuesWhenPresent) {
    Version(5, 2);
    platform::SetScreenSize(480, 640);
    // SetUp has already prepared the smaller screen, so the cache is dropped again for 480 x 640
    // to count.
    ResetScreenInfoCache();
    // Both keys must exist before the call, since their presence is what brings the extra values.
    // The previous test shows the opposite case, where the widget key is not created.
    MakeKey(u"Software\\Samsung\\ModeManager\\Mode0");
    MakeKey(u"Software\\Microsoft\\WidgetPlus");
    // The mirror image of the previous test: here the installed file is a .bmp, so the .jpg is the
    // leftover to be removed.
    Put("Windows/stwater_480_640.jpg", "other extension");
    PutWork();
    ASSERT_TRUE(SetWallpaperImage(WorkPath().c_str()));
    EXPECT_TRUE(Has("Windows/stwater_480_640.bmp"));
    EXPECT_FALSE(Has("Windows/stwater_480_640.jpg"));
    EXPECT_EQ(Today(u"Wall"), u"\\Windows\\MarovelWall_1.bmp");
    EXPECT_EQ(Value(u"Software\\Samsung\\ModeManager\\Mode0", u"WallpaperPath"), u"\\Windows\\MarovelWall_1.bmp");
    EXPECT_TRUE(Has("Windows/stwater.gif"));
    EXPECT_TRUE(Has("Windows/tdywater.gif"));
    // Twice the 96 expected on the 240 x 320 screen.
    EXPECT_EQ(Dword(u"Software\\Microsoft\\Today", u"DPI"), 192u);
    const std::u16string info = Value(u"Software\\Microsoft\\WidgetPlus", u"WidgetWallpaperInfo");
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the time after it open.
    EXPECT_EQ(info.rfind(u"FILE:\\Windows\\MarovelWall_1.bmp,TIME:", 0), 0u) << std::string(info.begin(), info.end());
    EXPECT_EQ(Dword(u"Software\\Microsoft\\WidgetPlus", u"ChangeWallpaper"), 1u);
    // The test made only the parent key, so the Work key below it has to come from the call
    // itself.
    EXPECT_EQ(Dword(u"Software\\Microsoft\\WidgetPlus\\Work", u"ChangeWallpaper"), 1u);
}

TEST_F(WallpaperTest, OlderVersionsGetTheirOwnValues) {
    Version(5, 1);
    PutWork();
    ASSERT_TRUE(SetWallpaperImage(WorkPath().c_str()));
    EXPECT_EQ(Today(u"Wall"), u"\\Windows\\MarovelWall_1.jpg");
    EXPECT_TRUE(Has("Windows/MarovelWall_1.jpg"));   // "Wall" names a file that is there
    PutWork();
    ASSERT_TRUE(SetWallpaperImage(WorkPath().c_str()));
    EXPECT_EQ(Today(u"Wall"), u"\\Windows\\MarovelWall_1.jpg");   // no alternation before 5.2

    Version(4, 21);
    // Values written for 5.1 would otherwise remain and spoil the checks that "Wall" and "DPI" are
    // absent for 4.21.
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Today");
    PutWork();
    ASSERT_TRUE(SetWallpaperImage(WorkPath().c_str()));
    EXPECT_TRUE(Has("Windows/stwater_240_320.jpg"));
    EXPECT_EQ(Dword(u"Software\\Microsoft\\Today", u"UseStartImage"), 1u);
    EXPECT_EQ(Today(u"Wall"), u"<none>");
    EXPECT_EQ(Dword(u"Software\\Microsoft\\Today", u"DPI"), 0xDEADu);

    Version(3, 0, 9348);
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Today");
    PutWork();
    ASSERT_TRUE(SetWallpaperImage(WorkPath().c_str()));
    // On this version the work file is itself the installed picture, so it is not moved, and the
    // values name it directly.
    EXPECT_TRUE(Has("Windows/tdycust.jpg"));   // the file stays
    EXPECT_EQ(Today(u"Wall"), u"Wallpaper");
    EXPECT_EQ(Today(u"Watermark"), u"tdycust.jpg");
    EXPECT_EQ(Today(u"WallFile"), u"\\Windows\\tdycust.jpg");
    EXPECT_EQ(Dword(u"Software\\Microsoft\\Today", u"UseStartImage"), 0xDEADu);
}

TEST_F(WallpaperTest, AMissingWorkFileIsAFailure) {
    Version(5, 2);
    EXPECT_FALSE(SetWallpaperImage(WorkPath().c_str()));
    // A failed call must not even create the Today key, so the home screen settings stay as they
    // were.
    EXPECT_EQ(Today(u"Wall"), u"<no key>");
    EXPECT_FALSE(SetWallpaperImage(nullptr));
}

// Drives the whole command with a real browser frame and a scripted answer to the crop dialog. The
// version and its caches are reset before the base class tears down, so a version chosen here does
// not reach the next test.
class WallpaperCommandTest : public FrameDialogDevice {
protected:
    void SetUp() override {
        FrameDialogDevice::SetUp();
        std::filesystem::create_directories(L("Windows"));
    }
    void TearDown() override {
        platform::ResetOsVersion();
        ResetSystemInfoCaches();
        FrameDialogDevice::TearDown();
    }
    // The command argument is the answer given to the dialog, such as CLIP_CROP or IDCANCEL. The
    // result is true only if the command reports success.
    bool Run(int index, UINT command) {
        return WithCommand(command, [&] { return SetAsWallpaperCommand(&frame->GetBrowser(), index) != 0; });
    }
    // This fixture does not derive from WallpaperTest, so it forwards to that class's static
    // helpers.
    static void Version(DWORD major, DWORD minor, DWORD build = 20000) { WallpaperTest::Version(major, minor, build); }
    static std::u16string Today(const WCHAR* name) { return WallpaperTest::Value(u"Software\\Microsoft\\Today", name); }
};

TEST_F(WallpaperCommandTest, CropInstallsAScreenSizedJpegAndSaysSo) {
    Version(5, 2, 21001);   // 6.5: the whole screen
    // The picture is wider than high and the screen higher than wide, so a 240 x 320 result shows
    // that the crop took the screen's shape and not the picture's.
    const int index = AddPicture("sea.png", 640, 480);
    ASSERT_TRUE(Run(index, CLIP_CROP));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], u"Picture was correctly set as Home Screen.");
    EXPECT_EQ(Icons()[0], static_cast<UINT>(MB_ICONINFORMATION));
    ASSERT_EQ(Today(u"Wall"), u"\\Windows\\MarovelWall_1.jpg");
    ImageSurface saved;
    ASSERT_EQ(saved.LoadFromFile(u"\\Windows\\MarovelWall_1.jpg", nullptr), 0u);
    EXPECT_NEAR(saved.GetWidth(), 240, 1);
    // The height is compared without its sign, and one pixel of rounding is allowed on each side.
    EXPECT_NEAR(std::abs(saved.GetHeight()), 320, 1);
    saved.Release(TRUE);
}

TEST_F(WallpaperCommandTest, CancelSaysNothingAndAFailedLoadSaysItFailed) {
    Version(5, 2);
    const int index = AddPicture("sea.png", 320, 240);
    // Cancelling returns false just as a failure does, but without a message and without touching
    // the registry.
    EXPECT_FALSE(Run(index, IDCANCEL));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Today(u"Wall"), u"<no key>");

    Put("My Documents/broken.png", "not a picture at all");
    ItemCollection* collection = frame->GetBrowser().GetCollection();
    ASSERT_NE(AddItemForPath(u"\\My Documents\\broken.png", collection), nullptr);
    // The broken file was added last, so its index is the count less one.
    EXPECT_FALSE(SetAsWallpaperCommand(&frame->GetBrowser(), collection->GetCount() - 1));
    // Exactly one message in total: the earlier cancel added none.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], u"Picture can't be set as Home Screen.");
    EXPECT_EQ(Icons()[0], static_cast<UINT>(MB_ICONHAND));
    EXPECT_FALSE(SetAsWallpaperCommand(&frame->GetBrowser(), -1));
}

}  // namespace
