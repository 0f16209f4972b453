#pragma once
#include "library/FileItem.h"

class FolderItem;

// A picture file.
class ImageFileItem : public FileItem {
public:
    ImageFileItem() { m_kind = kItemPicture; }
    DWORD LoadImage(ImageSurface* surface, ImageLoadOptions* options) override;
    // The thumbnail stored in the folder's "ZAlbum.za_" file.
    DWORD LoadFromFolderCache(FolderItem* folder, ImageSurface* surface, ImageLoadOptions* options);
};
