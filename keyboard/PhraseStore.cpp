/*
 * Reads and writes the numbered phrase texts, each a binary registry value named by its index.
 * Both calls get the store through OpenStore and end with DoneWithStore, which either hands the
 * open key to the caller or closes it. Reading can then pass the text through the date and time
 * macros, which share one routine and differ in their opener and system formatter.
 */
#include "keyboard/PhraseStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keyboard/KeyboardRegistry.h"
#include "platform/locale.h"
#include "platform/wstring.h"

namespace {

constexpr int kPhraseCount = 42;
constexpr int kMacroOutput = 64;        // 63 characters and the terminator

const WCHAR* StorePath() {
    static const std::u16string path = std::u16string(kKeyboardSettingsKey) + u"\\" + kKeyboardPhrasesSubKey;
    return path.c_str();
}

// Twelve characters hold any int: eleven for "-2147483648" and the terminator.
void ValueName(int index, WCHAR* name) { swprintf(name, 12, u"%d", index); }

// The store as the caller hands it in, else opened here.
HKEY OpenStore(HKEY* key, bool create) {
    // A key handed in is used with the rights it was opened with; `create` has no effect on it.
    if (key && *key) return *key;
    HKEY opened = nullptr;
    LONG result;
    if (create) {
        DWORD disposition = 0;
        result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, StorePath(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                                 &disposition);
    } else {
        result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, StorePath(), 0, KEY_READ, &opened);
    }
    return result == ERROR_SUCCESS ? opened : nullptr;
}

// With `key` given, the store stays open and closing it is up to the caller.
void DoneWithStore(HKEY opened, HKEY* key) {
    if (key) *key = opened;
    else RegCloseKey(opened);
}

using Formatter = int (*)(LCID, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int);

void ExpandMacro(WCHAR* text, int capacity, const WCHAR* opener, Formatter format) {
    if (!text || capacity <= 0) return;
    // The searches below need a terminated text, so the end is forced first.
    text[capacity - 1] = 0;
    WCHAR* start = wcsstr(text, opener);
    if (!start) return;
    WCHAR* picture = start + wcslen(opener);
    WCHAR* close = wcschr(picture, u']');
    if (!close) return;
    const std::u16string pictureText(picture, close);
    WCHAR result[kMacroOutput];
    // A null time means now. The formatter answers 0 for a bad picture or a result beyond 63
    // characters, and the macro then stays as typed.
    if (format(LOCALE_USER_DEFAULT, 0, nullptr, pictureText.c_str(), result, kMacroOutput) <= 0) return;
    std::u16string expanded(text, start);
    expanded += result;
    // Text before the macro, the result and the text after "]" are joined in a separate string, so
    // the buffer can be overwritten. "In $DATE[yyyy]." becomes "In ", four digits and ".".
    expanded += close + 1;
    // The caller's buffer bounds the text.
    const size_t keep = std::min(expanded.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(text, expanded.data(), keep * sizeof(WCHAR));
    text[keep] = 0;
}

}  // namespace

int ReadPhrase(int index, WCHAR* buffer, int capacity, BOOL expand, HKEY* key) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = 0;
    if (index < 0 || index >= kPhraseCount) return 0;
    HKEY store = OpenStore(key, false);
    if (!store) return 0;
    WCHAR name[12];
    ValueName(index, name);
    DWORD type = 0;
    // Room for the terminator is held back: a capacity of 64 offers 126 bytes.
    DWORD size = static_cast<DWORD>(2 * (capacity - 1));
    LONG result = RegQueryValueExW(store, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    int read = 0;
    if (result == ERROR_SUCCESS) {
        read = static_cast<int>(size / 2);
        buffer[std::min(read, capacity - 1)] = 0;
    } else if (result == ERROR_MORE_DATA) {
        // Nothing was copied: read the whole phrase and keep what fits.
        BYTE* whole = static_cast<BYTE*>(std::malloc(size ? size : 1));
        if (whole && RegQueryValueExW(store, name, nullptr, &type, whole, &size) == ERROR_SUCCESS) {
            const int available = static_cast<int>(size / 2);
            const int keep = std::min(available, capacity - 1);
            std::memcpy(buffer, whole, static_cast<size_t>(keep) * sizeof(WCHAR));
            buffer[keep] = 0;
            // A stored phrase of 63 characters takes 128 bytes, so with capacity 64 it comes this
            // way, keeps all 63 and answers 64.
            read = keep + 1;
        }
        std::free(whole);
    }
    buffer[capacity - 1] = 0;
    // The answer stays the count from before the macros were replaced.
    if (read && expand) {
        ExpandDateMacro(buffer, capacity);
        ExpandTimeMacro(buffer, capacity);
    }
    DoneWithStore(store, key);
    return read;
}

BOOL WritePhrase(int index, const WCHAR* text, HKEY* key) {
    if (index < 0 || index >= kPhraseCount || !text) return FALSE;
    HKEY store = OpenStore(key, true);
    if (!store) return FALSE;
    WCHAR name[12];
    ValueName(index, name);
    // The terminator is stored too, which is why ReadPhrase's count includes it.
    const DWORD size = static_cast<DWORD>(2 * (wcslen(text) + 1));
    const BOOL ok =
        RegSetValueExW(store, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text), size) == ERROR_SUCCESS;
    DoneWithStore(store, key);
    return ok;
}

void ExpandDateMacro(WCHAR* text, int capacity) { ExpandMacro(text, capacity, u"$DATE[", GetDateFormatW); }

void ExpandTimeMacro(WCHAR* text, int capacity) { ExpandMacro(text, capacity, u"$TIME[", GetTimeFormatW); }
