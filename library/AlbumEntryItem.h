#pragma once
#include "library/FileItem.h"

class AlbumItem;

// A picture stored inside an album; its parent is the album item.
class AlbumEntryItem : public FileItem {
public:
    DWORD LoadImage(ImageSurface* surface, ImageLoadOptions* options) override;
    FileItem* GetParent() override;
    // A window over the entry's picture data in the album's stream.
    Stream* OpenStream() override;

    AlbumItem* m_album = nullptr;
};

// The item is a picture stored inside an album rather than a file of its own.
bool IsAlbumEntry(const ImageItem* item);
