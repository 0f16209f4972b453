#pragma once
// The device's registry: a tree of keys with typed values under
// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. Key and value
// names are compared regardless of case; values keep exactly the bytes they
// were given. The tree lives in one human-readable file of the device root
// (".registry"), replaced atomically on every change under a lock that other
// processes of the device respect, and read again when another process
// changed it.

#include <string>

#include "platform/types.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000u))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001u))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000003u))))

// Value types
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// Access rights (accepted; the device does not enforce them)
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x0
#define REG_OPTION_VOLATILE 0x1
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

typedef DWORD REGSAM;
struct SECURITY_ATTRIBUTES;

LONG RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExW(HKEY key, const WCHAR* subKey, DWORD reserved, WCHAR* keyClass, DWORD options,
                     REGSAM access, SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
LONG RegQueryValueExW(HKEY key, const WCHAR* valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
LONG RegSetValueExW(HKEY key, const WCHAR* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
LONG RegDeleteValueW(HKEY key, const WCHAR* valueName);
// Deletes the key with everything below it.
LONG RegDeleteKeyW(HKEY key, const WCHAR* subKey);
LONG RegEnumKeyExW(HKEY key, DWORD index, WCHAR* name, LPDWORD nameLength, LPDWORD reserved,
                   WCHAR* keyClass, LPDWORD classLength, FILETIME* lastWrite);
LONG RegEnumValueW(HKEY key, DWORD index, WCHAR* name, LPDWORD nameLength, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegQueryInfoKeyW(HKEY key, WCHAR* keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                      LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                      FILETIME* lastWrite);
// Changes are held in memory and written to the file shortly after they are
// made; flushing writes every change not yet written and takes the file to the
// disk before it returns.
LONG RegFlushKey(HKEY key);

// The same calls under the names without the W (functions, not macros).
inline LONG RegOpenKeyEx(HKEY key, const WCHAR* subKey, DWORD options, REGSAM access, PHKEY result) {
    return RegOpenKeyExW(key, subKey, options, access, result);
}
inline LONG RegCreateKeyEx(HKEY key, const WCHAR* subKey, DWORD reserved, WCHAR* keyClass, DWORD options,
                           REGSAM access, SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
    return RegCreateKeyExW(key, subKey, reserved, keyClass, options, access, security, result, disposition);
}
inline LONG RegQueryValueEx(HKEY key, const WCHAR* name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                            LPDWORD size) {
    return RegQueryValueExW(key, name, reserved, type, data, size);
}
inline LONG RegSetValueEx(HKEY key, const WCHAR* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    return RegSetValueExW(key, name, reserved, type, data, size);
}
inline LONG RegDeleteValue(HKEY key, const WCHAR* name) { return RegDeleteValueW(key, name); }
inline LONG RegDeleteKey(HKEY key, const WCHAR* subKey) { return RegDeleteKeyW(key, subKey); }
inline LONG RegEnumKeyEx(HKEY key, DWORD index, WCHAR* name, LPDWORD nameLength, LPDWORD reserved,
                         WCHAR* keyClass, LPDWORD classLength, FILETIME* lastWrite) {
    return RegEnumKeyExW(key, index, name, nameLength, reserved, keyClass, classLength, lastWrite);
}
inline LONG RegEnumValue(HKEY key, DWORD index, WCHAR* name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                         LPBYTE data, LPDWORD size) {
    return RegEnumValueW(key, index, name, nameLength, reserved, type, data, size);
}

namespace platform {

// The Linux path of the registry file of the current device root.
std::string RegistryFilePath();
// Writes the changes not yet in the file, then forgets the tree held in
// memory, so that the next call reads the file as a freshly started program
// would. Open key handles stay valid.
void ReloadRegistry();

}  // namespace platform
