#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "browser/AppFrame.h"
#include "browser/ProgramEntry.h"
#include "browser/testing/BrowserDevice.h"
#include "platform/comapartment.h"
#include "platform/process.h"
#include "platform/testing/Eventually.h"
#include "platform/windows.h"

namespace {

using platform::testing::Eventually;

struct RecordingLauncher : platform::ProcessLauncher {
    std::vector<platform::ProcessLaunch> launches;
    bool Launch(const platform::ProcessLaunch& launch, HANDLE* process, DWORD* processId) override {
        launches.push_back(launch);
        *process = nullptr;
        *processId = 0;
        return true;
    }
};

class ProgramEntryTest : public BrowserDevice {
protected:
    void SetUp() override {
        BrowserDevice::SetUp();
        platform::SetProcessLauncher(&launcher);
    }
    void TearDown() override {
        platform::SetProcessLauncher(nullptr);
        BrowserDevice::TearDown();
    }
    // Runs the program on this thread; `during` runs on another thread once
    // the window exists, and then the window is closed.
    int RunProgram(const WCHAR* commandLine, const std::function<void(HWND)>& during) {
        // A frame of an earlier test ended its loop: its WM_QUIT is no part of this run.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        std::atomic<bool> done{false};
        std::thread closer([&] {
            HWND window = nullptr;
            if (Eventually([&] { return (window = FindWindowW(AppFrame::kClassName, nullptr)) != nullptr || done; })
                && window) {
                // Answered once the program's loop runs, after its start-up steps.
                SendMessageW(window, WM_NULL, 0, 0);
                during(window);
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
        });
        const int result = MarovelMain(GetModuleHandleW(nullptr), commandLine);
        done = true;
        closer.join();
        return result;
    }

    RecordingLauncher launcher;
};

TEST_F(ProgramEntryTest, ARunEndsWithZeroAndRestartsOnlyWhenAsked) {
    MainBrowserWnd* seen = nullptr;
    std::u16string startPath;
    EXPECT_EQ(RunProgram(u"\"\\My Documents\"", [&](HWND) {
                  seen = GetMainBrowserWnd();
                  if (seen) startPath = seen->GetStartPath();
              }),
              0);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(startPath, u"\\My Documents");
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_EQ(GetAppFrame(), nullptr);
    EXPECT_EQ(platform::ComInitCount(), 0);

    // The options dialog chose another skin: the program starts itself again, without arguments.
    EXPECT_EQ(RunProgram(nullptr, [](HWND) { RestartAfterExit = 1; }), 0);
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].program, u"\\Program Files\\Marovel\\marovel.exe");
    EXPECT_EQ(launcher.launches[0].arguments, u"");

    // The flag lasts one run only.
    EXPECT_EQ(RunProgram(nullptr, [](HWND) {}), 0);
    EXPECT_EQ(launcher.launches.size(), 1u);
}

}  // namespace
