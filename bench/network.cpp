// 200 MB from a loopback server: read through OpenUrlStream's internet
// stream in 64 KB pieces, against libcurl in the same process on the same
// server copying each piece into a buffer of the same size, and the curl
// command (which also pays a process start per run). Run from a release
// build, pinned: taskset -c 2,3 build/rel/bench/bench_network

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/HttpConnection.h"
#include "bench/Paired.h"
#include "base/Stream.h"
#include "base/UrlStream.h"
#include "platform/connmgr.h"
#include "platform/files.h"
#include "platform/testing/HttpTestPeer.h"

namespace {

constexpr uint64_t kBodyBytes = 200ull * 1024 * 1024;

using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

// A scratch device on a simulated local network, and the server.
struct Environment {
    Environment() {
        char pattern[] = "/tmp/suite-bench-net-XXXXXX";
        if (::mkdtemp(pattern)) root = pattern;
        platform::SetDeviceRoot(root);
        platform::SimulateNetwork(platform::NetworkKind::Network, u"Loopback");
        peer = std::make_unique<HttpTestPeer>(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
            PeerAnswer a;
            if (r.target == "/probe") a.body = "ok";
            else a.generatedLength = kBodyBytes;
            return a;
        });
        probe = peer->WideUrl("/probe");
        HttpConnection::SetProbeAddress(probe.c_str());
        // Bring the data connection up once (with its probe), outside the timing.
        Stream* stream = nullptr;
        if (OpenUrlStream(&stream, probe.c_str(), 30000) == 0) stream->Release();
    }
    ~Environment() {
        HttpConnection::ReleaseProcessConnection();
        peer.reset();
        platform::SetDeviceRoot("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
    std::unique_ptr<HttpTestPeer> peer;
    std::u16string probe;
};

Environment& Env() {
    static Environment env;
    return env;
}

// One download through the internet stream; the error, or nullptr.
const char* StreamDownload(std::vector<char>& buffer) {
    static const std::u16string url = Env().peer->WideUrl("/body");
    Stream* stream = nullptr;
    if (OpenUrlStream(&stream, url.c_str(), 30000) != 0 || !stream) return "the address could not be opened";
    uint64_t total = 0;
    DWORD n;
    while ((n = stream->Read(buffer.data(), static_cast<DWORD>(buffer.size()))) > 0) total += n;
    stream->Release();
    return total == kBodyBytes ? nullptr : "short body";
}

void BM_InternetStreamDownload(benchmark::State& state) {
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        if (const char* error = StreamDownload(buffer)) {
            state.SkipWithError(error);
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

// The reader's 64 KB buffer, filled by libcurl's write callback as a read
// loop over the internet stream fills it.
struct CurlSink {
    std::vector<char> buffer = std::vector<char>(65536);
    size_t used = 0;
    uint64_t total = 0;
    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlSink*>(user);
        const size_t length = size * count;
        for (size_t done = 0; done < length;) {
            const size_t n = std::min(length - done, self->buffer.size() - self->used);
            std::memcpy(self->buffer.data() + self->used, data + done, n);
            self->used = (self->used + n) % self->buffer.size();
            done += n;
        }
        self->total += length;
        benchmark::DoNotOptimize(self->buffer.data());
        return length;
    }
};

// One download by libcurl on a kept easy handle; the error, or nullptr.
const char* LibcurlDownload(CURL* easy) {
    static const std::string url = Env().peer->Url("/body");
    CurlSink sink;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlSink::Write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    if (curl_easy_perform(easy) != CURLE_OK || sink.total != kBodyBytes) return "libcurl download failed";
    return nullptr;
}

void BM_LibcurlInProcessDownload(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    for (auto _ : state) {
        if (const char* error = LibcurlDownload(easy)) {
            state.SkipWithError(error);
            break;
        }
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

// Both downloads in turn in every iteration, so that a busy machine slows
// both alike; ratio_min / ratio_median: libcurl's time over ours, pair by pair
// (above 1.0 = ours faster).
void BM_PairedStreamVsLibcurl(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    std::vector<char> buffer(65536);
    using Clock = std::chrono::steady_clock;
    auto timed = [](auto work) {
        const auto t0 = Clock::now();
        const char* error = work();
        return error ? -1.0 : std::chrono::duration<double>(Clock::now() - t0).count();
    };
    paired::Run(
        state, [&] { return timed([&] { return StreamDownload(buffer); }); },
        [&] { return timed([&] { return LibcurlDownload(easy); }); });
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes * 2));
}

// Not the same work: a process start per run on top of the download.
void BM_CurlCommandDownload_WithProcessStart(benchmark::State& state) {
    const std::string command = "curl -s -f --noproxy '*' -o /dev/null " + Env().peer->Url("/body");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

BENCHMARK(BM_InternetStreamDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(3);
BENCHMARK(BM_PairedStreamVsLibcurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_LibcurlInProcessDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(3);
BENCHMARK(BM_CurlCommandDownload_WithProcessStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
