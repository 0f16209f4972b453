#pragma once
// The per-folder thumbnail cache "ZAlbum.za_": per picture file its time,
// size, picture facts and, for pictures that were slow to decode, the
// thumbnail. Entries are read lazily, only as far as the folder's items need
// them, and the file is rewritten when the folder's items are let go.
#include "base/DynArray.h"
#include "library/AlbumFormat.h"
#include "platform/threads.h"
#include "platform/types.h"

class FolderItem;
class ImageItem;
class ItemCollection;
class MemPool;
class PrivateHeap;
class Stream;

constexpr const WCHAR* kThumbCacheFileName = u"ZAlbum.za_";

// Cache change flags (kept in an item's pending-changes word while saving).
constexpr DWORD kCacheChangeRotation = 0x2;
constexpr DWORD kCacheChangeDrop = 0x200;
constexpr DWORD kCacheChangeThumbnail = 0x400;
constexpr DWORD kCacheChangeDropWithBlock = 0x20000000;

// One entry read from the file; lives in the folder's pool.
struct CacheBlock {
    ImageItem* owner;           // the item matched to it, or null
    BYTE* thumbnail;            // the entry's thumbnail bytes when loaded
    CacheEntryRecord record;    // entryOffset and entryLength 0: consumed
    WCHAR* name;                // follows the block in the pool
    bool fromWideRecord;
};

class FolderThumbCache {
public:
    FolderThumbCache(FolderItem* folder, MemPool* pool, UINT_PTR browserWord, PrivateHeap* heap);
    virtual ~FolderThumbCache();

    // The cache stream in the wanted mode (reusing an open one), or null.
    Stream* Open(BOOL forWriting);
    // Releases the stream; deletes the file when asked or when it holds no entry.
    void Close(BOOL deleteFile);
    // Finds the item's entry and takes over its facts (sets the cache link).
    void Lookup(Stream* stream, ImageItem* item);
    // Rewrites the file for the listed items of the folder.
    bool Save(DynArray* items, const WCHAR* folderPath);

    // The loader thread reads thumbnails through the cache while the GUI
    // thread may look up or save: the stream, the blocks and the records they
    // fill are used under this lock (recursive).
    void Lock() { EnterCriticalSection(&m_lock); }
    void Unlock() { LeaveCriticalSection(&m_lock); }

    int GetBlockCount() const { return m_blocks.GetCount(); }
    CacheBlock* GetBlock(int index) const { return reinterpret_cast<CacheBlock*>(*m_blocks.GetSlot(index)); }
    LONG GetReadPosition() const { return m_readPosition; }

    FolderThumbCache(const FolderThumbCache&) = delete;
    FolderThumbCache& operator=(const FolderThumbCache&) = delete;

private:
    bool WriteCacheEntry(Stream* stream, ImageItem* item, bool inPlace);
    bool WriteBlock(Stream* stream, CacheBlock* block);
    void ReadRemaining(Stream* stream, const WCHAR* folderPath);
    // The stream becomes a copy of the cache file at temporary (the old file
    // is read no more); EndRewrite puts the copy in the file's place when
    // keep is set, else deletes it. False when either failed.
    bool BeginRewrite(WCHAR* temporary);
    bool EndRewrite(const WCHAR* temporary, bool keep);
    bool GetPath(WCHAR* path);

    CRITICAL_SECTION m_lock;
    DynArray m_blocks;
    [[maybe_unused]] UINT_PTR m_browserWord;   // the caller's word, stored with the cache
    MemPool* m_pool;
    FolderItem* m_folder;
    Stream* m_stream = nullptr;
    LONG m_readPosition = 0;        // 0: header not read; -1: nothing more to read
    DWORD m_version = 0;
    BOOL m_forWriting = 0;
    BYTE* m_scratch = nullptr;      // 64 KB, composed entries
};

constexpr DWORD kCacheScratchBytes = 65536;

// Accepts only "ZAB 101" with header size 96; leaves the stream at the first entry.
DWORD ReadCacheHeader(Stream* stream, DWORD* version);
// One entry at the stream's position, checked against the file; null when
// it is unreadable or foreign.
CacheBlock* ReadCacheEntry(Stream* stream, MemPool* pool, BOOL loadThumbnail);
void LoadCacheThumbnail(Stream* stream, CacheBlock* block, MemPool* pool);
CacheBlock* ReadNextCacheEntry(MemPool* pool, LONG* readPosition, Stream* stream, DynArray* blocks,
                               BOOL loadThumbnail);
// The name match: hash first, then the name ignoring case.
bool CacheBlockMatches(const CacheBlock* block, const WCHAR* name, DWORD nameHash);
// Called with the thumbnail lock held before the memory cap frees a
// thumbnail's pixels: a thumbnail of a folder's picture that was slow to make
// and that the folder's cache does not hold yet is kept encoded in the item,
// so that the next save stores it all the same.
void KeepFreedThumbnail(ImageItem* item);
// Writes the caches of every folder of the collection (before it is cleared).
void SaveFolderThumbCaches(ItemCollection* collection);
// The item's stored thumbnail (album entry or cache entry) read from the
// stream inside the block the record names.
DWORD ReadItemThumbnail(Stream* stream, ImageSurface* out, ImageItem* item, ImageLoadOptions* options);
