// 200 MB from a loopback server: read through OpenUrlStream's internet
// stream in 64 KB pieces, against the curl command fetching the same address
// into /dev/null. Run from a release build:
//   build/release/bench/bench_network

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/HttpConnection.h"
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

void BM_InternetStreamDownload(benchmark::State& state) {
    const std::u16string url = Env().peer->WideUrl("/body");
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        Stream* stream = nullptr;
        if (OpenUrlStream(&stream, url.c_str(), 30000) != 0 || !stream) {
            state.SkipWithError("the address could not be opened");
            break;
        }
        uint64_t total = 0;
        DWORD n;
        while ((n = stream->Read(buffer.data(), static_cast<DWORD>(buffer.size()))) > 0) total += n;
        stream->Release();
        if (total != kBodyBytes) {
            state.SkipWithError("short body");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

void BM_CurlCommandDownload(benchmark::State& state) {
    const std::string command = "curl -s -f --noproxy '*' -o /dev/null " + Env().peer->Url("/body");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

BENCHMARK(BM_InternetStreamDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3)->Repetitions(3);
BENCHMARK(BM_CurlCommandDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
