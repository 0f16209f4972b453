// Frames per second of the image view drawing a zoomed and turned 2048 x 1536
// picture into a 480 x 640 back buffer: the fast path used while panning
// (input tracked) and the smooth path of the idle refinement, beside a plain
// copy of the whole frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/Allocator.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/ImageView.h"

namespace {

constexpr RECT kScreen{0, 0, 480, 640};

// A source with a single picture under key 0, which it owns: GetPicture lends a pointer to the
// member, so ReleasePicture has nothing to do and the source must outlive its use by the view.
class OnePicture : public PictureSource {
public:
    OnePicture() {
        m_record.bitmap.Init(nullptr, nullptr, nullptr);
        AllocBitmap(&m_record.bitmap, 2048, 1536, 16, nullptr, 0, FALSE);
        // The fixed seed gives the same noise picture in every run.
        std::mt19937 rng(5);
        BitmapDescriptor& b = m_record.bitmap;
        for (int y = 0; y < 1536; ++y) {
            // Going through topRowOffset and stride finds row y from the top, whatever the row
            // order in memory.
            WORD* row = reinterpret_cast<WORD*>(b.pixels + b.topRowOffset + static_cast<ptrdiff_t>(y) * b.stride);
            for (int x = 0; x < 2048; ++x) row[x] = static_cast<WORD>(rng());
        }
    }
    ~OnePicture() { m_record.bitmap.Free(); }
    PictureRecord* GetPicture(int key, double) override { return key == 0 ? &m_record : nullptr; }
    BOOL GetPictureInfo(int key, PictureInfo* info) override {
        *info = PictureInfo{};
        if (key != 0) return 0;
        info->width = 2048;
        info->height = 1536;
        info->zoom = 0.3;
        info->rotation = 90;
        return 1;
    }
    void ReleasePicture(int, PictureRecord*) override {}
    int SelectPicture(int, int) override { return 0; }
    BOOL IsPicture(int key, int) override { return key == 0; }

private:
    PictureRecord m_record{};
};

// Both view benchmarks share this set-up and differ only in the UI state, which chooses between
// the fast and the smooth drawing.
void Draw(benchmark::State& state, bool panning) {
    OnePicture source;
    ImageView view(&kScreen, 1, nullptr);
    view.SetPictureSource(&source);
    view.SetZoomLimits(0.01, 100.0);
    view.ResetView();
    view.ModifyStyle(0, IMAGEVIEW_REFINE_WHEN_IDLE, 0);
    Canvas canvas;
    canvas.AllocBuffer(&kScreen);
    canvas.SetClip(&kScreen, nullptr);
    Framework().SetUiState(panning ? kUiPointerTracked : 0);
    int step = 0;
    for (auto _ : state) {
        // x runs from -10 to 9 and y stays 3, so the delta is never zero: step 0 gives (-10, 3),
        // step 10 gives (0, 3).
        const POINT delta{(step++ % 20) - 10, 3};
        view.ScrollBy(&delta, 1);
        view.DrawContent(&canvas, &kScreen);
        benchmark::DoNotOptimize(canvas.GetBuffer()->pixels);
    }
    // The state belongs to the shared Framework(), so it is cleared for whatever benchmark runs
    // next.
    Framework().SetUiState(0);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ImageViewPanning(benchmark::State& state) { Draw(state, true); }
void BM_ImageViewIdleSmooth(benchmark::State& state) { Draw(state, false); }
BENCHMARK(BM_ImageViewPanning);
BENCHMARK(BM_ImageViewIdleSmooth);

// Copies 480 x 640 x 2 = 614,400 bytes per iteration, with no view or canvas involved.
void BM_FrameCopy(benchmark::State& state) {
    std::vector<WORD> a(480 * 640, 1), b(480 * 640);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(WORD));
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameCopy);

}  // namespace

BENCHMARK_MAIN();
