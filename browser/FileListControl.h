#pragma once
// The list of the file chooser: one column of the folders and files of one
// folder (or of every matching file under the personal folders), filtered by
// a list of extensions, each row with an icon and, for music, a play button.
#include "base/DynArray.h"
#include "base/MemPool.h"
#include "gui/ListControl.h"
#include "gui/ListIndexSource.h"
#include "platform/files.h"
#include "platform/imagelist.h"
#include "platform/types.h"

class FileChooser;

// Row states of an entry.
constexpr int FILE_ROW_NO_BUTTON = -1;
constexpr int FILE_ROW_BUTTON = 0;
constexpr int FILE_ROW_SELECTED_BUTTON = 1;
constexpr int FILE_ROW_PLAYING = 2;
// Attributes of an entry that is no file (the home view's entries).
constexpr DWORD FILE_ENTRY_SPECIAL = 0xFFFFFFFF;

struct FileEntry {
    WCHAR* name;         // the file's or folder's real name; a special entry's text
    WCHAR* folder;       // with a trailing backslash, shared by the folder's entries; null for special entries
    FILETIME lastWrite;
    DWORD size;          // low 32 bits
    DWORD attributes;    // FILE_ENTRY_SPECIAL for special entries
    int rowState;
    int icon;            // 0: the kind's system icon; n: cell n - 1 of the dialog's "Icons"

    bool IsSpecial() const { return attributes == FILE_ENTRY_SPECIAL; }
    bool IsFolder() const { return !IsSpecial() && (attributes & FILE_ATTRIBUTE_DIRECTORY); }
};

// The entries and their strings, in 4 KB pool blocks.
class FileEntryPool {
public:
    FileEntryPool();
    FileEntry* Add(const WCHAR* name, const WCHAR* folder, const WIN32_FIND_DATAW* data, int rowState);
    FileEntry* AddSpecial(const WCHAR* text, int icon);
    // A pool copy of a folder path, ending in a backslash.
    WCHAR* CopyFolder(const WCHAR* folder);
    void Clear();
    // Folders first, then by name without case.
    void Sort();
    // The entry of name in folder (any folder when null; with name null, the first of folder); -1 when none.
    int FindEntry(const WCHAR* folder, const WCHAR* name) const;
    int GetCount() const { return m_entries.GetCount(); }
    FileEntry* Get(int index) const;

private:
    MemPool m_pool{4096};
    DynArray m_entries;
};

class FileListControl : public ListControl, public ListIndexSource {
public:
    static constexpr UINT kId = 1312;
    // FillFolder mode bits.
    static constexpr DWORD kClear = 1, kFolders = 2, kPlayButtons = 4;

    FileListControl(FileChooser* chooser, LayoutNode* node);
    ~FileListControl() override;

    // Lists one folder's subfolders (mode kFolders) and the files that match
    // the filter (comma-separated lower-case extensions; none: no files).
    void FillFolder(const WCHAR* folder, const WCHAR* filter, DWORD mode);
    // Every matching non-empty file under the personal folder and under each
    // storage card's copy of it (and of extraFolder when given).
    void ListAllMatchingFiles(const WCHAR* filter, const WCHAR* extraFolder);
    // Resets the row count to the entries.
    void Reset(int selection);

    FileEntryPool& GetPool() { return m_pool; }
    FileEntry* GetEntry(int index) const { return m_pool.Get(index); }

    LRESULT SendNotify(void* record) override;
    void DrawItem(ListDisplayInfo* info, const RECT* clip) override;

    // ListIndexSource: names, folders first.
    int GetItemCount() override { return m_pool.GetCount(); }
    UINT32 GetIndexKind() override { return kNames; }
    const void* GetKey(int item, UINT32 kind) override;
    BOOL IsContainer(int item, UINT32 kind) override;

    // True when the name's extension is one whole element of the filter.
    static bool MatchesFilter(const WCHAR* name, const WCHAR* filter);

private:
    void SearchRecursively(const WCHAR* folder, const WCHAR* filter);
    int SystemIcon(bool folder);

    FileChooser* m_chooser;
    FileEntryPool m_pool;
    HIMAGELIST m_icons = nullptr;   // the system icons of folders and files
    int m_folderIcon = -1;
    int m_fileIcon = -1;
    bool m_showExtensions = true;
};
