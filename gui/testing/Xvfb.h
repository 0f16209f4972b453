#pragma once
// A virtual X server for tests that open the SDL2 presenter.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// A virtual X server of our own on a free display number.
struct Xvfb {
    pid_t pid = -1;
    std::string display;
    std::string screen = "640x480x24";   // width x height x depth
    bool Start() {
        const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
        const char* binary = nullptr;
        for (const char* c : candidates)
            if (access(c, X_OK) == 0) binary = c;
        if (!binary) return false;
        // The server picks a free display itself and tells its number on a
        // pipe, so that test programs running side by side never share one.
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            const std::string fd = std::to_string(fds[1]);
            execl(binary, binary, "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                  nullptr);
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return false;
        }
        std::string told;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') told += c;
        close(fds[0]);
        if (told.empty() || told.find_first_not_of("0123456789") != std::string::npos) return false;
        const int number = std::stoi(told);
        display = ":" + told;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 300; ++i) {   // up to 3 s for the server to come up
            struct stat st;
            if (stat(socket.c_str(), &st) == 0) return true;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};
