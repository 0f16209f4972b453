// 100 camera-like JPEGs (4000 x 3000, 4:2:0, quality 90) to 160 x 120
// thumbnails written as JPEG at vipsthumbnail's quality (75): our loader with
// the scale request, fitting and saving, against vipsthumbnail doing the same
// job, both on the same one core, in turn in every iteration. Two sets of the
// same pictures: "same work" (no embedded thumbnails: both sides decode the
// picture) and "camera files" (every picture carries a 160 x 120 EXIF
// thumbnail, as cameras write them; ours serves it, vipsthumbnail decodes).
// Each row prints ratio_min / ratio_median (vips time over ours: higher = ours
// faster) and the PSNR of both sides' output against a full decode.
// Run pinned: taskset -c 2,3 build/rel/bench/bench_formats
#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define XMD_H  // INT32 comes from the platform types
#include <jpeglib.h>

#include "base/Stream.h"
#include "bench/PictureQuality.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "plugins/imgfmts/src/Codecs.h"

namespace {

constexpr int kPictures = 100;
constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kThumbWidth = 160, kThumbHeight = 120;
constexpr int kVipsQuality = 75;   // vipsthumbnail's default JPEG quality

std::string DataDir() { return std::string(BENCH_DATA_DIR) + "/camera-v3"; }
// set 0: no embedded thumbnails; set 1: every picture with one.
const char* const kSetFolders[] = {"Plain", "Camera"};
std::string PicturePath(int set, int i)
{
    return DataDir() + "/device/" + kSetFolders[set] + "/camera" + std::to_string(i) + ".jpg";
}

// A photograph-like picture: smooth colour fields, edges and sensor noise, so
// that the files have camera-like sizes (a few MB).
void Paint(imgfmts::MemoryPicture& picture, int i, uint32_t& seed)
{
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = picture.Row(y);
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int noise = static_cast<int>(seed >> 27) - 16;
            int band = ((x / 250 + y / 200 + i) & 3) * 40;
            row[3 * x + 2] = static_cast<uint8_t>((x * 255 / kWidth + band + noise) & 255);
            row[3 * x + 1] = static_cast<uint8_t>((y * 255 / kHeight + noise + i * 7) & 255);
            row[3 * x] = static_cast<uint8_t>(((x + y) * 128 / (kWidth + kHeight) + band / 2 + noise) & 255);
        }
    }
}

// The EXIF block of a camera: the second directory holds the thumbnail.
std::vector<uint8_t> ExifWithThumbnail(const std::vector<uint8_t>& thumb)
{
    std::vector<uint8_t> t = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) { t.push_back(v & 0xFF); t.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    put16(0);
    put32(14);
    put16(2);
    put16(0x0201); put16(4); put32(1); put32(14 + 2 + 2 * 12 + 4);
    put16(0x0202); put16(4); put32(1); put32(static_cast<uint32_t>(thumb.size()));
    put32(0);
    t.insert(t.end(), thumb.begin(), thumb.end());
    return t;
}

// A camera's file: 4:2:0 at quality 90 (libjpeg's defaults), the EXIF block first.
std::vector<uint8_t> CameraJpeg(const imgfmts::MemoryPicture& picture, const std::vector<uint8_t>* app1)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (app1) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1->data(), static_cast<unsigned>(app1->size()));
    for (int y = 0; y < picture.height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.pixels.data() + static_cast<size_t>(picture.stride) * y);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The picture's bytes with the APP1 block inserted after the start marker:
// the same compressed picture with an EXIF thumbnail.
std::vector<uint8_t> WithApp1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& app1)
{
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    const size_t length = app1.size() + 2;
    out.push_back(0xFF);
    out.push_back(0xE1);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string tmp = path + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::filesystem::rename(tmp, path);
}

void MakePictures()
{
    for (const char* folder : kSetFolders) std::filesystem::create_directories(DataDir() + "/device/" + folder);
    if (std::filesystem::exists(PicturePath(1, kPictures - 1))) return;
    imgfmts::MemoryPicture picture, small;
    picture.Allocate(kWidth, kHeight, 24, nullptr, 0);
    small.Allocate(kThumbWidth, kThumbHeight, 24, nullptr, 0);
    uint32_t seed = 1;
    for (int i = 0; i < kPictures; ++i) {
        Paint(picture, i, seed);
        // The camera's thumbnail: every 25th pixel of every 25th row.
        for (int y = 0; y < kThumbHeight; ++y)
            for (int x = 0; x < kThumbWidth; ++x)
                std::memcpy(small.Row(y) + 3 * x, picture.Row(y * 25 + 12) + 3 * (x * 25 + 12), 3);
        const std::vector<uint8_t> plain = CameraJpeg(picture, nullptr);
        WriteFile(PicturePath(0, i), plain);
        WriteFile(PicturePath(1, i), WithApp1(plain, ExifWithThumbnail(CameraJpeg(small, nullptr))));
    }
}

// The engine as the program starts it: a device with the plug-in beside the
// program, the imaging context, the registered formats.
void StartEngine()
{
    static bool started = false;
    if (started) return;
    started = true;
    std::string device = DataDir() + "/device";
    std::filesystem::create_directories(device + "/Program Files/Bench");
    std::filesystem::create_directories(device + "/Thumbs");
    std::filesystem::copy_file(std::string(BENCH_BINARY_DIR) + "/plugins/ZImgFmts.so", device + "/Program Files/Bench/ZImgFmts.so",
                               std::filesystem::copy_options::overwrite_existing);
    platform::SetDeviceRoot(device);
    platform::SetProgramPath(u"\\Program Files\\Bench\\bench.exe");
    Allocator* allocator = InitImaging(nullptr, nullptr, nullptr);
    if (!RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats, reinterpret_cast<UINT_PTR>(allocator))) std::abort();
}

std::u16string DevicePath(const std::string& linux)
{
    std::u16string device;
    if (!platform::LinuxPathToDevice(linux, &device)) std::abort();
    return device;
}

// Our thumbnails of one set into the device's "Thumbs" folder; the seconds taken.
double OursOnce(int set, bool* ok)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPictures; ++i) {
        const std::u16string path = DevicePath(PicturePath(set, i));
        const std::u16string output = DevicePath(DataDir() + "/device/Thumbs/camera" + std::to_string(i) + ".jpg");
        ImageLoadOptions options;
        ImageLoadOptions::Init(&options);
        options.width = -kThumbWidth;                  // fit inside 160 x 120
        options.height = -kThumbHeight;
        ImageSurface decoded, thumb;
        Stream* stream = nullptr;
        *ok = *ok && decoded.LoadFromFile(path.c_str(), &options) == 0 &&
              decoded.CreateFittedCopy(&thumb, kThumbWidth, kThumbHeight, 4, FALSE, nullptr) == 0 &&
              OpenStream(&stream, output.c_str(), FALSE, 0) == 0 &&
              thumb.Save(stream, output.c_str(), nullptr, kVipsQuality) == 0;
        if (stream) ReleaseStream(stream);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// vipsthumbnail over the set, one thread, on the given core; seconds, negative on failure.
double VipsOnce(int set, int cpu)
{
    const std::string out = DataDir() + "/device/VipsOut";
    std::filesystem::create_directories(out);
    std::string command = "VIPS_CONCURRENCY=1 taskset -c " + std::to_string(cpu) + " vipsthumbnail --size " +
                          std::to_string(kThumbWidth) + "x" + std::to_string(kThumbHeight) + " -o " + out +
                          "/%s.jpg[Q=" + std::to_string(kVipsQuality) + "]";
    for (int i = 0; i < kPictures; ++i) command += " \"" + PicturePath(set, i) + "\"";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Mean PSNR of the first few outputs of each side against full decodes.
void Quality(benchmark::State& state, int set)
{
    constexpr int kChecked = 6;
    double ours = 0, vips = 0;
    for (int i = 0; i < kChecked; ++i) {
        const picture_quality::Rgb full = picture_quality::FullDecode(DevicePath(PicturePath(set, i)).c_str());
        const std::u16string mine = DevicePath(DataDir() + "/device/Thumbs/camera" + std::to_string(i) + ".jpg");
        const std::u16string theirs = DevicePath(DataDir() + "/device/VipsOut/camera" + std::to_string(i) + ".jpg");
        ours += picture_quality::Psnr(picture_quality::FullDecode(mine.c_str()), full);
        vips += picture_quality::Psnr(picture_quality::FullDecode(theirs.c_str()), full);
    }
    state.counters["ours_psnr_dB"] = ours / kChecked;
    state.counters["vips_psnr_dB"] = vips / kChecked;
}

// One set, ours and vipsthumbnail in turn on the same core.
void Paired(benchmark::State& state, int set)
{
    MakePictures();
    StartEngine();
    cpu_set_t mine;
    int cpu = 0;
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) CPU_ZERO(&mine);
    while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &mine)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    std::vector<double> ours, vips, ratios, cpuRatios;
    for (auto _ : state) {
        bool ok = true;
        const double ownCpu = picture_quality::OwnCpuSeconds();
        const double a = OursOnce(set, &ok);
        const double childCpu = picture_quality::ChildrenCpuSeconds();
        const double oursCpu = picture_quality::OwnCpuSeconds() - ownCpu;
        const double b = VipsOnce(set, cpu);
        const double vipsCpu = picture_quality::ChildrenCpuSeconds() - childCpu;
        if (oursCpu > 0) cpuRatios.push_back(vipsCpu / oursCpu);
        if (!ok) state.SkipWithError("our thumbnails failed");
        if (b < 0) state.SkipWithError("vipsthumbnail failed (libvips-tools installed?)");
        if (!ok || b < 0) break;
        state.SetIterationTime(a + b);
        ours.push_back(a * 1000 / kPictures);
        vips.push_back(b * 1000 / kPictures);
        ratios.push_back(b / a);
    }
    sched_setaffinity(0, sizeof mine, &mine);
    const auto o = picture_quality::Of(ours), v = picture_quality::Of(vips), r = picture_quality::Of(ratios);
    state.counters["ours_ms_per_picture"] = o.median;
    state.counters["vips_ms_per_picture"] = v.median;
    state.counters["ratio_min"] = r.min;
    state.counters["ratio_median"] = r.median;
    state.counters["cpu_time_ratio_median"] = picture_quality::Of(cpuRatios).median;   // processor time, vips over ours
    state.counters["cpu"] = cpu;
    Quality(state, set);
}

void SameWork_NoEmbeddedThumbnails(benchmark::State& state) { Paired(state, 0); }
void CameraFiles_EveryOneWithExifThumbnail(benchmark::State& state) { Paired(state, 1); }

}  // namespace

BENCHMARK(SameWork_NoEmbeddedThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(CameraFiles_EveryOneWithExifThumbnail)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
