#pragma once
// The program-wide overwrite and delete question: a yes/no message box for
// one simple deletion, else the skinned "PromptDelete" or "PromptOverwrite"
// dialog with the files concerned, skipping, resuming, answers for all
// remaining items and cancelling. Which questions are answered for good is
// reported in the request; remembering them is the caller's.

#include "base/PromptDialog.h"
#include "shell/FileOperation.h"

// End codes of the question dialogs; PROMPT_END_ALL marks the "All" buttons.
constexpr UINT PROMPT_END_ACTION = 1;
constexpr UINT PROMPT_END_SKIP = 2;
constexpr UINT PROMPT_END_RESUME = 4;
constexpr UINT PROMPT_END_CANCEL = 8;
constexpr UINT PROMPT_END_ALL = 0x100;

// Results of AskQuestion.
constexpr DWORD PROMPT_NO = 0;
constexpr DWORD PROMPT_YES = 1;
constexpr DWORD PROMPT_RESUME = 4;

class ShellPromptDialog : public PromptDialog {
public:
    // settings: the owner's four confirmation words (0 = allowed without
    // asking). Answers PROMPT_NO (also for cancel: answers all ones), YES or
    // RESUME; updates the answers and the recycle-bin bit of the question.
    DWORD AskQuestion(FileOpQuestion* request, const DWORD* settings);
    // The base library's question (an overwrite of one path).
    BOOL Ask(PromptRequest* request, PromptState* state) override;
    void Release() override {}
};

ShellPromptDialog* GetShellPromptDialog();
