#pragma once
// A transition effect between two 480 x 640 RGB565 pictures of noise, played
// frame by frame into a third: what the transition benchmarks time.
#include <benchmark/benchmark.h>

#include <cstddef>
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

// The effect set up on the pictures; a transition of 50 frames is played
// again and again, one frame a Step.
class Player {
public:
    Player() = default;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player() { delete effect_; }

    // False when there is no effect of that number.
    bool Start(int effectId) {
        if (!CreateTransitionEffect(&effect_, effectId)) return false;
        // Bottom-up rows, as the framework's bitmaps are.
        const int stride = -2 * kW;
        auto top = [](std::vector<WORD>& v) { return reinterpret_cast<BYTE*>(&v[static_cast<size_t>(kH - 1) * kW]); };
        effect_->SetTarget(top(p_.dst), kW, kH, stride, 2);
        effect_->Setup(top(p_.oldPix), top(p_.newPix), kW, kH, stride, 2);
        return true;
    }
    void Step() {
        effect_->Step(frame_ * 2);
        frame_ = frame_ == 50 ? 0 : frame_ + 1;
        benchmark::DoNotOptimize(p_.dst.data());
    }

private:
    Pictures p_;
    TransitionEffect* effect_ = nullptr;
    int frame_ = 0;
};

}  // namespace transition_frames
