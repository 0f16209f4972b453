#pragma once
// The string-table text format of the resource compiler.
//
//   # a comment
//   35316 "Not enough memory to load image."
//   35343 "The system cannot write to the specified storage.\n"
//         "The storage is probably full or write protected."
//
// One entry a line: a decimal or 0x-hexadecimal id (0..65535) and a quoted
// text; a line that starts with a quoted text continues the entry before it.
// Files are UTF-8. Escapes: \n \r \t \\ \" and \uXXXX.

#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace rescomp {

using StringTable = std::vector<std::pair<UINT, std::u16string>>;

// Appends the entries of `text` (named `fileName` in messages) to `table`.
// Answers false and an error "file:line: what" when the text is not sound or
// repeats an id already in the table.
bool ParseStringTable(const std::string& text, const std::string& fileName, StringTable& table,
                      std::string& error);

// A C++ source that registers the table with the module it is linked into.
std::string GenerateTableSource(const StringTable& table, const std::string& origin);

}  // namespace rescomp
