#pragma once
// Bridges between the engine's streams and bitmap descriptors and the codec
// core's sources, sinks and pictures.
#include <string>

#include "base/Allocator.h"
#include "base/BitmapDescriptor.h"
#include "base/Stream.h"
#include "plugins/imgfmts/src/Codecs.h"

namespace imgfmts {

class StreamSource final : public ByteSource {
public:
    explicit StreamSource(Stream* stream) : m_stream(stream) {}
    size_t Read(void* buffer, size_t count) override;
    bool Seek(uint64_t position) override;
    uint64_t Tell() override { return m_stream->Tell(); }
    int64_t Size() override;

private:
    Stream* m_stream;
};

class StreamSink final : public ByteSink {
public:
    explicit StreamSink(Stream* stream) : m_stream(stream) {}
    bool Write(const void* data, size_t count) override;

private:
    Stream* m_stream;
};

// Decodes into a bitmap taken from an Allocator and described by a descriptor.
class BitmapTarget final : public PictureTarget {
public:
    BitmapTarget(BitmapDescriptor* descriptor, Allocator* allocator, bool dibSection)
        : m_descriptor(descriptor), m_allocator(allocator), m_dibSection(dibSection) {}
    Status Allocate(int width, int height, int bitsPerPixel, const uint32_t* palette, int colours) override;
    uint8_t* Row(int y) override;
    void SetTransparentIndex(int index) override;
    void SetAlpha(bool hasAlpha) override;
    // Gives back a bitmap made here (after a failed decode).
    void FreeBitmap();

private:
    BitmapDescriptor* m_descriptor;
    Allocator* m_allocator;
    bool m_dibSection;
};

// The picture a descriptor holds, for the encoders; false without one.
bool DescribePicture(const BitmapDescriptor* bitmap, PictureSource& picture);

// The Allocator for pixel buffers handed to Init (null before).
Allocator* DefaultAllocator();
void SetDefaultAllocator(Allocator* allocator);

std::string Utf8(const char16_t* text);
std::u16string Utf16(const std::string& text);

}  // namespace imgfmts
