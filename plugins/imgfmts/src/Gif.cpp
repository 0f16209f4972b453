// GIF through giflib. The first frame decodes to 8 bits with its palette and
// transparent index; later frames are composed over the earlier ones (disposal
// methods honoured) into a 24-bit picture of the logical screen.
#include "plugins/imgfmts/src/Codecs.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <gif_lib.h>

namespace imgfmts {
namespace {


// GIF data is read and written through giflib, with ReadInput and WriteOutput carrying bytes
// between the library and the caller's source or sink by way of UserData. DecodeGif pulls frames
// strictly in file order through NextFrame, which refills one shared Frame, so reaching a later
// frame means decoding every one before it. Frame 0 is copied as palette indices into an 8-bit
// target, while a later frame is painted onto a 0xRRGGBB canvas and leaves as 24-bit. EncodeGif
// goes the other way and writes a single image, reusing the picture's palette where it can and
// quantizing otherwise.
int ReadInput(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* source = static_cast<ByteSource*>(gif->UserData);
    return length > 0 ? static_cast<int>(source->Read(buffer, static_cast<size_t>(length))) : 0;
}

// Lets unique_ptr close the decoder on every return path. Closing also frees the colour maps, so a
// Frame's map must not be used after that.
struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

struct FrameControl {
    int disposal = 0;
    int delay = 0;                          // ms
    // -1 means none, since 0 to 255 are all valid indices.
    int transparent = -1;
};

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    // Borrowed from the GifFileType, not owned. A local map lasts only until the next image
    // descriptor is read, so finish with a frame before calling NextFrame again.
    const ColorMapObject* map = nullptr;
    std::vector<uint8_t> indices;
    FrameControl control;
};

// Reads the next frame (its control extension included). 1 read, 0 end of file, or an error status.
Status NextFrame(GifFileType* gif, Frame& frame, const DecodeRequest& request)
{
    // Starts afresh on each call, so a frame without a control extension gets the defaults rather
    // than its predecessor's values. If several precede an image, the last one wins.
    FrameControl control;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return IMG_E_CORRUPT;
        if (type == TERMINATE_RECORD_TYPE) return 0;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return IMG_E_CORRUPT;
            // ext[0] is the length of the sub-block and the payload starts at ext[1]. A flags byte
            // of 0x09 gives disposal 2 with transparency on; delay bytes 10, 0 are ten hundredths
            // of a second, stored as 100 ms.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                control.disposal = (ext[1] >> 2) & 7;
                control.delay = (ext[2] | ext[3] << 8) * 10;
                control.transparent = (ext[1] & 1) ? ext[4] : -1;
            }
            // The remaining sub-blocks have to be drained until giflib returns null, or the next
            // record type would be read from the middle of this extension.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return IMG_E_CORRUPT;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return IMG_E_CORRUPT;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return IMG_E_CORRUPT;
        const GifImageDesc& d = gif->Image;
        if (d.Width < 1 || d.Height < 1 || !SizeAllowed(d.Width, d.Height)) return IMG_E_CORRUPT;
        frame.left = d.Left; frame.top = d.Top; frame.width = d.Width; frame.height = d.Height;
        frame.map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        frame.control = control;
        frame.indices.assign(static_cast<size_t>(d.Width) * d.Height, 0);
        // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4,
        // then 2, 6, then 1, 3, 5, 7, 9.
        static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        int row = 0;
        for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass) {
            // y is where the line belongs in the picture, while row counts lines in arrival order,
            // so progress rises steadily even when interlaced.
            for (int y = d.Interlace ? start[pass] : 0; y < d.Height; y += d.Interlace ? step[pass] : 1, ++row) {
                if ((row & 63) == 0 && !request.Continue(row, d.Height)) return IMG_E_ABORTED;
                if (DGifGetLine(gif, &frame.indices[static_cast<size_t>(y) * d.Width], d.Width) == GIF_ERROR)
                    return IMG_E_CORRUPT;
            }
        }
        // Neither a local nor a global palette exists. Callers dereference map without a test once
        // 1 is returned.
        if (!frame.map) return IMG_E_CORRUPT;
        return 1;
    }
}

uint32_t MapColour(const ColorMapObject* map, int index)
{
    // A pixel may name an entry beyond a short palette; it becomes black instead of reading past
    // the table.
    if (!map || index >= map->ColorCount) return 0;
    const GifColorType& c = map->Colors[index];
    return static_cast<uint32_t>(c.Red) << 16 | c.Green << 8 | c.Blue;
}

}  // namespace

Status DecodeGif(DecodeCall& call)
{
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&call.source, ReadInput, &error));
    if (!gif) return IMG_E_CORRUPT;
    int screenW = gif->SWidth, screenH = gif->SHeight;
    call.info.width = screenW;
    call.info.height = screenH;
    call.info.bitsPerPixel = 8;
    std::snprintf(call.info.formatText, sizeof call.info.formatText, "GIF");
    if (!SizeAllowed(screenW, screenH)) return IMG_E_CORRUPT;
    // An info request is answered from the header alone, before any frame is read.
    if (call.infoOnly) return 0;
    int wanted = call.request.frame < 0 ? 0 : call.request.frame;

    Frame frame;
    if (wanted == 0) {
        Status r = NextFrame(gif.get(), frame, call.request);
        // NextFrame's 0 means end of file, but 0 from this function means success, so it must be
        // translated and not passed on.
        if (r == 0) return IMG_E_CORRUPT;
        if (r != 1) return r;
        call.info.frameDelay = frame.control.delay;
        // Entries past the file's palette stay black, so every possible index byte has a colour.
        uint32_t palette[256] = {};
        for (int i = 0; i < frame.map->ColorCount && i < 256; ++i) {
            uint32_t c = MapColour(frame.map, i);
            palette[i] = c;  // 0xRRGGBB is the RGBQUAD word
        }
        Status status = call.target->Allocate(screenW, screenH, 8, palette, 256);
        if (status) return status;
        // The first frame may cover only part of the screen. The rest takes the transparent index
        // if there is one, otherwise the file's background index.
        int fill = frame.control.transparent >= 0 ? frame.control.transparent : gif->SBackGroundColor & 255;
        for (int y = 0; y < screenH; ++y) std::memset(call.target->Row(y), fill, static_cast<size_t>(screenW));
        for (int y = 0; y < frame.height; ++y) {
            int sy = frame.top + y;
            // Frames may reach outside the screen and are clipped. With a screen 100 wide, a frame
            // at left 90 and width 20 contributes only columns 90 to 99.
            if (sy < 0 || sy >= screenH) continue;
            uint8_t* out = call.target->Row(sy);
            for (int x = 0; x < frame.width; ++x) {
                int sx = frame.left + x;
                if (sx >= 0 && sx < screenW) out[sx] = frame.indices[static_cast<size_t>(y) * frame.width + x];
            }
        }
        if (frame.control.transparent >= 0) call.target->SetTransparentIndex(frame.control.transparent);
        return 0;
    }

    // Compose frames 0..wanted on the screen in 0xRRGGBB.
    uint32_t background = call.request.background;
    // The request holds red in the low byte, the canvas holds it in bits 16 to 23, so the two are
    // swapped: 0x0000FF becomes 0xFF0000.
    background = (background & 0xFF) << 16 | (background & 0xFF00) | (background >> 16 & 0xFF);
    // The first frame is read before the screen is made: a file without
    // frames allocates nothing, whatever screen size it claims.
    Status first = NextFrame(gif.get(), frame, call.request);
    if (first == 0) return IMG_E_CORRUPT;
    if (first != 1) return first;
    std::vector<uint32_t> screen(static_cast<size_t>(screenW) * screenH, background);
    std::vector<uint32_t> saved;
    for (int n = 0; n <= wanted; ++n) {
        Status r = n == 0 ? first : NextFrame(gif.get(), frame, call.request);
        // The file ended before the wanted frame, which is a bad index and not damage.
        if (r == 0) return IMG_E_FRAMEINDEX;
        if (r != 1) return r;
        // Disposal 3 restores what was there before this frame, so the copy must be taken before
        // drawing.
        if (frame.control.disposal == 3) saved = screen;
        for (int y = 0; y < frame.height; ++y) {
            int sy = frame.top + y;
            if (sy < 0 || sy >= screenH) continue;
            for (int x = 0; x < frame.width; ++x) {
                int sx = frame.left + x;
                int index = frame.indices[static_cast<size_t>(y) * frame.width + x];
                // Transparent pixels leave the earlier frames' colour in place. With no
                // transparency the value is -1, which no index equals.
                if (sx < 0 || sx >= screenW || index == frame.control.transparent) continue;
                screen[static_cast<size_t>(sy) * screenW + sx] = MapColour(frame.map, index);
            }
        }
        // Disposal applies after a frame has been shown, so the wanted frame must leave the loop
        // before its own is carried out.
        if (n == wanted) break;
        if (frame.control.disposal == 2) {
            for (int y = frame.top; y < frame.top + frame.height && y < screenH; ++y)
                for (int x = frame.left; x < frame.left + frame.width && x < screenW; ++x)
                    screen[static_cast<size_t>(y) * screenW + x] = background;
        } else if (frame.control.disposal == 3 && !saved.empty()) {
            // Swapping avoids a second copy. What is left in saved is stale, but the next disposal
            // 3 frame overwrites it before use.
            screen.swap(saved);
        }
    }
    call.info.frameDelay = frame.control.delay;
    Status status = call.target->Allocate(screenW, screenH, 24, nullptr, 0);
    if (status) return status;
    for (int y = 0; y < screenH; ++y) {
        uint8_t* out = call.target->Row(y);
        for (int x = 0; x < screenW; ++x) {
            uint32_t c = screen[static_cast<size_t>(y) * screenW + x];
            // The 24-bit target stores blue first.
            out[3 * x] = c & 0xFF; out[3 * x + 1] = (c >> 8) & 0xFF; out[3 * x + 2] = (c >> 16) & 0xFF;
        }
    }
    return 0;
}

namespace {

int WriteOutput(GifFileType* gif, const GifByteType* data, int length)
{
    auto* sink = static_cast<ByteSink*>(gif->UserData);
    // Returning 0 instead of the length is how giflib learns that the write failed.
    return length > 0 && sink->Write(data, static_cast<size_t>(length)) ? length : 0;
}

}  // namespace

Status EncodeGif(EncodeCall& call)
{
    const PictureSource& pic = call.picture;
    int w = pic.width, h = pic.height;
    // GIF stores dimensions in 16 bits.
    if (w < 1 || h < 1 || w > 65535 || h > 65535) return IMG_E_COLORMODE;
    size_t count = static_cast<size_t>(w) * h;
    std::vector<GifByteType> indices(count);
    GifColorType colours[256] = {};
    int colourCount = 256;
    if (pic.bitsPerPixel <= 8 && pic.palette && pic.colours > 0) {
        colourCount = pic.colours > 256 ? 256 : pic.colours;
        for (int i = 0; i < colourCount; ++i) {
            uint32_t c = pic.palette[i];
            colours[i] = GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8), static_cast<GifByteType>(c)};
        }
        int bits = pic.bitsPerPixel, perByte = 8 / bits;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = pic.Row(y);
            for (int x = 0; x < w; ++x) {
                // Pixels are packed with the leftmost in the highest bits. At 4 bits, x = 0 shifts
                // by 4 and x = 1 by 0; at 1 bit, x = 10 is byte 1 shifted by 5.
                int v = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1 << bits) - 1);
                // An index outside the palette falls back to entry 0.
                indices[static_cast<size_t>(y) * w + x] = static_cast<GifByteType>(v < colourCount ? v : 0);
            }
        }
    } else {
        // The quantizer wants separate red, green and blue planes, while SourcePixel delivers blue
        // first.
        std::vector<GifByteType> r(count), g(count), b(count);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = pic.Row(y);
            for (int x = 0; x < w; ++x) {
                uint8_t c[4];
                SourcePixel(pic, row, x, c);
                size_t i = static_cast<size_t>(y) * w + x;
                b[i] = c[0]; g[i] = c[1]; r[i] = c[2];
            }
        }
        // colourCount goes in as the limit of 256 and comes back as the number of colours actually
        // used.
        if (GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &colourCount, r.data(), g.data(), b.data(),
                              indices.data(), colours) == GIF_ERROR)
            return IMG_E_OUTOFMEMORY;
    }
    // giflib accepts only power-of-two colour maps, so the count is rounded up: 5 colours need 3
    // bits and 8 entries, 200 need 8 bits and 256.
    int bits = 1;
    while ((1 << bits) < colourCount) ++bits;
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    if (!map) return IMG_E_OUTOFMEMORY;
    for (int i = 0; i < colourCount; ++i) map->Colors[i] = colours[i];
    int error = 0;
    GifFileType* gif = EGifOpen(&call.sink, WriteOutput, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return IMG_E_WRITE;
    }
    Status status = 0;
    if (EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_ERROR) {
        status = IMG_E_WRITE;
    } else {
        for (int y = 0; y < h && !status; ++y)
            if (EGifPutLine(gif, &indices[static_cast<size_t>(y) * w], w) == GIF_ERROR) status = IMG_E_WRITE;
    }
    // Closing writes the trailer, so it can fail too; an earlier error is kept.
    if (EGifCloseFile(gif, &error) == GIF_ERROR && !status) status = IMG_E_WRITE;
    // giflib made its own copy for the screen descriptor, so this map is still ours to free.
    GifFreeMapObject(map);
    return status;
}

}  // namespace imgfmts
