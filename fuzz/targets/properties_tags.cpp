// The properties dialog's pages over a picture's metadata: the input is read
// as a picture's EXIF and IPTC data; the camera, EXIF and IPTC pages and
// the GPS row are made, every page is filled and summarised (composite rows,
// the IPTC urgency), and every row must end up with a title and a value
// that end inside their buffers.
#include <vector>

#include "browser/PropertiesDialog.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/PictureSeeds.h"
#include "plugins/imgfmts/plugin/ExifMetadata.h"
#include "platform/wstring.h"

namespace {

void Walk(ListPage* page, int depth) {
    if (!page || depth > 4) return;
    page->Fill();
    for (int i = 0; i < page->GetItemCount(); ++i) {
        ListItem* row = page->GetItem(i);
        if (row->primaryText && wcslen(row->primaryText) > 4096) __builtin_trap();
        if (row->secondaryText && wcslen(row->secondaryText) > 4096) __builtin_trap();
        if ((row->flags & ITEM_SUBPAGE) && row->value) {
            auto* sub = static_cast<PropertyPage*>(row->value);
            sub->GetSummary(row);
            Walk(sub, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return -1;
    std::vector<uint8_t> file(data, data + size);
    auto* metadata = new imgfmts::ExifMetadata();
    if (metadata->ReadBytes(file)) {
        RootPropertiesPage root(nullptr, ImageFileInfo{}, metadata);
        root.AddMetadataRows(true);
        Walk(&root, 0);
    }
    metadata->Release();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    for (const char* format : {"jpg", "tif"})
        for (const auto& [name, bytes] : fuzz::PictureSeeds(format)) seeds.Add(name, bytes);
}
