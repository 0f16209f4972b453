#pragma once
// Breadth-first folder walks: the framework, the folder-tree walk, the
// count-and-newest walk behind previews, and the page scan that fills a
// collection; which folders each page kind walks; the change notification
// registered for a page.
#include "base/StringList.h"
#include "platform/files.h"
#include "platform/types.h"

class BrowserServices;
class FileItem;
class FolderItem;
class ItemCollection;

class FolderScanner {
public:
    // Progress codes: 1 start, 2 on the way, 3 end. Nonzero answer = cancel.
    typedef int (*ProgressProc)(int code, FolderScanner* scanner, void* reserved, void* context);

    FolderScanner() : m_queue() {}
    virtual ~FolderScanner() = default;

    virtual void Reset();
    virtual BOOL NextFolder(WCHAR* buffer);
    virtual BOOL Accept(const WCHAR*, const WIN32_FIND_DATAW*) { return 0; }
    virtual BOOL OnEntry(const WCHAR*, const WIN32_FIND_DATAW*) { return 1; }
    virtual void EndFolder() {}

    BOOL AddFolder(const WCHAR* path);
    BOOL AddSubFolder(const WCHAR* folder, const WCHAR* name);
    // The page's depth and filter, as a location hands them over.
    virtual void SetLimits(int, const WCHAR*) {}
    int Run();

    void SetProgress(ProgressProc callback, void* context) { m_progress = callback; m_context = context; }
    int GetDepth() const { return m_depth; }
    BOOL IsCancelled() const { return m_cancelled; }
    void Cancel() { m_cancelled = 1; }

    FolderScanner(const FolderScanner&) = delete;
    FolderScanner& operator=(const FolderScanner&) = delete;

protected:
    ProgressProc m_progress = nullptr;
    void* m_context = nullptr;
    BOOL m_cancelled = 0;
    int m_depth = -1;
    int m_levelEnd = 0;
    int m_queuePosition = -1;
    StringList m_queue;
};

// Walks every folder below the given ones.
class FolderTreeScanner : public FolderScanner {
public:
    BOOL Accept(const WCHAR*, const WIN32_FIND_DATAW* findData) override;
    BOOL OnEntry(const WCHAR* folder, const WIN32_FIND_DATAW* findData) override;
};

// The three newest files seen, newest first.
struct NewestFiles {
    NewestFiles();
    ~NewestFiles();
    void Insert(const WCHAR* folder, const WIN32_FIND_DATAW* findData);

    WCHAR* block;               // 3 x MAX_PATH characters
    WCHAR* slots[3];
    FILETIME times[3];
    int insertions = 0;

    NewestFiles(const NewestFiles&) = delete;
    NewestFiles& operator=(const NewestFiles&) = delete;
};

// Counts folders and pictures and keeps the newest pictures.
class NewestFilesScanner : public FolderTreeScanner {
public:
    struct Counts {
        int folders;
        int pictures;
    };
    NewestFilesScanner(NewestFiles* newest, Counts* counts) : m_newest(newest), m_counts(counts) {}

    BOOL Accept(const WCHAR* folder, const WIN32_FIND_DATAW* findData) override;
    BOOL OnEntry(const WCHAR* folder, const WIN32_FIND_DATAW* findData) override;
    void SetLimits(int maximumDepth, const WCHAR* filter) override
    {
        m_maximumDepth = maximumDepth;
        m_filter = filter;
    }

private:
    NewestFiles* m_newest;
    const WCHAR* m_filter = nullptr;
    Counts* m_counts;
    int m_maximumDepth = 0;
};

// The folders of a page kind with its show-folders flag, depth and filter.
struct PageFolderList {
    StringList folders;
    BOOL showFolders = 0;
    int maximumDepth = 10;
    const WCHAR* extensionFilter = nullptr;
};

// The accept callback of page scans (code 100): 0 cancels the walk.
typedef int (*ScanAcceptProc)(void* context, UINT code, const WIN32_FIND_DATAW* findData);
// The browser's page-scan callback with the browser (a BrowserServices*) as context.
int BrowserScanAccept(void* browser, UINT code, const WIN32_FIND_DATAW* findData);

// Fills the collection with the items of one page; 0x20000010 for an unknown kind.
DWORD ScanFolder(ItemCollection* collection, int pageKind, const WCHAR* folder, HWND window,
                 ScanAcceptProc accept, void* context);
int ScanPaths(const WCHAR* const* folders, int count, ItemCollection* collection, BOOL showFolders,
              const WCHAR* extensionFilter, int maximumDepth, ScanAcceptProc accept, void* context);
// The folders of a page of kind pageKind; the configured and favourite folders
// come from browser (none: no such folders).
BOOL ResolvePageFolders(PageFolderList* list, int pageKind, const WCHAR* folder, BrowserServices* browser);
// Registers the window for the changes below the folders' common parent;
// nonzero when registered (1 also for no folders).
BOOL WatchFolderChanges(HWND window, int count, const WCHAR* const* folders, BOOL recursive);
