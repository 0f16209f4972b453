#pragma once
#include "platform/types.h"

// Progress window commands (element ids of the window).
enum ProgressControl : UINT {
    kProgressTitle = 32698,
    kProgressItemCaption = 32696,
    kProgressItemText = 32694,
    kProgressOverallBar = 32693,
    kProgressItemBar = 32691,
    kProgressResetSpeed = 32689,
    kProgressAddBytes = 32688,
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
