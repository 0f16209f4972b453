#pragma once
// The codec object the plug-in's factory hands out: one format's decoder and
// encoder behind the engine's codec interface.
#include "imaging/ImageLoadInterface.h"
#include "plugins/imgfmts/src/Codecs.h"

namespace imgfmts {

class FormatCodec final : public ImageCodec {
public:
    explicit FormatCodec(const FormatCodecs& codecs) : m_codecs(codecs) {}

    ImageMetadata* CreateMetadata() override;
    UINT32 Decode(Stream* stream, BitmapDescriptor* bitmap, ImageLoadOptions* options) override;
    UINT32 DecodeFrame(Stream* stream, BitmapDescriptor* bitmap, ImageLoadOptions* options, int frame) override;
    BOOL ReadInfo(Stream* stream, ImageFileInfo* info, ImageLoadOptions* options) override;
    UINT32 Encode(Stream* stream, const BitmapDescriptor* bitmap, ImageLoadOptions* options, int quality) override;
    void CleanupFailedDecode() override {}
    UINT32 Release() override;

private:
    ~FormatCodec() = default;
    bool HasFrames() const { return m_codecs.format == Format::Gif || m_codecs.format == Format::Tiff; }
    UINT32 DecodeInto(Stream* stream, BitmapDescriptor* bitmap, ImageLoadOptions* options, int frame);

    const FormatCodecs& m_codecs;
    int m_lastFrame = -1;                   // the frame decoded last
};

}  // namespace imgfmts
