// 500 MB over loopback from one vsftpd: downloaded and uploaded through the
// FTP client (passive, binary, in the module's 16 KB blocks), against the curl
// command doing the same on the same server. Run from a release build:
//   build/release/bench/bench_ftp

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ftpshell/FtpDriver.h"
#include "ftpshell/testing/FtpTestServer.h"

namespace {

constexpr uint64_t kFileBytes = 500ull * 1000 * 1000;
constexpr size_t kBlock = 16384;

using ftptesting::FtpTestServer;

struct Environment {
    Environment() {
        server = std::make_unique<FtpTestServer>(FtpTestServer::Options{FtpTestServer::Kind::Vsftpd});
        if (!server->Started()) return;
        // The file to download, and the same bytes as the upload's source.
        source = server->Files() + "/../source.bin";
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
        std::ofstream out(server->Files() + "/big.bin", std::ios::binary);
        for (uint64_t written = 0; written < kFileBytes; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), kFileBytes - written)));
        out.close();
        std::filesystem::copy_file(server->Files() + "/big.bin", source,
                                   std::filesystem::copy_options::overwrite_existing);
        uploadData.resize(kFileBytes);
        std::ifstream in(source, std::ios::binary);
        in.read(uploadData.data(), static_cast<std::streamsize>(uploadData.size()));
        url = "ftp://127.0.0.1:" + std::to_string(server->Port()) + "/pub/";
    }
    std::unique_ptr<FtpTestServer> server;
    std::string source;
    std::string url;
    std::vector<char> uploadData;
};

Environment& Env() {
    static Environment env;
    return env;
}

bool Connect(FtpDriver& driver) {
    return driver.Client().Connect("127.0.0.1", Env().server->Port(), "", "", nullptr, 0, true, -1) == 0;
}

void BM_FtpClientDownload(benchmark::State& state) {
    if (!Env().server->Started()) return state.SkipWithError("vsftpd did not start");
    std::vector<char> block(kBlock);
    for (auto _ : state) {
        FtpDriver driver;
        if (!Connect(driver)) return state.SkipWithError("connect");
        FtpInfo info{};
        FtpTransfer* transfer = nullptr;
        if (driver.OpenFile(u"/pub/big.bin", 0x2001, &info, &transfer) != 0) return state.SkipWithError("open");
        uint64_t total = 0;
        int error = 0;
        while (!transfer->Done() && !error) total += static_cast<uint64_t>(transfer->Read(block.data(), kBlock, &error));
        if (driver.CloseFile(transfer) != 0 || total != kFileBytes) return state.SkipWithError("short download");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_CurlCommandDownload(benchmark::State& state) {
    if (!Env().server->Started()) return state.SkipWithError("vsftpd did not start");
    const std::string command = "curl -s -f --noproxy '*' -o /dev/null " + Env().url + "big.bin";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_FtpClientUpload(benchmark::State& state) {
    if (!Env().server->Started()) return state.SkipWithError("vsftpd did not start");
    const std::vector<char>& data = Env().uploadData;
    for (auto _ : state) {
        FtpDriver driver;
        if (!Connect(driver)) return state.SkipWithError("connect");
        FtpInfo info{kFtpInfoAttributes, 0, kFileBytes};
        FtpTransfer* transfer = nullptr;
        if (driver.OpenFile(u"/pub/up-client.bin", 0x1002, &info, &transfer) != 0) return state.SkipWithError("open");
        int error = 0;
        for (uint64_t at = 0; at < kFileBytes && !error; at += kBlock)
            transfer->Write(data.data() + at, static_cast<DWORD>(std::min<uint64_t>(kBlock, kFileBytes - at)), &error);
        if (driver.CloseFile(transfer) != 0 || error) return state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_CurlCommandUpload(benchmark::State& state) {
    if (!Env().server->Started()) return state.SkipWithError("vsftpd did not start");
    const std::string command = "curl -s -f --noproxy '*' -T '" + Env().source + "' " + Env().url + "up-curl.bin";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

BENCHMARK(BM_FtpClientDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_CurlCommandDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_FtpClientUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_CurlCommandUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
