/*
 * Picks the item class for a path and builds the item in memory that belongs to the collection.
 * CreateItemForFile chooses the class and runs Init, and AddItemForPath looks the file up first
 * and lists the finished item afterwards. Failures come back as null at each of these steps.
 */
#include "library/ItemFactory.h"

#include <new>

#include "base/FileUtils.h"
#include "base/Paths.h"
#include "imaging/ImageFormatRegistry.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumItem.h"
#include "library/ImageFileItem.h"
#include "library/ItemCollection.h"
#include "library/LocationItem.h"
#include "platform/wstring.h"

namespace {

// The object is built by placement new in the collection's memory, so it must not be passed to
// delete.
template <class T>
T* NewItem(ItemCollection* collection)
{
    void* memory = collection->AllocZeroed(sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

}  // namespace

ImageFileItem* NewImageFileItem(ItemCollection* c) { return NewItem<ImageFileItem>(c); }
FolderItem* NewFolderItem(ItemCollection* c) { return NewItem<FolderItem>(c); }
AlbumItem* NewAlbumItem(ItemCollection* c) { return NewItem<AlbumItem>(c); }
LocationItem* NewLocationItem(ItemCollection* c) { return NewItem<LocationItem>(c); }
AlbumEntryItem* NewAlbumEntryItem(ItemCollection* c) { return NewItem<AlbumEntryItem>(c); }

FileItem* CreateItemForFile(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent,
                            ItemCollection* collection)
{
    FileItem* item;
    const WCHAR* extension = GetFileExtension(name);
    // The directory attribute is tested before the extension, so a folder named "x.zab" still
    // becomes a folder item. Without findData the result is never a folder. Any other name becomes
    // a picture item, with no check here that its format is supported.
    if (findData && (findData->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        item = NewFolderItem(collection);
    } else if (extension && wcsicmp(extension, u"zab") == 0) {
        item = NewAlbumItem(collection);
    } else {
        item = NewImageFileItem(collection);
    }
    if (!item || !item->Init(name, findData, parent, collection)) return nullptr;
    return item;
}

FileItem* AddItemForPath(const WCHAR* path, ItemCollection* collection)
{
    WIN32_FIND_DATAW data{};
    if (!GetFileFindData(path, &data)) return nullptr;
    // The whole path is passed as the name, with no parent to complete it.
    FileItem* item = CreateItemForFile(path, &data, nullptr, collection);
    if (item) collection->AddItem(item);
    return item;
}

int AddItemsForPaths(const WCHAR* const* paths, int count, ItemCollection* collection)
{
    // A path that vanished since it was listed gives no item.
    for (int i = 0; i < count; ++i) AddItemForPath(paths[i], collection);
    return 0;
}

bool IsSupportedImageFile(const WCHAR* path)
{
    const WCHAR* extension = path ? GetFileExtension(path) : nullptr;
    if (!extension) return false;
    // This extension is accepted before the image formats are searched, matching the choice in
    // CreateItemForFile.
    if (wcsicmp(extension, u"zab") == 0) return true;
    return FindImageFormat(path, FALSE, nullptr) != nullptr;
}
