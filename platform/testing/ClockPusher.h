#pragma once
// Moves a manual clock from a thread of its own: each time the threads that
// wait on the clock are all blocked again, to the earliest of their
// deadlines. Time-outs of a blocked call pass without real waiting, and a
// thread that waits alone sees exactly the time it asked for.

#include <atomic>
#include <cstddef>
#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace platform::testing {

class ClockPusher {
public:
    // waits: how many timed waits must be blocked before the clock moves. A
    // test that knows its threads (a call and the guard around it) names them
    // all, so that a thread slow to reach its wait on a loaded machine is not
    // passed by (the thread layer's start grace is only a bound in real time).
    explicit ClockPusher(size_t waits = 0) : m_thread([this, waits] {
        while (!m_stop.load()) {
            if (platform::ClockWaiterCount() < waits || !platform::AdvanceClockToNextDeadline())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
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
