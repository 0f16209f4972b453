// PNG through libpng: every colour type decodes to 24-bit B, G, R, or to 32-bit
// with alpha when the file has an alpha channel or transparency.
#include "plugins/imgfmts/src/Codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace imgfmts {
namespace {


// libpng requires that its error handler never returns, so this jumps to the setjmp point of the
// decoder or encoder, which turns the error into a status.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep data, png_size_t length)
{
    auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
    if (!source->ReadExact(data, length)) png_error(png, "truncated");
}

// Reached through libpng's I/O pointer; the flag lets the encoder tell a refused write from an
// error raised by libpng itself.
struct WriteState {
    ByteSink* sink;
    bool failed;
};

void WriteData(png_structp png, png_bytep data, png_size_t length)
{
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (!state->sink->Write(data, length)) {
        state->failed = true;
        png_error(png, "write");
    }
}

// Does nothing, but has to be supplied: given a null flush function, libpng falls back to its own,
// which treats the I/O pointer as a FILE.
void FlushData(png_structp) {}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Runs on every return from DecodePng, including the one after a longjmp. The info pointer is
    // passed only if it was created, and a null png is accepted by libpng.
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

// Reads the header, sets up transformations that bring every colour type to B, G, R or B, G, R, A,
// and lets libpng write straight into the target's rows. Any libpng error after the setjmp, a
// short read included, ends as IMG_E_CORRUPT.
Status DecodePng(DecodeCall& call)
{
    Reader r;
    std::vector<uint8_t> row;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!r.png) return IMG_E_OUTOFMEMORY;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return IMG_E_OUTOFMEMORY;
    if (setjmp(png_jmpbuf(r.png))) return IMG_E_CORRUPT;
    png_set_read_fn(r.png, &call.source, ReadData);
    // Larger sides make libpng raise an error while it reads the header, before call.info is
    // filled.
    png_set_user_limits(r.png, static_cast<png_uint_32>(kMaxSide), static_cast<png_uint_32>(kMaxSide));
    png_set_chunk_malloc_max(r.png, 64u << 20);
    // The ancillary chunks other than transparency carry nothing the decoder
    // uses; libpng would allocate (and clear) what a text chunk's length
    // claims before finding the file short. Ignored chunks are skipped by
    // reading through them.
    static const png_byte kIgnored[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                       "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    // Each entry is a four-letter name and a zero byte; the literal's own terminator completes the
    // last one, so 85 bytes give 17 chunks.
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kIgnored, static_cast<int>(sizeof kIgnored / 5));
    png_read_info(r.png, r.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    // Decided before the transformations are set, since transparency in a tRNS chunk becomes a
    // fourth channel only through them.
    bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS);
    call.info.width = static_cast<int>(width);
    call.info.height = static_cast<int>(height);
    call.info.bitsPerPixel = alpha ? 32 : 24;
    call.info.frameCount = 1;
    std::snprintf(call.info.formatText, sizeof call.info.formatText, "PNG, %d bits%s", depth * png_get_channels(r.png, r.info),
                  interlace != PNG_INTERLACE_NONE ? ", interlaced" : "");
    if (!SizeAllowed(width, height)) return IMG_E_CORRUPT;
    if (call.infoOnly) return 0;

    if (depth == 16) png_set_strip_16(r.png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    // Must come before png_read_update_info. An interlaced file takes several passes over the same
    // rows, each adding pixels, so Row(y) has to keep what earlier passes wrote.
    int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    int channels = png_get_channels(r.png, r.info);
    // The rows are allocated for 3 or 4 bytes a pixel, so a different channel count must stop
    // here, before libpng writes to them.
    if (channels != (alpha ? 4 : 3)) return IMG_E_COLORMODE;

    Status status = call.target->Allocate(static_cast<int>(width), static_cast<int>(height), alpha ? 32 : 24, nullptr, 0);
    if (status) return status;
    call.target->SetAlpha(alpha);
    int h = static_cast<int>(height);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y) {
            // Progress counts rows over all passes: with 7 passes of 100 rows, row 32 of pass 2
            // reports 232 of 700.
            if ((y & 31) == 0 && !call.request.Continue(pass * h + y, passes * h)) return IMG_E_ABORTED;
            png_read_row(r.png, call.target->Row(y), nullptr);
        }
    }
    // Reads on to the end chunk, so a file cut off after its last row still fails although its
    // pixels are already in the target.
    png_read_end(r.png, nullptr);
    return 0;
}

// Writes palette pictures of up to 8 bits as indexed PNG at their own depth; the others go pixel
// by pixel through SourcePixel to 8-bit RGB, or RGBA when they carry alpha.
Status EncodePng(EncodeCall& call)
{
    const PictureSource& pic = call.picture;
    if (pic.width < 1 || pic.height < 1) return IMG_E_COLORMODE;
    bool indexed = pic.bitsPerPixel <= 8 && pic.palette && pic.colours > 0;
    bool alpha = pic.bitsPerPixel == 32 && pic.hasAlpha;
    int channels = alpha ? 4 : 3;
    // Made before the setjmp, so that the error return still destroys it.
    std::vector<uint8_t> row(static_cast<size_t>(pic.width) * channels);
    std::vector<png_color> palette;
    WriteState state{&call.sink, false};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return IMG_E_OUTOFMEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return IMG_E_OUTOFMEMORY;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return state.failed ? IMG_E_WRITE : IMG_E_CORRUPT;
    }
    png_set_write_fn(png, &state, WriteData, FlushData);
    if (indexed) {
        // PNG allows no more entries than the depth can index: 256 colours at 4 bits are cut to
        // 16.
        int count = pic.colours > (1 << pic.bitsPerPixel) ? 1 << pic.bitsPerPixel : pic.colours;
        for (int i = 0; i < count; ++i) {
            uint32_t c = pic.palette[i];
            palette.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
        }
        png_set_IHDR(png, info, static_cast<png_uint_32>(pic.width), static_cast<png_uint_32>(pic.height), pic.bitsPerPixel,
                     PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette.data(), count);
    } else {
        png_set_IHDR(png, info, static_cast<png_uint_32>(pic.width), static_cast<png_uint_32>(pic.height), 8,
                     alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    png_write_info(png, info);
    for (int y = 0; y < pic.height; ++y) {
        const uint8_t* src = pic.Row(y);
        if (indexed) {
            // Indexed rows are already packed as PNG wants them. Only the used bytes are copied,
            // without stride padding: 10 pixels at 4 bits take 5 bytes.
            std::memcpy(row.data(), src, (static_cast<size_t>(pic.width) * pic.bitsPerPixel + 7) / 8);
        } else {
            for (int x = 0; x < pic.width; ++x) {
                uint8_t c[4];
                SourcePixel(pic, src, x, c);
                uint8_t* o = &row[static_cast<size_t>(x) * channels];
                // SourcePixel answers in B, G, R, A order, while PNG stores red first.
                o[0] = c[2]; o[1] = c[1]; o[2] = c[0];
                if (alpha) o[3] = c[3];
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace imgfmts
