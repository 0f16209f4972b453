/*
 * Moves the settings record between memory and the registry, one value per field, through a single
 * key opened for reading or writing. Records are compared as raw bytes, so each text read is cut
 * to its field and the rest of the field is cleared; otherwise leftovers behind a terminator would
 * look like a changed setting.
 */
#include "keyboard/KeyboardSettings.h"

#include <cstdlib>
#include <cstring>

#include "base/RegKey.h"
#include "keyboard/KeyboardRegistry.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// Makes the field a terminated text with nothing but zeros after it, so that
// byte comparison of two records compares their texts only.
void ZeroFillAfterText(WCHAR* field, int capacity) {
    field[capacity - 1] = 0;
    const size_t length = wcsnlen(field, capacity);
    std::memset(field + length, 0, (capacity - length) * sizeof(WCHAR));
}

// Reads a string value cut to capacity - 1 characters; the field is left
// alone when the value is missing.
void ReadText(RegKey& key, const WCHAR* name, WCHAR* field, int capacity) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.GetKey(), name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // One spare zeroed character is allocated, so a value of size 0 still gets a buffer.
        BYTE* data = static_cast<BYTE*>(std::calloc(size + sizeof(WCHAR), 1));
        if (data && RegQueryValueExW(key.GetKey(), name, nullptr, &type, data, &size) == ERROR_SUCCESS) {
            const size_t available = size / sizeof(WCHAR);
            size_t length = 0;
            // One place is kept for the terminator: a field of 48 takes at most 47 characters.
            // Stored text need not be terminated, since the size bounds the loop too.
            while (length < available && length + 1 < static_cast<size_t>(capacity)) {
                WCHAR c;
                std::memcpy(&c, data + length * sizeof(WCHAR), sizeof c);
                if (!c) break;
                field[length++] = c;
            }
            field[length] = 0;
        }
        std::free(data);
    }
    // This also runs when the value is missing, to keep the field comparable.
    ZeroFillAfterText(field, capacity);
}

}  // namespace

bool KeyboardSettings::operator==(const KeyboardSettings& other) const {
    return std::memcmp(this, &other, sizeof *this) == 0;
}

bool KeyboardSettings::Transfer(bool write) {
    RegKey key(kKeyboardSettingsKey, HKEY_LOCAL_MACHINE);
    if (!key.Open(nullptr, write)) return false;
    if (write) {
        bool ok = key.SetDword(u"Flags", flags);
        // The call stands before "&& ok" so that each value is written even after an earlier one
        // failed.
        ok = key.SetString(u"PrimaryLang", primaryLang) && ok;
        ok = key.SetString(u"SecondaryLangs", secondaryLangs) && ok;
        ok = key.SetDword(u"SkinHash", skinHash) && ok;
        ok = key.SetDword(u"TapNtfMode", tapNtfMode) && ok;
        ok = key.SetDword(u"PreviewMode", previewMode) && ok;
        ok = key.SetDword(u"GestureMode", gestureMode) && ok;
        ok = key.SetDword(u"SetAsDefaultIM", setAsDefaultIM) && ok;
        return ok;
    }
    // Results are not checked: once the key is open, reading answers true and missing values keep
    // what the record held.
    key.GetDword(u"Flags", &flags);
    ReadText(key, u"PrimaryLang", primaryLang, kPrimaryLangLength);
    ReadText(key, u"SecondaryLangs", secondaryLangs, kSecondaryLangsLength);
    key.GetDword(u"SkinHash", &skinHash);
    key.GetDword(u"TapNtfMode", &tapNtfMode);
    key.GetDword(u"PreviewMode", &previewMode);
    key.GetDword(u"GestureMode", &gestureMode);
    key.GetDword(u"SetAsDefaultIM", &setAsDefaultIM);
    return true;
}
