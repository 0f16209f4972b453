// Frames per second of each transition effect between two 480 x 640 RGB565
// pictures, beside a plain copy of the whole frame (the least a frame costs).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/TransitionFrames.h"

namespace {

using transition_frames::Pictures;

// One frame per iteration.
void BM_Transition(benchmark::State& state) {
    transition_frames::Player player;
    if (!player.Start(static_cast<int>(state.range(0)))) {
        state.SkipWithError("no effect");
        return;
    }
    for (auto _ : state) player.Step();
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Transition)->DenseRange(1, 19)->ArgName("effect");

void BM_FullFrameCopy(benchmark::State& state) {
    Pictures p;
    for (auto _ : state) {
        std::memcpy(p.dst.data(), p.newPix.data(), p.dst.size() * sizeof(WORD));
        benchmark::DoNotOptimize(p.dst.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullFrameCopy);

}  // namespace

BENCHMARK_MAIN();
