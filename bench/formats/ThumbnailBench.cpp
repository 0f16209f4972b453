// 100 camera-size JPEGs (4000 x 3000) to 160 x 120 thumbnails: our loader with
// the scale request against vipsthumbnail, one core each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

std::string PicturePath(int i) { return std::string(BENCH_DATA_DIR) + "/device/My Documents/camera" + std::to_string(i) + ".jpg"; }

// A photograph-like picture: smooth colour fields, edges and sensor noise, so
// that the files have camera-like sizes (a few MB).
void MakePictures()
{
    std::filesystem::create_directories(std::string(BENCH_DATA_DIR) + "/device/My Documents");
    if (std::filesystem::exists(PicturePath(kPictures - 1))) return;
    imgfmts::MemoryPicture picture;
    picture.Allocate(kWidth, kHeight, 24, nullptr, 0);
    uint32_t seed = 1;
    for (int i = 0; i < kPictures; ++i) {
        if (std::filesystem::exists(PicturePath(i))) continue;
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = picture.Row(y);
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                int noise = static_cast<int>(seed >> 27) - 16;
                int band = ((x / 250 + y / 200 + i) & 3) * 40;
                int r = (x * 255 / kWidth + band + noise) & 255;
                int g = (y * 255 / kHeight + noise + i * 7) & 255;
                int b = ((x + y) * 128 / (kWidth + kHeight) + band / 2 + noise) & 255;
                row[3 * x] = static_cast<uint8_t>(b);
                row[3 * x + 1] = static_cast<uint8_t>(g);
                row[3 * x + 2] = static_cast<uint8_t>(r);
            }
        }
        imgfmts::VectorSink sink;
        imgfmts::PictureSource source = picture.AsSource();
        imgfmts::EncodeCall call{sink, source, 92, nullptr};
        if (imgfmts::EncodeJpeg(call) != 0) std::abort();
        std::string tmp = PicturePath(i) + ".part";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        std::fwrite(sink.bytes.data(), 1, sink.bytes.size(), f);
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
    std::string device = std::string(BENCH_DATA_DIR) + "/device";
    std::filesystem::create_directories(device + "/Program Files/Bench");
    std::filesystem::copy_file(std::string(BENCH_BINARY_DIR) + "/plugins/ZImgFmts.so", device + "/Program Files/Bench/ZImgFmts.so",
                               std::filesystem::copy_options::overwrite_existing);
    platform::SetDeviceRoot(device);
    platform::SetProgramPath(u"\\Program Files\\Bench\\bench.exe");
    Allocator* allocator = InitImaging(nullptr, nullptr, nullptr);
    if (!RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats, reinterpret_cast<UINT_PTR>(allocator))) std::abort();
}

std::u16string DevicePath(int i)
{
    std::string linux = PicturePath(i);
    std::u16string device;
    if (!platform::LinuxPathToDevice(linux, &device)) std::abort();
    return device;
}

void OurThumbnails(benchmark::State& state)
{
    MakePictures();
    StartEngine();
    std::vector<std::u16string> paths;
    for (int i = 0; i < kPictures; ++i) paths.push_back(DevicePath(i));
    for (auto _ : state) {
        for (int i = 0; i < kPictures; ++i) {
            ImageLoadOptions options;
            ImageLoadOptions::Init(&options);
            options.width = -kThumbWidth;                  // fit inside 160 x 120
            options.height = -kThumbHeight;
            ImageSurface decoded, thumb;
            if (decoded.LoadFromFile(paths[i].c_str(), &options) != 0) state.SkipWithError("load failed");
            if (decoded.CreateFittedCopy(&thumb, kThumbWidth, kThumbHeight, 4, FALSE, nullptr) != 0)
                state.SkipWithError("fitted copy failed");
            benchmark::DoNotOptimize(thumb.GetBitmap()->pixels);
        }
    }
    state.counters["per_picture_ms"] = benchmark::Counter(
        static_cast<double>(kPictures) * state.iterations() / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void VipsThumbnails(benchmark::State& state)
{
    MakePictures();
    std::string out = std::string(BENCH_DATA_DIR) + "/vips-out";
    std::filesystem::create_directories(out);
    std::string command = "VIPS_CONCURRENCY=1 taskset -c 0 vipsthumbnail --size " + std::to_string(kThumbWidth) + "x" +
                          std::to_string(kThumbHeight) + " -o " + out + "/%s.jpg";
    for (int i = 0; i < kPictures; ++i) command += " \"" + PicturePath(i) + "\"";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("vipsthumbnail failed (libvips-tools installed?)");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["per_picture_ms"] = benchmark::Counter(
        static_cast<double>(kPictures) * state.iterations() / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(OurThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(VipsThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
