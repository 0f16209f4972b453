/*
 * Builds the Start menu's rows and carries out the chosen one. Load gets the registered programs
 * of two device folders through ReadShortcuts, then has EnumWindows append the windows that other
 * processes show. Choose works on the rows of the last Load, so an index holds only until the next
 * one.
 */
#include "deviceshell/StartMenu.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/process.h"
#include "platform/wstring.h"

namespace deviceshell {

namespace {

constexpr DWORD kLargestShortcut = 4096;

bool ReadDeviceFile(const std::u16string& path, std::string* bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // One byte more than the limit, so a longer file reads as 4097 bytes and is refused rather
    // than cut off.
    char buffer[kLargestShortcut + 1];
    DWORD read = 0;
    const bool ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read <= kLargestShortcut;
    CloseHandle(file);
    if (ok) bytes->assign(buffer, read);
    return ok;
}

bool EndsWithLnk(const std::u16string& name) {
    return name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, u".lnk") == 0;
}

struct Shown {
    DWORD own;
    std::vector<StartMenuEntry>* entries;
};

// Returns TRUE for skipped windows too, because FALSE would end the enumeration.
BOOL CALLBACK AddShown(HWND window, LPARAM param) {
    auto* shown = reinterpret_cast<Shown*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == shown->own || !IsWindowVisible(window) || GetParent(window)) return TRUE;
    if (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE) return TRUE;   // bars and pop-ups
    WCHAR title[128] = {};
    if (GetWindowTextW(window, title, 128) <= 0) return TRUE;
    StartMenuEntry e;
    e.kind = StartMenuEntry::Kind::Running;
    e.text = title;
    e.window = window;
    shown->entries->push_back(std::move(e));
    return TRUE;
}

}  // namespace

std::vector<Shortcut> ReadShortcuts(const std::u16string& folder) {
    std::vector<Shortcut> list;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((folder + u"\\*.lnk").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return list;
    do {
        const std::u16string name = found.cFileName;
        // In a do-while, continue goes to the condition, so a skipped file still moves the search
        // on.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !EndsWithLnk(name)) continue;
        std::string bytes;
        Shortcut s;
        if (!ReadDeviceFile(folder + u"\\" + name, &bytes) || !ParseShortcut(bytes, &s)) continue;
        // EndsWithLnk passes only names longer than four characters, so something is always left:
        // "Zeta.lnk" gives "Zeta".
        s.name = name.substr(0, name.size() - 4);
        list.push_back(std::move(s));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(list.begin(), list.end(),
              [](const Shortcut& a, const Shortcut& b) { return _wcsicmp(a.name.c_str(), b.name.c_str()) < 0; });
    return list;
}

void StartMenu::Load(DWORD own) {
    m_entries.clear();
    StartMenuEntry home;
    home.kind = StartMenuEntry::Kind::Home;
    home.text = u"Home";
    m_entries.push_back(home);
    std::vector<Shortcut> programs = ReadShortcuts(u"\\Windows\\Start Menu");
    // Each folder is sorted by itself, so "Top" in the first stays ahead of "alpha" in the second.
    for (Shortcut& s : ReadShortcuts(u"\\Windows\\Start Menu\\Programs")) programs.push_back(std::move(s));
    for (Shortcut& s : programs) {
        StartMenuEntry e;
        e.kind = StartMenuEntry::Kind::Program;
        // The name must be copied before the next line moves the shortcut away.
        e.text = s.name;
        e.shortcut = std::move(s);
        m_entries.push_back(std::move(e));
    }
    Shown shown{own, &m_entries};
    EnumWindows(AddShown, reinterpret_cast<LPARAM>(&shown));
}

bool StartMenu::Choose(size_t index, HWND home) const {
    if (index >= m_entries.size()) return false;
    const StartMenuEntry& e = m_entries[index];
    switch (e.kind) {
    case StartMenuEntry::Kind::Home: return home && SetForegroundWindow(home);
    // The window may have gone since Load, so it is checked first.
    case StartMenuEntry::Kind::Running: return IsWindow(e.window) && SetForegroundWindow(e.window);
    case StartMenuEntry::Kind::Program: {
        // CreateProcessW takes a writable command line and this method is const, so it gets a
        // copy.
        std::u16string arguments = e.shortcut.arguments;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(e.shortcut.target.c_str(), arguments.empty() ? nullptr : arguments.data(), nullptr,
                            nullptr, FALSE, 0, nullptr, nullptr, nullptr, &started))
            return false;
        // Closing these handles does not end the program; it runs on by itself.
        if (started.hThread) CloseHandle(started.hThread);
        if (started.hProcess) CloseHandle(started.hProcess);
        return true;
    }
    }
    return false;
}

}  // namespace deviceshell
