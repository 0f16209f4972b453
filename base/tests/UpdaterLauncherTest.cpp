/*
 * Checks how LaunchUpdater picks the updater program and builds its arguments. A recorder
 * installed as the process launcher keeps each request, and files put into the fixture decide
 * which updater is found. The launcher and the program path are process-wide, so a test sets both
 * before its first launch and resets them to null afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetworkFixture.h"
#include "base/UpdaterLauncher.h"
#include "platform/modules.h"
#include "platform/process.h"

namespace {

class UpdaterLauncherTest : public NetworkTest {};

struct ProcessRecorder : platform::ProcessLauncher {
    // Reports success with a null process handle, so a true result from LaunchUpdater doesn't
    // depend on getting a handle.
    bool Launch(const platform::ProcessLaunch& launch, HANDLE* process, DWORD* id) override {
        starts.push_back(launch);
        *process = nullptr;
        *id = 1;
        return true;
    }
    std::vector<platform::ProcessLaunch> starts;
};

TEST_F(UpdaterLauncherTest, BuildsTheCommandLine) {
    ProcessRecorder launcher;
    platform::SetProcessLauncher(&launcher);
    platform::SetProgramPath(u"\\Program Files\\Viewer\\ZViewer.exe");
    EXPECT_FALSE(LaunchUpdater(u"ZViewer", u"0409", 120, FALSE, FALSE));     // no updater anywhere

    Put(u"\\Windows\\ZUpdate.exe", "x");
    EXPECT_TRUE(LaunchUpdater(u"ZViewer", u"0409", 120, TRUE, FALSE));
    // With both copies present, the one beside the program wins over the one in \Windows.
    Put(u"\\Program Files\\Viewer\\ZUpdate.exe", "x");
    EXPECT_TRUE(LaunchUpdater(u"ZViewer", u"0407", 7, TRUE, TRUE));
    EXPECT_TRUE(LaunchUpdater(u"ZViewer", u"0407", 305, FALSE, TRUE));
    // Version 0, a null name or a null language is refused before the launcher is reached, though
    // an updater exists by now.
    EXPECT_FALSE(LaunchUpdater(u"ZViewer", u"0409", 0, FALSE, FALSE));
    EXPECT_FALSE(LaunchUpdater(nullptr, u"0409", 100, FALSE, FALSE));
    EXPECT_FALSE(LaunchUpdater(u"ZViewer", nullptr, 100, FALSE, FALSE));

    ASSERT_EQ(launcher.starts.size(), 3u);
    EXPECT_EQ(launcher.starts[0].program, u"\\Windows\\ZUpdate.exe");
    // The fourth parameter adds -skins and the fifth -OEM, while -showall appears whatever the two
    // are.
    EXPECT_EQ(launcher.starts[0].arguments, u"-app=ZViewer -lang=0409 -version=120 -showall -skins");
    EXPECT_EQ(launcher.starts[1].program, u"\\Program Files\\Viewer\\ZUpdate.exe");
    EXPECT_EQ(launcher.starts[1].arguments, u"-app=ZViewer -lang=0407 -version=7 -showall -skins -OEM");
    EXPECT_EQ(launcher.starts[2].arguments, u"-app=ZViewer -lang=0407 -version=305 -showall -OEM");

    WCHAR path[MAX_PATH];
    EXPECT_TRUE(GetModuleSiblingPath(path, u"Lang.mui", nullptr));
    EXPECT_EQ(std::u16string(path), u"\\Program Files\\Viewer\\Lang.mui");
    platform::SetProgramPath(u"NoFolder.exe");
    EXPECT_FALSE(GetModuleSiblingPath(path, u"Lang.mui", nullptr));
    // On failure the buffer is emptied, so the path from the previous call doesn't linger.
    EXPECT_EQ(path[0], 0);
    platform::SetProcessLauncher(nullptr);
    platform::SetProgramPath(nullptr);
}

TEST_F(UpdaterLauncherTest, DefaultLauncherStartsTheUpdaterAsAProcess) {
    ProcessRecorder recorder;
    platform::SetProcessLauncher(&recorder);
    platform::SetProgramPath(u"\\Program Files\\Viewer\\ZViewer.exe");
    Put(u"\\Windows\\ZUpdate.exe", "x");
    EXPECT_TRUE(LaunchUpdater(u"ZViewer", u"0409", 120, FALSE, FALSE));
    // Reset before the ASSERT, which leaves the test on failure: the launcher must not keep
    // pointing at the destroyed local recorder.
    platform::SetProcessLauncher(nullptr);
    platform::SetProgramPath(nullptr);
    ASSERT_EQ(recorder.starts.size(), 1u);
    EXPECT_EQ(recorder.starts[0].program, u"\\Windows\\ZUpdate.exe");
    EXPECT_EQ(recorder.starts[0].arguments, u"-app=ZViewer -lang=0409 -version=120 -showall");
}

}  // namespace
