#pragma once
// Making items, always from the pool of the collection that will hold them.
#include "platform/files.h"
#include "platform/types.h"

class AlbumEntryItem;
class AlbumItem;
class FileItem;
class FolderItem;
class ImageFileItem;
class ImageItem;
class ItemCollection;
class LocationItem;

ImageFileItem* NewImageFileItem(ItemCollection* collection);
FolderItem* NewFolderItem(ItemCollection* collection);
AlbumItem* NewAlbumItem(ItemCollection* collection);
LocationItem* NewLocationItem(ItemCollection* collection);
AlbumEntryItem* NewAlbumEntryItem(ItemCollection* collection);

// A folder for a directory, an album for ".zab", else a picture; initialised
// but not added to the collection.
FileItem* CreateItemForFile(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent,
                            ItemCollection* collection);
// Made from the path's find data and added; null when the path does not exist.
FileItem* AddItemForPath(const WCHAR* path, ItemCollection* collection);
int AddItemsForPaths(const WCHAR* const* paths, int count, ItemCollection* collection);
// A name whose extension is a picture format's, or "zab".
bool IsSupportedImageFile(const WCHAR* path);
