/*
 * Turns the bytes of a shortcut file into a program path and its arguments. ParseShortcut checks
 * the leading digits and "#", keeps the first line as UTF-16 and splits it at the closing quote or
 * the first blank. Trimmed then cuts the blanks around both parts.
 */
#include "deviceshell/Shortcut.h"

#include "platform/files.h"
#include "platform/utf.h"

namespace deviceshell {

namespace {

constexpr size_t kLargestFile = 4096;

bool Blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trimmed(const std::u16string& text) {
    size_t from = 0, to = text.size();
    while (from < to && Blank(text[from])) ++from;
    while (to > from && Blank(text[to - 1])) --to;
    return text.substr(from, to - from);
}

}  // namespace

// Every check comes before the first write to out, so a refused file leaves it unchanged.
bool ParseShortcut(const std::string& bytes, Shortcut* out) {
    if (!out || bytes.empty() || bytes.size() > kLargestFile) return false;
    size_t at = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') ++at;
    if (at == 0 || at > 5 || at >= bytes.size() || bytes[at] != '#') return false;
    std::string line = bytes.substr(at + 1);
    line = line.substr(0, line.find_first_of("\r\n"));
    const std::u16string command = Trimmed(platform::Utf8ToUtf16(line.data(), line.size()));
    std::u16string target, arguments;
    if (!command.empty() && command[0] == u'"') {
        const size_t close = command.find(u'"', 1);
        if (close == std::u16string::npos) return false;
        target = command.substr(1, close - 1);
        arguments = command.substr(close + 1);
    } else {
        size_t end = 0;
        while (end < command.size() && !Blank(command[end])) ++end;
        target = command.substr(0, end);
        arguments = command.substr(end);
    }
    target = Trimmed(target);
    // Quotes can still hold nothing or only blanks, and a NUL inside would cut the path short when
    // used as a C string.
    if (target.empty() || target.size() >= MAX_PATH || target.find(u'\0') != std::u16string::npos) return false;
    out->target = target;
    out->arguments = Trimmed(arguments);
    return true;
}

}  // namespace deviceshell
