#pragma once
// One transition effect between two 480 x 640 RGB565 pictures of noise, a
// frame per benchmark iteration (a transition of 50 frames played again and
// again), with the frame rate as the "fps" counter.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "imaging/TransitionEffect.h"

namespace transition_frames {

constexpr int kW = 480, kH = 640;

struct Pictures {
    std::vector<WORD> oldPix, newPix, dst;
    Pictures() : oldPix(kW * kH), newPix(kW * kH), dst(kW * kH) {
        std::mt19937 rng(11);
        for (auto& p : oldPix) p = static_cast<WORD>(rng());
        for (auto& p : newPix) p = static_cast<WORD>(rng());
    }
};

inline void Run(benchmark::State& state, int effectId) {
    Pictures p;
    TransitionEffect* effect = nullptr;
    if (!CreateTransitionEffect(&effect, effectId)) {
        state.SkipWithError("no effect");
        return;
    }
    // Bottom-up rows, as the framework's bitmaps are.
    const int stride = -2 * kW;
    auto top = [](std::vector<WORD>& v) { return reinterpret_cast<BYTE*>(&v[static_cast<size_t>(kH - 1) * kW]); };
    effect->SetTarget(top(p.dst), kW, kH, stride, 2);
    effect->Setup(top(p.oldPix), top(p.newPix), kW, kH, stride, 2);
    int frame = 0;
    for (auto _ : state) {
        effect->Step(frame * 2);
        frame = frame == 50 ? 0 : frame + 1;
        benchmark::DoNotOptimize(p.dst.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    delete effect;
}

}  // namespace transition_frames
