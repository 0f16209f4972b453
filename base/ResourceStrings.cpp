#include "base/ResourceStrings.h"

#include "platform/resources.h"

namespace {

struct LanguageState {
    LANGID language = 0;
    HINSTANCE languageModule = nullptr;
    HINSTANCE programModule = nullptr;
    WCHAR shared[255] = {};
};

LanguageState g_state;

}  // namespace

void LoadLanguageModule(HINSTANCE instance, const WCHAR*, const WCHAR* moduleFile) {
    if (g_state.language == 0) g_state.language = 1033;
    g_state.programModule = instance;
    if (moduleFile == LANGUAGE_MODULE_NONE || (g_state.language == 1033 && moduleFile != LANGUAGE_MODULE_ALWAYS)) {
        g_state.languageModule = instance;
        return;
    }
    g_state.languageModule = instance;
}

void FreeLanguageModule() {
    // The module loader lands with the device's modules; until a module was
    // loaded there is nothing to free but the handle.
    g_state.languageModule = nullptr;
}

LANGID GetLanguageId() { return g_state.language; }
HINSTANCE GetAppInstance() { return g_state.programModule; }
HINSTANCE GetLanguageModule() { return g_state.languageModule; }

WCHAR* LoadResString(UINT id, WCHAR* buffer, int capacity, HINSTANCE module) {
    if (!buffer || capacity < 1) return buffer;
    buffer[0] = 0;
    if (!module) module = g_state.languageModule;
    if (!module) return buffer;
    const int length = LoadStringW(module, id, buffer, capacity);
    if (length == capacity - 1) buffer[capacity - 1] = 0;
    return buffer;
}

const WCHAR* GetResString(UINT id, HINSTANCE module) {
    return LoadResString(id, g_state.shared, 255, module);
}
