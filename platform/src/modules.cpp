// Modules over dlopen, data-only modules as bytes, the program's own path.

#include "platform/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "device_internal.h"
#include "platform/deviceid.h"
#include "platform/orientation.h"
#include "platform/resources.h"
#include "platform/wstring.h"

using platform::device::Lower;
using platform::device::SameName;

namespace {

// The handle of the program itself. It has no entry in the loaded table, so each function that
// treats it specially compares against it before any lookup. Table handles start higher, at
// 0x20000.
const uintptr_t kProgram = 0x10000;

// A module is one of three kinds: a shared object (library set), a data-only file (data and bytes
// set) or a built-in (exports set). GetProcAddress and FreeLibrary decide what to do from these
// fields.
struct Module {
    std::u16string devicePath;    // as the program knows it ("...\X.dll")
    std::u16string fileName;      // its last part
    std::string linuxPath;        // the file loaded; empty for built-in modules
    void* library = nullptr;      // dlopen handle
    bool data = false;
    std::vector<BYTE> bytes;      // data-only modules
    // Points at a table inside Modules::builtins. Entries of a std::map stay where they are, so
    // the pointer holds until that entry is erased, and UnregisterBuiltinModule refuses to erase
    // it while a module points there.
    const std::map<std::string, void*>* exports = nullptr;   // built-in modules
    // The first load counts as 1. Each repeated load adds one and each FreeLibrary takes one away.
    int references = 1;
};

struct Modules {
    // Recursive because calls nest on one thread: GetProcAddress asks for ProgramPath with the
    // lock held, and LoadLibraryExW runs a module's DllMain under it, which may load or look up
    // modules itself.
    std::recursive_mutex lock;
    // Keyed by the handle's value. A handle is only a number to look up here, not an address to
    // follow.
    std::map<uintptr_t, std::unique_ptr<Module>> loaded;
    uintptr_t next = 0x20000;
    // Tells a path that was set, even an empty one, from none, for which the default is worked
    // out.
    bool programSet = false;
    std::u16string program;
    std::map<std::u16string, std::map<std::string, void*>> builtins;    // by lower-case stem
    std::map<std::u16string, std::map<WORD, std::string>> ordinals;     // by lower-case stem
};

// The tables are built once, on the first call, and are not destroyed at exit, so code that runs
// late in shutdown can still use them. The built-ins are filled in before any caller sees the
// object, hence without the lock.
Modules& M() {
    static Modules* modules = [] {
        auto* m = new Modules;
        // The device's own storage-card enumeration module.
        m->builtins[u"note_prj"] = {
            {"FindFirstFlashCard", reinterpret_cast<void*>(&platform::device::FindFirstFlashCard)},
            {"FindNextFlashCard", reinterpret_cast<void*>(&platform::device::FindNextFlashCard)},
        };
        // The orientation sensor's library (orientation.h).
        m->builtins[u"samsungmobilesdk_1"] = {
            {"SmiOrientationRegisterOnChangeHandler", reinterpret_cast<void*>(&SmiOrientationRegisterOnChangeHandler)},
            {"SmiOrientationUnregisterOnChangeHandler",
             reinterpret_cast<void*>(&SmiOrientationUnregisterOnChangeHandler)},
        };
        m->builtins[u"smisensorserver_1"] = {
            {"SSS_Init", reinterpret_cast<void*>(&SSS_Init)},
            {"SSS_Deinit", reinterpret_cast<void*>(&SSS_Deinit)},
        };
        // The kernel's calls that programs look up by name.
        m->builtins[u"coredll"] = {
            {"GetDeviceUniqueID", reinterpret_cast<void*>(&GetDeviceUniqueID)},
            {"KernelIoControl", reinterpret_cast<void*>(&KernelIoControl)},
        };
        return m;
    }();
    return *modules;
}

// Both kinds of slash separate. A name without one is returned whole, and a path that ends in one
// gives an empty name.
std::u16string LastPart(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The folder comes without its last slash. For "\X.dll" it is empty, and FindIn puts the slash
// back when it joins the parts.
std::u16string FolderOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? u"" : path.substr(0, slash);
}

bool EndsWithI(const std::u16string& s, const std::u16string& tail) {
    // The length is tested first, since the subtraction would wrap round for an s shorter than the
    // tail.
    return s.size() >= tail.size() && SameName(s.substr(s.size() - tail.size()), tail);
}

// The name without ".dll" / ".so", lower-cased: how modules are known.
std::u16string Stem(const std::u16string& fileName) {
    std::u16string n = Lower(fileName);
    // Only one ending comes off: "X.dll" and "X.so" both become "x", while "X.exe" becomes
    // "x.exe". Ordinals for the program itself are therefore registered under its name with the
    // ending.
    if (EndsWithI(n, u".dll")) n.resize(n.size() - 4);
    else if (EndsWithI(n, u".so")) n.resize(n.size() - 3);
    return n;
}

std::u16string DefaultProgramPath() {
    char buf[4096];
    // readlink adds no terminating zero and returns the length, or -1 on failure, so the string is
    // built from the count and falls back to "program".
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("program");
    std::u16string device;
    // An executable that has no device path is shown in \Program Files under its last part.
    // Without any slash, rfind gives npos, npos + 1 is 0, and the whole string is used.
    if (!platform::LinuxPathToDevice(exe, &device)) device = u"\\Program Files\\" + platform::FromUtf8(exe.substr(exe.rfind('/') + 1));
    // Linux programs usually have no extension, so "app" becomes "app.exe". A name that already
    // contains a dot stays as it is.
    if (LastPart(device).find(u'.') == std::u16string::npos) device += u".exe";
    return device;
}

// A file of that name (found regardless of case) in a device folder.
bool FindIn(const std::u16string& folder, const std::u16string& fileName, platform::device::Resolved* out) {
    const std::u16string path = folder + u"\\" + fileName;
    // Only a regular file counts, so a folder that bears the name does not stop the search.
    return platform::device::Resolve(path.c_str(), out) && out->exists && S_ISREG(out->st.st_mode);
}

// The caller holds the lock. The pointer is good only until the entry is erased.
Module* Find(Modules& m, HMODULE handle) {
    auto it = m.loaded.find(reinterpret_cast<uintptr_t>(handle));
    return it == m.loaded.end() ? nullptr : it->second.get();
}

// The caller holds the lock. Handles go up in steps of 0x10 (0x20000, 0x20010, ...) and a freed
// one is not handed out again, so a stale handle fails the lookup instead of reaching a newer
// module.
HMODULE Add(Modules& m, std::unique_ptr<Module> module) {
    const uintptr_t id = m.next;
    m.next += 0x10;
    m.loaded.emplace(id, std::move(module));
    return reinterpret_cast<HMODULE>(id);
}

}  // namespace

namespace platform {

// Null goes back to the path derived from the running executable.
void SetProgramPath(const WCHAR* devicePath) {
    Modules& m = M();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    m.programSet = devicePath != nullptr;
    m.program = devicePath ? devicePath : u"";
}

std::u16string ProgramPath() {
    Modules& m = M();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    return m.programSet ? m.program : DefaultProgramPath();
}

// Answers for files only, not for built-in modules. For "\Windows\X.dll" it also tries
// "\Windows\X.so", the same substitution LoadLibraryExW makes for code.
bool ModuleFileExists(const WCHAR* devicePath) {
    if (!devicePath || !*devicePath) return false;
    if (GetFileAttributesW(devicePath) != INVALID_FILE_ATTRIBUTES) return true;
    const std::u16string path = devicePath;
    if (!EndsWithI(path, u".dll")) return false;
    const std::u16string shared = path.substr(0, path.size() - 4) + u".so";
    return GetFileAttributesW(shared.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The pointer leads into the module's own bytes and lasts until its final FreeLibrary. Either
// output may be null. Code and built-in modules give false.
bool GetModuleData(HMODULE module, const BYTE** data, size_t* size) {
    Modules& m = M();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    Module* mod = Find(m, module);
    if (!mod || !mod->data) return false;
    if (data) *data = mod->bytes.data();
    if (size) *size = mod->bytes.size();
    return true;
}

// Adds to the table that is there: a known name gets the new address and the other names stay. A
// built-in that is already loaded sees the change, because it points at this same table.
void RegisterBuiltinModule(const WCHAR* fileName, std::vector<std::pair<std::string, void*>> exports) {
    Modules& m = M();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    auto& table = m.builtins[Stem(fileName)];
    for (auto& e : exports) table[e.first] = e.second;
}

// False means a loaded module still uses the table, and nothing is removed. A name that was not
// registered counts as success.
bool UnregisterBuiltinModule(const WCHAR* fileName) {
    Modules& m = M();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    auto b = m.builtins.find(Stem(fileName));
    if (b == m.builtins.end()) return true;
    for (auto& [id, mod] : m.loaded)
        if (mod->exports == &b->second) return false;
    m.builtins.erase(b);
    return true;
}

// The module need not be loaded, since GetProcAddress consults this table at each call by ordinal.
// A number given again takes the new name.
void RegisterOrdinalNames(const WCHAR* fileName, std::vector<std::pair<WORD, std::string>> names) {
    Modules& m = M();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    auto& table = m.ordinals[Stem(fileName)];
    for (auto& n : names) table[n.first] = n.second;
}

void ForgetOrdinalNames(const WCHAR* fileName) {
    Modules& m = M();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    m.ordinals.erase(Stem(fileName));
}

}  // namespace platform

// Files are searched first and built-ins after them, so a file of the same name takes the place of
// a built-in. Loading something that is already loaded returns the same handle with one more
// reference, and DllMain is not run again.
HMODULE LoadLibraryExW(const WCHAR* name, HANDLE file, DWORD flags) {
    if (!name || !*name || file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool data = flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                               LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    const std::u16string asked = name;
    std::u16string fileName = LastPart(asked);
    // Code modules are shared objects: "X.dll" (or a bare "X") is "X.so".
    std::u16string objectName = fileName;
    // objectName is what is searched on disk, fileName what the program sees. "X.dll" and "X" both
    // search "X.so" and are known as "X.dll"; a name with another ending is kept for both. Data
    // loads keep the name as asked.
    if (!data) {
        if (EndsWithI(fileName, u".dll")) objectName = fileName.substr(0, fileName.size() - 4) + u".so";
        else if (fileName.find(u'.') == std::u16string::npos) objectName = fileName + u".so";
        if (fileName.find(u'.') == std::u16string::npos) fileName += u".dll";
    }

    std::vector<std::u16string> folders;
    // A name with a folder is sought in that folder alone. A bare name is tried beside the program
    // first, then in \Windows.
    if (asked.find_first_of(u"\\/") != std::u16string::npos) {
        folders.push_back(FolderOf(asked));
    } else {
        folders.push_back(FolderOf(platform::ProgramPath()));
        folders.push_back(u"\\Windows");
    }

    Modules& m = M();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    platform::device::Resolved found;
    bool exists = false;
    for (const auto& f : folders) {
        if (FindIn(f, objectName, &found)) {
            exists = true;
            break;
        }
    }
    if (!exists) {
        // A module of the system that lives inside this process.
        auto b = m.builtins.find(Stem(fileName));
        // A built-in has no file behind it, so it cannot be opened as data.
        if (data || b == m.builtins.end()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // The address of the export table identifies a built-in, so each one has at most a single
        // entry in the loaded table.
        for (auto& [id, mod] : m.loaded) {
            if (mod->exports == &b->second) {
                ++mod->references;
                return reinterpret_cast<HMODULE>(id);
            }
        }
        auto mod = std::make_unique<Module>();
        mod->fileName = fileName;
        mod->devicePath = u"\\Windows\\" + fileName;
        mod->exports = &b->second;
        return Add(m, std::move(mod));
    }
    // The resolved Linux path is compared, not the name asked for. The same file may be loaded
    // once as code and once as data, with separate handles and counts.
    for (auto& [id, mod] : m.loaded) {
        if (mod->data == data && mod->linuxPath == found.linux) {
            ++mod->references;
            return reinterpret_cast<HMODULE>(id);
        }
    }
    auto mod = std::make_unique<Module>();
    mod->data = data;
    mod->linuxPath = found.linux;
    // For code the file found is the ".so", but the program must go on seeing its ".dll" name, so
    // only data takes the name from disk.
    mod->fileName = data ? LastPart(found.device) : fileName;
    mod->devicePath = FolderOf(found.device) + u"\\" + mod->fileName;
    if (data) {
        // The file read as data, never run.
        FILE* f = std::fopen(found.linux.c_str(), "rb");
        if (!f) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        mod->bytes.resize(static_cast<size_t>(found.st.st_size));
        const size_t got = mod->bytes.empty() ? 0 : std::fread(mod->bytes.data(), 1, mod->bytes.size(), f);
        std::fclose(f);
        // The size came from the earlier stat, so the buffer is cut to what was really read.
        mod->bytes.resize(got);
        // Parsed before Add takes the module over, attached after it because the handle is the
        // key. A file that yields no strings is still loaded.
        auto strings = platform::LanguageModule::Parse(mod->bytes.data(), mod->bytes.size());
        HMODULE handle = Add(m, std::move(mod));
        if (strings) platform::AttachModuleStrings(handle, std::move(strings));
        return handle;
    }
    // RTLD_NOW makes an unresolved symbol fail here and not in a later call. RTLD_LOCAL keeps the
    // module's symbols out of the program-wide search in GetProcAddress.
    mod->library = ::dlopen(found.linux.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mod->library) {
        std::fprintf(stderr, "LoadLibrary: %s\n", ::dlerror());
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    void* library = mod->library;
    // The module enters the table before its DllMain runs, so the entry point can already use its
    // handle. The raw library pointer was copied first, since mod is empty after the move.
    HMODULE handle = Add(m, std::move(mod));
    // The module's compiled strings are found through its handle.
    link_map* map = nullptr;
    if (::dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_ld)
        platform::AttachModuleImage(handle, map->l_ld);
    // Its entry point learns its handle; a refusal unloads it again.
    if (auto entry = reinterpret_cast<DllEntryPoint>(::dlsym(library, "DllMain"))) {
        // Strings are detached before dlclose, because the attached image address lies in the
        // library's own mapping. A module that refuses gets no detach call.
        if (!entry(handle, DLL_PROCESS_ATTACH, nullptr)) {
            platform::DetachModuleStrings(handle);
            m.loaded.erase(reinterpret_cast<uintptr_t>(handle));
            ::dlclose(library);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
    }
    return handle;
}

HMODULE LoadLibraryW(const WCHAR* name) { return LoadLibraryExW(name, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
    // The program is not counted and cannot be unloaded.
    if (reinterpret_cast<uintptr_t>(module) == kProgram) return TRUE;
    Modules& m = M();
    // Declared outside the locked block so that the module outlives it: the detach call and
    // dlclose run after this function has let go of the lock, when the handle can no longer be
    // found.
    std::unique_ptr<Module> gone;
    {
        std::lock_guard<std::recursive_mutex> guard(m.lock);
        auto it = m.loaded.find(reinterpret_cast<uintptr_t>(module));
        if (it == m.loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second->references > 0) return TRUE;
        gone = std::move(it->second);
        m.loaded.erase(it);
    }
    // The order matters: DllMain needs the library still mapped, and the strings must be detached
    // before dlclose unmaps them.
    if (gone->library) {
        if (auto entry = reinterpret_cast<DllEntryPoint>(::dlsym(gone->library, "DllMain")))
            entry(module, DLL_PROCESS_DETACH, nullptr);
    }
    platform::DetachModuleStrings(module);
    if (gone->library) ::dlclose(gone->library);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Modules& m = M();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    const bool program = reinterpret_cast<uintptr_t>(module) == kProgram;
    Module* mod = program ? nullptr : Find(m, module);
    if (!program && !mod) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::string symbol;
    // A pointer value that fits in 16 bits is an ordinal and must not be read as text. It is
    // turned into a name through the table under the module's stem: if 5 was registered as "Foo",
    // the lookup goes on with "Foo".
    if (IS_INTRESOURCE(name)) {
        const std::u16string stem = program ? Stem(LastPart(platform::ProgramPath())) : Stem(mod->fileName);
        auto table = m.ordinals.find(stem);
        const WORD ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
        // Membership is tested first, since operator[] below would add an empty name for an
        // unknown ordinal.
        if (table == m.ordinals.end() || !table->second.count(ordinal)) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        symbol = table->second[ordinal];
    } else {
        symbol = name;
    }
    // A data-only module matches none of the branches, so the address stays null and the call ends
    // in ERROR_PROC_NOT_FOUND.
    void* address = nullptr;
    if (program) {
        address = ::dlsym(RTLD_DEFAULT, symbol.c_str());
    } else if (mod->exports) {
        auto e = mod->exports->find(symbol);
        if (e != mod->exports->end()) address = e->second;
    } else if (mod->library) {
        address = ::dlsym(mod->library, symbol.c_str());
    }
    if (!address) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

FARPROC GetProcAddressW(HMODULE module, const WCHAR* name) {
    // Null would pass the ordinal test too, so it is excluded here. The cast below picks the
    // narrow overload, which reports the error.
    if (name && IS_INTRESOURCE(name)) return GetProcAddress(module, reinterpret_cast<const char*>(name));
    if (!name) return GetProcAddress(module, static_cast<const char*>(nullptr));
    return GetProcAddress(module, platform::ToUtf8(name).c_str());
}

FARPROC GetProcAddress(HMODULE module, const WCHAR* name) { return GetProcAddressW(module, name); }

HMODULE GetModuleHandleW(const WCHAR* name) {
    if (!name) return reinterpret_cast<HMODULE>(kProgram);
    const std::u16string asked = name;
    const bool path = asked.find_first_of(u"\\/") != std::u16string::npos;
    Modules& m = M();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    // A name with a folder must match the whole device path. A bare name is compared by stem, so
    // "X", "x.dll" and "X.so" find the same module. No reference is added for the caller.
    if (path ? SameName(asked, platform::ProgramPath()) : Stem(asked) == Stem(LastPart(platform::ProgramPath())))
        return reinterpret_cast<HMODULE>(kProgram);
    for (auto& [id, mod] : m.loaded) {
        if (path ? SameName(mod->devicePath, asked) : Stem(mod->fileName) == Stem(asked))
            return reinterpret_cast<HMODULE>(id);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size) {
    std::u16string path;
    if (!module || reinterpret_cast<uintptr_t>(module) == kProgram) {
        path = platform::ProgramPath();
    } else {
        Modules& m = M();
        std::lock_guard<std::recursive_mutex> guard(m.lock);
        Module* mod = Find(m, module);
        if (!mod) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = mod->devicePath;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A path of 10 characters needs size 11. With size 5, four characters and the zero are written
    // and 5 is returned. A full copy returns the length without the zero, so a result equal to
    // size means the path was cut.
    if (path.size() + 1 > size) {
        std::copy(path.begin(), path.begin() + (size - 1), buffer);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}
