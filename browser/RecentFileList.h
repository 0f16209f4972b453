#pragma once
// A most-recent-first list of paths kept in the registry (a count and
// numbered string values under "RecentFiles" of the list's key); the browser
// keeps its favourites in one. Every read and change goes to the registry.
#include "base/StringList.h"
#include "platform/types.h"

class RecentFileList {
public:
    static constexpr int kMaximumCount = 24;
    static constexpr WCHAR kFolderMark = u'\t';   // an entry ending in TAB is a folder entry

    RecentFileList() = default;
    ~RecentFileList() = default;

    // Takes the key path (when given) and, with load, reads the entries.
    void Init(BOOL load, const WCHAR* keyPath);
    // Reads the stored entries into out (save 0) or stores out (save 1).
    // Nothing happens while the list has no key.
    void Load(StringList* out, BOOL save);
    // Puts the path at the front (once); the oldest entry falls off a full list.
    void Add(const WCHAR* path, BOOL isFolder);
    // 1 when the path was stored and is now removed.
    BOOL Remove(const WCHAR* path);
    // Entry index (less the base index) into path (MAX_PATH characters).
    BOOL GetEntry(int index, WCHAR* path, bool* isFolder);

    const WCHAR* GetKeyPath() const { return m_keyPath; }
    const StringList& GetLoadedEntries() const { return m_entries; }

    RecentFileList(const RecentFileList&) = delete;
    RecentFileList& operator=(const RecentFileList&) = delete;

private:
    WCHAR m_keyPath[MAX_PATH] = {};
    int m_baseIndex = 0;
    DWORD m_reserved = 0;
    int m_maximum = kMaximumCount;
    StringList m_entries;
};

// The registry key of the browser's favourites (under HKLM).
extern const WCHAR kFavoritesKey[];
