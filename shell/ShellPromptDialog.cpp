/*
 * Decides whether a file may be deleted, overwritten or resumed, and asks the user when settings
 * and earlier answers do not settle it. AskQuestion gathers the permitted bits in the request's
 * answers and usually returns at once when they cover the question; otherwise it shows a message
 * box or runs a PromptWindow. The window ends with a code that AskQuestion turns into a result,
 * and the recycle-bin choice travels back in the question's bits. Ask leads the base library's
 * simpler request down the same path.
 */
#include "shell/ShellPromptDialog.h"

#include <cstring>

#include "base/MessagePump.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "base/WaitCursor.h"
#include "gui/BindingEntry.h"
#include "gui/ButtonElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/PopupDialog.h"
#include "gui/Skin.h"
#include "gui/TextElement.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/FileErrors.h"

namespace {

constexpr UINT kPanel = 2048, kButton = 2070, kLabel = 2073;
constexpr UINT kSourcePanel = 4211, kDestinationPanel = 4216, kRecycleBox = 4227, kWithLabel = 5506;
constexpr UINT kOnePanel = 12345, kSeveralPanel = 12346;

// The third value is the id that FindById, Disable and OnCommand work with, so an id changed here
// must be changed there too. The Question label has 0 and is found by its name.
BindingEntry g_deleteTable[] = {
    {kLabel, "Title", 0, 5494, 0, nullptr},
    {kLabel, "Question", 0, 0, 0, nullptr},
    {kPanel, "SrcFile", kSourcePanel, 0, 0, nullptr},
    {kButton, "UseRecBin", kRecycleBox, 4227, 0, nullptr},
    {kButton, "Action", 4325, 4325, 0, nullptr},
    {kButton, "ActionAll", 4285, 4285, 0, nullptr},
    {kButton, "Skip", 4204, 4204, 0, nullptr},
    {kButton, "SkipAll", 4205, 4205, 0, nullptr},
    {kButton, "Cancel", IDCANCEL, 15003, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

BindingEntry g_overwriteTable[] = {
    {kPanel, "OneFileAction", kOnePanel, 0, 0, nullptr},
    {kPanel, nullptr, kSeveralPanel, 0, 0, nullptr},
    {kLabel, "Title", 0, 5495, 0, nullptr},
    {kLabel, "Question", 0, 0, 0, nullptr},
    {kPanel, "SrcFile", kSourcePanel, 0, 0, nullptr},
    {kPanel, "DstFile", kDestinationPanel, 0, 0, nullptr},
    {kLabel, "with", kWithLabel, 5506, 0, nullptr},
    {kButton, "Action", 4288, 4288, 0, nullptr},
    {kButton, "ActionAll", 4284, 4284, 0, nullptr},
    {kButton, "Skip", 4204, 4204, 0, nullptr},
    {kButton, "SkipAll", 4205, 4205, 0, nullptr},
    {kButton, "Resume", 4206, 4206, 0, nullptr},
    {kButton, "ResumeAll", 4207, 4207, 0, nullptr},
    {kButton, "Cancel", IDCANCEL, 15003, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

void SetLabel(Element* element, const WCHAR* text) {
    // The cast gives null for a missing element or one of another type, so a layout without the
    // label is simply passed over.
    if (auto* label = dynamic_cast<TextElement*>(element)) label->SetText(text);
}

// Disables every element of the id (both button rows of a layout carry the same ids).
void Disable(Element* root, UINT id) {
    if (!root) return;
    if (root->GetCommandId() == id) {
        if (auto* button = dynamic_cast<ButtonElement*>(root)) button->ModifyState(ELEMENT_DISABLED, 0);
        else root->ModifyStyle(0, ELEMENT_DISABLED, 0);
    }
    for (int i = 0; i < root->GetChildCount(); ++i) Disable(root->GetChild(i), id);
}

// The question window of one prompt.
class PromptWindow : public PopupDialog {
public:
    PromptWindow(LayoutNode* node, const FileOpQuestion* request, bool deleting)
        : PopupDialog(node), m_request(request), m_deleting(deleting) {
        // The box says "Do not use Recycle Bin": ticked when the bin is not to be used.
        m_doNotRecycle = !(request->question & FILEOP_ASK_RECYCLE);
    }

    void OnCreate(Element* parent) override {
        PopupDialog::OnCreate(parent);
        const DWORD q = m_request->question;
        const bool several = (q & FILEOP_ASK_SEVERAL) != 0;
        if (Element* one = FindById(kOnePanel)) one->Show(!several);
        if (Element* many = FindById(kSeveralPanel)) many->Show(several);
        // The first match wins: a deletion marked both not empty and read-only asks with 5500, not
        // 5502.
        UINT questionId;
        if (m_deleting)
            questionId = (q & FILEOP_ASK_NOT_EMPTY) ? 5500 : (q & FILEOP_ASK_IN_ROM) ? 5501
                                                           : (q & FILEOP_ASK_READ_ONLY) ? 5502 : 5503;
        else
            questionId = (q & FILEOP_ASK_READ_ONLY) ? 5504 : 5512;
        WCHAR text[256];
        SetLabel(FindByName("Question", kLabel, 1), LoadResString(questionId, text, 256, nullptr));
        ShowPath(FindById(kSourcePanel), m_request->firstPath);
        ShowPath(FindById(kDestinationPanel), m_request->secondPath);
        if (!m_request->secondPath)
            if (Element* with = FindById(kWithLabel)) with->Show(0);
        // The box belongs to deletions only. Its tick is set even while it stays hidden, and
        // DoNotRecycle then answers the value taken from the request.
        if (Element* box = FindById(kRecycleBox)) {
            const bool offered = m_deleting && !(q & FILEOP_ASK_NO_RECYCLE_CHOICE);
            box->Show(offered);
            if (auto* button = dynamic_cast<ButtonElement*>(box)) button->SetChecked(m_doNotRecycle);
        }
        if (q & FILEOP_ASK_IN_ROM) {
            // A file in ROM can be skipped, never deleted or overwritten.
            Disable(this, m_deleting ? 4325 : 4288);
            Disable(this, m_deleting ? 4285 : 4284);
        }
        if (!(q & FILEOP_ASK_RESUME)) {
            Disable(this, 4206);
            Disable(this, 4207);
        }
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const UINT id = LOWORD(wParam);
        switch (id) {
        case 4325:
        case 4288: return End(PROMPT_END_ACTION, id);
        case 4285:
        case 4284: return End(PROMPT_END_ACTION | PROMPT_END_ALL, id);
        case 4204: return End(PROMPT_END_SKIP, id);
        case 4205: return End(PROMPT_END_SKIP | PROMPT_END_ALL, id);
        case 4206: return End(PROMPT_END_RESUME, id);
        case 4207: return End(PROMPT_END_RESUME | PROMPT_END_ALL, id);
        case IDCANCEL: return End(PROMPT_END_CANCEL, id);
        case kRecycleBox: {
            // A notification that names neither state flips the value. The button is set
            // afterwards in each case, so that the tick and the member agree.
            const WORD how = HIWORD(wParam);
            if (how == BUTTON_NOW_CHECKED) m_doNotRecycle = true;
            else if (how == BUTTON_NOW_UNCHECKED) m_doNotRecycle = false;
            else m_doNotRecycle = !m_doNotRecycle;
            if (auto* button = dynamic_cast<ButtonElement*>(FindById(kRecycleBox))) button->SetChecked(m_doNotRecycle);
            return 1;
        }
        default: return PopupDialog::OnCommand(wParam, lParam);
        }
    }

    bool DoNotRecycle() const { return m_doNotRecycle; }

private:
    BOOL End(UINT code, UINT id) {
        // Without a button of this id the dialog still ends, so an IDCANCEL command works even in
        // a layout that has no such button.
        Element* button = FindById(id);
        if (button && (button->GetStyle() & ELEMENT_DISABLED)) return 1;   // a disabled button does nothing
        EndDialog(code);
        return 1;
    }

    static void ShowPath(Element* panel, const WCHAR* path) {
        if (!panel) return;
        if (!path) {
            panel->Show(0);
            return;
        }
        Element* folder = panel->FindByName("Path", kLabel, 1);
        Element* file = panel->FindByName("File", kLabel, 1);
        const WCHAR* slash = wcsrchr(path, u'\\');
        if (!slash || !file) {
            SetLabel(folder, path);
            return;
        }
        WCHAR head[MAX_PATH];
        const size_t n = static_cast<size_t>(slash - path);
        // lstrcpynW counts the terminator, hence n + 1. For \Temp\a.txt n is 5, so the folder
        // label gets \Temp and the file label a.txt. For \a.txt n is 0 and the folder is shown as
        // a single backslash. A folder longer than MAX_PATH - 1 characters is cut.
        lstrcpynW(head, path, static_cast<int>((n < MAX_PATH - 1 ? n : MAX_PATH - 1) + 1));
        SetLabel(folder, n ? head : u"\\");
        SetLabel(file, slash + 1);
    }

    const FileOpQuestion* m_request;
    bool m_deleting;
    bool m_doNotRecycle = false;
};

// Runs the question's dialog; 0 when it could not be shown.
UINT RunPromptWindow(FileOpQuestion* request, bool deleting, bool* doNotRecycle) {
    Skin* skin = Framework().GetCurrentSkin();
    const char* name = deleting ? "PromptDelete" : "PromptOverwrite";
    LayoutNode* node = skin && skin->GetRootNode() ? skin->FindChildNode(name, LAYOUT_POPUP, nullptr, LAYOUT_POPUP)
                                                   : nullptr;
    // No end code is 0, so AskQuestion can tell a missing layout from a button.
    if (!node) return 0;
    HWND foreground = GetForegroundWindow();
    UINT code = 0;
    {
        // The inner block destroys the window and the wait cursor before the former foreground
        // window is brought back.
        WaitCursor wait(TRUE);
        PromptWindow window(node, request, deleting);
        code = window.Run(nullptr, deleting ? g_deleteTable : g_overwriteTable);
        *doNotRecycle = window.DoNotRecycle();
    }
    if (foreground && foreground != GetForegroundWindow()) SetForegroundWindow(foreground);
    PumpMessages();
    return code;
}

}  // namespace

DWORD ShellPromptDialog::AskQuestion(FileOpQuestion* request, const DWORD* settings) {
    static const DWORD kAskAll[4] = {1, 1, 1, 1};
    if (!request) return PROMPT_NO;
    if (!settings) settings = kAskAll;
    DWORD& answers = request->answers;
    const DWORD q = request->question;
    // This bit describes the request and asks nothing. Unless it counts as answered, the test (q &
    // answers) == q could not hold for several files.
    answers |= FILEOP_ASK_SEVERAL;
    if (q & FILEOP_ASK_DELETE) {
        // A setting of 0 marks its question as answered: word 0 stands for items that are not
        // empty, 1 for overwriting, 2 for deleting and 3 for read-only files.
        if (!settings[0]) answers |= FILEOP_ASK_NOT_EMPTY;
        if (!settings[3]) answers |= FILEOP_ASK_READ_ONLY;   // a file in ROM is never allowed unasked
        if (!settings[2]) answers |= FILEOP_ASK_DELETE;
        // The recycle-bin bits carry options, not questions. Copied into the answers, they cannot
        // force a dialog by themselves.
        answers |= q & (FILEOP_ASK_NO_RECYCLE_CHOICE | FILEOP_ASK_RECYCLE);
        // The message box serves a deletion with neither the several nor the recycle bit, as long
        // as one of its bits is still unanswered.
        if (!(q & (FILEOP_ASK_SEVERAL | FILEOP_ASK_RECYCLE)) && (q & answers) != q) {
            WCHAR name[MAX_PATH] = {};
            if (request->firstPath) {
                const WCHAR* slash = wcsrchr(request->firstPath, u'\\');
                lstrcpynW(name, slash ? slash + 1 : request->firstPath, MAX_PATH);
            }
            const bool rom = (q & FILEOP_ASK_IN_ROM) != 0;
            const UINT format = (q & FILEOP_ASK_NOT_EMPTY) ? 4294 : rom ? 4295 : (q & FILEOP_ASK_READ_ONLY) ? 4296 : 4297;
            WCHAR text[600], caption[128];
            FormatFileText(text, 600, format, name);
            LoadResString(5494, caption, 128, nullptr);
            if (rom) {
                // Nothing to choose: the file stays.
                ShowMessage(text, caption, MB_OK | MB_ICONEXCLAMATION);
                return PROMPT_NO;
            }
            if (ShowMessage(text, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
                // A "No" here counts as the dialog's Cancel, not as its Skip, which does not set
                // the cancel value.
                answers = FILEOP_ANSWER_CANCEL;
                return PROMPT_NO;
            }
            return PROMPT_YES;
        }
        // A file in ROM goes on to the dialog even when all its bits are answered.
        if ((q & FILEOP_ASK_IN_ROM) == 0 && (q & answers) == q) return PROMPT_YES;
    } else if (q & FILEOP_ASK_OVERWRITE) {
        if (!settings[3]) answers |= FILEOP_ASK_READ_ONLY | FILEOP_ASK_IN_ROM;
        if (!settings[1]) answers |= FILEOP_ASK_OVERWRITE;
        // An offered resume is asked about even when the other bits are answered, because the user
        // has to choose between resuming, overwriting and skipping.
        if ((q & answers) == q && !(q & FILEOP_ASK_RESUME)) return PROMPT_YES;
    } else if ((q & answers) == q) {
        return PROMPT_YES;
    }
    // Starts from the request's own bit, so that a dialog that could not be shown leaves the
    // question unchanged below.
    bool doNotRecycle = !(q & FILEOP_ASK_RECYCLE);
    const UINT code = RunPromptWindow(request, (q & FILEOP_ASK_DELETE) != 0, &doNotRecycle);
    if (q & FILEOP_ASK_DELETE) {
        if (doNotRecycle) request->question &= ~FILEOP_ASK_RECYCLE;
        else request->question |= FILEOP_ASK_RECYCLE;
    }
    if (code == 0) return PROMPT_NO;   // no dialog could be shown: the cautious answer
    if ((code & 0xFF) == PROMPT_END_CANCEL) {
        answers = FILEOP_ANSWER_CANCEL;
        return PROMPT_NO;
    }
    // Taken after the recycle-bin bit was updated, so the stored answers include that choice.
    // "Skip all" and "Resume all" store the same bits as "Action all"; only the returned result
    // tells them apart.
    if (code & PROMPT_END_ALL) answers = request->question;
    // The mask drops PROMPT_END_ALL: "Resume all" ends with 0x104, which becomes 4,
    // PROMPT_END_RESUME.
    switch (code & 0xFF) {
    case PROMPT_END_ACTION: return PROMPT_YES;
    case PROMPT_END_RESUME: return PROMPT_RESUME;
    default: return PROMPT_NO;
    }
}

BOOL ShellPromptDialog::Ask(PromptRequest* request, PromptState* state) {
    if (!request) return 0;
    // Zero-filled, so secondPath is null and the window hides the destination panel and the "with"
    // label.
    FileOpQuestion question{};
    question.cbSize = sizeof question;
    question.question = request->flags;
    question.answers = request->answer;
    question.firstPath = request->path;
    question.kind = 16;
    const DWORD result = AskQuestion(&question, state ? state->presets : nullptr);
    // Copied back after a refusal too, since the answers are what tells a cancel from a plain no.
    request->answer = question.answers;
    return result != PROMPT_NO;
}

ShellPromptDialog* GetShellPromptDialog() {
    static ShellPromptDialog prompt;
    return &prompt;
}
