/*
 * Forwards three calls to the object g_services points at. The pointer starts at the built-in
 * defaults and returns to them when null is installed, so the forwarding functions need no null
 * check. An installed object is not deleted here and must stay alive while it is installed.
 */
#include "base/ShellServices.h"

#include "platform/resources.h"

namespace {

// Skips every question: nothing is overwritten without a prompt to ask.
class SkippingPrompt : public PromptDialog {
public:
    BOOL Ask(PromptRequest* request, PromptState*) override {
        if (request) request->answer = 0;
        return FALSE;
    }
};

class DefaultShellServices : public ShellServices {
public:
    DWORD GetErrorText(DWORD error, WCHAR* buffer, int capacity) override {
        if (!buffer || capacity < 1) return 0;
        // Leaves a terminated, empty text when the system has no message for the code.
        buffer[0] = 0;
        // Inserts are ignored because system texts can hold placeholders such as %1 and no
        // arguments are passed.
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                       buffer, static_cast<DWORD>(capacity), nullptr);
        // The result is 0 with or without a text; only the buffer tells the two apart.
        return 0;
    }
    PromptDialog* GetPromptDialog() override { return &m_prompt; }
    ProgressDialog* OpenProgressDialog(HWND, DWORD, BOOL) override { return nullptr; }

private:
    SkippingPrompt m_prompt;
};

DefaultShellServices g_defaults;
ShellServices* g_services = &g_defaults;

}  // namespace

void SetShellServices(ShellServices* services) { g_services = services ? services : &g_defaults; }

DWORD GetErrorText(DWORD error, WCHAR* buffer, int capacity) {
    return g_services->GetErrorText(error, buffer, capacity);
}

PromptDialog* GetPromptDialog() { return g_services->GetPromptDialog(); }

ProgressDialog* OpenProgressDialog(HWND owner, DWORD initialRange, BOOL twoBars) {
    return g_services->OpenProgressDialog(owner, initialRange, twoBars);
}
