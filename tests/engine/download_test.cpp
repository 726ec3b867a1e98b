/*
 * End-to-end tests of the download task against a fake server, m_server, whose injected faults
 * drop connections, return error statuses, ignore ranges, cut replies short or hold them. Each
 * test builds a task over a download record with makeTask and runs it, either with runToEnd or
 * with start and pumpUntil. It then checks the task's end state, the block offsets the server was
 * asked for, the blocks the record's map marks done, and the target's bytes against the server's.
 * The record is shared by the task and the test, so the test can read its map and state while the
 * task runs and after it ends.
 */
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "engine_test_support.h"
#include "core/models/hv_login_model.h"
#include "kit/net/url_error.h"
#include "store/database_queue.h"
#include "store/hv_download_table_operation.h"

namespace {

using Download = EngineTest;

// Wraps one record in the dictionary the table operations take: the single-record method plus the
// record as its params.
kit::Dict oneRecord(const std::shared_ptr<HVTaskInfo>& record)
{
    return { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, record } };
}

TEST_F(Download, SurvivesDropsPauseAndRestartFetchingNoFinishedBlockAgain)
{
    // 64 MiB split into blocks of kDownloadBlock; blocks bounds how many requests the resumed run
    // may make.
    constexpr std::int64_t kSize = 64 * 1024 * 1024;
    const std::int64_t blocks = kSize / kDownloadBlock;
    m_server.state().addFile("self", "/big.bin", kSize);
    std::mt19937 random(7);
    // Each of the five faults lets `skip` block requests through and then drops a reply after 300
    // to 300 + kDownloadBlock - 1 bytes. It does so twice for an odd skip (3 gives 1 + 1) and once
    // for an even one (30 gives 1 + 0).
    for (int skip : { 3, 30, 90, 170, 230 }) {
        m_server.addFault({ .kind = fake::Fault::Kind::DropAfter, .method = "GET", .path = kDownloadRoute, .skip = skip,
            .times = 1 + skip % 2, .bytes = 300 + random() % std::size_t(kDownloadBlock) });
    }

    // The transfer-task table keeps the record, written at each report as the transfer
    // operation does.
    HVDBOperationBase::resetSharedStateForTesting();
    HVLoginModel::shardStance()->setUserName(std::string("demo"));
    // Hooks a task's progress callback so that every report writes the changed record back to the
    // table. The stored map then follows the task as the transfer operation's own writes would.
    auto storeEachReport = [](const std::shared_ptr<HVTransferTask>& running) {
        running->setDownloadTaskProgress([](const std::shared_ptr<HVTaskInfo>& changed) {
            EXPECT_TRUE(HVDownloadTableOperation::shardDownloadTable()->updateData(oneRecord(changed)));
        });
    };
    auto task = makeTask(downloadRecord("/big.bin"));
    auto record = task->taskInfo();
    // The row is inserted before the task starts, so the updates of later reports have a row to
    // change.
    ASSERT_TRUE(HVDownloadTableOperation::shardDownloadTable()->insertData(oneRecord(record)));
    storeEachReport(task);
    auto doneCount = [&] { return doneOffsets(*record).size(); };
    task->start();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return doneCount() >= 60; }, 60));
    task->pause();
    EXPECT_EQ(record->task_state, HVTaskStatePaused);
    // The done set at the pause and the cleared request log together let the check below see only
    // the second run's requests.
    auto doneAtPause = doneOffsets(*record);
    m_server.clearReceived();

    task->start();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return doneCount() >= 150; }, 60));
    task->pause();
    // No block that was done at the pause may be asked for again by the second run.
    for (auto offset : requestedOffsets())
        EXPECT_FALSE(doneAtPause.contains(offset)) << "block at " << offset << " fetched again after it was done";

    // The process ends: a new task over the record read back from the database.
    ASSERT_TRUE(HVDownloadTableOperation::shardDownloadTable()->updateData(oneRecord(record)));
    // Taken after the final store, so it equals the map the database now holds.
    auto doneAtRestart = doneOffsets(*record);
    auto taskId = record->taskId;
    // Every reference to the task and record is dropped, and the run loop is pumped briefly so
    // late callbacks end. The database queue is then closed and its shared state reset, so the
    // reloaded record can come only from what was stored.
    m_tasks.clear();
    task.reset();
    record.reset();
    kit::testing::pumpUntil([] { return false; }, 0.1);
    m_server.clearReceived();
    store::DatabaseQueue::shared().close();
    HVDBOperationBase::resetSharedStateForTesting();
    auto lookup = HVTaskInfo::create();
    lookup->taskId = taskId;
    // Looked up by taskId alone, which must match exactly one row.
    auto rows = HVDownloadTableOperation::shardDownloadTable()->queryData(oneRecord(lookup));
    ASSERT_TRUE(rows && rows->size() == 1);
    auto reloaded = (*rows)[0].objectAs<HVTaskInfo>();
    ASSERT_TRUE(reloaded);
    ASSERT_EQ(doneOffsets(*reloaded), doneAtRestart);
    auto resumed = makeTask(reloaded);
    storeEachReport(resumed);
    ASSERT_EQ(runToEnd(resumed, 120), HVTaskStateFinished);
    for (auto offset : requestedOffsets())
        EXPECT_FALSE(doneAtRestart.contains(offset)) << "block at " << offset << " fetched again after the restart";
    // The resumed run may ask for the blocks still missing plus ten more requests, which leaves
    // room for the retries the injected drops force.
    EXPECT_LE(requestedOffsets().size(), std::size_t(blocks) - doneAtRestart.size() + 10);

    auto target = reloaded->downloadPath.value_or("");
    // Once the task has finished, the partial file is gone and the bytes sit at the target.
    EXPECT_FALSE(std::filesystem::exists(HVTaskHelper::partialFilePath(target)));
    EXPECT_EQ(reloaded->total_transferred_bytes, kSize);
    EXPECT_TRUE(readFile(target) == serverBytes("/big.bin")) << "the downloaded file differs";
    m_tasks.clear();
    store::DatabaseQueue::shared().close();
}

// Each case faults the block replies of its own file and checks the end state and whether any
// block was asked for again. When the task fails, it also checks that no error body reached the
// partial file or the target.
TEST_F(Download, BadBlockRepliesAreNeverWrittenAsData)
{
    constexpr std::int64_t kSize = 3 * kDownloadBlock + 1000;
    struct Case {
        const char* name;
        fake::Fault fault;
        HVTaskState end;
        bool retried;
    };
    const Case cases[] = {
        { "server error", { .kind = fake::Fault::Kind::Status, .path = kDownloadRoute, .times = -1, .status = 500 },
            HVTaskStateFailed, true },
        { "range ignored", { .kind = fake::Fault::Kind::IgnoreRange, .path = kDownloadRoute, .times = -1 },
            HVTaskStateFailed, true },
        { "not found", { .kind = fake::Fault::Kind::Status, .path = kDownloadRoute, .times = -1, .status = 404 },
            HVTaskStateFailed, false },
        { "cut short twice", { .kind = fake::Fault::Kind::CutShort, .path = kDownloadRoute, .times = 2, .bytes = 100 },
            HVTaskStateFinished, true },
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file per case: late requests of the case before cannot count here.
        auto path = "/doc" + std::to_string(number++) + ".bin";
        m_server.state().addFile("self", path, kSize);
        m_server.clearFaults();
        // The fault matches this case's file only, so that a late request of an earlier case
        // cannot use it up.
        auto fault = c.fault;
        // Matches the download route followed by this case's file path only.
        fault.path = std::string("/v2/dl_router/nimbrel") + path;
        m_server.addFault(fault);
        auto task = makeTask(downloadRecord(path));
        ASSERT_EQ(runToEnd(task), c.end);
        auto target = task->taskInfo()->downloadPath.value_or("");
        auto offsets = requestedOffsets(path);
        std::set<std::int64_t> distinct(offsets.begin(), offsets.end());
        // A retry shows as an offset requested more than once. The 404 case must fail without one,
        // and the cut-short case must retry and still finish.
        EXPECT_EQ(offsets.size() > distinct.size(), c.retried);
        if (c.end == HVTaskStateFinished) {
            EXPECT_TRUE(readFile(target) == serverBytes(path));
        } else {
            EXPECT_TRUE(task->lastError().has_value());
            // A failed task marks no block done.
            EXPECT_TRUE(doneOffsets(*task->taskInfo()).empty());
            // Empty, or gone: a block refused as not found (its revision gone) starts the task over.
            auto partial = HVTaskHelper::partialFilePath(target);
            EXPECT_EQ(std::filesystem::exists(partial) ? std::filesystem::file_size(partial) : 0u, 0u) << "error bytes were written";
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        // Cancelling with true removes the partial file, which the next line checks for every
        // case.
        task->cancel(true);
        EXPECT_FALSE(std::filesystem::exists(HVTaskHelper::partialFilePath(target)));
    }
}

// Caps the size any file of the process may grow to at three blocks plus 1000 bytes, so block
// writes past that fail. The task must then fail with a cannot-write error, and every block it
// marks done must hold the server's bytes.
TEST_F(Download, AFailedWriteFailsTheTaskAndKeepsPartialFileAndMapConsistent)
{
    constexpr std::int64_t kSize = 8 * kDownloadBlock;
    constexpr rlim_t kRoom = 3 * kDownloadBlock + 1000;
    m_server.state().addFile("self", "/disk.bin", kSize);
    auto expected = serverBytes("/disk.bin");
    auto task = makeTask(downloadRecord("/disk.bin"));
    auto record = task->taskInfo();

    // A file may not grow past kRoom: writes beyond it fail as on a full disk.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process with the signal.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit is kept, so the saved limit can be set back.
    rlimit small { kRoom, saved.rlim_max };
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto end = runToEnd(task);
    // The limit and the handler are restored before any assertion, so a failed ASSERT that returns
    // early cannot leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(end, HVTaskStateFailed);
    ASSERT_TRUE(task->lastError().has_value());
    EXPECT_EQ(task->lastError()->code, kit::net::kUrlErrorCannotWriteToFile);
    auto target = record->downloadPath.value_or("");
    auto partial = readFile(HVTaskHelper::partialFilePath(target));
    auto done = doneOffsets(*record);
    EXPECT_LT(done.size(), 8u);
    for (auto offset : done) {
        ASSERT_GE(std::int64_t(partial.size()), offset + kDownloadBlock);
        EXPECT_TRUE(partial.compare(std::size_t(offset), kDownloadBlock, expected, std::size_t(offset), kDownloadBlock) == 0)
            << "block at " << offset << " is marked done without its bytes";
    }
    // Transferred bytes count only whole done blocks, each kDownloadBlock long.
    EXPECT_EQ(record->total_transferred_bytes, std::int64_t(done.size()) * kDownloadBlock);

    // With room again, a resume completes the file.
    ASSERT_EQ(runToEnd(task), HVTaskStateFinished);
    EXPECT_TRUE(readFile(target) == expected);
}

// Faults the size lookup on the metadata route. Two 500s and then a good reply take 3 lookups; a
// lookup that always fails takes 4 before the task fails; an expired session fails after 1.
TEST_F(Download, SizeLookupFailuresRetryThenFail)
{
    m_server.state().addFile("self", "/size.bin", 1000);
    struct Case {
        const char* name;
        fake::Fault fault;
        HVTaskState end;
        std::size_t lookups; // a dropped connection may be opened again once by the transport
    };
    const char* route = "/v2/metadata/nimbrel/root";
    const Case cases[] = {
        { "fails twice", { .kind = fake::Fault::Kind::Status, .path = route, .times = 2, .status = 500 }, HVTaskStateFinished, 3 },
        { "always fails", { .kind = fake::Fault::Kind::Status, .path = route, .times = -1, .status = 500 }, HVTaskStateFailed, 4 },
        { "connection lost", { .kind = fake::Fault::Kind::DropAfter, .path = route, .times = -1, .bytes = 10 }, HVTaskStateFailed, 4 },
        { "session expired", { .kind = fake::Fault::Kind::ExpireSession, .path = route, .times = 1 }, HVTaskStateFailed, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearFaults();
        m_server.clearReceived();
        m_server.addFault(c.fault);
        auto task = makeTask(downloadRecord("/size.bin"));
        ASSERT_EQ(runToEnd(task), c.end);
        // A dropped connection may be reopened by the transport, so that case checks only a lower
        // bound.
        if (c.fault.kind == fake::Fault::Kind::DropAfter) {
            EXPECT_GE(receivedUnder(route).size(), c.lookups);
        } else {
            EXPECT_EQ(receivedUnder(route).size(), c.lookups);
        }
        task->cancel(true);
    }
}

// A target that already holds the server's bytes lets the task finish with no block request, while
// still counting all 5000 bytes as current.
TEST_F(Download, AnIdenticalLocalCopyFinishesWithoutBlockRequests)
{
    m_server.state().addFile("self", "/same.bin", 5000);
    auto record = downloadRecord("/same.bin");
    auto target = HVTransferTask::downloadTargetFor(*record);
    ASSERT_TRUE(target.has_value());
    std::filesystem::create_directories(std::filesystem::path(*target).parent_path());
    writeFile(*target, serverBytes("/same.bin"));

    auto task = makeTask(record);
    ASSERT_EQ(runToEnd(task), HVTaskStateFinished);
    EXPECT_TRUE(receivedUnder("/v2/dl_router").empty());
    EXPECT_EQ(record->currentTransferbytes, 5000);
}

// A held reply keeps the first task running, so a preview of the same file, which gets the same
// target path, fails while the first holds it. Once the first has finished, the same second task
// runs to the end.
TEST_F(Download, TwoTasksOnOneTargetAreRefusedAndServerPathsStayConfined)
{
    m_server.state().addFile("self", "/shared.bin", 2 * kDownloadBlock);
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = kDownloadRoute, .times = -1 });
    auto first = makeTask(downloadRecord("/shared.bin", HVTransferDirectionDownload));
    first->start();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() > 0; }));

    auto second = makeTask(downloadRecord("/shared.bin", HVTransferDirectionPreview));
    EXPECT_EQ(second->taskInfo()->downloadPath, first->taskInfo()->downloadPath);
    EXPECT_EQ(runToEnd(second), HVTaskStateFailed);
    ASSERT_TRUE(second->lastError().has_value());

    m_server.clearFaults();
    m_server.releaseHeld();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*first); }, 30));
    EXPECT_EQ(first->taskInfo()->task_state, HVTaskStateFinished);
    // Once the first has ended, the target is free again.
    EXPECT_EQ(runToEnd(second), HVTaskStateFinished);

    // Paths holding ".." or "." make the task fail, with at most two metadata requests received.
    for (const char* path : { "/../../escape.bin", "/a/./b" }) {
        SCOPED_TRACE(path);
        auto escaping = makeTask(downloadRecord(path));
        EXPECT_EQ(runToEnd(escaping), HVTaskStateFailed);
        EXPECT_TRUE(receivedUnder("/v2/metadata").size() <= 2u);
    }
}

}

namespace {

// With every block reply held, the task opens exactly kBlocksAtOnce requests, those of the first
// four blocks, and no more after a further 0.2 seconds.
TEST_F(Download, RunsAtMostTheBlockCountAtOnceAndPauseDropsTheRest)
{
    m_server.state().addFile("self", "/ten.bin", 10 * kDownloadBlock);
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = kDownloadRoute, .times = -1 });
    auto task = makeTask(downloadRecord("/ten.bin"));
    auto record = task->taskInfo();
    task->start();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == std::size_t(kBlocksAtOnce); }));
    kit::testing::pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(m_server.heldCount(), std::size_t(kBlocksAtOnce));
    auto offsets = requestedOffsets();
    EXPECT_EQ(offsets, (std::multiset<std::int64_t> { 0, kDownloadBlock, 2 * kDownloadBlock, 3 * kDownloadBlock }));

    task->pause();
    EXPECT_EQ(record->task_state, HVTaskStatePaused);
    // The reports at the pause are kept, so that replies released after it can be shown to add
    // none.
    auto reports = m_reports;
    m_server.clearFaults();
    m_server.releaseHeld();
    kit::testing::pumpUntil([] { return false; }, 0.3);
    // The cancelled blocks neither count nor report, and nothing else starts.
    EXPECT_EQ(m_reports, reports);
    EXPECT_TRUE(doneOffsets(*record).empty());
    EXPECT_EQ(requestedOffsets().size(), std::size_t(kBlocksAtOnce));

    // A new run from the paused state fetches all ten blocks and makes the whole file.
    ASSERT_EQ(runToEnd(task), HVTaskStateFinished);
    EXPECT_TRUE(readFile(record->downloadPath.value_or("")) == serverBytes("/ten.bin"));
}

}

namespace {

// A file of size 0 finishes in each of the three directions with an empty regular file at the
// target, and no block route request is ever made.
TEST_F(Download, AnEmptyFileEndsWithAnEmptyTargetInEveryDirection)
{
    m_server.state().addFile("self", "/empty.bin", 0);
    for (auto direction : { HVTransferDirectionDownload, HVTransferDirectionPreview, HVTransferDirectionFolderFile }) {
        SCOPED_TRACE(testing::Message() << "direction " << direction);
        auto task = makeTask(downloadRecord("/empty.bin", direction));
        ASSERT_EQ(runToEnd(task), HVTaskStateFinished);
        auto target = task->taskInfo()->downloadPath.value_or("");
        EXPECT_TRUE(std::filesystem::is_regular_file(target));
        EXPECT_EQ(std::filesystem::file_size(target), 0u);
        task->cancel(true);
    }
    EXPECT_TRUE(receivedUnder("/v2/dl_router").empty());
}

}

namespace {

// A map stored with a block size keeps that size (100 stays 100). Without a map, or with a stored
// size of 0, the task uses kDownloadBlock. makeTask also gives a record without an id a
// 36-character taskId, and keeps an id that is already set.
TEST_F(Download, AStoredBlockMapKeepsTheBlockSizeItWasMadeWith)
{
    struct Case {
        const char* name;
        std::shared_ptr<kit::MutableArray> map;
        std::int64_t storedSize;
        std::int64_t expected;
    };
    const Case cases[] = {
        { "map at an old size", kit::MutableArray::create({ true, false, false }), 100, 100 },
        { "no map", nullptr, 100, kDownloadBlock },
        { "map without a size", kit::MutableArray::create({ false }), 0, kDownloadBlock },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = downloadRecord("/kept.bin");
        record->fileBits = c.map;
        record->block_size = c.storedSize;
        auto task = makeTask(record);
        EXPECT_EQ(record->block_size, c.expected);
        EXPECT_EQ(record->taskId.value_or("").size(), 36u);
    }
    auto named = downloadRecord("/kept.bin");
    named->taskId = "KEEP-ME";
    makeTask(named);
    EXPECT_EQ(named->taskId, "KEEP-ME");
}

}
