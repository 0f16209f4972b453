/*
 * Turns an imaging status code into a string id or an English text. Both lookups check the range
 * and then use the code's distance from IMG_FIRST_STATUS as index into one table, so the rows must
 * follow the order of the codes.
 */
#include "imaging/ImagingStatus.h"

namespace {

// Several codes share an id and text, so neither identifies a status.
struct StatusText {
    UINT id;
    const WCHAR* text;
};

constexpr const WCHAR* kGeneral =
    u"An internal error occurred. Possible causes are that image data file is corrupted or you are out of memory.";
constexpr const WCHAR* kWrite =
    u"The system cannot write to the specified storage.\nThe storage is probably full or write protected.";

// Indexed by code - 0x20000001.
constexpr StatusText kTexts[] = {
    {35316, u"Not enough memory to load image."},
    {35322, kGeneral},
    {35339, u"The specified path is invalid."},
    {35340, u"The system cannot open the storage or file specified."},
    {35341, u"The file or directory cannot be created."},
    {35342, u"The system cannot read from the specified storage."},
    {35343, kWrite},
    {35336, u"Image data file corrupted or file has a unknown data format."},
    {35331, u"Image file is corrupted or contain newer and not supported image version."},
    {35325, u"Image contain not supported format version."},
    {35327, u"Image compressed by not supported compression algorithm."},
    {35329, u"LZW compression not supported due to Unisys patent enforcement."},
    {35333, u"Image file contain CMYK or LAB color model."},
    {35334, u"File contains 32bit image format. Device supports maximally 24 bits per pixel."},
    {35323, u"Loading aborted..."},
    {35322, kGeneral},
    {35322, kGeneral},
    {35314, u"Save into the selected image format is not supported."},
    {35328, u"Color mode not supported"},
    {35321, u"Out of memory. Operation SAVE need more memory."},
    {35322, kGeneral},
    {35343, kWrite},
    {35322, kGeneral},
};
// Catches a missing or extra row, but not two rows in the wrong order.
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == IMG_LAST_STATUS - IMG_FIRST_STATUS + 1);

}  // namespace

UINT GetImageStatusStringId(DWORD status) {
    // The check must come first, as a smaller code would wrap round in the unsigned subtraction. 0
    // can mean unknown because no row has that id.
    if (status < IMG_FIRST_STATUS || status > IMG_LAST_STATUS) return 0;
    return kTexts[status - IMG_FIRST_STATUS].id;
}

const WCHAR* GetImageStatusText(DWORD status) {
    if (status < IMG_FIRST_STATUS || status > IMG_LAST_STATUS) return nullptr;
    // IMG_FIRST_STATUS + 2 reads row 2, the text about an invalid path. The result is a literal,
    // so callers must not free it.
    return kTexts[status - IMG_FIRST_STATUS].text;
}
