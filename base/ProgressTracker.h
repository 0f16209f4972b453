#pragma once
// Turns the steps of a long operation over several items (start, next item,
// position within the item, item done, end) into the calls of the shell's
// progress window, and tells after each step whether the user cancelled.

#include "platform/types.h"

class ProgressDialog;

// Start flags.
#define PROGRESS_PUMP_ONCE 0x1
#define PROGRESS_MODAL 0x2
#define PROGRESS_ONE_BAR 0x4

class ProgressTracker {
public:
    ProgressTracker() = default;
    ~ProgressTracker();

    void Reset();
    // Opens the window (when none is open yet) with the title string and
    // count items of weight units each. 1 when a window exists; without one
    // every later call answers 1 (go on) and shows nothing.
    BOOL Start(UINT titleId, UINT itemCount, UINT weightPerItem, UINT flags);
    // 1 to go on, 0 when cancelled (asked only with pump set).
    BOOL BeginItem(const WCHAR* itemText, UINT captionId, UINT itemBase, BOOL pump);
    BOOL SetItemProgress(DWORD position, DWORD total, BOOL reportBytes);
    BOOL EndItem();
    BOOL Continue(LPARAM argument);
    // Closes the window; for a modal run with flush, lets the application's
    // pending 0x8101 messages through first.
    void End(BOOL flush);
    void Close() { End(TRUE); }

    ProgressDialog* GetWindow() const { return m_window; }

    ProgressTracker(const ProgressTracker&) = delete;
    ProgressTracker& operator=(const ProgressTracker&) = delete;

private:
    BOOL PumpAndAsk();
    // The overall bar's total and the units done before the current item,
    // in 64 bits so that large weights and positions cannot overflow.
    UINT64 OverallTotal() const;
    UINT64 OverallBase() const;

    BOOL m_modal = FALSE;
    UINT m_itemCount = 0;
    UINT m_weightPerItem = 0;
    UINT m_itemIndex = 0;
    UINT m_itemBase = 0;
    DWORD m_lastBytePosition = 0;
    ProgressDialog* m_window = nullptr;
};

// True while a modal progress run is under way anywhere in the program.
BOOL IsModalProgressRunning();
