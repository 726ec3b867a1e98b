#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "curl_timing.h"
#include "engine/hv_transfer_task.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/run_loop.h"
#include "store/engine_config.h"

namespace {

// A download and an upload of $TOLVAR_BENCH_ENGINE_MIB MiB (default 1024) over loopback
// through the transfer engine, and the same bytes fetched and posted by the `curl` program,
// against the fake server inside this process. Files go to $TOLVAR_BENCH_ENGINE_DIR.
// bench/engine_vs_curl.sh runs them and prints the ratios and the engine's peak memory.
std::int64_t size()
{
    const char* mib = std::getenv("TOLVAR_BENCH_ENGINE_MIB");
    return std::int64_t(mib ? std::atoll(mib) : 1024) << 20;
}

std::string scratch()
{
    const char* dir = std::getenv("TOLVAR_BENCH_ENGINE_DIR");
    return dir ? dir : "/tmp";
}

std::int64_t setting(const char* name, std::int64_t fallback)
{
    const char* value = std::getenv(name);
    return value && std::atoll(value) > 0 ? std::atoll(value) : fallback;
}

struct Served {
    fake::FakeServer server;
    std::string session;
    std::string uploadSource;
    int uploads { 0 };

    Served()
    {
        kit::AppHome::setRoot(scratch() + "/home");
        server.start();
        auto account = server.state().addAccount(fake::Account { 0, "bench", "bench" });
        session = server.state().openSession(account.userId);
        server.state().addFile("self", "/engine.bin", size());
        // The upload source: the served file's bytes.
        uploadSource = scratch() + "/upload.bin";
        int fd = ::open(uploadSource.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        auto node = *server.state().node("self", "/engine.bin");
        std::vector<char> buffer(std::size_t(4) << 20);
        for (std::int64_t offset = 0; offset < size(); offset += std::int64_t(buffer.size())) {
            auto length = std::min<std::int64_t>(std::int64_t(buffer.size()), size() - offset);
            server.state().readContent(node, std::uint64_t(offset), buffer.data(), std::size_t(length));
            if (::write(fd, buffer.data(), std::size_t(length)) != length)
                std::abort();
        }
        ::close(fd);
        // Blocks in flight and block size: the shipped settings' values unless the run names
        // others ($TOLVAR_BENCH_ENGINE_BLOCKS, $TOLVAR_BENCH_ENGINE_BLOCK_MIB).
        auto config = EngineConfig::enginConfig();
        config->setMaxBlockCount(setting("TOLVAR_BENCH_ENGINE_BLOCKS", 4));
        config->setDownloadBlockSize(setting("TOLVAR_BENCH_ENGINE_BLOCK_MIB", 4) << 20);
        config->setUploadBlockSize(setting("TOLVAR_BENCH_ENGINE_BLOCK_MIB", 4) << 20);
    }
    // Every upload must send its blocks: a few bytes at each block's start make them new.
    void freshUploadBytes()
    {
        ++uploads;
        int fd = ::open(uploadSource.c_str(), O_WRONLY);
        for (std::int64_t offset = 0; offset < size(); offset += std::int64_t(4) << 20) {
            if (::pwrite(fd, &uploads, sizeof uploads, offset) != sizeof uploads)
                std::abort();
        }
        ::close(fd);
    }
};

Served& served()
{
    static auto* instance = new Served; // lives until the process ends
    return *instance;
}

void setPeakMemory(benchmark::State& state)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = double(usage.ru_maxrss) / 1024;
}

bool runTask(const std::shared_ptr<HVTaskInfo>& record)
{
    auto task = HVTransferTask::create();
    task->initDownloadTask(record);
    auto base = served().server.baseUrl();
    task->setNetworkParam(NetworkParam::createWithServer(base, base, served().session));
    task->start();
    kit::RunLoop::main().runUntil([&] { return !task->isRunning(); }, 3600);
    return record->task_state == HVTaskStateFinished;
}

void engineDownload(benchmark::State& state)
{
    served();
    for (auto _ : state) {
        auto record = HVTaskInfo::create();
        record->direction = HVTransferDirectionPreview;
        record->path = "/engine.bin";
        record->path_type = "self";
        if (!runTask(record)) {
            state.SkipWithError("the download failed");
            return;
        }
        state.PauseTiming();
        std::filesystem::remove(record->downloadPath.value_or(""));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(size() * std::int64_t(state.iterations()));
    setPeakMemory(state);
}
BENCHMARK(engineDownload)->Name("BM_EngineDownload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void engineUpload(benchmark::State& state)
{
    served();
    for (auto _ : state) {
        state.PauseTiming();
        served().freshUploadBytes();
        auto record = HVTaskInfo::create();
        record->direction = HVTransferDirectionUpload;
        record->localPath = served().uploadSource;
        record->path = "/up-" + std::to_string(served().uploads) + ".bin";
        record->path_type = "self";
        state.ResumeTiming();
        if (!runTask(record)) {
            state.SkipWithError("the upload failed");
            return;
        }
    }
    state.SetBytesProcessed(size() * std::int64_t(state.iterations()));
    setPeakMemory(state);
}
BENCHMARK(engineUpload)->Name("BM_EngineUpload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void curlTransfer(benchmark::State& state, bool upload)
{
    served();
    auto base = served().server.baseUrl();
    for (auto _ : state) {
        if (upload)
            served().freshUploadBytes();
        auto seconds = curlFakeServerSeconds(base, served().session, upload, served().uploadSource,
            upload ? "/curl-" + std::to_string(served().uploads) + ".bin" : "/engine.bin", scratch() + "/curl.out");
        if (!seconds) {
            state.SkipWithError("curl failed");
            return;
        }
        state.SetIterationTime(*seconds);
    }
    state.SetBytesProcessed(size() * std::int64_t(state.iterations()));
}
BENCHMARK_CAPTURE(curlTransfer, download, false)->Name("BM_EngineCurlDownload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(curlTransfer, upload, true)->Name("BM_EngineCurlUpload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}
