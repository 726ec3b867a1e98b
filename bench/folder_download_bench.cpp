#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "curl_timing.h"
#include "many_files.h"
#include "served_file.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/run_loop.h"

namespace {

// A folder of $TOLVAR_BENCH_FOLDER_FILES files (default 1,000) of 4 KiB each, downloaded as a
// folder transfer through the managers (the folder's listing, one transfer per file, the
// folder's account of them, the task table), and the same files fetched by one `curl` process
// over one connection, from the same fake server inside this process. Both sides check every
// byte they wrote. bench/folder_vs_curl.sh runs them in fresh processes and prints the ratio.
constexpr std::int64_t kFileSize = 4096;

int fileCount()
{
    return int(positiveSetting("TOLVAR_BENCH_FOLDER_FILES", 1000));
}

std::string scratch()
{
    return scratchFolder("TOLVAR_BENCH_FOLDER_DIR");
}

std::string fileName(int index)
{
    return numberedFileName('f', index);
}

struct ServedFolder : SignedInEngine {
    ServedFolder()
        : SignedInEngine(scratch())
    {
        server.state().addFolder("self", "/many");
        for (int i = 0; i < fileCount(); ++i)
            server.state().addFile("self", "/many" + fileName(i), kFileSize);
    }

    // Whether the files under `folder` hold exactly the served bytes.
    bool sameBytes(const std::string& folder)
    {
        std::string expected(kFileSize, '\0');
        for (int i = 0; i < fileCount(); ++i) {
            auto node = server.state().node("self", "/many" + fileName(i));
            if (!node)
                return false;
            server.state().readContent(*node, 0, expected.data(), expected.size());
            std::ifstream in(folder + fileName(i), std::ios::binary);
            std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (got != expected)
                return false;
        }
        return true;
    }
};

ServedFolder& served()
{
    static auto* instance = new ServedFolder; // lives until the process ends
    return *instance;
}

void engineFolder(benchmark::State& state)
{
    served();
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto request = HVTransferInfo::create();
        request->direction = HVTransferDirectionDownload;
        request->isDir = true;
        request->path = "/many";
        request->path_type = "self";
        request->from = "";
        request->downloadPath = "/many";
        auto taskId = HVTransferManager::addFile(request);
        int turns = 0;
        bool finished = kit::RunLoop::main().runUntil(
            [&] {
                // The fake server logs every request; what it keeps is not the engine's memory.
                if (++turns % 1024 == 0)
                    served().server.clearReceived();
                auto record = HVTransferManager::getTaskInfo(taskId);
                return record && (record->task_state == HVTaskStateFinished || record->task_state == HVTaskStateFailed);
            },
            3600);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto record = HVTransferManager::getTaskInfo(taskId);
        if (!finished || !record || record->task_state != HVTaskStateFinished || record->inComplete) {
            state.SkipWithError("the folder download did not finish");
            return;
        }
        state.PauseTiming();
        if (!served().sameBytes(kit::AppHome::documents() + "/File/self/many")) {
            state.SkipWithError("the downloaded files differ from the served ones");
            return;
        }
        state.ResumeTiming();
    }
    setPerFileCounters(state, seconds, fileCount(), std::int64_t(kFileSize));
    setPeakMemory(state);
}
BENCHMARK(engineFolder)->Name("BM_FolderEngine")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One curl process fetching every file over one connection (a config file of URL and output
// pairs), timed from its start to its end: its start-up, a few milliseconds, is negligible
// beside thousands of files.
void curlFolder(benchmark::State& state)
{
    served();
    const std::string folder = scratch() + "/curl-many";
    std::filesystem::create_directories(folder);
    const std::string config = scratch() + "/curl-many.conf";
    {
        std::ofstream out(config);
        out << "silent\nfail\nheader = \"Cookie: X-TOLVAR-SESS-ID=" << served().session << ";\"\n";
        for (int i = 0; i < fileCount(); ++i) {
            out << "url = \"" << served().server.baseUrl() << "/v2/dl_router/nimbrel/many" << fileName(i)
                << "?path_type=self&S=x\"\n";
            out << "output = \"" << folder << fileName(i) << "\"\n";
        }
    }
    double seconds = 0;
    for (auto _ : state) {
        auto elapsed = curlConfigSeconds(config);
        if (!elapsed) {
            state.SkipWithError("curl failed");
            return;
        }
        seconds += *elapsed;
        state.SetIterationTime(*elapsed);
        if (!served().sameBytes(folder)) {
            state.SkipWithError("curl's files differ from the served ones");
            return;
        }
    }
    setPerFileCounters(state, seconds, fileCount(), std::int64_t(kFileSize));
}
BENCHMARK(curlFolder)->Name("BM_FolderCurl")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}
