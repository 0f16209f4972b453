#include "browser/RecentFileList.h"

#include "base/RegKey.h"
#include "platform/registry.h"
#include "platform/wstring.h"

const WCHAR kFavoritesKey[] = u"Software\\ZUVEX\\Zuvex Marovel\\Favorites";

namespace {

const WCHAR kSubkey[] = u"RecentFiles";

// Length without one trailing folder mark.
size_t PathLength(const WCHAR* entry) {
    size_t n = wcslen(entry);
    if (n > 0 && entry[n - 1] == RecentFileList::kFolderMark) --n;
    return n;
}

bool SameEntry(const WCHAR* a, const WCHAR* b) {
    const size_t n = PathLength(a);
    return n == PathLength(b) && _wcsnicmp(a, b, n) == 0;
}

// A single trailing backslash goes (not from "\\", not a doubled one, not
// from paths shorter than three characters).
void DropTrailingBackslash(WCHAR* path) {
    const size_t n = wcslen(path);
    if (n >= 3 && path[n - 1] == u'\\' && path[n - 2] != u'\\') path[n - 1] = 0;
}

}  // namespace

void RecentFileList::Init(BOOL load, const WCHAR* keyPath) {
    if (keyPath) {
        wcsncpy(m_keyPath, keyPath, MAX_PATH - 1);
        m_keyPath[MAX_PATH - 1] = 0;
    }
    if (load) Load(&m_entries, 0);
}

void RecentFileList::Load(StringList* out, BOOL save) {
    if (!out || !m_keyPath[0]) return;
    RegKey key(m_keyPath, HKEY_LOCAL_MACHINE);
    if (!key.Open(kSubkey, save)) return;
    WCHAR name[16];
    if (save) {
        const int count = out->GetCount();
        key.SetDword(u"FCount", static_cast<DWORD>(count));
        for (int i = 0; i < count && i < m_maximum; ++i) {
            swprintf(name, 16, u"File%d", i);
            const WCHAR* text = out->GetString(i);
            key.SetString(name, text ? text : u"");
        }
        return;
    }
    DWORD stored = 0;
    key.GetDword(u"FCount", &stored);
    // The stored count is outside data: never more than the list holds.
    const int count = stored > static_cast<DWORD>(m_maximum) ? m_maximum : static_cast<int>(stored);
    for (int i = 0; i < count; ++i) {
        swprintf(name, 16, u"File%d", i);
        // One character more than a path may have, to see a value that is too long.
        WCHAR value[MAX_PATH + 2] = {};
        DWORD size = sizeof value;
        if (!key.QueryValue(name, reinterpret_cast<BYTE*>(value), &size)) continue;
        if (key.GetLastType() != REG_SZ) continue;
        value[MAX_PATH + 1] = 0;
        size_t n = wcsnlen(value, MAX_PATH + 1);
        // A path and its folder mark fit MAX_PATH - 1 characters; longer values are skipped.
        if (n >= MAX_PATH) continue;
        WCHAR* text = value;
        if (text[0] == u'&') {
            if (n < 3) continue;
            text += 3;
        }
        DropTrailingBackslash(text);
        if (!text[0]) continue;
        out->Add(text);
    }
}

void RecentFileList::Add(const WCHAR* path, BOOL isFolder) {
    if (!path) return;
    WCHAR entry[MAX_PATH + 1];
    if (wcslen(path) >= MAX_PATH - 1) return;   // it could not be stored whole with its mark
    wcscpy(entry, path);
    DropTrailingBackslash(entry);
    if (isFolder) wcscat(entry, u"\t");
    StringList list;
    if (!list.Add(entry)) return;
    Load(&list, 0);
    for (int i = list.GetCount() - 1; i >= 1; --i)
        if (SameEntry(list.GetString(i), entry)) {
            list.RemoveAt(i);
            break;
        }
    Load(&list, 1);
}

BOOL RecentFileList::Remove(const WCHAR* path) {
    if (!path) return 0;
    StringList list;
    Load(&list, 0);
    for (int i = list.GetCount() - 1; i >= 0; --i)
        if (SameEntry(list.GetString(i), path)) {
            list.RemoveAt(i);
            Load(&list, 1);
            return 1;
        }
    return 0;
}

BOOL RecentFileList::GetEntry(int index, WCHAR* path, bool* isFolder) {
    if (isFolder) *isFolder = false;
    if (!path) return 0;
    StringList list;
    Load(&list, 0);
    const int i = index - m_baseIndex;
    if (i < 0 || i >= list.GetCount()) return 0;
    wcsncpy(path, list.GetString(i), MAX_PATH - 1);
    path[MAX_PATH - 1] = 0;
    const size_t n = wcslen(path);
    if (n > 0 && path[n - 1] == kFolderMark) {
        path[n - 1] = 0;
        if (isFolder) *isFolder = true;
    }
    return 1;
}
