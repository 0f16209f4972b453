// Idle CPU: a program of the suite started in an SDL2 window on a virtual X
// server (Xvfb) and left alone, against the same program without a window
// (SUITE_HEADLESS=1; the photo browser only, the demonstration has no such
// mode), both running in the same ten seconds on the same machine. Counters: the share of one core each used (cpu_windowed,
// cpu_headless) and the X server's (cpu_xserver: what the frames cost on the
// display side), and goal_ratio = cpu_windowed / 1 % (goal: under 1).
// Skipped without Xvfb. Run pinned: taskset -c 2,3 build/rel/bench/bench_idle
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kSettleSeconds = 10;    // start-up and first frames (a Debug build on a loaded machine takes long)
constexpr int kMeasureSeconds = 10;

// CPU time (user + system) of a process so far, in seconds; -1 when it has ended.
double CpuSeconds(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char buffer[2048] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const char* p = std::strrchr(buffer, ')');
    if (!n || !p) return -1;
    ++p;
    // Fields after ')' start at field 3 (state); utime is 14, stime 15.
    unsigned long long utime = 0, stime = 0;
    char state = 0;
    for (int field = 3; field <= 15 && *p; ++field) {
        while (*p == ' ') ++p;
        if (field == 3) state = *p;
        if (field == 14) utime = std::strtoull(p, nullptr, 10);
        if (field == 15) stime = std::strtoull(p, nullptr, 10);
        while (*p && *p != ' ') ++p;
    }
    if (state == 'Z' || state == 'X') return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e) strings.emplace_back(*e);
    for (const auto& e : extraEnv) strings.push_back(e);
    std::vector<char*> env, argv;
    for (auto& s : strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A virtual X server on a display number it picks itself.
struct XServer {
    pid_t pid = -1;
    std::string display;
    bool Start() {
        const char* binary = ::access("/usr/bin/Xvfb", X_OK) == 0 ? "/usr/bin/Xvfb" : nullptr;
        if (!binary) return false;
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execl(binary, binary, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                    nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string told;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') told += c;
        ::close(fds[0]);
        if (told.empty()) return false;
        display = ":" + told;
        return true;
    }
    ~XServer() { Stop(pid); }
};

// A scratch device root holding the staged programs.
struct ScratchDevice {
    std::string root;
    explicit ScratchDevice(const char* name) {
        std::string pattern = std::string("/tmp/suite-bench-idle-") + name + "-XXXXXX";
        if (::mkdtemp(pattern.data())) root = pattern;
        std::system(("cp -a '" BENCH_STAGE_DIR "/.' '" + root + "/'").c_str());
    }
    ~ScratchDevice() { std::system(("rm -rf '" + root + "'").c_str()); }
};

// The staged copy of a program built at `built` (…/stage/Program Files/X/name).
std::string StagedCopy(const ScratchDevice& device, const std::string& built) {
    const std::string stage = BENCH_STAGE_DIR;
    return built.compare(0, stage.size(), stage) == 0 ? device.root + built.substr(stage.size()) : built;
}

void Idle(benchmark::State& state, const char* program, bool withHeadless) {
    XServer x;
    if (!x.Start()) {
        state.SkipWithError("no Xvfb here");
        return;
    }
    double windowed = 0, headless = 0, server = 0;
    for (auto _ : state) {
        ScratchDevice a("windowed"), b("headless");
        const pid_t shown = Spawn({StagedCopy(a, program)},
                                  {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                   "SUITE_DEVICE_ROOT=" + a.root});
        const pid_t hidden =
            withHeadless ? Spawn({StagedCopy(b, program)}, {"SUITE_HEADLESS=1", "SUITE_DEVICE_ROOT=" + b.root}) : -1;
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        const double w0 = CpuSeconds(shown), h0 = CpuSeconds(hidden), x0 = CpuSeconds(x.pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const double w1 = CpuSeconds(shown), h1 = CpuSeconds(hidden), x1 = CpuSeconds(x.pid);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        Stop(shown);
        Stop(hidden);
        if (w0 < 0 || w1 < 0 || (withHeadless && (h0 < 0 || h1 < 0))) {
            state.SkipWithError("a program ended during the measurement");
            return;
        }
        windowed = (w1 - w0) / seconds;
        headless = withHeadless ? (h1 - h0) / seconds : 0;
        server = x0 >= 0 && x1 >= 0 ? (x1 - x0) / seconds : 0;
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_windowed"] = windowed * 100;
    if (withHeadless) state.counters["cpu_headless"] = headless * 100;
    state.counters["cpu_xserver"] = server * 100;
    state.counters["goal_ratio"] = windowed / 0.01;
}

void BM_Idle_PhotoBrowser(benchmark::State& state) { Idle(state, BENCH_MAROVEL, true); }
void BM_Idle_GuiDemo(benchmark::State& state) { Idle(state, BENCH_GUIDEMO, false); }

}  // namespace

BENCHMARK(BM_Idle_PhotoBrowser)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Idle_GuiDemo)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
