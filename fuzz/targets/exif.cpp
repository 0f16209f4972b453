// The EXIF/IPTC reader of the format plug-in: the metadata of a JPEG, TIFF or
// PNG file (libexiv2 tells them apart by content), its tags as texts, the GPS
// position, and the EXIF block written back for a new JPEG.
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/PictureSeeds.h"
#include "plugins/imgfmts/plugin/ExifMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return -1;
    std::vector<uint8_t> file(data, data + size);
    auto* metadata = new imgfmts::ExifMetadata();
    if (metadata->ReadBytes(file)) {
        static const struct { UINT tag; int group; } kTags[] = {
            {305, kMetaGroupImage}, {274, kMetaGroupImage}, {271, kMetaGroupAny}, {37510, kMetaGroupExif},
            {36867, kMetaGroupExif}, {2, kMetaGroupGps}, {513, kMetaGroupThumbnail}, {120, kMetaGroupIptc},
            {25, kMetaGroupIptc}, {1, kMetaGroupInterop},
        };
        for (const auto& t : kTags) {
            int found = 0;
            if (const ImageTag* tag = metadata->FindTag(t.tag, t.group, &found)) {
                WCHAR text[300];
                metadata->GetTagText(tag, text, 300);
                WCHAR small[4];
                metadata->GetTagText(tag, small, 4);
                metadata->GetTagName(t.tag, found);
            }
        }
        double position[2];
        metadata->GetGpsPosition(position);
        metadata->SetTag(kMetaGroupImage, 305, u"fuzz");
        std::vector<uint8_t> block;
        metadata->EncodeExif(block);
    }
    metadata->Release();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    for (const char* format : {"jpg", "tif", "png"})
        for (const auto& [name, bytes] : fuzz::PictureSeeds(format)) seeds.Add(name, bytes);
}
