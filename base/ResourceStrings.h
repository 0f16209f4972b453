#pragma once
// The program's language: which language module texts come from, and the
// loading of resource strings from it. Decided once at start-up by
// LoadLanguageModule, before any window is made.

#include "platform/types.h"

// Module file name markers of LoadLanguageModule.
#define LANGUAGE_MODULE_NONE (reinterpret_cast<const WCHAR*>(static_cast<intptr_t>(-1)))
#define LANGUAGE_MODULE_ALWAYS (reinterpret_cast<const WCHAR*>(static_cast<intptr_t>(-2)))

// Chooses the language from "LangID" under HKEY_LOCAL_MACHINE
// "Software\Zuvex\<productKey>" and loads the module "<program>.<lang>.mui"
// (or the given file: "\..." absolute, other text beside the program), with
// the English module and then the program's own texts as fallbacks.
// moduleFile: null = the program's own file name; LANGUAGE_MODULE_NONE = texts
// from the program; LANGUAGE_MODULE_ALWAYS = load a module even for 1033.
void LoadLanguageModule(HINSTANCE instance, const WCHAR* productKey, const WCHAR* moduleFile);
// Frees a loaded language module; lookups with a null module then find nothing.
void FreeLanguageModule();
LANGID GetLanguageId();
HINSTANCE GetAppInstance();
// The language module in force (the program module when no module is loaded).
HINSTANCE GetLanguageModule();

// Loads string `id` from `module` (null = the language module) into buffer,
// at most capacity - 1 characters, always terminated; empty when missing.
WCHAR* LoadResString(UINT id, WCHAR* buffer, int capacity, HINSTANCE module);
// The same into one shared buffer of 255 characters, overwritten by the next
// call; for the GUI thread only.
const WCHAR* GetResString(UINT id, HINSTANCE module);

// Back to the unset state: language 0, no modules (for tests, which choose
// the language many times in one process).
void ResetLanguageForTests();
