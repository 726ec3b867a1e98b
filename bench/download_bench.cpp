#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "curl_timing.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/dispatch.h"
#include "kit/net/operation.h"


namespace {

// A 256 MiB download over loopback from the fake server, in this process, fetched through
// kit::net and through the `curl` program, the same URL in the same run.
// bench/download_vs_curl.sh runs them and prints the ratios.
constexpr std::int64_t kSize = std::int64_t(256) << 20;

struct Served {
    fake::FakeServer server;
    std::string url;
    std::string cookie;

    Served()
    {
        server.start();
        auto account = server.state().addAccount(fake::Account { 0, "bench", "bench" });
        cookie = "X-TOLVAR-SESS-ID=" + server.state().openSession(account.userId) + ";";
        server.state().addFile("self", "/bench.bin", kSize);
        url = server.baseUrl() + "/v2/dl_router/nimbrel/bench.bin?path_type=self&S=x";
    }

    // Whether `bytes` are exactly the served file's.
    bool sameAsServed(const kit::Data& bytes)
    {
        auto node = server.state().node("self", "/bench.bin");
        if (!node || std::int64_t(bytes.size()) != node->size)
            return false;
        std::vector<char> chunk(std::size_t(4) << 20);
        for (std::size_t offset = 0; offset < bytes.size(); offset += chunk.size()) {
            auto length = std::min(chunk.size(), bytes.size() - offset);
            server.state().readContent(*node, offset, chunk.data(), length);
            if (std::memcmp(chunk.data(), bytes.bytes() + offset, length) != 0)
                return false;
        }
        return true;
    }
    bool sameAsServed(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return sameAsServed(kit::Data(std::move(content)));
    }
};

Served& served()
{
    static auto* instance = new Served; // lives until the process ends
    return *instance;
}

// Where the to-file runs write: $TOLVAR_BENCH_DOWNLOAD_FILE (the script checks free space).
const char* downloadFile()
{
    return std::getenv("TOLVAR_BENCH_DOWNLOAD_FILE");
}

// Each to-file run starts without the file, as `curl -o` truncates it: both pay for new pages.
void startFresh(benchmark::State& state, bool toFile)
{
    if (!toFile)
        return;
    state.PauseTiming();
    ::unlink(downloadFile());
    state.ResumeTiming();
}

// One download through kit::net; completions go to a serial queue, as the transfer engine's do.
std::int64_t kitDownload(benchmark::State& state, bool toFile)
{
    static auto queue = kit::dispatch::serial("download-bench");
    kit::net::Request request(served().url);
    request.headers = { { "Cookie", served().cookie } };
    auto operation = kit::net::Operation::create(request);
    operation->setCompletionQueue(queue);
    if (toFile)
        operation->setDownloadFile({ downloadFile(), 0, true });
    operation->start();
    operation->waitUntilFinished();
    if (operation->error()) {
        state.SkipWithError(operation->error()->message.c_str());
        return 0;
    }
    auto bytes = toFile ? operation->bytesWrittenToFile() : static_cast<std::int64_t>(operation->responseData().size());
    if (bytes != kSize)
        state.SkipWithError("short download");
    state.PauseTiming();
    bool same = toFile ? served().sameAsServed(downloadFile()) : served().sameAsServed(operation->responseData());
    state.ResumeTiming();
    if (!same)
        state.SkipWithError("the downloaded bytes differ from the served ones");
    return bytes;
}

void kitNet(benchmark::State& state, bool toFile)
{
    if (toFile && !downloadFile()) {
        state.SkipWithError("set TOLVAR_BENCH_DOWNLOAD_FILE");
        return;
    }
    served();
    std::int64_t total = 0;
    for (auto _ : state) {
        startFresh(state, toFile);
        total += kitDownload(state, toFile);
    }
    state.SetBytesProcessed(total);
}
BENCHMARK_CAPTURE(kitNet, memory, false)->Name("BM_DownloadKitNet")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(kitNet, file, true)->Name("BM_DownloadKitNetToFile")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The `curl` program, writing to /dev/null or to the same file.
void curlProgram(benchmark::State& state, bool toFile)
{
    if (toFile && !downloadFile()) {
        state.SkipWithError("set TOLVAR_BENCH_DOWNLOAD_FILE");
        return;
    }
    std::string output = toFile ? downloadFile() : "/dev/null";
    const std::vector<std::string> arguments { "curl", "-s", "-f", "-o", output, "-w", "%{time_total} %{size_download}",
        "-H", "Cookie: " + served().cookie, served().url };
    std::int64_t total = 0;
    for (auto _ : state) {
        startFresh(state, toFile);
        std::int64_t moved = 0;
        auto seconds = curlTransferSeconds(arguments, &moved);
        if (!seconds) {
            state.SkipWithError("curl failed");
            return;
        }
        state.SetIterationTime(*seconds);
        // Into /dev/null only the count can be checked; a file is compared byte for byte.
        if (moved != kSize || (toFile && !served().sameAsServed(downloadFile()))) {
            state.SkipWithError("curl moved other bytes than the served ones");
            return;
        }
        total += kSize;
    }
    state.SetBytesProcessed(total);
}
BENCHMARK_CAPTURE(curlProgram, devnull, false)->Name("BM_DownloadCurlProgram")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(curlProgram, file, true)->Name("BM_DownloadCurlProgramToFile")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}
