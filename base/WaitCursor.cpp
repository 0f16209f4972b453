/*
 * Sets the cursor directly; the guard saves the current one before changing it, so nested guards
 * unwind correctly.
 */
#include "base/WaitCursor.h"

#include "platform/windows.h"

void BeginWaitCursor() { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }

void HideCursor() { SetCursor(nullptr); }

WaitCursor::WaitCursor(BOOL show) : m_previous(GetCursor()) {
    if (show) BeginWaitCursor();
}

WaitCursor::~WaitCursor() { SetCursor(m_previous); }
