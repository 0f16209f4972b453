#pragma once
// The release velocity of a drag, measured from a ring of recent pointer
// samples.
#include "platform/types.h"

class VelocityTracker {
public:
    static constexpr int kCapacity = 20;
    static constexpr DWORD kWindowMs = 300;   // older samples do not count
    static constexpr int kMaxPairs = 6;

    struct Sample {
        double x;
        double y;
        DWORD tick;
    };

    void Reset();
    // Records the point at the current tick; a full ring overwrites its oldest sample.
    void AddPoint(double x, double y);
    // The newest sample; all zero while the ring is empty.
    Sample Newest() const;
    int GetCount() const { return m_count; }
    // Pixels per second of the scroll position (against the finger), per axis:
    // the mean of the newest run of same-sign sample pairs, at most 6 pairs,
    // within 300 ms of the newest sample. Pairs with equal ticks are skipped.
    void GetVelocity(double* vx, double* vy) const;

private:
    const Sample& FromNewest(int back) const;
    double AxisVelocity(bool vertical) const;

    Sample m_samples[kCapacity] = {};
    int m_count = 0;
    int m_oldest = 0;   // index of the oldest sample once the ring is full
};
