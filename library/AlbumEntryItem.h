#pragma once
#include "library/FileItem.h"

class AlbumItem;

// A picture stored inside an album; its parent is the album item.
class AlbumEntryItem : public FileItem {
public:
    // A thumbnail request (negative target width) reads the stored
    // thumbnail, any other request decodes the stored JPEG; 0x20000010 when
    // the album's stream is not open.
    DWORD LoadImage(ImageSurface* surface, ImageLoadOptions* options) override;
    FileItem* GetParent() override;
    // Entries have no file of their own: the path property is empty (0).
    BOOL GetProperty(UINT id, void* out, UINT_PTR extra) override;
    // A window over the entry's picture data in the album's stream.
    Stream* OpenStream() override;
    // Reads the entry's drawing overlay from the album into the record's
    // runtime block (property 2048 does on first use); 1 when read now.
    BOOL LoadDrawingBlock();

    AlbumItem* m_album = nullptr;
};

// The item is a picture stored inside an album rather than a file of its own.
bool IsAlbumEntry(const ImageItem* item);
