// Process start-up as whole processes: the deliverables from exec until they
// enter their message loop, against a C program that does nothing. Each
// program is told a pipe's descriptor in SUITE_STARTUP_PROBE_FD; the time
// taken is the time until "loop" arrives on it. A program that ends, or
// closes the pipe, without reporting is an error, never a fast start.
//   marovel, headless (SUITE_HEADLESS=1), on a device with every deliverable staged;
//   guidemo, in its SDL2 window on SDL's dummy video driver (it has no headless loop).
// The device's set-up (the first start with its questions, writing its
// registry and folders) is done by untimed starts before the pairs. Every iteration starts ours,
// then the bare program, so that load falls on both alike; the counters give
// each side's min and median in ms and the ratio ours / bare, pair by pair.
// Run pinned: taskset -c 2,3 build/rel/bench/bench_startup
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The milliseconds from the start of path until it reported its loop on the
// probe pipe; negative when it failed, ended without reporting or took more
// than limitMs.
double TimeToLoop(const char* path, const std::vector<std::string>& extraEnvironment, int limitMs = 20000)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    // The child's end is made inheritable in the child only, through dup2.
    const int childFd = 200;
    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e) strings.emplace_back(*e);
    for (const auto& s : extraEnvironment) strings.push_back(s);
    strings.push_back("SUITE_STARTUP_PROBE_FD=" + std::to_string(childFd));
    std::vector<char*> env;
    for (auto& s : strings) env.push_back(s.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], childFd);
    char* argv[] = {const_cast<char*>(path), nullptr};
    pid_t pid = 0;
    const auto start = Clock::now();
    const int error = posix_spawn(&pid, path, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (error != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    double ms = -1;
    char line[8] = {};
    size_t got = 0;
    pollfd p{pipeFds[0], POLLIN, 0};
    while (got < 5) {
        const int left = limitMs - static_cast<int>(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
        const ssize_t n = ::read(pipeFds[0], line + got, 5 - got);
        if (n <= 0) break;   // ended or closed the pipe without reporting
        got += static_cast<size_t>(n);
    }
    if (got == 5 && std::string(line, 5) == "loop\n")
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ::close(pipeFds[0]);
    // The program ends through its own shutdown after the report (not timed);
    // one that hangs is ended.
    int status = 0;
    for (int i = 0; i < 2000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(5000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    if (!WIFEXITED(status)) return -1;
    return ms;
}

// A scratch device with the build's staged deliverables.
struct Device {
    std::string root;
    Device() {
        char pattern[] = "/tmp/suite-bench-start-XXXXXX";
        if (::mkdtemp(pattern)) root = pattern;
        const std::string copy = "cp -a '" BENCH_STAGE_DIR "/.' '" + root + "/'";
        if (std::system(copy.c_str()) != 0) std::fprintf(stderr, "the staged deliverables could not be copied\n");
    }
    ~Device() { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string Path(const char* relative) const { return root + "/" + relative; }
};

Device& TheDevice() {
    static Device d;
    return d;
}

struct Stats {
    double min = 0, median = 0;
};
Stats Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? Stats{} : Stats{v.front(), v[v.size() / 2]};
}

void Paired(benchmark::State& state, const char* program, std::vector<std::string> environment)
{
    const std::string path = TheDevice().Path(program);
    environment.push_back("SUITE_DEVICE_ROOT=" + TheDevice().root);
    // The device's set-up, not timed: a fresh device's first start asks its
    // first-start questions before the loop (nobody answers them here: it is
    // ended after 30 s); the next start must reach the loop.
    TimeToLoop(path.c_str(), environment, 30000);
    if (TimeToLoop(path.c_str(), environment, 60000) < 0) {
        state.SkipWithError("the program did not reach its message loop");
        return;
    }
    std::vector<double> ours, bare, ratios;
    for (auto _ : state) {
        const double a = TimeToLoop(path.c_str(), environment);
        const double b = TimeToLoop(BENCH_BARE_PROGRAM, {});
        if (a < 0 || b < 0) {
            state.SkipWithError("a program did not reach its loop (or ended without reporting)");
            break;
        }
        state.SetIterationTime((a + b) / 1000.0);
        ours.push_back(a);
        bare.push_back(b);
        ratios.push_back(a / b);
    }
    const Stats o = Of(ours), b = Of(bare), r = Of(ratios);
    state.counters["ours_min_ms"] = o.min;
    state.counters["ours_median_ms"] = o.median;
    state.counters["bare_min_ms"] = b.min;
    state.counters["bare_median_ms"] = b.median;
    state.counters["ratio_min"] = r.min;
    state.counters["ratio_median"] = r.median;
}

void BM_StartUp_MarovelHeadless_vs_BareC(benchmark::State& state)
{
    Paired(state, "Program Files/Marovel/marovel", {"SUITE_HEADLESS=1"});
}

void BM_StartUp_GuiDemoSdlDummy_vs_BareC(benchmark::State& state)
{
    Paired(state, "Program Files/GuiDemo/guidemo", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
}

}  // namespace

BENCHMARK(BM_StartUp_MarovelHeadless_vs_BareC)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_StartUp_GuiDemoSdlDummy_vs_BareC)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

BENCHMARK_MAIN();
