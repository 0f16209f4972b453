#pragma once
// The state the whole library shares (one instance per loaded library): its
// module handles and language, the caller's message-box and progress
// functions, and the one last-error text of every service object.

#include "netpost/NetPostTypes.h"

class WebRequest;

// String ids of the library's texts.
enum NetPostString : UINT {
    IDS_ERROR_GENERIC = 14000,
    IDS_ERROR_LOGIN_FIRST = 14002,
    IDS_ERROR_MEMORY = 14003,
    IDS_ERROR_UNEXPECTED = 14004,
    IDS_ERROR_TEMPORARILY = 14005,
    IDS_ERROR_NOT_YET = 14006,
    IDS_ERROR_NOT_SUPPORTED = 14007,
    IDS_SERVER_ERROR = 14100,
    IDS_CONNECTION_ERROR = 14101,
    IDS_ENTER_LOGIN = 14111,
};

// Prefix kinds of SetErrorText.
enum ErrorPrefix { ERROR_PREFIX_NONE = 0, ERROR_PREFIX_SERVER = 1, ERROR_PREFIX_CONNECTION = 2 };

constexpr int kErrorTextSize = 512;

namespace netpost {

// The library's own module (set by its entry point) and the module its texts
// come from (the language module, or the library itself).
void SetModuleInstance(HINSTANCE instance);
HINSTANCE ModuleInstance();
HINSTANCE ResourceModule();
LANGID LanguageId();

// Stores the language (0 = 1033) and loads "<library>.<lang>.mui" beside the
// library, then the 1033 module, then the library's own texts; a message-box
// function replaces the current one. Answers the resource module.
HINSTANCE InitLanguage(LANGID language, MessageBoxCallback messageBox);
// Frees a loaded language module (at unload).
void FreeLanguage();

// A text of the library into buffer (capacity characters, cut and
// terminated; empty when missing).
WCHAR* LoadNetPostString(UINT id, WCHAR* buffer, int capacity);

// The current message-box function's answer.
int ShowServiceMessage(const WCHAR* text, const WCHAR* caption, UINT flags);
MessageBoxCallback CurrentMessageBox();

// The progress callback and context of the whole library.
void SetProgress(ProgressCallback callback, void* context);
ProgressCallback CurrentProgress();
void* CurrentProgressContext();

// The last-error text: at most 511 characters and the terminator.
const WCHAR* ErrorText();
void ClearErrorText(const WCHAR* text = nullptr);
void SetErrorText(UINT stringId, int prefixKind, const WCHAR* detail);
void SetErrorNumber(UINT stringId, int prefixKind, DWORD number);
void AppendErrorDetail(const WCHAR* text, bool lineBreak);

// The user text for a result code, written into the last-error text.
const WCHAR* ErrorStringFor(int code);

// The module's one connection (built at load, 30000 ms, port 80).
WebRequest& Connection();

}  // namespace netpost
