// The per-folder thumbnail cache reader: the header, then entry after entry
// with their thumbnails loaded, as the cache reads a folder's file, and each
// stored thumbnail decoded.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/DynArray.h"
#include "base/MemPool.h"
#include "base/MemoryStream.h"
#include "fuzz/support/Fuzz.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "library/AlbumFormat.h"
#include "library/FolderThumbCache.h"

namespace {

// Both the fuzz entry and the seed writer call this first. The initialiser of the local static
// runs once per process, so later inputs reuse the same imaging setup.
void Engine()
{
    static bool started = [] { InitImaging(nullptr, nullptr, nullptr); return true; }();
    (void)started;
}

}  // namespace

// The header sets the starting offset. Each entry read then moves that offset on, and the loop
// ends at a null block or an offset of zero or below. A refused header is an ordinary outcome, not
// a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return -1;
    Engine();
    std::vector<BYTE> bytes(data, data + size);
    MemoryStream stream(bytes.data(), static_cast<DWORD>(bytes.size()));
    MemPool pool(4096);
    DynArray blocks;
    DWORD version = 0;
    if (ReadCacheHeader(&stream, &version) != 0) return 0;
    LONG position = static_cast<LONG>(stream.Tell());
    while (position > 0) {
        LONG before = position;
        CacheBlock* block = ReadNextCacheEntry(&pool, &position, &stream, &blocks, TRUE);
        if (!block) break;
        // Strict progress is what bounds the loop: an entry that left the offset where it was
        // would be read again forever.
        if (position <= before) __builtin_trap();   // every entry moves the reader on
        // nameLength counts bytes and the index counts 16-bit characters. A length of 12 puts the
        // terminator check at name[6].
        if (block->name[block->record.nameLength / 2] != 0) __builtin_trap();
        CacheBlockMatches(block, u"a.jpg", AlbumNameHash(u"a.jpg"));
        if (block->thumbnail) {
            MemoryStream thumbnailBytes(block->thumbnail, block->record.thumbnailSize);
            ImageSurface thumbnail;
            ReadEntryThumbnail(&thumbnailBytes, &thumbnail, nullptr);
        }
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    Engine();
    std::vector<BYTE> file(4096);
    MemoryStream out(file.data(), static_cast<DWORD>(file.size()));
    AlbumHeader header{};
    InitAlbumHeader(&header, nullptr);
    std::memcpy(header.magic, kAlbumMagic101, 8);
    header.firstEntryOffset = kAlbumHeaderBytes;
    WriteAlbumHeader(&out, header);
    for (const WCHAR* name : {u"a.jpg", u"b.png"}) {
        DWORD at = out.Tell();
        CacheEntryRecord record{};
        record.entryOffset = at;
        record.recordLength = kCacheRecordBytes;
        record.facts.nameHash = AlbumNameHash(name);
        record.facts.rotation = 90;
        // Five letters and the terminator make 6 characters of 2 bytes each, so the write of the
        // name below stores its terminator too.
        record.nameLength = 12;
        BYTE fixed[kCacheRecordFixedBytes];
        EncodeCacheRecord(record, fixed);
        // This first copy only reserves the record's place. The thumbnail's offset and size and
        // the entry's length are still zero, because they are known only once the name and
        // thumbnail are written.
        out.Write(fixed, sizeof fixed);
        out.Write(name, 12);
        record.thumbnailOffset = out.Tell();
        ImageSurface thumbnail;
        thumbnail.Create(3, 2, 24, nullptr, 0, nullptr, FALSE);
        WriteEntryThumbnail(&out, &thumbnail);   // no encoder here: the pixel form
        record.thumbnailSize = out.Tell() - record.thumbnailOffset;
        record.entryLength = out.Tell() - at;
        DWORD end = out.Tell();
        EncodeCacheRecord(record, fixed);
        // Goes back to overwrite the reserved record with the finished one, then returns to the
        // end. Without the second seek the next entry would overwrite this one's name and
        // thumbnail, and the final Tell would cut the seed short.
        out.Seek(static_cast<LONG>(at), 0);
        out.Write(fixed, sizeof fixed);
        out.Seek(static_cast<LONG>(end), 0);
    }
    seeds.Add("two-entries.za_", file.data(), out.Tell());
}
