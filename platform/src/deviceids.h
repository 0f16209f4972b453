#pragma once
// Numbers that are unique on the whole device: window handles and thread
// ids, so that a handle or thread id of one program never names something of
// another. The number space is cut into blocks; a process claims a block in
// the device's "ids" table (its process id and start time) and counts within
// it. A block whose owner no longer runs is free again.

#include <sys/types.h>

#include <cstdint>

namespace platform {

// A new number, a multiple of 4 below 2^32 (the low bits stay free for the
// flags that callers put into window handles).
uint32_t NewDeviceWideId();
// The running process, other than this one, whose block holds the number;
// 0 when the number is ours, free, or its owner is gone.
pid_t DeviceWideIdOwner(uint32_t value, uint64_t* startTime = nullptr);
// The number was made by this process.
bool IsOwnDeviceWideId(uint32_t value);
// Claims the blocks this process counts in, in the table of the device it now
// uses (called when the device root changes), before another program of that
// device can take them.
void ClaimDeviceWideIds();

}  // namespace platform
