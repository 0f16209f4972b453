// The device display with real programs (window peers) on a scratch device:
//  - BM_Compose_BandChanged: three programs' windows at 480x640 (a full
//    screen, a half and a 480x100 band), the band's program drawing it anew
//    each iteration; the display's own compose time of that frame against
//    one memcpy of a 480x640 frame in the same iteration: ratio (goal <= 1.5).
//  - BM_Compose_NothingChanged: rounds with nothing drawn compose no frame.
//  - BM_PenToWindow: a pen press injected at the display until the other
//    program's window procedure reports WM_LBUTTONDOWN on its output (an
//    upper bound: the report's pipe included); median and 99th percentile.
// Run pinned: taskset -c 2,3 build/rel/bench/bench_devicescreen
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/devicescreen.h"
#include "platform/files.h"
#include "platform/testing/PeerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Device {
    std::string root;
    Device() {
        char pattern[] = "/tmp/suite-bench-screen-XXXXXX";
        if (::mkdtemp(pattern)) root = pattern;
        platform::SetDeviceRoot(root);
        platform::StartDeviceDisplay(480, 640, false, 1);
    }
    ~Device() {
        platform::StopDeviceDisplay();
        platform::SetDeviceRoot("");
        std::system(("rm -rf '" + root + "'").c_str());
    }
};

using Peer = platform::testing::PeerProcess;

void BM_Compose_BandChanged(benchmark::State& state) {
    Device device;
    Peer a(device.root, BENCH_WINDOW_PEER), b(device.root, BENCH_WINDOW_PEER), c(device.root, BENCH_WINDOW_PEER);
    a.Ask("paint Full 0 0 480 640 ff0000", "window");
    b.Ask("paint Half 0 320 480 320 00ff00", "window");
    const std::string band = platform::testing::Word(c.Ask("paint Band 0 100 480 100 0000ff", "window"), 1);
    for (int i = 0; i < 20; ++i) platform::ComposeDeviceScreen();
    std::vector<uint8_t> from(480 * 640 * 2, 1), to(480 * 640 * 2);
    double composeNs = 0, copyNs = 0;
    int n = 0;
    for (auto _ : state) {
        const uint64_t frames = platform::DeviceScreenFrames();
        c.Ask("fill " + band + (n % 2 ? " 0000ff" : " ffff00"), "filled");
        platform::ComposeDeviceScreen();
        if (platform::DeviceScreenFrames() == frames) platform::ComposeDeviceScreen();
        composeNs += static_cast<double>(platform::LastComposeNanoseconds());
        const auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        copyNs += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
        ++n;
    }
    state.counters["compose_us"] = composeNs / n / 1000;
    state.counters["memcpy_us"] = copyNs / n / 1000;
    state.counters["ratio"] = copyNs > 0 ? composeNs / copyNs : 0;
}

void BM_Compose_NothingChanged(benchmark::State& state) {
    Device device;
    Peer a(device.root, BENCH_WINDOW_PEER);
    a.Ask("paint Full 0 0 480 640 ff0000", "window");
    for (int i = 0; i < 20; ++i) platform::ComposeDeviceScreen();
    const uint64_t before = platform::DeviceScreenFrames();
    for (auto _ : state) platform::ComposeDeviceScreen();
    state.counters["frames"] = static_cast<double>(platform::DeviceScreenFrames() - before);
}

void BM_PenToWindow(benchmark::State& state) {
    Device device;
    Peer a(device.root, BENCH_WINDOW_PEER);
    a.Ask("paint Full 0 0 480 640 ff0000", "window");
    for (int i = 0; i < 20; ++i) platform::ComposeDeviceScreen();
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        platform::InjectDevicePointer(platform::PointerAction::Down, 100, 100);
        a.Await("pen");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        platform::InjectDevicePointer(platform::PointerAction::Up, 100, 100);
        a.Await("pen");
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
}

}  // namespace

BENCHMARK(BM_Compose_BandChanged)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compose_NothingChanged)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PenToWindow)->Iterations(500)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
