#pragma once
#include "library/AlbumFormat.h"
#include "library/FileItem.h"

struct FolderPreview;

// An album file (".zab"). Reading its entries is the album page's work.
class AlbumItem : public FileItem {
public:
    AlbumItem() { m_kind = kItemAlbum; }
    DWORD LoadImage(ImageSurface* surface, ImageLoadOptions* options) override;
    void Unload() override;
    BOOL Init(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent,
              ItemCollection* pool) override;

    AlbumHeader m_header{};
    Stream* m_stream = nullptr;
    FolderPreview* m_preview = nullptr;
};
