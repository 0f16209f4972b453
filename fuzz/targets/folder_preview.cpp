// The folder preview cache reader ("Folder.pn_", "*.pn_"): the header and
// the stored preview of either size, then a header rewrite over the same
// bytes and a second read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/MemoryStream.h"
#include "fuzz/support/Fuzz.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "library/FolderPreview.h"
#include "library/FolderPreviewCache.h"

namespace {

// The static's initialiser starts imaging on the first call only, so it is not started again for
// each input.
void Engine()
{
    static bool started = [] { InitImaging(nullptr, nullptr, nullptr); return true; }();
    (void)started;
}

// Applied whatever the read returned: even a refused stream must leave the entry count between 0
// and 3.
void Check(const FolderPreview& record)
{
    if (record.entryCount < 0 || record.entryCount > 3) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return -1;
    Engine();
    std::vector<BYTE> bytes(data, data + size);
    // Stream, record and surface are made anew for each size, so the first read leaves no state in
    // them for the second.
    for (BOOL large : {TRUE, FALSE}) {
        MemoryStream stream(bytes.data(), static_cast<DWORD>(bytes.size()));
        FolderPreview record;
        ImageSurface surface;
        ReadPreviewCacheStream(&record, &stream, static_cast<DWORD>(bytes.size()), &surface, nullptr, large);
        Check(record);
    }
    // Shorter inputs have no room for a whole header to rewrite.
    if (bytes.size() >= kPreviewHeaderBytes) {
        MemoryStream stream(bytes.data(), static_cast<DWORD>(bytes.size()));
        FolderPreview record;
        record.entryCount = 1;
        record.entries[0].time = FILETIME{1, 1};
        FolderPreview::RewriteHeader(&stream, &record);
        ImageSurface surface;
        // Reads through the same stream and into the same record that the rewrite used, not fresh
        // ones.
        ReadPreviewCacheStream(&record, &stream, static_cast<DWORD>(bytes.size()), &surface, nullptr, TRUE);
        Check(record);
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    std::vector<uint8_t> file(1200, 0);
    std::memcpy(file.data(), "ZF02", 4);
    file[4] = 68;
    file[12] = 1;   // one entry with a time
    file[44] = 3;   // pictures
    file[60] = 68;
    // Low byte first, 0x90 and 0x01 make 0x190, the offset where the second PNG signature is
    // copied below; the 68 at byte 60 likewise matches the first.
    file[64] = 0x90;
    file[65] = 0x01;
    const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::memcpy(file.data() + 68, png, 8);
    std::memcpy(file.data() + 0x190, png, 8);
    seeds.Add("preview", file);
    // Cuts the file just before the first signature, leaving the header alone.
    file.resize(68);
    file[12] = 0;
    seeds.Add("header_only", file);
}
