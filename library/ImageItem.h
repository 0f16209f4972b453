#pragma once
// The abstract root of everything a page of thumbnails shows: the common
// record of an item, its two surfaces with their spin locks, and the
// picture-level operations. Items are carved from their collection's pool
// (zero-filled) and never deleted one by one.
#include "base/SpinLock.h"
#include "imaging/OwnChanges.h"
#include "library/AlbumFormat.h"
#include "platform/files.h"
#include "platform/types.h"

class FileItem;
class ImageMetadata;
class ImageNotes;
class ImageSurface;
class ItemCollection;
class Stream;
struct ImageFileInfo;
struct ImageLoadOptions;

// The kind word of an item.
enum ItemKind : DWORD {
    kItemPicture = 0,
    kItemFolder = 2,            // also the start locations
    kItemAlbum = 4,
    kItemParentFolder = 8,
};

class ImageItem {
public:
    // Flags word.
    static constexpr DWORD kFlagImageComplete = 0x1000000;
    static constexpr DWORD kFlagFullDecodeFailed = 0x2000000;
    // Flags the cache save uses to mark items it has handled.
    static constexpr DWORD kFlagCacheSaved = 0x10000000;
    static constexpr DWORD kFlagCacheHadLink = 0x20000000;
    // State word: nothing to show (a folder without pictures, the Browse location).
    static constexpr DWORD kStateNothingToShow = 0x2000FFFF;
    // Cache link: not looked up yet, or not cached; anything else is the block.
    static constexpr UINT_PTR kCacheNotLooked = 0;
    static constexpr UINT_PTR kCacheNone = ~static_cast<UINT_PTR>(0);
    // Property ids of GetProperty/SetProperty.
    static constexpr UINT kPropertyNeedsDecode = 1; // out: DWORD
    static constexpr UINT kPropertyPath = 5;        // out: WCHAR[MAX_PATH]
    static constexpr UINT kPropertyCacheFile = 6;   // folders: the "ZAlbum.za_" path
    static constexpr UINT kPropertyFrameCount = 11; // out: DWORD
    static constexpr UINT kPropertyTitle = 8;       // out: WCHAR[MAX_PATH]
    static constexpr UINT kPropertyInfoText = 9;    // out: WCHAR[MAX_PATH], the long line under the title
    static constexpr UINT kPropertyShortInfo = 10;  // out: WCHAR[MAX_PATH], the short form
    static constexpr UINT kPropertyPosition = 12;   // out: double latitude, longitude of the notes
    static constexpr UINT kPropertyState = 256;     // out: DWORD
    static constexpr UINT kPropertyColors = 512;    // out: ColorSettings; set: const ColorSettings*
    static constexpr UINT kPropertyNotes = 1024;    // out: ImageNotes*; set: ImageNotes* to copy in
    static constexpr UINT kPropertyDrawing = 2048;  // out: ItemDrawing; set: block, extra = length
    static constexpr UINT kPropertyDimensions = 0x40000;  // out: LONG width, height
    // Reset masks.
    static constexpr DWORD kResetColors = 0x200;
    static constexpr DWORD kResetNotes = 0x400;     // the ".wav" and ".znt" side files
    static constexpr DWORD kResetDrawing = 0x800;
    static constexpr DWORD kResetState = 0x1000;
    static constexpr DWORD kResetImage = 0x2000;
    static constexpr DWORD kResetZoom = 0x8000;
    static constexpr DWORD kResetRotation = 0x10000;
    static constexpr DWORD kResetViewPosition = 0x20000;
    static constexpr DWORD kResetDimensions = 0x40000;

    ImageItem() = default;

    virtual BOOL Rename(const WCHAR* newName, BOOL nameOnly);                     // 0
    virtual BOOL GetProperty(UINT id, void* out, UINT_PTR extra);                 // 1
    virtual BOOL SetProperty(UINT id, UINT_PTR value, UINT_PTR extra);            // 2
    virtual void ResetState(DWORD mask);                                          // 3
    virtual void Invalidate(DWORD mask);                                          // 4
    virtual DWORD LoadImage(ImageSurface* surface, ImageLoadOptions* options) = 0;  // 5
    virtual DWORD ReadImageInfo(ImageFileInfo* info, UINT32 tag);                 // 6
    virtual void Unload();                                                        // 7
    virtual FileItem* GetParent() = 0;                                            // 8
    virtual Stream* OpenStream() = 0;                                             // 9
    virtual ~ImageItem();                                                         // 10

    void InitDefaults();
    // Deletes the picture's ".wav" and ".znt" side files when present.
    void DeleteSideFiles();
    // The ".znt" side file named like the picture.
    BOOL GetNotesFilePath(WCHAR* out);
    // Makes or clears the item's notes and fills them from the metadata's
    // comment, else from the side file; 1 when notes were found.
    BOOL LoadNotes(ImageMetadata* metadata);
    // Stores the notes (copied into the item's own first when others are
    // given) in the JPEG's EXIF comment when the browser keeps them there,
    // else in the side file; 1 when stored or nothing changed.
    BOOL SaveNotes(ImageNotes* notes);
    // Fills notes from the side file, else from a JPEG's EXIF comment; 1 when found.
    BOOL ReadNotes(ImageNotes* notes);
    // The item's notes, made and read on first use; null without memory.
    ImageNotes* GetNotes();
    // The voice note beside the picture (its name with "wav" after the last
    // '.'), or beside the album for an entry; true when the file exists.
    bool GetVoiceNotePath(WCHAR* out);
    // Takes over a drawing block (from the default Allocator): 0 when the same
    // bytes are stored already or, without data, when there is none; the old
    // block is given back when freeOld is set.
    BOOL SetDrawingBlock(BYTE* data, DWORD length, BOOL freeOld);

    // The surfaces under their locks (100 tries of 10 ms); null when busy.
    ImageSurface* LockImage();
    ImageSurface* LockThumbnail();
    void UnlockSurface(ImageSurface* surface);
    // Frees the full-size pixels under the image lock; 0 when there were none or the lock stayed busy.
    BOOL FreeImage();
    // Frees the thumbnail's pixels; the caller holds the thumbnail lock.
    BOOL ReleaseThumbnailPixels();
    // The loaded full-size bitmap's size, 0 x 0 when none.
    SIZE* GetImageSize(SIZE* out) const;
    SIZE* GetThumbnailSize(SIZE* out) const;
    bool HasThumbnailPixels() const;
    // Remakes the thumbnail from a decoded picture (the given one, else the
    // item's own) fitted into bounds.
    BOOL RebuildThumbnail(SIZE bounds, ImageSurface* source, ImageLoadOptions* options, DWORD loadTime);
    // The name's h x 33 hash, computed once.
    DWORD GetNameHash();
    // Lets go of the kept encoded thumbnail (below).
    void DropKeptThumbnail();

    ImageNotes* m_notes = nullptr;
    WCHAR* m_name = nullptr;
    WCHAR* m_extension = nullptr;
    DWORD m_flags = 0;
    DWORD m_pendingChanges = 0;
    DWORD m_state = 0;
    DWORD m_frameCount = 0;
    DWORD m_kind = kItemPicture;
    ImageSurface* m_image = nullptr;
    ImageSurface* m_thumbnail = nullptr;
    DWORD m_thumbnailLoadTime = 0;
    LONG m_viewX = 0;
    LONG m_viewY = 0;
    SpinLock m_imageLock;
    SpinLock m_thumbnailLock;
    AlbumEntryRecord m_record{};
    UINT_PTR m_cacheLink = kCacheNotLooked;
    float m_zoom = 0;
    FileItem* m_parent = nullptr;
    ItemCollection* m_pool = nullptr;
    bool m_nameHashKnown = false;
    // The thumbnail as a cache entry stores it, kept when the memory cap freed
    // the pixels of a thumbnail that was slow to make, so that the folder's
    // "ZAlbum.za_" still gets it (from malloc; the item owns it).
    BYTE* m_keptThumbnail = nullptr;
    DWORD m_keptThumbnailSize = 0;
    BYTE m_keptThumbnailWidth = 0;
    BYTE m_keptThumbnailHeight = 0;

    ImageItem(const ImageItem&) = delete;
    ImageItem& operator=(const ImageItem&) = delete;
};


// path with the text after the last '.' of its name replaced (a '.' added
// when the name has none); false when it does not fit MAX_PATH.
bool ReplaceFileExtension(WCHAR* out, const WCHAR* path, const WCHAR* extension);
// Writes the picture at path again with the metadata: a complete copy is
// made beside it and only then takes its name; the last-write time is kept
// and read-only cleared. 0 leaves the picture unchanged.
BOOL WriteImageMetadata(ImageMetadata* metadata, const WCHAR* path);

// The drawing overlay of an item as property 2048 hands it out: where it lies
// in the album (0 once changed in memory), its length and its bytes.
struct ItemDrawing {
    DWORD offset;
    DWORD length;
    const BYTE* data;
};

// The notes of an item as a text for an upload: the title on a line of its
// own, the text and, with withPosition, a map link to the position when it
// fits; answers the buffer's first character (0 when there is nothing).
WCHAR BuildUploadDescription(ImageItem* item, WCHAR* buffer, int size, BOOL withPosition);
// The host of the map page that links to positions point at (a setting,
// HKCU "Software\ZUVEX\Zuvex Marovel\Browser" "MapHost"; "www.zuvex.com" without it).
void GetMapHost(WCHAR* host, int capacity);

// One of an item's surfaces held locked for drawing: which 0 = the image,
// 1 = the thumbnail. The record's item is null when the lock was refused.
struct ItemSurfaceLock {
    ImageItem* item = nullptr;
    int which = 0;

    BOOL Acquire(ImageItem* lockedItem, int surface);
    ImageSurface* LockImage(ImageItem* lockedItem);
    void Release();
};
