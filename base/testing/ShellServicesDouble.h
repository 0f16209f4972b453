#pragma once
// A stand-in for the file-explorer shell's services in tests: a progress
// window that records every call and can be told to report Cancel, a prompt
// with scripted answers, and error texts "Error <code>".

#include <deque>
#include <string>
#include <vector>

#include "base/ShellServices.h"

class RecordingProgressDialog : public ProgressDialog {
public:
    struct Call {
        enum Kind { kUpdate, kSetText, kPump, kClose } kind;
        UINT control;
        DWORD a;
        DWORD b;
        std::u16string text;
    };

    RecordingProgressDialog(BOOL twoBars, std::vector<Call>* log, int cancelAfterPumps)
        : ProgressDialog(twoBars), m_log(log), m_cancelAfterPumps(cancelAfterPumps) {}
    ~RecordingProgressDialog() override { m_log->push_back({Call::kClose, 0, 0, 0, {}}); }

    BOOL Update(UINT control, DWORD a, DWORD b) override;
    void SetText(UINT control, const WCHAR* text) override;
    BOOL Pump() override;

private:
    std::vector<Call>* m_log;
    int m_cancelAfterPumps;   // -1 never
    int m_pumps = 0;
};

class ScriptedPromptDialog : public PromptDialog {
public:
    struct Answer {
        BOOL result;
        DWORD answerWord;
    };
    BOOL Ask(PromptRequest* request, PromptState* state) override;

    std::deque<Answer> answers;               // taken in order; empty = skip
    std::vector<std::u16string> askedPaths;
    std::vector<DWORD> askedFlags;
};

class TestShellServices : public ShellServices {
public:
    DWORD GetErrorText(DWORD error, WCHAR* buffer, int capacity) override;
    PromptDialog* GetPromptDialog() override { return &prompt; }
    ProgressDialog* OpenProgressDialog(HWND owner, DWORD initialRange, BOOL twoBars) override;

    std::vector<RecordingProgressDialog::Call> calls;   // of every window opened
    std::vector<BOOL> openedTwoBars;
    bool refuseWindow = false;
    int cancelAfterPumps = -1;                           // for windows opened from now on
    ScriptedPromptDialog prompt;
};

// Installs services for the lifetime of a scope.
class ScopedShellServices {
public:
    explicit ScopedShellServices(ShellServices* services) { SetShellServices(services); }
    ~ScopedShellServices() { SetShellServices(nullptr); }
    ScopedShellServices(const ScopedShellServices&) = delete;
    ScopedShellServices& operator=(const ScopedShellServices&) = delete;
};
