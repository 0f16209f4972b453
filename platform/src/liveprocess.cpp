#include "platform/src/liveprocess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

uint64_t ProcessStartTime(pid_t pid) {
    if (pid <= 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buffer[n] = 0;
    // The command name may hold blanks and parentheses: fields count from the last ')'.
    const char* p = std::strrchr(buffer, ')');
    if (!p) return 0;
    ++p;
    // The first word after ')' is field 3 (the state); the start time is field 22.
    while (*p == ' ') ++p;
    if (*p == 'Z' || *p == 'X') return 0;   // ended, not yet reaped
    for (int word = 0; word < 19; ++word) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return 0;
    return std::strtoull(p, nullptr, 10);
}

uint64_t OwnStartTime() {
    // Kept per process id: a forked child has a start time of its own.
    static pid_t s_pid = 0;
    static uint64_t s_start = 0;
    const pid_t me = ::getpid();
    if (__atomic_load_n(&s_pid, __ATOMIC_ACQUIRE) != me) {
        __atomic_store_n(&s_start, ProcessStartTime(me), __ATOMIC_RELAXED);
        __atomic_store_n(&s_pid, me, __ATOMIC_RELEASE);
    }
    return __atomic_load_n(&s_start, __ATOMIC_RELAXED);
}

bool ProcessLives(pid_t pid, uint64_t startTime) {
    if (pid <= 0 || startTime == 0) return false;
    if (pid == ::getpid()) return startTime == OwnStartTime();
    return ProcessStartTime(pid) == startTime;
}

}  // namespace platform
