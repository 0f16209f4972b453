/*
 * Maps a file name to the functions that decode and encode its format. FindCodecs matches the
 * extension against one table, whose Format value then selects the entry of the other. Both tables
 * are constant, so the pointers and references given out stay valid.
 */
#include "plugins/imgfmts/src/Codecs.h"

namespace imgfmts {
namespace {

// The entries must stay in the order of enum Format, because CodecsFor uses the value as an index.
// A null encoder marks a format that can't be saved.
const FormatCodecs kCodecs[] = {
    {Format::Jpeg, DecodeJpeg, EncodeJpeg}, {Format::Thm, DecodeJpeg, nullptr}, {Format::Bmp, DecodeBmp, EncodeBmp},
    {Format::Wbmp, DecodeWbmp, nullptr},    {Format::Gif, DecodeGif, EncodeGif}, {Format::Pcx, DecodePcx, nullptr},
    {Format::Pcd, DecodePcd, nullptr},      {Format::Psd, DecodePsd, nullptr},   {Format::Pnm, DecodePnm, nullptr},
    {Format::Tiff, DecodeTiff, nullptr},    {Format::Png, DecodePng, EncodePng},
};

struct Extension {
    const char* text;
    Format format;
};
// The texts must be lower case, since only the file name is folded.
const Extension kExtensions[] = {
    {"jpg", Format::Jpeg}, {"jpe", Format::Jpeg}, {"jpeg", Format::Jpeg}, {"thm", Format::Thm},   {"2bp", Format::Bmp},
    {"bmp", Format::Bmp},  {"wbmp", Format::Wbmp}, {"gif", Format::Gif},  {"pcx", Format::Pcx},   {"pcd", Format::Pcd},
    {"psd", Format::Psd},  {"pgm", Format::Pnm},  {"ppm", Format::Pnm},   {"pbm", Format::Pnm},   {"tif", Format::Tiff},  {"tiff", Format::Tiff},
    {"cfx", Format::Tiff}, {"tfx", Format::Tiff}, {"fax", Format::Tiff},  {"jfx", Format::Tiff},  {"png", Format::Png},
};

}  // namespace

const FormatCodecs& CodecsFor(Format format) { return kCodecs[static_cast<int>(format)]; }

const FormatCodecs* FindCodecs(const char16_t* fileName)
{
    if (!fileName) return nullptr;
    // Without a dot the whole name is compared, so a bare "jpg" works too.
    const char16_t* extension = fileName;
    for (const char16_t* p = fileName; *p; ++p)
        if (*p == u'.') extension = p + 1;
    for (const Extension& e : kExtensions) {
        const char* a = e.text;
        const char16_t* b = extension;
        while (*a && *b) {
            // Folds A to Z only, which is enough for the ASCII extensions in the table.
            char16_t c = *b >= u'A' && *b <= u'Z' ? static_cast<char16_t>(*b + 32) : *b;
            if (c != static_cast<char16_t>(*a)) break;
            ++a; ++b;
        }
        // Both texts must end together, or "jpe" would also match "jpeg".
        if (!*a && !*b) return &CodecsFor(e.format);
    }
    return nullptr;
}

}  // namespace imgfmts
