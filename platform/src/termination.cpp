// Termination signals turned into a close of the program's windows. The
// handler itself only writes one byte into a pipe (all it may safely do);
// a watcher thread reads it and posts the WM_CLOSE messages.

#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/src/windows_internal.h"
#include "platform/windows.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<int> g_pending{0};     // signals not yet handled by the watcher
std::atomic<bool> g_installed{false};
std::mutex g_lock;

void OnSignal(int signal) {
    if (g_pending.fetch_add(1) > 0) {
        // The first request is still under way: this one ends the process.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const char byte = static_cast<char>(signal);
    const ssize_t written = ::write(g_pipe[1], &byte, 1);
    (void)written;
}

void Watch(int fd) {
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0) continue;
        if (got == 0 || byte == 0) {   // closed, or told to stop
            ::close(fd);
            return;
        }
        platform::CloseProgramWindows();
        g_pending = 0;
    }
}

}  // namespace

namespace platform {

void CloseProgramWindows() {
    std::vector<HWND> windows;
    {
        auto& st = win::GetState();
        std::lock_guard<std::mutex> guard(st.lock);
        windows = st.topLevel;
    }
    for (HWND h : windows)
        if (IsWindowVisible(h)) PostMessageW(h, WM_CLOSE, 0, 0);
}

bool CloseWindowsOnTermination() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_installed) return true;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return false;
    std::thread(Watch, g_pipe[0]).detach();   // lives as long as the process (or until stopped)
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
    g_pending = 0;
    g_installed = true;
    return true;
}

void StopClosingWindowsOnTermination() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_installed) return;
    for (int s : kSignals) ::signal(s, SIG_DFL);
    const char stop = 0;
    const ssize_t written = ::write(g_pipe[1], &stop, 1);
    (void)written;
    // The watcher ends on the stop byte; the pipe goes with the next install.
    ::close(g_pipe[1]);
    g_pipe[1] = -1;
    g_installed = false;
}

}  // namespace platform
