#pragma once
#include "library/FileItem.h"

class FolderItem;
struct ImageFileInfo;

// A picture file.
class ImageFileItem : public FileItem {
public:
    ImageFileItem() { m_kind = kItemPicture; }
    DWORD LoadImage(ImageSurface* surface, ImageLoadOptions* options) override;
    // The thumbnail stored in the folder's "ZAlbum.za_" file.
    DWORD LoadFromFolderCache(FolderItem* folder, ImageSurface* surface, ImageLoadOptions* options);

    // The steps of LoadImage around the file's decode, also taken by a decode
    // that runs on another thread (ThumbnailJob), all on the caller's thread:
    // the options as the settings want them for this request;
    void AdjustDecodeOptions(ImageLoadOptions* options);
    // the folder's cache tried first (true: it filled the surface);
    bool TryFolderCache(ImageSurface* surface, ImageLoadOptions* options);
    // the picture's facts from the record a decode filled (surfaceFlags: the
    // decoded surface's flags, bit 0 for several frames).
    void TakeDecodedFacts(DWORD surfaceFlags, const ImageFileInfo* info);
};
