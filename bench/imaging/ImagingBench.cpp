// Pixel kernels, reduction and turned drawing, each beside a peer doing the
// same work; prints the time ratios at the end. A peer whose work differs says
// so in its name (NotSameWork) and its ratio is printed as not comparable.
// Run pinned, e.g. taskset -c 2,3 build/rel/bench/bench_imaging --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include <sched.h>
#include <vips/vips.h>

#include "bench/imaging/Floors.h"

namespace {

constexpr int kW = 480, kH = 640;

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
            src16[i] = static_cast<WORD>(r[4 * i] | (r[4 * i + 1] << 8));
            if (i % 5 == 0) src16[i] = 0xF800;   // a fifth of the pixels carry the key
            dst16[i] = static_cast<WORD>(i * 31);
            const DWORD a = r[4 * i + 3];
            bgra[i] = r[4 * i] | (r[4 * i + 1] << 8) | (r[4 * i + 2] << 16) | (a << 24);
            auto pm = [a](DWORD c) { return c * a / 255; };
            premul[i] = pm(r[4 * i]) | (pm(r[4 * i + 1]) << 8) | (pm(r[4 * i + 2]) << 16) | (a << 24);
            const WORD p = src16[i];
            const DWORD rgb = ((p & 0x1F) << 3) | (((p >> 5) & 0x3F) << 10) | (((p >> 11) & 0x1F) << 19);
            keyed[i] = p == 0xF800 ? 0 : (0xFF000000u | rgb);
        }
    }
};

Frames& F() {
    static Frames f;
    return f;
}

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
        BlitConvert(f.dst16.data(), f.src16.data(), 0, kW, kH, 2 * kW, 2 * kW, 16, 16, nullptr, RGB(0xF8, 0, 0));
        benchmark::DoNotOptimize(f.dst16.data());
    }
}
// The same test and store as a plain loop at -O3: the floor of this work.
void Keyed16_PlainLoopO3(benchmark::State& st) {
    auto& f = F();
    for (auto _ : st) {
        KeyedCopyFloor(f.dst16.data(), f.src16.data(), kW * kH, 0xF800);
        benchmark::DoNotOptimize(f.dst16.data());
    }
}
// pixman has no colour key: the nearest operation is an 8-bit OVER of a
// 32-bit source (twice the bytes read) whose keyed pixels are transparent.
void Keyed16_PixmanOver_NotSameWork(benchmark::State& st) {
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
        BlitConvert(f.dst16.data(), f.bgra.data(), 0, kW, kH, 2 * kW, 4 * kW, 16, 32, nullptr, CLR_NO_COLOR);
        benchmark::DoNotOptimize(f.dst16.data());
    }
}
// The same 32-level blend as a plain loop at -O3: the floor of this work.
void Alpha32_PlainLoopO3(benchmark::State& st) {
    auto& f = F();
    for (auto _ : st) {
        AlphaBlendFloor(f.dst16.data(), f.bgra.data(), kW * kH);
        benchmark::DoNotOptimize(f.dst16.data());
    }
}
// pixman blends with 8-bit alpha, exactly rounded: more work than 32 levels.
void Alpha32_PixmanOver8bit_NotSameWork(benchmark::State& st) {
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
constexpr double kZoom = 0.12;

std::vector<BYTE>& Big() {
    static std::vector<BYTE> big = RandomBytes(static_cast<size_t>(kBigW) * kBigH * 3, 11);
    return big;
}

void Reduce_Ours(benchmark::State& st) {
    auto& big = Big();
    std::vector<BYTE> out(kSmallW * kSmallH * 3);
    BYTE id[256];
    for (int i = 0; i < 256; ++i) id[i] = static_cast<BYTE>(i);
    ChannelTables tables{id, id, id};
    PixelRect t{out.data(), 24, kSmallW, kSmallH, 3, kSmallW * 3, 0, 0};
    PixelRect s{big.data(), 24, kBigW, kBigH, 3, kBigW * 3, 0, 0};
    for (auto _ : st) {
        if (Resample(&t, &s, nullptr, kZoom, &tables, nullptr, nullptr) != 0) st.SkipWithError("reduction failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// The same coverage weights through pixman's separable convolution: a box
// of one source pixel (reconstruction) convolved with a box of the target
// pixel's footprint (sampling), positions in sixteenths of a pixel.
struct PixmanReduce {
    pixman_image_t* src = nullptr;
    pixman_image_t* dst = nullptr;
    std::vector<BYTE> out;
    PixmanReduce() : out(kSmallW * kSmallH * 3) {
        auto& big = Big();
        src = pixman_image_create_bits(PIXMAN_r8g8b8, kBigW, kBigH, reinterpret_cast<uint32_t*>(big.data()), kBigW * 3);
        dst = pixman_image_create_bits(PIXMAN_r8g8b8, kSmallW, kSmallH, reinterpret_cast<uint32_t*>(out.data()),
                                       kSmallW * 3);
        const pixman_fixed_t scale = pixman_double_to_fixed(1.0 / kZoom);
        pixman_transform_t t;
        pixman_transform_init_scale(&t, scale, scale);
        pixman_image_set_transform(src, &t);
        int n = 0;
        pixman_fixed_t* params = pixman_filter_create_separable_convolution(
            &n, scale, scale, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
        pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
        std::free(params);
        pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    }
    ~PixmanReduce() {
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }
    void Run() { pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSmallW, kSmallH); }
};

void Reduce_PixmanBoxConvolution(benchmark::State& st) {
    PixmanReduce r;
    for (auto _ : st) {
        r.Run();
        benchmark::DoNotOptimize(r.out.data());
    }
}

int AffinityCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
}

// libvips from the picture in memory, with an explicit thread count; lanczos3,
// a different (heavier) filter than ours. A sequential source (vips_sequential,
// or its own .v file opened with access=sequential) measured slower here.
void VipsResize(benchmark::State& st, int threads) {
    vips_concurrency_set(threads);
    st.counters["threads"] = vips_concurrency_get();
    auto& big = Big();
    for (auto _ : st) {
        VipsImage* in = vips_image_new_from_memory(big.data(), big.size(), kBigW, kBigH, 3, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        if (vips_resize(in, &out, kZoom, nullptr)) {
            st.SkipWithError(vips_error_buffer());
            g_object_unref(in);
            break;
        }
        size_t size = 0;
        void* mem = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        g_object_unref(out);
        g_object_unref(in);
    }
}
void Reduce_VipsLanczos3_1Thread_NotSameWork(benchmark::State& st) { VipsResize(st, 1); }
void Reduce_VipsLanczos3_AllThreads_NotSameWork(benchmark::State& st) { VipsResize(st, AffinityCpus()); }

// ---- turned drawing of a screen-size picture -----------------------------

struct Turn {
    BitmapDescriptor src{}, dst{};
    Turn() {
        AllocBitmap(&src, kW, kH, 16, nullptr, 0, FALSE);
        AllocBitmap(&dst, kW, kH, 16, nullptr, 0, FALSE);
        // The frame's first row is the picture's top row, as pixman reads it.
        for (int y = 0; y < kH; ++y)
            std::memcpy(src.pixels + src.topRowOffset + static_cast<ptrdiff_t>(y) * src.stride, &F().src16[y * kW], kW * 2);
    }
    ~Turn() {
        src.Free();
        dst.Free();
    }
    DWORD Draw(int rotation) {
        DrawParams p;
        p.rotation = rotation;
        return DrawImage(&dst, nullptr, &src, nullptr, 1.0, 0, &p);
    }
    // Pixel (x, y) of the picture as the caller sees it (top row first).
    static WORD At(const BitmapDescriptor& b, int x, int y) {
        WORD w;
        std::memcpy(&w, b.pixels + b.topRowOffset + static_cast<ptrdiff_t>(y) * b.stride + 2 * x, 2);
        return w;
    }
};

// pixman's turn of the same picture into the same area, nearest sampling.
// The transform maps a target pixel's centre to its source pixel's centre:
// for a quarter turn the same pixels as ours; for 30 degrees the same area.
struct PixmanTurn {
    std::vector<WORD> src, dst;
    pixman_image_t *s = nullptr, *d = nullptr;
    RECT area{};
    explicit PixmanTurn(int rotation) : src(F().src16), dst(kW * kH) {
        s = Pix(PIXMAN_r5g6b5, src.data(), 16);
        d = Pix(PIXMAN_r5g6b5, dst.data(), 16);
        pixman_transform_t t;
        if (rotation == 9000) {
            // Ours: target (X, Y) of the 480 x 480 middle band shows source (560 - Y, 80 + X).
            area = {0, (kH - kW) / 2, kW, (kH - kW) / 2 + kW};
            const pixman_fixed_t one = pixman_fixed_1;
            t = {{{0, -one, pixman_int_to_fixed(area.bottom)}, {one, 0, pixman_int_to_fixed(area.top)}, {0, 0, one}}};
        } else {
            area = {0, 0, kW, kH};
            const double a = rotation / 100.0 * 3.14159265358979323846 / 180.0, c = std::cos(a), sn = std::sin(a);
            const double cx = kW / 2.0, cy = kH / 2.0;
            auto fx = [](double v) { return pixman_double_to_fixed(v); };
            t = {{{fx(c), fx(sn), fx(cx - c * cx - sn * cy)}, {fx(-sn), fx(c), fx(cy + sn * cx - c * cy)}, {0, 0, pixman_fixed_1}}};
        }
        pixman_image_set_transform(s, &t);
        pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    ~PixmanTurn() {
        pixman_image_unref(s);
        pixman_image_unref(d);
    }
    void Run() {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, area.left, area.top, 0, 0, area.left, area.top,
                                 area.right - area.left, area.bottom - area.top);
    }
};

void Turned(benchmark::State& st, int rotation) {
    Turn turn;
    for (auto _ : st) {
        if (turn.Draw(rotation) != 0) st.SkipWithError("draw failed");
        benchmark::DoNotOptimize(turn.dst.pixels);
    }
    st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
void PixmanTurned(benchmark::State& st, int rotation) {
    PixmanTurn turn(rotation);
    for (auto _ : st) {
        turn.Run();
        benchmark::DoNotOptimize(turn.dst.data());
    }
    st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
void Turn90_Ours(benchmark::State& st) { Turned(st, 9000); }
void Turn90_PixmanNearest(benchmark::State& st) { PixmanTurned(st, 9000); }
void Turn30_Ours(benchmark::State& st) { Turned(st, 3000); }
void Turn30_PixmanNearest(benchmark::State& st) { PixmanTurned(st, 3000); }

// Checks, before timing, that the pairs said to do the same work give the same pixels.
void CheckPeers() {
    Turn ours;
    PixmanTurn theirs(9000);
    ours.Draw(9000);
    theirs.Run();
    long differ = 0;
    for (int y = theirs.area.top; y < theirs.area.bottom; ++y)
        for (int x = 0; x < kW; ++x) differ += Turn::At(ours.dst, x, y) != theirs.dst[y * kW + x];
    std::printf("check: quarter turn, %ld of %d pixels differ from pixman's\n", differ, kW * kW);

    std::vector<BYTE> out(kSmallW * kSmallH * 3);
    BYTE id[256];
    for (int i = 0; i < 256; ++i) id[i] = static_cast<BYTE>(i);
    ChannelTables tables{id, id, id};
    PixelRect t{out.data(), 24, kSmallW, kSmallH, 3, kSmallW * 3, 0, 0};
    PixelRect s{Big().data(), 24, kBigW, kBigH, 3, kBigW * 3, 0, 0};
    Resample(&t, &s, nullptr, kZoom, &tables, nullptr, nullptr);
    PixmanReduce r;
    r.Run();
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - r.out[i]));
    std::printf("check: reduction, largest difference from pixman's box convolution %d levels\n", worst);
}

// Collects the mean time per iteration of every run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        // One time per benchmark: the mean when repetitions are asked for.
        for (const auto& r : runs)
            if (!r.error_occurred && (r.aggregate_name.empty() || r.aggregate_name == "mean"))
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(Copy16_Ours);
BENCHMARK(Copy16_Pixman);
BENCHMARK(Keyed16_Ours);
BENCHMARK(Keyed16_PlainLoopO3);
BENCHMARK(Keyed16_PixmanOver_NotSameWork);
BENCHMARK(Alpha32_Ours);
BENCHMARK(Alpha32_PlainLoopO3);
BENCHMARK(Alpha32_PixmanOver8bit_NotSameWork);
BENCHMARK(Reduce_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Reduce_PixmanBoxConvolution)->Unit(benchmark::kMillisecond);
BENCHMARK(Reduce_VipsLanczos3_1Thread_NotSameWork)->Unit(benchmark::kMillisecond);
BENCHMARK(Reduce_VipsLanczos3_AllThreads_NotSameWork)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Turn90_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Turn90_PixmanNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(Turn30_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Turn30_PixmanNearest)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0])) return 1;
    vips_cache_set_max(0);   // every iteration really resizes
    benchmark::Initialize(&argc, argv);
    CheckPeers();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const char* ours, const char* theirs, bool same = true) {
        auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        if (a == reporter.times.end() || b == reporter.times.end() || a->second <= 0) return;
        std::printf("%-58s %6.2fx%s\n", what, b->second / a->second, same ? "" : "  (not the same work)");
    };
    std::printf("\nRatios, peer time / our time (above 1.0 = ours faster):\n");
    ratio("RGB565 copy vs pixman SRC", "Copy16_Ours", "Copy16_Pixman");
    ratio("colour-keyed copy vs plain -O3 loop", "Keyed16_Ours", "Keyed16_PlainLoopO3");
    ratio("colour-keyed copy vs pixman OVER 8888->0565", "Keyed16_Ours", "Keyed16_PixmanOver_NotSameWork", false);
    ratio("32-level alpha blend vs plain -O3 loop", "Alpha32_Ours", "Alpha32_PlainLoopO3");
    ratio("32-level alpha blend vs pixman 8-bit OVER 8888->0565", "Alpha32_Ours", "Alpha32_PixmanOver8bit_NotSameWork",
          false);
    ratio("reduction 4000x3000->480x360 vs pixman box convolution", "Reduce_Ours", "Reduce_PixmanBoxConvolution");
    ratio("reduction vs vips_resize lanczos3, 1 thread", "Reduce_Ours",
          "Reduce_VipsLanczos3_1Thread_NotSameWork", false);
    ratio("reduction vs vips_resize lanczos3, all threads", "Reduce_Ours",
          "Reduce_VipsLanczos3_AllThreads_NotSameWork", false);
    ratio("quarter turn 480x480 vs pixman nearest", "Turn90_Ours", "Turn90_PixmanNearest");
    ratio("30-degree turn 480x640 vs pixman nearest", "Turn30_Ours", "Turn30_PixmanNearest");
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
