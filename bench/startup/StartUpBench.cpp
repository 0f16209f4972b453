// Process start-up as whole processes: a device program with a window
// system (the window peer: it makes its queue, says "ready", enters its
// message loop and ends when its input closes) against a C program that does
// nothing. Both are started the same way, in turn in every iteration;
// ratio is the median of ours over the bare program's, pair by pair.
// Run pinned: taskset -c 2,3 build/rel/bench/bench_startup
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Starts path with its input and output on /dev/null and waits for its end; false when it failed.
bool RunOnce(const char* path, char** env)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path, &actions, nullptr, argv, env);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The environment with a scratch device root for the device program.
struct DeviceEnvironment {
    std::string root;
    std::vector<std::string> strings;
    std::vector<char*> env;
    DeviceEnvironment() {
        char pattern[] = "/tmp/suite-bench-start-XXXXXX";
        if (::mkdtemp(pattern)) root = pattern;
        for (char** e = environ; *e; ++e) strings.emplace_back(*e);
        strings.push_back("SUITE_DEVICE_ROOT=" + root);
        for (auto& s : strings) env.push_back(s.data());
        env.push_back(nullptr);
    }
    ~DeviceEnvironment() { std::system(("rm -rf '" + root + "'").c_str()); }
};

DeviceEnvironment& Device() {
    static DeviceEnvironment d;
    return d;
}

void BM_StartUp_BareCProgram(benchmark::State& state)
{
    for (auto _ : state)
        if (!RunOnce(BENCH_BARE_PROGRAM, environ)) state.SkipWithError("the bare program failed");
}

void BM_StartUp_DeviceProgramToMessageLoop(benchmark::State& state)
{
    for (auto _ : state)
        if (!RunOnce(BENCH_DEVICE_PROGRAM, Device().env.data())) state.SkipWithError("the device program failed");
}

void BM_StartUp_Paired(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ours, bare, ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool a = RunOnce(BENCH_DEVICE_PROGRAM, Device().env.data());
        const auto t1 = Clock::now();
        const bool b = RunOnce(BENCH_BARE_PROGRAM, environ);
        const auto t2 = Clock::now();
        if (!a || !b) {
            state.SkipWithError("a program failed");
            break;
        }
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        bare.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        ratios.push_back(ours.back() / bare.back());
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["device_ms"] = median(ours);
    state.counters["bare_ms"] = median(bare);
    state.counters["ratio"] = median(ratios);
}

}  // namespace

BENCHMARK(BM_StartUp_BareCProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartUp_DeviceProgramToMessageLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartUp_Paired)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

BENCHMARK_MAIN();
