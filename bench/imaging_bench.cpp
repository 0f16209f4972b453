// Pixel kernels, reduction and turned drawing, each beside the reference
// library doing the same work; prints the time ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/Allocator.h"
#include "imaging/BlitConvert.h"
#include "imaging/DrawImage.h"
#include "imaging/ImagingStatus.h"
#include "imaging/PixelRect.h"
#include "imaging/Resample.h"

// After our headers: glib defines TRUE and FALSE only where they are not yet defined.
#include <pixman.h>
#include <vips/vips.h>

namespace {

// kW has to stay even: pixman takes row strides that are a multiple of 4 bytes, and a 16-bit row
// here is 480 * 2 = 960 bytes.
constexpr int kW = 480, kH = 640;

// The generator starts from a fixed seed, so every run of the program measures the same data. Each
// byte is the low 8 bits of one 32-bit draw.
std::vector<BYTE> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<BYTE> v(n);
    for (auto& b : v) b = static_cast<BYTE>(rng());
    return v;
}

// A frame of RGB565 pixels, 32-bit pixels with alpha, and the same picture as
// premultiplied ARGB for pixman (keyed pixels transparent).
struct Frames {
    std::vector<WORD> src16, dst16;
    std::vector<DWORD> bgra, premul, keyed;
    Frames() : src16(kW * kH), dst16(kW * kH), bgra(kW * kH), premul(kW * kH), keyed(kW * kH) {
        auto r = RandomBytes(kW * kH * 4, 7);
        for (int i = 0; i < kW * kH; ++i) {
            // Two random bytes make one pixel, low byte first: 0x34 and 0x12 give 0x1234.
            src16[i] = static_cast<WORD>(r[4 * i] | (r[4 * i + 1] << 8));
            if (i % 5 == 0) src16[i] = 0xF800;   // a fifth of the pixels carry the key
            dst16[i] = static_cast<WORD>(i * 31);
            const DWORD a = r[4 * i + 3];
            bgra[i] = r[4 * i] | (r[4 * i + 1] << 8) | (r[4 * i + 2] << 16) | (a << 24);
            // Truncating division keeps a premultiplied channel at or below its alpha, as the
            // format requires: c = 200 with a = 128 gives 25600 / 255 = 100.
            auto pm = [a](DWORD c) { return c * a / 255; };
            premul[i] = pm(r[4 * i]) | (pm(r[4 * i + 1]) << 8) | (pm(r[4 * i + 2]) << 16) | (a << 24);
            const WORD p = src16[i];
            // Each 565 field moves to the top of its 8-bit channel with the low bits left zero, so
            // cutting back to 565 returns p: 0x07E0 has green 63, which becomes 0xFC00.
            const DWORD rgb = ((p & 0x1F) << 3) | (((p >> 5) & 0x3F) << 10) | (((p >> 11) & 0x1F) << 19);
            // The test is on the value, not on the index, so a random pixel that happens to equal
            // the key turns transparent too.
            keyed[i] = p == 0xF800 ? 0 : (0xFF000000u | rgb);
        }
    }
};

// Built on the first call, which each benchmark makes before its timed loop. The frames are shared
// and dst16 is not refilled, so a blend starts from whatever the previous iteration or benchmark
// left there.
Frames& F() {
    static Frames f;
    return f;
}

// Wraps the caller's pixels without copying or owning them, so the vector must outlive the image
// and unref leaves it intact. The stride is in bytes: 960 for 16 bpp, 1920 for 32.
pixman_image_t* Pix(pixman_format_code_t fmt, void* bits, int bpp) {
    return pixman_image_create_bits(fmt, kW, kH, static_cast<uint32_t*>(bits), kW * bpp / 8);
}

void Copy16_Ours(benchmark::State& st) {
    auto& f = F();
    for (auto _ : st) {
        BlitConvert(f.dst16.data(), f.src16.data(), 0, kW, kH, 2 * kW, 2 * kW, 16, 16, nullptr, CLR_NO_COLOR);
        benchmark::DoNotOptimize(f.dst16.data());
    }
}
void Copy16_Pixman(benchmark::State& st) {
    auto& f = F();
    // Both images are made ahead of the loop so that their setup is not timed.
    pixman_image_t *s = Pix(PIXMAN_r5g6b5, f.src16.data(), 16), *d = Pix(PIXMAN_r5g6b5, f.dst16.data(), 16);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(f.dst16.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}

void Keyed16_Ours(benchmark::State& st) {
    auto& f = F();
    for (auto _ : st) {
        // The key is given as a 24-bit colour: red 0xF8 cut to five bits is 31, which is 0xF800 in
        // RGB565, the value planted in src16.
        BlitConvert(f.dst16.data(), f.src16.data(), 0, kW, kH, 2 * kW, 2 * kW, 16, 16, nullptr, RGB(0xF8, 0, 0));
        benchmark::DoNotOptimize(f.dst16.data());
    }
}
// pixman has no colour key: the nearest operation is OVER of a source whose
// keyed pixels are fully transparent.
void Keyed16_Pixman(benchmark::State& st) {
    auto& f = F();
    pixman_image_t *s = Pix(PIXMAN_a8r8g8b8, f.keyed.data(), 32), *d = Pix(PIXMAN_r5g6b5, f.dst16.data(), 16);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(f.dst16.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}

void Alpha32_Ours(benchmark::State& st) {
    auto& f = F();
    for (auto _ : st) {
        // This side gets the colours not yet multiplied by alpha; the pixman side needs premul,
        // because its OVER expects a premultiplied source.
        BlitConvert(f.dst16.data(), f.bgra.data(), 0, kW, kH, 2 * kW, 4 * kW, 16, 32, nullptr, CLR_NO_COLOR);
        benchmark::DoNotOptimize(f.dst16.data());
    }
}
void Alpha32_Pixman(benchmark::State& st) {
    auto& f = F();
    pixman_image_t *s = Pix(PIXMAN_a8r8g8b8, f.premul.data(), 32), *d = Pix(PIXMAN_r5g6b5, f.dst16.data(), 16);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(f.dst16.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}

// ---- reduction of a 4000 x 3000 picture to 480 x 360 ---------------------

constexpr int kBigW = 4000, kBigH = 3000, kSmallW = 480, kSmallH = 360;
// Must agree with the sizes above: 4000 * 0.12 = 480 and 3000 * 0.12 = 360. vips derives its
// output size from this factor alone, while our output buffer is sized from kSmallW and kSmallH.
constexpr double kZoom = 0.12;

std::vector<BYTE>& Big() {
    static std::vector<BYTE> big = RandomBytes(static_cast<size_t>(kBigW) * kBigH * 3, 11);
    return big;
}

void Reduce_Ours(benchmark::State& st) {
    auto& big = Big();
    std::vector<BYTE> out(kSmallW * kSmallH * 3);
    BYTE id[256];
    // Identity tables map every value to itself, and one array serves all three channels.
    for (int i = 0; i < 256; ++i) id[i] = static_cast<BYTE>(i);
    ChannelTables tables{id, id, id};
    PixelRect t{out.data(), 24, kSmallW, kSmallH, 3, kSmallW * 3, 0, 0};
    PixelRect s{big.data(), 24, kBigW, kBigH, 3, kBigW * 3, 0, 0};
    for (auto _ : st) {
        if (Resample(&t, &s, nullptr, kZoom, &tables, nullptr, nullptr) != 0) st.SkipWithError("reduction failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// The thread count is global to the process, so it is set anew at the start of each run; 0
// restores the library's default.
void VipsResize(benchmark::State& st, int threads) {
    vips_concurrency_set(threads);
    auto& big = Big();
    for (auto _ : st) {
        // vips reads the buffer in place, which works because Big() is static and outlives the
        // image.
        VipsImage* in = vips_image_new_from_memory(big.data(), big.size(), kBigW, kBigH, 3, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        // On failure there is no output image, so just the input is released before leaving.
        if (vips_resize(in, &out, kZoom, nullptr)) {
            st.SkipWithError(vips_error_buffer());
            g_object_unref(in);
            break;
        }
        size_t size = 0;
        // vips evaluates lazily: most of the resizing happens here, when the pixels are asked for.
        // Without this call the loop would time little more than building the pipeline. The buffer
        // belongs to the caller and goes back through g_free.
        void* mem = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        g_object_unref(out);
        g_object_unref(in);
    }
}
void Reduce_Vips1(benchmark::State& st) { VipsResize(st, 1); }
void Reduce_VipsThreads(benchmark::State& st) { VipsResize(st, 0); }

// ---- turned drawing of a screen-size picture -----------------------------

void Turned(benchmark::State& st, int rotation) {
    BitmapDescriptor src{}, dst{};
    AllocBitmap(&src, kW, kH, 16, nullptr, 0, FALSE);
    AllocBitmap(&dst, kW, kH, 16, nullptr, 0, FALSE);
    // Copied as one block, which relies on bitmap rows of exactly 960 bytes with no padding
    // between them.
    std::memcpy(src.pixels, F().src16.data(), kW * kH * 2);
    DrawParams p;
    p.rotation = rotation;
    for (auto _ : st) {
        if (DrawImage(&dst, nullptr, &src, nullptr, 1.0, 0, &p) != 0) st.SkipWithError("draw failed");
        benchmark::DoNotOptimize(dst.pixels);
    }
    // A rate counter divides by processor time unless real time is requested, so this figure can
    // differ from the one main prints from wall time.
    st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    src.Free();
    dst.Free();
}
void Turn90(benchmark::State& st) { Turned(st, 9000); }
void Turn30(benchmark::State& st) { Turned(st, 3000); }

// Collects the mean time per iteration of every run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the bare function name, with the time in the unit that benchmark was registered
    // with.
    std::map<std::string, double> times;
    // With repetitions the single runs arrive first and the mean last, so the mean overwrites
    // them. Failed runs leave no entry, and main then omits their line.
    void ReportRuns(const std::vector<Run>& runs) override {
        // One time per benchmark: the mean when repetitions are asked for.
        for (const auto& r : runs)
            if (!r.error_occurred && (r.aggregate_name.empty() || r.aggregate_name == "mean"))
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// The registered names are the keys main looks up, so renaming a function means changing its
// string there. Both sides of a ratio also need the same unit, as their times are divided
// directly.
BENCHMARK(Copy16_Ours);
BENCHMARK(Copy16_Pixman);
BENCHMARK(Keyed16_Ours);
BENCHMARK(Keyed16_Pixman);
BENCHMARK(Alpha32_Ours);
BENCHMARK(Alpha32_Pixman);
BENCHMARK(Reduce_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Reduce_Vips1)->Unit(benchmark::kMillisecond);
BENCHMARK(Reduce_VipsThreads)->Unit(benchmark::kMillisecond);
// main converts these times from milliseconds, so the unit must stay as it is.
BENCHMARK(Turn90)->Unit(benchmark::kMillisecond);
BENCHMARK(Turn30)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0])) return 1;
    vips_cache_set_max(0);   // every iteration really resizes
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when either side is absent, for example filtered out on the command line, or
    // when our time is zero and cannot divide. Ours at 2 and theirs at 5 prints 2.50x.
    auto ratio = [&](const char* what, const char* ours, const char* theirs) {
        auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        if (a == reporter.times.end() || b == reporter.times.end() || a->second <= 0) return;
        std::printf("%-44s %6.2fx  (reference time / our time)\n", what, b->second / a->second);
    };
    std::printf("\nRatios (above 1.0 = faster than the reference):\n");
    ratio("RGB565 copy vs pixman SRC", "Copy16_Ours", "Copy16_Pixman");
    ratio("colour-keyed copy vs pixman OVER (0/255)", "Keyed16_Ours", "Keyed16_Pixman");
    ratio("32-level alpha blend vs pixman OVER 8888->0565", "Alpha32_Ours", "Alpha32_Pixman");
    ratio("reduction 4000x3000->480x360 vs vips_resize, 1 thread", "Reduce_Ours", "Reduce_Vips1");
    ratio("reduction vs vips_resize, all threads", "Reduce_Ours", "Reduce_VipsThreads");
    // Milliseconds per frame become frames per second: 4 ms gives 1 / 0.004 = 250.
    for (const char* name : {"Turn90", "Turn30"}) {
        auto t = reporter.times.find(name);
        if (t != reporter.times.end() && t->second > 0)
            std::printf("%-44s %6.1f frames per second\n", name, 1.0 / (t->second * 1e-3));
    }
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
