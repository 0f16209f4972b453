#pragma once
// The dialog and menu text format of the resource compiler.
//
//   # a comment
//   dialog 3809 0 0 160 200 "Encrypt file(s)"
//     style WS_POPUP | WS_VISIBLE
//     font 8 "Tahoma"
//     control 700 static 4 4 150 10 "Encrypt file(s)"
//     control 3835 edit 4 60 100 12 "" WS_TABSTOP | ES_PASSWORD | WS_BORDER
//   end
//   menu 699
//     item 702 "Done"
//     popup "Menu"
//       item 40 "Open" MF_GRAYED
//       separator
//     end
//   end
//
// Places and sizes are dialog units. Styles are names of the platform's
// style constants or numbers, joined with "|". Texts are quoted as in the
// string tables (\n \t \\ \" \uXXXX). Files are UTF-8.

#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/menubar.h"

namespace rescomp {

struct ResourceSet {
    std::vector<std::pair<UINT, platform::DialogTemplate>> dialogs;
    std::vector<std::pair<UINT, std::vector<platform::MenuItemTemplate>>> menus;
};

// Appends the resources of `text` to `set`; false and "file:line: what" for
// text that is not sound or an id given twice.
bool ParseResourceText(const std::string& text, const std::string& fileName, ResourceSet& set, std::string& error);

// A C++ source that registers the compiled resources with its module.
std::string GenerateResourceSource(const ResourceSet& set, const std::string& origin);

}  // namespace rescomp
