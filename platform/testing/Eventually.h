#pragma once
// Waits for a condition that another thread brings about. The real-time
// limit only bounds a test that is going wrong; a passing test never depends
// on it.

#include <chrono>
#include <thread>

namespace platform::testing {

template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return pred();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

}  // namespace platform::testing
