/*
 * Passes a path from a second start to the instance already running. The sender unquotes the
 * command line, writes the path as UTF-8 to a runtime file and only then posts WM_OPENPATH, which
 * carries no data itself. The receiver takes the file, checks its size and text and decodes it
 * into the caller's buffer.
 */
#include "browser/SingleInstance.h"

#include <string>

#include "browser/AppFrame.h"
#include "platform/files.h"
#include "platform/runtimefiles.h"
#include "platform/utf.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

const char kOpenPathFile[] = "OpenPath";
constexpr size_t kMaxHandOverBytes = MAX_PATH * 4;

}  // namespace

WCHAR* StripPathQuotes(const WCHAR* text, WCHAR* out, int capacity) {
    if (!out || capacity < 1) return out;
    out[0] = 0;
    if (!text) return out;
    size_t length = wcslen(text);
    // The length check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (length >= 2 && text[0] == u'"' && text[length - 1] == u'"') {
        ++text;
        length -= 2;
    }
    if (length > static_cast<size_t>(capacity - 1)) length = static_cast<size_t>(capacity - 1);
    wcsncpy(out, text, length);
    out[length] = 0;
    return out;
}

BOOL HandOverToRunningInstance(const WCHAR* commandLine) {
    HWND running = FindWindowW(AppFrame::kClassName, nullptr);
    if (!running) return 0;
    WCHAR path[MAX_PATH] = {};
    StripPathQuotes(commandLine, path, MAX_PATH);
    if (path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        const std::string bytes = platform::Utf16ToUtf8(path, wcslen(path));
        if (platform::WriteRuntimeFile(kOpenPathFile, bytes)) PostMessageW(running, WM_OPENPATH, 0, 0);
    }
    // The low bit set in the handle makes SetForegroundWindow bring an owned window, such as an
    // open dialog, to the front with its owner.
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(running) | 1));
    return 1;
}

BOOL TakeHandedOverPath(WCHAR* path, int capacity) {
    if (!path || capacity < 1) return 0;
    path[0] = 0;
    std::string bytes;
    if (!platform::TakeRuntimeFile(kOpenPathFile, &bytes, kMaxHandOverBytes)) return 0;
    return DecodeHandedOverPath(bytes.data(), bytes.size(), path, capacity);
}

BOOL DecodeHandedOverPath(const char* bytes, size_t size, WCHAR* path, int capacity) {
    if (!path || capacity < 1) return 0;
    path[0] = 0;
    if (!bytes || size > kMaxHandOverBytes) return 0;
    const std::u16string text = platform::Utf8ToUtf16(bytes, size);
    // The terminator needs a place too: with a capacity of 260, 259 characters pass and 260 are
    // refused.
    if (text.empty() || text.size() >= static_cast<size_t>(capacity) || text.find(u'\0') != std::u16string::npos)
        return 0;
    wcscpy(path, text.c_str());
    return 1;
}
