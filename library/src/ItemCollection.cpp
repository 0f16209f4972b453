/*
 * Keeps the ordered list of pictures and folders, in which each entry is a thumbnail surface whose
 * user word points back to its item. AddItem makes that link and gives the item a second surface
 * for the full picture; ReleaseItem takes both apart when the list drops the entry. A second list,
 * m_folders, holds the folder items that path lookups use as parents. Pixels are freed only
 * between an item's lock call and UnlockSurface, and a lock that cannot be had is reported or
 * skipped, not waited for here.
 */
#include "library/ItemCollection.h"

#include <cstdlib>
#include <new>

#include "base/Allocator.h"
#include "base/FileUtils.h"
#include "base/Paths.h"
#include "base/PrivateHeap.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "library/BrowserServices.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/FileItem.h"
#include "library/FolderItem.h"
#include "library/FolderPreview.h"
#include "library/FolderThumbCache.h"
#include "library/ItemFactory.h"
#include "library/LocationItem.h"
#include "library/PageCache.h"
#include "library/ThumbnailFit.h"
#include "library/src/Text.h"
#include "platform/clock.h"
#include "platform/wstring.h"

// The qsort comparator has no context argument, so Sort passes the mode through this variable. It
// is shared by all collections and holds the mode of the latest Sort call.
DWORD g_itemSortMode = ItemCollection::kSortByDate;

namespace {

// The allocator takes the heap's address, so the heap must be declared first: it is then built
// before the allocator and destroyed after it.
struct DefaultAllocator {
    PrivateHeap heap;
    Allocator allocator{&heap};
};
DefaultAllocator* g_default = nullptr;

ImageItem* ItemOf(const ImageSurface* surface)
{
    return surface ? reinterpret_cast<ImageItem*>(surface->GetUserWord()) : nullptr;
}

// Orders the parent entry first, then everything that is not a picture by name, then the pictures
// by the chosen key. The early returns skip the last line, so a descending sort reverses the
// pictures only and leaves the folders alphabetical at the top.
int CompareItems(const void* a, const void* b)
{
    const ImageItem* A = ItemOf(*static_cast<ImageSurface* const*>(a));
    const ImageItem* B = ItemOf(*static_cast<ImageSurface* const*>(b));
    if (A->m_kind & kItemParentFolder) return -1;
    if (B->m_kind & kItemParentFolder) return 1;
    if ((A->m_kind == kItemPicture) != (B->m_kind == kItemPicture)) return A->m_kind == kItemPicture ? 1 : -1;
    if (A->m_kind != kItemPicture) return _wcsicmp(A->m_name, B->m_name);
    int result = 0;
    switch (g_itemSortMode & ItemCollection::kSortKeyMask) {
    case ItemCollection::kSortByType: {
        const WCHAR* ea = GetFileExtension(A->m_name);
        const WCHAR* eb = GetFileExtension(B->m_name);
        // Names without an extension come before names with one, and two names without an
        // extension compare equal.
        if (!ea || !eb) {
            result = ea ? 1 : eb ? -1 : 0;
        } else {
            result = _wcsicmp(ea, eb);
            if (result == 0) result = _wcsicmp(A->m_name, B->m_name);
        }
        break;
    }
    case ItemCollection::kSortByName:
        result = _wcsicmp(A->m_name, B->m_name);
        break;
    case ItemCollection::kSortByDate:
        // Negated, so the plain date order puts the newest picture first and kSortDescending puts
        // the oldest first.
        result = -CompareFileTime(&A->m_record.facts.fileTime, &B->m_record.facts.fileTime);
        break;
    default:
        // The sizes are compared, not subtracted, since a difference might not fit the int result.
        result = A->m_record.facts.fileSize < B->m_record.facts.fileSize   ? -1
                 : A->m_record.facts.fileSize > B->m_record.facts.fileSize ? 1
                                                                           : 0;
        break;
    }
    return (g_itemSortMode & ItemCollection::kSortDescending) ? -result : result;
}

}  // namespace

Allocator* GetDefaultAllocator()
{
    if (!g_default) g_default = new DefaultAllocator();
    return &g_default->allocator;
}

// Unlike GetDefaultAllocator, this never creates the allocator and gives null when there is none.
Allocator* FindDefaultAllocator() { return g_default ? &g_default->allocator : nullptr; }

// Collections keep the allocator's address in m_allocator, so they must be gone before this runs.
// A later GetDefaultAllocator call builds a new one at another address or the same one.
void DestroyDefaultAllocator()
{
    delete g_default;
    g_default = nullptr;
}

ItemCollection::ItemCollection(DWORD poolBlockSize, BrowserServices* host)
    : ImageSurfaceList(ReleaseItem, poolBlockSize, nullptr), m_host(host)
{
    m_allocator = GetDefaultAllocator();
    m_heap = m_allocator->GetHeap();
    InitSortMode();
}

// Clear has to run here, while m_folders and the other members still exist; the base class is
// destroyed only after them.
ItemCollection::~ItemCollection()
{
    Clear();
    m_folders.RemoveAll();
}

void ItemCollection::SetChangeFlags(DWORD flags, BOOL add)
{
    // With add set the flags join those already there; without it they replace the whole set.
    m_changeFlags = add ? (m_changeFlags | flags) : flags;
}

// Called with an entry's user word, which is 0 for an entry that never got an item. The picture
// surface was built by placement new in memory from Alloc, so its destructor is called by hand and
// no delete follows.
void ItemCollection::ReleaseItem(UINT_PTR userWord, int)
{
    ImageItem* item = reinterpret_cast<ImageItem*>(userWord);
    if (!item) return;
    if (item->m_image) {
        item->m_image->~ImageSurface();
        item->m_image = nullptr;
    }
    item->m_thumbnail = nullptr;     // the list destroys the entry surface itself
    item->DropKeptThumbnail();
    item->Unload();
}

void ItemCollection::ReleaseFolderSlot(void* slot, int)
{
    ImageItem* item = *static_cast<ImageItem**>(slot);
    if (item) item->Unload();
}

ImageSurface* ItemCollection::NewImageSurface()
{
    void* memory = Alloc(sizeof(ImageSurface));
    return memory ? new (memory) ImageSurface() : nullptr;
}

// Gives the item back even when no entry could be made, so a non-null result does not prove that
// the item is in the list. If only the picture surface fails, the item is listed with a null
// m_image, which the loading and freeing methods check for.
ImageItem* ItemCollection::AddItem(ImageItem* item)
{
    if (!item) return nullptr;
    ImageSurface* entry = AddSurface(0);
    if (!entry) return item;
    entry->SetUserWord(reinterpret_cast<UINT_PTR>(item));
    ImageSurface* image = NewImageSurface();
    if (image) image->SetUserWord(reinterpret_cast<UINT_PTR>(item));
    item->m_image = image;
    item->m_thumbnail = entry;
    // Only an exact kItemFolder is counted; GetFolderCount adds the parent entry on its own.
    if (item->m_kind == kItemFolder) ++m_folderCount;
    return item;
}

ImageItem* ItemCollection::AddFolder(ImageItem* item)
{
    if (item) m_folders.AddValue(&item);
    return item;
}

ImageItem* ItemCollection::GetItem(int index) const { return ItemOf(GetAt(index)); }

ImageItem* ItemCollection::GetFolderAt(int index) const
{
    if (index < 0 || index >= m_folders.GetCount()) return nullptr;
    return reinterpret_cast<ImageItem*>(*m_folders.GetSlot(index));
}

int ItemCollection::AddLocationItems()
{
    static const WCHAR* const kNames[5] = {u"*A", u"*B", u"*C", u"*D", u"*E"};
    for (int kind = 0; kind < 5; ++kind) {
        LocationItem* item = NewLocationItem(this);
        if (!item) break;
        item->InitDefaults();
        item->m_pool = this;
        item->m_pageKind = kind;
        item->m_kind = kItemFolder;
        // The name and the folder path share one string literal, so neither may be written to or
        // freed.
        item->m_name = const_cast<WCHAR*>(kNames[kind]);
        item->m_folderPath = item->m_name;
        item->m_preview = LookupFolderPreview(item->m_name);
        WCHAR cacheFile[MAX_PATH] = {};
        // The buffer lives only for this pass of the loop, so the preview stores the pointer that
        // Keep returns, not the buffer's address.
        if (item->m_preview && GetPageCacheFile(kind, cacheFile, TRUE) && GetFolderPreviewMap())
            item->m_preview->cacheFile = GetFolderPreviewMap()->Keep(cacheFile);
        if (kind == 4) item->m_state = ImageItem::kStateNothingToShow;
        AddItem(item);
    }
    return 0;
}

void ItemCollection::Clear()
{
    if (GetCount() > 0 || m_folders.GetCount() > 0) {
        // The caches are saved while the items are still listed; once the lists are emptied there
        // would be nothing to save.
        if (CachingFlags() & BrowserSettings::kCacheOn) SaveFolderThumbCaches(this);
        m_folders.RemoveAll();
        ImageSurfaceList::Clear();
        m_folderCount = 0;
    }
    m_changeFlags = 0;
    if (m_host && m_host->GetItemCollection() == this && m_allocator) m_allocator->CompactHeap();
}

void ItemCollection::InitSortMode()
{
    BrowserSettings* settings = GetBrowserSettings();
    if (!settings) {
        m_sortMode = kSortByDate;
        return;
    }
    // Takes just the key bits and the direction bit out of ShowFlags. This sets the member alone:
    // the entries keep their order and g_itemSortMode its value until Sort is called.
    m_sortMode = (settings->ShowFlags & kSortKeyMask) | (settings->ShowFlags & kSortDescending);
}

// Reorders the slots in place, so indexes obtained earlier may now name other items. CompareItems
// reads through the item pointers unchecked, so every entry must have an item. Entries that
// compare equal may change places, because qsort is not stable.
void ItemCollection::Sort(DWORD mode)
{
    m_sortMode = mode;
    g_itemSortMode = mode;
    if (m_surfaces.GetCount() > 1) std::qsort(m_surfaces.data, m_surfaces.GetCount(), sizeof(DynSlot), CompareItems);
}

// A path that starts with a backslash must match a folder's name and then its full path, which
// keeps folders of the same name apart. Anything else is taken as a bare name, and the first
// folder with that name wins.
FileItem* ItemCollection::GetFolderItem(const WCHAR* path, BOOL create)
{
    if (!path) return nullptr;
    const WCHAR* name = path[0] == u'\\' ? GetFileName(path) : path;
    bool bare = name == path;
    for (int i = 0; i < m_folders.GetCount(); ++i) {
        FileItem* candidate = static_cast<FileItem*>(GetFolderAt(i));
        if (!candidate || !candidate->m_name || _wcsicmp(candidate->m_name, name) != 0) continue;
        if (bare) return candidate;
        WCHAR full[MAX_PATH];
        if (candidate->GetProperty(ImageItem::kPropertyPath, full, 0) && _wcsicmp(full, path) == 0) return candidate;
    }
    // The root's folder item is named by its whole path.
    if (!bare && path[0] == u'\\' && path[1] == 0) {
        for (int i = 0; i < m_folders.GetCount(); ++i) {
            FileItem* candidate = static_cast<FileItem*>(GetFolderAt(i));
            if (candidate && candidate->m_name && wcscmp(candidate->m_name, path) == 0) return candidate;
        }
    }
    return create ? AddItemForPath(path, this) : nullptr;
}

// With a parent given, path is only the item's name within that parent. Without one it must be a
// full path, which is split at the last backslash: "\Pics\a.jpg" has it at index 5, giving the
// folder "\Pics" and the name "a.jpg". For "\a.jpg" the length is 0 and the folder becomes "\".
int ItemCollection::FindItemByPath(const WCHAR* path, FileItem* parent)
{
    if (!path) return -1;
    const WCHAR* name = path;
    if (!parent) {
        const WCHAR* last = wcsrchr(path, u'\\');
        if (path[0] != u'\\' || !last) return -1;
        WCHAR folder[MAX_PATH];
        size_t length = static_cast<size_t>(last - path);
        // A length below MAX_PATH leaves room for the terminator written at folder[length].
        if (length >= MAX_PATH) return -1;
        if (length == 0) {
            library_text::Copy(folder, MAX_PATH, u"\\");
        } else {
            for (size_t i = 0; i < length; ++i) folder[i] = path[i];
            folder[length] = 0;
        }
        parent = GetFolderItem(folder, FALSE);
        if (!parent) return -1;
        name = last + 1;
    }
    for (int i = 0; i < GetCount(); ++i) {
        ImageItem* item = GetItem(i);
        if (item && item->GetParent() == parent && item->m_name && _wcsicmp(item->m_name, name) == 0) return i;
    }
    return -1;
}

// Ignores the parent, so when two folders hold the same name the first entry in list order is
// returned.
int ItemCollection::FindItemByName(const WCHAR* name)
{
    for (int i = 0; i < GetCount(); ++i) {
        ImageItem* item = GetItem(i);
        if (item && item->m_name && name && _wcsicmp(item->m_name, name) == 0) return i;
    }
    return -1;
}

// Searches from first up to but not including end. A negative end means the whole list, a negative
// first starts at 0, and an end past the list is cut off by the loop's second test.
int ItemCollection::IndexOf(const ImageItem* item, int first, int end) const
{
    if (end < 0) end = GetCount();
    if (first >= end) return -1;
    for (int i = first < 0 ? 0 : first; i < end && i < GetCount(); ++i)
        if (GetItem(i) == item) return i;
    return -1;
}

// Only entry 0 is tested for the parent folder, since CompareItems sorts it to the front.
int ItemCollection::GetFolderCount() const
{
    ImageItem* first = GetItem(0);
    return m_folderCount + (first && (first->m_kind & kItemParentFolder) ? 1 : 0);
}

// CreateDirectoryW also fails for a folder that already exists, so the result is null then too.
FileItem* ItemCollection::CreateFolder(const WCHAR* path)
{
    if (!CreateDirectoryW(path, nullptr)) return nullptr;
    return GetFolderItem(path, TRUE);
}

ImageSurface* ItemCollection::LockThumbnail(int index)
{
    ImageItem* item = GetItem(index);
    return item ? item->LockThumbnail() : nullptr;
}

BOOL ItemCollection::GetItemProperty(int index, UINT id, DWORD* out)
{
    ImageItem* item = GetItem(index);
    if (!item) return 0;
    if (id == kPropertyNeedsThumbnail) {
        *out = item->m_state == 0 && !item->HasThumbnailPixels() ? 1 : 0;
        return 1;
    }
    if (id == kPropertyPreviewStale) {
        FolderPreview* preview = item->m_kind == kItemFolder ? static_cast<FolderItem*>(item)->m_preview : nullptr;
        *out = preview && (preview->state & FolderPreview::kStateStale) && item->m_state == 0 ? 1 : 0;
        return 1;
    }
    return item->GetProperty(id, out, 0);
}

// Returns 0 both when pixels were freed and when there were none, and in the second case bytes is
// left untouched. IMG_E_LOCKED stands for a missing item as well as a busy one.
DWORD ItemCollection::FreeThumbnail(int index, DWORD* bytes)
{
    ImageItem* item = GetItem(index);
    if (!item || !item->HasThumbnailPixels()) return item ? 0 : IMG_E_LOCKED;
    ImageSurface* thumbnail = item->LockThumbnail();
    if (!thumbnail) return IMG_E_LOCKED;
    // The size and the kept copy are both taken before Release, which drops the pixels they depend
    // on.
    if (bytes) *bytes = thumbnail->GetDibSize();
    KeepFreedThumbnail(item);
    thumbnail->Release(TRUE);
    item->UnlockSurface(thumbnail);
    return 0;
}

DWORD ItemCollection::FreeImage(int index, DWORD* bytes)
{
    ImageItem* item = GetItem(index);
    if (!item) return IMG_E_LOCKED;
    if (!item->m_image || !item->m_image->HasBitmap()) return 0;
    ImageSurface* image = item->LockImage();
    if (!image) return IMG_E_LOCKED;
    if (bytes) *bytes = image->GetDibSize();
    image->Release(TRUE);
    // The flag describes the pixels just dropped, so it is cleared with them while the lock is
    // still held.
    item->m_flags &= ~ImageItem::kFlagImageComplete;
    item->UnlockSurface(image);
    return 0;
}

// Skips items whose lock is busy, which keep their pixels, and does not call KeepFreedThumbnail as
// FreeThumbnail does.
void ItemCollection::ReleaseThumbnails()
{
    for (int i = 0; i < GetCount(); ++i) {
        ImageItem* item = GetItem(i);
        if (!item || !item->HasThumbnailPixels()) continue;
        if (ImageSurface* thumbnail = item->LockThumbnail()) {
            thumbnail->Release(TRUE);
            item->UnlockSurface(thumbnail);
        }
    }
}

// All work on the item and its parent comes before the base call, which drops the entry the item
// is reached through.
void ItemCollection::RemoveAt(int index)
{
    ImageItem* item = GetItem(index);
    if (item) {
        FileItem* parent = item->GetParent();
        // The link holds either one of two marker values or the address of a CacheBlock, so both
        // markers must be ruled out before the cast.
        if (item->m_cacheLink != ImageItem::kCacheNotLooked && item->m_cacheLink != ImageItem::kCacheNone)
            reinterpret_cast<CacheBlock*>(item->m_cacheLink)->record.entryLength = 0;
        if (parent && parent->m_kind == kItemFolder) parent->DeletePreviewCache();
        if (item->m_kind == kItemFolder && m_folderCount > 0) --m_folderCount;
    }
    ImageSurfaceList::RemoveAt(index);
}
