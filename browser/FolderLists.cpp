/*
 * Reads a page's folders from numbered registry values and fills the list with default folders
 * when its first entry cannot be read. LoadFolderList turns the page kind into a subkey and tries
 * ReadEntry; on a miss at index 0 it runs StoreDefaults, which filters the candidates of
 * DefaultList, and then reads once more. The registry is the only state, as nothing is cached
 * between calls.
 */
#include "browser/FolderLists.h"

#include <string>
#include <vector>

#include "base/RegKey.h"
#include "base/StorageCards.h"
#include "browser/AppSettings.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

const WCHAR* ListKey(int pageKind) {
    switch (pageKind) {
    case 0: return u"MyDocumentsDirs";
    case 1: return u"CameraDirs";
    case 3: return u"MyAlbumsDirs";
    default: return nullptr;
    }
}

// name must have room for 16 characters; the longest result for a positive int, "Dir2147483647",
// takes 14 with its terminator.
void ValueName(WCHAR* name, int number) { swprintf(name, 16, u"Dir%d", number); }

BOOL ReadEntry(const WCHAR* subkey, int index, WCHAR* buffer) {
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    if (!key.Open(subkey, FALSE)) return FALSE;
    WCHAR name[16];
    ValueName(name, index + 1);
    buffer[0] = 0;
    // A value that exists but is empty counts as missing, which at index 0 makes LoadFolderList
    // build the defaults.
    return key.GetString(name, buffer, MAX_PATH) && buffer[0];
}

std::vector<std::u16string> StorageCardNames() {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW card;
    HANDLE search = FindFirstStorageCard(&card);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.emplace_back(card.cFileName);
    while (names.size() < 64 && FindNextStorageCard(search, &card));
    FindClose(search);
    return names;
}

std::u16string ReadString(HKEY root, const WCHAR* subkey, const WCHAR* value) {
    WCHAR text[MAX_PATH] = {};
    return RegReadString(root, subkey, value, text, MAX_PATH) ? std::u16string(text) : std::u16string();
}

std::vector<std::u16string> DefaultList(int pageKind) {
    std::vector<std::u16string> list;
    const std::vector<std::u16string> cards = StorageCardNames();
    if (pageKind == 1) {
        for (const std::u16string& card : cards) list.push_back(u"\\" + card + u"\\DCIM");
        const WCHAR kPictures[] = u"Software\\Microsoft\\Pictures";
        std::u16string value = ReadString(HKEY_CURRENT_USER, kPictures, u"StorageCardPath");
        if (!value.empty()) list.push_back(value);
        // LocalPath is a fallback, asked for only when there is neither a card nor a
        // StorageCardPath. The External value below is added in either case.
        if (list.empty()) {
            value = ReadString(HKEY_CURRENT_USER, kPictures, u"LocalPath");
            if (!value.empty()) list.push_back(value);
        }
        value = ReadString(HKEY_LOCAL_MACHINE, u"System\\Pictures\\Camera\\OEM\\PictureLocation", u"External");
        if (!value.empty()) list.push_back(value);
        if (list.empty()) list.push_back(u"\\DCIM");
    } else {
        WCHAR personal[MAX_PATH] = {};
        if (!SHGetSpecialFolderPath(nullptr, personal, CSIDL_PERSONAL, FALSE) || !personal[0])
            wcscpy(personal, u"\\My Documents");
        list.push_back(personal);
        // personal starts with a backslash, so a card named "Card" and the fallback path give
        // "\Card\My Documents".
        for (const std::u16string& card : cards) list.push_back(u"\\" + card + personal);
    }
    return list;
}

// a equals b, or b lies inside a (case-insensitive).
bool Covers(const std::u16string& a, const std::u16string& b) {
    if (b.size() < a.size() || _wcsnicmp(a.c_str(), b.c_str(), a.size()) != 0) return false;
    // The prefix must end at a folder boundary: "\DCIM" covers "\DCIM\100" but not "\DCIM2".
    return b.size() == a.size() || b[a.size()] == u'\\';
}

// Goes from the last candidate to the first and numbers the kept ones from 1: if "\My Documents"
// and "\Card\My Documents" both exist, the card's folder becomes Dir1. Candidates that are no
// existing folder, or that equal or lie inside an earlier candidate, are dropped.
void StoreDefaults(const WCHAR* subkey, int pageKind) {
    std::vector<std::u16string> list = DefaultList(pageKind);
    // Covers expects no closing backslash: "\DCIM\" would not match "\DCIM\100". The root "\" is
    // left alone.
    for (std::u16string& entry : list)
        if (entry.size() > 1 && entry.back() == u'\\') entry.pop_back();
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    bool open = false;
    int number = 0;
    for (size_t i = list.size(); i-- > 0;) {
        const std::u16string& entry = list[i];
        if (entry.size() >= MAX_PATH) continue;
        const DWORD attributes = GetFileAttributesW(entry.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        bool covered = false;
        for (size_t j = 0; j < i && !covered; ++j) covered = Covers(list[j], entry);
        if (covered) continue;
        if (!open && !(open = key.Open(subkey, TRUE))) return;
        WCHAR name[16];
        ValueName(name, ++number);
        key.SetString(name, entry.c_str());
    }
    if (open) key.Close();
}

}  // namespace

BOOL LoadFolderList(int pageKind, WCHAR* buffer, int index) {
    const WCHAR* subkey = ListKey(pageKind);
    if (!subkey || index < 0) return FALSE;
    if (ReadEntry(subkey, index, buffer)) return TRUE;
    // A miss at a later index is just the end of the list. Without this test, walking past the end
    // would write the defaults over a list that is in use.
    if (index != 0) return FALSE;
    StoreDefaults(subkey, pageKind);
    return ReadEntry(subkey, 0, buffer);
}
