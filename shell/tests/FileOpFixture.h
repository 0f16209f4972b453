#pragma once
// A device with the shell set up and an owner window that answers the file
// engine's questions from a script, hands out options when told to, and
// records every change notice; message boxes are recorded and answered from
// a script too.

#include <deque>
#include <string>
#include <vector>

#include "base/ShowMessage.h"
#include "platform/windows.h"
#include "shell/FileOperation.h"
#include "shell/ShellItem.h"
#include "shell/tests/ShellFixture.h"

struct RecordedChange {
    DWORD event;
    DWORD flags;
    std::u16string item1;
    std::u16string item2;
    bool hasItem2;
    DWORD attributes;
};

struct RecordedQuestion {
    DWORD question;
    DWORD answersIn;
    std::u16string first;
    std::u16string second;
};

struct ScriptedAnswer {
    BOOL yes;
    DWORD answers;   // written back; kKeepAnswers leaves the word as it came
};
constexpr DWORD kKeepAnswers = 0xFFFFFFFEu;

class FileOpTest : public ShellTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A full-path record of an existing device path (freed at the end).
    ShellItem* Item(const WCHAR* path);
    DWORD Run(DWORD operation, std::vector<ShellItem*> items, ShellItem* destination, DWORD flags = 0,
              HWND owner = reinterpret_cast<HWND>(-1));
    std::vector<RecordedChange> ChangesOf(DWORD event) const;

    HWND owner = nullptr;
    std::deque<ScriptedAnswer> answers;       // empty: no
    std::vector<RecordedQuestion> questions;
    std::vector<RecordedChange> changes;
    FileOpOptions options{{1, 1, 1, 1, 0}};
    bool giveOptions = false;
    int optionRequests = 0;
    std::deque<int> boxAnswers;               // empty: IDNO for questions, IDOK otherwise
    std::vector<std::u16string> boxes;
    FileOpCallback callback = nullptr;
    UINT_PTR callbackContext = 0;

    static FileOpTest* s_current;

private:
    static LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static int RecordBox(const WCHAR* text, const WCHAR* caption, UINT flags);
    std::vector<ShellItem*> m_made;
};
