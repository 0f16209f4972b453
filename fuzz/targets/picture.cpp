// One picture decoder of the format plug-in, through the plug-in's codec
// interface as the imaging engine calls it: the header query, a full decode,
// a scaled decode (with a crop and turn request where the format takes one)
// and, for formats with frames, the second frame. kFuzzPictureFormat (one
// generated line per program) names the extension the codec is chosen by.
#include <cstring>
#include <string>
#include <vector>

#include "base/Allocator.h"
#include "base/BitmapDescriptor.h"
#include "base/Stream.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/PictureSeeds.h"
#include "imaging/ImageLoadInterface.h"

extern "C" const ImageLoadInterface* ZGetImageLoadInterface();
extern const char* const kFuzzPictureFormat;

namespace {

const ImageLoadInterface& Plugin()
{
    static const ImageLoadInterface* plugin = [] {
        const ImageLoadInterface* p = ZGetImageLoadInterface();
        p->Init(reinterpret_cast<UINT_PTR>(GetCurrentAllocator()));
        return p;
    }();
    return *plugin;
}

const std::u16string& FileName()
{
    static const std::u16string name = [] {
        std::u16string n = u"fuzz.";
        for (const char* p = kFuzzPictureFormat; *p; ++p) n += static_cast<char16_t>(*p);
        return n;
    }();
    return name;
}

class Codec {
public:
    Codec() { Plugin().CreateCodec(&m_codec, FileName().c_str()); }
    ~Codec() { if (m_codec) m_codec->Release(); }
    ImageCodec* operator->() const { return m_codec; }
    explicit operator bool() const { return m_codec != nullptr; }

private:
    ImageCodec* m_codec = nullptr;
};

class BytesStream {
public:
    BytesStream(const uint8_t* data, size_t size) : m_bytes(data, data + size)
    {
        if (m_bytes.empty()) m_bytes.push_back(0);
        CreateMemoryStream(&m_stream, m_bytes.data(), static_cast<DWORD>(size));
    }
    ~BytesStream() { ReleaseStream(m_stream); }
    Stream* Get() const { return m_stream; }

private:
    std::vector<uint8_t> m_bytes;
    Stream* m_stream = nullptr;
};

void DecodeOnce(const uint8_t* data, size_t size, ImageLoadOptions* options, int frame)
{
    Codec codec;
    if (!codec) __builtin_trap();
    BytesStream stream(data, size);
    BitmapDescriptor bitmap{};
    bitmap.transparentIndex = -1;
    UINT32 status = frame == 0 ? codec->Decode(stream.Get(), &bitmap, options)
                               : codec->DecodeFrame(stream.Get(), &bitmap, options, frame);
    if (status != 0) codec->CleanupFailedDecode();
    bitmap.Free();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22)) return -1;
    {
        Codec codec;
        BytesStream stream(data, size);
        ImageFileInfo info{};
        ImageLoadOptions options;
        ImageLoadOptions::Init(&options);
        codec->ReadInfo(stream.Get(), &info, &options);
    }
    DecodeOnce(data, size, nullptr, 0);

    ImageLoadOptions scaled;
    ImageLoadOptions::Init(&scaled);
    scaled.width = -64;
    scaled.height = -48;
    ImageFileInfo record{};
    scaled.record = &record;
    ImageTransformRequest transform{};
    transform.quarterTurn = 0x10000;
    transform.crop = {1, 1, 40, 30};
    transform.scale = 0.5;
    scaled.transform = &transform;
    DecodeOnce(data, size, &scaled, 0);
    DecodeOnce(data, size, nullptr, 1);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) { fuzz::WritePictureSeeds(kFuzzPictureFormat, seeds); }
