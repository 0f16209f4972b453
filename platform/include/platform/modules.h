#pragma once
// Modules: shared objects loaded by their device names. "X.dll" loads the
// shared object "X.so", looked for (regardless of case) in the program's
// folder first, then in "\Windows"; a name with a backslash is a device path.
// Data-only modules are files read as bytes (language modules among them).

#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

// The generic entry-point type; callers cast it to the entry point's own type
// (void (*)(void) is the one the compiler accepts for such casts).
typedef void (*FARPROC)(void);

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040

#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#endif
#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (reinterpret_cast<WCHAR*>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<char*>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#endif

// A shared object's optional entry point "DllMain" (extern "C") is called
// with DLL_PROCESS_ATTACH and its handle once it is loaded (FALSE unloads it
// again: ERROR_DLL_INIT_FAILED), and with DLL_PROCESS_DETACH before its last
// FreeLibrary unloads it.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif
typedef BOOL (*DllEntryPoint)(HINSTANCE instance, DWORD reason, void* reserved);

HMODULE LoadLibraryW(const WCHAR* name);
HMODULE LoadLibraryExW(const WCHAR* name, HANDLE file, DWORD flags);
// Each load counts; the module goes with its last FreeLibrary.
BOOL FreeLibrary(HMODULE module);
// Entry points by name, or by ordinal (MAKEINTRESOURCE) where the module's
// ordinals are registered (platform::RegisterOrdinalNames).
FARPROC GetProcAddressW(HMODULE module, const WCHAR* name);
FARPROC GetProcAddress(HMODULE module, const WCHAR* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
// A module already loaded, by file name or device path; null = the program.
HMODULE GetModuleHandleW(const WCHAR* name);
// The module's device path (null = the program), e.g.
// "\Program Files\Marovel\marovel.exe". Answers the characters copied; when
// the buffer is too small the path is cut (terminated), size is answered and
// the last error is ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size);

// The same calls under the names without the W (functions, not macros).
inline HMODULE LoadLibrary(const WCHAR* name) { return LoadLibraryW(name); }
inline HMODULE LoadLibraryEx(const WCHAR* name, HANDLE file, DWORD flags) { return LoadLibraryExW(name, file, flags); }
inline HMODULE GetModuleHandle(const WCHAR* name) { return GetModuleHandleW(name); }
inline DWORD GetModuleFileName(HMODULE module, WCHAR* buffer, DWORD size) {
    return GetModuleFileNameW(module, buffer, size);
}

namespace platform {

// The program's device path. By default the executable's place inside the
// device root ("\Program Files\X\x.exe"; ".exe" added to a name without an
// extension), or "\Program Files\<name>.exe" for one outside it. Tests set
// their own; null restores the default.
void SetProgramPath(const WCHAR* devicePath);
std::u16string ProgramPath();

// Whether the module file at a device path exists: "X.dll" lies in its folder
// as the shared object "X.so" (the named file itself counts too).
bool ModuleFileExists(const WCHAR* devicePath);

// The bytes of a data-only module; false for any other module.
bool GetModuleData(HMODULE module, const BYTE** data, size_t* size);

// Modules of the system that exist only inside this process ("coredll.dll",
// "aygshell.dll", ...): loading one by its file name gives these entry points.
void RegisterBuiltinModule(const WCHAR* fileName, std::vector<std::pair<std::string, void*>> exports);
// Tests: takes such a module away again; false while it is loaded.
bool UnregisterBuiltinModule(const WCHAR* fileName);
// The names behind a module's ordinals, for callers that import by number.
void RegisterOrdinalNames(const WCHAR* fileName, std::vector<std::pair<WORD, std::string>> names);
// Forgets them again (a module of a test that is gone).
void ForgetOrdinalNames(const WCHAR* fileName);

}  // namespace platform
