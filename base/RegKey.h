#pragma once
#include "platform/registry.h"
#include "platform/types.h"

// One group of settings in the registry: a root, a base path under it and
// the key currently open, with small typed getters and setters answering
// 1/0. Getters leave the caller's variable alone when the value is missing;
// defaults are the caller's business.
class RegKey {
public:
    RegKey(const WCHAR* basePath, HKEY root);   // trailing backslashes are dropped; nothing is opened
    virtual ~RegKey();

    // Opens base path\subKey (the base path alone for a null or empty
    // subKey): for reading, or with create for writing (missing keys made).
    BOOL Open(const WCHAR* subKey, BOOL create);
    BOOL Close();                                // 1 when nothing was open or the close succeeded

    BOOL QueryValue(const WCHAR* name, BYTE* data, DWORD* size);
    // At most capacity - 1 characters; a null buffer asks only whether the value exists.
    BOOL GetString(const WCHAR* name, WCHAR* buffer, int capacity);
    BOOL SetString(const WCHAR* name, const WCHAR* text);
    BOOL GetDword(const WCHAR* name, DWORD* value);   // the value must be exactly 4 bytes long
    BOOL SetDword(const WCHAR* name, DWORD value);
    BOOL SetBinary(const WCHAR* name, const BYTE* data, const DWORD* size);
    BOOL DeleteValue(const WCHAR* name);
    // Deletes base path\name with everything below it (the open key stays open).
    BOOL DeleteSubkey(const WCHAR* name);

    // SetDword when saving, else GetDword: one table of (name, variable)
    // pairs serves settings pages for loading and saving.
    static BOOL LoadSaveDword(RegKey* key, const WCHAR* name, DWORD* value, BOOL save);

    HKEY GetKey() const { return m_key; }
    // The value type of the last query, or the disposition of the last create.
    DWORD GetLastType() const { return m_lastType; }

private:
    WCHAR m_basePath[MAX_PATH] = {};
    HKEY m_root = nullptr;
    HKEY m_key = nullptr;
    DWORD m_lastType = 0;
};

// One-shot reads and writes of a single string value.
BOOL RegReadString(HKEY root, const WCHAR* subKey, const WCHAR* valueName, WCHAR* buffer, int capacity);
BOOL RegWriteString(HKEY root, const WCHAR* subKey, const WCHAR* valueName, const WCHAR* text);
// A raw value of key\subKey, or of key itself without a subKey. Writing
// needs the key to exist: nothing is created.
BOOL RegQueryValueAt(HKEY key, const WCHAR* subKey, const WCHAR* valueName, BYTE* data, DWORD* size);
BOOL RegSetValueAt(HKEY key, const WCHAR* subKey, const WCHAR* valueName, const BYTE* data, DWORD size,
                   DWORD type);
