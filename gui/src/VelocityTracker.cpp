/*
 * Estimates pointer speed from the latest samples, which sit in a ring that overwrites the oldest
 * one when full. AxisVelocity walks back from the newest sample and averages the speeds between
 * neighbours.
 */
#include "gui/VelocityTracker.h"

#include "platform/clock.h"

void VelocityTracker::Reset() {
    m_count = 0;
    m_oldest = 0;
}

void VelocityTracker::AddPoint(double x, double y) {
    const Sample sample{x, y, GetTickCount()};
    if (m_count < kCapacity) {
        m_samples[m_count++] = sample;
        return;
    }
    m_samples[m_oldest] = sample;
    m_oldest = (m_oldest + 1) % kCapacity;
}

const VelocityTracker::Sample& VelocityTracker::FromNewest(int back) const {
    // In a full ring m_oldest is the next slot to be overwritten, so the newest sample lies just
    // before it.
    const int newest = m_count < kCapacity ? m_count - 1 : (m_oldest + kCapacity - 1) % kCapacity;
    return m_samples[(newest - back + kCapacity) % kCapacity];
}

VelocityTracker::Sample VelocityTracker::Newest() const {
    return m_count ? FromNewest(0) : Sample{0, 0, 0};
}

double VelocityTracker::AxisVelocity(bool vertical) const {
    const DWORD newestTick = FromNewest(0).tick;
    double sum = 0;
    int pairs = 0;
    for (int back = 0; back + 1 < m_count && pairs < kMaxPairs; ++back) {
        const Sample& newer = FromNewest(back);
        const Sample& older = FromNewest(back + 1);
        // Unsigned subtraction keeps the age right even when the tick count wraps to 0.
        if (newestTick - older.tick > kWindowMs) break;
        const DWORD elapsed = newer.tick - older.tick;
        if (elapsed == 0) continue;   // two samples of one tick tell no speed
        const double v = ((vertical ? newer.y - older.y : newer.x - older.x) * 1000.0) / elapsed;
        // A change of direction ends the walk, so only the latest stroke counts.
        if (pairs > 0 && v * sum < 0) break;
        sum += v;
        ++pairs;
    }
    // The sign is turned round: moving from 100 to 110 in 20 ms is 500 per second and returns
    // -500.
    return pairs ? -(sum / pairs) : 0.0;
}

void VelocityTracker::GetVelocity(double* vx, double* vy) const {
    *vx = m_count < 2 ? 0.0 : AxisVelocity(false);
    *vy = m_count < 2 ? 0.0 : AxisVelocity(true);
}
