#pragma once
// A program's registration in the Start menu: a ".lnk" file whose text is
// the length of the command, "#" and the command (the program's device path,
// quoted when it holds blanks, then its arguments), e.g.
//   32#"\Program Files\GuiDemo\guidemo"

#include <string>

namespace deviceshell {

struct Shortcut {
    std::u16string name;        // the file's name without ".lnk": what the menu shows
    std::u16string target;      // the program's device path
    std::u16string arguments;   // what follows it, blanks around cut
};

// Reads a shortcut file's bytes (UTF-8). False for anything but a count, "#"
// and a program path of at most MAX_PATH - 1 characters (the count itself is
// not trusted: the command is what follows, to the end of the first line).
bool ParseShortcut(const std::string& bytes, Shortcut* out);

}  // namespace deviceshell
