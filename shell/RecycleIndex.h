#pragma once
// The index file "~Recycle.zrb" of one recycle bin: for each file moved into
// the bin, in the order of arrival, a hash of its name, its size and its
// original full path, plus the total size. Opened for one deletion, restore
// or trimming pass and released right after. Rewrites go through
// "~Recycle.zrb2", which replaces the index only when it is complete.
//
// Layout (little-endian): magic BB CC EE AA, count, capacity (steps of 256),
// total; capacity slots of 12 bytes {name hash, size, position of the path in
// the string area}; then the string area of NUL-terminated UTF-16 paths.
// A file recycled under another name than its own (an earlier file of the
// same name is in the bin) has that bin name as a second string behind its
// path; the slot's hash is of the bin name.

#include <string>
#include <vector>

#include "platform/types.h"

class RecycleIndex {
public:
    // 1 when recorded; 0 without a name, an open index or when writing failed.
    BOOL Add(DWORD size, const WCHAR* originalPath, const WCHAR* binName = nullptr);
    // The record's size and original path (cut at capacity - 1); 0 for an index
    // beyond the count or when the index is not open.
    DWORD GetEntry(int index, WCHAR* path, int capacity);
    // The newest record whose stored hash is that of the name, or -1; with a
    // buffer the record must also be of that name (its original path ends with
    // it, or its name in the bin is it), and its original path goes there.
    int Find(const WCHAR* name, WCHAR* path, int capacity);
    // Removes the records first..last inclusive. 0.
    DWORD RemoveRange(int first, int last);
    // Deletes the oldest recycled files until the total is within percent of
    // the volume. 1 when nothing had to go; 0 when the index is not open.
    DWORD PurgeToQuota(DWORD percent);
    void Release();

    // The name the record's file has in the bin (cut at capacity - 1).
    BOOL GetBinName(int index, WCHAR* name, int capacity);
    int GetCount() const { return m_open ? static_cast<int>(m_records.size()) : 0; }
    // The total as the index keeps it: the stored word, with each added record's
    // size added and each removed one's taken away (never below 0). The word is
    // written saturated at 32 bits; a saturated word reads as the records' sum.
    ULONGLONG GetTotal() const { return m_total; }
    BOOL IsOpen() const { return m_open; }

private:
    friend RecycleIndex* OpenRecycleIndex(const WCHAR* binFolder, BOOL create);
    struct Record {
        DWORD hash;
        DWORD size;
        std::u16string path;      // the original full path
        std::u16string binName;   // empty: the name of the original path
    };

    enum class LoadResult { kValid, kInvalid, kUnconvertible };

    RecycleIndex() = default;
    ~RecycleIndex();
    void Open(const WCHAR* binFolder, BOOL create);
    BOOL CreateNew();
    // Reads and checks the whole file: a damaged header makes it invalid, a
    // damaged record is dropped and the index written again without it; the
    // older layout is converted.
    LoadResult Load();
    // Writes the whole index to the rewrite file and puts it in the index's
    // place; the index stays as it was when anything fails.
    BOOL Rewrite(DWORD capacity, std::vector<Record>& records, ULONGLONG total);
    void SetAside();
    BOOL Reopen();
    static void AppendStrings(std::vector<BYTE>* out, const Record& record);
    const WCHAR* BinNameOf(const Record& record) const;

    WCHAR m_path[MAX_PATH + 16] = {};   // the index file; room for the rewrite name
    WCHAR m_folder[MAX_PATH] = {};
    HANDLE m_file = nullptr;
    BOOL m_open = FALSE;
    DWORD m_capacity = 0;
    DWORD m_stringBytes = 0;
    ULONGLONG m_total = 0;
    // The file does not hold the records as read (some were dropped, or the
    // older layout is not yet converted): the next change rewrites it whole.
    BOOL m_rewriteNeeded = FALSE;
    std::vector<Record> m_records;
};

// The index of the bin folder (0 only when no object can be made). Without
// create a missing index stays closed. A record whose position, path or name
// is damaged is dropped, the others stay. An index whose header is damaged or
// unknown is deleted and stays closed (a bin folder left empty goes too); with
// create it is set aside as "~Recycle.zrb.bad" and a new one begun instead. An
// index of the older layout is converted; one beyond conversion empties every
// bin (EmptyAllBins) and a new index is begun.
RecycleIndex* OpenRecycleIndex(const WCHAR* binFolder, BOOL create);

// The CRC-32 of a file name in lower case over its UTF-16LE bytes.
DWORD RecycleNameHash(const WCHAR* name);
