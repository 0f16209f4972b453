#pragma once
#include "base/BitmapDescriptor.h"
#include "imaging/ColorSettings.h"
#include "imaging/ImagingProgress.h"
#include "platform/types.h"

class Allocator;
class ColorAdjustTable;
class ImageCodec;
class ImageMetadata;
class Stream;
struct ImageFileInfo;
struct ImageLoadOptions;

// One decoded picture: a bitmap described by a BitmapDescriptor, owned or
// borrowed, and the decoder kept for further frames. Every change of the
// descriptor is made under the imaging lock so that the loader thread may
// fill surfaces while the user-interface thread draws them.
class ImageSurface {
public:
    static constexpr DWORD kOwnsPixels = 0x1;
    static constexpr DWORD kGlobalDibSection = 0x2;   // header block from the current Allocator, DIB section

    // State flags of the descriptor used by the engine.
    static constexpr DWORD kReduced4096 = 0x200;
    static constexpr DWORD kReduced65536 = 0x400;
    static constexpr DWORD kAlpha = 0x1000;
    static constexpr DWORD kModified = 0x10000000;

    ImageSurface();
    virtual ~ImageSurface();

    // Frees an owned bitmap when freeBits is set, forgets it, releases the
    // kept codec; answers the codec's Release result, else 0.
    UINT32 Release(BOOL freeBits);
    // Takes a copy of the descriptor (owning its pixels when owns is set).
    // 0, with the surface unchanged, when the imaging lock is not obtained.
    BOOL Attach(const BitmapDescriptor* descriptor, BOOL owns);
    // Takes the bitmap, ownership and codec of source, which is left empty.
    // 0, with both surfaces unchanged, when the imaging lock is not obtained.
    BOOL MoveFrom(ImageSurface* source);
    // A new bitmap from the given Allocator (null = the current one).
    bool Create(int width, int height, int bitsPerPixel, const DWORD* masksOrColors, int count,
                Allocator* allocator, BOOL dibSection);
    // Stores the descriptor's state flags (nothing when the lock is refused).
    BOOL SetFlags(DWORD value);

    SIZE* GetSize(SIZE* out) const;
    int GetWidth() const { return m_bitmap.header ? m_bitmap.header->biWidth : 0; }
    int GetHeight() const { return m_bitmap.header ? m_bitmap.header->biHeight : 0; }
    int GetBitsPerPixel() const { return m_bitmap.header ? m_bitmap.header->biBitCount : 0; }
    DWORD GetDibSize() const;
    bool HasBitmap() const { return m_bitmap.bitmap != nullptr; }

    BitmapDescriptor* GetBitmap() { return &m_bitmap; }
    const BitmapDescriptor* GetBitmap() const { return &m_bitmap; }
    DWORD GetFlags() const { return m_bitmap.flags; }
    DWORD GetOwnership() const { return m_ownership; }
    void SetOwnership(DWORD flags) { m_ownership = flags; }
    UINT_PTR GetUserWord() const { return m_userWord; }
    void SetUserWord(UINT_PTR value) { m_userWord = value; }
    ImageCodec* GetKeptCodec() const { return m_keptCodec; }
    void SetKeptCodec(ImageCodec* codec) { m_keptCodec = codec; }

    // Colour adjustment applied to the pixels in place (marks them modified).
    void ApplyColorTable(ColorAdjustTable* table);
    void ApplyColorSettings(const ColorSettings& settings);
    void BlendTowardsGrey(int strength, COLORREF colour);

    // Scaled and turned copies (see the drawing entries).
    DWORD CreateScaledRotated(ImageSurface* target, double zoom, int angle, const RECT* crop,
                              const ColorSettings* settings, DWORD flags, ImagingProgressProc progress,
                              void* context) const;
    DWORD ScaleRotate(double zoom, int angle, const RECT* crop, const ColorSettings* settings, DWORD flags,
                      ImagingProgressProc progress, void* context);

    // Scale that fits the picture inside size (fitInside) or covers it.
    double GetFitScale(SIZE size, BOOL fitInside) const;
    // A copy scaled to fit inside width x height (flags bit 4) or to cover it
    // with the excess cropped away.
    DWORD CreateFittedCopy(ImageSurface* target, int width, int height, DWORD flags, BOOL centreVertically,
                           const ImageLoadOptions* loadOptions) const;

    // Loading and saving through the format registry's codecs (ImageLoading.cpp).
    // The codec is chosen by the name's extension; 0 or an imaging status.
    DWORD LoadFromStream(Stream* stream, const WCHAR* name, ImageLoadOptions* options, BOOL releaseCodec);
    DWORD LoadFromFile(const WCHAR* path, ImageLoadOptions* options);
    // A picture compiled into a module (null = the program) as data resource
    // `id` of the type text that also names its format ("PNG"); the result's
    // state flags are cleared. 0x20000004 when it is missing or empty.
    DWORD LoadFromResource(UINT id, const WCHAR* type, HMODULE module, ImageLoadOptions* options);
    // Frame n of a multi-frame file with the kept codec; the shown frame stays on failure.
    DWORD LoadFrame(Stream* stream, const WCHAR* name, ImageLoadOptions* options, int frame);
    DWORD LoadFrameFromFile(const WCHAR* path, ImageLoadOptions* options, int frame);
    DWORD Save(Stream* stream, const WCHAR* name, ImageLoadOptions* options, int quality) const;
    // Colour reduction in place (4096, 65536) or to a palette picture (256 or fewer).
    DWORD ReduceColors(int count);

    ImageSurface(const ImageSurface&) = delete;
    ImageSurface& operator=(const ImageSurface&) = delete;

private:
    void ClearDescriptor();

    DWORD m_ownership = 0;
    ImageCodec* m_keptCodec = nullptr;
    BitmapDescriptor m_bitmap{};
    UINT_PTR m_userWord = 0;
};

// The header of a picture without decoding it (the surface is left untouched).
BOOL ReadImageInfo(ImageSurface* surface, Stream* stream, const WCHAR* name, ImageFileInfo* info, UINT32 tag,
                   ImageLoadOptions* options);
// The metadata of a picture file; null without a codec for its extension or
// when the file's metadata cannot be read. Released through its Release.
ImageMetadata* ReadImageMetadata(const WCHAR* path);
