/*
 * Lists folders into a growable array of find records, deletes whole trees with the help of such a
 * listing, and reads a file into one buffer. FindFilesIntoArray joins folder and pattern, walks
 * the matches with a FileFinder and copies each kept record into a slot from Append.
 * DeleteDirectoryTree takes such a listing of a folder, removes the entries, calling itself for
 * subfolders, and removes the folder last.
 */
#include "base/FindDataArray.h"

#include <cstdlib>
#include <cstring>

#include "base/FileFinder.h"
#include "base/PrivateHeap.h"
#include "platform/wstring.h"

WIN32_FIND_DATAW* FindDataArray::Append(int n) {
    if (n <= 0) return nullptr;
    // GrowArray raises count by n, so the old count is saved first: with 5 records and n = 3 the
    // answer is data + 5, and count becomes 8.
    int first = count;
    void* grown = GrowArray(kGrowStep, data, n, sizeof(WIN32_FIND_DATAW), &count, &capacity, heap);
    if (!grown) return nullptr;
    data = static_cast<WIN32_FIND_DATAW*>(grown);
    return data + first;
}

// The callback sees each record while the storage still stands; resetting the fields lets the
// array be filled again or emptied twice.
void FindDataArray::RemoveAll(FindDataFreeCallback callback) {
    if (callback)
        for (int i = 0; i < count; ++i) callback(data + i, i);
    if (data) FreeArrayData(data, heap);
    data = nullptr;
    count = 0;
    capacity = 0;
}

namespace {

bool IsDotEntry(const WCHAR* name) {
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// folder + '\' + name into a MAX_PATH buffer; false when it does not fit.
bool JoinPath(WCHAR* out, const WCHAR* folder, const WCHAR* name) {
    size_t f = wcslen(folder), n = wcslen(name);
    bool slash = f > 0 && folder[f - 1] == u'\\';
    // The total leaves out the terminating zero, hence the >= in the test: folder "\A" and name
    // "b" give 2 + 1 + 1 = 4 characters.
    size_t total = f + (slash ? 0 : 1) + n;
    if (total >= MAX_PATH) return false;
    std::memcpy(out, folder, f * sizeof(WCHAR));
    if (!slash) out[f++] = u'\\';
    std::memcpy(out + f, name, n * sizeof(WCHAR));
    out[f + n] = 0;
    return true;
}

}  // namespace

BOOL FindFilesIntoArray(FindDataArray* array, const WCHAR* folder, const WCHAR* pattern, DWORD attributeMask) {
    if (!array || !folder || !pattern) return FALSE;
    while (*pattern == u'\\') ++pattern;
    WCHAR search[MAX_PATH];
    if (!JoinPath(search, folder, pattern)) return FALSE;
    FileFinder finder;
    // A search that finds nothing is no error: the array stays as it was and the answer is TRUE.
    if (!finder.First(search)) return TRUE;
    do {
        const WIN32_FIND_DATAW& entry = finder.Data();
        // In a do-while loop, continue jumps to the finder.Next() test, so skipped entries still
        // advance the search.
        if (IsDotEntry(entry.cFileName)) continue;
        if (attributeMask != static_cast<DWORD>(-1) && !(entry.dwFileAttributes & attributeMask)) continue;
        // Append may move the storage, so pointers to earlier records must not be kept across it.
        WIN32_FIND_DATAW* slot = array->Append(1);
        if (!slot) return FALSE;
        *slot = entry;
    } while (finder.Next());
    return TRUE;
}

BOOL IsFolderEmpty(const WCHAR* path) {
    if (!path) return TRUE;
    WCHAR search[MAX_PATH];
    // A path too long to search is reported as not empty.
    if (!JoinPath(search, path, u"*")) return FALSE;
    FileFinder finder;
    if (!finder.First(search)) return TRUE;
    do {
        if (!IsDotEntry(finder.Data().cFileName)) return FALSE;
    } while (finder.Next());
    return TRUE;
}

BOOL DeleteDirectoryTree(const WCHAR* path) {
    if (!path || !path[0]) return FALSE;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
    // A file, or a link of any kind: only the entry itself goes.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return DeleteFileW(path);
    }
    if (IsFolderEmpty(path)) return RemoveDirectoryW(path);

    FindDataArray entries;
    // The listing is complete and its search closed before the first deletion, so removing entries
    // cannot disturb the enumeration.
    if (!FindFilesIntoArray(&entries, path, u"*", static_cast<DWORD>(-1))) return FALSE;
    bool allGone = true;
    for (int i = 0; i < entries.GetCount(); ++i) {
        const WIN32_FIND_DATAW* entry = entries.GetAt(i);
        WCHAR child[MAX_PATH];
        if (!JoinPath(child, path, entry->cFileName)) {
            // One failure does not stop the loop: the remaining entries are still tried, but the
            // folder stays and the answer is FALSE.
            allGone = false;
            continue;
        }
        bool folder = (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                      !(entry->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (folder) {
            if (!DeleteDirectoryTree(child)) allGone = false;
        } else {
            // DeleteFileW refuses read-only files, so the attributes are reset first.
            SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(child)) allGone = false;
        }
    }
    if (!allGone) return FALSE;
    return RemoveDirectoryW(path);
}

BYTE* ReadWholeFile(const WCHAR* path, DWORD* size, PrivateHeap* heap) {
    if (size) *size = 0;
    if (!path) return nullptr;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    DWORD length = GetFileSize(file, &high);
    // Files of 4 GB and more (or an unknown size) cannot be held.
    if ((length == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || length > 0xFFFFFFFDu) {
        CloseHandle(file);
        return nullptr;
    }
    // The length limit above keeps this sum from wrapping in a 32-bit SIZE_T: 0xFFFFFFFD + 2 =
    // 0xFFFFFFFF.
    SIZE_T bytes = static_cast<SIZE_T>(length) + 2;
    BYTE* buffer = static_cast<BYTE*>(heap ? heap->Alloc(bytes) : std::malloc(bytes));
    if (!buffer) {
        CloseHandle(file);
        return nullptr;
    }
    DWORD read = 0;
    BOOL ok = length == 0 || ReadFile(file, buffer, length, &read, nullptr);
    CloseHandle(file);
    if (!ok) {
        if (heap)
            heap->Free(buffer);
        else
            std::free(buffer);
        return nullptr;
    }
    if (read > length) read = length;
    // A full read of 10 bytes puts zeros at 10 and 11; a short read of 6 puts them at 6 and 11.
    buffer[read] = 0;
    buffer[bytes - 1] = 0;
    if (size) *size = read;
    return buffer;
}
