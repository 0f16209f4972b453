#pragma once
#include "platform/types.h"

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
