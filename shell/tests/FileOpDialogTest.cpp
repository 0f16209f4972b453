// The progress window and the delete and overwrite questions on a headless
// host with the default skin as built: bars, percentages, shortened names,
// speed, Abort, answers for all, disabled buttons for files in ROM and the
// recycle-bin box.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "gui/ButtonElement.h"
#include "gui/Dialog.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/wstring.h"
#include "shell/FileOperation.h"
#include "shell/ProgressWindow.h"
#include "shell/ShellItem.h"
#include "shell/ShellStartup.h"
#include "shell/ShellPromptDialog.h"

namespace {

// Real buttons and labels, as a program's factory makes them.
class DialogFactory : public ElementFactory {
public:
    // Makes an element for a node of the skin's layout. The type number picks the class, the
    // string comes from the language resources, and a type not handled here gives null.
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
        // Starts empty, so a control without a string id gets an empty text and not leftover
        // memory.
        WCHAR text[256] = {};
        if (stringId) LoadResString(stringId, text, 256, nullptr);
        switch (type) {
        case 2048:
        case 2076:
        case 2078: return new Element(nullptr, type, node);
        case 2070: return ButtonElement::ButtonElementForNode(nullptr, 0, text, ButtonElement::kNoColour, 0, node);
        case 2073: return new TextElement(node, nullptr, type, text);
        default: return nullptr;
        }
    }
};

// Puts the built default skin and an ordinary page on the host. The page is the active element
// before a dialog opens, and tests check that it is active again afterwards.
class FileOpDialogs : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        delete skin;
        // Cleared at once because copy_file can throw before the new skin is made, which would
        // leave the pointer dangling.
        skin = nullptr;
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/Default.zpk", Skins() + "/Default.zpk",
                                   std::filesystem::copy_options::overwrite_existing);
        skin = new Skin;
        // The skin must be loaded before the host and the page are made: the page's layout is
        // looked up in it.
        ASSERT_TRUE(skin->Load(u"Default", &m_factory));
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
        MakeHost();
        LayoutNode* node = FindSkinLayout(skin, "SampleWnd");
        ASSERT_NE(node, nullptr);
        page = new Dialog(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
    }
    void TearDown() override {
        // The handler is global and would outlast the test. The questions fixture installs one and
        // relies on this line to take it away.
        SetShowMessageHandler(nullptr);
        HostTestDevice::TearDown();
        ResetLanguageForTests();
    }
    // A question mark stands for no label or no text, so a failed lookup cannot pass for a label
    // that was cleared to an empty string.
    static std::u16string TextOf(TextElement* label) { return label && label->GetText() ? label->GetText() : u"?"; }
    // The percentage is a label among the bar's children; the first text element found is taken. A
    // null bar gives the question mark too.
    static std::u16string PercentOf(ProgressBar* bar) {
        for (int i = 0; bar && i < bar->GetChildCount(); ++i)
            if (auto* label = dynamic_cast<TextElement*>(bar->GetChild(i))) return TextOf(label);
        return u"?";
    }

    // Load is given its address, so it is a member and not a local of SetUp.
    DialogFactory m_factory;
};

// Follows both bars through the update commands: setting position and range, single and larger
// steps, values out of range, and then the texts around them.
TEST_F(FileOpDialogs, BarsFollowTheProgressMessages) {
    // TRUE asks for the second bar, the one for the current file.
    ShellProgressDialog* dialog = OpenShellProgressDialog(window, 1000, TRUE);
    ASSERT_NE(dialog, nullptr);
    ProgressWindow* w = dialog->GetWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(host->GetActiveElement(), w);
    ProgressBar* overall = w->GetBar(0);
    ProgressBar* file = w->GetBar(1);
    ASSERT_NE(overall, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(overall->GetRange(), 1000u);   // the initial range

    dialog->Update(kProgressOverallBar, 150, 100);
    // Position 150 lies above the range of 100 and is cut down to it.
    EXPECT_EQ(overall->GetPos(), 100u);
    EXPECT_EQ(PercentOf(overall), u"100%");
    dialog->Update(kProgressItemBar, 0, 10);
    // 0xFFFFFFFF is not taken as an amount: each such step moves the bar by one, so three of them
    // give 3.
    for (int i = 0; i < 3; ++i) dialog->Update(kProgressItemStep, 0xFFFFFFFFu, 0);
    EXPECT_EQ(file->GetPos(), 3u);
    dialog->Update(kProgressItemStep, 4, 1);
    EXPECT_EQ(file->GetPos(), 7u);
    dialog->Update(kProgressItemStep, 11, 1);   // above the range: ignored
    // A step larger than the range of 10 is dropped, not cut: the bar stays at 7 and does not jump
    // to the end.
    EXPECT_EQ(file->GetPos(), 7u);
    dialog->Update(kProgressItemBar, 5, static_cast<DWORD>(-1));   // keeps the range
    EXPECT_EQ(file->GetRange(), 10u);
    // Position 5 of the kept range of 10.
    EXPECT_EQ(PercentOf(file), u"50%");
    // Large ranges fill by 64-bit products (200 x 2^30 does not fit 32 bits).
    dialog->Update(kProgressOverallBar, 0x40000000u, 0x7FFFFFFFu);
    EXPECT_EQ(PercentOf(overall), u"50%");
    // 2^30 of 2^31 - 1 is a hair over one half, so a 200-pixel bar is filled for 100.
    EXPECT_EQ(overall->FilledWidth(200), 100);

    dialog->SetText(kProgressOverallCaption, u"From");
    // A caption is given a colon when it is set, but an empty one stays empty; the title further
    // down is shown as it is.
    EXPECT_EQ(TextOf(w->GetLabel(PROGRESS_ID_TEXT1)), u"From:");
    dialog->SetText(kProgressOverallCaption, u"");
    EXPECT_EQ(TextOf(w->GetLabel(PROGRESS_ID_TEXT1)), u"");
    dialog->SetText(kProgressTitle, u"Copy files...");
    EXPECT_EQ(TextOf(w->GetLabel(PROGRESS_ID_TITLE)), u"Copy files...");

    EXPECT_TRUE(dialog->Close());
    // Only the call that really closes the window answers TRUE. The object lives on after that and
    // still has to be deleted.
    EXPECT_FALSE(dialog->Close());
    EXPECT_EQ(host->GetActiveElement(), page);
    delete dialog;
}

// The end of a path holds the file's name, so a path that is too long loses its beginning.
TEST_F(FileOpDialogs, LongNamesAreShortenedFromTheLeft) {
    ShellProgressDialog* dialog = OpenShellProgressDialog(window, 100, FALSE);
    ASSERT_NE(dialog, nullptr);
    ProgressWindow* w = dialog->GetWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetBar(1), nullptr);   // one bar
    const int longest = w->GetLongestName();
    // The dots take 3 characters; the substring below needs a limit above that.
    ASSERT_GT(longest, 3);
    std::u16string path = u"\\";
    while (static_cast<int>(path.size()) <= longest + 10) path += u"Folder\\";
    path += u"picture.jpg";
    dialog->SetText(kProgressOverallText, path.c_str());
    const std::u16string shown = TextOf(w->GetLabel(PROGRESS_ID_NAME1));
    // The dots and the last longest - 3 characters together make exactly the longest length.
    EXPECT_EQ(shown, u"..." + path.substr(path.size() - static_cast<size_t>(longest - 3)));
    dialog->SetText(kProgressItemText, u"\\short.txt");
    EXPECT_EQ(TextOf(w->GetLabel(PROGRESS_ID_NAME2)), u"\\short.txt");
    delete dialog;
}

// The speed is worked out from bytes and the test clock, and an Abort, once seen, is reported by
// later calls as well.
TEST_F(FileOpDialogs, SpeedAndAbort) {
    ShellProgressDialog* dialog = OpenShellProgressDialog(window, 100, FALSE);
    ASSERT_NE(dialog, nullptr);
    ProgressWindow* w = dialog->GetWindow();
    ASSERT_NE(w, nullptr);
    dialog->Update(kProgressResetSpeed, 0, 0);
    platform::AdvanceClock(2500);
    dialog->Update(kProgressAddBytes, 1000 * 1024, 0);
    // 1000 * 1024 bytes are 1000 kB; over the 2.5 seconds the clock was moved that makes 400.0
    // kB/s. The reset above sets the starting point for both.
    EXPECT_EQ(TextOf(w->GetLabel(PROGRESS_ID_SPEED)), u"Speed (400.0 kB/s)");
    dialog->Update(kProgressResetSpeed, 0, 0);
    EXPECT_EQ(TextOf(w->GetLabel(PROGRESS_ID_SPEED)), u"");

    EXPECT_FALSE(dialog->Pump());
    // The command only waits in the host's queue; it takes the next Pump to handle it.
    PostMessageW(window, WM_COMMAND, PROGRESS_ID_ABORT, 0);
    EXPECT_TRUE(dialog->Pump());
    EXPECT_TRUE(dialog->Update(kProgressOverallStep, 1, 1));   // stays cancelled
    EXPECT_TRUE(w->IsVisible());                           // Abort only reports
    delete dialog;
    // Deleting without a Close must also take the window away and give the page back its place.
    EXPECT_EQ(host->GetActiveElement(), page);
}

TEST_F(FileOpDialogs, WithoutAHostThereIsNoWindowAndNothingIsCancelled) {
    DestroyHost();
    // An object comes back even without a host, so callers can go through the same calls; each of
    // them answers FALSE, which never reads as a cancel.
    ShellProgressDialog* dialog = OpenShellProgressDialog(nullptr, 100, TRUE);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetWindow(), nullptr);
    EXPECT_FALSE(dialog->Update(kProgressOverallBar, 5, 10));
    EXPECT_FALSE(dialog->Pump());
    EXPECT_FALSE(dialog->Close());
    delete dialog;
}

// ---- Questions -----------------------------------------------------------------

std::vector<std::u16string> g_boxes;
// Answers for the coming message boxes, taken from the front.
std::deque<int> g_boxAnswers;
// Stands in for the message box: notes the text and gives the next prepared answer. With none left
// it says No, so a box the test did not expect cannot approve a deletion.
int RecordBox(const WCHAR* text, const WCHAR*, UINT) {
    g_boxes.push_back(text);
    if (g_boxAnswers.empty()) return IDNO;
    const int a = g_boxAnswers.front();
    g_boxAnswers.pop_front();
    return a;
}

// Runs the prompts without a user: message boxes go to RecordBox, and dialog buttons are commands
// posted beforehand.
class FileOpQuestions : public FileOpDialogs {
protected:
    void SetUp() override {
        FileOpDialogs::SetUp();
        // The records are globals, as the handler is a plain function, so what an earlier test
        // left must go first.
        g_boxes.clear();
        g_boxAnswers.clear();
        SetShowMessageHandler(RecordBox);
    }
    // The first path is the file that would be deleted or overwritten, the second the source of a
    // copy. answers carries what an earlier question returned, so that a run can remember its
    // answers for all.
    static FileOpQuestion Question(DWORD bits, const WCHAR* first, const WCHAR* second = nullptr, DWORD answers = 0) {
        FileOpQuestion q{};
        q.cbSize = sizeof q;
        q.question = bits;
        q.answers = answers;
        q.firstPath = first;
        q.secondPath = second;
        q.kind = 16;
        return q;
    }
    // The commands are queued before the question opens and are taken by its modal loop, in order.
    // The last must be one that ends the dialog, unless no dialog is expected at all.
    DWORD Ask(FileOpQuestion* q, std::initializer_list<UINT> commands, const DWORD* settings = kAskAll) {
        for (UINT c : commands) PostMessageW(window, WM_COMMAND, c, 0);
        return GetShellPromptDialog()->AskQuestion(q, settings);
    }
    // One entry for each kind of question, where 1 means ask. The entry at index 2 covers
    // deletion, as the test below shows by clearing it.
    static constexpr DWORD kAskAll[4] = {1, 1, 1, 1};
};

TEST_F(FileOpQuestions, ASingleDeletionAsksWithAMessageBox) {
    FileOpQuestion q = Question(FILEOP_ASK_DELETE | FILEOP_ASK_NO_RECYCLE_CHOICE, u"\\My Documents\\a.jpg");
    EXPECT_EQ(Ask(&q, {}), PROMPT_NO);
    // No answer was prepared, so the box said No. For a single file that ends the whole run, not
    // just this file.
    EXPECT_EQ(q.answers, FILEOP_ANSWER_CANCEL);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], u"Do you really want to delete file 'a.jpg' ?");
    g_boxAnswers = {IDYES};
    q = Question(FILEOP_ASK_DELETE | FILEOP_ASK_NO_RECYCLE_CHOICE | FILEOP_ASK_READ_ONLY, u"\\b.txt");
    // The read-only bit changes the wording, and Yes is enough to go on.
    EXPECT_EQ(Ask(&q, {}), PROMPT_YES);
    EXPECT_EQ(g_boxes[1], u"File 'b.txt' is READ-ONLY!\nDo you want to delete it anyway?");
    // Deleting allowed by the settings: not asked.
    const DWORD noDeleteQuestion[4] = {1, 1, 0, 1};
    q = Question(FILEOP_ASK_DELETE | FILEOP_ASK_NO_RECYCLE_CHOICE, u"\\c.txt");
    EXPECT_EQ(Ask(&q, {}, noDeleteQuestion), PROMPT_YES);
    // Still the two boxes from before: the permission came from the settings.
    EXPECT_EQ(g_boxes.size(), 2u);
    // A file in ROM can only stay, whatever the settings allow.
    const DWORD allowAll[4] = {0, 0, 0, 0};
    q = Question(FILEOP_ASK_DELETE | FILEOP_ASK_NO_RECYCLE_CHOICE | FILEOP_ASK_IN_ROM, u"\\Windows\\rom.dll");
    EXPECT_EQ(Ask(&q, {}, allowAll), PROMPT_NO);
    // Refused, but not cancelled, so the run can go on with its next file. The box only informs.
    EXPECT_NE(q.answers, FILEOP_ANSWER_CANCEL);
    EXPECT_EQ(g_boxes.back(), u"File 'rom.dll' is in ROM memory!\nYou cannot delete it.");
}

// An answer for all is remembered as the bits of the question it was given to, and holds for later
// questions only as far as those bits reach.
TEST_F(FileOpQuestions, OverwriteForAllAnswersTheQuestionsKind) {
    const DWORD bits = FILEOP_ASK_OVERWRITE | FILEOP_ASK_SEVERAL;
    FileOpQuestion q = Question(bits, u"\\Dst\\a.jpg", u"\\Src\\a.jpg");
    EXPECT_EQ(Ask(&q, {4284}), PROMPT_YES);
    EXPECT_EQ(q.answers, bits);
    // The caller hands the answers back: the same kind is not asked again...
    FileOpQuestion again = Question(bits, u"\\Dst\\b.jpg", u"\\Src\\b.jpg", q.answers);
    // Nothing is posted, so a dialog would have no command to end it; the answer must come from
    // the remembered bits alone.
    EXPECT_EQ(Ask(&again, {}), PROMPT_YES);
    // ...but a read-only file is.
    FileOpQuestion readOnly = Question(bits | FILEOP_ASK_READ_ONLY, u"\\Dst\\c.jpg", u"\\Src\\c.jpg", q.answers);
    // The read-only bit is not among the remembered ones, so the question comes up again and Skip
    // is there to answer it.
    EXPECT_EQ(Ask(&readOnly, {4204}), PROMPT_NO);
    EXPECT_NE(readOnly.answers, FILEOP_ANSWER_CANCEL);
    EXPECT_NE(readOnly.answers & FILEOP_ASK_READ_ONLY, FILEOP_ASK_READ_ONLY);   // a plain Skip is for this file only
    // Cancel ends the run.
    FileOpQuestion cancelled = Question(FILEOP_ASK_OVERWRITE, u"\\Dst\\d.jpg", u"\\Src\\d.jpg");
    EXPECT_EQ(Ask(&cancelled, {IDCANCEL}), PROMPT_NO);
    EXPECT_EQ(cancelled.answers, FILEOP_ANSWER_CANCEL);
}

TEST_F(FileOpQuestions, FilesInRomCanOnlyBeSkipped) {
    // The overwrite buttons do nothing; Skip ends the question.
    FileOpQuestion q = Question(FILEOP_ASK_OVERWRITE | FILEOP_ASK_IN_ROM, u"\\Windows\\x.dll", u"\\Src\\x.dll");
    // The first two commands would answer yes if they were accepted. The result is No because only
    // 4204 gets through.
    EXPECT_EQ(Ask(&q, {4288, 4284, 4204}), PROMPT_NO);
    EXPECT_NE(q.answers, FILEOP_ANSWER_CANCEL);
    FileOpQuestion d = Question(FILEOP_ASK_DELETE | FILEOP_ASK_SEVERAL | FILEOP_ASK_IN_ROM, u"\\Windows\\y.dll");
    // The same for deletion: 4325 and 4285 are passed over, and Cancel, unlike Skip, marks the run
    // as ended.
    EXPECT_EQ(Ask(&d, {4325, 4285, IDCANCEL}), PROMPT_NO);
    EXPECT_EQ(d.answers, FILEOP_ANSWER_CANCEL);
}

TEST_F(FileOpQuestions, TheRecycleBinBoxMeansWhatItSays) {
    // The bin is to be used: the box "Do not use Recycle Bin" starts clear;
    // ticking it and deleting reports that the bin is not to be used.
    const DWORD bits = FILEOP_ASK_DELETE | FILEOP_ASK_SEVERAL | FILEOP_ASK_RECYCLE;
    FileOpQuestion q = Question(bits, u"\\a.txt");
    // 4227 ticks the box and 4325 deletes. The choice comes back in the question's own bits, not
    // in its answers.
    EXPECT_EQ(Ask(&q, {4227, 4325}), PROMPT_YES);
    EXPECT_EQ(q.question & FILEOP_ASK_RECYCLE, 0u);
    FileOpQuestion kept = Question(bits, u"\\b.txt");
    EXPECT_EQ(Ask(&kept, {4325}), PROMPT_YES);
    EXPECT_EQ(kept.question & FILEOP_ASK_RECYCLE, FILEOP_ASK_RECYCLE);
    // The base library's question goes through the same prompt.
    PromptRequest request{sizeof(PromptRequest), FILEOP_ASK_OVERWRITE, 0, u"\\x.jpg", {}};
    PostMessageW(window, WM_COMMAND, 4288, 0);
    // The simpler request gives back only yes or no.
    EXPECT_TRUE(GetShellPromptDialog()->Ask(&request, nullptr));
}

// The engine with a program's owner window: it asks for the owner's
// options, then through the prompt; the progress window comes and goes.
FileOpOptions g_options{{1, 1, 1, 1, 0}};
// Counts the change messages that reach the owner.
int g_changes = 0;
// The host window the commands are posted to; the owner's window procedure is a free function and
// cannot reach the fixture.
HWND g_host = nullptr;
// Plays the program that started the operation: it supplies the options when asked and counts the
// changes it is told about.
LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_FILEOP_OPTIONS) {
        // Asked just before the first question: its answer waits in the queue
        // ("Overw. All" answers the other seven too).
        PostMessageW(g_host, WM_COMMAND, 4284, 0);
        *reinterpret_cast<DWORD*>(lParam) = 20;
        // The pointer is the message's result and is used after this call returns, so the options
        // are global and not local.
        return reinterpret_cast<LRESULT>(&g_options);
    }
    if (message == WM_FILEOP_CHANGE) {
        ++g_changes;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Eight files meet eight of the same name. One queued answer must carry the whole run from the
// options message through the prompt to the last file.
TEST_F(FileOpQuestions, TheEngineAsksThroughTheOwnersOptionsAndThePrompt) {
    // The handlers must be in place before the paths below are turned into items; ShutdownShell at
    // the end is the counterpart.
    InitShellHandlers(nullptr, nullptr, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"OptionsOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, u"OptionsOwner", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    auto put = [&](const std::string& relative, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative, std::ios::binary) << content;
    };
    // Each name exists on both sides with different content, so each copy runs into the overwrite
    // question and its outcome can be read from the target.
    for (int i = 0; i < 8; ++i) {
        put("Src/" + std::to_string(i) + ".txt", "new");
        put("Dst/" + std::to_string(i) + ".txt", "old");
    }
    std::vector<ShellItem*> items;
    for (int i = 0; i < 8; ++i) {
        ShellItem* item = nullptr;
        PathToShellItem(platform::FromUtf8("\\Src\\" + std::to_string(i) + ".txt").c_str(), &item);
        items.push_back(item);
    }
    ShellItem* destination = nullptr;
    PathToShellItem(u"\\Dst", &destination);
    g_host = window;
    // The request only points to the items and the destination; they stay the test's own and are
    // freed after the run.
    ShellFileOpRequest request{sizeof request, FILEOP_COPY, 0, owner, 8, items.data(), destination, nullptr, 0};
    g_changes = 0;
    EXPECT_EQ(ShellFileOperation(&request), 0u);
    for (int i = 0; i < 8; ++i) {
        std::ifstream in(root + "/Dst/" + std::to_string(i) + ".txt");
        std::string text;
        in >> text;
        EXPECT_EQ(text, "new") << i;
    }
    // One change message for each file replaced.
    EXPECT_EQ(g_changes, 8);
    EXPECT_EQ(host->GetActiveElement(), page);   // the progress window is gone
    for (ShellItem* item : items) FreeShellItem(item);
    FreeShellItem(destination);
    // The window goes before its class, because a class that still has windows cannot be
    // unregistered.
    DestroyWindow(owner);
    UnregisterClassW(u"OptionsOwner", nullptr);
    ShutdownShell(FALSE);
}

}  // namespace
