// Two real processes of the program on one device: the second start hands
// its path to the first through the runtime directory and ends with -1.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/RegKey.h"
#include "browser/testing/BrowserDevice.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/testing/Eventually.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

using platform::testing::Eventually;

class SingleInstanceTest : public BrowserDevice {
protected:
    void SetUp() override {
        BrowserDevice::SetUp();
        InstallProgram();
        // The program has started here before: it asks no first start's question.
        RegKey settings(u"Software\\ZUVEX\\Zuvex Marovel\\Browser", HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(settings.Open(nullptr, TRUE));
        ASSERT_TRUE(settings.SetDword(u"AskToAssociate", 0));
        settings.Close();
        ::setenv("SUITE_HEADLESS", "1", 1);
    }
    void TearDown() override {
        for (HANDLE process : started) {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 10000);
            }
            CloseHandle(process);
        }
        ::unsetenv("SUITE_HEADLESS");
        BrowserDevice::TearDown();
    }
    HANDLE Run(const WCHAR* arguments) {
        std::u16string line = arguments ? arguments : u"";
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(u"\\Program Files\\Marovel\\marovel.exe", line.empty() ? nullptr : line.data(), nullptr,
                            nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
            return nullptr;
        started.push_back(info.hProcess);
        return info.hProcess;
    }
    static DWORD ExitCode(HANDLE process) {
        if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process, &code);
        return code;
    }
    static HWND Running() { return FindWindowW(u"ZUVEX_MAROVEL", nullptr); }
    bool HandOverPending() const {
        return std::filesystem::exists(platform::DeviceRuntimeDirectory() + "/OpenPath");
    }

    std::vector<HANDLE> started;
};

// -1 as the exit status of a Linux process.
constexpr DWORD kSecondStart = 255;

TEST_F(SingleInstanceTest, ALaterStartHandsItsPathOverAndEnds) {
    Put("My Documents/x.jpg", "picture");
    Put("My Documents/a b/y.jpg", "picture");
    HANDLE first = Run(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Eventually([] { return Running() != nullptr; }, std::chrono::seconds(60)));

    for (const WCHAR* argument : {u"\"\\My Documents\\x.jpg\"", u"\"\\My Documents\\a b\\y.jpg\""}) {
        HANDLE second = Run(argument);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(ExitCode(second), kSecondStart);
        // The running instance took the path (and removed it).
        EXPECT_TRUE(Eventually([&] { return !HandOverPending(); }));
    }
    // Without an argument, or with one that names nothing, nothing is handed over, but the
    // running instance comes to the front (from a window of this test that had it).
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ForegroundProbe";
    RegisterClassW(&wc);
    HWND probe = CreateWindowExW(0, u"ForegroundProbe", u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    for (const WCHAR* argument : {static_cast<const WCHAR*>(nullptr), u"\\My Documents\\none.jpg"}) {
        SetForegroundWindow(probe);
        EXPECT_EQ(GetForegroundWindow(), probe);
        HANDLE second = Run(argument);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(ExitCode(second), kSecondStart);
        EXPECT_FALSE(HandOverPending());
        EXPECT_TRUE(Eventually([] { return GetForegroundWindow() == Running(); }));
    }
    DestroyWindow(probe);
    UnregisterClassW(u"ForegroundProbe", nullptr);
    EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    PostMessageW(Running(), WM_CLOSE, 0, 0);
    EXPECT_EQ(ExitCode(first), 0u);
}

TEST_F(SingleInstanceTest, WithoutSkinPackagesTheProgramEndsSilentlyWithZero) {
    std::filesystem::remove_all(Skins());
    HANDLE only = Run(nullptr);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(ExitCode(only), 0u);
    EXPECT_EQ(Running(), nullptr);
}

}  // namespace
