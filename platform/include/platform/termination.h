#pragma once
// Asking a program to end from outside: the host's termination signals
// (SIGTERM, SIGINT, SIGHUP) and the presenter window's close both become
// WM_CLOSE to the program's shown top-level windows, so that the program
// ends as after its own Close, modal loops included, and saves what it
// saves on exit.

namespace platform {

// Posts WM_CLOSE to every visible top-level window of this program.
void CloseProgramWindows();

// From now on a termination signal closes the program's windows (a thread
// of its own does it; the signal handler only wakes it). A second signal
// while the first is still being handled ends the process at once, as the
// signal would have without this. False when the handler could not be set.
bool CloseWindowsOnTermination();
// The signals' default actions again (tests).
void StopClosingWindowsOnTermination();

}  // namespace platform
