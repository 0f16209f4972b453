#pragma once
// The codec core's view of its input, its output and its request, independent of
// the engine's stream and bitmap types (CodecAdapter bridges the two).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/ImagingStatus.h"

namespace imgfmts {

// Status codes (the engine's imaging codes).
using Status = uint32_t;

// Largest picture a decoder makes: each side at most 32767 pixels (the bitmap
// header's row arithmetic) and at most 64 Mi pixels in all (256 MB at 32 bits).
constexpr int64_t kMaxSide = 32767;
constexpr int64_t kMaxPixels = int64_t{1} << 26;
bool SizeAllowed(int64_t width, int64_t height);

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual size_t Read(void* buffer, size_t count) = 0;   // fewer at the end or on error
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t Tell() = 0;
    virtual int64_t Size() = 0;                             // -1 when unknown

    bool ReadExact(void* buffer, size_t count) { return Read(buffer, count) == count; }
    bool Skip(uint64_t count) { return Seek(Tell() + count); }
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const void* data, size_t count) = 0;
};

// A source over a block of memory.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    size_t Read(void* buffer, size_t count) override;
    bool Seek(uint64_t position) override;
    uint64_t Tell() override { return m_position; }
    int64_t Size() override { return static_cast<int64_t>(m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

class VectorSink final : public ByteSink {
public:
    bool Write(const void* data, size_t count) override;
    std::vector<uint8_t> bytes;
};

// Reads a whole source (from its current position) into memory, at most limit bytes.
bool ReadAll(ByteSource& source, std::vector<uint8_t>& out, size_t limit = size_t{1} << 30);

// The decoded picture: bits per pixel 1, 4 or 8 (with palette), 24 (B, G, R) or
// 32 (B, G, R, A). Row 0 is the top row.
class PictureTarget {
public:
    virtual ~PictureTarget() = default;
    // palette: RGBQUAD words (blue in the low byte); null for 24/32 bits.
    virtual Status Allocate(int width, int height, int bitsPerPixel, const uint32_t* palette, int colours) = 0;
    virtual uint8_t* Row(int y) = 0;
    virtual void SetTransparentIndex(int index) = 0;
    virtual void SetAlpha(bool hasAlpha) = 0;
};

// A picture to encode, same layouts as PictureTarget plus 16 bits (RGB565 words).
struct PictureSource {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    const uint32_t* palette = nullptr;      // RGBQUAD words
    int colours = 0;
    bool hasAlpha = false;
    const uint8_t* topRow = nullptr;
    ptrdiff_t stride = 0;                   // from one row to the next one below
    const uint8_t* Row(int y) const { return topRow + stride * y; }
};

// Transform served while decoding (JPEG): quarter turns clockwise, crop in
// source pixels, and scale.
struct Transform {
    int quarterTurns = 0;                   // 0..3
    bool crop = false;
    int cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
    double scale = 1.0;
    bool cropped = false;                   // out: the decoder cropped
};

bool AbortRequested();

// What the caller asks of a decode.
struct DecodeRequest {
    int targetWidth = 0;                    // 0 = full size; negative: fit inside the box
    int targetHeight = 0;
    Transform* transform = nullptr;
    int frame = 0;
    uint32_t background = 0xFFFFFF;         // COLORREF behind transparent frame pixels
    bool dibSection = false;                // the bitmap is wanted as a DIB section
    // Progress: answers false to stop the decode.
    bool (*progress)(void* context, int done, int total) = nullptr;
    void* progressContext = nullptr;

    // Polled by the decoders between rows: false when they are to stop.
    bool Continue(int done, int total) const
    {
        if (AbortRequested()) return false;
        return !progress || progress(progressContext, done, total);
    }
};

// What a decoder learned of the file.
struct DecodeInfo {
    int width = 0;                          // of the file
    int height = 0;
    int bitsPerPixel = 0;
    int frameCount = 0;
    int frameDelay = 0;                     // ms
    char formatText[32] = {};
};

// Abort and progress, shared by all codecs.
void SetAbortCallback(uint32_t (*callback)());

// Copies a palette-free row conversion helper: expands grey to B, G, R.
inline void GreyToBgr(const uint8_t* grey, uint8_t* out, int count)
{
    for (int i = 0; i < count; ++i) { out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = grey[i]; }
}

// Reads the RGB of pixel x of a source row as B, G, R bytes; alpha 255 unless 32-bit alpha.
void SourcePixel(const PictureSource& picture, const uint8_t* row, int x, uint8_t bgra[4]);

}  // namespace imgfmts
