// devicedisplay: the device's screen. Runs the device display (in an SDL2
// window, the mouse as the stylus and the keyboard as the device's keys, or
// headless) and starts the device shell beside it; every program of the
// device started from then on shows on it.
//   devicedisplay [--headless] [--no-shell] [--background]
//     --headless    no window (the screen is only in memory)
//     --no-shell    the display alone
//     --background  returns once the device runs, leaving it running
// A device that runs already is left alone (exit 0). Closing the window or
// SIGTERM ends the device: every program on it is asked to close first.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/devicescreen.h"
#include "platform/display.h"
#include "platform/process.h"
#include "platform/windows.h"

extern char** environ;

namespace {

std::string ProgramFolder() {
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

pid_t StartShell() {
    const std::string shell = ProgramFolder() + "/deviceshell";
    std::string program = shell;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "devicedisplay: could not start %s\n", shell.c_str());
        return -1;
    }
    return pid;
}

struct Closing {
    DWORD own;
    int asked = 0;
};

BOOL CALLBACK AskToClose(HWND window, LPARAM param) {
    auto* c = reinterpret_cast<Closing*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != c->own && IsWindowVisible(window) && !GetParent(window)) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        ++c->asked;
    }
    return TRUE;
}

// Asks every program on the screen to close and gives them a few seconds.
void ClosePrograms() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool asked = false;
    for (;;) {
        Closing c{GetCurrentProcessId()};
        if (!asked) EnumWindows(AskToClose, reinterpret_cast<LPARAM>(&c));
        else {
            // Only count what is left.
            EnumWindows([](HWND w, LPARAM p) -> BOOL {
                auto* left = reinterpret_cast<Closing*>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid != left->own && IsWindowVisible(w) && !GetParent(w)) ++left->asked;
                return TRUE;
            }, reinterpret_cast<LPARAM>(&c));
        }
        asked = true;
        if (c.asked == 0 || std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool window = true, shell = true, background = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) window = false;
        else if (std::strcmp(argv[i], "--no-shell") == 0) shell = false;
        else if (std::strcmp(argv[i], "--background") == 0) background = true;
        else {
            std::fprintf(stderr, "usage: devicedisplay [--headless] [--no-shell] [--background]\n");
            return 2;
        }
    }
    if (platform::DeviceDisplayRuns()) {
        if (!background) std::fprintf(stderr, "devicedisplay: the device runs already\n");
        return 0;
    }
    int ready[2] = {-1, -1};
    if (background) {
        if (::pipe2(ready, O_CLOEXEC) != 0) return 1;
        const pid_t child = ::fork();
        if (child < 0) return 1;
        if (child > 0) {
            ::close(ready[1]);
            char answer = '0';
            const bool got = ::read(ready[0], &answer, 1) == 1;
            ::close(ready[0]);
            return got && answer == '1' ? 0 : 1;
        }
        ::close(ready[0]);
        ::setsid();
    }
    auto tell = [&](bool ok) {
        if (ready[1] < 0) return;
        const char answer = ok ? '1' : '0';
        if (::write(ready[1], &answer, 1) != 1) std::fprintf(stderr, "devicedisplay: could not report\n");
        ::close(ready[1]);
        ready[1] = -1;
    };
    // The termination signals end the device; a thread of ours waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int scale = platform::ScreenWidth() < 480 ? 2 : 1;
    if (!platform::StartDeviceDisplay(0, 0, window, scale)) {
        std::fprintf(stderr, window ? "devicedisplay: the device's window could not be opened (no desktop? use --headless), "
                                      "or another display runs\n"
                                    : "devicedisplay: another display runs on this device\n");
        tell(false);
        return 1;
    }
    const pid_t shellPid = shell ? StartShell() : -1;
    tell(true);
    std::thread([signals] {
        int got = 0;
        sigwait(&signals, &got);
        platform::RequestDeviceDisplayEnd();
    }).detach();
    platform::WaitForDeviceDisplayEnd();
    ClosePrograms();
    platform::StopDeviceDisplay();
    if (shellPid > 0) ::waitpid(shellPid, nullptr, WNOHANG);
    return 0;
}
