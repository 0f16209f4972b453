// The library's exports: the format interface and the language setter.
#include <atomic>
#include <new>

#include "imaging/ImageLoadInterface.h"
#include "plugins/imgfmts/plugin/Adapters.h"
#include "plugins/imgfmts/plugin/FormatCodec.h"

// Exports the function under its plain C name and keeps it visible even when the library is built
// with hidden symbols.
#define IMGFMTS_EXPORT extern "C" __attribute__((visibility("default")))

namespace imgfmts {
namespace {

// The formats this library decodes and encodes, in the order of the program's table.
const ImageFormatRecord kFormats[] = {
    {u"Standard JPEG Format", u"jpg", u"jpg\0jpe\0jpeg\0", 0xC7000000},
    {u"Standard THM Format", u"thm", u"thm\0", 0x40000000},
    {u"Window Bitmap Format", u"bmp", u"2bp\0bmp\0", 0xC0000000},
    {u"WAP Bitmap Format", u"wbmp", u"wbmp\0", 0x40000000},
    {u"Graphics Interchange Format", u"gif", u"gif\0", 0xC0000000},
    {u"ZSoft Publisher's Paintbrush", u"pcx", u"pcx\0", 0x40000000},
    {u"KODAK PhotoCD Format", u"pcd", u"pcd\0", 0x40000000},
    {u"Adobe Photoshop Format", u"psd", u"psd\0", 0x40000000},
    {u"Portable Graymap Format", u"pgm", u"pgm\0ppm\0pbm\0", 0x40000000},
    {u"Tag Image File Format", u"tif", u"tif\0tiff\0cfx\0tfx\0fax\0jfx\0", 0x40000000},
    {u"Portable Network Format", u"png", u"png\0", 0xC0000000},
    {nullptr, nullptr, nullptr, 0},
};

std::atomic<LANGID> g_language{0};

// Picks the codec by the extension of fileName. The caller gets a new object and ends it with
// Release; on failure *codec is null whenever codec itself is not.
BOOL CreateCodec(ImageCodec** codec, const WCHAR* fileName)
{
    if (!codec) return FALSE;
    *codec = nullptr;
    // The result points into a static table, so FormatCodec can keep a reference to it for its
    // whole life.
    const FormatCodecs* codecs = FindCodecs(fileName);
    if (!codecs) return FALSE;
    *codec = new (std::nothrow) FormatCodec(*codecs);
    return *codec != nullptr;
}

// The integer parameter carries an Allocator pointer, which becomes the default for loads whose
// options name none.
void Init(UINT_PTR parameter) { SetDefaultAllocator(reinterpret_cast<Allocator*>(parameter)); }

void SetAbort(ImageAbortCallback callback) { SetAbortCallback(callback); }

// Static and constant, so the pointer handed out stays valid while the library is loaded. The
// record with null texts ends the kFormats list.
const ImageLoadInterface kInterface = {
    sizeof(ImageLoadInterface), kImageLoadInterfaceVersion, kFormats, CreateCodec, Init, SetAbort, {},
};

}  // namespace
}  // namespace imgfmts

IMGFMTS_EXPORT const ImageLoadInterface* ZGetImageLoadInterface() { return &imgfmts::kInterface; }

IMGFMTS_EXPORT void ZSetLanguage(LANGID language) { imgfmts::g_language.store(language); }
