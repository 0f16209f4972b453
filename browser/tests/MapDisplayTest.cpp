// Map links and "Locate on Map": the maps program is found through its
// setting (only as an existing program file) and started with the position,
// a test program standing in for it; otherwise the map link goes to the
// system's handler, which records it on a device without a desktop.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <thread>

#include "base/ShowMessage.h"
#include "browser/MapDisplay.h"
#include "browser/testing/BrowserPageDevice.h"
#include "library/ImageNotes.h"
#include "library/GpsReceiver.h"
#include "platform/gps.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/NmeaSentence.h"
#include "platform/wstring.h"

namespace {

// The message handler is a plain function with no context argument, so what it records and what it
// answers live in globals. SetUp resets both; tests that go through several steps clear the list
// between them.
std::vector<std::u16string> g_messages;
int g_answer = IDOK;
// Stands in for the message box: keeps the text, with null stored as an empty string, and returns
// g_answer at once as the button pressed, so a test picks the user's reply by setting g_answer
// beforehand.
int RecordMessage(const WCHAR* text, const WCHAR*, UINT) {
    g_messages.push_back(text ? text : u"");
    return g_answer;
}

LRESULT CALLBACK MapsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Fixture that keeps a test off the host's desktop and collects messages instead of showing them.
// It changes process-wide state (environment, message handler, GPS timeouts), so TearDown has to
// put back whatever SetUp or a test body altered.
class MapDisplay : public BrowserPageDevice {
protected:
    void SetUp() override {
        BrowserPageDevice::SetUp();
        // No desktop: addresses are recorded, never opened on the host.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            // The value is copied into a string before unsetenv, because the pointer from getenv
            // need not survive that call. An optional keeps "not set" apart from "set but empty";
            // TearDown restores just the variables that had a value, as the others are already
            // unset.
            m_saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            ::unsetenv(name);
        }
        g_messages.clear();
        g_answer = IDOK;
        SetShowMessageHandler(RecordMessage);
    }
    void TearDown() override {
        SetShowMessageHandler(nullptr);
        for (const auto& [name, value] : m_saved)
            if (value) ::setenv(name, value->c_str(), 1);
        // The timeouts are globals that the GPS test shortens to 50; without this reset the short
        // values would leak into later tests.
        g_gpsFixTimeoutMs = 60000;
        g_gpsOpenTimeoutMs = 60000;
        BrowserPageDevice::TearDown();
    }
    // The test program: writes its arguments, one a line, beside the device root's files.
    void InstallMapsProgram(const std::string& relative) {
        const std::string path = root + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The script prints each argument on its own line, so the test can tell one argument from
        // two. The stream is a temporary that closes at the end of this statement, so the file is
        // complete and no longer open for writing when it is made executable and started.
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$SUITE_DEVICE_ROOT/maps-args.txt\"\n";
        ::chmod(path.c_str(), 0755);
    }
    // The started program runs on its own, so its output is polled for. A file that is missing or
    // still empty reads as empty text and is tried again; if the wait runs out, the empty string
    // is returned and the caller's check fails.
    std::string MapsArguments() {
        std::string text;
        platform::testing::Eventually([&] {
            std::ifstream in(root + "/maps-args.txt");
            text.assign(std::istreambuf_iterator<char>(in), {});
            return !text.empty();
        });
        return text;
    }
    // The type is a parameter so that the same text can be stored as something other than a plain
    // string. The function returns void because ASSERT_EQ needs that, and a failed assertion
    // leaves only this helper, not the calling test.
    void SetInstallPath(const WCHAR* value, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Google\\GoogleMaps", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The registry takes the size in bytes including the terminator: the 19 characters of
        // "\Apps\Maps\Maps.exe" give (19 + 1) * 2 = 40.
        RegSetValueExW(key, u"InstallPath", 0, type, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * 2));
        RegCloseKey(key);
    }

    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

}  // namespace

TEST(MapLinks, PositionTextAndLink) {
    WCHAR text[64];
    FormatPositionText(48.1, 17.1, text, 64);
    EXPECT_EQ(std::u16string(text), u"48.100000,17.100000");
    FormatPositionText(-33.8688, 151.2093, text, 64);
    EXPECT_EQ(std::u16string(text), u"-33.868800,151.209300");
    WCHAR link[256];
    ASSERT_TRUE(FormatMapLink(u"48.100000,17.100000", link, 256));
    EXPECT_EQ(std::u16string(link), u"http://www.zuvex.com/gps.asp?q=48.100000,17.100000");
    // The whole link is 31 characters of address plus 19 of position, 50 in all. A buffer of 20
    // cannot hold it, and the call must report that instead of returning a shortened link.
    EXPECT_FALSE(FormatMapLink(u"48.100000,17.100000", link, 20));
}

TEST_F(MapDisplay, TheMapsProgramGetsThePositionAndARunningOneComesForward) {
    InstallMapsProgram("Program Files/GoogleMaps/GoogleMaps.exe");
    WNDCLASSW wc{};
    wc.lpfnWndProc = MapsWindowProc;
    wc.lpszClassName = u"GoogleMapsMobile";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND maps = CreateWindowExW(0, u"GoogleMapsMobile", u"Maps", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(maps, nullptr);
    // Another window is put in front first, so that the later foreground check proves that the
    // call itself brought the maps window forward.
    SetForegroundWindow(window);
    ASSERT_TRUE(ShowPositionInMaps(u"48.100000,17.100000"));
    // The switch and its value must arrive as two separate arguments, hence two lines.
    EXPECT_EQ(MapsArguments(), "-URL\n?action=BUSI&a=@latlon:48.100000,17.100000\n");
    EXPECT_EQ(GetForegroundWindow(), maps);
    EXPECT_TRUE(platform::RecordedUrls().empty());
    DestroyWindow(maps);
    // A class cannot be unregistered while a window of it exists, so the window is destroyed
    // first.
    UnregisterClassW(u"GoogleMapsMobile", nullptr);
}

TEST_F(MapDisplay, TheSettingCountsOnlyAsAnExistingProgramFile) {
    // The standard program is installed as well, so a rejected setting that fell back to it would
    // start it and leave no recorded address, failing the count below.
    InstallMapsProgram("Program Files/GoogleMaps/GoogleMaps.exe");
    InstallMapsProgram("Apps/Maps/Maps.exe");
    InstallMapsProgram("Apps/Maps/maps.sh");
    MakeFolder("Apps/Folder.exe");
    struct Case {
        const WCHAR* value;
        DWORD type;
        bool program;
    };
    // Apart from the first row, each one breaks a single condition: the file is missing, the path
    // is a folder despite its ending, the ending is not .exe, the leading backslash is absent,
    // arguments follow the path, or the value has the wrong registry type.
    const Case cases[] = {
        {u"\\Apps\\Maps\\Maps.exe", REG_SZ, true},
        {u"\\Apps\\Maps\\Missing.exe", REG_SZ, false},
        {u"\\Apps\\Folder.exe", REG_SZ, false},
        {u"\\Apps\\Maps\\maps.sh", REG_SZ, false},
        {u"Apps\\Maps\\Maps.exe", REG_SZ, false},
        {u"\\Apps\\Maps\\Maps.exe -evil", REG_SZ, false},
        {u"\\Apps\\Maps\\Maps.exe", REG_EXPAND_SZ, false},
    };
    // Recorded addresses pile up over the loop, so the expected total grows by one with each
    // rejected row, from 1 at the second row to 6 at the last.
    size_t recorded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.value));
        SetInstallPath(c.value, c.type);
        // Output left by an earlier run would satisfy MapsArguments even if nothing was started
        // this time.
        std::filesystem::remove(root + "/maps-args.txt");
        WCHAR path[MAX_PATH];
        EXPECT_EQ(FindMapsProgram(path, MAX_PATH), c.program);
        ASSERT_TRUE(ShowPositionInMaps(u"1.000000,2.000000"));
        if (c.program) {
            EXPECT_EQ(std::u16string(path), c.value);
            EXPECT_FALSE(MapsArguments().empty());
        } else {
            // Not the standard program either: the setting named something else.
            ASSERT_EQ(platform::RecordedUrls().size(), ++recorded);
            EXPECT_EQ(platform::RecordedUrls().back(), u"http://www.zuvex.com/gps.asp?q=1.000000,2.000000");
        }
    }
    // Without the setting the standard path is used.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Google\\GoogleMaps");
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(FindMapsProgram(path, MAX_PATH));
    EXPECT_EQ(std::u16string(path), u"\\Program Files\\GoogleMaps\\GoogleMaps.exe");
}

TEST_F(MapDisplay, AddressesGetASchemeAndAreCut) {
    ASSERT_TRUE(OpenUrl(u"www.zuvex.com/gps.asp?q=1,2"));
    // The scheme is recognised whatever its case and is passed on as written. The next address
    // shows that "http:" counts even without slashes after it.
    ASSERT_TRUE(OpenUrl(u"HTTPS://secure.example/x"));
    ASSERT_TRUE(OpenUrl(u"Http:plain"));
    const std::u16string longAddress = u"http://x/" + std::u16string(600, u'a');
    ASSERT_TRUE(OpenUrl(longAddress.c_str()));
    const auto urls = platform::RecordedUrls();
    ASSERT_EQ(urls.size(), 4u);
    EXPECT_EQ(urls[0], u"http://www.zuvex.com/gps.asp?q=1,2");
    EXPECT_EQ(urls[1], u"HTTPS://secure.example/x");
    EXPECT_EQ(urls[2], u"Http:plain");
    // The address has 9 + 600 = 609 characters, of which the first 504 are kept: the 9 leading
    // ones and 495 of the letters.
    EXPECT_EQ(urls[3], longAddress.substr(0, 504));
}

TEST_F(MapDisplay, LocateOnMapNeedsAPositionAndClearsTheMark) {
    MakeFolder("Pics");
    MakeJpeg(u"\\Pics\\here.jpg", 32, 32, 0x808080);
    MakeJpeg(u"\\Pics\\nowhere.jpg", 32, 32, 0x808080);
    MakeBrowser();
    ASSERT_EQ(browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr), 1);
    ASSERT_TRUE(AllThumbnailsLoaded());
    ImageItem* here = Items()->GetItem(Row(u"here.jpg"));
    ImageItem* nowhere = Items()->GetItem(Row(u"nowhere.jpg"));
    const double position[2] = {48.1, 17.1};
    here->GetNotes()->SetPosition(position);
    // Both items get the bit, so the test can see that a successful call clears it and a refused
    // one leaves it alone.
    here->m_flags |= 8;
    nowhere->m_flags |= 8;
    EXPECT_FALSE(ShowImagePosition(nowhere));
    EXPECT_NE(nowhere->m_flags & 8, 0u);
    EXPECT_TRUE(platform::RecordedUrls().empty());
    EXPECT_TRUE(ShowImagePosition(here));
    EXPECT_EQ(here->m_flags & 8, 0u);
    EXPECT_EQ(platform::RecordedUrls(),
              (std::vector<std::u16string>{u"http://www.zuvex.com/gps.asp?q=48.100000,17.100000"}));

}

TEST_F(MapDisplay, AFixOpensTheReceiverAfterTheQuestionAndSaysWhatFailed) {
    MakeBrowser();
    const std::u16string question =
        u"GPS position detection may take a longer time.\n\nDo you wish to do it now?";
    // Short limits let the failing steps finish quickly; the step that expects a fix raises them
    // again so that a slow machine does not fail it.
    g_gpsOpenTimeoutMs = 50;
    g_gpsFixTimeoutMs = 50;
    double fix[2] = {0, 0};
    // Declined: nothing is opened.
    g_answer = IDNO;
    EXPECT_FALSE(AcquireGpsFix(fix));
    EXPECT_EQ(g_messages, std::vector<std::u16string>{question});
    // No receiver sends anything: two attempts to open it, then the user is told.
    g_messages.clear();
    g_answer = IDYES;
    EXPECT_FALSE(AcquireGpsFix(fix));
    EXPECT_EQ(g_messages, (std::vector<std::u16string>{question, u"GPS module was not detected."}));
    // A receiver that sends: asked once, opened, and the fix comes from it.
    g_messages.clear();
    g_gpsOpenTimeoutMs = 60000;
    g_gpsFixTimeoutMs = 60000;
    std::atomic<bool> done{false};
    // AcquireGpsFix blocks this thread until it has a result, so a second thread has to feed it.
    // The sentence is repeated every 5 ms because the receiver may not be open yet when the first
    // one is sent.
    std::thread receiver([&] {
        while (!done) {
            platform::InjectGpsSentence(
                platform::testing::NmeaSentence("GPGGA,1,4730.000,N,00815.000,E,1,04,,,M,,M,,").c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // This must stay an EXPECT: a failing ASSERT would return with the thread still joinable, and
    // destroying it then ends the process. The flag is set before the join, or the loop would not
    // stop.
    EXPECT_TRUE(AcquireGpsFix(fix));
    done = true;
    receiver.join();
    // The sentence gives degrees and minutes run together: 4730.000 is 47 degrees 30 minutes, 47 +
    // 30/60 = 47.5, and 00815.000 is 8 + 15/60 = 8.25.
    EXPECT_DOUBLE_EQ(fix[0], 47.5);
    EXPECT_DOUBLE_EQ(fix[1], 8.25);
    EXPECT_EQ(g_messages, std::vector<std::u16string>{question});
    // Open, but no fix in time: no question, the user is told.
    g_messages.clear();
    g_gpsFixTimeoutMs = 50;
    // The receiver is still open from the step before. This sentence has fix quality 0 and empty
    // coordinates, so data arrives but holds no position.
    platform::InjectGpsSentence(platform::testing::NmeaSentence("GPGGA,2,,,,,0,00,,,M,,M,,").c_str());
    EXPECT_FALSE(AcquireGpsFix(fix));
    EXPECT_EQ(g_messages, std::vector<std::u16string>{u"GPS position was not detected. Try again after few minutes."});
    // With "Disable GPS Warning" a closed receiver is opened without the question.
    browser->GetGpsReceiver()->Close();
    BrowserSettings& settings = browser->GetSettings().browser;
    // The flag is added to those already set, so the other browser settings stay as they were.
    settings.WriteFlags(settings.ReadFlags() | BrowserSettings::kDisableGpsWarning);
    g_messages.clear();
    g_gpsOpenTimeoutMs = 50;
    EXPECT_FALSE(AcquireGpsFix(fix));
    EXPECT_EQ(g_messages, std::vector<std::u16string>{u"GPS module was not detected."});
}
