/*
 * Chooses the module that supplies the program's strings and loads them from it.
 * LoadLanguageModule comes first: it settles the language, then takes a language module or the
 * program itself. The choice is kept in g_state, where the string functions find it until
 * FreeLanguageModule clears the module.
 */
#include "base/ResourceStrings.h"

#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/wstring.h"

namespace {

struct LanguageState {
    LANGID language = 0;
    HINSTANCE languageModule = nullptr;
    HINSTANCE programModule = nullptr;
    WCHAR shared[255] = {};
};

LanguageState g_state;

}  // namespace

namespace {

// The language module's path for `language` (steps of LoadLanguageModule):
// the program's own file, an absolute path, or a file beside the program,
// with the text after its last '.' replaced by the language as "%04x.mui".
void BuildModulePath(WCHAR* path, HINSTANCE instance, const WCHAR* moduleFile, LANGID language) {
    path[0] = 0;
    // LANGUAGE_MODULE_ALWAYS is a marker compared as a pointer, so it is ruled out before the
    // first character is read.
    if (moduleFile && moduleFile != LANGUAGE_MODULE_ALWAYS && moduleFile[0] == u'\\') {
        wcsncpy(path, moduleFile, MAX_PATH - 1);
        path[MAX_PATH - 1] = 0;
    } else {
        GetModuleFileNameW(instance, path, 236);
        path[235] = 0;
        if (moduleFile && moduleFile != LANGUAGE_MODULE_ALWAYS) {
            if (WCHAR* slash = wcsrchr(path, u'\\')) {
                slash[1] = 0;
                wcsncat(path, moduleFile, MAX_PATH - 1 - wcslen(path));
            }
        }
    }
    WCHAR* dot = wcsrchr(path, u'.');
    // Room for ".%04x.mui" is kept: a longer path is cut before its suffix.
    if (!dot) {
        // Cut to 250 characters, the path takes the dot at index 250, eight more characters and
        // the terminator at 259, the last place in the array.
        if (wcslen(path) > MAX_PATH - 10) path[MAX_PATH - 10] = 0;
        wcscat(path, u".");
        dot = path + wcslen(path) - 1;
    } else if (static_cast<size_t>(dot - path) > MAX_PATH - 10) {
        dot = path + MAX_PATH - 10;
        *dot = u'.';
    }
    // Language 1031 is 0407 in hex, so tool.exe becomes tool.0407.mui; the 9 covers those eight
    // characters and the terminator.
    swprintf(dot + 1, 9, u"%04x.mui", static_cast<unsigned>(language));
}

HINSTANCE LoadModuleFor(HINSTANCE instance, const WCHAR* moduleFile, LANGID language) {
    WCHAR path[MAX_PATH];
    BuildModulePath(path, instance, moduleFile, language);
    // Mapped as data, the module serves resources and none of its code runs. A null result sends
    // LoadLanguageModule to its next choice.
    return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

}  // namespace

void LoadLanguageModule(HINSTANCE instance, const WCHAR* productKey, const WCHAR* moduleFile) {
    if (productKey) {
        WCHAR keyPath[MAX_PATH];
        swprintf(keyPath, MAX_PATH, u"Software\\Zuvex\\%s", productKey);
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            // Of the value read here the low 16 bits are kept: 0x00010407 gives 0x0407. If they
            // are 0, the default below applies.
            DWORD value = 0;
            DWORD size = sizeof value;
            DWORD type = 0;
            // Only a value of exactly four bytes counts, whatever its type.
            if (RegQueryValueExW(key, u"LangID", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                    ERROR_SUCCESS &&
                size == 4)
                g_state.language = static_cast<LANGID>(value & 0xFFFF);
            RegCloseKey(key);
        }
    }
    if (g_state.language == 0) g_state.language = 1033;
    g_state.programModule = instance;
    // For 1033 the program's own strings serve, unless the caller insists on a module.
    if (moduleFile == LANGUAGE_MODULE_NONE ||
        (g_state.language == 1033 && moduleFile != LANGUAGE_MODULE_ALWAYS)) {
        g_state.languageModule = instance;
        return;
    }
    if (HINSTANCE module = LoadModuleFor(instance, moduleFile, g_state.language)) {
        g_state.languageModule = module;
        return;
    }
    if (g_state.language != 1033) {
        // The language changes along with the module tried, so GetLanguageId does not go on naming
        // one whose module failed to load.
        g_state.language = 1033;
        if (HINSTANCE module = LoadModuleFor(instance, moduleFile, 1033)) {
            g_state.languageModule = module;
            return;
        }
    }
    g_state.languageModule = instance;
}

void FreeLanguageModule() {
    // The program's own handle can stand in as the language module and must not be freed here.
    if (g_state.languageModule && g_state.languageModule != g_state.programModule)
        FreeLibrary(g_state.languageModule);
    g_state.languageModule = nullptr;
}

LANGID GetLanguageId() { return g_state.language; }
HINSTANCE GetAppInstance() { return g_state.programModule; }
HINSTANCE GetLanguageModule() { return g_state.languageModule; }

WCHAR* LoadResString(UINT id, WCHAR* buffer, int capacity, HINSTANCE module) {
    // A capacity of 0 would make LoadStringW store a pointer in the buffer instead of text.
    if (!buffer || capacity < 1) return buffer;
    // Emptied first, so an absent module or string yields empty text rather than old contents.
    buffer[0] = 0;
    if (!module) module = g_state.languageModule;
    if (!module) return buffer;
    const int length = LoadStringW(module, id, buffer, capacity);
    if (length == capacity - 1) buffer[capacity - 1] = 0;
    return buffer;
}

const WCHAR* GetResString(UINT id, HINSTANCE module) {
    // The next call overwrites this text, so use or copy it before then; it holds at most 254
    // characters.
    return LoadResString(id, g_state.shared, 255, module);
}

void ResetLanguageForTests() {
    // Must precede clearing programModule, which FreeLanguageModule compares against to spare the
    // program's own handle.
    FreeLanguageModule();
    g_state.language = 0;
    g_state.programModule = nullptr;
}
