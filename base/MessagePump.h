#pragma once
// Keeping the user interface alive during long work on the GUI thread, and
// noticing when the user wants to interrupt it.

#include "platform/types.h"

// Dispatches every waiting message of the calling thread; calls nest at most
// 3 deep (a call at depth 3 returns at once). Answers 0.
int PumpMessages();
// Removes the waiting messages in [first, last] without dispatching them.
int DiscardMessages(UINT first, UINT last);
int DiscardMouseMessages();
// 1 when a mouse move or key down waits (nothing is removed).
BOOL HasPendingUserInput();
// The progress callback of picture loading: 0 (stop) when *abortFlag (owner)
// is set or, looking at most every 101 ms, when user input waits.
int ContinueUnlessInput(int position, int total, int ignored, void* owner);
// Dispatches at most maximum + 1 waiting messages in [first, last]. Answers null.
void* PumpPendingMessages(int maximum, UINT first, UINT last);
