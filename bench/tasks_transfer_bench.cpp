#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/hv_net_work.h"
#include "api/records/server_records.h"
#include "core/models/hv_config_info_model.h"
#include "core/settings/hv_config.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/run_loop.h"
#include "served_file.h"
#include "tasks/hv_task.h"
#include "tasks/hv_task_manager.h"
#include "tasks/hv_task_store.h"

namespace {

// A download and an upload of $TOLVAR_BENCH_TASKS_MIB MiB (default 1024) over loopback
// through the second task engine (a task manager and its tasks, with their saves to the task
// store), the same bytes fetched and posted by the `curl` program, and a round trip (upload,
// then download, then a byte-for-byte comparison), against the fake server inside this
// process. Files go to $TOLVAR_BENCH_TASKS_DIR. bench/tasks_vs_curl.sh runs them and prints
// the ratios and the peak memory.
std::int64_t size()
{
    const char* mib = std::getenv("TOLVAR_BENCH_TASKS_MIB");
    return std::int64_t(mib ? std::atoll(mib) : 1024) << 20;
}

std::string scratch()
{
    const char* dir = std::getenv("TOLVAR_BENCH_TASKS_DIR");
    return dir ? dir : "/tmp";
}

struct Served : ServedFile {
    std::shared_ptr<NetworkParam> param;
    std::shared_ptr<HVTaskManager> manager;

    Served()
        : ServedFile(scratch(), "/tasks.bin", size())
    {
        // Size look-ups and region requests go through the facade, as after a sign-in.
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(server.baseUrl());
        facade->setFileHostUrl(server.baseUrl());
        facade->setSessionid(session);
        HVTaskStore::setUserId(std::to_string(userId));
        if (auto config = HVConfig::getInfoFromXMLConfig(); !config || config->fileCount() < 1) {
            HVConfig::updateConfigInfo([](HVConfigInfoModel& model) { model.setFileCount(1); });
        }
        param = NetworkParam::createWithServer(server.baseUrl(), server.baseUrl(), session);
        manager = HVTaskManager::createWithNetworkParam(param);
    }
    // The shipped block sizes and blocks in flight unless the run names others
    // ($TOLVAR_BENCH_TASKS_BLOCK_KIB, $TOLVAR_BENCH_TASKS_THREADS).
    static void tune(TaskParam& param)
    {
        param.setBlock_size(positiveSetting("TOLVAR_BENCH_TASKS_BLOCK_KIB", param.block_size() >> 10) << 10);
        param.setMax_thread_size(positiveSetting("TOLVAR_BENCH_TASKS_THREADS", param.max_thread_size()));
    }
    std::shared_ptr<TaskParam> download(const std::string& remote, const std::string& local)
    {
        auto taskParam = TaskParam::createDownloadTaskParam(false, remote, local);
        taskParam->setSrc_path_type(std::string("self"));
        tune(*taskParam);
        return taskParam;
    }
    std::shared_ptr<TaskParam> upload(const std::string& local, const std::string& remote)
    {
        auto taskParam = TaskParam::createUploadTaskParam(false, local, remote);
        taskParam->setDst_path_type(std::string("self"));
        tune(*taskParam);
        return taskParam;
    }
    // Hands the task to the manager, starts it and turns the run loop until it has ended.
    bool run(const std::shared_ptr<TaskParam>& taskParam)
    {
        auto id = manager->newTask(taskParam);
        if (!id || !manager->startTask(id))
            return false;
        auto task = manager->getTaskById(id, false);
        kit::RunLoop::main().runUntil([&] { return HVTaskManager::isCompleted(task->getTaskState()); }, 3600);
        bool finished = task->getTaskState() == HVTask::Finished;
        manager->removeTask(id, false);
        return finished;
    }
};

Served& served()
{
    static auto* instance = new Served; // lives until the process ends
    return *instance;
}

bool sameBytes(const std::string& a, const std::string& b)
{
    int first = ::open(a.c_str(), O_RDONLY);
    int second = ::open(b.c_str(), O_RDONLY);
    bool same = first >= 0 && second >= 0;
    std::vector<char> one(std::size_t(1) << 20), two(one.size());
    while (same) {
        auto got = ::read(first, one.data(), one.size());
        if (got < 0 || ::read(second, two.data(), std::size_t(got)) != got) {
            same = false;
            break;
        }
        if (got == 0) {
            char extra;
            same = ::read(second, &extra, 1) == 0;
            break;
        }
        same = std::memcmp(one.data(), two.data(), std::size_t(got)) == 0;
    }
    if (first >= 0)
        ::close(first);
    if (second >= 0)
        ::close(second);
    return same;
}

void tasksDownload(benchmark::State& state)
{
    served();
    auto local = scratch() + "/downloaded.bin";
    for (auto _ : state) {
        if (!served().run(served().download("/tasks.bin", local))) {
            state.SkipWithError("the download failed");
            return;
        }
        state.PauseTiming();
        bool same = served().servedEquals("/tasks.bin", local);
        std::filesystem::remove(local);
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the downloaded bytes differ from the served ones");
            return;
        }
    }
    state.SetBytesProcessed(size() * std::int64_t(state.iterations()));
    setPeakMemory(state);
}
BENCHMARK(tasksDownload)->Name("BM_TasksDownload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void tasksUpload(benchmark::State& state)
{
    served();
    for (auto _ : state) {
        state.PauseTiming();
        served().freshUploadBytes();
        auto remote = "/up-" + std::to_string(served().uploads) + ".bin";
        state.ResumeTiming();
        if (!served().run(served().upload(served().uploadSource, remote))) {
            state.SkipWithError("the upload failed");
            return;
        }
        state.PauseTiming();
        bool same = served().servedEquals(remote, served().uploadSource);
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the server holds other bytes than the uploaded ones");
            return;
        }
    }
    state.SetBytesProcessed(size() * std::int64_t(state.iterations()));
    setPeakMemory(state);
}
BENCHMARK(tasksUpload)->Name("BM_TasksUpload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Upload, then download of what was stored, then the two local files compared byte for byte
// (the comparison is not timed).
void tasksRoundTrip(benchmark::State& state)
{
    served();
    auto local = scratch() + "/round-trip.bin";
    for (auto _ : state) {
        state.PauseTiming();
        served().freshUploadBytes();
        auto remote = "/round-" + std::to_string(served().uploads) + ".bin";
        state.ResumeTiming();
        if (!served().run(served().upload(served().uploadSource, remote))
            || !served().run(served().download(remote, local))) {
            state.SkipWithError("the round trip failed");
            return;
        }
        state.PauseTiming();
        bool same = sameBytes(served().uploadSource, local);
        std::filesystem::remove(local);
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the downloaded bytes differ from the uploaded ones");
            return;
        }
    }
    state.SetBytesProcessed(2 * size() * std::int64_t(state.iterations()));
    setPeakMemory(state);
}
BENCHMARK(tasksRoundTrip)->Name("BM_TasksRoundTrip")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void curlTransfer(benchmark::State& state, bool upload)
{
    served().timeCurl(state, upload, scratch() + "/curl.out");
}
BENCHMARK_CAPTURE(curlTransfer, download, false)->Name("BM_TasksCurlDownload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(curlTransfer, upload, true)->Name("BM_TasksCurlUpload")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}
