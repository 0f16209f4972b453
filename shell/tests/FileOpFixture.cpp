/*
 * Drives the file engine through ShellFileOperation and plays the user's part. Run fills a request
 * whose owner window is usually the fixture's own; messages sent to that window reach OwnerProc,
 * which logs them and replies from the test's queues, while message boxes go to RecordBox. Both
 * handlers are static and find the running test through s_current, so one fixture can be active at
 * a time, between SetUp and TearDown.
 */
#include "shell/tests/FileOpFixture.h"

#include "shell/RecycleBin.h"

FileOpTest* FileOpTest::s_current = nullptr;

void FileOpTest::SetUp() {
    ShellTest::SetUp();
    s_current = this;
    SetRememberedRecycleChoice(1);
    // The engine's own tests delete for good; the recycle bin's tests turn it on.
    DWORD disabled = 1, percent = 10;
    ReadRecycleSettings(&disabled, &percent, TRUE);
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"FileOpOwner";
    RegisterClassW(&wc);
    owner = CreateWindowExW(0, u"FileOpOwner", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    SetShowMessageHandler(RecordBox);
}

void FileOpTest::TearDown() {
    SetShowMessageHandler(nullptr);
    for (ShellItem* item : m_made) FreeShellItem(item);
    m_made.clear();
    DestroyWindow(owner);
    // The class can be unregistered only once its window is gone; a class left behind would make
    // the next test's RegisterClassW fail.
    UnregisterClassW(u"FileOpOwner", nullptr);
    s_current = nullptr;
    ShellTest::TearDown();
}

ShellItem* FileOpTest::Item(const WCHAR* path) {
    ShellItem* item = nullptr;
    // A failed lookup is reported but does not stop the test, so callers can get null.
    EXPECT_EQ(PathToShellItem(path, &item), S_OK) << platform::ToUtf8(path);
    if (item) m_made.push_back(item);
    return item;
}

DWORD FileOpTest::Run(DWORD operation, std::vector<ShellItem*> items, ShellItem* destination, DWORD flags,
                      HWND window) {
    ShellFileOpRequest request{};
    request.cbSize = sizeof request;
    request.operation = operation;
    request.flags = flags | (callback ? FILEOP_FLAG_CALLBACK : 0);
    // The default of -1 selects the fixture's window, which leaves nullptr free to mean a run
    // without an owner.
    request.ownerWindow = window == reinterpret_cast<HWND>(-1) ? owner : window;
    request.itemCount = static_cast<DWORD>(items.size());
    request.items = items.data();
    request.destination = destination;
    request.callback = callback;
    request.callbackContext = callbackContext;
    return ShellFileOperation(&request);
}

std::vector<RecordedChange> FileOpTest::ChangesOf(DWORD event) const {
    std::vector<RecordedChange> out;
    for (const RecordedChange& c : changes)
        if (c.event == event) out.push_back(c);
    return out;
}

LRESULT FileOpTest::OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FileOpTest* t = s_current;
    if (t && message == WM_FILEOP_CHANGE) {
        const auto* c = reinterpret_cast<const FileOpChange*>(lParam);
        // Null paths are stored as empty strings; hasItem2 keeps a missing second path distinct
        // from an empty one.
        t->changes.push_back({c->event, c->flags, c->item1 ? c->item1 : u"", c->item2 ? c->item2 : u"",
                              c->item2 != nullptr, c->attributes});
        return 0;
    }
    if (t && message == WM_FILEOP_OPTIONS) {
        // Counted before the check below, so requests that get no options count too.
        ++t->optionRequests;
        if (!t->giveOptions) return 0;
        *reinterpret_cast<DWORD*>(lParam) = 20;
        return reinterpret_cast<LRESULT>(&t->options);
    }
    if (t && message == WM_FILEOP_QUESTION) {
        auto* q = reinterpret_cast<FileOpQuestion*>(lParam);
        t->questions.push_back({q->question, q->answers, q->firstPath ? q->firstPath : u"",
                                q->secondPath ? q->secondPath : u""});
        ScriptedAnswer a{FALSE, kKeepAnswers};
        if (!t->answers.empty()) {
            a = t->answers.front();
            t->answers.pop_front();
        }
        if (a.answers != kKeepAnswers) q->answers = a.answers;
        return a.yes;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int FileOpTest::RecordBox(const WCHAR* text, const WCHAR*, UINT flags) {
    FileOpTest* t = s_current;
    if (!t) return IDCANCEL;
    t->boxes.push_back(text ? text : u"");
    if (!t->boxAnswers.empty()) {
        const int a = t->boxAnswers.front();
        t->boxAnswers.pop_front();
        return a;
    }
    // The mask drops icon and default-button bits: MB_YESNO | MB_ICONQUESTION is 0x24, and 0x24 &
    // 0x0F gives 4, MB_YESNO.
    return (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
}
