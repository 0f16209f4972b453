#pragma once
// Which processes of the device are still running. A process id alone is not
// enough (Linux reuses ids), so entries that other processes trust carry the
// owner's start time too.

#include <sys/types.h>

#include <cstdint>

namespace platform {

// The kernel's start time of a process (clock ticks since boot), 0 when it
// does not run.
uint64_t ProcessStartTime(pid_t pid);
// This process's start time.
uint64_t OwnStartTime();
// The process with that id runs and is the one that started at that time.
bool ProcessLives(pid_t pid, uint64_t startTime);

}  // namespace platform
