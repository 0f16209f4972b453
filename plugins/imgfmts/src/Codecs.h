#pragma once
// The format codecs of the plug-in, each a decode and (where the format is
// written) an encode function over the core's sources, sinks and pictures.
#include "plugins/imgfmts/src/Picture.h"

namespace imgfmts {

// Decodes frame request.frame (0 = the first or only picture). With infoOnly
// the header is read into info and nothing is allocated.
struct DecodeCall {
    ByteSource& source;
    PictureTarget* target;                  // null with infoOnly
    DecodeRequest& request;
    DecodeInfo& info;
    bool infoOnly = false;
};
using DecodeFn = Status (*)(DecodeCall& call);

// Encodes picture; quality 1..100 for lossy formats; exif: an EXIF block
// (TIFF header onwards) to embed, or null.
struct EncodeCall {
    ByteSink& sink;
    const PictureSource& picture;
    int quality = 90;
    const std::vector<uint8_t>* exif = nullptr;
};
using EncodeFn = Status (*)(EncodeCall& call);

enum class Format { Jpeg, Thm, Bmp, Wbmp, Gif, Pcx, Pcd, Psd, Pnm, Tiff, Png };

struct FormatCodecs {
    Format format;
    DecodeFn decode;
    EncodeFn encode;                        // null: cannot save
};

// The codecs for a file name's extension (after the last '.', else the whole
// name, case ignored); null when none.
const FormatCodecs* FindCodecs(const char16_t* fileName);
const FormatCodecs& CodecsFor(Format format);

Status DecodeJpeg(DecodeCall& call);
Status EncodeJpeg(EncodeCall& call);
Status DecodeBmp(DecodeCall& call);
Status EncodeBmp(EncodeCall& call);
Status DecodeWbmp(DecodeCall& call);
Status DecodeGif(DecodeCall& call);
Status EncodeGif(EncodeCall& call);
Status DecodePcx(DecodeCall& call);
Status DecodePcd(DecodeCall& call);
Status DecodePsd(DecodeCall& call);
Status DecodePnm(DecodeCall& call);
Status DecodeTiff(DecodeCall& call);
Status DecodePng(DecodeCall& call);
Status EncodePng(EncodeCall& call);

// A picture in plain memory (tests, and decoders that build a picture first).
class MemoryPicture final : public PictureTarget {
public:
    Status Allocate(int width, int height, int bitsPerPixel, const uint32_t* palette, int colours) override;
    uint8_t* Row(int y) override { return pixels.data() + static_cast<size_t>(stride) * y; }
    void SetTransparentIndex(int index) override { transparentIndex = index; }
    void SetAlpha(bool value) override { hasAlpha = value; }
    PictureSource AsSource() const;
    uint32_t PixelBgr(int x, int y) const;  // 0xRRGGBB of a pixel, through the palette when there is one

    int width = 0, height = 0, bitsPerPixel = 0, stride = 0;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> pixels;
    int transparentIndex = -1;
    bool hasAlpha = false;
    int allocations = 0;
};

}  // namespace imgfmts
