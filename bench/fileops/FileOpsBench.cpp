// Copying a folder of 1,000 files (1 KB to 20 MB, 2 GB in all) within the
// device root through the file-operation engine, against `cp -r` of the same
// tree in the same run. The tree is made once, outside the source tree
// (SUITE_BENCH_FILEOPS_DIR, else /tmp/suite-bench-fileops), and kept.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/wstring.h"
#include "shell/FileOperation.h"
#include "shell/ShellItem.h"
#include "shell/ShellStartup.h"

namespace {

namespace fs = std::filesystem;

// File i goes to folder i % kFolders, which gives each folder 100 files.
constexpr int kFiles = 1000, kFolders = 10;
// The total has to lie between kFiles times either bound, or Sizes cannot reach it. Here it asks
// for a mean of about 2.1 million bytes a file.
constexpr unsigned long long kSmallest = 1024, kLargest = 20ull << 20, kTotal = 2ull << 30;

std::string Base() {
    const char* dir = std::getenv("SUITE_BENCH_FILEOPS_DIR");
    return dir && *dir ? dir : "/tmp/suite-bench-fileops";
}
std::string Device() { return Base() + "/device"; }

// Sizes spread evenly on a log scale between the bounds, scaled to the total.
std::vector<unsigned long long> Sizes() {
    // The fixed seed repeats the same sizes whenever the tree has to be made again.
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> spread(std::log(double(kSmallest)), std::log(double(kLargest)));
    std::vector<double> sizes(kFiles);
    for (double& s : sizes) s = std::exp(spread(random));
    // Clamping after the scaling moves the sum off the total again, so the two are repeated until
    // they settle.
    for (int round = 0; round < 50; ++round) {
        double sum = 0;
        for (double s : sizes) sum += s;
        const double factor = double(kTotal) / sum;
        for (double& s : sizes) s = std::clamp(s * factor, double(kSmallest), double(kLargest));
    }
    std::vector<unsigned long long> out;
    unsigned long long sum = 0;
    for (double s : sizes) {
        out.push_back(static_cast<unsigned long long>(s));
        sum += out.back();
    }
    // Cutting to whole bytes loses up to a byte per file, and the first file takes up the
    // shortfall. The min keeps the unsigned subtraction from wrapping when the sum is already over
    // the total.
    out[0] = std::clamp(out[0] + (kTotal - std::min(sum, kTotal)), kSmallest, kLargest);
    return out;
}

void MakeTree() {
    // Written only after the last file, so an interrupted run leaves no stamp and the next one
    // starts over. It does not record the constants above: after changing them, delete it to get a
    // new tree.
    const std::string stamp = Device() + "/Tree.complete";
    if (fs::exists(stamp)) return;
    std::fprintf(stderr, "Making the 2 GB tree in %s (once)...\n", Device().c_str());
    fs::remove_all(Device() + "/Tree");
    const std::vector<unsigned long long> sizes = Sizes();
    std::mt19937_64 random(7);
    std::vector<unsigned long long> block(1 << 17);
    for (int i = 0; i < kFiles; ++i) {
        const std::string folder = Device() + "/Tree/Folder" + std::to_string(i % kFolders);
        fs::create_directories(folder);
        std::ofstream out(folder + "/file" + std::to_string(i) + ".bin", std::ios::binary);
        for (unsigned long long left = sizes[i]; left > 0;) {
            // New random words for every chunk, so that a file system that compresses or shares
            // equal blocks gains nothing.
            for (auto& word : block) word = random();
            // Chunks are at most 1 MB (131,072 words of 8 bytes): a file of 1,500,000 bytes is
            // written as 1,048,576 and then 451,424.
            const unsigned long long n = std::min<unsigned long long>(left, block.size() * 8);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
            left -= n;
        }
    }
    std::ofstream(stamp) << "1000 files, 2 GB\n";
}

// Both benchmarks call this, and whichever runs first does the work. The device root is set before
// the shell handlers start, and the engine's paths such as \Tree are resolved under it.
void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    MakeTree();
    platform::SetDeviceRoot(Device());
    platform::SetProgramPath(u"\\Program Files\\Bench\\bench.exe");
    InitShellHandlers(nullptr, nullptr, nullptr);
}

void Clear(const std::string& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Flushes what earlier copies left in the page cache, so that its writing does not fall into
    // the next timed copy.
    std::system("sync");
}

void BM_EngineCopy(benchmark::State& state) {
    Start();
    ShellItem* tree = nullptr;
    ShellItem* destination = nullptr;
    for (auto _ : state) {
        // Emptying the destination and looking up the items stay off the clock; only
        // ShellFileOperation is timed.
        state.PauseTiming();
        Clear(Device() + "/EngineCopy");
        if (PathToShellItem(u"\\Tree", &tree) != S_OK || PathToShellItem(u"\\EngineCopy", &destination) != S_OK) {
            state.SkipWithError("no tree");
            return;
        }
        state.ResumeTiming();
        // One source item, the whole tree, copied into the destination folder.
        ShellFileOpRequest request{sizeof request, FILEOP_COPY, 0, nullptr, 1, &tree, destination, nullptr, 0};
        const DWORD result = ShellFileOperation(&request);
        state.PauseTiming();
        FreeShellItem(tree);
        FreeShellItem(destination);
        if (result) state.SkipWithError("the engine failed");
        state.ResumeTiming();
    }
    // Counts the intended total, not the bytes found on disk, and does the same for cp, so the two
    // rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    // Frees the 2 GB before the other side runs, so the disk needs room for the tree and one copy.
    fs::remove_all(Device() + "/EngineCopy");
}

void BM_CpRecursive(benchmark::State& state) {
    Start();
    // CpCopy already exists when this runs, so cp puts Tree inside it, as the engine's copy goes
    // into EngineCopy.
    const std::string command = "cp -r '" + Device() + "/Tree' '" + Device() + "/CpCopy/'";
    for (auto _ : state) {
        state.PauseTiming();
        Clear(Device() + "/CpCopy");
        state.ResumeTiming();
        const int result = std::system(command.c_str());
        if (result) state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    fs::remove_all(Device() + "/CpCopy");
}

// Both sides are timed until the copy returns; the data written by the
// previous iteration is synced to disk before the next one starts. The two
// alternate, so that a change in the machine's load meets both.
BENCHMARK(BM_CpRecursive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// Three registrations of two iterations give each side six timed copies. Real time is used because
// cp runs in a child process.
BENCHMARK(BM_EngineCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CpRecursive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EngineCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CpRecursive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EngineCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
