// The library's exports: the format interface and the language setter.
#include <atomic>
#include <new>

#include "imaging/ImageFormatTable.h"
#include "imaging/ImageLoadInterface.h"
#include "plugins/imgfmts/plugin/Adapters.h"
#include "plugins/imgfmts/plugin/FormatCodec.h"

#define IMGFMTS_EXPORT extern "C" __attribute__((visibility("default")))

namespace imgfmts {
namespace {

std::atomic<LANGID> g_language{0};

BOOL CreateCodec(ImageCodec** codec, const WCHAR* fileName)
{
    if (!codec) return FALSE;
    *codec = nullptr;
    const FormatCodecs* codecs = FindCodecs(fileName);
    if (!codecs) return FALSE;
    *codec = new (std::nothrow) FormatCodec(*codecs);
    return *codec != nullptr;
}

void Init(UINT_PTR parameter) { SetDefaultAllocator(reinterpret_cast<Allocator*>(parameter)); }

void SetAbort(ImageAbortCallback callback) { SetAbortCallback(callback); }

const ImageLoadInterface kInterface = {
    sizeof(ImageLoadInterface), kImageLoadInterfaceVersion, kImageFormatTable, CreateCodec, Init, SetAbort, {},
};

}  // namespace
}  // namespace imgfmts

IMGFMTS_EXPORT const ImageLoadInterface* ZGetImageLoadInterface() { return &imgfmts::kInterface; }

IMGFMTS_EXPORT void ZSetLanguage(LANGID language) { imgfmts::g_language.store(language); }
