/*
 * Turns skin names into package paths, lists the installed skins and keeps the chosen skin's name
 * in the registry. Screens narrower than 480 pixels use plain ".zpk" packages, wider ones
 * ".vga.zpk", both for the default package and for the list. A path that cannot be built comes
 * back as an empty string.
 */
#include "gui/SkinFiles.h"

#include "base/FindDataArray.h"
#include "base/RegKey.h"
#include "base/StringList.h"
#include "platform/display.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// The program's folder with a trailing backslash; false when unknown.
bool ProgramFolder(WCHAR* buffer) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A result that fills the buffer was cut short, so the folder counts as unknown.
    if (n == 0 || n >= MAX_PATH) return false;
    WCHAR* slash = wcsrchr(buffer, u'\\');
    if (!slash) return false;
    slash[1] = 0;
    return true;
}

bool Append(WCHAR* buffer, const WCHAR* text) {
    // The equal case fails too, because the terminator needs the last unit.
    if (wcslen(buffer) + wcslen(text) >= MAX_PATH) return false;
    wcscat(buffer, text);
    return true;
}

// Only the part from the last dot on counts: "Blue.vga" has no package extension and becomes
// "Blue.vga.zpk".
bool HasPackageExtension(const WCHAR* name) {
    const WCHAR* dot = wcsrchr(name, u'.');
    if (!dot) return false;
    WCHAR part[MAX_PATH];
    wcsncpy(part, dot, MAX_PATH - 1);
    part[MAX_PATH - 1] = 0;
    _wcslwr(part);
    return wcsstr(part, u".zpk") != nullptr;
}

}  // namespace

WCHAR* GetSkinPackagePath(WCHAR* buffer, const WCHAR* name) {
    buffer[0] = 0;
    if (!name || !name[0]) name = GetSystemMetrics(SM_CXSCREEN) < 480 ? u"Default.zpk" : u"Default.vga.zpk";
    // A leading backslash or a drive letter marks a path, which is used without the Skins folder.
    const bool isPath = name[0] == u'\\' || (name[0] && name[1] == u':');
    bool ok = true;
    if (!isPath) ok = ProgramFolder(buffer) && Append(buffer, u"Skins\\");
    ok = ok && Append(buffer, name);
    if (ok && !HasPackageExtension(name)) ok = Append(buffer, u".zpk");
    if (!ok) buffer[0] = 0;
    return buffer;
}

// The buffer is the input when write is set, else the output, emptied first so that a failed read
// leaves no old text.
BOOL AccessSkinSetting(const WCHAR* keyPath, WCHAR* buffer, int length, BOOL write) {
    RegKey key(keyPath, HKEY_LOCAL_MACHINE);
    if (write) return key.Open(nullptr, TRUE) && key.SetString(u"Skin", buffer);
    if (length > 0) buffer[0] = 0;
    return key.Open(nullptr, FALSE) && key.GetString(u"Skin", buffer, length);
}

BOOL EnumerateSkins(StringList* list, const WCHAR* folder) {
    WCHAR path[MAX_PATH];
    if (folder) {
        if (wcslen(folder) >= MAX_PATH) return FALSE;
        wcscpy(path, folder);
    } else {
        if (!ProgramFolder(path) || !Append(path, u"Skins")) return FALSE;
    }
    const bool small = GetSystemMetrics(SM_CXSCREEN) < 480;
    FindDataArray files;
    FindFilesIntoArray(&files, path, small ? u"*.zpk" : u"*.vga.zpk", static_cast<DWORD>(-1));
    for (int i = 0; i < files.GetCount(); ++i) {
        WCHAR name[MAX_PATH];
        wcsncpy(name, files.GetAt(i)->cFileName, MAX_PATH - 1);
        name[MAX_PATH - 1] = 0;
        WCHAR* dot = wcschr(name, u'.');
        // On small screens the pattern "*.zpk" also finds the ".vga.zpk" packages, which are left
        // out here.
        if (small && dot) {
            WCHAR extension[MAX_PATH];
            wcscpy(extension, dot);
            _wcslwr(extension);
            if (wcsstr(extension, u".vga")) continue;
        }
        // Cut at the first dot, so "Blue.vga.zpk" is listed as "Blue".
        if (dot) *dot = 0;
        list->Add(name);
    }
    return TRUE;
}
