#pragma once
// What the base library and the imaging engine use of the file-explorer
// shell: its file-error texts, its progress window and its overwrite prompt.
// The shell installs its implementation with SetShellServices; until then the
// defaults below answer (system message texts, no progress window, a prompt
// that skips).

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

// Overwrite question flags of PromptRequest.
#define PROMPT_OVERWRITE_ONE 0x80000002u
#define PROMPT_OVERWRITE_SEVERAL 0x80800002u
// Answer word bits.
#define PROMPT_ANSWER_FOR_ALL 0x2u
#define PROMPT_ANSWER_CANCELLED 0xFFFFFFFFu

class PromptDialog;

// One question to the prompt; size holds sizeof(PromptRequest).
struct PromptRequest {
    DWORD size;
    DWORD flags;
    DWORD answer;          // out: PROMPT_ANSWER_FOR_ALL, or PROMPT_ANSWER_CANCELLED
    const WCHAR* path;     // the target
    DWORD reserved[2];
};

// The caller's record across the questions of one run.
struct PromptState {
    DWORD presets[5];      // setting words that preset the answers
    PromptDialog* prompt;
    DWORD skipAll;
    DWORD overwriteAll;
};

// The program-wide overwrite and delete question.
class PromptDialog {
public:
    virtual ~PromptDialog() = default;
    // Nonzero for a yes-type answer (overwrite), 0 for no (skip).
    virtual BOOL Ask(PromptRequest* request, PromptState* state) = 0;
    // Callers release after each question; the object itself lives on.
    virtual void Release() {}
};

class ShellServices {
public:
    virtual ~ShellServices() = default;
    // Writes the text of a file-system error; the buffer is emptied first.
    virtual DWORD GetErrorText(DWORD error, WCHAR* buffer, int capacity) = 0;
    // Never null.
    virtual PromptDialog* GetPromptDialog() = 0;
    // The progress window over the current host window, or null when none
    // can be made.
    virtual ProgressDialog* OpenProgressDialog(HWND owner, DWORD initialRange, BOOL twoBars) = 0;
};

// Installs the shell's services (null = the defaults again); the caller keeps
// ownership.
void SetShellServices(ShellServices* services);

DWORD GetErrorText(DWORD error, WCHAR* buffer, int capacity);
PromptDialog* GetPromptDialog();
ProgressDialog* OpenProgressDialog(HWND owner, DWORD initialRange, BOOL twoBars);
