#pragma once
// Moves a manual clock from a thread of its own: each time the threads that
// wait on the clock are all blocked again, to the earliest of their
// deadlines. Time-outs of a blocked call pass without real waiting, and a
// thread that waits alone sees exactly the time it asked for.

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace platform::testing {

class ClockPusher {
public:
    ClockPusher() : m_thread([this] {
        while (!m_stop.load()) {
            if (!platform::AdvanceClockToNextDeadline()) std::this_thread::sleep_for(std::chrono::microseconds(200));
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
