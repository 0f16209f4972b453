#pragma once
#include "library/ImageItem.h"

class FolderScanner;

// An item with a parent folder (or album) item and a pool; its path is the
// parent's folder path joined with its name, or its name when it has no parent.
class FileItem : public ImageItem {
public:
    BOOL GetProperty(UINT id, void* out, UINT_PTR extra) override;
    FileItem* GetParent() override { return m_parent; }
    // The item's file, block-buffered, through OpenImageSource.
    Stream* OpenStream() override;

    // Marks the child not cached and answers 0; folders look it up in their cache.
    virtual int AttachCacheEntry(ImageItem* child);                               // 11
    virtual BOOL Init(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent,
                      ItemCollection* pool);                                      // 12
    // Queues the folders of the item into the scanner; items without folders answer 0.
    virtual int GetFolderList(FolderScanner* scanner);                            // 13
    virtual void DeletePreviewCache() {}                                          // 14
};
