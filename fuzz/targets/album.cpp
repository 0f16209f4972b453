// The album reader: header, entries one after another as the album page reads
// them, and each entry's stored thumbnail read through a window of its block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/MemPool.h"
#include "base/MemoryStream.h"
#include "fuzz/support/Fuzz.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "library/AlbumEntryStream.h"
#include "library/AlbumFormat.h"
#include "library/AlbumItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"

namespace {

// The static local runs the setup once per process, on the first call; the target and FuzzSeeds
// both call this, so either may come first.
void Engine()
{
    static bool started = [] { InitImaging(nullptr, nullptr, nullptr); return true; }();
    (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // For libFuzzer, -1 keeps the input out of the corpus, while 0 lets it in.
    if (size > (1u << 20)) return -1;
    Engine();
    std::vector<BYTE> bytes(data, data + size);
    MemoryStream stream(bytes.data(), static_cast<DWORD>(bytes.size()));
    {
        // The album page: entries into items, never more than the file can hold.
        ItemCollection page;
        AlbumItem* album = NewAlbumItem(&page);
        if (!album) return 0;
        // The album borrows a stream that lives on this stack frame, so the pointer is cleared
        // again before page is destroyed.
        album->m_stream = &stream;
        LoadAlbumEntries(album, &page, -1);
        // Each item must be paid for by a full record in the file: an input shorter than
        // kAlbumRecordBytes divides to 0 and may yield no items.
        if (static_cast<size_t>(page.GetCount()) > size / kAlbumRecordBytes) __builtin_trap();
        album->m_stream = nullptr;
    }
    MemPool pool(4096);
    AlbumHeader header{};
    if (ReadAlbumHeader(&stream, &header, &pool) != 0 || header.version != 101) return 0;
    int count = 0;
    CountAlbumEntries(&stream, header, &count);
    if (count < 0 || static_cast<size_t>(count) > size / kEntryHeadBytes) __builtin_trap();
    stream.Seek(static_cast<LONG>(header.firstEntryOffset), 0);
    // Runs one step past the count, so the reader is also tried where no counted entry is left; a
    // failed read ends the loop.
    for (int i = 0; i <= count; ++i) {
        DWORD at = stream.Tell();
        AlbumEntryRecord record{};
        WCHAR* name = nullptr;
        WCHAR* notes = nullptr;
        if (ReadAlbumEntryRecord(&stream, &record, &pool, &name, &notes) != 0) break;
        if (!name || stream.Tell() <= at) __builtin_trap();        // every entry moves the reader on
        if (record.thumbnailSize) {
            // The thumbnail offset counts from the start of the album, not of the entry, so both
            // window limits are positions in the stream.
            AlbumEntryStream window(&stream, record.thumbnailOffset, record.thumbnailOffset + record.thumbnailSize);
            window.Seek(0, 0);
            ImageSurface thumbnail;
            ReadEntryThumbnail(&window, &thumbnail, nullptr);
        }
        // The next entry is found from this one's start, since reading the thumbnail may have
        // moved the shared stream. A length of 0 would lead back to the same entry, and the loop
        // would still end by the count.
        stream.Seek(static_cast<LONG>(at + record.entryLength), 0);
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
    header.entryCount = 1;
    WriteAlbumHeader(&out, header);
    AlbumEntryRecord record{};
    record.entryOffset = kAlbumHeaderBytes;
    record.recordLength = kAlbumRecordBytes;
    record.facts.rotation = kRotationAutomatic;
    record.facts.nameHash = AlbumNameHash(u"a.jpg");
    // This first write holds the record's place: the thumbnail's offset and the sizes are known
    // only after the name and pixels are written behind it.
    WriteAlbumRecord(&out, record);
    WriteAlbumString(&out, u"a.jpg");
    record.thumbnailOffset = out.Tell();
    ImageSurface thumbnail;
    thumbnail.Create(4, 3, 24, nullptr, 0, nullptr, FALSE);
    WriteEntryThumbnail(&out, &thumbnail);    // no encoder here: the pixel form
    record.thumbnailSize = out.Tell() - record.thumbnailOffset;
    record.entryLength = out.Tell() - record.entryOffset;
    // Taken before seeking back, because after the second record write Tell would no longer give
    // the end of the album.
    DWORD end = out.Tell();
    out.Seek(static_cast<LONG>(kAlbumHeaderBytes), 0);
    WriteAlbumRecord(&out, record);
    seeds.Add("one-entry.zab", file.data(), end);
    // The header still announces one entry, but the file stops where that entry would begin.
    seeds.Add("header-only.zab", file.data(), kAlbumHeaderBytes);
}
