#include "shell/RecycleBin.h"

#include <new>

#include "base/FindDataArray.h"
#include "base/Paths.h"
#include "base/RegKey.h"
#include "base/ResourceStrings.h"
#include "base/StorageCards.h"
#include "base/SystemInfo.h"
#include "base/WaitCursor.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/wstring.h"
#include "shell/RecycleBinHandler.h"
#include "shell/RecycleIndex.h"
#include "shell/ShellItem.h"

const WCHAR ShellSettingsKey[] = u"Software\\ZUVEX\\Shell";

namespace {

const WCHAR kBinName[] = u"~Recycled";
// Free names tried for a second file of a name already in the bin.
constexpr int kNameTries = 1000;

DWORD DeleteDirectly(const WCHAR* path) { return DeleteFileW(path) ? 0 : GetLastError(); }

// "name (n).ext" into out; false when it does not fit.
bool NumberedName(const WCHAR* name, int number, WCHAR* out, int capacity) {
    const WCHAR* dot = wcsrchr(name, u'.');
    const size_t stem = dot && dot != name ? static_cast<size_t>(dot - name) : wcslen(name);
    WCHAR suffix[16];
    swprintf(suffix, 16, u" (%d)", number);
    const size_t total = stem + wcslen(suffix) + (dot && dot != name ? wcslen(dot) : 0);
    if (total + 1 > static_cast<size_t>(capacity)) return false;
    lstrcpynW(out, name, static_cast<int>(stem) + 1);
    wcscat(out, suffix);
    if (dot && dot != name) wcscat(out, dot);
    return true;
}

// Calls visit with the bin folder of the main store, then of each storage card.
template <typename Visit>
void ForEachBin(Visit visit) {
    visit(u"\\~Recycled");
    WIN32_FIND_DATAW card{};
    HANDLE search = FindFirstStorageCard(&card);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        WCHAR bin[MAX_PATH];
        swprintf(bin, MAX_PATH, u"\\%s\\%s", card.cFileName, kBinName);
        visit(bin);
    } while (FindNextStorageCard(search, &card));
    FindClose(search);
}

}  // namespace

void ReadRecycleSettings(DWORD* disabled, DWORD* percent, BOOL save) {
    RegKey key(ShellSettingsKey, HKEY_LOCAL_MACHINE);
    if (save) {
        if (!key.Open(nullptr, TRUE)) return;
        if (disabled) key.SetDword(u"RecycleBinDisable", *disabled);
        if (percent) key.SetDword(u"RecycleBinPercDrive", *percent);
        return;
    }
    if (disabled) *disabled = 0;
    if (percent) *percent = 10;
    if (!key.Open(nullptr, FALSE)) return;
    if (disabled) key.GetDword(u"RecycleBinDisable", disabled);
    if (percent) key.GetDword(u"RecycleBinPercDrive", percent);
}

BOOL GetRecycleBinFolder(const WCHAR* path, WCHAR* bin, int capacity) {
    if (!path || path[0] != u'\\' || !bin || capacity <= 0) return FALSE;
    const WCHAR* second = wcschr(path + 1, u'\\');
    if (second && second > path + 1) {
        WCHAR top[MAX_PATH];
        const size_t n = static_cast<size_t>(second - path);
        if (n < MAX_PATH) {
            lstrcpynW(top, path, static_cast<int>(n) + 1);
            const DWORD attributes = GetFileAttributesW(top);
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_TEMPORARY) &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                if (n + 1 + wcslen(kBinName) + 1 > static_cast<size_t>(capacity)) return FALSE;
                swprintf(bin, static_cast<size_t>(capacity), u"%s\\%s", top, kBinName);
                return TRUE;
            }
        }
    }
    if (static_cast<int>(wcslen(kBinName)) + 2 > capacity) return FALSE;
    swprintf(bin, static_cast<size_t>(capacity), u"\\%s", kBinName);
    return TRUE;
}

ULONGLONG RecycleQuota(const WCHAR* pathInBin, DWORD percent) {
    WCHAR folder[MAX_PATH];
    lstrcpynW(folder, pathInBin ? pathInBin : u"\\", MAX_PATH);
    if (WCHAR* slash = wcsrchr(folder, u'\\')) slash[slash == folder ? 1 : 0] = 0;
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(folder, nullptr, &total, nullptr)) return 0;
    // The percent is a registry value anyone may set: past 100 the bin may
    // take the whole volume, and no more (a larger factor would overflow).
    if (percent > 100) percent = 100;
    return total.QuadPart / 100 * percent + total.QuadPart % 100 * percent / 100;
}

DWORD DeleteToRecycleBin(const WCHAR* path, DWORD percent) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path || !GetFileAttributesExW(path, GetFileExInfoStandard, &data) || data.nFileSizeHigh != 0)
        return path ? DeleteDirectly(path) : ERROR_INVALID_PARAMETER;
    const WCHAR* network = GetNetworkFolderName();
    const size_t networkLength = network ? wcslen(network) : 0;
    if (networkLength && _wcsnicmp(path, network, networkLength) == 0 &&
        (path[networkLength] == u'\\' || path[networkLength] == 0))
        return DeleteDirectly(path);
    if (path[0] != u'\\' || wcslen(path) >= MAX_PATH) return DeleteDirectly(path);
    const WCHAR* name = GetPathOrUrlFileName(path);
    if (!name || !*name) return DeleteDirectly(path);
    WCHAR bin[MAX_PATH];
    if (!GetRecycleBinFolder(path, bin, MAX_PATH)) return DeleteDirectly(path);
    if (CreateDirectoryW(bin, nullptr)) {
        SetFileAttributesW(bin, FILE_ATTRIBUTE_HIDDEN);
    } else {
        const DWORD attributes = GetFileAttributesW(bin);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;   // the file stays
    }
    RecycleIndex* index = OpenRecycleIndex(bin, TRUE);
    if (!index) return ERROR_NOT_ENOUGH_MEMORY;
    const size_t binLength = wcslen(bin);
    if (binLength + 1 + wcslen(name) >= MAX_PATH) {
        index->Release();
        return DeleteDirectly(path);
    }
    WCHAR target[MAX_PATH];
    swprintf(target, MAX_PATH, u"%s\\%s", bin, name);
    if (_wcsicmp(target, path) == 0) {
        // Already in the bin: its record goes, the file is deleted for good.
        const int i = index->Find(name, nullptr, 0);
        if (i >= 0) index->RemoveRange(i, i);
        index->Release();
        return DeleteDirectly(path);
    }
    if (data.nFileSizeLow >= RecycleQuota(target, percent)) {
        index->Release();
        return DeleteDirectly(path);
    }
    // An earlier file of the same name keeps its place: this one gets a free
    // name that no file and no record of the bin has.
    WCHAR binName[MAX_PATH];
    lstrcpynW(binName, name, MAX_PATH);
    for (int number = 2; GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES || index->Find(binName, nullptr, 0) >= 0;
         ++number) {
        if (number > kNameTries || !NumberedName(name, number, binName, static_cast<int>(MAX_PATH - binLength - 1))) {
            index->Release();
            return ERROR_FILE_EXISTS;   // the file stays where it is
        }
        swprintf(target, MAX_PATH, u"%s\\%s", bin, binName);
    }
    // The record is written before the file moves: a file in the bin without
    // its record could never be restored, so a program stopped between the
    // two steps must leave at most a record of a file still in its place.
    SetLastError(0);
    if (!index->Add(data.nFileSizeLow, path, binName)) {
        const DWORD error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        index->Release();
        return error;   // the file stays where it is
    }
    if (!MoveFileW(path, target)) {
        const DWORD error = GetLastError();
        const int record = index->GetCount() - 1;
        index->RemoveRange(record, record);
        index->Release();
        return error ? error : ERROR_ACCESS_DENIED;
    }
    index->PurgeToQuota(percent);
    index->Release();
    return 0;
}

BOOL EmptyAllBins() {
    WaitCursor wait(TRUE);
    ForEachBin([](const WCHAR* bin) {
        // The files go before their index: emptying cut short leaves every
        // file still in the bin with its record.
        FindDataArray entries;
        if (GetFileAttributesW(bin) != INVALID_FILE_ATTRIBUTES &&
            FindFilesIntoArray(&entries, bin, u"*", static_cast<DWORD>(-1))) {
            for (int i = 0; i < entries.GetCount(); ++i) {
                const WIN32_FIND_DATAW* entry = entries.GetAt(i);
                if (_wcsnicmp(entry->cFileName, u"~Recycle.zrb", 12) == 0) continue;
                WCHAR child[MAX_PATH];
                if (wcslen(bin) + 1 + wcslen(entry->cFileName) >= MAX_PATH) continue;
                swprintf(child, MAX_PATH, u"%s\\%s", bin, entry->cFileName);
                if (!(entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
                DeleteDirectoryTree(child);
            }
        }
        DeleteDirectoryTree(bin);
    });
    return 1;
}

BOOL ApplyRecycleQuota() {
    DWORD disabled = 0, percent = 10;
    ReadRecycleSettings(&disabled, &percent, 0);
    if (disabled || percent == 0) return EmptyAllBins();
    ForEachBin([percent](const WCHAR* bin) {
        if (GetFileAttributesW(bin) == INVALID_FILE_ATTRIBUTES) return;
        if (RecycleIndex* index = OpenRecycleIndex(bin, FALSE)) {
            index->PurgeToQuota(percent);
            index->Release();
        }
    });
    return 1;
}

ShellItem* MakeRecycleBinItem(BOOL fullPath) {
    WCHAR path[MAX_PATH] = u"\\";
    LoadResString(4479, path + 1, MAX_PATH - 1, nullptr);
    if (!path[1]) wcscpy(path + 1, u"Recycle Bin");
    WIN32_FIND_DATAW find{};
    find.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    ShellItem* item = CreateShellItem(path, &find, nullptr, fullPath, FALSE, nullptr);
    if (!item) return nullptr;
    item->attributes = SHELL_ATTR_IN_RECYCLE_BIN | FILE_ATTRIBUTE_DIRECTORY;
    item->iconIndex = SHELL_ICON_RECYCLE_BIN;
    item->typeFlags |= SHELL_TYPE_RECYCLE_BIN | SHELL_TYPE_OWN_ICON;
    item->handler = GetRecycleBinHandler();
    return item;
}
