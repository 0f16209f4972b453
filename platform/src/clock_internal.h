#pragma once
// What the clock needs to hear from the rest of the platform layer.

namespace platform {

// An object was signalled: threads waiting on it are about to wake, so a
// pusher leaves the manual clock where it is for a moment.
void ClockSignalled();

}  // namespace platform
