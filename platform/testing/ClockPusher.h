#pragma once
// Moves a manual clock on from a thread of its own, so that the time-outs of
// a blocked call pass without real waiting.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/clock.h"

namespace platform::testing {

class ClockPusher {
public:
    explicit ClockPusher(uint64_t step = 50) : m_thread([this, step] {
        while (!m_stop) {
            platform::AdvanceClock(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}
    ~ClockPusher() {
        m_stop = true;
        m_thread.join();
    }
    ClockPusher(const ClockPusher&) = delete;
    ClockPusher& operator=(const ClockPusher&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace platform::testing
