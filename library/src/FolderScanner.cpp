/*
 * Walks folders level by level and hands their entries to overridable hooks. Run takes folders
 * from NextFolder, lists each one, drops dot entries and, unless a flag admits them, hidden ones,
 * and asks Accept and then OnEntry; folders queued by OnEntry are reached later by the same loop.
 * The derived scanners gather a folder tree, the newest pictures or the items of a page. For a
 * page, ScanFolder resolves the page kind to folders, registers the change watch and has ScanPaths
 * fill the collection.
 */
#include "library/FolderScanner.h"

#include <cstdlib>
#include <cstring>

#include "base/FileFinder.h"
#include "base/FileUtils.h"
#include "base/Paths.h"
#include "imaging/BrowserPaths.h"
#include "library/BrowserServices.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"
#include "library/FolderItem.h"
#include "library/FolderPreview.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/PageCache.h"
#include "library/ThumbnailFit.h"
#include "library/src/Text.h"
#include "platform/clock.h"
#include "platform/shellnotify.h"
#include "platform/wstring.h"

namespace {

constexpr DWORD kSkippedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x40;   // 0x40: in ROM

bool IsDirectory(const WIN32_FIND_DATAW* data) { return (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool Skipped(const WIN32_FIND_DATAW* data)
{
    // Following these two would lead the walk back to the folder itself and its parent.
    if (IsDirectory(data) && (wcscmp(data->cFileName, u".") == 0 || wcscmp(data->cFileName, u"..") == 0)) return true;
    return !(ThumbnailFlags() & kScanHiddenFiles) && (data->dwFileAttributes & kSkippedAttributes);
}

bool HasExtension(const WCHAR* name, const WCHAR* filter)
{
    const WCHAR* extension = GetFileExtension(name);
    return extension && _wcsicmp(extension, filter) == 0;
}

HWND g_watchedWindow = nullptr;

}  // namespace

// The starting values make the first NextFolder call move to position 0 and depth 0. The queue is
// kept, so folders added before Run are the roots.
void FolderScanner::Reset()
{
    m_levelEnd = 0;
    m_queuePosition = -1;
    m_depth = -1;
}

// m_levelEnd is the queue length when a level begins; reaching it means the next level. One root
// gives m_levelEnd 1 and depth 0. If it queues two subfolders, the queue holds 3, and position 1
// sets m_levelEnd to 3 and depth to 1. A path that does not copy is skipped.
BOOL FolderScanner::NextFolder(WCHAR* buffer)
{
    int next = m_queuePosition + 1;
    if (next >= m_queue.GetCount()) return 0;
    if (next >= m_levelEnd) {
        m_levelEnd = m_queue.GetCount();
        ++m_depth;
    }
    m_queuePosition = next;
    return library_text::Copy(buffer, MAX_PATH, m_queue.GetString(next)) ? 1 : NextFolder(buffer);
}

BOOL FolderScanner::AddFolder(const WCHAR* path) { return path && m_queue.Add(path) ? 1 : 0; }

BOOL FolderScanner::AddSubFolder(const WCHAR* folder, const WCHAR* name)
{
    if (wcslen(folder) + 1 + wcslen(name) >= MAX_PATH) return 0;
    WCHAR path[MAX_PATH];
    CombinePath(path, folder, name);
    return AddFolder(path);
}

// The progress callback gets 1 at the start, 2 during the walk and 3 at the end, also after
// cancelling; a nonzero answer to 1 or 2 cancels.
int FolderScanner::Run()
{
    DWORD last = GetTickCount();
    int count = 0;
    m_cancelled = 0;
    Reset();
    if (m_progress && m_progress(1, this, nullptr, m_context)) m_cancelled = 1;
    WCHAR folder[MAX_PATH];
    while (!m_cancelled && NextFolder(folder)) {
        // Two extra places hold the backslash and the star behind a path of full length.
        WCHAR pattern[MAX_PATH + 2];
        library_text::Copy(pattern, MAX_PATH + 2, folder);
        AppendBackslash(pattern);
        library_text::Append(pattern, MAX_PATH + 2, u"*");
        FileFinder finder;
        if (!finder.First(pattern)) continue;
        do {
            ++count;
            // Reports need both more than 20 entries and more than 400 ms since the last one; the
            // count is tested first, which spares most clock reads.
            if (m_progress && count > 20 && GetTickCount() - last > 400) {
                last = GetTickCount();
                count = 0;
                if (m_progress(2, this, nullptr, m_context)) m_cancelled = 1;
            }
            const WIN32_FIND_DATAW* data = &finder.Data();
            if (Skipped(data)) continue;
            // A zero from Accept drops this entry; a zero from OnEntry ends this folder while the
            // walk goes on.
            if (Accept(folder, data) && !OnEntry(folder, data)) break;
        } while (!m_cancelled && finder.Next());
        EndFolder();
        finder.Close();
    }
    if (m_progress) m_progress(3, this, nullptr, m_context);
    return 0;
}

BOOL FolderTreeScanner::Accept(const WCHAR*, const WIN32_FIND_DATAW* findData) { return IsDirectory(findData); }

BOOL FolderTreeScanner::OnEntry(const WCHAR* folder, const WIN32_FIND_DATAW* findData)
{
    AddSubFolder(folder, findData->cFileName);
    return 1;
}

// One allocation holds all three paths. Insert permutes the slot pointers, so block is what gets
// freed, not slots[0].
NewestFiles::NewestFiles() : block(static_cast<WCHAR*>(std::calloc(3 * MAX_PATH, sizeof(WCHAR)))), times{}
{
    for (int i = 0; i < 3; ++i) slots[i] = block ? block + i * MAX_PATH : nullptr;
}

NewestFiles::~NewestFiles() { std::free(block); }

// Keeps the three newest files, newest first. With times 30, 20, 10 a file of 25 gives 30, 25, 20;
// the buffer of the dropped path is reused, so the kept paths move by pointer without being
// copied. An equal time goes behind the one already kept.
void NewestFiles::Insert(const WCHAR* folder, const WIN32_FIND_DATAW* findData)
{
    if (!block) return;
    int at = 0;
    while (at < 3 && slots[at][0] && CompareFileTime(&times[at], &findData->ftLastWriteTime) >= 0) ++at;
    if (at == 3) return;   // older than the three kept
    WCHAR* reused = slots[2];
    for (int i = 2; i > at; --i) {
        slots[i] = slots[i - 1];
        times[i] = times[i - 1];
    }
    slots[at] = reused;
    if (wcslen(folder) + 1 + wcslen(findData->cFileName) >= MAX_PATH) {
        reused[0] = 0;
    } else {
        CombinePath(reused, folder, findData->cFileName);
    }
    times[at] = findData->ftLastWriteTime;
    ++insertions;
}

BOOL NewestFilesScanner::Accept(const WCHAR*, const WIN32_FIND_DATAW* findData)
{
    // The abort flag is polled per entry and ends the whole scan, not just this folder.
    if (GetImageAbortFlag()) {
        m_cancelled = 1;
        return 0;
    }
    if (IsDirectory(findData)) return 1;
    return !m_filter || HasExtension(findData->cFileName, m_filter);
}

BOOL NewestFilesScanner::OnEntry(const WCHAR* folder, const WIN32_FIND_DATAW* findData)
{
    if (IsDirectory(findData)) {
        if (!(ThumbnailFlags() & kScanHiddenFiles) && (findData->dwFileAttributes & kSkippedAttributes)) return 1;
        if (m_counts) ++m_counts->folders;
        // m_depth belongs to the folder being walked, so a maximum of 0 stays in the roots.
        // Folders beyond the limit are still counted above.
        if (m_depth < m_maximumDepth) AddSubFolder(folder, findData->cFileName);
        return 1;
    }
    if (IsSupportedImageFile(findData->cFileName)) {
        if (m_counts) ++m_counts->pictures;
        if (m_newest) m_newest->Insert(folder, findData);
    }
    return 1;
}

namespace {

// The page scan: its queue is the collection's folder array.
class ItemScanner : public FolderScanner {
public:
    ItemScanner(ItemCollection* collection, int maximumDepth, BOOL showFolders, const WCHAR* filter,
                ScanAcceptProc accept, void* context)
        : m_collection(collection), m_maximumDepth(maximumDepth), m_showFolders(showFolders), m_filter(filter),
          m_accept(accept), m_acceptContext(context)
    {
    }

    // Uses the collection's folder array as the queue, which OnEntry extends during the walk.
    // Entries that are no folder item or give no path are passed over. m_walked becomes the parent
    // for the items created next.
    BOOL NextFolder(WCHAR* buffer) override
    {
        for (;;) {
            int next = m_queuePosition + 1;
            if (next >= m_collection->GetFolderArrayCount()) return 0;
            if (next >= m_levelEnd) {
                m_levelEnd = m_collection->GetFolderArrayCount();
                ++m_depth;
            }
            m_queuePosition = next;
            m_walked = static_cast<FileItem*>(m_collection->GetFolderAt(next));
            if (m_walked && m_walked->m_kind == kItemFolder &&
                m_walked->GetProperty(ImageItem::kPropertyPath, buffer, 0))
                return 1;
        }
    }

    BOOL Accept(const WCHAR*, const WIN32_FIND_DATAW* findData) override
    {
        // A zero answer cancels the scan, not only this entry.
        if (m_accept && !m_accept(m_acceptContext, 100, findData)) {
            m_cancelled = 1;
            return 0;
        }
        if (IsDirectory(findData)) return m_showFolders || m_depth < m_maximumDepth;
        return m_filter ? HasExtension(findData->cFileName, m_filter) : IsSupportedImageFile(findData->cFileName);
    }

    BOOL OnEntry(const WCHAR* folder, const WIN32_FIND_DATAW* findData) override
    {
        FileItem* item = CreateItemForFile(findData->cFileName, findData, m_walked, m_collection);
        if (m_walked && m_walked->m_kind == kItemFolder)
            static_cast<FolderItem*>(m_walked)->m_preview = LookupFolderPreview(folder);
        if (!item) return 1;
        if (IsDirectory(findData)) {
            // Two separate lists: the folder array decides what is walked, the item list what is
            // shown. A folder can go into either or both.
            if (m_depth < m_maximumDepth) m_collection->AddFolder(item);
            if (!m_showFolders) return 1;
        }
        m_collection->AddItem(item);
        return 1;
    }

private:
    ItemCollection* m_collection;
    int m_maximumDepth;
    BOOL m_showFolders;
    const WCHAR* m_filter;
    ScanAcceptProc m_accept;
    void* m_acceptContext;
    FileItem* m_walked = nullptr;
};

void AddUnique(StringList* list, const WCHAR* folder)
{
    for (int i = 0; i < list->GetCount(); ++i)
        if (_wcsicmp(list->GetString(i), folder) == 0) return;
    list->Add(folder);
}

// folder is an entry of the list or lies inside one (case-insensitive).
bool IsCoveredBy(StringList* list, const WCHAR* folder)
{
    const size_t length = wcslen(folder);
    for (int i = 0; i < list->GetCount(); ++i) {
        const WCHAR* entry = list->GetString(i);
        size_t n = wcslen(entry);
        while (n > 1 && entry[n - 1] == u'\\') --n;
        if (n <= length && _wcsnicmp(entry, folder, n) == 0 && (n == length || folder[n] == u'\\')) return true;
    }
    return false;
}

}  // namespace

int BrowserScanAccept(void* browser, UINT code, const WIN32_FIND_DATAW* findData)
{
    // The context must have been passed as a BrowserServices pointer, since it is cast back from
    // void. Without one, entries are accepted.
    return browser ? static_cast<BrowserServices*>(browser)->OnScanEntry(code, findData) : 1;
}

int ScanPaths(const WCHAR* const* folders, int count, ItemCollection* collection, BOOL showFolders,
              const WCHAR* extensionFilter, int maximumDepth, ScanAcceptProc accept, void* context)
{
    // Apart from the root, paths that are no existing folder are dropped; the others become the
    // depth 0 folders of the scan.
    for (int i = 0; i < count; ++i) {
        FolderItem* item = NewFolderItem(collection);
        WIN32_FIND_DATAW data{};
        if (!item || !GetFileFindData(folders[i], &data) || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // The root has no find record of its own.
            if (!item || wcscmp(folders[i], u"\\") != 0) continue;
            data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        }
        if (item->Init(folders[i], &data, nullptr, collection)) collection->AddFolder(item);
    }
    ItemScanner scanner(collection, maximumDepth, showFolders, extensionFilter, accept, context);
    scanner.Run();
    return 0;
}

// Returns 0 for an unknown kind, and for kinds 7 to 10 without a folder; the list is then not
// filled in for use.
BOOL ResolvePageFolders(PageFolderList* list, int pageKind, const WCHAR* folder, BrowserServices* browser)
{
    DWORD flags = ThumbnailFlags();
    BrowserSettings* settings = GetBrowserSettings();
    list->showFolders = 0;
    list->extensionFilter = nullptr;
    WCHAR buffer[MAX_PATH];
    switch (pageKind) {
    case 0:
    case 1:
    case 3:
        for (int i = 0; FolderSettings::Load(browser, pageKind, buffer, i); ++i) AddUnique(&list->folders, buffer);
        list->maximumDepth = 4;
        if (pageKind == 0 && (flags & kShowFoldersInDocuments)) {
            // Folders are shown as items here, so the scan stays in the top folders instead of
            // going four levels down.
            list->maximumDepth = 0;
            list->showFolders = 1;
        }
        if (pageKind == 3) {
            list->extensionFilter = u"zab";
            // New albums are written to the pictures folder's "My Albums"
            // (on the first storage card when there is one). The stored list
            // was made from the folders that existed then and may not hold
            // it: the page would never show the albums made.
            if (FindNewAlbumsFolder(buffer) && !IsCoveredBy(&list->folders, buffer)) list->folders.Add(buffer);
        }
        return 1;
    case 2: {
        StringList favourites;
        if (browser) browser->GetFavorites(&favourites);
        for (int i = 0; i < favourites.GetCount(); ++i) AddUnique(&list->folders, favourites.GetString(i));
        list->maximumDepth = 0;
        return 1;
    }
    case 4:
        list->folders.Add(u"\\");
        list->maximumDepth = 0;
        list->showFolders = 1;
        return 1;
    case 7:
    case 8:
    case 9:
    case 10:
        if (!folder) return 0;
        list->folders.Add(folder);
        list->maximumDepth = pageKind == 10 ? static_cast<int>(settings ? settings->browseDepth : 200) : 0;
        list->showFolders = pageKind == 8 || (pageKind == 7 && (flags & kShowFoldersInGivenFolder));
        return 1;
    default:
        return 0;
    }
}

DWORD ScanFolder(ItemCollection* collection, int pageKind, const WCHAR* folder, HWND window, ScanAcceptProc accept,
                 void* context)
{
    PageFolderList list;
    if (!ResolvePageFolders(&list, pageKind, folder, collection->GetHost())) return IMG_E_NOTHING;
    const WCHAR* const* paths = reinterpret_cast<const WCHAR* const*>(list.folders.data);
    // The watch is set before the scan, so changes made while scanning fall into it.
    if (window) WatchFolderChanges(window, list.folders.GetCount(), paths, list.maximumDepth >= 2);
    ScanPaths(paths, list.folders.GetCount(), collection, list.showFolders, list.extensionFilter, list.maximumDepth,
              accept, context);
    return 0;
}

// One registration has to cover all folders, so they are reduced to their deepest common parent.
// The previous registration is dropped first; a count below 1 does just that. With two or more
// folders the watch is recursive, as they may lie below that parent.
BOOL WatchFolderChanges(HWND window, int count, const WCHAR* const* folders, BOOL recursive)
{
    if (g_watchedWindow) {
        SHChangeNotifyDeregister(g_watchedWindow);
        g_watchedWindow = nullptr;
    }
    if (count < 1) return 1;
    SHCHANGENOTIFYENTRY entry{0x22017, nullptr, recursive || count >= 2};
    WCHAR candidate[MAX_PATH] = {};
    bool haveCandidate = false;
    for (int i = 0; i < count; ++i) {
        DWORD attributes = GetFileAttributesW(folders[i]);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (!haveCandidate) {
            haveCandidate = library_text::Copy(candidate, MAX_PATH, folders[i]);
            continue;
        }
        // Cuts the last path part until the candidate equals folders[i] or contains it: \A\B
        // against \A\C\D fails, is cut to \A, and matches because a backslash follows.
        for (;;) {
            size_t n = wcslen(candidate);
            if (_wcsnicmp(candidate, folders[i], n) == 0 && (folders[i][n] == 0 || folders[i][n] == u'\\' ||
                                                             (n > 0 && candidate[n - 1] == u'\\')))
                break;
            WCHAR* cut = wcsrchr(candidate, u'\\');
            if (!cut || cut == candidate) {
                candidate[0] = 0;   // only the root is shared
                break;
            }
            *cut = 0;
        }
        if (!candidate[0]) break;
    }
    // Null is passed when only the root is shared or no folder exists.
    entry.pszWatchDir = haveCandidate && candidate[0] ? candidate : nullptr;
    BOOL registered = SHChangeNotifyRegister(window, &entry);
    if (registered) g_watchedWindow = window;
    return registered;
}

WCHAR* GetPageCacheFile(int pageKind, WCHAR* buffer, BOOL makeFolder)
{
    static const WCHAR* const kNames[5] = {u"MyDocuments.pn_", u"CameraRoll.pn_", u"Favorites.pn_", u"Albums.pn_",
                                           u"Browse.pn_"};
    if (pageKind < 0 || pageKind > 4) return nullptr;
    // Without makeFolder the name is appended to what buffer already holds, so the caller has to
    // supply a terminated folder path ending in a backslash. buffer needs MAX_PATH places.
    if (makeFolder) {
        GetImageCacheFolder(buffer);
        AppendBackslash(buffer);
    }
    if (!library_text::Append(buffer, MAX_PATH, kNames[pageKind])) return nullptr;
    return buffer;
}
