/*
 * Keeps a folder's thumbnails and rotations in one cache file, so that later sessions need not
 * decode the pictures again. Lookup reads entries lazily and ties each matching block to an item.
 * When the program saves, SaveFolderThumbCaches picks out the changed items per folder and hands
 * them to Save, which works on a temporary copy: the unchanged front stays in place, and the tail
 * is read into memory and written anew. The block list, the read position and the open stream are
 * shared state, and Lookup, Save, Open and Close hold the cache lock while they use it.
 */
#include "library/FolderThumbCache.h"

#include <cstdlib>
#include <cstring>

#include "base/FileUtils.h"
#include "base/MemPool.h"
#include "base/MemoryStream.h"
#include "base/Paths.h"
#include "base/Stream.h"
#include "library/BrowserServices.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/AlbumEntryStream.h"
#include "library/FolderItem.h"
#include "library/ItemCollection.h"
#include "library/ThumbnailFit.h"
#include "library/src/ByteFields.h"
#include "library/src/Text.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

// Any of these bits (0x7A0 together) in an item's pending changes ends the leading run in Save.
// Pending changes without one of them are handled by rewriting the record in place.
constexpr DWORD kLeadingRunStops = 0x20 | 0x80 | 0x100 | 0x200 | 0x400;

// A short read counts as failure, so callers never decode a half-filled buffer. A count of zero
// succeeds without touching the stream.
bool ReadExactly(Stream* stream, void* buffer, DWORD count)
{
    return count == 0 || stream->Read(buffer, count) == count;
}

// Gives -1 when the stream reports 0xFFFFFFFF as its size. Callers then skip their checks against
// the end of the file and rely on the reads themselves failing.
long long StreamSize(Stream* stream)
{
    DWORD size = stream->GetSize();
    return size == 0xFFFFFFFFu ? -1 : static_cast<long long>(size);
}

// The link word holds either one of two marker values (not looked up yet, looked up and not found)
// or a block pointer. Go through this function before dereferencing it, since both markers come
// back as null here.
CacheBlock* BlockOf(const ImageItem* item)
{
    UINT_PTR link = item->m_cacheLink;
    return link == ImageItem::kCacheNotLooked || link == ImageItem::kCacheNone ? nullptr
                                                                              : reinterpret_cast<CacheBlock*>(link);
}

// A zero offset or length marks a block as dealt with. Save relies on this to avoid writing an
// entry twice, and SaveFolderThumbCaches zeroes the length to drop an entry.
bool Consumed(const CacheBlock* block) { return !block->record.entryOffset || !block->record.entryLength; }
void Consume(CacheBlock* block)
{
    block->record.entryOffset = 0;
    block->record.entryLength = 0;
}

// Tells whether a block is worth writing back: it must not be consumed, and it must carry a
// rotation of zero or more or a thumbnail that is loaded in memory. A thumbnail that is merely
// recorded does not count, so ReadRemaining has to run first.
bool Usable(const CacheBlock* block)
{
    return block->record.entryOffset > 0 && block->record.entryLength > 0 &&
           (block->record.facts.rotation >= 0 || block->thumbnail);
}

// Thumbnails that load within the timeout are not worth caching, as they can be made again
// quickly.
bool Slow(const ImageItem* item) { return item->m_thumbnailLoadTime > ThumbCachingTimeout(); }

// A thumbnail to store: its pixels, else the encoded copy kept when they were freed.
bool HasThumbnailToStore(const ImageItem* item) { return item->HasThumbnailPixels() || item->m_keptThumbnail; }

// Nothing worth keeping: no thumbnail, no rotation and no stored thumbnail.
bool NothingToStore(const ImageItem* item)
{
    const CacheBlock* block = BlockOf(item);
    return !HasThumbnailToStore(item) && item->m_record.facts.rotation <= 0 &&
           (!block || !block->record.thumbnailSize);
}

// Ties block and item together in both directions, which keeps a second item from claiming the
// same block.
void TakeOver(CacheBlock* block, ImageItem* item)
{
    // The record is read by the GUI thread while the loader fills it.
    BOOL locked = item->m_thumbnailLock.Lock();
    EntryFacts& facts = item->m_record.facts;
    // The stored facts and thumbnail position are valid only for the same file, judged by equal
    // write time and size.
    if (block->record.facts.fileTime.dwLowDateTime == facts.fileTime.dwLowDateTime &&
        block->record.facts.fileTime.dwHighDateTime == facts.fileTime.dwHighDateTime &&
        block->record.facts.fileSize == facts.fileSize) {
        facts = block->record.facts;
        item->m_record.thumbnailOffset = block->record.thumbnailOffset;
        item->m_record.thumbnailSize = block->record.thumbnailSize;
    } else {
        // The file has changed, so only the rotation survives. The item's thumbnail size is left
        // alone, and where it is zero while the block still has one, SaveFolderThumbCaches takes
        // the stored thumbnail as outdated.
        facts.rotation = block->record.facts.rotation;
    }
    item->m_cacheLink = reinterpret_cast<UINT_PTR>(block);
    block->owner = item;
    if (locked) item->m_thumbnailLock.Unlock();
}

// A path that would not fit counts as a missing file. With a folder path of 200 characters, a name
// of 58 gives 259 and passes, while one of 59 gives 260 and is refused.
bool FileInFolder(const WCHAR* folderPath, const WCHAR* name)
{
    WCHAR path[MAX_PATH];
    if (!library_text::Copy(path, MAX_PATH, folderPath) || wcslen(path) + 1 + wcslen(name) >= MAX_PATH) return false;
    CombinePath(path, path, name);
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Compares pointers, not names, and stops at the first hit. An item that is not in the list is no
// error: Save calls this for owners that had no changes too.
void RemoveFromList(DynArray* items, const ImageItem* item)
{
    for (int i = 0; i < items->GetCount(); ++i)
        if (reinterpret_cast<ImageItem*>(*items->GetSlot(i)) == item) {
            items->RemoveAt(i);
            return;
        }
}

}  // namespace

// The hash is compared first because it is cheap and rules out most blocks. The length check keeps
// a name from matching a longer one that begins with it, and the comparison ignores case.
bool CacheBlockMatches(const CacheBlock* block, const WCHAR* name, DWORD nameHash)
{
    if (!name || block->record.facts.nameHash != nameHash) return false;
    size_t length = wcslen(name);
    return wcslen(block->name) == length && _wcsnicmp(block->name, name, length) == 0;
}

// On success the stream stands at the first entry, which is where callers take their read position
// from. The version is set only on success.
DWORD ReadCacheHeader(Stream* stream, DWORD* version)
{
    stream->Seek(0, 0);
    BYTE bytes[kAlbumHeaderBytes];
    if (!ReadExactly(stream, bytes, sizeof bytes)) return IMG_E_READ;
    AlbumHeader header{};
    DecodeAlbumHeader(bytes, &header);
    long long size = StreamSize(stream);
    // Seven bytes of the magic are compared, so the eighth does not matter here. The first entry
    // must lie behind the header and, where the size is known, not past the end of the file.
    if (std::memcmp(header.magic, kAlbumMagic101, 7) != 0 || header.headerSize != kAlbumHeaderBytes ||
        header.firstEntryOffset < kAlbumHeaderBytes || (size >= 0 && header.firstEntryOffset > size))
        return IMG_E_READ;
    *version = 101;
    stream->Seek(static_cast<LONG>(header.firstEntryOffset), 0);
    return 0;
}

// Reads the entry at the current position and returns null when it cannot be used, which ends the
// reading of the file. The head gives the entry length and the record length, and the latter tells
// the two record forms apart. Both forms end up as the same CacheEntryRecord, so the rest of the
// code needs to know the difference only through fromWideRecord.
CacheBlock* ReadCacheEntry(Stream* stream, MemPool* pool, BOOL loadThumbnail)
{
    DWORD start = stream->Tell();
    long long size = StreamSize(stream);
    BYTE bytes[kWideRecordBytes];
    if (!ReadExactly(stream, bytes, kEntryHeadBytes)) return nullptr;
    DWORD entryLength = ReadLe32(bytes + 4);
    DWORD recordLength = ReadLe32(bytes + 8);
    CacheEntryRecord record{};
    WORD nameLength = 0;
    DWORD fixed = 0;
    if (recordLength == kWideRecordBytes) {
        if (!ReadExactly(stream, bytes + kEntryHeadBytes, kWideRecordBytes - kEntryHeadBytes)) return nullptr;
        WideEntryRecord wide;
        DecodeWideRecord(bytes, &wide);
        ConvertWideToCacheRecord(wide, &record);
        // In the wide form the byte count of the name follows the record as a separate 32-bit
        // number. In the compact form it is part of the record.
        BYTE count[4];
        if (!ReadExactly(stream, count, 4)) return nullptr;
        LONG stringBytes = static_cast<LONG>(ReadLe32(count));
        if (stringBytes <= 0) return nullptr;
        nameLength = static_cast<WORD>(stringBytes & 0xFFFF);
        fixed = kWideRecordBytes + 4;
    } else if (recordLength == kCacheRecordBytes) {
        if (!ReadExactly(stream, bytes + kEntryHeadBytes, kCacheRecordFixedBytes - kEntryHeadBytes)) return nullptr;
        DecodeCacheRecord(bytes, &record);
        nameLength = record.nameLength;
        fixed = kCacheRecordFixedBytes;
    } else {
        return nullptr;
    }
    // The entry must hold its record and name, so that the next entry starts
    // further on. One that runs past the file is the last one read (the next
    // read finds the end).
    unsigned long long end = static_cast<unsigned long long>(start) + entryLength;
    // The end must fit in a LONG because read positions are kept as one, with values of zero or
    // less having a special meaning.
    if (nameLength == 0 || entryLength < fixed + nameLength || end > 0x7FFFFFFFull) return nullptr;
    // A thumbnail outside its own entry or the file costs the thumbnail alone:
    // the entry keeps its facts and name, without a thumbnail.
    const unsigned long long thumbnailEnd = static_cast<unsigned long long>(record.thumbnailOffset) + record.thumbnailSize;
    // For example, an entry at 1000 with length 500 ends at 1500. A thumbnail at 1400 with 200
    // bytes would end at 1600, so it is dropped. One that starts before the end of the name is
    // dropped as well.
    if (record.thumbnailSize && (thumbnailEnd > end || (size >= 0 && thumbnailEnd > static_cast<unsigned long long>(size)) ||
                                 record.thumbnailOffset < start + fixed + nameLength)) {
        record.thumbnailOffset = 0;
        record.thumbnailSize = 0;
    }

    // Block and name share one allocation, with the name right behind the block. The zeroed spare
    // bytes leave room for the terminator, which a wide record's name may lack.
    BYTE* memory = static_cast<BYTE*>(pool->AllocZeroed(sizeof(CacheBlock) + nameLength + 64));
    if (!memory) return nullptr;
    CacheBlock* block = reinterpret_cast<CacheBlock*>(memory);
    block->record = record;
    // Later seeks and in-place writes use this offset, so it must be the real position and not the
    // stored one.
    block->record.entryOffset = start;   // where it was read, whatever it says
    block->record.entryLength = entryLength;
    block->record.nameLength = nameLength;
    block->fromWideRecord = recordLength == kWideRecordBytes;
    block->name = reinterpret_cast<WCHAR*>(memory + sizeof(CacheBlock));
    if (!ReadExactly(stream, block->name, nameLength)) return nullptr;
    block->name[nameLength / 2] = 0;     // zero-filled behind it too
    DWORD caching = CachingFlags();
    // With the caching of rotations switched off, a stored rotation must not reach the items, so
    // it is replaced here before TakeOver can copy it.
    if (block->record.facts.rotation < 0 || !(caching & BrowserSettings::kCacheOn) ||
        !(caching & BrowserSettings::kCacheRotations))
        block->record.facts.rotation = kRotationAutomatic;
    block->owner = nullptr;
    block->thumbnail = nullptr;
    if (loadThumbnail && block->record.thumbnailSize) LoadCacheThumbnail(stream, block, pool);
    return block;
}

// Does nothing when the thumbnail is already loaded or none is recorded, so calling it again is
// harmless. On failure the block loses its thumbnail but keeps its facts. It moves the stream,
// which is why ReadNextCacheEntry checks the position before each read.
void LoadCacheThumbnail(Stream* stream, CacheBlock* block, MemPool* pool)
{
    if (block->thumbnail || !block->record.thumbnailOffset || !block->record.thumbnailSize) return;
    long long size = StreamSize(stream);
    BYTE* bytes = nullptr;
    if (size < 0 || static_cast<long long>(block->record.thumbnailOffset) + block->record.thumbnailSize <= size)
        bytes = static_cast<BYTE*>(pool->Alloc(block->record.thumbnailSize));
    if (bytes && stream->Seek(static_cast<LONG>(block->record.thumbnailOffset), 0) == block->record.thumbnailOffset &&
        ReadExactly(stream, bytes, block->record.thumbnailSize)) {
        block->thumbnail = bytes;
        return;
    }
    block->record.thumbnailSize = 0;
    block->record.thumbnailOffset = 0;
    block->thumbnail = nullptr;
}

// Appends one entry to the list and moves the read position on. The position is 0 before the
// header is read, positive when it is the offset of the next entry, and -1 once the end or a bad
// entry is reached. An entry at 496 with length 400 leaves 896. Since an accepted entry has room
// for at least its record and name, the position moves forward and the loops end.
CacheBlock* ReadNextCacheEntry(MemPool* pool, LONG* readPosition, Stream* stream, DynArray* blocks,
                               BOOL loadThumbnail)
{
    if (*readPosition <= 0) return nullptr;
    if (stream->Tell() != static_cast<DWORD>(*readPosition)) stream->Seek(*readPosition, 0);
    CacheBlock* block = ReadCacheEntry(stream, pool, loadThumbnail);
    if (!block || !blocks->AddValue(&block)) {
        *readPosition = -1;
        return nullptr;
    }
    *readPosition = static_cast<LONG>(block->record.entryOffset + block->record.entryLength);
    return block;
}

FolderThumbCache::FolderThumbCache(FolderItem* folder, MemPool* pool, UINT_PTR browserWord, PrivateHeap* heap)
    : m_blocks(nullptr, heap), m_browserWord(browserWord), m_pool(pool), m_folder(folder)
{
    InitializeCriticalSection(&m_lock);
}

// Close needs the folder for its path when a stream is open, and it takes the lock, so it must run
// before the critical section is deleted.
FolderThumbCache::~FolderThumbCache()
{
    Close(FALSE);
    m_blocks.RemoveAll();
    std::free(m_scratch);
    DeleteCriticalSection(&m_lock);
}

namespace {
// Releases the lock on every return path. Guards nest: Save holds one while BeginRewrite calls
// Open, which takes another.
struct CacheLock {
    explicit CacheLock(FolderThumbCache* cache) : m_cache(cache) { m_cache->Lock(); }
    ~CacheLock() { m_cache->Unlock(); }
    FolderThumbCache* m_cache;
};
}  // namespace

bool FolderThumbCache::GetPath(WCHAR* path) { return m_folder->GetProperty(ImageItem::kPropertyCacheFile, path, 0); }

// The cache keeps ownership of the returned stream, so callers must not release it. A stream
// already open in the wanted mode is reused; one in the other mode is closed first, which makes
// earlier pointers to it invalid.
Stream* FolderThumbCache::Open(BOOL forWriting)
{
    CacheLock guard(this);
    if (m_stream && (m_forWriting != 0) == (forWriting != 0)) return m_stream;
    if (m_stream) Close(FALSE);
    WCHAR path[MAX_PATH];
    if (!GetPath(path)) return nullptr;
    Stream* stream = nullptr;
    if (forWriting) {
        // The cache file is created hidden, so that it does not show up among the user's pictures.
        if (OpenStream(&stream, path, FALSE, FILE_ATTRIBUTE_HIDDEN) != 0) stream = nullptr;
    } else if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        stream = OpenImageSource(path, FALSE, GetDefaultAllocator());
    }
    m_stream = stream;
    m_forWriting = stream ? forWriting : 0;
    return stream;
}

// Even without deleteFile this removes a file that is too small to hold an entry. Without an open
// stream and without deleteFile it leaves the disk alone.
void FolderThumbCache::Close(BOOL deleteFile)
{
    CacheLock guard(this);
    if (!m_stream && !deleteFile) return;
    DWORD size = m_stream ? m_stream->GetSize() : 0;
    ReleaseStream(m_stream);
    m_stream = nullptr;
    m_forWriting = 0;
    WCHAR path[MAX_PATH];
    if (!GetPath(path)) return;
    if (!deleteFile) {
        DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // The size on disk after the release is preferred, and the stream's size taken earlier
        // serves when the query fails.
        if (GetFileAttributesExW(path, GetFileExInfoStandard, &data)) size = data.nFileSizeLow;
        if (size > kAlbumHeaderBytes + 8) return;   // 104 bytes or fewer hold no entry
    }
    DeleteFileW(path);
}

// Blocks already read are searched first, then the file is read on only as far as the match. Items
// looked up in file order therefore cost about one entry each. When nothing is found, the item
// stays marked as kCacheNone and is known to have no entry.
void FolderThumbCache::Lookup(Stream* stream, ImageItem* item)
{
    CacheLock guard(this);
    item->m_cacheLink = ImageItem::kCacheNone;
    DWORD hash = item->GetNameHash();
    for (int i = 0; i < GetBlockCount(); ++i) {
        CacheBlock* block = GetBlock(i);
        if (!block->owner && CacheBlockMatches(block, item->m_name, hash)) {
            TakeOver(block, item);
            return;
        }
    }
    if (m_readPosition == 0) {
        m_blocks.RemoveAll();
        // Set before the header is read, so that a bad header is not tried again for each item.
        m_readPosition = -1;
        if (ReadCacheHeader(stream, &m_version) != 0) return;
        m_readPosition = static_cast<LONG>(stream->Tell());
    }
    while (m_readPosition > 0) {
        CacheBlock* block = ReadNextCacheEntry(m_pool, &m_readPosition, stream, &m_blocks, FALSE);
        if (block && CacheBlockMatches(block, item->m_name, hash)) {
            TakeOver(block, item);
            return;
        }
    }
}

// Brings all of the file that is still unread into memory. Save must call this before it writes
// the tail, because those writes go over the entries read here.
void FolderThumbCache::ReadRemaining(Stream* stream, const WCHAR* folderPath)
{
    DWORD caching = CachingFlags();
    BOOL thumbnails = (caching & BrowserSettings::kCacheOn) && (caching & BrowserSettings::kCacheThumbnails);
    // Lookup reads entries without their thumbnails, so these are fetched now. With the caching of
    // thumbnails off they stay unloaded, and WriteBlock then leaves them out.
    if (thumbnails)
        for (int i = 0; i < GetBlockCount(); ++i) LoadCacheThumbnail(stream, GetBlock(i), m_pool);
    if (m_readPosition == 0) {
        m_readPosition = -1;
        if (ReadCacheHeader(stream, &m_version) == 0) m_readPosition = static_cast<LONG>(stream->Tell());
    }
    while (m_readPosition > 0) ReadNextCacheEntry(m_pool, &m_readPosition, stream, &m_blocks, thumbnails);
    // Entries of files that are gone from the folder.
    for (int i = GetBlockCount() - 1; i >= 0; --i) {
        CacheBlock* block = GetBlock(i);
        // An owned block belongs to a known item and needs no look at the disk. Consumed blocks
        // are skipped by the later writing anyway.
        if (Consumed(block) || block->owner) continue;
        if (!FileInFolder(folderPath, block->name)) m_blocks.RemoveAt(i);
    }
}

// In place, it updates the record of an entry that stays where it is. Otherwise it appends a whole
// entry at the current stream position, built in the scratch buffer and written in one go.
bool FolderThumbCache::WriteCacheEntry(Stream* stream, ImageItem* item, bool inPlace)
{
    CacheBlock* block = BlockOf(item);
    if (inPlace && block) {
        // Only the facts and the hash change. Offsets and lengths stay as they were, so the
        // thumbnail and the entries behind remain valid.
        block->record.facts = item->m_record.facts;
        block->record.facts.nameHash = AlbumNameHash(item->m_name);
        BYTE bytes[kCacheRecordFixedBytes];
        DWORD nameBytes = 0;
        if (block->fromWideRecord) {
            // A wide entry is rewritten in the compact form; the name then follows at once.
            block->record.recordLength = kCacheRecordBytes;
            block->fromWideRecord = false;
            nameBytes = block->record.nameLength;
            // The entry keeps its length when it changes form, so the compact record and the name
            // have to fit inside it.
            if (kCacheRecordFixedBytes + nameBytes > block->record.entryLength) return false;
        }
        EncodeCacheRecord(block->record, bytes);
        if (stream->Seek(static_cast<LONG>(block->record.entryOffset), 0) != block->record.entryOffset) return false;
        if (stream->Write(bytes, sizeof bytes) != sizeof bytes) return false;
        return nameBytes == 0 || stream->Write(block->name, nameBytes) == nameBytes;
    }

    if (!m_scratch) m_scratch = static_cast<BYTE*>(std::malloc(kCacheScratchBytes));
    if (!m_scratch || !item->m_name) return false;
    DWORD units = static_cast<DWORD>(wcslen(item->m_name));
    // The terminator is stored too: a name of 5 characters takes (5 + 1) * 2 = 12 bytes.
    DWORD nameBytes = (units + 1) * 2;
    if (kCacheRecordFixedBytes + nameBytes > kCacheScratchBytes) return false;
    CacheEntryRecord record{};
    record.recordLength = kCacheRecordBytes;
    record.entryOffset = stream->Tell();
    record.nameLength = static_cast<WORD>(nameBytes);
    record.facts = item->m_record.facts;
    record.facts.nameHash = AlbumNameHash(item->m_name);
    std::memcpy(m_scratch + kCacheRecordFixedBytes, item->m_name, nameBytes);
    DWORD thumbnailAt = kCacheRecordFixedBytes + nameBytes;
    DWORD room = kCacheScratchBytes - thumbnailAt;
    DWORD thumbnailBytes = 0;
    // The sources are tried in order of freshness: pixels in memory, the encoded copy from
    // KeepFreedThumbnail, then the bytes of the old entry. If the chosen one fails or does not
    // fit, the entry is written without a thumbnail and the next source is not tried.
    if (item->HasThumbnailPixels()) {
        MemoryStream out(m_scratch + thumbnailAt, room);
        if (WriteEntryThumbnail(&out, item->m_thumbnail) && out.GetSize() < room) {
            thumbnailBytes = out.GetSize();
            SIZE size;
            item->GetThumbnailSize(&size);
            // The size is stored in one byte, so a width of 320 is kept as 255.
            record.facts.thumbnailWidth = static_cast<BYTE>(size.cx > 255 ? 255 : size.cx);
            record.facts.thumbnailHeight = static_cast<BYTE>(size.cy > 255 ? 255 : size.cy);
        }
    } else if (item->m_keptThumbnail && item->m_keptThumbnailSize < room) {
        std::memcpy(m_scratch + thumbnailAt, item->m_keptThumbnail, item->m_keptThumbnailSize);
        thumbnailBytes = item->m_keptThumbnailSize;
        record.facts.thumbnailWidth = item->m_keptThumbnailWidth;
        record.facts.thumbnailHeight = item->m_keptThumbnailHeight;
    } else if (block && block->thumbnail && block->record.thumbnailSize) {
        // Stored bytes go into the scratch buffer only when they fit behind the name.
        if (block->record.thumbnailSize <= room) {
            std::memcpy(m_scratch + thumbnailAt, block->thumbnail, block->record.thumbnailSize);
            thumbnailBytes = block->record.thumbnailSize;
        }
    }
    if (thumbnailBytes) {
        // The offset counts from the start of the file, not of the entry, so it depends on the
        // entry being written exactly at the position read above.
        record.thumbnailOffset = record.entryOffset + thumbnailAt;
        record.thumbnailSize = thumbnailBytes;
    } else {
        record.facts.thumbnailWidth = 0;
        record.facts.thumbnailHeight = 0;
    }
    record.entryLength = thumbnailAt + thumbnailBytes;
    EncodeCacheRecord(record, m_scratch);
    // Its content is in the scratch buffer by now. Without this, Save's last pass would write the
    // old block as a second entry for the same file.
    if (block) Consume(block);
    return stream->Write(m_scratch, record.entryLength) == record.entryLength;
}

// Writes a block back from memory alone, always in the compact form and at the current position. A
// thumbnail that was not loaded is left out, and the length shrinks to match.
bool FolderThumbCache::WriteBlock(Stream* stream, CacheBlock* block)
{
    DWORD at = stream->Tell();
    CacheEntryRecord record = block->record;
    record.entryOffset = at;
    record.recordLength = kCacheRecordBytes;
    DWORD nameBytes = record.nameLength;
    DWORD thumbnailBytes = block->thumbnail ? record.thumbnailSize : 0;
    record.thumbnailOffset = thumbnailBytes ? at + kCacheRecordFixedBytes + nameBytes : 0;
    record.thumbnailSize = thumbnailBytes;
    record.entryLength = kCacheRecordFixedBytes + nameBytes + thumbnailBytes;
    // A stored rotation of -3 means none was kept.
    BYTE bytes[kCacheRecordFixedBytes];
    EncodeCacheRecord(record, bytes);
    if (stream->Write(bytes, sizeof bytes) != sizeof bytes) return false;
    // A name read from a wide record has no terminator of its own: write what the record says.
    if (stream->Write(block->name, nameBytes) != nameBytes) return false;
    if (thumbnailBytes && stream->Write(block->thumbnail, thumbnailBytes) != thumbnailBytes) return false;
    block->record = record;
    return true;
}

// The cache is rewritten in a copy of itself beside it ("ZAlbum.za_.$$$"),
// which takes its place only when complete: a save cut short (the program
// killed, the card pulled) leaves the old cache as it was.
bool FolderThumbCache::BeginRewrite(WCHAR* temporary)
{
    WCHAR path[MAX_PATH];
    // The suffix needs 4 characters and the terminator one more: a path of 255 gives 259 and fits,
    // one of 256 does not.
    if (!GetPath(path) || wcslen(path) + 4 >= MAX_PATH) return false;
    wcscpy(temporary, path);
    wcscat(temporary, u".$$$");
    // Null when there is no cache file yet. The copy then starts out empty.
    Stream* old = Open(FALSE);
    Stream* copy = nullptr;
    // Removes what an interrupted save may have left, so that no old bytes end up in the new copy.
    DeleteFileW(temporary);
    if (OpenStream(&copy, temporary, FALSE, FILE_ATTRIBUTE_HIDDEN) != 0) copy = nullptr;
    bool ok = copy != nullptr;
    if (ok && old) {
        if (!m_scratch) m_scratch = static_cast<BYTE*>(std::malloc(kCacheScratchBytes));
        ok = m_scratch && old->Seek(0, 0) == 0;
        // Zero ends the copying, while -1 reports a failed read and must not be used as a length.
        for (DWORD got = 0; ok && (got = old->Read(m_scratch, kCacheScratchBytes)) != 0;)
            ok = got != static_cast<DWORD>(-1) && got <= kCacheScratchBytes && copy->Write(m_scratch, got) == got;
    }
    // The old stream is the one held in m_stream, so it is released once, here. From now on
    // m_stream is the copy, whose offsets equal those of the old file, so blocks read earlier stay
    // valid.
    ReleaseStream(m_stream);
    m_stream = nullptr;
    m_forWriting = 0;
    if (!ok) {
        ReleaseStream(copy);
        DeleteFileW(temporary);
        return false;
    }
    copy->Seek(0, 0);
    m_stream = copy;
    m_forWriting = 1;
    return true;
}

// The stream has to be released before the file is moved or deleted. Returns true only when the
// result is in place, which includes the case where no entry is left and both files are removed.
bool FolderThumbCache::EndRewrite(const WCHAR* temporary, bool keep)
{
    ReleaseStream(m_stream);
    m_stream = nullptr;
    m_forWriting = 0;
    WCHAR path[MAX_PATH];
    if (!keep || !GetPath(path)) {
        DeleteFileW(temporary);
        return false;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(temporary, GetFileExInfoStandard, &data)) return false;
    // 104 bytes or fewer hold no entry: neither file stays.
    if (data.nFileSizeLow <= kAlbumHeaderBytes + 8) {
        DeleteFileW(temporary);
        DeleteFileW(path);
        return true;
    }
    if (MoveFileReplace(temporary, path)) return true;
    DeleteFileW(temporary);
    return false;
}

// Takes the changed items of one folder and uses up the list as it goes. First comes the leading
// run, then the tail is read, then the changed items are written, and last the blocks left over. A
// failure on the way discards the copy.
bool FolderThumbCache::Save(DynArray* items, const WCHAR* folderPath)
{
    CacheLock guard(this);
    WCHAR temporary[MAX_PATH];
    if (!BeginRewrite(temporary)) return false;
    Stream* stream = m_stream;
    bool ok = true;
    DWORD writeAt = kAlbumHeaderBytes;
    bool kept = false;
    int i = 0;
    // 1. The unchanged leading run stays where it is.
    for (; i < GetBlockCount(); ++i) {
        CacheBlock* block = GetBlock(i);
        // Blocks are in file order, so the run ends at the first one that cannot stay. With
        // entries A, B, C, D and a stop bit on C's item, A and B stay and the tail is rewritten
        // from where C began.
        if (Consumed(block)) break;
        ImageItem* owner = block->owner;
        if (owner && (owner->m_pendingChanges & kLeadingRunStops)) break;
        // An entry whose file is gone ends the run too, so that the rest of the file drops it.
        if (!owner && !FileInFolder(folderPath, block->name)) break;
        if (owner && owner->m_pendingChanges) {
            if (!WriteCacheEntry(stream, owner, true)) {
                ok = false;
                break;
            }
        }
        if (owner) RemoveFromList(items, owner);
        writeAt = block->record.entryOffset + block->record.entryLength;
        kept = true;
        // Marks the entry as done, so that the passes below neither match nor write it again. Its
        // offset and length are needed for writeAt, so this has to come last.
        Consume(block);
    }
    // A run that stopped at a dropped entry leaves a hole, so the tail must be rewritten even if
    // no item is left to store.
    bool runEndedClean = i >= GetBlockCount() || Usable(GetBlock(i));
    if (ok && !(runEndedClean && items->GetCount() == 0)) {
        ReadRemaining(stream, folderPath);
        if (kept) {
            // From here on entries are written one behind the other without seeking, each taking
            // its offset from the stream position.
            stream->Seek(static_cast<LONG>(writeAt), 0);
        } else {
            AlbumHeader header{};
            InitAlbumHeader(&header, nullptr);
            std::memcpy(header.magic, kAlbumMagic101, 8);
            header.firstEntryOffset = kAlbumHeaderBytes;
            stream->Seek(0, 0);
            ok = WriteAlbumHeader(stream, header) == 0;
        }
        // Items to drop leave the list with their blocks; the others find their blocks.
        for (int k = items->GetCount() - 1; ok && k >= 0; --k) {
            ImageItem* item = reinterpret_cast<ImageItem*>(*items->GetSlot(k));
            if (!BlockOf(item)) {
                DWORD hash = AlbumNameHash(item->m_name);
                for (int b = 0; b < GetBlockCount(); ++b) {
                    CacheBlock* block = GetBlock(b);
                    // Links items to entries that had not been read when the items were last
                    // looked up. Otherwise the old entry would be written again beside the new
                    // one.
                    if (!block->owner && !Consumed(block) && CacheBlockMatches(block, item->m_name, hash)) {
                        block->owner = item;
                        item->m_cacheLink = reinterpret_cast<UINT_PTR>(block);
                        break;
                    }
                }
            }
            if ((item->m_pendingChanges & kCacheChangeDrop) || NothingToStore(item)) {
                if (CacheBlock* block = BlockOf(item)) Consume(block);
                items->RemoveAt(k);
            }
        }
        for (int k = 0; ok && k < items->GetCount(); ++k) {
            ok = WriteCacheEntry(stream, reinterpret_cast<ImageItem*>(*items->GetSlot(k)), false);
        }
        // What remains usable are entries without a change, both those owned by items outside the
        // list and those of files nobody looked up.
        for (int b = 0; ok && b < GetBlockCount(); ++b) {
            CacheBlock* block = GetBlock(b);
            if (!Usable(block)) continue;
            ok = WriteBlock(stream, block);
        }
        // Cuts the file at the current position. The new tail may be shorter than the old one,
        // whose last entries would otherwise still follow it.
        if (ok) SetEndOfFile(reinterpret_cast<HANDLE>(stream->GetHandle()));
    }
    if (!EndRewrite(temporary, ok)) ok = false;   // header-only files go
    // The offsets no longer fit the file, so the next Lookup starts again from the header.
    m_blocks.RemoveAll();
    m_readPosition = 0;
    return ok;
}

// Goes through the collection once per folder, gathers the items with something to store or drop,
// and saves each folder's cache at most once. It also frees thumbnails that are not to be stored,
// so it suits a point where the items no longer need them.
void SaveFolderThumbCaches(ItemCollection* collection)
{
    DWORD caching = CachingFlags();
    if (!(caching & BrowserSettings::kCacheOn)) return;
    // Drops are allowed whenever caching is on. The other kinds of change count only if their
    // setting is on: with just rotations enabled, a thumbnail change is masked out and the item is
    // skipped unless something else changed.
    DWORD mask = kCacheChangeDrop;
    if (caching & BrowserSettings::kCacheThumbnails) mask |= kCacheChangeThumbnail;
    if (caching & BrowserSettings::kCacheRotations) mask |= kCacheChangeRotation;
    for (int f = 0; f < collection->GetFolderArrayCount(); ++f) {
        ImageItem* folderItem = collection->GetFolderAt(f);
        if (!folderItem || folderItem->m_kind != kItemFolder) continue;
        FolderItem* folder = static_cast<FolderItem*>(folderItem);
        DynArray list;
        DWORD folderWide = 0;
        for (int e = 0; e < collection->GetCount(); ++e) {
            ImageItem* item = collection->GetItem(e);
            if (!item || item->GetParent() != folder) continue;
            if (item->m_flags & (0x2 | 0x4 | ImageItem::kFlagCacheSaved)) continue;
            DWORD flags = item->m_pendingChanges;
            CacheBlock* block = BlockOf(item);
            bool slow = HasThumbnailToStore(item) && Slow(item);
            if (block) {
                if (item->m_record.facts.rotation != block->record.facts.rotation) flags |= kCacheChangeRotation;
                if (!block->record.entryLength) flags |= kCacheChangeDrop;
                // The entry has a thumbnail but the item does not accept it, because the file
                // changed or ReadItemThumbnail gave it up.
                if (block->record.thumbnailSize && !item->m_record.thumbnailSize) {
                    flags |= kCacheChangeThumbnail;
                    // With the offset at zero LoadCacheThumbnail skips the block, so the outdated
                    // thumbnail is not carried over.
                    if (!slow) block->record.thumbnailOffset = 0;
                } else if (slow && (mask & kCacheChangeThumbnail)) {
                    flags |= kCacheChangeThumbnail;
                }
            } else if (item->m_cacheLink == ImageItem::kCacheNone) {
                if ((mask & kCacheChangeRotation) && item->m_record.facts.rotation > 0) flags |= kCacheChangeRotation;
                if (slow && (mask & kCacheChangeThumbnail)) flags |= kCacheChangeThumbnail;
            }
            flags &= mask;
            if (!flags) continue;
            bool storeThumbnail = (flags & kCacheChangeThumbnail) && !(flags & kCacheChangeDrop);
            // Freeing the pixels and the kept copy makes WriteCacheEntry fall back on the stored
            // bytes. It must come before the NothingToStore test below, which would otherwise
            // count them.
            if (!storeThumbnail) {
                if (ImageSurface* thumbnail = item->LockThumbnail()) {
                    item->ReleaseThumbnailPixels();
                    item->DropKeptThumbnail();
                    item->UnlockSurface(thumbnail);
                }
            }
            if (block && NothingToStore(item)) {
                // A zero length makes the block consumed, which stops the leading run in Save and
                // leaves the entry out of the new tail.
                block->record.entryLength = 0;
                flags = kCacheChangeDropWithBlock | kCacheChangeDrop;
            }
            // Items with this flag are passed over above, so a second call does not gather them
            // again.
            item->m_flags |= ImageItem::kFlagCacheSaved;
            if (item->m_cacheLink != ImageItem::kCacheNotLooked) item->m_flags |= ImageItem::kFlagCacheHadLink;
            item->m_pendingChanges = flags;
            folderWide |= flags;
            list.AddValue(&item);
        }
        if (list.GetCount() > 0 && folderWide) {
            FolderThumbCache* cache = folder->GetThumbCache(TRUE);
            if (cache) cache->Save(&list, folder->m_folderPath);
        }
        // Closes a stream left open by earlier lookups when no save was needed. After a save no
        // stream is open and this does nothing.
        if (FolderThumbCache* cache = folder->GetThumbCache(FALSE)) cache->Close(FALSE);
    }
}

// Encodes a thumbnail whose pixels are about to be freed, so that a later save can still store it.
// It must be called while the pixels are there, and it applies only to slow pictures directly in a
// folder.
void KeepFreedThumbnail(ImageItem* item)
{
    DWORD caching = CachingFlags();
    if (!(caching & BrowserSettings::kCacheOn) || !(caching & BrowserSettings::kCacheThumbnails)) return;
    if (!item->HasThumbnailPixels() || !Slow(item) || item->m_kind != kItemPicture) return;
    FileItem* parent = item->GetParent();
    if (!parent || parent->m_kind != kItemFolder) return;
    // The cache file holds this thumbnail already.
    if (BlockOf(item) && item->m_record.thumbnailSize) return;
    BYTE* buffer = static_cast<BYTE*>(std::malloc(kCacheScratchBytes));
    if (!buffer) return;
    MemoryStream out(buffer, kCacheScratchBytes);
    DWORD length = 0;
    if (WriteEntryThumbnail(&out, item->m_thumbnail) && out.GetSize() < kCacheScratchBytes) length = out.GetSize();
    // Shrinks the buffer to the encoded length. When realloc fails the old buffer is still valid,
    // so one free covers both that and a failed encoding.
    BYTE* kept = length ? static_cast<BYTE*>(std::realloc(buffer, length)) : nullptr;
    if (!kept) {
        std::free(buffer);
        return;
    }
    // The previous copy is dropped only now that its replacement is ready. The item owns the new
    // one.
    item->DropKeptThumbnail();
    SIZE size;
    item->GetThumbnailSize(&size);
    item->m_keptThumbnail = kept;
    item->m_keptThumbnailSize = length;
    item->m_keptThumbnailWidth = static_cast<BYTE>(size.cx > 255 ? 255 : size.cx);
    item->m_keptThumbnailHeight = static_cast<BYTE>(size.cy > 255 ? 255 : size.cy);
}

// Returns 0 when no thumbnail is recorded as well, so a caller has to check the surface for a
// bitmap and not only the status.
DWORD ReadItemThumbnail(Stream* stream, ImageSurface* out, ImageItem* item, ImageLoadOptions* options)
{
    if (!item->m_record.thumbnailSize) return 0;
    // The thumbnail is read inside its own block, never past it.
    AlbumEntryStream window(stream, item->m_record.thumbnailOffset,
                            item->m_record.thumbnailOffset + item->m_record.thumbnailSize);
    item->m_record.facts.thumbnailWidth = 0;
    item->m_record.facts.thumbnailHeight = 0;
    DWORD status = IMG_E_READ;
    long long size = StreamSize(stream);
    if (size < 0 || static_cast<long long>(item->m_record.thumbnailOffset) + item->m_record.thumbnailSize <= size) {
        window.Seek(0, 0);
        status = ReadEntryThumbnail(&window, out, options);
    }
    // A read that was cancelled (a scroll, a page change) is tried again later:
    // only a thumbnail that cannot be read is given up.
    if (status != 0 || !out->HasBitmap()) {
        // With the size at zero later calls return at once, and the next SaveFolderThumbCaches
        // sees that the stored thumbnail is to be replaced or dropped.
        if (status != IMG_E_ABORTED) item->m_record.thumbnailSize = 0;
        if (status == 0) status = IMG_E_READ;
    }
    return status;
}
