/*
 * Stores text values per service in the registry, either sealed with CryptProtectData or plain,
 * and reads the library's settings from a separate key. Each call opens the key it needs and
 * closes it again, so no handle or state is kept between calls. Reads go through ReadValue, which
 * limits the size, and then CopyOut, which cuts the text to the caller's buffer. The two read
 * functions for service values empty that buffer before they look anything up, so a missing value
 * leaves an empty text.
 */
#include "netpost/TokenStore.h"

#include <cstring>
#include <vector>

#include "platform/crypto.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "platform/wstring.h"

const WCHAR kNetPostKey[] = u"Software\\Zuvex\\NetPost";

namespace {

const WCHAR kSettingsKey[] = u"Software\\Zuvex\\NetPost Settings";

// With create, a missing key is made; without it, reading or deleting under an unknown service
// leaves no new key behind. The caller closes the returned key; null means it could not be opened.
HKEY OpenService(const WCHAR* service, bool create) {
    WCHAR path[MAX_PATH];
    swprintf(path, MAX_PATH, u"%s\\%s", kNetPostKey, service);
    HKEY key = nullptr;
    const LONG r = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE | KEY_READ, nullptr,
                                            &key, nullptr)
                          : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WRITE, &key);
    return r == ERROR_SUCCESS ? key : nullptr;
}

// Reads a value of at most 64 KB.
bool ReadValue(HKEY key, const WCHAR* name, std::vector<BYTE>* data, DWORD* type) {
    DWORD size = 0;
    // The first query only asks for the size, so that an oversized value is refused before memory
    // is taken for it.
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS || size > 65536) return false;
    data->resize(size);
    // The value may have changed between the two queries. One that has grown makes the second
    // query fail, and one that has shrunk is cut to the size really read.
    return RegQueryValueExW(key, name, nullptr, type, data->data(), &size) == ERROR_SUCCESS && size <= data->size() &&
           (data->resize(size), true);
}

// A value of the service's key.
bool ReadServiceValue(const WCHAR* service, const WCHAR* name, std::vector<BYTE>* data, DWORD* type) {
    HKEY key = OpenService(service, false);
    if (!key) return false;
    const bool read = ReadValue(key, name, data, type);
    RegCloseKey(key);
    return read;
}

// capacity must be at least 1, which the callers check first; with 0 the subtraction would give -1
// and turn into a huge size. With capacity 4, "token" becomes "tok" and a terminator.
void CopyOut(const WCHAR* text, size_t length, WCHAR* buffer, int capacity) {
    const size_t n = length < static_cast<size_t>(capacity - 1) ? length : static_cast<size_t>(capacity - 1);
    // An empty value has no bytes at all (text may be null): nothing to copy.
    if (n > 0) std::memcpy(buffer, text, n * sizeof(WCHAR));
    buffer[n] = 0;
}

}  // namespace

int WriteProtectedValue(const WCHAR* service, const WCHAR* valueName, const WCHAR* text) {
    if (!service || !valueName || !text) return 0;
    HKEY key = OpenService(service, true);
    if (!key) return 0;
    // The size is in bytes and includes the terminator, which ReadProtectedValue requires at the
    // end: "ab" is sealed as 6 bytes.
    DATA_BLOB in{static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR)),
                 reinterpret_cast<BYTE*>(const_cast<WCHAR*>(text))};
    DATA_BLOB out{};
    int ok = 0;
    if (CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        ok = RegSetValueExW(key, valueName, 0, REG_BINARY, out.pbData, out.cbData) == ERROR_SUCCESS;
        LocalFree(out.pbData);
    }
    RegCloseKey(key);
    return ok;
}

int ReadProtectedValue(const WCHAR* service, const WCHAR* valueName, WCHAR* buffer, int capacity) {
    if (!service || !valueName || !buffer || capacity < 1) return 0;
    buffer[0] = 0;
    std::vector<BYTE> data;
    DWORD type = 0;
    // A plain text stored under the same name has type REG_SZ and counts as missing here.
    if (!ReadServiceValue(service, valueName, &data, &type) || type != REG_BINARY) return 0;
    DATA_BLOB in{static_cast<DWORD>(data.size()), data.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return 0;
    // A sealed text holds whole characters and its terminator.
    int ok = 0;
    if (out.cbData >= sizeof(WCHAR) && out.cbData % sizeof(WCHAR) == 0) {
        const WCHAR* text = reinterpret_cast<const WCHAR*>(out.pbData);
        const size_t units = out.cbData / sizeof(WCHAR);
        if (text[units - 1] == 0) {
            CopyOut(text, wcsnlen(text, units), buffer, capacity);
            ok = 1;
        }
    }
    // The opened text is overwritten before its memory is given back, whether or not it was
    // accepted.
    std::memset(out.pbData, 0, out.cbData);
    LocalFree(out.pbData);
    return ok;
}

int WritePlainValue(const WCHAR* service, const WCHAR* valueName, const WCHAR* text) {
    if (!service || !valueName || !text) return 0;
    HKEY key = OpenService(service, true);
    if (!key) return 0;
    const int ok = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                  static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

int ReadPlainValue(const WCHAR* service, const WCHAR* valueName, WCHAR* buffer, int capacity) {
    if (!service || !valueName || !buffer || capacity < 1) return 0;
    buffer[0] = 0;
    std::vector<BYTE> data;
    DWORD type = 0;
    if (!ReadServiceValue(service, valueName, &data, &type) || type != REG_SZ) return 0;
    const WCHAR* text = reinterpret_cast<const WCHAR*>(data.data());
    // Registry texts need not end in a terminator, so the search for one stops at the size of the
    // data.
    CopyOut(text, data.empty() ? 0 : wcsnlen(text, data.size() / sizeof(WCHAR)), buffer, capacity);
    return 1;
}

int DeleteServiceValue(const WCHAR* service, const WCHAR* valueName) {
    if (!service || !valueName) return 0;
    HKEY key = OpenService(service, false);
    if (!key) return 0;
    const int ok = RegDeleteValueW(key, valueName) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// One user has up to three values: for "ann" they are "ann", "ann_" and "ann_u". All three
// deletions are tried even when one fails, and a single success is enough for 1.
int DeleteServiceToken(const WCHAR* service, const WCHAR* user) {
    if (!service || !*service || !user || !*user) return -7;
    WCHAR name[300];
    int deleted = DeleteServiceValue(service, user);
    swprintf(name, 300, u"%s_", user);
    deleted += DeleteServiceValue(service, name);
    swprintf(name, 300, u"%s_u", user);
    deleted += DeleteServiceValue(service, name);
    return deleted ? 1 : -1;
}

void DeleteAllServiceTokens() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kNetPostKey); }

void ReadNetPostSetting(const WCHAR* name, const WCHAR* defaultValue, WCHAR* buffer, int capacity) {
    if (!buffer || capacity < 1) return;
    // The default goes in first, so every later way out, such as a missing key or a value of
    // another type, leaves it in place.
    CopyOut(defaultValue ? defaultValue : u"", defaultValue ? wcslen(defaultValue) : 0, buffer, capacity);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    std::vector<BYTE> data;
    DWORD type = 0;
    if (ReadValue(key, name, &data, &type) && type == REG_SZ && data.size() >= sizeof(WCHAR)) {
        const WCHAR* text = reinterpret_cast<const WCHAR*>(data.data());
        CopyOut(text, wcsnlen(text, data.size() / sizeof(WCHAR)), buffer, capacity);
    }
    RegCloseKey(key);
}

DWORD ReadNetPostSettingNumber(const WCHAR* name, DWORD defaultValue) {
    HKEY key = nullptr;
    DWORD value = defaultValue;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
    // Only a REG_DWORD of exactly four bytes replaces the default; a number stored as text is
    // ignored.
    DWORD data = 0, size = sizeof data, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof data)
        value = data;
    RegCloseKey(key);
    return value;
}
