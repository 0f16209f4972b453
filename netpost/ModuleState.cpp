/*
 * Holds one state record and one web connection that the whole library shares, and builds on them
 * the text lookup, the questions to the user and the error reports. The module handle must be set
 * first, because the language file's path is derived from it and text lookup falls back to it. The
 * error functions build a single text in place, and callers get a pointer into that buffer, so the
 * next error changes what they see.
 */
#include "netpost/ModuleState.h"

#include "base/WebRequest.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/wstring.h"

namespace {

// Button ids of the message-box answers.
constexpr int kIdOk = 1, kIdCancel = 2, kIdNo = 7;
constexpr UINT kTypeMask = 0x0F, kOkCancel = 0x01, kYesNoCancel = 0x03, kYesNo = 0x04, kRetryCancel = 0x05;

// The device offers no system message box to a library: without the
// caller's function every question is declined.
int DeclineMessage(const WCHAR*, const WCHAR*, UINT flags) {
    // Flags 0x24 leave 4 after the mask, a Yes/No question, which is answered with 7 (No); 0x41
    // leave 1 and are answered with 2 (Cancel).
    switch (flags & kTypeMask) {
    case kOkCancel:
    case kRetryCancel:
    case kYesNoCancel: return kIdCancel;
    case kYesNo: return kIdNo;
    default: return kIdOk;
    }
}

struct State {
    HINSTANCE instance = nullptr;
    HINSTANCE resources = nullptr;
    LANGID language = 0;
    MessageBoxCallback messageBox = DeclineMessage;
    ProgressCallback progress = nullptr;
    void* progressContext = nullptr;
    WCHAR errorText[kErrorTextSize] = {};
    WCHAR scratch[256] = {};
};

State g_state;
// Built when the library is loaded, closed when it is unloaded.
WebRequest g_connection(30000);

// Cuts instead of overflowing. With 500 characters in place at most 11 more are added, and
// wcsncat's terminator lands at index 511, the last one.
void Append(const WCHAR* text) {
    if (!text) return;
    const size_t used = wcslen(g_state.errorText);
    if (used >= kErrorTextSize - 1) return;
    wcsncat(g_state.errorText, text, kErrorTextSize - 1 - used);
}

HINSTANCE LoadLanguageFile(LANGID language) {
    WCHAR path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(g_state.instance, path, MAX_PATH);
    // The ending needs 10 places: the dot, 8 characters and the terminator.
    if (n == 0 || n >= MAX_PATH - 10) return nullptr;
    WCHAR* dot = wcsrchr(path, u'.');
    WCHAR* slash = wcsrchr(path, u'\\');
    // A dot before the last backslash belongs to a folder name, as in "C:\lib.v2\netpost"; the
    // ending then goes after the whole path.
    if (!dot || (slash && dot < slash)) dot = path + n;
    *dot = u'.';
    // 1033 becomes "0409.mui"; a LANGID has 16 bits, so four hex digits are enough.
    swprintf(dot + 1, 9, u"%04x.mui", static_cast<unsigned>(language));
    return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

}  // namespace

namespace netpost {

void SetModuleInstance(HINSTANCE instance) { g_state.instance = instance; }
HINSTANCE ModuleInstance() { return g_state.instance; }
HINSTANCE ResourceModule() { return g_state.resources ? g_state.resources : g_state.instance; }
LANGID LanguageId() { return g_state.language; }

HINSTANCE InitLanguage(LANGID language, MessageBoxCallback messageBox) {
    // Must come before the handle is overwritten, or a language module loaded earlier would stay
    // loaded.
    FreeLanguage();
    g_state.language = language ? language : 1033;
    g_state.resources = g_state.instance;
    if (g_state.language != 1033) {
        if (HINSTANCE module = LoadLanguageFile(g_state.language)) g_state.resources = module;
        else if (HINSTANCE english = LoadLanguageFile(1033)) g_state.resources = english;
    }
    if (messageBox) g_state.messageBox = messageBox;
    return g_state.resources;
}

void FreeLanguage() {
    // The library's own handle was not loaded here and must not be freed. The reset to null makes
    // a second call harmless.
    if (g_state.resources && g_state.resources != g_state.instance) FreeLibrary(g_state.resources);
    g_state.resources = nullptr;
}

WCHAR* LoadNetPostString(UINT id, WCHAR* buffer, int capacity) {
    // A capacity of 0 must not reach LoadStringW, which would then store a pointer in the buffer
    // instead of text.
    if (!buffer || capacity < 1) return buffer;
    buffer[0] = 0;
    LoadStringW(ResourceModule(), id, buffer, capacity);
    buffer[capacity - 1] = 0;
    return buffer;
}

int ShowServiceMessage(const WCHAR* text, const WCHAR* caption, UINT flags) {
    return g_state.messageBox(text, caption, flags);
}
MessageBoxCallback CurrentMessageBox() { return g_state.messageBox; }

void SetProgress(ProgressCallback callback, void* context) {
    g_state.progress = callback;
    g_state.progressContext = context;
}
ProgressCallback CurrentProgress() { return g_state.progress; }
void* CurrentProgressContext() { return g_state.progressContext; }

const WCHAR* ErrorText() { return g_state.errorText; }

void ClearErrorText(const WCHAR* text) {
    g_state.errorText[0] = 0;
    Append(text);
}

// A server or connection prefix starts a new text; without one the pieces are added to what is
// already there, so callers clear first. String id 0 adds nothing: a connection prefix with detail
// "12" gives the connection text followed by ": 12".
void SetErrorText(UINT stringId, int prefixKind, const WCHAR* detail) {
    WCHAR text[256];
    if (prefixKind == ERROR_PREFIX_SERVER || prefixKind == ERROR_PREFIX_CONNECTION) {
        ClearErrorText(LoadNetPostString(prefixKind == ERROR_PREFIX_SERVER ? IDS_SERVER_ERROR : IDS_CONNECTION_ERROR,
                                         text, 256));
    }
    if (stringId) Append(LoadNetPostString(stringId, text, 256));
    if (detail) {
        if (prefixKind != ERROR_PREFIX_NONE) Append(u": ");
        Append(detail);
    }
}

void SetErrorNumber(UINT stringId, int prefixKind, DWORD number) {
    WCHAR digits[16];
    swprintf(digits, 16, u"%u", number);
    SetErrorText(stringId, prefixKind, digits);
}

void AppendErrorDetail(const WCHAR* text, bool lineBreak) {
    if (lineBreak) Append(u"\n");
    Append(text);
}

const WCHAR* ErrorStringFor(int code) {
    UINT id = IDS_ERROR_GENERIC;
    bool numbered = false;
    DWORD number = 0;
    switch (code) {
    case NP_NOT_AVAILABLE: id = IDS_ERROR_NOT_YET; break;
    case NP_NOT_SUPPORTED: id = IDS_ERROR_NOT_SUPPORTED; break;
    case NP_TEMPORARILY_UNAVAILABLE: id = IDS_ERROR_TEMPORARILY; break;
    case NP_NO_MEMORY: id = IDS_ERROR_MEMORY; break;
    case NP_NOT_LOGGED_IN: id = IDS_ERROR_LOGIN_FIRST; break;
    case NP_UNEXPECTED: id = IDS_ERROR_UNEXPECTED; break;
    case NP_NO_RESPONSE:
        id = IDS_CONNECTION_ERROR;
        numbered = true;
        number = g_connection.GetLastRequestError();
        break;
    default:
        numbered = true;
        // A code of -12 is shown as 12. Widening before the negation keeps the lowest int from
        // overflowing.
        number = static_cast<DWORD>(-static_cast<long long>(code));
        break;
    }
    LoadNetPostString(id, g_state.scratch, 255);
    if (numbered) {
        WCHAR text[kErrorTextSize];
        swprintf(text, kErrorTextSize, u"%s: %u", g_state.scratch, number);
        ClearErrorText(text);
    } else {
        ClearErrorText(g_state.scratch);
    }
    return g_state.errorText;
}

WebRequest& Connection() { return g_connection; }

}  // namespace netpost
