#pragma once
// The wait cursor shown during work that holds the GUI thread.

#include "platform/types.h"

void BeginWaitCursor();   // shows the wait cursor
void HideCursor();        // no cursor at all

// Shows the wait cursor for its lifetime (when asked to) and then puts back
// the cursor that was there before.
class WaitCursor {
public:
    explicit WaitCursor(BOOL show);
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR m_previous = nullptr;
};
