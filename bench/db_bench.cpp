/*
 * Benchmarks the download-task table against a throwaway home directory. A one-time setup makes a
 * temporary root and a signed-in user; tableWithRows then fills the shared table with synthetic
 * download tasks and keeps them until a benchmark asks for a different row count. Against that
 * table it times one Single update of a task that is being changed, the JSON text of a task on its
 * own, and an All query of every row. tableWithRows calls the setup before fetching the table, so
 * the root and user name are set before the table is first used.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/models/hv_login_model.h"
#include "kit/foundation/app_home.h"
#include "store/hv_download_table_operation.h"

namespace {

// A private home for the database, removed when the program ends.
void useTemporaryHome()
{
    // call_once gives every benchmark the same home, however many of them call this.
    static std::once_flag once;
    std::call_once(once, [] {
        // Static because mkdtemp rewrites the XXXXXX in place and the exit handler below reads the
        // final name; a captureless lambda can only reach it this way.
        static std::string home = (std::filesystem::temp_directory_path() / "tolvar-db-bench-XXXXXX").string();
        if (!::mkdtemp(home.data()))
            std::abort();
        kit::AppHome::setRoot(home);
        // The directory and its database are removed at normal exit; errors from the removal are
        // ignored.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        });
        HVLoginModel::shardStance()->setUserName("bench");
    });
}

// A 64 MiB task in 1 MiB blocks, so it gets 64 block flags that all start unset. For example,
// makeTask(5) has taskId "BENCH-5" and neid "100005".
std::shared_ptr<HVTaskInfo> makeTask(int index)
{
    auto task = HVTaskInfo::create();
    task->taskId = "BENCH-" + std::to_string(index);
    task->direction = HVTransferDirectionDownload;
    task->path = "/company/projects/2026/report " + std::to_string(index) + ".pdf";
    task->downloadPath = "/home/user/Documents/File/ent" + *task->path;
    task->path_type = "ent";
    task->neid = std::to_string(100000 + index);
    task->rev = std::string("7");
    task->fileSize = 64 * 1024 * 1024;
    task->block_size = 1024 * 1024;
    task->task_state = HVTaskStateTransferring;
    task->fileBits = kit::MutableArray::create();
    for (int block = 0; block < 64; ++block)
        task->fileBits->append(false);
    return task;
}

// The table holding `rows` tasks of the signed-in user (made once per row count).
std::shared_ptr<HVDownloadTableOperation> tableWithRows(int rows)
{
    useTemporaryHome();
    // Rows are rebuilt only when the count changes. In registration order, Arg(1) fills 1 row,
    // Arg(10'000) refills with 10,000, and taskQueryAll's 10,000 reuses them.
    static int filled = 0;
    auto table = HVDownloadTableOperation::shardDownloadTable();
    if (filled != rows) {
        // Everything is cleared first, so the table holds exactly `rows` tasks.
        table->deleteData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } });
        kit::Array list;
        for (int i = 0; i < rows; ++i)
            list.append(makeTask(i));
        // Later benchmarks rely on these rows, so a failed insert ends the program.
        if (!table->insertData({ { kDBOperationMethodKey, kDBOperationMethodValueMulti }, { kDBOperationParamsKey, list } }))
            std::abort();
        filled = rows;
    }
    return table;
}

// What the engine does at every progress report: one Single update of the running task.
void taskUpdate(benchmark::State& state)
{
    auto rows = static_cast<int>(state.range(0));
    auto table = tableWithRows(rows);
    // The same taskId as a stored row, so each update hits an existing row. With 10,000 rows that
    // is BENCH-5000; with 1 row it is BENCH-0.
    auto task = makeTask(rows / 2);
    kit::Dict request { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, task } };
    std::int64_t block = 0;
    for (auto _ : state) {
        // Each round changes the byte count and one block flag, so every update writes different
        // content. The flags cycle through blocks 0 to 63.
        task->total_transferred_bytes += task->block_size;
        task->fileBits->array().set(static_cast<std::size_t>(block++ % 64), true);
        if (!table->updateData(request)) {
            state.SkipWithError("update failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(taskUpdate)->Name("BM_TaskUpdate")->Arg(1)->Arg(10'000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The part of an update that is ours alone: the record's JSON text, made afresh each time.
void taskJsonText(benchmark::State& state)
{
    auto task = makeTask(1);
    std::int64_t block = 0;
    for (auto _ : state) {
        task->total_transferred_bytes += task->block_size;
        task->fileBits->array().set(static_cast<std::size_t>(block++ % 64), true);
        benchmark::DoNotOptimize(task->jsonText());
    }
}
BENCHMARK(taskJsonText)->Name("BM_TaskJsonText")->Unit(benchmark::kMicrosecond);

// The All query of the reload at sign-in.
void taskQueryAll(benchmark::State& state)
{
    auto rows = static_cast<int>(state.range(0));
    auto table = tableWithRows(rows);
    kit::Dict request { { kDBOperationMethodKey, kDBOperationMethodValueAll } };
    for (auto _ : state) {
        auto answer = table->queryData(request);
        // A short or empty answer counts as a failure, not a faster query.
        if (!answer || answer->size() != static_cast<std::size_t>(rows)) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    // One item per row returned, so items per second are rows read.
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(taskQueryAll)->Name("BM_TaskQueryAll")->Arg(10'000)->UseRealTime()->Unit(benchmark::kMillisecond);

}
