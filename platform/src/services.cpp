/*
 * Loads service modules and starts and stops them through entry points named after a prefix.
 * RegisterService records a started module under a new handle; DeregisterService takes the record
 * out, stops the service and unloads the module.
 */
#include "platform/services.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/modules.h"
#include "platform/threads.h"
#include "platform/utf.h"
#include "platform/wstring.h"

namespace {

typedef DWORD (*ServiceInit)(DWORD context);
typedef BOOL (*ServiceDeinit)(DWORD handle);

struct Service {
    HMODULE module = nullptr;
    std::u16string prefix;
    DWORD index = 0;
    // The non-zero value from _Init, handed back to _Deinit.
    DWORD initResult = 0;
};

struct Services {
    std::mutex lock;
    std::map<uintptr_t, Service> running;
    // Handles are counter values, not pointers, and are not reused after deregistration.
    uintptr_t next = 0x5E000;
};

Services& S() {
    static Services* services = new Services;
    return *services;
}

// Prefix "ABC" with "_Init" gives "ABC_Init".
std::string EntryName(const std::u16string& prefix, const char* suffix) {
    return platform::Utf16ToUtf8(prefix.data(), prefix.size()) + suffix;
}

}  // namespace

HANDLE RegisterService(LPCWSTR prefix, DWORD index, LPCWSTR dllName, DWORD context) {
    if (!prefix || !prefix[0] || !dllName || !dllName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Services& s = S();
    HMODULE module = LoadLibraryW(dllName);
    if (!module) return nullptr;
    auto init = reinterpret_cast<ServiceInit>(GetProcAddress(module, EntryName(prefix, "_Init").c_str()));
    // Runs before the lock is taken, so an _Init may itself register a service.
    const DWORD started = init ? init(context) : 0;
    if (!started) {
        FreeLibrary(module);
        // Set after FreeLibrary, which could otherwise overwrite the error.
        SetLastError(init ? ERROR_SERVICE_NOT_ACTIVE : ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(s.lock);
    const uintptr_t handle = s.next++;
    s.running[handle] = Service{module, prefix, index, started};
    return reinterpret_cast<HANDLE>(handle);
}

BOOL DeregisterService(HANDLE handle) {
    Service service;
    {
        Services& s = S();
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.running.find(reinterpret_cast<uintptr_t>(handle));
        if (it == s.running.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        service = it->second;
        // Erased under the lock, so a second call with this handle fails and _Deinit runs once,
        // outside the lock.
        s.running.erase(it);
    }
    if (auto deinit = reinterpret_cast<ServiceDeinit>(
            GetProcAddress(service.module, EntryName(service.prefix, "_Deinit").c_str())))
        deinit(service.initResult);
    // Must follow _Deinit, whose code lives in the module.
    FreeLibrary(service.module);
    return TRUE;
}
