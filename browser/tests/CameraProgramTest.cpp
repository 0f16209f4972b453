// The Camera command with the device's camera program: it is started
// without arguments; the JPEG it creates while it has the screen opens in
// the viewer's camera mode once the browser's window is active again, and
// closing the viewer shows the Camera Roll page.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "browser/CommandEntries.h"
#include "browser/ImageViewer.h"
#include "browser/testing/BrowserPageDevice.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shellnotify.h"
#include "platform/windowstyles.h"

namespace {

// Plays the camera program: it takes the screen, stores a note and a
// picture, and gives the screen back once they could be heard.
struct CameraProgram : platform::ProcessLauncher {
    static CameraProgram*& Current() {
        static CameraProgram* current = nullptr;
        return current;
    }
    bool Launch(const platform::ProcessLaunch& launch, HANDLE* process, DWORD* processId) override {
        launches.push_back(launch);
        *process = nullptr;
        *processId = 0;
        if (!starts) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        Current() = this;
        SetTimer(nullptr, 0, 30, Shoot);
        return true;
    }
    static void Shoot(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        CameraProgram* p = Current();
        PostMessageW(p->window, WM_ACTIVATE, WA_INACTIVE, 0);   // dropped: the loop goes on
        std::ofstream(p->root + "/DCIM/100MEDIA/note.txt") << "x";
        std::ofstream(p->root + "/DCIM/100MEDIA/CAM_0007.jpg", std::ios::binary) << p->jpeg;
        SetTimer(nullptr, 0, 400, Return);
    }
    static void Return(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        PostMessageW(Current()->window, WM_ACTIVATE, WA_ACTIVE, 0);
    }

    bool starts = true;
    HWND window = nullptr;
    std::string root, jpeg;
    std::vector<platform::ProcessLaunch> launches;
};

// The frame's procedure frees the change records it receives; the test host's does not.
WNDPROC g_hostProc = nullptr;
LRESULT FreeingHostProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_FILECHANGEINFO) {
        SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(lParam));
        return 1;
    }
    return CallWindowProcW(g_hostProc, w, message, wParam, lParam);
}

class CameraProgramTest : public BrowserPageDevice {
protected:
    void SetUp() override {
        BrowserPageDevice::SetUp();
        MakeFolder("Pics");
        MakeFolder("Windows");
        MakeFolder("DCIM/100MEDIA");
        WriteBytes("Windows/Camera.exe", "program");
        MakeJpeg(u"\\Pics\\red.jpg", 64, 48, 0xE02020);
        std::ifstream in(root + "/Pics/red.jpg", std::ios::binary);
        program.jpeg.assign(std::istreambuf_iterator<char>(in), {});
        program.root = root;
        MakeBrowser();
        program.window = window;
        platform::SetProcessLauncher(&program);
        g_hostProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FreeingHostProc));
        ASSERT_EQ(browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr), 1);
        ASSERT_TRUE(AllThumbnailsLoaded());
    }
    void TearDown() override {
        platform::SetProcessLauncher(nullptr);
        BrowserPageDevice::TearDown();
    }
    CameraProgram program;
};

TEST_F(CameraProgramTest, TheProgramsNewPictureOpensWhenTheBrowserIsActiveAgain) {
    WCHAR path[MAX_PATH] = u"stale";
    const int history = browser->GetHistoryCount();
    ASSERT_TRUE(TakeCameraPicture(browser, path));
    ASSERT_EQ(program.launches.size(), 1u);
    EXPECT_EQ(program.launches[0].program, u"\\Windows\\Camera.exe");
    EXPECT_EQ(program.launches[0].arguments, u"");
    EXPECT_EQ(std::u16string(path), u"\\DCIM\\100MEDIA\\CAM_0007.jpg");
    EXPECT_EQ(browser->GetPageKind(), kPageFolder);
    EXPECT_EQ(browser->GetHistoryCount(), history);   // opened without history
    const int row = Row(u"CAM_0007.jpg");
    ASSERT_GE(row, 0);
    EXPECT_EQ(List()->GetSelectedIndex(), row);
    ImageViewer* viewer = browser->GetImageViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetMode(), 5);
    EXPECT_EQ(browser->GetPendingLocation(), kPageCameraRoll);
    browser->OnCommand(19004, 0);   // close the viewer
    EXPECT_EQ(browser->GetPageKind(), kPageCameraRoll);
    EXPECT_EQ(host->GetActiveElement(), browser);
}

TEST_F(CameraProgramTest, AProgramThatDoesNotStartTakesNothing) {
    program.starts = false;
    WCHAR path[MAX_PATH] = u"stale";
    EXPECT_FALSE(TakeCameraPicture(browser, path));
    EXPECT_EQ(program.launches.size(), 1u);
    EXPECT_EQ(path[0], 0);
    EXPECT_EQ(browser->GetPageKind(), kPageFolder);
    EXPECT_GE(Row(u"red.jpg"), 0);
    EXPECT_EQ(browser->GetImageViewer(), nullptr);
}

}  // namespace
