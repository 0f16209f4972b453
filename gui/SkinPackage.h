#pragma once
#include "base/FileHandle.h"
#include "base/Stream.h"
#include "platform/types.h"

class PrivateHeap;

// One entry of an open package: what was read of its head and what is
// cached of its data.
struct SkinPackageEntry {
    BYTE* cachedData;               // from the package's heap, 0 = not cached
    Stream* cachedStream;           // over cachedData, 0 = not cached
    DWORD dataOffset;               // absolute file offset of the data
    DWORD dataSize;
    UINT32 nameHash;                // HashNameNoCase of the name
    WORD nameLength;                // bytes, terminating NUL included
    UINT_PTR userData;              // SetEntryData; the skin keeps an image slot here
    WCHAR* name;                    // from the heap
    SkinPackageEntry* looseFile;    // caches a loose file of this name, 0 = none
};

// The reader of a skin package (".zpk"): a "ZP#" header and entries of a
// head, a UTF-16 name and data, kept in ascending order of the name hash.
// Entries are handed out as memory streams; a loose file of the same name
// in the package's own folder takes the place of the packaged entry.
class SkinPackage {
public:
    explicit SkinPackage(PrivateHeap* heap);
    virtual ~SkinPackage();

    // 1 when the package's header and entry heads were read. A package whose
    // entries' names or data lie outside the file is refused. A second call on
    // an open package only answers whether its file is open.
    BOOL Open(const WCHAR* path);
    void Close();

    // The entry of that name (compared ignoring case), -1 when none.
    int FindEntry(const WCHAR* name) const;
    const WCHAR* GetEntryName(int index) const;
    UINT_PTR GetEntryData(int index) const;
    void SetEntryData(int index, UINT_PTR value);
    int GetEntryCount() const { return m_count; }
    BYTE GetFlags() const { return m_flags; }
    const WCHAR* GetPath() const { return m_path; }

    // A memory stream over the entry's data (or over a loose file of that name
    // when allowed). With keep the stream is cached and shared, rewound on each
    // open; without keep it is the caller's, returned with CloseEntryStream
    // (an entry already kept hands out its kept stream, which closing leaves).
    // *index (when given) receives the entry index, -1 for a loose file only.
    BOOL OpenEntry(Stream** out, const WCHAR* name, BOOL keep, int* index, BOOL allowLooseFile);
    void CloseEntryStream(Stream* stream);
    // Whether the stream is one the package keeps (not to be closed by the caller).
    BOOL IsKeptStream(const Stream* stream) const;

    static void FreeEntry(SkinPackageEntry* entry, PrivateHeap* heap, BOOL clear);

    SkinPackage(const SkinPackage&) = delete;
    SkinPackage& operator=(const SkinPackage&) = delete;

private:
    BOOL ReadEntries(DWORD count, DWORD fileSize);
    BOOL OpenLooseFile(Stream** out, const WCHAR* name, BOOL keep, int index);

    SkinPackageEntry* m_entries = nullptr;
    PrivateHeap* m_heap;
    FileHandle m_file;
    WCHAR* m_namePart;              // the character after the last backslash of m_path
    WCHAR m_path[MAX_PATH] = {};
    BYTE m_flags = 0;
    int m_count = 0;
};
