#pragma once
#include "library/AlbumFormat.h"
#include "library/FileItem.h"

struct FolderPreview;
class ImageItem;

// An album file (".zab"): its header, its stream while open, and its preview.
class AlbumItem : public FileItem {
public:
    AlbumItem() { m_kind = kItemAlbum; }
    // The preview: with options flag 0x1000000 the first entry's picture,
    // else a stored cover picture (the first in icon views, the second in
    // other views); 0x20000010 when the album cannot be opened.
    DWORD LoadImage(ImageSurface* surface, ImageLoadOptions* options) override;
    void Unload() override;
    // Properties 9 and 10 hold the album's picture count, date and size.
    BOOL GetProperty(UINT id, void* out, UINT_PTR extra) override;
    BOOL Init(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent,
              ItemCollection* pool) override;

    // Opens the album file once (buffered) and keeps it; null when it cannot be opened.
    Stream* OpenAlbumStream();
    // Releases the open stream; the writers call it before replacing the file.
    void CloseAlbumStream();
    // The preview from entries already read (see LoadImage).
    DWORD ComposePreview(ItemCollection* entries, ImageSurface* surface, ImageLoadOptions* options);
    // A memory stream over the entry's voice note or, without an entry, the
    // album's music; null when there is none. Free it with FreeMemoryStream.
    Stream* OpenAudio(ImageItem* entry);

    AlbumHeader m_header{};
    Stream* m_stream = nullptr;
    FolderPreview* m_preview = nullptr;
};

// Reads the header and up to maxCount entries (negative = all) of the album's
// open stream into collection; entries read before an error stay. The count
// is bounded by what the file can hold.
DWORD LoadAlbumEntries(AlbumItem* album, ItemCollection* collection, int maxCount);
// The page of an opened album: the album as the page's folder, its entries as items.
DWORD LoadAlbumIntoCollection(const WCHAR* path, ItemCollection* collection);
// The number of entries the header claims, checked against the file's size
// (counted when the header says 0 or claims more than the file can hold).
int GetAlbumEntryCount(AlbumItem* album);
// Copies the entry's voice note beside the album ("<entry name>.wav") or,
// without an entry, the album's music into the temporary folder under its
// stored name, into out. 0 when there is no block, a stored name is not a
// plain file name, or the copy failed.
BOOL ExtractVoiceNote(AlbumItem* album, ImageItem* entry, WCHAR* out);
// Gives an OpenAudio stream's block back; null-safe.
void FreeMemoryStream(Stream* stream);
