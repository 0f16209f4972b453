#pragma once
// Which program opens a file type when the user taps a file in the system's
// file explorer: reading an extension's program, taking an extension over
// with the program's own class (keeping the previous handler and content
// type to give back), and giving it back. Everything lives under
// HKEY_CLASSES_ROOT of the device's registry.
#include "platform/types.h"

// The program's classes begin with this ("Zuvex_%sfile").
extern const WCHAR kAssociationClassPrefix[];

// True when the extension (the text from the argument's last '.', or the
// whole argument) has a class with an open command; with a buffer (260
// characters) the command's program: a name without a leading backslash is
// looked for in the Windows folder first.
BOOL GetAssociatedProgram(const WCHAR* extensionOrName, WCHAR* programPath);
// Takes the extension (".jpg", the dot may be left out) over for the
// program (an existing ".exe") with the icon resource id; true when the open
// command was written. An extension that is already the program's keeps the
// backup taken the first time.
BOOL RegisterAssociation(const WCHAR* extension, const WCHAR* programPath, int iconId);
// Gives the extension back: the previous class and content type return, or
// the extension key goes when there was none; the program's class key goes
// unless the restored class is one of the program's own. True when the
// extension was given back.
BOOL RemoveAssociation(const WCHAR* extension);
