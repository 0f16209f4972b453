/*
 * Records what the code under test does to progress windows and prompts, and plays back scripted
 * replies. Progress calls go into the log that TestShellServices owns, so the record outlives the
 * window.
 */
#include "base/testing/ShellServicesDouble.h"

#include "platform/wstring.h"

BOOL RecordingProgressDialog::Update(UINT control, DWORD a, DWORD b) {
    m_log->push_back({Call::kUpdate, control, a, b, {}});
    // A negative threshold never cancels. With m_cancelAfterPumps 2 the second Pump returns TRUE,
    // and so does an Update after it; with 0 even an Update before the first Pump does.
    return m_cancelAfterPumps >= 0 && m_pumps >= m_cancelAfterPumps;
}

void RecordingProgressDialog::SetText(UINT control, const WCHAR* text) {
    m_log->push_back({Call::kSetText, control, 0, 0, text ? std::u16string(text) : std::u16string()});
}

BOOL RecordingProgressDialog::Pump() {
    m_log->push_back({Call::kPump, 0, 0, 0, {}});
    ++m_pumps;
    return m_cancelAfterPumps >= 0 && m_pumps >= m_cancelAfterPumps;
}

BOOL ScriptedPromptDialog::Ask(PromptRequest* request, PromptState*) {
    askedPaths.push_back(request && request->path ? request->path : u"");
    askedFlags.push_back(request ? request->flags : 0);
    // Once the script has run out, the caller gets FALSE and answer word 0.
    Answer answer{FALSE, 0};
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    if (request) request->answer = answer.answerWord;
    return answer.result;
}

DWORD TestShellServices::GetErrorText(DWORD error, WCHAR* buffer, int capacity) {
    if (!buffer || capacity < 1) return 0;
    swprintf(buffer, static_cast<size_t>(capacity), u"Error %u", static_cast<unsigned>(error));
    return 0;
}

ProgressDialog* TestShellServices::OpenProgressDialog(HWND, DWORD, BOOL twoBars) {
    openedTwoBars.push_back(twoBars);
    if (refuseWindow) return nullptr;
    return new RecordingProgressDialog(twoBars, &calls, cancelAfterPumps);
}
