#pragma once
// Reading album entries into image items, and writing whole albums: a new
// "ZAB 101" file is composed beside the target and replaces it only when all
// of it was written. Unchanged entries of an album being changed are copied
// byte for byte; a change of rotation or colour only is written in place.
#include "library/AlbumFormat.h"
#include "platform/types.h"

class AlbumItem;
class ImageItem;
class MemPool;
class ProgressTracker;
class Stream;
struct AlbumSettings;
struct DynArray;
struct ImageExportOptions;

// Pending changes of an item that decide what an entry rewrite encodes anew.
constexpr DWORD kPendingRotation = 2;
constexpr DWORD kPendingColors = 4;
constexpr DWORD kPendingNotes = 32;
constexpr DWORD kPendingPicture = 128;
constexpr DWORD kPendingDrawing = 0x100;

// Build modes (read only when an old album is changed).
constexpr DWORD kBuildSlideShow = 1;
constexpr DWORD kBuildMusic = 64;
constexpr DWORD kBuildCovers = 0x10;
constexpr DWORD kBuildCoversToo = 0x200;

// Version 101 reads one entry into the item; version 100 albums carry no
// entries this reader knows and answer IMG_E_VERSION, so that a loop over
// entries ends at once; other versions IMG_E_VERSION too.
DWORD ReadAlbumEntry(Stream* stream, ImageItem* item, MemPool* pool, DWORD version);
// The entry at the stream's position into the item's record and name; the
// stream is left at the next entry.
DWORD ReadAlbumEntry101(Stream* stream, ImageItem* item, MemPool* pool);

// A name stored in an album (entry name, music file name) that may become a
// file name of its own: not empty, no folder separators, no drive, not "." or "..".
bool IsSafeStoredName(const WCHAR* name);

// Writes the album of the listed items (ImageItem pointers, in list order).
// With an album item and a nonzero mode the album's own file is changed; with
// a single item too, only that item is encoded again.
DWORD BuildAlbum(const WCHAR* target, const DynArray* items, AlbumSettings* settings, ProgressTracker* progress,
                 DWORD mode, AlbumItem* album, ImageItem* single);

// Rewrites the item's 112-byte record inside the album for a change of
// rotation (pending 2) and/or colour settings (pending 4) only.
DWORD UpdateAlbumEntryRecord(const WCHAR* albumPath, ImageItem* item, const ImageExportOptions* options);

// The own-file-writes flag, 1 while an album (or a saved picture) is written.
extern volatile LONG g_ownFileWritesPending;

// The voice-note file of an item: picture files: the path with the text after
// its last '.' replaced by "wav"; album entries: the album's folder + the entry
// name with its extension (or end) replaced by ".wav", refused (false) for an
// entry name that is not a plain file name. True when the path was made
// (ImageItem::GetVoiceNotePath also asks whether the file exists).
bool GetItemVoiceNotePath(ImageItem* item, WCHAR* out);

class BrowserServices;
struct SaveProfile;
struct SlideShowAudio;
struct SlideShowSettings;

// The slideshow set-up handed to CreateAlbum: the settings, their stored
// copy and the settings subkey.
struct AlbumSlideShowBlock {
    const SlideShowSettings* settings;
    const SlideShowSettings* stored;
    const WCHAR* subkey;
};

// Rewrites the album the browser shows (its page's folder item must be an
// album): a change of only rotation/colours of one item in place, else the
// whole album with the shown items in order; afterwards the items' records
// are read afresh from the new file. False when it is not an album or failed.
bool CreateAlbum(BrowserServices* browser, DWORD mode, ImageItem* changed, const SaveProfile* profile,
                 const AlbumSlideShowBlock* slideShow, const SlideShowAudio* audio);
// A new album of the selected pictures (positions, null = all) at path, or
// with an empty path in the albums folder under the default name; the Save
// Album dialog confirms settings and path. Errors other than a cancel are shown.
bool CreateAlbumFromSelection(BrowserServices* browser, const DynArray* selection, WCHAR* path);
