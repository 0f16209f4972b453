// A registry value write on a scratch device: RegSetValueExW on an open key
// (the change made in memory; the background flush writes the file later),
// and the whole open, write and close of a key (the last close writes the
// file), each beside the floor of a persistent write: one pwrite of the
// value's text line into an open file. Both in turn in every iteration;
// ratio_min / ratio_median: ours over the floor ("x pwrite").
// Run pinned: taskset -c 2,3 build/rel/bench/bench_registry
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Device {
    std::string root;
    int floorFd = -1;
    Device() {
        char pattern[] = "/tmp/suite-bench-registry-XXXXXX";
        if (::mkdtemp(pattern)) root = pattern;
        platform::SetDeviceRoot(root);
        floorFd = ::open((root + "/floor.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A registry of some size, as a device's is after use: 200 keys of 10 values.
        for (int k = 0; k < 200; ++k) {
            HKEY key = nullptr;
            const std::u16string name = u"Software\\Bench\\K" + std::u16string(1, static_cast<char16_t>(u'A' + k % 26)) +
                                        std::u16string(1, static_cast<char16_t>(u'a' + k / 26));
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr);
            for (DWORD v = 0; v < 10; ++v) {
                const char16_t value[] = {u'v', static_cast<char16_t>(u'0' + v), 0};
                RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
            }
            RegCloseKey(key);
        }
    }
    ~Device() {
        if (floorFd >= 0) ::close(floorFd);
        platform::SetDeviceRoot("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Device& TheDevice() {
    static Device d;
    return d;
}

double Floor(DWORD value) {
    const std::string line = "\"Counter\"=dword:" + std::to_string(value) + "\n";
    const auto start = Clock::now();
    if (::pwrite(TheDevice().floorFd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ValueWrite_OpenKey_vs_Pwrite(benchmark::State& state) {
    TheDevice();
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Bench\\Counter", 0, nullptr, 0, 0, nullptr, &key, nullptr);
    HKEY keep = nullptr;   // another open key: the write's key is not the last one open
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Bench", 0, 0, &keep);
    DWORD value = 0;
    paired::Run(
        state,
        [&] {
            ++value;
            const auto start = Clock::now();
            if (RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS)
                return -1.0;
            return std::chrono::duration<double>(Clock::now() - start).count();
        },
        [&] { return Floor(value); }, paired::Ratio::OursOverPeer);
    state.counters["ours_median_us"] = state.counters["ours_median_ms"] * 1000;
    RegCloseKey(keep);
    RegCloseKey(key);
}

void BM_OpenWriteClose_vs_Pwrite(benchmark::State& state) {
    TheDevice();
    DWORD value = 0;
    paired::Run(
        state,
        [&] {
            ++value;
            const auto start = Clock::now();
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Bench\\Counter", 0, nullptr, 0, 0, nullptr, &key,
                                nullptr) != ERROR_SUCCESS)
                return -1.0;
            const LONG r = RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
            RegCloseKey(key);
            return r == ERROR_SUCCESS ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
        },
        [&] { return Floor(value); }, paired::Ratio::OursOverPeer);
    state.counters["ours_median_us"] = state.counters["ours_median_ms"] * 1000;
}

}  // namespace

BENCHMARK(BM_ValueWrite_OpenKey_vs_Pwrite)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_OpenWriteClose_vs_Pwrite)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);

BENCHMARK_MAIN();
