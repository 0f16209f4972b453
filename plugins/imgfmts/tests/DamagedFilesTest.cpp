// Truncated, bit-flipped and hostile files give an error status (or a picture),
// never a crash, a hang or an allocation beyond the pixel cap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugins/imgfmts/src/Bytes.h"
#include "plugins/imgfmts/tests/TestPictures.h"

namespace imgfmts::test {

// Feeds damaged files to the decoders and checks that they answer with a status. Samples builds
// one small valid file per format, and DecodeSample asks for the frame at the end of the file, so
// that missing tail data matters. The tests cut these files, flip bytes in them, declare sizes the
// data cannot back, and raise the abort callback. The allocations counter of the picture shows
// whether a refusal came before any memory was requested. The abort callback is state shared by
// the whole process, so its test has to remove it again.
std::vector<uint8_t> MakeTiff(int w, int h, int pages);
// Declared outside the unnamed namespace, because inside it would name a different function
// private to this source file.
std::vector<uint8_t> MakeAnimatedGif();

namespace {

struct Sample {
    const char* name;
    DecodeFn decode;
    std::vector<uint8_t> file;
    int frame = 0;                          // the frame whose data lies at the end of the file
};

// Without the frame number a cut in the last GIF frame or TIFF page could go unnoticed, since the
// first frame would still decode.
Decoded DecodeSample(const Sample& sample, const std::vector<uint8_t>& file)
{
    DecodeRequest request;
    request.frame = sample.frame;
    return Decode(sample.decode, file, request);
}

std::vector<Sample> Samples()
{
    std::vector<Sample> s;
    s.push_back({"jpeg", DecodeJpeg, Encode(EncodeJpeg, Gradient(40, 30, 24))});
    s.push_back({"bmp", DecodeBmp, Encode(EncodeBmp, Gradient(20, 10, 8))});
    s.push_back({"gif", DecodeGif, MakeAnimatedGif(), 2});
    s.push_back({"png", DecodePng, Encode(EncodePng, Gradient(20, 10, 32))});
    s.push_back({"tiff", DecodeTiff, MakeTiff(12, 8, 2), 1});
    std::vector<uint8_t> pcx(128, 0);
    // Describes an 8 x 4 picture: the right and bottom edges are inclusive (7 and 3), with one
    // plane of 8 bytes a row.
    pcx[0] = 0x0A; pcx[2] = 1; pcx[3] = 8; pcx[8] = 7; pcx[10] = 3; pcx[65] = 1; pcx[66] = 8;
    // 0xC8 is a run of 0xC8 & 0x3F = 8 pixels, so two bytes fill a row.
    for (int i = 0; i < 4; ++i) { pcx.push_back(0xC8); pcx.push_back(static_cast<uint8_t>(i)); }
    s.push_back({"pcx", DecodePcx, pcx});
    std::vector<uint8_t> psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 2, 0, 8, 0, 3};
    // Three empty sections, each only a four-byte length of zero.
    for (int i = 0; i < 12; ++i) psd.push_back(0);
    // Compression 1 is PackBits. It needs a byte count for each row of each channel, 3 * 2 = 6
    // counts of 2 bytes.
    psd.push_back(0); psd.push_back(1);
    for (int i = 0; i < 6; ++i) { psd.push_back(0); psd.push_back(2); }
    // The control byte 0xFF repeats the next byte 257 - 255 = 2 times, one full row.
    for (int i = 0; i < 6; ++i) { psd.push_back(0xFF); psd.push_back(static_cast<uint8_t>(i)); }
    s.push_back({"psd", DecodePsd, psd});
    std::string pnm = "P6 3 2 255\n";
    std::vector<uint8_t> ppm(pnm.begin(), pnm.end());
    // 3 * 2 pixels of 3 bytes make the 18 bytes of data.
    ppm.resize(ppm.size() + 18, 0x55);
    s.push_back({"pnm", DecodePnm, ppm});
    s.push_back({"wbmp", DecodeWbmp, {0, 0, 16, 4, 1, 2, 3, 4, 5, 6, 7, 8}});
    // After the first 0x2000 bytes come 192 x 128 brightness values and two colour planes of a
    // quarter of that size, hence the factor 3 / 2.
    std::vector<uint8_t> pcd(0x2000 + 192 * 128 * 3 / 2, 128);
    std::memcpy(&pcd[0x800], "PCD_IPI", 7);
    pcd[0x0E02] = 0;
    s.push_back({"pcd", DecodePcd, pcd});
    return s;
}

TEST(DamagedFiles, TruncatedFilesGiveAnError)
{
    for (const Sample& sample : Samples()) {
        // The whole file must decode first, or the errors below would prove nothing.
        ASSERT_EQ(DecodeSample(sample, sample.file).status, 0u) << sample.name;
        // Samples must stay longer than 9 bytes, or the last length would wrap around. The
        // shortest, the WBMP, has 12.
        for (size_t length : {size_t{0}, size_t{1}, size_t{8}, sample.file.size() / 3, sample.file.size() / 2,
                              sample.file.size() - 9}) {
            std::vector<uint8_t> cut(sample.file.begin(), sample.file.begin() + length);
            EXPECT_NE(DecodeSample(sample, cut).status, 0u) << sample.name << " cut to " << length;
        }
        // Every other length: a status, never a crash.
        for (size_t length = 0; length < sample.file.size(); length += 1 + sample.file.size() / 97) {
            std::vector<uint8_t> cut(sample.file.begin(), sample.file.begin() + length);
            DecodeSample(sample, cut);
        }
    }
}

TEST(DamagedFiles, FlippedBytesNeverCrash)
{
    // A fixed seed and a generator of our own repeat the same damage on each run. The seed runs on
    // from sample to sample, so inserting a sample changes the damage done to those after it.
    uint32_t seed = 12345;
    // The low bits of such a generator repeat after short periods, so they are dropped.
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    for (const Sample& sample : Samples()) {
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> file = sample.file;
            int flips = 1 + static_cast<int>(next() % 6);
            for (int k = 0; k < flips; ++k) {
                // Damage the headers more often than the pixel data.
                size_t limit = next() % 2 ? (file.size() < 64 ? file.size() : 64) : file.size();
                // The mask is 1 to 255 and never 0, so each flip really changes the byte it hits.
                file[next() % limit] ^= static_cast<uint8_t>(1 + next() % 255);
            }
            Decoded d = DecodeSample(sample, file);
            // Damage may still leave a readable file, so success is allowed as long as the size is
            // within the cap.
            if (d.status == 0) {
                EXPECT_TRUE(SizeAllowed(d.picture.width, d.picture.height)) << sample.name;
            }
        }
    }
}

TEST(DamagedFiles, HugeDeclaredSizesAreRefusedBeforeAllocating)
{
    // A bitmap header that claims 40000 x 40000 pixels over 60 bytes of data.
    std::vector<uint8_t> bmp = {'B', 'M'};
    PutLe32(bmp, 114); PutLe32(bmp, 0); PutLe32(bmp, 54); PutLe32(bmp, 40);
    PutLe32(bmp, 40000); PutLe32(bmp, 40000); PutLe16(bmp, 1); PutLe16(bmp, 24);
    for (int i = 0; i < 6; ++i) PutLe32(bmp, 0);
    // The two headers take 14 + 40 = 54 bytes, which leaves 60 for pixels.
    bmp.resize(114, 0);
    Decoded big = Decode(DecodeBmp, bmp);
    EXPECT_EQ(big.status, IMG_E_CORRUPT);
    EXPECT_EQ(big.picture.allocations, 0);
    // 8000 x 8000 is within the cap but the data is missing: refused before allocating.
    bmp[18] = 0x40; bmp[19] = 0x1F; bmp[20] = 0; bmp[22] = 0x40; bmp[23] = 0x1F; bmp[24] = 0;
    Decoded missing = Decode(DecodeBmp, bmp);
    EXPECT_EQ(missing.status, IMG_E_CORRUPT);
    EXPECT_EQ(missing.picture.allocations, 0);
    // A PNG whose header claims 100000 pixels wide.
    std::vector<uint8_t> png = Encode(EncodePng, Gradient(4, 4, 24));
    // The width is stored high byte first after the signature, chunk length and chunk type, 8 + 4
    // + 4 = 16 bytes in: 0x000186A0 = 100000.
    png[16] = 0; png[17] = 1; png[18] = 0x86; png[19] = 0xA0;
    EXPECT_NE(Decode(DecodePng, png).status, 0u);
    // A PNM of 30000 x 30000 (900 M pixels, beyond the cap) with no data.
    std::string pnm = "P5 30000 30000 255\n";
    Decoded p = Decode(DecodePnm, std::vector<uint8_t>(pnm.begin(), pnm.end()));
    EXPECT_EQ(p.status, IMG_E_CORRUPT);
    EXPECT_EQ(p.picture.allocations, 0);
}

// Computes the checksum PNG chunks carry, bit by bit without a table. Starting from all ones and
// inverting at the end are part of the definition; an empty input gives 0.
uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A chunk inserted after the PNG's header chunk (signature 8 + IHDR 25 bytes).
std::vector<uint8_t> WithChunkAfterHeader(std::vector<uint8_t> png, const char* type, uint32_t declared,
                                          const std::string& data, bool withCrc)
{
    std::vector<uint8_t> chunk;
    // PNG numbers are stored high byte first. The declared length is written as given, even if it
    // disagrees with the data.
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(declared >> shift));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    if (withCrc) {
        // The checksum covers type and data but not the length, so the first 4 bytes are left out.
        uint32_t crc = Crc32(chunk.data() + 4, chunk.size() - 4);
        for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(crc >> shift));
        png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    } else {
        // Nothing follows the unfinished chunk: the file ends at 33 + 4 + 4 bytes plus the data.
        png.resize(33);
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    return png;
}

TEST(DamagedFiles, PngTextChunksAreSkippedWithoutAllocatingTheirLength)
{
    std::vector<uint8_t> png = Encode(EncodePng, Gradient(6, 5, 24));
    // A sound text chunk changes nothing.
    std::vector<uint8_t> text = WithChunkAfterHeader(png, "tEXt", 9, std::string("Comment\0x", 9), true);
    Decoded withText = Decode(DecodePng, text);
    ASSERT_EQ(withText.status, 0u);
    EXPECT_EQ(MaxDifference(withText.picture, Decode(DecodePng, png).picture), 0);
    // 41 bytes whose text chunk claims 1.6 GB: refused, for the header query too.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT"}) {
        std::vector<uint8_t> hostile = WithChunkAfterHeader(png, type, 0x60000000, "", false);
        ASSERT_EQ(hostile.size(), 41u);
        EXPECT_EQ(Decode(DecodePng, hostile).status, IMG_E_CORRUPT) << type;
        MemorySource source(hostile.data(), hostile.size());
        DecodeRequest request;
        DecodeInfo info;
        // A header query with a null target: the refusal must come before the decoder needs a
        // picture.
        DecodeCall call{source, nullptr, request, info, true};
        EXPECT_NE(DecodePng(call), 0u) << type;
    }
}

// Global because the callback takes no argument through which a test could pass its state.
uint32_t g_abortValue = 0;
uint32_t AbortFlag() { return g_abortValue; }

TEST(DamagedFiles, DecodersStopWhenTheAbortCallbackAnswersNonzero)
{
    SetAbortCallback(AbortFlag);
    g_abortValue = 1;
    for (const Sample& sample : Samples()) {
        // These two are checked after the loop with frames and files of their own.
        if (std::string(sample.name) == "tiff" || std::string(sample.name) == "gif") continue;
        EXPECT_EQ(Decode(sample.decode, sample.file).status, IMG_E_ABORTED) << sample.name;
    }
    DecodeRequest frame;
    frame.frame = 1;
    EXPECT_EQ(Decode(DecodeGif, MakeAnimatedGif(), frame).status, IMG_E_ABORTED);
    EXPECT_EQ(Decode(DecodeTiff, MakeTiff(4, 4, 1)).status, IMG_E_ABORTED);
    // With the callback still installed but answering 0, decoding must succeed. It is removed last
    // so that later tests are not aborted.
    g_abortValue = 0;
    EXPECT_EQ(Decode(DecodeJpeg, Samples()[0].file).status, 0u);
    SetAbortCallback(nullptr);
}

}  // namespace
}  // namespace imgfmts::test
