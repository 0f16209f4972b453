#pragma once
#include "platform/types.h"

// The numbered commands of the progress window, the one list that every
// driver of the window (the progress tracker, the file engine, the OBEX
// destination, the encryption module, the module update) and the window
// itself use. The window has two rows: the overall row ("Text1", "Name1",
// "Progress1") and the item row ("Text2", "Name2", "Progress2"). Update
// takes 32688-32693, SetText 32694-32698.
enum ProgressControl : UINT {
    kProgressAddBytes = 32688,      // a: bytes since the last call (the speed display)
    kProgressResetSpeed = 32689,    // a: new report interval in ms, or 0 to keep it; restarts the measurement
    kProgressItemStep = 32690,      // a: step (0xFFFFFFFF for one), b non-zero: add to the position
    kProgressItemBar = 32691,       // a: position, b: range (negative: keep the range)
    kProgressOverallStep = 32692,   // as kProgressItemStep, for the overall bar
    kProgressOverallBar = 32693,    // as kProgressItemBar, for the overall bar
    kProgressItemText = 32694,      // the item's name or path (a destination), shortened from the left
    kProgressOverallText = 32695,   // the overall name or path (a source or device)
    kProgressItemCaption = 32696,   // the item row's label; ":" is appended, empty clears it
    kProgressOverallCaption = 32697,  // the overall row's label
    kProgressTitle = 32698,
};

// The progress window of long operations. Deleting it closes the window.
class ProgressDialog {
public:
    explicit ProgressDialog(BOOL twoBars) : m_twoBars(twoBars) {}
    virtual ~ProgressDialog() = default;

    // kProgressOverallBar / kProgressItemBar: position a of total b;
    // kProgressResetSpeed: restart the speed counter (b = 0 keeps the
    // interval); kProgressAddBytes: a more bytes transferred. Answers the
    // cancelled flag.
    virtual BOOL Update(UINT control, DWORD a, DWORD b) = 0;
    virtual void SetText(UINT control, const WCHAR* text) = 0;
    // Runs the window's pending work and the thread's messages; nonzero when
    // the user pressed Cancel.
    virtual BOOL Pump() = 0;

    BOOL HasTwoBars() const { return m_twoBars; }

    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

protected:
    BOOL m_twoBars = FALSE;
};
