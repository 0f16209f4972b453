// 500 MB over loopback from one vsftpd: downloaded and uploaded through the
// FTP client (passive, binary, in the module's 16 KB blocks), against libcurl
// in the same process with the same 16 KB buffer on the same server, in turn
// in every iteration; ratio_min / ratio_median: libcurl's time over ours
// (higher = ours faster). The curl command's rows (a process start on top)
// stay for reference. Run from a release build, pinned:
//   taskset -c 2,3 build/rel/bench/bench_ftp

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "ftpshell/FtpDriver.h"
#include "ftpshell/testing/FtpTestServer.h"

namespace {

constexpr uint64_t kFileBytes = 500ull * 1000 * 1000;
constexpr size_t kBlock = 16384;

using ftptesting::FtpTestServer;

// What the benchmarks here share: the running server, the 500 MB file it serves, and the upload's
// bytes in memory. If the server does not start, the constructor returns early and the other
// members stay empty, so each benchmark asks Started() before using them.
struct Environment {
    Environment() {
        server = std::make_unique<FtpTestServer>(FtpTestServer::Options{FtpTestServer::Kind::Vsftpd});
        if (!server->Started()) return;
        // The file to download, and the same bytes as the upload's source.
        source = server->Files() + "/../source.bin";
        std::vector<char> block(1 << 20);
        // The pattern repeats after 256 bytes (7, 38, 69, ...), and the block is a multiple of
        // that, so it runs on unbroken from block to block.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
        std::ofstream out(server->Files() + "/big.bin", std::ios::binary);
        // 476 full blocks leave 877,824 bytes, so the 477th write is cut short to land on exactly
        // 500,000,000.
        for (uint64_t written = 0; written < kFileBytes; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), kFileBytes - written)));
        // Closing flushes the stream's last bytes; the copy below could otherwise miss them.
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

// Built on the first call, which a benchmark makes in its Started() check, before any timing
// begins, and kept until the program exits.
Environment& Env() {
    static Environment env;
    return env;
}

bool Connect(FtpDriver& driver) {
    return driver.Client().Connect("127.0.0.1", Env().server->Port(), "", "", nullptr, 0, true, -1) == 0;
}


void BM_CurlCommandDownload(benchmark::State& state) {
    if (!Env().server->Started()) return state.SkipWithError("vsftpd did not start");
    // The wildcard is quoted because std::system runs the line through a shell, which could expand
    // it to file names.
    const std::string command = "curl -s -f --noproxy '*' -o /dev/null " + Env().url + "big.bin";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}


void BM_CurlCommandUpload(benchmark::State& state) {
    if (!Env().server->Started()) return state.SkipWithError("vsftpd did not start");
    const std::string command = "curl -s -f --noproxy '*' -T '" + Env().source + "' " + Env().url + "up-curl.bin";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One download through our client into a 16 KB block; seconds, negative on failure.
double ClientDownload() {
    std::vector<char> block(kBlock);
    // The clock starts before the driver exists, so connecting, opening and closing count; the
    // driver's destructor runs after the time is taken.
    const auto start = Clock::now();
    FtpDriver driver;
    if (!Connect(driver)) return -1;
    FtpInfo info{};
    FtpTransfer* transfer = nullptr;
    if (driver.OpenFile(u"/pub/big.bin", 0x2001, &info, &transfer) != 0) return -1;
    uint64_t total = 0;
    int error = 0;
    while (!transfer->Done() && !error) total += static_cast<uint64_t>(transfer->Read(block.data(), kBlock, &error));
    // CloseFile stands first so that it runs however the loop ended; a read that stopped early
    // then shows as a total below 500,000,000.
    if (driver.CloseFile(transfer) != 0 || total != kFileBytes) return -1;
    return Since(start);
}

double ClientUpload() {
    const std::vector<char>& data = Env().uploadData;
    const auto start = Clock::now();
    FtpDriver driver;
    if (!Connect(driver)) return -1;
    FtpInfo info{kFtpInfoAttributes, 0, kFileBytes};
    FtpTransfer* transfer = nullptr;
    if (driver.OpenFile(u"/pub/up-client.bin", 0x1002, &info, &transfer) != 0) return -1;
    int error = 0;
    // 30,517 full blocks make 499,990,528 bytes; the last write carries the remaining 9,472. An
    // error ends the loop, and the check after CloseFile reports it.
    for (uint64_t at = 0; at < kFileBytes && !error; at += kBlock)
        transfer->Write(data.data() + at, static_cast<DWORD>(std::min<uint64_t>(kBlock, kFileBytes - at)), &error);
    if (driver.CloseFile(transfer) != 0 || error) return -1;
    return Since(start);
}

// libcurl's side: the bytes copied into (or out of) a 16 KB block, as ours.
struct Block {
    std::vector<char> bytes = std::vector<char>(kBlock);
    uint64_t done = 0;
    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Block*>(user);
        const size_t length = size * count;
        // A delivery larger than the block wraps to the buffer's start: 40,000 bytes go as 16,384,
        // 16,384 and 7,232. The buffer's content is not looked at afterwards; only the count in
        // done is checked.
        for (size_t at = 0; at < length; at += kBlock)
            std::memcpy(self->bytes.data(), data + at, std::min(kBlock, length - at));
        self->done += length;
        benchmark::DoNotOptimize(self->bytes.data());
        return length;
    }
    static size_t Read(char* out, size_t size, size_t count, void* user) {
        auto* self = static_cast<Block*>(user);
        // Bounded by libcurl's buffer, one block and what is left. With 9,472 bytes left and room
        // for them it returns 9,472, and a further call returns 0, which libcurl takes as the end
        // of the data.
        const size_t n = static_cast<size_t>(std::min<uint64_t>({size * count, kBlock, kFileBytes - self->done}));
        std::memcpy(out, Env().uploadData.data() + self->done, n);
        self->done += n;
        return n;
    }
};

// Moves the file once through the given handle and returns the seconds of curl_easy_perform alone,
// or -1 when it fails or moves a different number of bytes. The handle stays the caller's.
double CurlTransfer(CURL* easy, bool upload) {
    // Drops the options of the previous transfer, such as the pointer to its Block, which is gone
    // by now; live connections survive a reset.
    curl_easy_reset(easy);
    Block block;
    const std::string url = Env().url + (upload ? "up-curl.bin" : "big.bin");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    // curl_easy_setopt is variadic and reads a long here, so the size_t has to be cast.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kBlock));
    if (upload) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kBlock));
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kFileBytes));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Block::Read);
        curl_easy_setopt(easy, CURLOPT_READDATA, &block);
    } else {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Block::Write);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &block);
    }
    const auto start = Clock::now();
    if (curl_easy_perform(easy) != CURLE_OK || block.done != kFileBytes) return -1;
    return Since(start);
}

void BM_Paired_Download_ClientVsLibcurl(benchmark::State& state) {
    if (!Env().server->Started()) return state.SkipWithError("vsftpd did not start");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    paired::Run(state, ClientDownload, [&] { return CurlTransfer(easy, false); });
    curl_easy_cleanup(easy);
    // Twice the file size, as each iteration moves it once per side.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes * 2));
}

void BM_Paired_Upload_ClientVsLibcurl(benchmark::State& state) {
    if (!Env().server->Started()) return state.SkipWithError("vsftpd did not start");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    paired::Run(state, ClientUpload, [&] { return CurlTransfer(easy, true); });
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes * 2));
}

BENCHMARK(BM_Paired_Download_ClientVsLibcurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(BM_Paired_Upload_ClientVsLibcurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
// Real time, because curl works in a child process whose CPU time is not charged to this one.
BENCHMARK(BM_CurlCommandDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlCommandUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
