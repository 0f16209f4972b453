// 100 camera-like JPEGs (4000 x 3000, 4:2:0, quality 90; three in four carry
// a 160 x 120 EXIF thumbnail, as cameras write them) to 160 x 120 thumbnails:
// our loader with the scale request against vipsthumbnail, one core each,
// wall time on both sides. OurThumbnailsAndJpeg does vipsthumbnail's whole
// job: it also writes each thumbnail as a JPEG at vipsthumbnail's quality (75).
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

std::string DataDir() { return std::string(BENCH_DATA_DIR) + "/camera-v2"; }
std::string PicturePath(int i) { return DataDir() + "/device/My Documents/camera" + std::to_string(i) + ".jpg"; }
bool HasThumbnail(int i) { return i % 4 != 3; }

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

void MakePictures()
{
    std::filesystem::create_directories(DataDir() + "/device/My Documents");
    if (std::filesystem::exists(PicturePath(kPictures - 1))) return;
    imgfmts::MemoryPicture picture, small;
    picture.Allocate(kWidth, kHeight, 24, nullptr, 0);
    small.Allocate(kThumbWidth, kThumbHeight, 24, nullptr, 0);
    uint32_t seed = 1;
    for (int i = 0; i < kPictures; ++i) {
        Paint(picture, i, seed);
        std::vector<uint8_t> app1;
        if (HasThumbnail(i)) {
            // The camera's thumbnail: every 25th pixel of every 25th row.
            for (int y = 0; y < kThumbHeight; ++y)
                for (int x = 0; x < kThumbWidth; ++x)
                    std::memcpy(small.Row(y) + 3 * x, picture.Row(y * 25 + 12) + 3 * (x * 25 + 12), 3);
            app1 = ExifWithThumbnail(CameraJpeg(small, nullptr));
        }
        const std::vector<uint8_t> bytes = CameraJpeg(picture, HasThumbnail(i) ? &app1 : nullptr);
        std::string tmp = PicturePath(i) + ".part";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::filesystem::rename(tmp, PicturePath(i));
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

void PerPicture(benchmark::State& state, double seconds)
{
    state.counters["per_picture_ms"] = seconds * 1000.0 / (static_cast<double>(kPictures) * state.iterations());
}

void Ours(benchmark::State& state, bool writeJpeg)
{
    MakePictures();
    StartEngine();
    std::vector<std::u16string> paths, outputs;
    for (int i = 0; i < kPictures; ++i) {
        paths.push_back(DevicePath(PicturePath(i)));
        outputs.push_back(DevicePath(DataDir() + "/device/Thumbs/camera" + std::to_string(i) + ".jpg"));
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPictures; ++i) {
            ImageLoadOptions options;
            ImageLoadOptions::Init(&options);
            options.width = -kThumbWidth;                  // fit inside 160 x 120
            options.height = -kThumbHeight;
            ImageSurface decoded, thumb;
            if (decoded.LoadFromFile(paths[i].c_str(), &options) != 0) state.SkipWithError("load failed");
            if (decoded.CreateFittedCopy(&thumb, kThumbWidth, kThumbHeight, 4, FALSE, nullptr) != 0)
                state.SkipWithError("fitted copy failed");
            if (writeJpeg) {
                Stream* stream = nullptr;
                if (OpenStream(&stream, outputs[i].c_str(), FALSE, 0) != 0 ||
                    thumb.Save(stream, outputs[i].c_str(), nullptr, kVipsQuality) != 0)
                    state.SkipWithError("save failed");
                if (stream) ReleaseStream(stream);
            }
            benchmark::DoNotOptimize(thumb.GetBitmap()->pixels);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    PerPicture(state, total);
}

// Decode and fit only: less than vipsthumbnail does.
void OurThumbnails_NoJpegWritten(benchmark::State& state) { Ours(state, false); }
void OurThumbnailsAndJpeg(benchmark::State& state) { Ours(state, true); }

void VipsThumbnails(benchmark::State& state)
{
    MakePictures();
    std::string out = DataDir() + "/vips-out";
    std::filesystem::create_directories(out);
    // On the first of our own processors: one core, as ours.
    cpu_set_t set;
    int cpu = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &set)) ++cpu;
    std::string command = "VIPS_CONCURRENCY=1 taskset -c " + std::to_string(cpu) + " vipsthumbnail --size " + std::to_string(kThumbWidth) + "x" +
                          std::to_string(kThumbHeight) + " -o " + out + "/%s.jpg[Q=" + std::to_string(kVipsQuality) + "]";
    for (int i = 0; i < kPictures; ++i) command += " \"" + PicturePath(i) + "\"";
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("vipsthumbnail failed (libvips-tools installed?)");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    PerPicture(state, total);
}

}  // namespace

BENCHMARK(OurThumbnails_NoJpegWritten)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(OurThumbnailsAndJpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(VipsThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
