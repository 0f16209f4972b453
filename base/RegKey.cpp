/*
 * Reads and writes registry values under a fixed root and base path, answering 1 or 0. Open has to
 * come before the value methods, since they work on the key it leaves in m_key, and its create
 * flag decides between write and read access. The string and number getters share QueryValue,
 * which also records the type. The free functions do a single read or write, through a temporary
 * RegKey or straight on a key handle.
 */
#include "base/RegKey.h"

#include "platform/wstring.h"

RegKey::RegKey(const WCHAR* basePath, HKEY root) : m_root(root) {
    if (basePath) lstrcpynW(m_basePath, basePath, MAX_PATH);
    // Open adds its own separator, so trailing ones go: a base path ending in two backslashes
    // loses both, and one made only of backslashes becomes empty.
    size_t n = wcslen(m_basePath);
    while (n > 0 && m_basePath[n - 1] == u'\\') m_basePath[--n] = 0;
}

RegKey::~RegKey() { Close(); }

BOOL RegKey::DeleteSubkey(const WCHAR* name) {
    // An empty name would make the delete call fall on the base key itself.
    if (!name || !*name) return 0;
    HKEY base = m_root;
    bool opened = false;
    if (m_basePath[0]) {
        if (RegOpenKeyExW(m_root, m_basePath, 0, KEY_WRITE, &base) != ERROR_SUCCESS) return 0;
        opened = true;
    }
    const LONG result = RegDeleteKeyW(base, name);
    if (opened) RegCloseKey(base);
    return result == ERROR_SUCCESS;
}

BOOL RegKey::Open(const WCHAR* subKey, BOOL create) {
    // The key opened before is given up even when the new one cannot be opened.
    Close();
    WCHAR path[MAX_PATH];
    const size_t baseLength = wcslen(m_basePath);
    const bool hasSub = subKey && *subKey;
    const size_t length = baseLength + (hasSub ? (baseLength ? 1 : 0) + wcslen(subKey) : 0);
    // Leaves room for the terminator: a base of 200 characters, the separator and a subKey of 58
    // make 259 and fit, while 59 make 260 and are refused.
    if (length >= MAX_PATH) return 0;
    wcscpy(path, m_basePath);
    if (hasSub) {
        if (baseLength) wcscat(path, u"\\");
        wcscat(path, subKey);
    }
    HKEY key = nullptr;
    LONG result;
    if (create) {
        DWORD disposition = 0;
        // KEY_WRITE does not cover querying values, so the getters fail on a key opened this way;
        // KEY_READ below refuses the setters likewise.
        result = RegCreateKeyExW(m_root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                                 &disposition);
        if (result == ERROR_SUCCESS) m_lastType = disposition;
    } else {
        result = RegOpenKeyExW(m_root, path, 0, KEY_READ, &key);
    }
    if (result != ERROR_SUCCESS) return 0;
    m_key = key;
    return 1;
}

BOOL RegKey::Close() {
    if (!m_key) return 1;
    // A failed close keeps the handle, so a later Close tries again.
    if (RegCloseKey(m_key) != ERROR_SUCCESS) return 0;
    m_key = nullptr;
    return 1;
}

BOOL RegKey::QueryValue(const WCHAR* name, BYTE* data, DWORD* size) {
    DWORD type = 0;
    // size goes in as the room in bytes and comes back as the value's length; with null data just
    // the length is fetched.
    if (RegQueryValueExW(m_key, name, nullptr, &type, data, size) != ERROR_SUCCESS) return 0;
    m_lastType = type;
    return 1;
}

BOOL RegKey::GetString(const WCHAR* name, WCHAR* buffer, int capacity) {
    if (!buffer) {
        DWORD size = 0;
        return QueryValue(name, nullptr, &size);
    }
    if (capacity < 1) return 0;
    // One character is held back for the terminator, as stored text may lack one. With capacity 10
    // the query gets 18 bytes; a 6-byte value is then ended at index 3. A value that does not fit
    // makes the query fail.
    DWORD size = static_cast<DWORD>(capacity - 1) * sizeof(WCHAR);
    if (!QueryValue(name, reinterpret_cast<BYTE*>(buffer), &size)) return 0;
    buffer[size / sizeof(WCHAR)] = 0;
    return 1;
}

BOOL RegKey::SetString(const WCHAR* name, const WCHAR* text) {
    if (!text) return 0;
    // Counted in bytes with the terminator: three characters give 8.
    const DWORD size = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) == ERROR_SUCCESS;
}

BOOL RegKey::GetDword(const WCHAR* name, DWORD* value) {
    // Reading into a local keeps the caller's default intact when the value is missing or has
    // another length.
    DWORD v = 0, size = sizeof v;
    if (!value || !QueryValue(name, reinterpret_cast<BYTE*>(&v), &size) || size != sizeof v) return 0;
    *value = v;
    return 1;
}

BOOL RegKey::SetDword(const WCHAR* name, DWORD value) {
    return RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

BOOL RegKey::SetBinary(const WCHAR* name, const BYTE* data, const DWORD* size) {
    if (!size) return 0;
    return RegSetValueExW(m_key, name, 0, REG_BINARY, data, *size) == ERROR_SUCCESS;
}

BOOL RegKey::DeleteValue(const WCHAR* name) { return RegDeleteValueW(m_key, name) == ERROR_SUCCESS; }

BOOL RegKey::LoadSaveDword(RegKey* key, const WCHAR* name, DWORD* value, BOOL save) {
    if (!key || !value) return 0;
    return save ? key->SetDword(name, *value) : key->GetDword(name, value);
}

BOOL RegReadString(HKEY root, const WCHAR* subKey, const WCHAR* valueName, WCHAR* buffer, int capacity) {
    // With a null base path, Open uses subKey alone as the path below root.
    RegKey key(nullptr, root);
    if (!key.Open(subKey, 0)) return 0;
    const BOOL result = key.GetString(valueName, buffer, capacity);
    key.Close();
    return result;
}

BOOL RegWriteString(HKEY root, const WCHAR* subKey, const WCHAR* valueName, const WCHAR* text) {
    RegKey key(nullptr, root);
    if (!key.Open(subKey, 1)) return 0;
    const BOOL result = key.SetString(valueName, text);
    key.Close();
    return result;
}

// The value's type is not passed back, so the caller has to know how to read the bytes.
BOOL RegQueryValueAt(HKEY key, const WCHAR* subKey, const WCHAR* valueName, BYTE* data, DWORD* size) {
    if (!subKey || !*subKey) return RegQueryValueExW(key, valueName, nullptr, nullptr, data, size) == ERROR_SUCCESS;
    HKEY open = nullptr;
    if (RegOpenKeyExW(key, subKey, 0, 0, &open) != ERROR_SUCCESS) return 0;
    const LONG result = RegQueryValueExW(open, valueName, nullptr, nullptr, data, size);
    RegCloseKey(open);
    return result == ERROR_SUCCESS;
}

// size is in bytes, and for string types the caller includes the terminator in it.
BOOL RegSetValueAt(HKEY key, const WCHAR* subKey, const WCHAR* valueName, const BYTE* data, DWORD size,
                   DWORD type) {
    if (!subKey || !*subKey) return RegSetValueExW(key, valueName, 0, type, data, size) == ERROR_SUCCESS;
    HKEY open = nullptr;
    if (RegOpenKeyExW(key, subKey, 0, 0, &open) != ERROR_SUCCESS) return 0;
    const LONG result = RegSetValueExW(open, valueName, 0, type, data, size);
    RegCloseKey(open);
    return result == ERROR_SUCCESS;
}
