/*
 * Measures the transfer engine against the curl program, using one fake server that is set up
 * lazily and shared for the whole process. served() builds that server with a file of size() bytes
 * and applies the engine's block settings. runTask then starts an HVTransferTask for a record and
 * spins the main run loop until the task stops. The engine download and upload benchmarks check
 * the transferred bytes outside the timed part. The curl benchmarks hand their timing to
 * ServedFile::timeCurl.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "served_file.h"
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
    // The value is MiB shifted into bytes: "16" gives 16,777,216 and no variable gives 1 GiB. Text
    // atoll cannot read gives 0.
    return std::int64_t(mib ? std::atoll(mib) : 1024) << 20;
}

std::string scratch()
{
    // Both the engine's files and curl's output file go under this directory.
    const char* dir = std::getenv("TOLVAR_BENCH_ENGINE_DIR");
    return dir ? dir : "/tmp";
}

// The server, session and scratch files come from ServedFile; this adds the engine's
// configuration, applied once when served() first builds the instance.
struct Served : ServedFile {
    Served()
        : ServedFile(scratch(), "/engine.bin", size())
    {
        // Blocks in flight and block size: the shipped settings' values unless the run names
        // others ($TOLVAR_BENCH_ENGINE_BLOCKS, $TOLVAR_BENCH_ENGINE_BLOCK_MIB).
        auto config = EngineConfig::enginConfig();
        config->setMaxBlockCount(positiveSetting("TOLVAR_BENCH_ENGINE_BLOCKS", 4));
        // MiB to bytes: 4 gives 4,194,304. Downloads and uploads read the same variable, so their
        // block sizes always match.
        config->setDownloadBlockSize(positiveSetting("TOLVAR_BENCH_ENGINE_BLOCK_MIB", 4) << 20);
        config->setUploadBlockSize(positiveSetting("TOLVAR_BENCH_ENGINE_BLOCK_MIB", 4) << 20);
    }
};

Served& served()
{
    static auto* instance = new Served; // lives until the process ends
    return *instance;
}

// Both URLs point at the fake server with its session. The main run loop is pumped until the task
// stops or the limit of 3600 runs out. Success is read from the state the engine leaves in the
// record itself.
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
        // No local path is set; the path the engine picked is read back from downloadPath
        // afterwards, and "" is used if none was set.
        record->direction = HVTransferDirectionPreview;
        record->path = "/engine.bin";
        record->path_type = "self";
        if (!runTask(record)) {
            state.SkipWithError("the download failed");
            return;
        }
        // The byte comparison and the removal of the file are kept out of the timing, so only the
        // transfer is measured.
        state.PauseTiming();
        bool same = served().servedEquals("/engine.bin", record->downloadPath.value_or(""));
        std::filesystem::remove(record->downloadPath.value_or(""));
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the downloaded bytes differ from the served ones");
            return;
        }
    }
    // Bytes are size() times iterations; with Iterations(1) and the default, that is 1 GiB.
    state.SetBytesProcessed(size() * std::int64_t(state.iterations()));
    setPeakMemory(state);
}
BENCHMARK(engineDownload)->Name("BM_EngineDownload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void engineUpload(benchmark::State& state)
{
    served();
    for (auto _ : state) {
        // Preparing the source bytes and the record is excluded from the timed part.
        state.PauseTiming();
        served().freshUploadBytes();
        auto record = HVTaskInfo::create();
        record->direction = HVTransferDirectionUpload;
        record->localPath = served().uploadSource;
        // The remote name is built from served().uploads.
        record->path = "/up-" + std::to_string(served().uploads) + ".bin";
        record->path_type = "self";
        state.ResumeTiming();
        if (!runTask(record)) {
            state.SkipWithError("the upload failed");
            return;
        }
        state.PauseTiming();
        // The remote copy is compared with the local source it was read from.
        bool same = served().servedEquals(*record->path, served().uploadSource);
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the server holds other bytes than the uploaded ones");
            return;
        }
    }
    state.SetBytesProcessed(size() * std::int64_t(state.iterations()));
    setPeakMemory(state);
}
BENCHMARK(engineUpload)->Name("BM_EngineUpload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void curlTransfer(benchmark::State& state, bool upload)
{
    served().timeCurl(state, upload, scratch() + "/curl.out");
}
// Manual time, so the reported time is whatever timeCurl sets per iteration, not the wall time of
// the loop.
BENCHMARK_CAPTURE(curlTransfer, download, false)->Name("BM_EngineCurlDownload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(curlTransfer, upload, true)->Name("BM_EngineCurlUpload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}
