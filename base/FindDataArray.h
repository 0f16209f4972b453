#pragma once
// An array of whole find records, and the folder helpers built on it:
// listing a folder into it, emptiness, deleting a tree, reading a file.

#include "base/DynArray.h"
#include "platform/files.h"
#include "platform/types.h"

class PrivateHeap;

// Called for each record before the storage goes away.
typedef void (*FindDataFreeCallback)(WIN32_FIND_DATAW* record, int index);

struct FindDataArray {
    static constexpr int kGrowStep = 20;

    PrivateHeap* heap = nullptr;
    int count = 0;
    int capacity = 0;
    WIN32_FIND_DATAW* data = nullptr;

    explicit FindDataArray(PrivateHeap* fromHeap = nullptr) : heap(fromHeap) {}
    ~FindDataArray() { RemoveAll(); }
    FindDataArray(const FindDataArray&) = delete;
    FindDataArray& operator=(const FindDataArray&) = delete;

    int GetCount() const { return count; }
    // Null outside 0..count-1.
    WIN32_FIND_DATAW* GetAt(int i) const { return i >= 0 && i < count ? data + i : nullptr; }
    // The first of n new zeroed records, or null (nothing changed).
    WIN32_FIND_DATAW* Append(int n);
    void RemoveAll(FindDataFreeCallback callback = nullptr);
};

// Appends every entry of folder\pattern except "." and ".."; with a mask
// other than (DWORD)-1 only entries whose attributes share a bit with it.
// 0 when memory ran out (the records found so far stay).
BOOL FindFilesIntoArray(FindDataArray* array, const WCHAR* folder, const WCHAR* pattern, DWORD attributeMask);
// 1 when the path does not exist or holds no entries.
BOOL IsFolderEmpty(const WCHAR* path);
// Deletes a file, or a folder with everything in it (read-only files too);
// links are removed, never followed. 1 when the path is gone.
BOOL DeleteDirectoryTree(const WCHAR* path);
// The whole file in a buffer of size + 2 bytes (a zero byte after the data
// and at the end), from the heap or malloc; the caller frees it the same way.
// Null when the file cannot be opened or read, or memory ran out.
BYTE* ReadWholeFile(const WCHAR* path, DWORD* size, PrivateHeap* heap);
