// Picture notes taken from a picture's EXIF data (the user comment, with its
// "<b>title</b>" part, and the GPS position), as the library reads them for
// a picture without a notes file. Input: a picture (JPEG, TIFF, PNG). The
// notes read are within their bounds, and writing them back into the
// metadata and reading them again gives the same title and text.
#include <cmath>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/PictureSeeds.h"
#include "library/ImageNotes.h"
#include "plugins/imgfmts/plugin/ExifMetadata.h"
#include "platform/wstring.h"

namespace {

bool Same(const WCHAR* a, const WCHAR* b) {
    if (!a || !*a) return !b || !*b;
    return b && wcscmp(a, b) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return -1;
    std::vector<uint8_t> file(data, data + size);
    auto* metadata = new imgfmts::ExifMetadata();
    if (metadata->ReadBytes(file)) {
        ImageNotes* notes = ImageNotes::Create();
        if (notes && notes->ReadFromExif(metadata)) {
            for (const WCHAR* text : {notes->GetTitle(), notes->GetText()})
                if (text && wcslen(text) > ImageNotes::kMaxExifComment) __builtin_trap();
            const double latitude = notes->GetLatitude(), longitude = notes->GetLongitude();
            if (std::isnan(latitude) || std::isnan(longitude)) __builtin_trap();
            if (notes->WriteToExif(metadata)) {
                ImageNotes* again = ImageNotes::Create();
                if (again && again->ReadFromExif(metadata) &&
                    (!Same(notes->GetTitle(), again->GetTitle()) || !Same(notes->GetText(), again->GetText())))
                    __builtin_trap();
                ImageNotes::Destroy(again);
            }
        }
        ImageNotes::Destroy(notes);
    }
    metadata->Release();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    for (const char* format : {"jpg", "tif"})
        for (const auto& [name, bytes] : fuzz::PictureSeeds(format)) {
            std::vector<uint8_t> file = bytes;
            seeds.Add(name, file);
        }
}
