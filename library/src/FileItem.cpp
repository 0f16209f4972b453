/*
 * Stands for a file in a folder tree whose items store just their own name. A full path is built
 * on request by asking the parent for its path and appending the name, and OpenStream relies on
 * that. Strings come from the item's pool.
 */
#include "library/FileItem.h"

#include "base/Paths.h"
#include "base/Stream.h"
#include "library/FolderItem.h"
#include "library/ItemCollection.h"
#include "library/src/PropertyLock.h"
#include "library/src/Text.h"
#include "platform/wstring.h"

BOOL FileItem::GetProperty(UINT id, void* out, UINT_PTR extra)
{
    if (id != kPropertyPath) return ImageItem::GetProperty(id, out, extra);
    WCHAR* path = static_cast<WCHAR*>(out);
    path[0] = 0;
    PropertyLock lock(this);
    if (lock.Refused()) return 0;
    if (!m_name) return 0;
    // An item without a parent carries its full path as its name.
    if (!m_parent) {
        library_text::Copy(path, MAX_PATH, m_name);
        return 1;
    }
    WCHAR folder[MAX_PATH] = {};
    if (!m_parent->GetProperty(kPropertyPath, folder, 0)) return 0;
    // The 1 is the separator, and equality is refused to leave room for the terminator: with a
    // MAX_PATH of 260, at most 259 characters pass.
    if (wcslen(folder) + 1 + wcslen(m_name) >= MAX_PATH) return 0;
    CombinePathOrUrl(path, folder, m_name);
    return 1;
}

Stream* FileItem::OpenStream()
{
    WCHAR path[MAX_PATH];
    if (!GetProperty(kPropertyPath, path, 0)) return nullptr;
    return OpenImageSource(path, TRUE, GetDefaultAllocator());
}

int FileItem::AttachCacheEntry(ImageItem* child)
{
    child->m_cacheLink = kCacheNone;
    return 0;
}

BOOL FileItem::Init(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent, ItemCollection* pool)
{
    InitDefaults();
    m_parent = parent;
    m_pool = pool;
    m_name = pool->StrDup(name);
    if (!m_name) return 0;
    // Points into m_name, so it must be renewed whenever the name changes.
    m_extension = const_cast<WCHAR*>(GetFileExtension(m_name));
    if (findData) {
        m_record.facts.fileTime = findData->ftLastWriteTime;
        m_record.facts.fileSize = findData->nFileSizeLow;
    }
    return 1;
}

// Zero tells the caller there is nothing to scan.
int FileItem::GetFolderList(FolderScanner*) { return 0; }
