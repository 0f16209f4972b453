// Window classes: registration, look-up by name or atom, class information.

#include <algorithm>
#include <cstring>

#include "platform/src/devicewindows.h"
#include "platform/src/windows_internal.h"
#include "platform/threads.h"

using namespace platform::win;

namespace platform::win {

// Folds only ASCII A to Z, by adding 32 ('E', 69, becomes 'e', 101); other characters pass
// unchanged. Null gives an empty string. The class map is keyed by this result, so look-ups ignore
// ASCII case.
std::u16string Lower(const WCHAR* s) {
    std::u16string out;
    for (; s && *s; ++s) out += (*s >= u'A' && *s <= u'Z') ? static_cast<WCHAR>(*s + 32) : *s;
    return out;
}

// A class name argument may carry a number below 0x10000 instead of a pointer. Null passes this
// test too, so callers that treat null differently must check it first.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

namespace {

// The controls every program finds registered, made on first use.
struct SystemClass {
    const char16_t* name;   // lower case
    WNDPROC proc;
    // Becomes cbWndExtra of the class.
    int extraBytes;
};

const SystemClass kSystemClasses[] = {
    {u"edit", EditWindowProc, static_cast<int>(sizeof(void*))},
    {u"#32768", MenuWindowProc, 0},   // the windows of tracked popup menus
    {u"dialog", DialogWindowProc, 32},  // dialogs from templates (dialogs.h)
    {u"static", StaticWindowProc, static_cast<int>(sizeof(void*))},
    {u"button", ButtonWindowProc, static_cast<int>(sizeof(void*))},
    {u"msctls_progress32", ProgressWindowProc, static_cast<int>(sizeof(void*))},
    {u"systabcontrol32", TabWindowProc, static_cast<int>(sizeof(void*))},
    {u"combobox", ComboWindowProc, static_cast<int>(sizeof(void*))},
    {u"combolbox", ComboListWindowProc, static_cast<int>(sizeof(void*))},   // a combo box's dropped list
    {u"menu_worker", MenuBarWindowProc, static_cast<int>(sizeof(void*))},   // menu bars (menubar.h)
};

// Needs a lower-case key, as the comparison is exact, and the state lock held by the caller, since
// it takes an atom and changes the class map. Returns null if the key is not in the table.
std::shared_ptr<ClassEntry> SystemClassLocked(const std::u16string& key) {
    State& s = GetState();
    for (const SystemClass& sc : kSystemClasses) {
        if (key != sc.name) continue;
        auto c = std::make_shared<ClassEntry>();
        // This spelling is what GetClassNameW reports; the map key stays lower case.
        c->name = key == u"edit" ? u"EDIT" : key == u"dialog" ? u"Dialog" : key == u"systabcontrol32" ? u"SysTabControl32" : sc.name;
        c->wc.lpfnWndProc = sc.proc;
        c->wc.cbWndExtra = sc.extraBytes;
        c->wc.lpszClassName = c->name.c_str();
        c->atom = s.nextAtom++;
        s.classes.emplace(key, c);
        return c;
    }
    return nullptr;
}

}  // namespace

// The caller must hold the state lock. A look-up by name may add a system class to the map; a
// look-up by atom only searches entries already there, so it finds a system class only after its
// name has been used.
std::shared_ptr<ClassEntry> FindClassLocked(LPCWSTR name) {
    State& s = GetState();
    if (!name) return nullptr;
    if (IsAtom(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& [k, c] : s.classes)
            if (c->atom == atom) return c;
        return nullptr;
    }
    const std::u16string key = Lower(name);
    auto it = s.classes.find(key);
    return it == s.classes.end() ? SystemClassLocked(key) : it->second;
}

}  // namespace platform::win

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || IsAtom(wc->lpszClassName) || !wc->lpszClassName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    const std::u16string key = Lower(wc->lpszClassName);
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<ClassEntry>();
    c->wc = *wc;
    c->name = wc->lpszClassName;
    // The copied structure still points at the caller's string, so it is redirected to the entry's
    // own copy, which must be set first and stay unchanged afterwards.
    c->wc.lpszClassName = c->name.c_str();
    c->wc.lpszMenuName = nullptr;
    c->atom = s.nextAtom++;
    s.classes.emplace(key, c);
    return c->atom;
}

// Accepts a name or an atom, and refuses while any window in the state still uses this entry.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto c = FindClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (auto& [h, w] : s.windows)
        if (w->cls == c) {
            SetLastError(1412 /* ERROR_CLASS_HAS_WINDOWS */);
            return FALSE;
        }
    // The key is rebuilt from the stored name because className may be an atom. A system class
    // removed here is made again, with a new atom, at the next look-up by name.
    s.classes.erase(Lower(c->name.c_str()));
    return TRUE;
}

// The name pointer in the copied structure refers to the entry's own string, so it is valid only
// as long as that entry lives.
BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* wc) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto c = FindClassLocked(className);
    if (!c || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = c->wc;
    return TRUE;
}

int GetClassNameW(HWND window, LPWSTR name, int count) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto w = FindLocked(window);
    TopLevelEntry e;
    // For a handle not found here, the buffer is checked before FindOtherTopLevel is asked to fill
    // e. Past this point a null w means that e was filled.
    if (!w && (!name || count <= 0 || !FindOtherTopLevel(window, &e))) return 0;
    if (!name || count <= 0) return 0;
    // The desktop is tested before w->cls is read, so a desktop window needs no class entry.
    const std::u16string& n = !w ? e.className : w->desktop ? std::u16string(u"#32769") : w->cls->name;
    // Leaves room for the terminator: with count 5, "SysTabControl32" is cut to "SysT" and 4 is
    // returned.
    const int len = std::min<int>(static_cast<int>(n.size()), count - 1);
    std::memcpy(name, n.data(), static_cast<size_t>(len) * sizeof(WCHAR));
    name[len] = 0;
    return len;
}

// Only the style is answered. An unknown window, a window without a class and any other index all
// give 0, which a caller can't tell from a style of 0.
DWORD GetClassLongW(HWND window, int index) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto w = FindLocked(window);
    if (!w || !w->cls) return 0;
    switch (index) {
    case -26: return w->cls->wc.style;   // GCL_STYLE
    default: return 0;
    }
}
