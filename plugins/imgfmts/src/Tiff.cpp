// TIFF through libtiff: every page is read as RGBA (libtiff's converter serves
// the photometric and compression variants it knows) into 24- or 32-bit pixels
// with straight alpha. As for every format, the pixels come in the order the
// file stores them: the orientation tag is metadata, never applied here.
#include "plugins/imgfmts/src/Codecs.h"

#include <climits>
#include <cstdio>
#include <memory>

#include <tiffio.h>

namespace imgfmts {
namespace {


tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    return size > 0 ? static_cast<tmsize_t>(static_cast<ByteSource*>(handle)->Read(buffer, static_cast<size_t>(size))) : 0;
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<ByteSource*>(handle);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->Tell() : static_cast<uint64_t>(source->Size());
    if (whence == SEEK_END && source->Size() < 0) return static_cast<toff_t>(-1);
    uint64_t target = base + offset;
    if (!source->Seek(target)) return static_cast<toff_t>(-1);
    return target;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle)
{
    int64_t size = static_cast<ByteSource*>(handle)->Size();
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct RgbaImage {
    TIFFRGBAImage image{};
    bool begun = false;
    ~RgbaImage() { if (begun) TIFFRGBAImageEnd(&image); }
};

// libtiff's RGBA converter gives colour premultiplied by alpha, except for
// grey with unassociated alpha, which it passes as it stands.
bool DeliversPremultiplied(const TIFFRGBAImage& image)
{
    if (image.alpha == EXTRASAMPLE_ASSOCALPHA) return true;
    const bool grey = image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE;
    return image.alpha == EXTRASAMPLE_UNASSALPHA && !grey;
}

uint8_t Unpremultiply(uint32_t colour, uint32_t alpha)
{
    if (alpha == 0) return 0;
    uint32_t v = (colour * 255 + alpha / 2) / alpha;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

Status DecodeTiff(DecodeCall& call)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return IMG_E_OUTOFMEMORY;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxPixels * 4));
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("picture", "rm", &call.source, ReadProc, WriteProc, SeekProc,
                                                            CloseProc, SizeProc, MapProc, UnmapProc, options));
    TIFFOpenOptionsFree(options);
    if (!tif) return IMG_E_CORRUPT;
    int frame = call.request.frame < 0 ? 0 : call.request.frame;
    if (frame > 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(frame))) return IMG_E_FRAMEINDEX;
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    // Both counts are 16-bit words of the file: their product is taken unsigned
    // (as int it overflows), and a pixel wider than an int counts is no picture.
    const uint32_t pixelBits = uint32_t{samples} * bits;
    if (pixelBits > static_cast<uint32_t>(INT_MAX)) return IMG_E_CORRUPT;
    call.info.width = static_cast<int>(width);
    call.info.height = static_cast<int>(height);
    call.info.bitsPerPixel = static_cast<int>(pixelBits);
    call.info.frameCount = TIFFNumberOfDirectories(tif.get());
    std::snprintf(call.info.formatText, sizeof call.info.formatText, "TIFF, %d bits%s", call.info.bitsPerPixel,
                  sampleFormat == SAMPLEFORMAT_IEEEFP ? ", floating point" : "");
    if (!SizeAllowed(width, height)) return IMG_E_CORRUPT;
    if (call.infoOnly) return 0;
    // Floating-point and complex samples are colour models the converter lacks.
    if (sampleFormat == SAMPLEFORMAT_IEEEFP || sampleFormat == SAMPLEFORMAT_COMPLEXINT ||
        sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP)
        return IMG_E_COLORMODE;
    char message[1024];
    RgbaImage rgba;
    if (!TIFFRGBAImageOK(tif.get(), message) || !TIFFRGBAImageBegin(&rgba.image, tif.get(), 0, message))
        return IMG_E_CORRUPT;
    rgba.begun = true;
    rgba.image.req_orientation = rgba.image.orientation;   // as stored: no flips
    const bool alpha = rgba.image.alpha != 0;
    const bool premultiplied = DeliversPremultiplied(rgba.image);
    if (!call.request.Continue(0, 1)) return IMG_E_ABORTED;
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    if (!TIFFRGBAImageGet(&rgba.image, raster.data(), width, height)) return IMG_E_CORRUPT;
    if (!call.request.Continue(1, 2)) return IMG_E_ABORTED;
    int w = static_cast<int>(width), h = static_cast<int>(height);
    Status status = call.target->Allocate(w, h, alpha ? 32 : 24, nullptr, 0);
    if (status) return status;
    call.target->SetAlpha(alpha);
    for (int y = 0; y < h; ++y) {
        uint8_t* out = call.target->Row(y);
        const uint32_t* in = &raster[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            uint32_t v = in[x];
            uint8_t* o = out + x * (alpha ? 4 : 3);
            if (premultiplied) {
                const uint32_t a = TIFFGetA(v);
                o[0] = Unpremultiply(TIFFGetB(v), a);
                o[1] = Unpremultiply(TIFFGetG(v), a);
                o[2] = Unpremultiply(TIFFGetR(v), a);
            } else {
                o[0] = static_cast<uint8_t>(TIFFGetB(v));
                o[1] = static_cast<uint8_t>(TIFFGetG(v));
                o[2] = static_cast<uint8_t>(TIFFGetR(v));
            }
            if (alpha) o[3] = static_cast<uint8_t>(TIFFGetA(v));
        }
    }
    return 0;
}

}  // namespace imgfmts
