#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "curl_timing.h"
#include "many_files.h"
#include "served_file.h"
#include "engine/hv_transfer_manager.h"
#include "kit/crypto/digest.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/run_loop.h"

namespace {

// $TOLVAR_BENCH_UPLOAD_FILES local files (default 300) of 4 KiB each, each of its own random
// bytes, uploaded through the managers as the app queues uploads (one transfer per file, each
// hashed, its block asked for, sent and committed, its row in the task table); and one `curl`
// process sending, over one connection, the same three requests per file to the same fake
// server inside this process. Afterwards the server must hold every file byte for byte.
// bench/uploads_vs_curl.sh runs each side in a fresh process and prints the ratio.
constexpr std::size_t kFileSize = 4096;

int fileCount()
{
    return int(positiveSetting("TOLVAR_BENCH_UPLOAD_FILES", 300));
}

std::string scratch()
{
    return scratchFolder("TOLVAR_BENCH_UPLOAD_DIR");
}

std::string fileName(int index)
{
    return numberedFileName('u', index);
}

struct LocalFiles : SignedInEngine {
    std::string folder = scratch() + "/upload-source";
    std::vector<std::string> contents;

    LocalFiles()
        : SignedInEngine(scratch())
    {
        server.state().addFolder("self", "/engine");
        server.state().addFolder("self", "/curl");
        std::filesystem::create_directories(folder);
        std::mt19937_64 random(47);
        for (int i = 0; i < fileCount(); ++i) {
            std::string bytes(kFileSize, '\0');
            for (auto& byte : bytes)
                byte = char(random());
            std::ofstream(folder + fileName(i), std::ios::binary) << bytes;
            contents.push_back(std::move(bytes));
        }
    }

    // Whether the server holds every file under `remoteFolder` with exactly the local bytes.
    bool serverHoldsAll(const std::string& remoteFolder)
    {
        std::string served(kFileSize, '\0');
        for (int i = 0; i < fileCount(); ++i) {
            auto node = server.state().node("self", remoteFolder + fileName(i));
            if (!node || node->size != std::int64_t(kFileSize))
                return false;
            server.state().readContent(*node, 0, served.data(), served.size());
            if (served != contents[std::size_t(i)])
                return false;
        }
        return true;
    }
};

LocalFiles& local()
{
    static auto* instance = new LocalFiles; // lives until the process ends
    return *instance;
}

void engineUploads(benchmark::State& state)
{
    local();
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::vector<kit::Text> ids;
        for (int i = 0; i < fileCount(); ++i) {
            auto request = HVTransferInfo::create();
            request->direction = HVTransferDirectionUpload;
            request->localPath = local().folder + fileName(i);
            request->path = "/engine" + fileName(i);
            request->path_type = "self";
            request->from = "";
            ids.push_back(HVTransferManager::addFile(request));
        }
        // The transfers run one after another, in the order queued: the last one ends last.
        std::size_t done = 0;
        bool failed = false;
        bool ended = kit::RunLoop::main().runUntil(
            [&] {
                for (; done < ids.size(); ++done) {
                    auto record = HVTransferManager::getTaskInfo(ids[done]);
                    if (record && record->task_state == HVTaskStateFailed)
                        failed = true;
                    if (!record || (record->task_state != HVTaskStateFinished && record->task_state != HVTaskStateFailed))
                        break;
                }
                return done == ids.size();
            },
            3600);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ended || failed) {
            state.SkipWithError("the uploads did not all finish");
            return;
        }
        state.PauseTiming();
        if (!local().serverHoldsAll("/engine")) {
            state.SkipWithError("the server holds other bytes than the uploaded files");
            return;
        }
        state.ResumeTiming();
    }
    setPerFileCounters(state, seconds, fileCount(), std::int64_t(kFileSize));
    setPeakMemory(state);
}
BENCHMARK(engineUploads)->Name("BM_UploadsEngine")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's three requests per file, from a configuration file: the hash query, the block
// and the commit. The block needs the upload id the query answers, which a configuration file
// cannot carry over, so each file's upload is opened beforehand (not timed) and the block is
// sent under that id; the query is still sent, and answered, as the engine's is.
void curlUploads(benchmark::State& state)
{
    local();
    const std::string config = scratch() + "/curl-uploads.conf";
    {
        std::ofstream out(config);
        const std::string base = local().server.baseUrl();
        const std::string cookie = "header = \"Cookie: X-TOLVAR-SESS-ID=" + local().session + ";\"\n";
        out << "silent\n";
        bool first = true;
        for (int i = 0; i < fileCount(); ++i) {
            auto hash = kit::crypto::sha256Hex(local().contents[std::size_t(i)]);
            auto uploadId = local().server.state().openUpload({ hash }).first;
            auto section = [&](const std::string& url) {
                out << (first ? "" : "next\n") << "url = \"" << url << "\"\nfail\noutput = \"/dev/null\"\nheader = \"Expect:\"\n" << cookie;
                first = false;
            };
            section(base + "/v2/commit_chunked_upload/commit/nimbrel");
            out << "data = \"hashes%5B%5D=" << hash << "&S=x\"\n";
            section(base + "/v2/chunked_upload?upload_id=" + uploadId + "&hash=" + hash + "&offset=0&S=x");
            out << "data-binary = \"@" << local().folder << fileName(i) << "\"\n";
            section(base + "/v2/commit_chunked_upload/commit/nimbrel/curl" + fileName(i));
            out << "data = \"overwrite=false&parent_rev=&is_file_commit=true&path_type=self&from=&prefix_neid=&bytes="
                << kFileSize << "&hashes%5B%5D=" << hash << "&S=x\"\n";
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
        if (!local().serverHoldsAll("/curl")) {
            state.SkipWithError("the server holds other bytes than curl's files");
            return;
        }
    }
    setPerFileCounters(state, seconds, fileCount(), std::int64_t(kFileSize));
}
BENCHMARK(curlUploads)->Name("BM_UploadsCurl")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}
