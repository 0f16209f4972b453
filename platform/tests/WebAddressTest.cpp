// ShellExecuteExW of an address: the host's xdg-open gets it as one argument
// where there is a desktop; elsewhere it is recorded on the device.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "DeviceFixture.h"
#include "platform/process.h"
#include "platform/testing/Eventually.h"
#include "platform/windowstyles.h"

namespace {

// Sets or clears an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had) ::setenv(m_name, m_old.c_str(), 1);
        else ::unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

BOOL Open(const WCHAR* address, const WCHAR* verb = nullptr) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = address;
    info.nShow = SW_SHOWNORMAL;
    const BOOL opened = ShellExecuteExW(&info);
    if (opened) {
        EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32);
    }
    return opened;
}

}  // namespace

class WebAddress : public DeviceTest {};

TEST_F(WebAddress, WithoutADesktopTheAddressIsRecorded) {
    ScopedEnv x("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_TRUE(Open(u"http://www.zuvex.com/gps.asp?q=48.100000,17.100000"));
    EXPECT_TRUE(Open(u"HTTPS://example.org/a b"));
    EXPECT_EQ(platform::RecordedUrls(), (std::vector<std::u16string>{u"http://www.zuvex.com/gps.asp?q=48.100000,17.100000",
                                                                     u"HTTPS://example.org/a b"}));
    // Other verbs are not the handler's; a line break cannot add a record.
    EXPECT_FALSE(Open(u"http://example.org/", u"print"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_ASSOCIATION));
    EXPECT_FALSE(Open(u"http://example.org/\nhttp://other/"));
    EXPECT_EQ(platform::RecordedUrls().size(), 2u);
    // Not an address: a program path, which does not exist.
    EXPECT_FALSE(Open(u"\\Windows\\nothing.exe"));
}

TEST_F(WebAddress, OnADesktopXdgOpenGetsTheAddressAsOneArgument) {
    const std::string bin = L("host-bin");
    std::filesystem::create_directories(bin);
    const std::string out = L("opened.txt");
    {
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << out << "'\n";
    }
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    ScopedEnv x("DISPLAY", ":99"), path("PATH", (bin + ":/usr/bin:/bin").c_str());
    EXPECT_TRUE(Open(u"https://example.org/q?a=1&b='x' \"y\";rm"));
    ASSERT_TRUE(platform::testing::Eventually([&] { return !Get("opened.txt").empty(); }));
    EXPECT_EQ(Get("opened.txt"), "1|https://example.org/q?a=1&b='x' \"y\";rm\n");
    EXPECT_TRUE(platform::RecordedUrls().empty());
}
