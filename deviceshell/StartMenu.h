#pragma once
// What the Start menu offers: the home screen, the programs registered in
// "\Windows\Start Menu" and "\Windows\Start Menu\Programs" (their ".lnk"
// files, by name), and the programs that show a window now (to switch to).

#include <string>
#include <vector>

#include "deviceshell/Shortcut.h"
#include "platform/windows.h"

namespace deviceshell {

struct StartMenuEntry {
    enum class Kind { Home, Program, Running };
    Kind kind = Kind::Home;
    std::u16string text;
    Shortcut shortcut;         // Program
    HWND window = nullptr;     // Running
};

class StartMenu {
public:
    // Reads the registrations and the shown windows anew; `own` is the
    // shell's process, whose windows are not listed.
    void Load(DWORD own);
    const std::vector<StartMenuEntry>& Entries() const { return m_entries; }
    // Carries an entry out: starts the program, brings the window forward
    // (the home screen is `home`). False when that failed.
    bool Choose(size_t index, HWND home) const;

private:
    std::vector<StartMenuEntry> m_entries;
};

// The registrations of one folder of the device, sorted by name.
std::vector<Shortcut> ReadShortcuts(const std::u16string& folder);

}  // namespace deviceshell
