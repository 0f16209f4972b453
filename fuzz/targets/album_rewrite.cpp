// The album writer re-reading an old album: the input is the album file on
// the device, its entries are read into a page as the browser reads them,
// and the album is written again over itself (entries copied from the old
// file byte for byte, one entry written anew when asked, the slideshow,
// music and covers kept or replaced). A failed rewrite leaves the old file
// as it was and no temporary behind; a rewrite that succeeds gives an album
// that reads back with as many entries and that a second rewrite keeps
// byte for byte.
// Input: one byte of build options, then the album file.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/DynArray.h"
#include "base/MemoryStream.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "library/AlbumFormat.h"
#include "library/AlbumItem.h"
#include "library/AlbumWriter.h"
#include "library/BrowserServices.h"
#include "library/ItemCollection.h"
#include "platform/files.h"

namespace {

constexpr const WCHAR* kAlbum = u"\\Albums\\old.zab";

std::string Path(const char* name) { return platform::DeviceRoot() + "/Albums/" + name; }

void Start() {
    static const bool started = [] {
        fuzz::UseScratchDevice();
        ::mkdir((platform::DeviceRoot() + "/Albums").c_str(), 0700);
        InitImaging(nullptr, nullptr, nullptr);
        return true;
    }();
    (void)started;
}

bool Put(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

std::string Get(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

bool Exists(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0;
}

AlbumItem* PageAlbum(ItemCollection& page) { return dynamic_cast<AlbumItem*>(page.GetFolderAt(0)); }

// Reads the album into page and writes it again; the status, or ~0 when
// the album did not read.
DWORD Rewrite(ItemCollection& page, DWORD mode, int single, int* count) {
    *count = 0;
    if (LoadAlbumIntoCollection(kAlbum, &page) != 0 || !PageAlbum(page)) return ~0u;
    *count = page.GetCount();
    if (*count == 0) {
        PageAlbum(page)->CloseAlbumStream();
        return ~0u;
    }
    DynArray entries;
    for (int i = 0; i < page.GetCount(); ++i) {
        ImageItem* item = page.GetItem(i);
        entries.AddValue(&item);
    }
    ImageItem* changed = single >= 0 && single < page.GetCount() ? page.GetItem(single) : nullptr;
    if (changed) changed->m_pendingChanges = kPendingNotes;
    AlbumSettings settings;
    const DWORD status = BuildAlbum(kAlbum, &entries, &settings, nullptr, mode, PageAlbum(page), changed);
    PageAlbum(page)->CloseAlbumStream();
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 18)) return -1;
    Start();
    const std::string album = Path("old.zab");
    const std::string temporary = Path("___Temp.zab");
    std::remove(temporary.c_str());
    if (!Put(album, data + 1, size - 1)) __builtin_trap();
    const std::string old(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const DWORD kModes[] = {8, kBuildSlideShow, kBuildMusic, kBuildCovers | kBuildCoversToo};
    const DWORD mode = kModes[data[0] & 3];
    // One entry written anew (there is no codec here, so its picture does not
    // decode and the rewrite fails) or every entry copied.
    const int single = (data[0] & 4) ? (data[0] >> 3) : -1;

    int count = 0;
    DWORD status;
    {
        ItemCollection page;
        status = Rewrite(page, mode, single, &count);
    }
    if (Exists(temporary)) __builtin_trap();               // never left behind
    if (status == ~0u) return 0;
    if (status != 0) {
        if (Get(album) != old) __builtin_trap();            // a failed rewrite changes nothing
        return 0;
    }
    // The new album reads back whole, and another rewrite copies it as it is.
    const std::string rewritten = Get(album);
    int again = 0;
    {
        ItemCollection page;
        if (Rewrite(page, 8, -1, &again) != 0) __builtin_trap();
    }
    if (again != count) __builtin_trap();
    if (Get(album) != rewritten) __builtin_trap();
    return 0;
}

namespace {

// An album of names, each entry with a small thumbnail in the pixel form
// (there is no encoder here) and no picture of its own.
std::string SeedAlbum(std::initializer_list<const WCHAR*> names) {
    std::vector<BYTE> file(65536);
    MemoryStream out(file.data(), static_cast<DWORD>(file.size()));
    AlbumHeader header{};
    InitAlbumHeader(&header, nullptr);
    std::memcpy(header.magic, kAlbumMagic101, 8);
    header.firstEntryOffset = kAlbumHeaderBytes;
    header.entryCount = static_cast<DWORD>(names.size());
    WriteAlbumHeader(&out, header);
    for (const WCHAR* name : names) {
        AlbumEntryRecord record{};
        record.entryOffset = out.Tell();
        record.recordLength = kAlbumRecordBytes;
        record.facts.rotation = kRotationAutomatic;
        record.facts.nameHash = AlbumNameHash(name);
        WriteAlbumRecord(&out, record);
        WriteAlbumString(&out, name);
        record.thumbnailOffset = out.Tell();
        ImageSurface thumbnail;
        thumbnail.Create(4, 3, 24, nullptr, 0, nullptr, FALSE);
        WriteEntryThumbnail(&out, &thumbnail);
        record.thumbnailSize = out.Tell() - record.thumbnailOffset;
        record.entryLength = out.Tell() - record.entryOffset;
        const DWORD end = out.Tell();
        out.Seek(static_cast<LONG>(record.entryOffset), 0);
        WriteAlbumRecord(&out, record);
        out.Seek(static_cast<LONG>(end), 0);
    }
    return std::string(reinterpret_cast<const char*>(file.data()), out.Tell());
}

}  // namespace

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    Start();
    const std::string two = SeedAlbum({u"a.jpg", u"b.jpg"});
    seeds.Add("copied", std::string(1, '\0') + two);
    seeds.Add("slideshow", std::string(1, '\1') + two);
    seeds.Add("covers", std::string(1, '\3') + SeedAlbum({u"a.jpg", u"b.jpg", u"c.jpg"}));
    seeds.Add("one-anew", std::string(1, '\x0c') + two);
}
