/*
 * Loads or saves a search's criteria under one registry key. LoadSaveCriteria opens the key and
 * passes the stored fields to Dword or Text with the same save flag, so each value's name is
 * written once and serves both directions. On a load these helpers write to a field only after a
 * value of the expected type was read, so the caller's defaults must be in place beforehand.
 */
#include "ftpshell/explorer/SearchCriteria.h"

#include <memory>
#include <new>

#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

constexpr WCHAR kCriteriaKey[] = u"Software\\ZUVEX\\FTP\\FindFile";

void Dword(HKEY key, const WCHAR* name, DWORD* value, BOOL save) {
    if (save) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(value), sizeof *value);
        return;
    }
    DWORD data = 0, size = sizeof data, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof data)
        *value = data;
}

void Text(HKEY key, const WCHAR* name, WCHAR* field, int chars, BOOL save) {
    if (save) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(field),
                       static_cast<DWORD>((wcslen(field) + 1) * sizeof(WCHAR)));
        return;
    }
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return;
    // The extra unit covers a size of zero or an odd number of bytes.
    std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[size / sizeof(WCHAR) + 1]);
    if (!buffer) return;
    DWORD got = size;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.get()), &got) != ERROR_SUCCESS ||
        type != REG_SZ)
        return;
    const DWORD units = got / sizeof(WCHAR);
    int n = 0;
    // A registry string may be stored without a terminator, so the number of units read bounds the
    // loop too. Longer text is cut to chars - 1.
    while (static_cast<DWORD>(n) < units && n < chars - 1 && buffer[n]) {
        field[n] = buffer[n];
        ++n;
    }
    field[n] = 0;
}

}  // namespace

BOOL LoadSaveCriteria(SearchCriteria* criteria, BOOL save) {
    if (!criteria) return 0;
    HKEY key = nullptr;
    // Only a save creates the key; a load that finds none returns 0 and leaves the criteria alone.
    const LONG opened = save ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCriteriaKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &key, nullptr)
                             : RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCriteriaKey, 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) return 0;
    Dword(key, u"SearchSubdirs", &criteria->searchSubfolders, save);
    Dword(key, u"DateFromLow", &criteria->dateFrom.dwLowDateTime, save);
    Dword(key, u"DateFromHigh", &criteria->dateFrom.dwHighDateTime, save);
    Dword(key, u"DateToLow", &criteria->dateTo.dwLowDateTime, save);
    Dword(key, u"DateToHigh", &criteria->dateTo.dwHighDateTime, save);
    Dword(key, u"OlderThan", &criteria->age, save);
    Dword(key, u"TimeUnits", &criteria->ageUnit, save);
    Dword(key, u"FileSize", &criteria->size, save);
    // The sign travels as a DWORD: -1 is stored as 0xFFFFFFFF and comes back as -1. Other numbers
    // are reduced to their sign, so a stored 5 becomes kSizeGreater.
    DWORD operand = static_cast<DWORD>(criteria->sizeOperand);
    Dword(key, u"SizeOperand", &operand, save);
    const int signedOperand = static_cast<int>(operand);
    criteria->sizeOperand = signedOperand < 0 ? kSizeLess : (signedOperand > 0 ? kSizeGreater : kSizeEqual);
    Dword(key, u"SizeUnit", &criteria->sizeUnit, save);
    Text(key, u"Filter", criteria->patterns, 260, save);
    Text(key, u"SearchPath", criteria->startFolder, 260, save);
    RegCloseKey(key);
    return 1;
}
