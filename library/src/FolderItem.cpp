/*
 * Represents a folder: its path, its thumbnail cache and its preview picture with counts.
 * LoadImage shows the cached preview or scans the folder and composes a new one from its newest
 * pictures, keeping the outcome in the shared record m_preview. Child items reach the thumbnail
 * cache through AttachCacheEntry. m_thumbCache is guarded by m_cacheMutex and is null, a live
 * object or the mark kCacheUnusable, which must never be dereferenced. A cache object that other
 * threads may still be inside is closed and put on the m_retired list, to be freed in Unload.
 */
#include "library/FolderItem.h"

#include <new>

#include "base/FileUtils.h"
#include "base/Paths.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "library/BrowserServices.h"
#include "imaging/ImagingStatus.h"
#include "library/FolderPreview.h"
#include "library/FolderPreviewCache.h"
#include "library/FolderPreviewComposer.h"
#include "library/FolderScanner.h"
#include "library/FolderThumbCache.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/ThumbnailFit.h"
#include "library/src/Text.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/windows.h"
#include "platform/wstring.h"

BOOL FolderItem::Init(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent, ItemCollection* pool)
{
    if (!FileItem::Init(name, findData, parent, pool)) return 0;
    m_kind = kItemFolder;
    // The base class looked for an extension, but a dot in a folder name does not start one.
    m_extension = nullptr;
    WCHAR path[MAX_PATH] = {};
    if (parent) {
        if (!parent->GetProperty(kPropertyPath, path, 0)) return 0;
        // The parent entry keeps the name \"..\" while its path is the parent folder's path
        // without the last part.
        if (wcscmp(name, u"..") == 0) {
            RemoveFileName(path);
        } else {
            if (wcslen(path) + 1 + wcslen(name) >= MAX_PATH) return 0;
            CombinePath(path, path, name);
        }
        m_folderPath = pool->StrDup(path);
    } else {
        m_folderPath = m_name;
        // From here on the name is a pointer into the path string, not a copy of its own.
        m_name = GetFileName(m_folderPath);
        if (!*m_name) m_name = m_folderPath;   // the root "\" keeps its whole path as name
    }
    if (!m_folderPath) return 0;
    // A preview record that is already set is kept.
    if (!m_preview) m_preview = LookupFolderPreview(m_folderPath);
    return 1;
}

BOOL FolderItem::GetProperty(UINT id, void* out, UINT_PTR extra)
{
    WCHAR* path = static_cast<WCHAR*>(out);
    switch (id) {
    case kPropertyPath:
        return library_text::Copy(path, MAX_PATH, m_folderPath) ? 1 : 0;
    case kPropertyCacheFile:
        if (!library_text::Copy(path, MAX_PATH, m_folderPath)) return 0;
        // Checked before joining because the buffer holds MAX_PATH characters with the terminator.
        if (wcslen(path) + 1 + wcslen(kThumbCacheFileName) >= MAX_PATH) return 0;
        CombinePathOrUrl(path, path, kThumbCacheFileName);
        return 1;
    case kPropertyInfoText:
    case kPropertyShortInfo:
        // The counts of the folder's preview; nothing before the folder was looked at.
        path[0] = 0;
        if (m_preview && (m_preview->folderCount > 0 || m_preview->pictureCount > 0))
            FormatItemCountText(path, m_preview->folderCount, m_preview->pictureCount, id == kPropertyShortInfo);
        return 1;
    default:
        return FileItem::GetProperty(id, out, extra);
    }
}

// Gives the last part of the path a new name. With nameOnly the move on disk is skipped and the
// item just takes over the new path.
BOOL FolderItem::Rename(const WCHAR* newName, BOOL nameOnly)
{
    if (!newName || !m_folderPath) return 0;
    WCHAR newPath[MAX_PATH];
    library_text::Copy(newPath, MAX_PATH, m_folderPath);
    RemoveFileName(newPath);
    if (wcslen(newPath) + 1 + wcslen(newName) >= MAX_PATH) return 0;
    CombinePath(newPath, newPath, newName);
    // Raised before the disk is touched and lowered again on each way out below this point.
    g_ownChangePending = 1;
    if (!nameOnly) {
        std::lock_guard<std::mutex> guard(m_cacheMutex);
        // The cache file lies inside the folder, and an open file there can keep Windows from
        // moving it.
        if (m_thumbCache && m_thumbCache != kCacheUnusable) m_thumbCache->Close(FALSE);
    }
    if (!nameOnly) {
        if (!MoveFileReplace(m_folderPath, newPath)) {
            g_ownChangePending = 0;
            return 0;
        }
    }
    // The parent's pool is preferred for the new string, the item's own is the fallback.
    ItemCollection* pool = m_parent && m_parent->m_pool ? m_parent->m_pool : m_pool;
    WCHAR* copy = pool ? pool->StrDup(newPath) : nullptr;
    if (copy) {
        m_folderPath = copy;
        m_name = GetFileName(copy);
        m_extension = nullptr;
        // The hash belongs to the old name and has to be worked out again.
        m_nameHashKnown = false;
        m_preview = LookupFolderPreview(copy);
    }
    g_ownChangePending = 0;
    return 1;
}

void FolderItem::Invalidate(DWORD discardCaches)
{
    ImageItem::Invalidate(discardCaches);
    if (discardCaches) {
        WCHAR path[MAX_PATH];
        if (GetProperty(kPropertyCacheFile, path, 0) && FileExists(path)) DeleteFileW(path);
        std::lock_guard<std::mutex> guard(m_cacheMutex);
        // Retiring leaves the pointer as it is, so it is cleared here under the same lock. That
        // also lifts the unusable mark, and the next request gets a fresh cache.
        RetireThumbCache();
        m_thumbCache = nullptr;
    }
    if (m_preview) DeletePreviewCache();
}

namespace {

constexpr UINT kCommandRowCounts = 19010;   // WM_COMMAND to the browser: redraw the item's row
constexpr DWORD kSlowPreviewMs = 400;
constexpr WCHAR kFolderPreviewFile[] = u"Folder.pn_";

// The newest pictures of a folder for the composer, as items of their own.
class FolderPreviewSource : public PreviewPictureSource {
public:
    // The options are borrowed and must outlive this object, while the items live in a collection
    // of its own and vanish with it.
    FolderPreviewSource(ImageLoadOptions* options, BrowserServices* browser)
        : m_items(0x10000, browser), m_options(options) {}
    DWORD LoadPicture(ImageSurface* surface, int index) override
    {
        surface->Release(TRUE);
        // Fewer items than asked for is an ordinary case for the composer, answered with an error
        // code after the surface was emptied.
        if (index < 0 || index >= m_items.GetCount()) return IMG_E_CANNOTCREATE;
        return m_items.GetItem(index)->LoadImage(surface, m_options);
    }
    ImageSurface* GetImageFrame(RECT* inner) override
    {
        BrowserServices* browser = m_items.GetHost();
        return browser ? browser->GetImageFrame(inner) : nullptr;
    }
    ItemCollection m_items;

private:
    ImageLoadOptions* m_options;
};

// Both pointers are borrowed from a running LoadImage call, so the context is valid just for the
// length of the scan.
struct ScanProgressContext {
    FolderItem* item;
    NewestFilesScanner::Counts* counts;
};

void PostRowCounts(FolderItem* item)
{
    BrowserServices* browser = GetItemHost(item);
    HWND window = browser ? browser->GetWindow() : nullptr;
    // Posting does not wait for the window, so a loading thread is not held up by the redraw.
    if (window) PostMessageW(window, WM_COMMAND, kCommandRowCounts, reinterpret_cast<LPARAM>(item));
}

// The scan's counts reach the row at every report (start, every 400 ms, end).
int OnScanProgress(int, FolderScanner*, void*, void* context)
{
    auto* progress = static_cast<ScanProgressContext*>(context);
    if (FolderPreview* preview = progress->item->m_preview) {
        preview->pictureCount = progress->counts->pictures;
        preview->folderCount = progress->counts->folders;
    }
    PostRowCounts(progress->item);
    return 0;
}

bool CacheFileExists(const FolderPreview* record)
{
    WCHAR buffer[MAX_PATH];
    const WCHAR* path = FolderPreview::GetCachePath(buffer, record);
    // An empty path stands for a folder without a cache file.
    return path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

void DeleteCacheFile(const FolderPreview* record)
{
    WCHAR buffer[MAX_PATH];
    const WCHAR* path = FolderPreview::GetCachePath(buffer, record);
    if (path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) DeleteFileW(path);
}

}  // namespace

// The preview picture of a folder or start location: the cache file while it
// is trusted, else the folder's three newest pictures composed and cached.
DWORD FolderItem::LoadImage(ImageSurface* surface, ImageLoadOptions* options)
{
    // Without a record there is nothing to read or compose, and the surface is left alone.
    FolderPreview* record = m_preview;
    if (!record) return 0;
    BrowserServices* browser = GetItemHost(this);
    SIZE requested{options ? options->width : 0, options ? options->height : 0};
    const BOOL large = browser && browser->IsIconViewRequest(&requested);
    const bool stale = (record->state & FolderPreview::kStateStale) != 0;
    // The mark is taken over into the local and cleared at once; from here on stale steers this
    // call.
    record->state &= ~FolderPreview::kStateStale;
    const DWORD started = GetTickCount();
    DWORD answer = 0;

    bool scan = true;
    if (!stale) {
        // A cache that cannot be read, or yields no bitmap, asks for composing. A compose mark
        // left from earlier forces the scan even when the read succeeded.
        if (!FolderPreview::ReadCache(record, surface, options, large) || !surface->HasBitmap()) {
            record->state |= FolderPreview::kStateCompose;
        } else {
            answer = 0;
        }
        scan = (record->state & FolderPreview::kStateCompose) != 0;
    }
    bool stampedOnly = false;
    if (scan) {
        NewestFiles newest;
        NewestFilesScanner::Counts counts{0, 0};
        NewestFilesScanner scanner(&newest, &counts);
        ScanProgressContext progress{this, &counts};
        if (GetFolderList(&scanner) > 0) {
            // A stale record already has counts on show, so its rescan runs without interim
            // reports that would overwrite them.
            if (!stale) scanner.SetProgress(OnScanProgress, &progress);
            scanner.Run();
        }
        // For names that begin with *C the folder count is the number of favourites, not what the
        // scan found.
        if (m_name && m_name[0] == u'*' && m_name[1] == u'C' && browser) {
            StringList favourites;
            counts.folders = browser->GetFavorites(&favourites);
        }
        // The scanner keeps three slots but counts each insertion, so 7 insertions still mean 3
        // pictures.
        const int n = newest.insertions < 3 ? newest.insertions : 3;
        record->state &= ~(FolderPreview::kStateCompose | FolderPreview::kStateStale);

        // The same newest pictures (times compared in their upper 32 bits): only re-stamped.
        bool same = n > 0 && n == record->entryCount;
        for (int i = 0; same && i < n; ++i)
            same = record->entries[i].time.dwHighDateTime == newest.times[i].dwHighDateTime;
        // Stamping is enough just for a stale record whose cache file is still there; in any other
        // case the picture has to be composed for the surface.
        if (stale && same && CacheFileExists(record)) {
            WCHAR buffer[MAX_PATH];
            Stream* stream = nullptr;
            if (::OpenStream(&stream, FolderPreview::GetCachePath(buffer, record), FALSE, 0) == 0 && stream) {
                // The header is rewritten when a count has changed; the stored picture itself
                // stays.
                if (counts.pictures != record->pictureCount || counts.folders != record->folderCount) {
                    record->pictureCount = counts.pictures;
                    record->folderCount = counts.folders;
                    FolderPreview::RewriteHeader(stream, record);
                }
                stream->Seek(0, 2);
                StampFileTime(stream);
                ReleaseStream(stream);
            }
            stampedOnly = true;
        } else {
            const bool changed = !same;
            record->pictureCount = counts.pictures;
            record->folderCount = counts.folders;
            record->entryCount = n;
            // An outdated file must go even when no pictures remain, since nothing would overwrite
            // it then.
            if (changed) DeleteCacheFile(record);
            if (n > 0) {
                FolderPreviewMap* map = GetFolderPreviewMap();
                for (int i = 0; i < 3; ++i) {
                    // All three entries are set, so a folder that shrank from three pictures to
                    // one keeps no old names. The record outlives newest, hence the pointer from
                    // the map instead of the slot.
                    record->entries[i].name = i < n && map ? map->Keep(newest.slots[i]) : nullptr;
                    record->entries[i].time = i < n ? newest.times[i] : FILETIME{};
                }
                // A cache file name is given just to folders that exist on disk, and one already
                // set is kept.
                if (!record->cacheFile && m_folderPath && GetFileAttributesW(m_folderPath) != INVALID_FILE_ATTRIBUTES)
                    record->cacheFile = kFolderPreviewFile;
                ImageLoadOptions copy;
                ImageLoadOptions::Init(&copy);
                // Works on a copy because the flags are changed below and the caller's options
                // must stay as they were.
                if (options) copy = *options;
                copy.flags = (copy.flags & ~0x8040u) | 0x1000000u;
                FolderPreviewSource source(&copy, browser);
                // Added in the order of the entries, so that the index passed to LoadPicture
                // follows it.
                for (int i = 0; i < n; ++i) AddItemForPath(newest.slots[i], &source.m_items);
                answer = FolderPreview::WriteCache(&copy, record, &source, surface, large);
            }
        }
    }
    // The unsigned difference survives the wrap of the tick counter: from 0xFFFFFF00 to 0x100 is
    // 512 ms. Just a slow load with something to count asks for another redraw.
    if (!stampedOnly && GetTickCount() - started > kSlowPreviewMs &&
        (record->folderCount != 0 || record->pictureCount != 0))
        PostRowCounts(this);
    // After stamping the surface was not filled; the answer is 0 all the same.
    if (stampedOnly) return 0;
    return record->entryCount == 0 ? kStateNothingToShow : answer;
}

void FolderItem::Unload()
{
    // The loop below frees retired caches for good, so no other thread may be working in one of
    // them when this is called.
    FileItem::Unload();
    std::lock_guard<std::mutex> guard(m_cacheMutex);
    if (m_thumbCache && m_thumbCache != kCacheUnusable) delete m_thumbCache;
    m_thumbCache = nullptr;
    while (RetiredCache* retired = m_retired) {
        m_retired = retired->next;
        delete retired->cache;
        delete retired;
    }
}

// The caller must hold m_cacheMutex and must replace m_thumbCache afterwards, or a closed cache
// would be handed out again.
void FolderItem::RetireThumbCache()
{
    if (!m_thumbCache || m_thumbCache == kCacheUnusable) return;
    m_thumbCache->Close(FALSE);
    auto* retired = new (std::nothrow) RetiredCache{m_thumbCache, m_retired};
    if (retired) m_retired = retired;   // without memory the object is left behind rather than freed under a reader
}

FolderThumbCache* FolderItem::GetThumbCache(BOOL create)
{
    std::lock_guard<std::mutex> guard(m_cacheMutex);
    if (m_thumbCache && m_thumbCache != kCacheUnusable) return m_thumbCache;
    // The create flag matters for the unusable mark alone: FALSE respects it, TRUE tries a new
    // object. With no cache yet, one is made in both cases.
    if (m_thumbCache == kCacheUnusable && !create) return nullptr;
    m_thumbCache = new (std::nothrow) FolderThumbCache(this, m_pool, 0, nullptr);
    return m_thumbCache;
}

// Returns 1 if the child has an entry in this folder's cache. The file is searched just once per
// child; later calls answer from m_cacheLink.
int FolderItem::AttachCacheEntry(ImageItem* child)
{
    bool unusable;
    {
        // The lock covers this one look, because GetThumbCache takes the same non-recursive mutex
        // and would otherwise deadlock.
        std::lock_guard<std::mutex> guard(m_cacheMutex);
        unusable = m_thumbCache == kCacheUnusable;
    }
    if (!(CachingFlags() & BrowserSettings::kCacheOn) || unusable) {
        child->m_cacheLink = kCacheNone;
        return 0;
    }
    FolderThumbCache* cache = GetThumbCache(TRUE);
    if (!cache) {
        child->m_cacheLink = kCacheNone;
        return 0;
    }
    if (child->m_cacheLink == kCacheNotLooked) {
        // The cache's own lock spans opening and lookup, so the stream stays valid until the child
        // has its answer.
        cache->Lock();
        Stream* stream = cache->Open(FALSE);
        if (stream) cache->Lookup(stream, child);
        cache->Unlock();
        if (!stream) {
            // Another thread may be inside this cache object: it is retired, not freed.
            std::lock_guard<std::mutex> guard(m_cacheMutex);
            // The mutex was free in the meantime, so another thread may have put a different cache
            // here, which must not be retired.
            if (m_thumbCache == cache) {
                RetireThumbCache();
                m_thumbCache = kCacheUnusable;
            }
            child->m_cacheLink = kCacheNone;
            return 0;
        }
    }
    return child->m_cacheLink != kCacheNotLooked && child->m_cacheLink != kCacheNone ? 1 : 0;
}

// The answer tells LoadImage whether the scan has anything to run on.
int FolderItem::GetFolderList(FolderScanner* scanner)
{
    return scanner->AddFolder(m_folderPath) ? 1 : 0;
}

void FolderItem::DeletePreviewCache()
{
    if (!m_preview) return;
    const WCHAR* cachePath = m_preview->GetCachePath();
    if (cachePath && FileExists(cachePath)) DeleteFileW(cachePath);
    m_preview->entryCount = 0;
    m_preview->pictureCount = 0;
    m_preview->folderCount = 0;
    // Plain assignment also drops a stale mark. With the compose mark set, the next LoadImage
    // scans and builds the preview anew.
    m_preview->state = FolderPreview::kStateCompose;
}
