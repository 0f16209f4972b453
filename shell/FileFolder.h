#pragma once
// The folder object of ordinary files and folders: enumerates a folder with
// the filters the folder tree and the file-operation engine ask for, counts
// files and bytes below a set of items, and opens, creates, finishes, makes
// and deletes files and folders. The recycle bin's folder builds on it.

#include "platform/files.h"
#include "shell/ShellFolder.h"

class ShellFileStream;

class FileFolder : public ShellFolder {
public:
    explicit FileFolder(HWND owner);

    HRESULT EnumBegin(DWORD flags, UINT count, ShellItem** items, ShellItemList* list, void* extra,
                      void* context) override;
    HRESULT EnumNext(ShellItem** out) override;
    HRESULT GetTotals(DWORD* fileCount, ULONGLONG* totalBytes) override;
    HRESULT EnumEnd() override;
    DWORD OpenRead(ShellItem* item, WIN32_FIND_DATAW* info, ShellStream** out) override;
    // The name may be a path below the folder (the engine writes a tree's
    // files by their paths relative to the destination); names that would
    // leave the folder (empty, "." or ".." parts, other separators, drive
    // colons, device names) are refused with ERROR_INVALID_NAME.
    DWORD CreateWrite(ShellItem* folder, const WCHAR* name, WIN32_FIND_DATAW* info, ShellStream** out) override;
    // A stream whose last write ran out of disk space takes its file away.
    DWORD CloseStream(ShellStream** stream) override;
    DWORD CommitWrite(ShellStream** stream, const WIN32_FIND_DATAW* info) override;
    DWORD CreateSubfolder(ShellItem* folder, const WCHAR* name) override;
    DWORD DeleteItem(ShellItem* item, const WCHAR* name) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // A stream over the file for reading, or created for writing (missing
    // folders along the path are made); 0 with *error set when it fails.
    static ShellFileStream* OpenFileStream(const WCHAR* path, BOOL write, DWORD* error);
    // Whether a name matches a lower-case wildcard pattern ("?" one
    // character, "*" any run), regardless of the name's case.
    static bool MatchPattern(const WCHAR* name, const WCHAR* pattern);
    // Whether a name may be made inside a folder: not empty, no separator or
    // drive colon, not "." or "..", not a device name.
    static bool IsPlainName(const WCHAR* name);
    // A path below a folder: plain names joined by backslashes.
    static bool IsRelativeName(const WCHAR* name);

protected:
    virtual ~FileFolder();

    // The ".." item of folder when the flags still ask for it (the request
    // is cleared): S_OK with the item, S_FALSE when none is due.
    static HRESULT TakeParentLink(DWORD* flags, ShellItem* folder, ShellItemList* list, ShellItem** out);
    // Begins the search of a folder's entries (or of a file itself).
    void StartSearch(ShellItem* item);
    void CloseSearch();

private:
    enum class Verdict { kSkip, kKeep, kEnd };

    // The record for the entry in hand, or why there is none.
    Verdict Filter(ShellItem** record);
    // Fetches the next entry; closes the search at the end.
    bool Advance();
    const ShellIconTableEntry* FindIcon(const WCHAR* name) const;
    DWORD WalkTotals(ShellItem* folder, DWORD* count, ULONGLONG* bytes);

    LONG m_references = 0;
    ShellItemList* m_list = nullptr;
    HWND m_owner;
    UINT m_count = 0;
    ShellItem** m_items = nullptr;
    WIN32_FIND_DATAW m_find{};
    ShellEnumFilter m_filter = nullptr;
    void* m_filterContext = nullptr;
    WCHAR* m_patterns = nullptr;
    const ShellIconTableEntry* m_iconTable = nullptr;
    ShellItem* m_current = nullptr;
    HANDLE m_search = INVALID_HANDLE_VALUE;
    WCHAR m_searchPath[MAX_PATH] = {};
    WCHAR* m_namePosition = nullptr;
    DWORD m_mask = 0;
    DWORD m_flags = 0;
    bool m_foldersOnly = false;
    bool m_archivesAsFolders = false;
    bool m_inRecycleBin = false;
};
