/*
 * Builds small pictures in memory as starting inputs for fuzzing picture readers. PictureSeeds
 * picks a branch by format name and returns named byte blocks; WritePictureSeeds hands them to a
 * SeedWriter, which makes files of them. JPEG, BMP, GIF and PNG go from a generated MemoryPicture
 * through the program's own encoders, TIFF through libtiff and a scratch file, and the other
 * formats are put together byte by byte. A builder that fails returns no bytes and its seed is
 * left out, and an unknown format gives an empty list.
 */
#include "fuzz/targets/PictureSeeds.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "plugins/imgfmts/src/Codecs.h"

namespace fuzz {
namespace {

using imgfmts::MemoryPicture;

// A w x h picture at bpp 8 (with palette), 24 or 32 (with alpha).
MemoryPicture Picture(int w, int h, int bpp)
{
    MemoryPicture p;
    std::vector<uint32_t> palette;
    // Gives 2 entries at 1 bit and 256 at 8. The mask is needed at the top end: from entry 254 on
    // the product no longer fits in 24 bits.
    if (bpp <= 8)
        for (int i = 0; i < (1 << bpp); ++i) palette.push_back(static_cast<uint32_t>(i * 0x010305) & 0xFFFFFF);
    p.Allocate(w, h, bpp, palette.empty() ? nullptr : palette.data(), static_cast<int>(palette.size()));
    p.hasAlpha = bpp == 32;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = p.Row(y);
        for (int x = 0; x < w; ++x) {
            switch (bpp) {
            case 8: row[x] = static_cast<uint8_t>(x + 3 * y); break;
            case 24: row[3 * x] = 0x80; row[3 * x + 1] = static_cast<uint8_t>(16 * y); row[3 * x + 2] = static_cast<uint8_t>(16 * x); break;
            case 32:
                row[4 * x] = 0x40; row[4 * x + 1] = static_cast<uint8_t>(16 * y);
                row[4 * x + 2] = static_cast<uint8_t>(16 * x); row[4 * x + 3] = static_cast<uint8_t>(x * y);
                break;
            // Pictures of 1 bit land here, so their rows stay as Allocate left them.
            default: break;
            }
        }
    }
    return p;
}

std::vector<uint8_t> Encoded(imgfmts::EncodeFn encode, const MemoryPicture& picture, int quality = 85,
                             const std::vector<uint8_t>* exif = nullptr)
{
    imgfmts::VectorSink sink;
    imgfmts::PictureSource source = picture.AsSource();
    imgfmts::EncodeCall call{sink, source, quality, exif};
    return encode(call) == 0 ? sink.bytes : std::vector<uint8_t>();
}

void Be16(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v >> 8)); out.push_back(static_cast<uint8_t>(v)); }
void Be32(std::vector<uint8_t>& out, uint32_t v) { Be16(out, v >> 16); Be16(out, v & 0xFFFF); }
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A little-endian EXIF block (TIFF header onwards) with Orientation, Software
// and a UserComment in the EXIF directory.
std::vector<uint8_t> ExifBlock()
{
    std::vector<uint8_t> e = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto le16 = [&](uint32_t v) { e.push_back(static_cast<uint8_t>(v)); e.push_back(static_cast<uint8_t>(v >> 8)); };
    auto le32 = [&](uint32_t v) { le16(v & 0xFFFF); le16(v >> 16); };
    // IFD0 at 8: 3 entries, then the next-IFD word; data after it.
    const uint32_t ifd0End = 8 + 2 + 3 * 12 + 4;     // 50
    // Offsets count from the first byte of the block and are written before the data they point
    // to, so a new entry or a longer string shifts all of them: the directory ends at 8 + 2 + 36 +
    // 4 = 50, the string takes 6 bytes, the EXIF directory starts at 56 and the comment at 56 + 18
    // = 74.
    const uint32_t software = ifd0End;               // "fuzz\0" (5 bytes) + pad
    const uint32_t exifIfd = software + 6;           // 56
    le16(3);
    // An entry has a four-byte value field. A 16-bit value fills only its first half, so a zero
    // word pads it; without that the later entries would be out of step.
    le16(0x0112); le16(3); le32(1); le16(6); le16(0);            // Orientation 6
    le16(0x0131); le16(2); le32(5); le32(software);              // Software
    le16(0x8769); le16(4); le32(1); le32(exifIfd);               // EXIF IFD
    le32(0);
    for (char c : std::string("fuzz")) e.push_back(static_cast<uint8_t>(c));
    e.push_back(0); e.push_back(0);
    const uint32_t comment = exifIfd + 2 + 12 + 4;
    le16(1);
    le16(0x9286); le16(7); le32(16); le32(comment);              // UserComment
    le32(0);
    // The explicit length carries the text past its embedded zeros: 8 bytes naming the character
    // code and 8 of text, the 16 that the entry above announces.
    for (char c : std::string("ASCII\0\0\0<b>t</b>x", 16)) e.push_back(static_cast<uint8_t>(c));
    return e;
}

// A camera's EXIF block: an empty first directory and a second one that
// points at the JPEG thumbnail stored after it.
std::vector<uint8_t> ThumbnailExifBlock(const std::vector<uint8_t>& thumb)
{
    std::vector<uint8_t> e = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto le16 = [&](uint32_t v) { e.push_back(static_cast<uint8_t>(v)); e.push_back(static_cast<uint8_t>(v >> 8)); };
    auto le32 = [&](uint32_t v) { le16(v & 0xFFFF); le16(v >> 16); };
    // The empty directory is only a 2-byte count and a 4-byte link, so the next one starts at 8 +
    // 2 + 4 = 14.
    le16(0);
    le32(14);
    le16(3);
    le16(0x0103); le16(3); le32(1); le16(6); le16(0);            // Compression: JPEG
    // The thumbnail follows the second directory directly, at 14 + 2 + 36 + 4 = 56, so nothing may
    // be added between them without changing this sum.
    le16(0x0201); le16(4); le32(1); le32(14 + 2 + 3 * 12 + 4);   // the thumbnail's offset
    le16(0x0202); le16(4); le32(1); le32(static_cast<uint32_t>(thumb.size()));
    le32(0);
    e.insert(e.end(), thumb.begin(), thumb.end());
    return e;
}

// Lets libtiff write the pages to a scratch file, then reads the file back and removes it. The
// file has one fixed name, so two calls must not overlap. The result is empty if the file cannot
// be opened.
std::vector<uint8_t> Tiff(int w, int h, int samples, int pages, int compression, bool big = false)
{
    const std::string path = ScratchDirectory() + "/seed.tif";
    TIFF* tif = TIFFOpen(path.c_str(), big ? "w8" : "w");
    if (!tif) return {};
    for (int page = 0; page < pages; ++page) {
        // The tags are set again for each page, because TIFFWriteDirectory finishes the current
        // directory and starts an empty one.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        // RGB accounts for three samples, so the fourth has to be declared as alpha.
        if (samples == 4) {
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        // Two rows a strip give even these small pictures several strips: 5 rows make strips of 2,
        // 2 and 1.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "fuzz seeds");
        std::vector<uint8_t> row(static_cast<size_t>(w) * samples);
        for (int y = 0; y < h; ++y) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 9 + y * 5 + page);
            TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
}

std::vector<uint8_t> Pcx(int bits, int planes, int w, int h)
{
    // A line of one plane is rounded up to whole bytes and then to an even count: 20 pixels of 1
    // bit need 3 bytes and get 4.
    int lineBytes = (w * bits + 7) / 8;
    lineBytes += lineBytes & 1;
    std::vector<uint8_t> f(128, 0);
    f[0] = 0x0A; f[1] = 5; f[2] = 1; f[3] = static_cast<uint8_t>(bits);
    f[8] = static_cast<uint8_t>(w - 1); f[10] = static_cast<uint8_t>(h - 1);
    f[65] = static_cast<uint8_t>(planes); f[66] = static_cast<uint8_t>(lineBytes);
    for (int i = 0; i < 48; ++i) f[16 + i] = static_cast<uint8_t>(i * 5);
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < planes; ++p) {
            // The first half of a line is one run, a count byte with the top two bits set and then
            // the value; the rest are single bytes. With 4 bytes a line that is 0xC2, the value,
            // 2, 3. The mask 0x3F below keeps single bytes from looking like a count.
            f.push_back(0xC0 | static_cast<uint8_t>(lineBytes / 2));
            f.push_back(static_cast<uint8_t>(y * 7 + p));
            for (int x = lineBytes / 2; x < lineBytes; ++x) f.push_back(static_cast<uint8_t>(x & 0x3F));
        }
    if (bits == 8 && planes == 1) {
        f.push_back(0x0C);
        for (int i = 0; i < 768; ++i) f.push_back(static_cast<uint8_t>(i));
    }
    return f;
}

std::vector<uint8_t> Psd(int channels, int w, int h, int mode, bool packed)
{
    std::vector<uint8_t> f = Text("8BPS");
    Be16(f, 1);
    f.resize(f.size() + 6, 0);
    Be16(f, static_cast<uint32_t>(channels));
    Be32(f, static_cast<uint32_t>(h));
    Be32(f, static_cast<uint32_t>(w));
    Be16(f, 8);
    Be16(f, static_cast<uint32_t>(mode));
    if (mode == 2) {
        Be32(f, 768);
        for (int i = 0; i < 768; ++i) f.push_back(static_cast<uint8_t>(i));
    } else {
        Be32(f, 0);
    }
    Be32(f, 0);  // image resources
    Be32(f, 0);  // layers
    Be16(f, packed ? 1 : 0);
    if (!packed) {
        for (int i = 0; i < channels * w * h; ++i) f.push_back(static_cast<uint8_t>(i * 3));
        return f;
    }
    // Packed data starts with a table of the packed length of each row, for all channels together,
    // and the rows come after it. Each row here is one run, so each length is 2.
    for (int i = 0; i < channels * h; ++i) Be16(f, 2);
    for (int i = 0; i < channels * h; ++i) {
        // In PackBits a byte n above 128 repeats the next byte 257 - n times: a width of 5 gives
        // 252. This holds for widths from 2 to 128.
        f.push_back(static_cast<uint8_t>(257 - w));   // a run of w
        f.push_back(static_cast<uint8_t>(i * 11));
    }
    return f;
}

std::vector<uint8_t> Pcd()
{
    // The picture data starts at 0x2000 and takes one and a half bytes a pixel, 192 * 128 * 3 / 2
    // = 36864, which makes 45056 bytes in all.
    std::vector<uint8_t> f(0x2000 + 192 * 128 * 3 / 2, 0x80);
    std::memcpy(&f[0x800], "PCD_IPI", 7);
    f[0x0E02] = 0;
    for (size_t i = 0x2000; i < f.size(); i += 7) f[i] = static_cast<uint8_t>(i);
    return f;
}

}  // namespace

void WritePictureSeeds(const std::string& format, SeedWriter& seeds)
{
    for (const auto& [name, bytes] : PictureSeeds(format)) seeds.Add(name, bytes);
}

NamedFiles PictureSeeds(const std::string& format)
{
    using namespace imgfmts;
    struct Files {
        NamedFiles list;
        void Add(const std::string& name, const std::vector<uint8_t>& bytes)
        {
            if (!bytes.empty()) list.emplace_back(name, bytes);
        }
    } seeds;
    if (format == "jpg") {
        seeds.Add("rgb.jpg", Encoded(EncodeJpeg, Picture(16, 16, 24)));
        seeds.Add("odd.jpg", Encoded(EncodeJpeg, Picture(33, 17, 24), 60));
        seeds.Add("grey.jpg", Encoded(EncodeJpeg, Picture(9, 20, 8)));
        const std::vector<uint8_t> exif = ExifBlock();
        seeds.Add("exif.jpg", Encoded(EncodeJpeg, Picture(24, 8, 24), 75, &exif));
        const std::vector<uint8_t> thumbnail = ThumbnailExifBlock(Encoded(EncodeJpeg, Picture(64, 48, 24)));
        seeds.Add("thumbnail.jpg", Encoded(EncodeJpeg, Picture(256, 192, 24), 75, &thumbnail));
    } else if (format == "bmp") {
        seeds.Add("rgb.bmp", Encoded(EncodeBmp, Picture(7, 5, 24)));
        seeds.Add("palette.bmp", Encoded(EncodeBmp, Picture(9, 4, 8)));
        seeds.Add("alpha.bmp", Encoded(EncodeBmp, Picture(3, 6, 32)));
        seeds.Add("mono.bmp", Encoded(EncodeBmp, Picture(17, 3, 1)));
    } else if (format == "gif") {
        seeds.Add("palette.gif", Encoded(EncodeGif, Picture(12, 9, 8)));
        seeds.Add("rgb.gif", Encoded(EncodeGif, Picture(5, 5, 24)));
    } else if (format == "png") {
        seeds.Add("rgb.png", Encoded(EncodePng, Picture(8, 8, 24)));
        seeds.Add("alpha.png", Encoded(EncodePng, Picture(5, 7, 32)));
        seeds.Add("palette.png", Encoded(EncodePng, Picture(11, 3, 8)));
    } else if (format == "wbmp") {
        // Two zero bytes, then width 12 and height 3. A row of 12 one-bit pixels takes 2 bytes, so
        // 6 bytes of data follow.
        std::vector<uint8_t> w = {0, 0, 12, 3};
        for (int i = 0; i < 6; ++i) w.push_back(static_cast<uint8_t>(0x5A ^ i));
        seeds.Add("small.wbmp", w);
        // The width needs two bytes of 7 bits each, the top bit marking that more follow: 0x81
        // 0x00 is 1 * 128 + 0 = 128. Two rows of 16 bytes make the 32 below.
        std::vector<uint8_t> wide = {0, 0, 0x81, 0x00, 2};
        wide.resize(wide.size() + 32, 0xF0);
        seeds.Add("wide.wbmp", wide);
    } else if (format == "pcx") {
        seeds.Add("palette.pcx", Pcx(8, 1, 6, 4));
        seeds.Add("rgb.pcx", Pcx(8, 3, 5, 3));
        seeds.Add("ega.pcx", Pcx(1, 4, 16, 2));
        seeds.Add("mono.pcx", Pcx(1, 1, 20, 3));
    } else if (format == "pcd") {
        seeds.Add("base16.pcd", Pcd());
    } else if (format == "psd") {
        seeds.Add("rgb.psd", Psd(3, 4, 2, 3, false));
        seeds.Add("grey-packed.psd", Psd(1, 5, 3, 1, true));
        seeds.Add("rgba-packed.psd", Psd(4, 3, 3, 3, true));
        seeds.Add("indexed.psd", Psd(1, 4, 4, 2, false));
    } else if (format == "pgm") {
        std::vector<uint8_t> p5 = Text("P5\n# grey\n4 3\n255\n");
        for (int i = 0; i < 12; ++i) p5.push_back(static_cast<uint8_t>(i * 20));
        seeds.Add("grey.pgm", p5);
        // A maximum above 255 means two bytes a sample: 2 * 2 pixels * 3 samples * 2 = 24 bytes.
        std::vector<uint8_t> p6 = Text("P6 2 2 65535\n");
        for (int i = 0; i < 24; ++i) p6.push_back(static_cast<uint8_t>(i * 10));
        seeds.Add("deep.ppm", p6);
        seeds.Add("ascii.ppm", Text("P3\n2 1\n15\n15 0 0  0 15 7\n"));
        seeds.Add("ascii.pgm", Text("P2 3 1 9 0 4 9\n"));
        seeds.Add("ascii.pbm", Text("P1\n5 2\n1 0 1 0 1\n0 1 0 1 0\n"));
        std::vector<uint8_t> p4 = Text("P4\n10 2\n");
        // Each row of 10 pixels takes 2 bytes, the last 6 bits being padding, so two rows make 4
        // bytes.
        for (uint8_t b : {0xAA, 0xC0, 0x55, 0x40}) p4.push_back(b);
        seeds.Add("mono.pbm", p4);
    } else if (format == "tif") {
        seeds.Add("rgb-lzw.tif", Tiff(6, 5, 3, 1, COMPRESSION_LZW));
        seeds.Add("grey.tif", Tiff(7, 3, 1, 1, COMPRESSION_NONE));
        seeds.Add("rgba-deflate.tif", Tiff(4, 4, 4, 1, COMPRESSION_ADOBE_DEFLATE));
        seeds.Add("pages.tif", Tiff(3, 3, 3, 3, COMPRESSION_PACKBITS));
        seeds.Add("big.tif", Tiff(5, 2, 3, 1, COMPRESSION_NONE, true));
    }
    return seeds.list;
}

}  // namespace fuzz
