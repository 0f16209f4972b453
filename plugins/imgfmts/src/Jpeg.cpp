// JPEG through libjpeg-turbo. Scale, crop and quarter-turn requests are served
// while decoding: the DCT scaling decodes straight at a reduced size, whole rows
// above and below a crop are skipped and columns outside it are not decoded.
#include "plugins/imgfmts/src/Codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#define XMD_H  // INT32 comes from the platform types
#include <jpeglib.h>
#include <jerror.h>

namespace imgfmts {
namespace {


struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    bool endSupplied = false;               // the data ended and an end marker was made up
    bool shortAfterEnd = false;             // ...and the picture's data proved short
};

void OnError(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings (level -1) after the made-up end marker mean that the entropy
// data ran out before the picture was complete.
void OnMessage(j_common_ptr cinfo, int level)
{
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0 && error->endSupplied) error->shortAfterEnd = true;
}

// Source manager over a ByteSource. Where the data ends without an end
// marker one is supplied once, so that a file whose only damage is the
// missing marker decodes; a file that is short of picture data is reported
// (the decoder then warns), not padded.
struct SourceManager {
    jpeg_source_mgr base;
    ByteSource* source;
    JOCTET buffer[32768];
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo)
{
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    size_t got = error->endSupplied ? 0 : src->source->Read(src->buffer, sizeof src->buffer);
    if (got == 0) {
        if (error->endSupplied) ERREXIT(cinfo, JERR_INPUT_EOF);
        error->endSupplied = true;
        src->base.next_input_byte = kEnd;
        src->base.bytes_in_buffer = sizeof kEnd;
        return TRUE;
    }
    src->base.next_input_byte = src->buffer;
    src->base.bytes_in_buffer = got;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    if (count <= 0) return;
    size_t n = static_cast<size_t>(count);
    if (n <= src->base.bytes_in_buffer) {
        src->base.next_input_byte += n;
        src->base.bytes_in_buffer -= n;
        return;
    }
    n -= src->base.bytes_in_buffer;
    src->base.bytes_in_buffer = 0;
    if (!src->source->Skip(n)) ERREXIT(cinfo, JERR_INPUT_EOF);
}

void TermSource(j_decompress_ptr) {}

struct DestinationManager {
    jpeg_destination_mgr base;
    ByteSink* sink;
    bool failed;
    JOCTET buffer[32768];
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
    dst->base.next_output_byte = dst->buffer;
    dst->base.free_in_buffer = sizeof dst->buffer;
}

boolean EmptyOutput(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
    if (!dst->sink->Write(dst->buffer, sizeof dst->buffer)) {
        dst->failed = true;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dst->base.next_output_byte = dst->buffer;
    dst->base.free_in_buffer = sizeof dst->buffer;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
    size_t n = sizeof dst->buffer - dst->base.free_in_buffer;
    if (n && !dst->sink->Write(dst->buffer, n)) {
        dst->failed = true;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// The scale the request asks of a picture of width x height (1.0: full size).
double RequestedScale(int width, int height, const DecodeRequest& request)
{
    const Transform* t = request.transform;
    bool turned = t && (t->quarterTurns & 1);
    double w = turned ? height : width, h = turned ? width : height;
    double need = 1.0;
    int tw = request.targetWidth, th = request.targetHeight;
    if (tw != 0 || th != 0) {
        bool fit = tw < 0 || th < 0;
        double rw = tw ? (tw < 0 ? -tw : tw) / w : 0, rh = th ? (th < 0 ? -th : th) / h : 0;
        if (fit && tw && th) need = rw < rh ? rw : rh;
        else need = rw > rh ? rw : rh;
    } else if (t && t->scale > 0 && t->scale < 1.0) {
        need = t->scale;
    }
    return need;
}

// Eighths (1..8) to decode at, so that the result still serves the request.
int ChooseEighths(int width, int height, const DecodeRequest& request)
{
    double need = RequestedScale(width, height, request);
    if (need >= 1.0) return 8;
    int m = static_cast<int>(need * 8.0);
    if (m < need * 8.0) ++m;
    return m < 1 ? 1 : m > 8 ? 8 : m;
}

// The JPEG thumbnail that an EXIF block (APP1, "Exif\0\0" then the TIFF
// structure) carries in its second directory; false when there is none or
// any of its offsets leaves the block.
bool FindExifThumbnail(const uint8_t* data, size_t size, const uint8_t** thumb, size_t* thumbSize)
{
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return false;
    const uint8_t* tiff = data + 6;
    const size_t n = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return false;
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    if (u16(2) != 42) return false;
    // The first directory only leads to the second.
    uint64_t ifd = u32(4);
    if (ifd + 2 > n) return false;
    const uint64_t entries0 = u16(static_cast<size_t>(ifd));
    const uint64_t next = ifd + 2 + entries0 * 12;
    if (next + 4 > n) return false;
    ifd = u32(static_cast<size_t>(next));
    if (ifd == 0 || ifd + 2 > n) return false;
    const uint64_t entries1 = u16(static_cast<size_t>(ifd));
    if (ifd + 2 + entries1 * 12 > n) return false;
    uint64_t offset = 0, length = 0;
    for (uint64_t i = 0; i < entries1; ++i) {
        const size_t e = static_cast<size_t>(ifd + 2 + i * 12);
        const uint32_t tag = u16(e), type = u16(e + 2);
        const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);   // SHORT or LONG
        if (tag == 0x0201) offset = value;
        if (tag == 0x0202) length = value;
    }
    if (offset == 0 || length < 4 || offset + length > n) return false;
    if (tiff[offset] != 0xFF || tiff[offset + 1] != 0xD8) return false;
    *thumb = tiff + offset;
    *thumbSize = static_cast<size_t>(length);
    return true;
}

// Without its end marker a progressive file must still hold every scan:
// each coefficient of each component refined to its last bit.
bool AllScansRead(const jpeg_decompress_struct& cinfo)
{
    auto* error = reinterpret_cast<const ErrorManager*>(cinfo.err);
    if (!error->endSupplied || !cinfo.progressive_mode || !cinfo.coef_bits) return true;
    for (int c = 0; c < cinfo.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo.coef_bits[c][k] != 0) return false;
    return true;
}

struct Decompressor {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    SourceManager* source = nullptr;
    bool created = false;
    ~Decompressor()
    {
        if (created) jpeg_destroy_decompress(&cinfo);
        delete source;
    }
};

// Places decoded (cropped) row y of width w, height h into the target turned by q quarters.
void PutRow(PictureTarget& target, const uint8_t* row, int y, int w, int h, int q, int bytes)
{
    if (q == 0) {
        std::memcpy(target.Row(y), row, static_cast<size_t>(w) * bytes);
        return;
    }
    if (q == 2) {
        uint8_t* out = target.Row(h - 1 - y);
        for (int x = 0; x < w; ++x) std::memcpy(out + static_cast<size_t>(w - 1 - x) * bytes, row + x * bytes, bytes);
        return;
    }
    // 90 clockwise: (x, y) -> (h - 1 - y, x); 270: (x, y) -> (y, w - 1 - x).
    int column = q == 1 ? h - 1 - y : y;
    for (int x = 0; x < w; ++x) {
        uint8_t* out = target.Row(q == 1 ? x : w - 1 - x) + static_cast<size_t>(column) * bytes;
        std::memcpy(out, row + x * bytes, bytes);
    }
}

bool IsGreyRamp(const PictureSource& picture)
{
    if (picture.bitsPerPixel != 8 || picture.colours != 256 || !picture.palette) return false;
    for (int i = 0; i < 256; ++i)
        if ((picture.palette[i] & 0xFFFFFF) != static_cast<uint32_t>(i) * 0x010101u) return false;
    return true;
}


Status DecodeJpegFile(DecodeCall& call, bool mayUseThumbnail);

// Serves a sized request from the EXIF thumbnail when it has the picture's
// shape and at least the pixels that cover the requested box; false to
// decode the picture.
bool DecodeFromThumbnail(DecodeCall& call, const jpeg_decompress_struct& cinfo, Status* status)
{
    const DecodeRequest& request = call.request;
    const Transform* t = request.transform;
    if (request.targetWidth == 0 || request.targetHeight == 0 || (t && t->crop)) return false;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        const uint8_t* thumb = nullptr;
        size_t thumbSize = 0;
        if (m->marker != JPEG_APP0 + 1 || !FindExifThumbnail(m->data, m->data_length, &thumb, &thumbSize)) continue;
        MemorySource source(thumb, thumbSize);
        DecodeInfo thumbInfo;
        DecodeRequest probe;
        DecodeCall header{source, nullptr, probe, thumbInfo, true};
        if (DecodeJpegFile(header, false) != 0 || thumbInfo.width < 1 || thumbInfo.height < 1) return false;
        const int64_t w = call.info.width, h = call.info.height;
        // The same shape, to within one of the thumbnail's pixels.
        const int64_t skew = static_cast<int64_t>(thumbInfo.width) * h - static_cast<int64_t>(thumbInfo.height) * w;
        if ((skew < 0 ? -skew : skew) > (w > h ? w : h)) return false;
        // Enough pixels to cover the box, not only to fit inside it: thumbnail
        // cells are usually filled by the picture (cut at the long side), and a
        // thumbnail enlarged for that would look blurred beside decoded ones.
        DecodeRequest cover = request;
        cover.targetWidth = request.targetWidth < 0 ? -request.targetWidth : request.targetWidth;
        cover.targetHeight = request.targetHeight < 0 ? -request.targetHeight : request.targetHeight;
        const double need = RequestedScale(call.info.width, call.info.height, cover);
        if (thumbInfo.width + 0.5 < w * need || thumbInfo.height + 0.5 < h * need) return false;
        if (!source.Seek(0)) return false;
        DecodeCall full{source, call.target, call.request, thumbInfo, false};
        *status = DecodeJpegFile(full, false);
        return *status == 0;
    }
    return false;
}

Status DecodeJpegFile(DecodeCall& call, bool mayUseThumbnail)
{
    Decompressor d;
    jpeg_decompress_struct& cinfo = d.cinfo;
    cinfo.err = jpeg_std_error(&d.error.base);
    d.error.base.error_exit = OnError;
    d.error.base.emit_message = OnMessage;
    if (setjmp(d.error.jump)) return IMG_E_CORRUPT;
    jpeg_create_decompress(&cinfo);
    d.created = true;
    cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
    d.source = new SourceManager;
    d.source->source = &call.source;
    d.source->base.init_source = InitSource;
    d.source->base.fill_input_buffer = FillInput;
    d.source->base.skip_input_data = SkipInput;
    d.source->base.resync_to_restart = jpeg_resync_to_restart;
    d.source->base.term_source = TermSource;
    d.source->base.bytes_in_buffer = 0;
    d.source->base.next_input_byte = nullptr;
    cinfo.src = &d.source->base;
    const bool sized = call.request.targetWidth != 0 && call.request.targetHeight != 0;
    if (mayUseThumbnail && !call.infoOnly && sized) jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);

    jpeg_read_header(&cinfo, TRUE);
    call.info.width = static_cast<int>(cinfo.image_width);
    call.info.height = static_cast<int>(cinfo.image_height);
    bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    call.info.bitsPerPixel = grey ? 8 : 24;
    call.info.frameCount = 1;
    std::snprintf(call.info.formatText, sizeof call.info.formatText, "JPEG%s%s",
                  cinfo.progressive_mode ? ", progressive" : "", grey ? ", grey" : "");
    if (call.infoOnly) return 0;
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) return IMG_E_CMYK;
    if (static_cast<int64_t>(cinfo.image_width) * cinfo.image_height > (int64_t{1} << 28)) return IMG_E_OUTOFMEMORY;
    if (mayUseThumbnail && sized && call.target) {
        Status fromThumbnail = 0;
        if (DecodeFromThumbnail(call, cinfo, &fromThumbnail)) return 0;
    }

    const DecodeRequest& request = call.request;
    Transform* t = request.transform;
    int quarter = t ? (t->quarterTurns & 3) : 0;
    int eighths = ChooseEighths(call.info.width, call.info.height, request);
    if (t && t->crop && t->cropRight > t->cropLeft && t->cropBottom > t->cropTop) {
        // A crop smaller than the picture: the wanted size relates to the crop.
        DecodeRequest cropped = request;
        eighths = ChooseEighths(t->cropRight - t->cropLeft, t->cropBottom - t->cropTop, cropped);
    }
    cinfo.scale_num = static_cast<unsigned>(eighths);
    cinfo.scale_denom = 8;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    cinfo.dct_method = JDCT_ISLOW;
    if (eighths < 8) cinfo.do_fancy_upsampling = FALSE;
    jpeg_calc_output_dimensions(&cinfo);
    int outW = static_cast<int>(cinfo.output_width), outH = static_cast<int>(cinfo.output_height);

    // The crop in output pixels.
    int left = 0, top = 0, right = outW, bottom = outH;
    if (t && t->crop) {
        auto scaled = [&](int v, int full, int out) {
            int64_t r = static_cast<int64_t>(v) * out / (full ? full : 1);
            return static_cast<int>(r < 0 ? 0 : r > out ? out : r);
        };
        left = scaled(t->cropLeft, call.info.width, outW);
        right = scaled(t->cropRight, call.info.width, outW);
        top = scaled(t->cropTop, call.info.height, outH);
        bottom = scaled(t->cropBottom, call.info.height, outH);
        if (right <= left || bottom <= top) return IMG_E_CORRUPT;
        t->cropped = true;
    }
    int w = right - left, h = bottom - top;
    int targetW = quarter & 1 ? h : w, targetH = quarter & 1 ? w : h;
    if (!SizeAllowed(targetW, targetH)) return IMG_E_OUTOFMEMORY;
    if (call.target == nullptr) return IMG_E_COLORMODE;

    static const uint32_t* const noPalette = nullptr;
    uint32_t greyPalette[256];
    for (int i = 0; i < 256; ++i) greyPalette[i] = static_cast<uint32_t>(i) * 0x010101u;
    Status status = call.target->Allocate(targetW, targetH, grey ? 8 : 24, grey ? greyPalette : noPalette, grey ? 256 : 0);
    if (status) return status;

    jpeg_start_decompress(&cinfo);
    if (d.error.shortAfterEnd || !AllScansRead(cinfo)) return IMG_E_CORRUPT;   // a progressive file cut short
    JDIMENSION xoffset = static_cast<JDIMENSION>(left), cropWidth = static_cast<JDIMENSION>(w);
    if (left > 0 || right < outW) jpeg_crop_scanline(&cinfo, &xoffset, &cropWidth);
    int skipColumns = left - static_cast<int>(xoffset);
    int bytes = grey ? 1 : 3;
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                  cropWidth * bytes, 1);
    if (top > 0) jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(top));
    for (int y = 0; y < h; ++y) {
        if ((y & 15) == 0 && !request.Continue(y, h)) return IMG_E_ABORTED;
        if (jpeg_read_scanlines(&cinfo, buffer, 1) != 1 || d.error.shortAfterEnd) return IMG_E_CORRUPT;
        PutRow(*call.target, buffer[0] + skipColumns * bytes, y, w, h, quarter, bytes);
    }
    // Rows below a crop are not decoded; the file is abandoned here.
    return 0;
}

}  // namespace

Status DecodeJpeg(DecodeCall& call) { return DecodeJpegFile(call, true); }

Status EncodeJpeg(EncodeCall& call)
{
    const PictureSource& picture = call.picture;
    if (picture.width < 1 || picture.height < 1) return IMG_E_COLORMODE;
    volatile bool grey = IsGreyRamp(picture);   // read after setjmp
    jpeg_compress_struct cinfo;
    ErrorManager error;
    DestinationManager* dest = new DestinationManager;
    std::vector<uint8_t> row(static_cast<size_t>(picture.width) * 3);
    cinfo.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnError;
    error.base.emit_message = OnMessage;
    if (setjmp(error.jump)) {
        bool writeFailed = dest->failed;
        jpeg_destroy_compress(&cinfo);
        delete dest;
        return writeFailed ? IMG_E_WRITE : IMG_E_CORRUPT;
    }
    jpeg_create_compress(&cinfo);
    dest->sink = &call.sink;
    dest->failed = false;
    dest->base.init_destination = InitDestination;
    dest->base.empty_output_buffer = EmptyOutput;
    dest->base.term_destination = TermDestination;
    cinfo.dest = &dest->base;
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    int quality = call.quality < 1 ? 1 : call.quality > 100 ? 100 : call.quality;
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (quality >= 90) {
        // Full chroma resolution for high qualities.
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (call.exif && !call.exif->empty() && call.exif->size() + 6 <= 65533) {
        std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), call.exif->begin(), call.exif->end());
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* src = picture.Row(y);
        JSAMPROW rows[1];
        if (grey) {
            rows[0] = const_cast<JSAMPLE*>(src);
        } else if (picture.bitsPerPixel == 24) {
            rows[0] = const_cast<JSAMPLE*>(src);
        } else {
            for (int x = 0; x < picture.width; ++x) {
                uint8_t c[4];
                SourcePixel(picture, src, x, c);
                row[3 * x] = c[0]; row[3 * x + 1] = c[1]; row[3 * x + 2] = c[2];
            }
            rows[0] = row.data();
        }
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    delete dest;
    return 0;
}

}  // namespace imgfmts
