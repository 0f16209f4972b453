#pragma once
// When the registry's changes reach its file. A change is made in memory;
// the whole tree is written (temporary file and rename) at most 500 ms after
// it by a background flush, on the last close of a key handle, at exit, when
// the device root changes and by ReloadRegistry; RegFlushKey writes it now,
// through to the disk, and is where a file that cannot be written is
// reported (the changes stay pending for the next flush). The calls below
// let tests wait on the flush instead of on time.

#include <cstddef>
#include <cstdint>

namespace platform {

// Flushes of this program that wrote the registry file so far.
uint64_t RegistryFlushCount();
// Until a flush after the first `after` ones has written the file (false
// after a minute without one).
bool WaitForRegistryFlush(uint64_t after);
// Changes made in memory and not yet in the file.
size_t PendingRegistryChanges();

}  // namespace platform
