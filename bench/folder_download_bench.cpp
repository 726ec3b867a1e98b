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
// over one connection, from the same fake server, which runs in a process of its own so that
// this process's memory is the engine's. Both sides check every byte they wrote.
// bench/folder_vs_curl.sh runs them in fresh processes and prints the ratio.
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

// Whether the files under `folder` hold exactly the bytes `server` serves.
bool holdsServedBytes(fake::FakeServer& server, const std::string& folder)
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

// The folder served from a process of its own (its record of the files and the listing it
// builds are no part of the engine's memory), and the engine signed in to it.
struct ServedFolder {
    ServerProcess server {
        [](fake::FakeServer& served) {
            served.state().addFolder("self", "/many");
            for (int i = 0; i < fileCount(); ++i)
                served.state().addFile("self", "/many" + fileName(i), kFileSize);
        },
        holdsServedBytes,
    };
    std::shared_ptr<NetworkParam> param = signInEngine(scratch(), server.baseUrl(), server.session());

    bool sameBytes(const std::string& folder) const { return server.ask(folder); }
};

ServedFolder& served()
{
    static auto* instance = new ServedFolder; // lives until the process ends
    return *instance;
}

void engineFolder(benchmark::State& state)
{
    served();
    // What the process holds before the folder is asked for: the program, its libraries, the
    // signed-in managers. The growth from here is the folder's.
    const double before = residentMib();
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
        bool finished = kit::RunLoop::main().runUntil(
            [&] {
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
    state.counters["rss_before_mib"] = before;
    state.counters["peak_kib_per_file"] = (state.counters["peak_rss_mib"] - before) * 1024 / fileCount();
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
        out << "silent\nfail\nheader = \"Cookie: X-TOLVAR-SESS-ID=" << served().server.session() << ";\"\n";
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
