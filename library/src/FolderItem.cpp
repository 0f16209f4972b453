#include "library/FolderItem.h"

#include <new>

#include "base/FileUtils.h"
#include "base/Paths.h"
#include "imaging/BrowserServices.h"
#include "imaging/ImagingStatus.h"
#include "library/FolderPreview.h"
#include "library/FolderScanner.h"
#include "library/FolderThumbCache.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/ThumbnailFit.h"
#include "library/src/Text.h"
#include "platform/wstring.h"

BOOL FolderItem::Init(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent, ItemCollection* pool)
{
    if (!FileItem::Init(name, findData, parent, pool)) return 0;
    m_kind = kItemFolder;
    m_extension = nullptr;
    WCHAR path[MAX_PATH] = {};
    if (parent) {
        if (!parent->GetProperty(kPropertyPath, path, 0)) return 0;
        if (wcscmp(name, u"..") == 0) {
            RemoveFileName(path);
        } else {
            if (wcslen(path) + 1 + wcslen(name) >= MAX_PATH) return 0;
            CombinePath(path, path, name);
        }
        m_folderPath = pool->StrDup(path);
    } else {
        m_folderPath = m_name;
        m_name = GetFileName(m_folderPath);
        if (!*m_name) m_name = m_folderPath;   // the root "\" keeps its whole path as name
    }
    if (!m_folderPath) return 0;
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

BOOL FolderItem::Rename(const WCHAR* newName, BOOL nameOnly)
{
    if (!newName || !m_folderPath) return 0;
    WCHAR newPath[MAX_PATH];
    library_text::Copy(newPath, MAX_PATH, m_folderPath);
    RemoveFileName(newPath);
    if (wcslen(newPath) + 1 + wcslen(newName) >= MAX_PATH) return 0;
    CombinePath(newPath, newPath, newName);
    g_ownChangePending = 1;
    if (!nameOnly) {
        if (m_thumbCache && m_thumbCache != kCacheUnusable) m_thumbCache->Close(FALSE);
        if (!MoveFileReplace(m_folderPath, newPath)) {
            g_ownChangePending = 0;
            return 0;
        }
    }
    ItemCollection* pool = m_parent && m_parent->m_pool ? m_parent->m_pool : m_pool;
    WCHAR* copy = pool ? pool->StrDup(newPath) : nullptr;
    if (copy) {
        m_folderPath = copy;
        m_name = GetFileName(copy);
        m_extension = nullptr;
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
        if (m_thumbCache && m_thumbCache != kCacheUnusable) delete m_thumbCache;
        m_thumbCache = nullptr;
    }
    if (m_preview) DeletePreviewCache();
}

DWORD FolderItem::LoadImage(ImageSurface*, ImageLoadOptions*) { return IMG_E_NOTHING; }

void FolderItem::Unload()
{
    FileItem::Unload();
    if (m_thumbCache && m_thumbCache != kCacheUnusable) delete m_thumbCache;
    m_thumbCache = nullptr;
}

FolderThumbCache* FolderItem::GetThumbCache(BOOL create)
{
    if (m_thumbCache && m_thumbCache != kCacheUnusable) return m_thumbCache;
    if (m_thumbCache == kCacheUnusable && !create) return nullptr;
    m_thumbCache = new (std::nothrow) FolderThumbCache(this, m_pool, 0, nullptr);
    return m_thumbCache;
}

int FolderItem::AttachCacheEntry(ImageItem* child)
{
    if (!(CachingFlags() & BrowserSettings::kCacheOn) || m_thumbCache == kCacheUnusable) {
        child->m_cacheLink = kCacheNone;
        return 0;
    }
    FolderThumbCache* cache = GetThumbCache(TRUE);
    if (!cache) {
        child->m_cacheLink = kCacheNone;
        return 0;
    }
    if (child->m_cacheLink == kCacheNotLooked) {
        cache->Lock();
        Stream* stream = cache->Open(FALSE);
        if (stream) cache->Lookup(stream, child);
        cache->Unlock();
        if (!stream) {
            delete cache;
            m_thumbCache = kCacheUnusable;
            child->m_cacheLink = kCacheNone;
            return 0;
        }
    }
    return child->m_cacheLink != kCacheNotLooked && child->m_cacheLink != kCacheNone ? 1 : 0;
}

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
    m_preview->state = FolderPreview::kStateCompose;
}
