#include <filesystem>

#include "transfer_manager_test_support.h"
#include "core/util/hv_util_hash.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/log.h"
#include "kit/testing/faulty_file_system.h"

// What the engine must never do to the user's bytes: put a short or mixed file in place, lose
// a finished upload, keep a transfer it cannot store.
namespace {

class TransferIntegrity : public TransferManagerTest {
protected:
    // A new process: the database is opened afresh and the sign-in reloads every manager.
    void restart()
    {
        // The reload through setNetworkParam comes last, so the managers are rebuilt from the
        // database only after it has been closed and its shared state reset.
        store::DatabaseQueue::shared().close();
        HVDBOperationBase::resetSharedStateForTesting();
        HVTransferManager::setNetworkParam(NetworkParam::createWithServer(m_param->server(), m_param->fileServer(), m_param->sessionId()));
    }
    // Every write of the shared connection fails from now on (or works again).
    static void setDatabaseWritable(bool writable)
    {
        auto status = store::DatabaseQueue::shared().withDatabase([&](store::Database& database) {
            // With query_only = 1, SQLite refuses every statement that writes but still answers
            // reads, so lookups keep working and only stores fail.
            ASSERT_TRUE(database.execute(writable ? "PRAGMA query_only = 0" : "PRAGMA query_only = 1"));
        });
        ASSERT_TRUE(status);
    }
    // An upload's commit request goes to this route with the remote path appended; tests count and
    // fault requests by it.
    std::string uploadCommitPath(const std::string& remote) const { return "/v2/commit_chunked_upload/commit/nimbrel" + remote; }
};

TEST_F(TransferIntegrity, ResumingOrPausingAFinishedDownloadLeavesItsFileAsItIs)
{
    // A finished download, and one whose last run put its file in place but was paused before
    // it could say so (every block done, no partial file, stored paused).
    struct Case {
        const char* name;
        HVTaskState stored;
        bool restartFirst;
    };
    // Each case downloads to its own path, so the finished file of an earlier case cannot stand in
    // for this one.
    const Case cases[] = {
        { "finished", HVTaskStateFinished, false },
        { "finished, after a restart", HVTaskStateFinished, true },
        { "put in place, then paused", HVTaskStatePaused, false },
        { "put in place, then paused, after a restart", HVTaskStatePaused, true },
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = "/done" + std::to_string(number++) + ".bin";
        m_server.state().addFile("self", path, 3 * kDownloadBlock + 100);
        auto id = HVTransferManager::addFile(downloadRequest(path));
        ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
        auto bytes = readFile(localTarget(path));
        ASSERT_EQ(bytes, serverBytes(path));
        // Storing the record as paused mimics a run that put the file in place but stopped before
        // it could store its finished state.
        if (c.stored == HVTaskStatePaused) {
            auto record = HVTransferManager::getTaskInfo(id);
            record->task_state = HVTaskStatePaused;
            HVTransferOperation::updateTaskInfoToDb(record);
        }
        if (c.restartFirst)
            restart();

        // Resume, pause and a second resume must all leave the task finished, both in memory and
        // in its stored row.
        HVTransferManager::resumeTransfer(id);
        ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
        HVTransferManager::pauseTransfer(id);
        HVTransferManager::resumeTransfer(id);
        // The condition is never true, so this only runs the loop for 0.3 seconds, giving any
        // wrongly restarted download time to touch the file.
        kit::testing::pumpUntil([] { return false; }, 0.3);
        EXPECT_EQ(stateOf(id), HVTaskStateFinished);
        EXPECT_EQ(storedRecord(id)->task_state, HVTaskStateFinished);
        EXPECT_EQ(readFile(localTarget(path)), bytes) << "the finished file changed";
        EXPECT_FALSE(std::filesystem::exists(HVTaskHelper::partialFilePath(localTarget(path))));
        ASSERT_FALSE(reportsOf(id).empty());
        EXPECT_EQ(reportsOf(id).back().state, HVTaskStateFinished);
    }
}

TEST_F(TransferIntegrity, AShortPartialFileIsNeverPutInPlace)
{
    // The stored block map says every block is done, but the partial file lost its bytes.
    m_server.state().addFile("self", "/short.bin", 2 * kDownloadBlock);
    auto id = HVTransferManager::addFile(downloadRequest("/short.bin"));
    ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
    auto target = localTarget("/short.bin");
    auto good = readFile(target);
    auto record = HVTransferManager::getTaskInfo(id);
    record->task_state = HVTaskStatePaused;
    HVTransferOperation::updateTaskInfoToDb(record);
    // Only the first 1000 bytes of the good file go into the partial file, while the stored map
    // still says every block is done.
    writeFile(HVTaskHelper::partialFilePath(target), good.substr(0, 1000));
    restart();

    HVTransferManager::resumeTransfer(id);
    // The resume must notice the short partial file and fail, rather than rename it over the good
    // target.
    ASSERT_TRUE(waitForState(id, HVTaskStateFailed));
    EXPECT_EQ(readFile(target), good) << "a short partial file replaced the file";
    // Retried, it starts over and ends with the whole file.
    HVTransferManager::resumeTransfer(id);
    ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
    EXPECT_EQ(readFile(target), serverBytes("/short.bin"));
}

// "X.tolvarnettmp" beside "X" may be a finished file of the user's (downloaded under that name,
// or left by an earlier version as X's partial file): a download of X never takes it for its
// own partial file, whether it starts anew, is deleted or resumes a row of an earlier version.
TEST_F(TransferIntegrity, AFinishedFileNamedLikeAPartialFileIsNeverTakenForOne)
{
    enum class Then { DownloadTheOther, DeleteTheOtherWhileItRuns, ResumeAnEarlierRowOfTheOther };
    struct Case {
        const char* name;
        Then then;
    };
    const Case cases[] = {
        { "a download of the other name", Then::DownloadTheOther },
        { "the other name's transfer deleted with its files", Then::DeleteTheOtherWhileItRuns },
        { "the other name's stored row resumed with one block done", Then::ResumeAnEarlierRowOfTheOther },
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = "/like" + std::to_string(number++) + ".bin";
        // mine is other's name with the partial suffix added. The two sizes differ, so a mix-up
        // cannot pass by chance because the bytes would match.
        auto mine = other + ".tolvarnettmp";
        m_server.state().addFile("self", other, 2 * kDownloadBlock + 50);
        m_server.state().addFile("self", mine, 2 * kDownloadBlock + 500);
        auto finished = HVTransferManager::addFile(downloadRequest(mine));
        ASSERT_TRUE(waitForState(finished, HVTaskStateFinished));
        const auto bytes = readFile(localTarget(mine));
        ASSERT_TRUE(bytes == serverBytes(mine));

        switch (c.then) {
        case Then::DownloadTheOther: {
            auto id = HVTransferManager::addFile(downloadRequest(other));
            ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
            EXPECT_TRUE(readFile(localTarget(other)) == serverBytes(other));
            break;
        }
        case Then::DeleteTheOtherWhileItRuns: {
            holdDownloadsOf(other);
            auto id = HVTransferManager::addFile(downloadRequest(other));
            // Waiting for one held request makes the deletion land while other's download is still
            // running.
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return downloadRequestsOf(other) >= 1; }));
            // Passing true also deletes the transfer's files; that must not reach mine.
            EXPECT_TRUE(HVTransferManager::deleteTransfer(id, true));
            m_server.clearFaults();
            m_server.releaseHeld();
            break;
        }
        case Then::ResumeAnEarlierRowOfTheOther: {
            auto record = HVTaskInfo::create();
            // number was already advanced for this case, so each earlier row gets an id of its
            // own.
            record->taskId = "EARLIER-" + std::to_string(number);
            record->direction = HVTransferDirectionDownload;
            record->path = other;
            record->path_type = "self";
            record->task_state = HVTaskStatePaused;
            record->fileSize = 2 * kDownloadBlock + 50;
            record->block_size = kDownloadBlock;
            // The row marks block 0 as done. A resume that read mine as its partial file would
            // keep mine's first block, and the final comparison with other's bytes would fail.
            record->fileBits = kit::MutableArray::create({ true, false, false });
            ASSERT_TRUE(HVDownloadTableOperation::shardDownloadTable()->insertData(
                { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, record } }));
            restart();
            HVTransferManager::resumeTransfer(record->taskId);
            ASSERT_TRUE(waitForState(record->taskId, HVTaskStateFinished));
            EXPECT_TRUE(readFile(localTarget(other)) == serverBytes(other)) << "the resumed file holds other bytes";
            break;
        }
        }
        EXPECT_TRUE(readFile(localTarget(mine)) == bytes) << "the finished file was taken for a partial file";
        EXPECT_EQ(stateOf(finished), HVTaskStateFinished);
    }
}

TEST_F(TransferIntegrity, AFileChangedOnTheServerDuringADownloadIsNeverMixed)
{
    // Fetching one block at a time makes the replacement in m_onReport happen between blocks, not
    // while several are in flight.
    EngineConfig::enginConfig()->setMaxBlockCount(1); // blocks one after the other
    struct Case {
        const char* name;
        bool serverKeepsOldRevision;
    };
    const Case cases[] = { { "old revision still served", true }, { "old revision gone", false } };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "/changing" + std::to_string(number++) + ".bin";
        m_server.state().addFile("self", path, 3 * kDownloadBlock);
        auto before = serverBytes(path);
        m_server.clearFaults();
        bool replaced = false;
        // The file is replaced once its first block has landed, before the second is asked for.
        m_onReport = [&](const HVTaskInfo& record) {
            // Only the first report for this path that carries bytes triggers the swap, and it
            // does so once.
            if (replaced || record.path != path || record.total_transferred_bytes == 0)
                return;
            replaced = true;
            // Adding the file again at the same path gives it new content, so serverBytes differs
            // before and after.
            m_server.state().addFile("self", path, 3 * kDownloadBlock);
            // With the old revision gone, the next block request gets one 404 carrying
            // revision_not_exist.
            if (!c.serverKeepsOldRevision)
                m_server.addFault({ .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/dl_router/nimbrel" + path,
                    .times = 1, .status = 404, .errorCode = "revision_not_exist" });
        };
        auto id = HVTransferManager::addFile(downloadRequest(path));
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return stateOf(id) == HVTaskStateFinished || stateOf(id) == HVTaskStateFailed; }, 30));
        m_onReport = nullptr;
        ASSERT_TRUE(replaced);
        auto after = serverBytes(path);
        ASSERT_NE(before, after);
        // While the old revision is still served, the download keeps to it and must finish with
        // the bytes from before the change.
        if (c.serverKeepsOldRevision) {
            // A finished file has let its task go; a failed one keeps it, with its error.
            auto& task = HVTransferManager::operationFromTransferId(id)->task();
            ASSERT_EQ(stateOf(id), HVTaskStateFinished) << (task && task->lastError() ? task->lastError()->message : "");
            EXPECT_EQ(readFile(localTarget(path)), before);
            continue;
        }
        ASSERT_EQ(stateOf(id), HVTaskStateFailed);
        // A failed download must leave nothing at the target, never a mix of the two revisions.
        EXPECT_FALSE(std::filesystem::exists(localTarget(path)));
        // Retried, it starts over on the new revision.
        HVTransferManager::resumeTransfer(id);
        ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
        EXPECT_EQ(readFile(localTarget(path)), after);
    }
}

TEST_F(TransferIntegrity, AFinishedFileThatDoesNotMatchTheListedHashIsNotPutInPlace)
{
    m_server.state().addFile("self", "/listed.bin", 2 * kDownloadBlock + 5);
    auto request = downloadRequest("/listed.bin");
    // The listed hash is one the content does not have, so the check on the finished bytes must
    // fail the task.
    request->fileHash = std::string(32, '0');
    auto id = HVTransferManager::addFile(request);
    ASSERT_TRUE(waitForState(id, HVTaskStateFailed));
    EXPECT_FALSE(std::filesystem::exists(localTarget("/listed.bin")));

    // With the listing's true hash it ends in place.
    auto good = downloadRequest("/listed.bin");
    good->fileHash = m_server.state().contentHash(*m_server.state().node("self", "/listed.bin"));
    // The failed transfer is deleted with its files before the retry that carries the server's own
    // hash.
    HVTransferManager::deleteTransfer(id, true);
    auto again = HVTransferManager::addFile(good);
    ASSERT_TRUE(waitForState(again, HVTaskStateFinished));
    EXPECT_EQ(readFile(localTarget("/listed.bin")), serverBytes("/listed.bin"));
}

TEST_F(TransferIntegrity, ALostCommitReplyFinishesWithTheOneFileOnTheServer)
{
    auto local = kit::AppHome::documents() + "/lost.bin";
    auto content = randomBytes(3 * kUploadBlock + 7, 45);
    writeFile(local, content);
    // The server commits, then the connection drops before its reply is read.
    m_server.addFault({ .kind = fake::Fault::Kind::DropAfter, .method = "POST", .path = uploadCommitPath("/lost.bin"), .times = 1, .bytes = 0 });
    auto id = HVTransferManager::addFile(uploadRequest(local, "/lost.bin"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return stateOf(id) == HVTaskStateFinished || stateOf(id) == HVTaskStateFailed; }, 30));
    // The task must learn that the commit happened rather than fail or commit again, so the server
    // ends with one revision holding exactly the content.
    EXPECT_EQ(stateOf(id), HVTaskStateFinished);
    EXPECT_TRUE(serverBytes("/lost.bin") == content) << "the server holds other bytes";
    EXPECT_EQ(m_server.state().revisions("self", "/lost.bin").size(), 1u);
    EXPECT_EQ(storedRecord(id)->task_state, HVTaskStateFinished);
}

TEST_F(TransferIntegrity, ACommitRefusedForAnotherFileFailsOnceWithTheServersWords)
{
    m_server.state().addFile("self", "/taken.bin", 500); // other content at the path
    auto local = kit::AppHome::documents() + "/taken.bin";
    writeFile(local, randomBytes(2 * kUploadBlock, 7));
    auto task = makeTask(uploadRecord(local, "/taken.bin"));
    EXPECT_EQ(runToEnd(task), HVTaskStateFailed);
    ASSERT_TRUE(task->lastError());
    // The failure must carry the server's text, and the commit route must be hit only once,
    // because a refusal is not retried.
    EXPECT_NE(task->lastError()->message.find("A file of that name exists"), std::string::npos) << task->lastError()->message;
    EXPECT_EQ(receivedUnder(uploadCommitPath("/taken.bin")).size(), 1u) << "a refused commit was sent again";
    // The size of 500 shows the file already at the path was left untouched.
    EXPECT_EQ(m_server.state().node("self", "/taken.bin")->size, 500);
}

TEST_F(TransferIntegrity, ATransferWhoseRowCannotBeStoredIsRefused)
{
    m_server.state().addFile("self", "/unstored.bin", 1000);
    // With writes refused, addFile cannot store the row and must return an empty id and list no
    // download.
    setDatabaseWritable(false);
    auto refused = HVTransferManager::addFile(downloadRequest("/unstored.bin"));
    EXPECT_FALSE(refused);
    EXPECT_TRUE(HVTransferManager::getTranferList(HVTransferDirectionDownload).empty());
    // The 0.2 second pump gives a wrongly started task time to send a request to the download
    // route.
    kit::testing::pumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(receivedUnder("/v2/dl_router").empty()) << "a refused transfer ran";
    setDatabaseWritable(true);
    auto accepted = HVTransferManager::addFile(downloadRequest("/unstored.bin"));
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(waitForState(accepted, HVTaskStateFinished));
    EXPECT_TRUE(storedRecord(accepted));
}

TEST_F(TransferIntegrity, AFailedUpdateIsWrittenAtTheNextReportAndLoggedOnce)
{
    auto log = kit::AppHome::documents() + "/engine.log";
    ASSERT_TRUE(kit::Log::setLogFile(log));
    m_server.state().addFile("self", "/updates.bin", 4 * kDownloadBlock);
    // Fetching one block at a time gives a report after each block, so the hook sees two blocks
    // land while every store fails.
    EngineConfig::enginConfig()->setMaxBlockCount(1);
    auto id = HVTransferManager::addFile(downloadRequest("/updates.bin"));
    ASSERT_TRUE(id);
    setDatabaseWritable(false);
    // Writable again once two blocks have landed unstored.
    m_onReport = [&](const HVTaskInfo& record) {
        // Stores work again only while the task is still running, so the stored finished row shows
        // that updates held back by the failures were written later.
        if (record.taskId == id && record.total_transferred_bytes >= 2 * kDownloadBlock && record.task_state != HVTaskStateFinished)
            setDatabaseWritable(true);
    };
    ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
    m_onReport = nullptr;
    ASSERT_TRUE(kit::Log::setLogFile(""));
    EXPECT_EQ(storedRecord(id)->task_state, HVTaskStateFinished);
    auto text = readFile(log);
    std::size_t failures = 0;
    // The failure text is counted across the whole log; several failed stores in a row must log it
    // only once.
    for (auto at = text.find("更新失败1"); at != std::string::npos; at = text.find("更新失败1", at + 1))
        ++failures;
    EXPECT_EQ(failures, 1u) << text;
}

TEST_F(TransferIntegrity, ProgressIsStoredAFewTimesASecondAndEachNewStateBeforeItIsReported)
{
    // Time moves only when the test moves it: progress waiting to be stored stays unstored.
    useManualClock();
    EngineConfig::enginConfig()->setMaxBlockCount(1);
    constexpr int kBlocks = 12;
    m_server.state().addFile("self", "/steady.bin", kBlocks * kDownloadBlock);
    struct Seen {
        HVTaskState reported;
        std::int64_t reportedBytes;
        HVTaskState stored;
        std::int64_t storedBytes;
    };
    std::vector<Seen> seen;
    kit::Text id;
    constexpr std::size_t kTimePasses = 5; // after this report, the interval is over
    m_onReport = [&](const HVTaskInfo& record) {
        if (!id || record.taskId != id)
            return;
        // The row is read inside each report, so each entry pairs what was reported with what the
        // database held at that moment.
        auto row = storedRecord(id);
        ASSERT_TRUE(row);
        seen.push_back({ record.task_state, record.total_transferred_bytes, row->task_state, row->total_transferred_bytes });
        // After the fifth report the clock jumps one store interval, so the next progress can be
        // stored; before that no time passes at all.
        if (seen.size() == kTimePasses)
            kit::Clock::advance(HVTransferOperation::kStoreInterval);
    };
    id = HVTransferManager::addFile(downloadRequest("/steady.bin"));
    ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
    m_onReport = nullptr;
    ASSERT_GE(seen.size(), std::size_t(kBlocks));

    std::size_t storedAtOnce = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        // The first report and each change of state must already be stored with its bytes.
        // Repeated states are plain progress, which mostly waits.
        if (i == 0 || seen[i].reported != seen[i - 1].reported) {
            EXPECT_EQ(seen[i].stored, seen[i].reported) << "a new state was reported before it was stored";
            EXPECT_EQ(seen[i].storedBytes, seen[i].reportedBytes);
        } else if (seen[i].storedBytes == seen[i].reportedBytes) {
            ++storedAtOnce;
        }
    }
    // At most one progress report may find its own bytes already stored: the one right after the
    // interval passed.
    EXPECT_LE(storedAtOnce, 1u) << "progress was stored at every report";
    // Once the interval was over, the progress held back was stored.
    const auto& lastProgress = seen[seen.size() - 2];
    EXPECT_EQ(lastProgress.reported, HVTaskStateTransferring);
    EXPECT_GE(lastProgress.storedBytes, seen[kTimePasses - 1].reportedBytes);
    EXPECT_LT(lastProgress.storedBytes, lastProgress.reportedBytes);
    EXPECT_EQ(seen.back().stored, HVTaskStateFinished);
    EXPECT_EQ(seen.back().storedBytes, kBlocks * kDownloadBlock);
    EXPECT_EQ(storedRecord(id)->total_transferred_bytes, kBlocks * kDownloadBlock);
}

TEST_F(TransferIntegrity, ADeleteWhoseRowCannotBeDeletedKeepsTheTransfer)
{
    m_server.state().addFile("self", "/kept.bin", 1000);
    auto id = HVTransferManager::addFile(downloadRequest("/kept.bin"));
    ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
    setDatabaseWritable(false);
    // With writes refused, the delete must report failure and keep the transfer listed, since its
    // row could not be removed.
    EXPECT_FALSE(HVTransferManager::deleteTransfer(id, false));
    EXPECT_TRUE(HVTransferManager::getTaskInfo(id)) << "the transfer left the list but its row stays";
    setDatabaseWritable(true);
    restart();
    EXPECT_TRUE(HVTransferManager::getTaskInfo(id));
    EXPECT_TRUE(HVTransferManager::deleteTransfer(id, false));
    EXPECT_FALSE(HVTransferManager::getTaskInfo(id));
    // A second restart checks that the delete reached the database and not only the in-memory
    // list.
    restart();
    EXPECT_FALSE(HVTransferManager::getTaskInfo(id)) << "a deleted transfer came back";
}

TEST_F(TransferIntegrity, ADiskFilledMidDownloadFailsThatTaskAndLosesNoRow)
{
    // The faulty file system stays installed for the scope of installed, so the downloads write
    // through it and its space limit.
    auto fileSystem = std::make_shared<kit::testing::FaultyFileSystem>();
    kit::testing::ScopedFileSystem installed(fileSystem);
    std::vector<kit::Text> ids;
    for (int i = 0; i < 3; ++i) {
        auto path = "/full" + std::to_string(i) + ".bin";
        m_server.state().addFile("self", path, 3 * kDownloadBlock);
        ids.push_back(HVTransferManager::addFile(downloadRequest(path)));
        ASSERT_TRUE(ids.back());
    }
    // With half a block of space left, the first download must fail and leave no file at its
    // target.
    fileSystem->setSpaceLeft(kDownloadBlock / 2);
    ASSERT_TRUE(waitForState(ids[0], HVTaskStateFailed));
    EXPECT_FALSE(std::filesystem::exists(localTarget("/full0.bin")));
    // The other two are paused before space returns. After a restart, each row must still be
    // stored and each transfer must finish when resumed.
    HVTransferManager::pauseAllTransfer(HVTransferDirectionDownload);
    fileSystem->setSpaceLeft(std::nullopt);
    restart();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(storedRecord(ids[i]));
        HVTransferManager::resumeTransfer(ids[i]);
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(waitForState(ids[i], HVTaskStateFinished));
        auto path = "/full" + std::to_string(i) + ".bin";
        EXPECT_EQ(readFile(localTarget(path)), serverBytes(path));
    }
}

TEST_F(TransferIntegrity, AResumedTransferWaitingForItsTurnShowsWaiting)
{
    m_server.state().addFile("self", "/first.bin", 2000);
    m_server.state().addFile("self", "/second.bin", 2000);
    auto second = HVTransferManager::addFile(downloadRequest("/second.bin"));
    // second is paused at once, so once first's request is held, first is running and second is
    // paused.
    HVTransferManager::pauseTransfer(second);
    holdDownloadsOf("/first.bin");
    auto first = HVTransferManager::addFile(downloadRequest("/first.bin"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }));
    ASSERT_EQ(stateOf(second), HVTaskStatePaused);

    // Resumed while first is still running, second must show waiting, store it and report it,
    // instead of claiming to transfer.
    HVTransferManager::resumeTransfer(second);
    EXPECT_EQ(stateOf(second), HVTaskStateWaiting);
    EXPECT_EQ(storedRecord(second)->task_state, HVTaskStateWaiting);
    ASSERT_FALSE(reportsOf(second).empty());
    EXPECT_EQ(reportsOf(second).back().state, HVTaskStateWaiting);
    m_server.clearFaults();
    m_server.releaseHeld();
    ASSERT_TRUE(waitForState(second, HVTaskStateFinished));
    EXPECT_EQ(stateOf(first), HVTaskStateFinished);
}

// A paused or failed transfer resumed with nothing ahead of it runs at once: it says so (stored
// and reported) inside the resume, not only when its first block comes back, which the server
// holds here.
TEST_F(TransferIntegrity, AResumedTransferThatStartsAtOnceShowsTransferring)
{
    struct Case {
        const char* name;
        HVTaskState before;
    };
    const Case cases[] = { { "paused", HVTaskStatePaused }, { "failed", HVTaskStateFailed } };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/resumed" + std::to_string(number++) + ".bin";
        m_server.state().addFile("self", path, 3 * kDownloadBlock);
        if (c.before == HVTaskStateFailed)
            m_server.addFault({ .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/dl_router/nimbrel" + path, .times = -1 });
        else
            holdDownloadsOf(path);
        auto id = HVTransferManager::addFile(downloadRequest(path));
        ASSERT_TRUE(id);
        if (c.before == HVTaskStateFailed) {
            ASSERT_TRUE(waitForState(id, HVTaskStateFailed));
            m_server.clearFaults();
            // After the failure the fault is cleared and requests are held instead, so the resumed
            // run stalls on its first request.
            holdDownloadsOf(path);
        } else {
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }));
            HVTransferManager::pauseTransfer(id);
        }
        ASSERT_EQ(stateOf(id), c.before);
        const std::size_t requestsBefore = downloadRequestsOf(path);

        HVTransferManager::resumeTransfer(id);
        EXPECT_EQ(stateOf(id), HVTaskStateTransferring);
        ASSERT_FALSE(reportsOf(id).empty());
        EXPECT_EQ(reportsOf(id).back().state, HVTaskStateTransferring);
        // Its blocks are asked for and held: it is still shown running.
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return downloadRequestsOf(path) > requestsBefore; }));
        // Draining the loop lets any queued report that would set another state run before the
        // checks.
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(stateOf(id), HVTaskStateTransferring);
        EXPECT_EQ(storedRecord(id)->task_state, HVTaskStateTransferring);
        EXPECT_EQ(reportsOf(id).back().state, HVTaskStateTransferring);

        m_server.clearFaults();
        m_server.releaseHeld();
        ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
        EXPECT_EQ(readFile(localTarget(path)), serverBytes(path));
    }
}

}

namespace {

using TransferReports = TransferIntegrity;

// Each report says what the step just moved, and the first block's report already counts it.
TEST_F(TransferReports, ReportsCarryTheBytesOfTheBlockJustMovedAndTheFirstSaysTransferring)
{
    // Fetching one block at a time makes the reports come in block order: a full block, a full
    // block, then the 100-byte tail.
    EngineConfig::enginConfig()->setMaxBlockCount(1);
    m_server.state().addFile("self", "/steps.bin", 2 * kDownloadBlock + 100);
    auto task = makeTask(downloadRecord("/steps.bin"));
    struct Step {
        std::int64_t current, total;
        HVTaskState state;
    };
    std::vector<Step> steps;
    task->setDownloadTaskProgress([&](const std::shared_ptr<HVTaskInfo>& record) {
        steps.push_back({ record->currentTransferbytes, record->total_transferred_bytes, record->task_state });
    });
    ASSERT_EQ(runToEnd(task), HVTaskStateFinished);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0].state, HVTaskStateTransferring);
    const std::int64_t blocks[] = { kDownloadBlock, kDownloadBlock, 100 };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].current, blocks[i]);
    }
    EXPECT_EQ(steps.back().total, 2 * kDownloadBlock + 100);
}

// A chunk whose reply breaks off after its status line was not acknowledged: it is sent again,
// and the bytes it reported are not counted twice.
TEST_F(TransferReports, AChunkWhoseReplyIsCutAfterItsStatusLineIsSentAgain)
{
    auto local = kit::AppHome::documents() + "/cut.bin";
    auto content = randomBytes(2 * kUploadBlock, 9);
    writeFile(local, content);
    m_server.addFault({ .kind = fake::Fault::Kind::DropAfter, .method = "POST", .path = "/v2/chunked_upload", .times = 1, .bytes = 17 });
    auto task = makeTask(uploadRecord(local, "/cut.bin"));
    std::int64_t most = 0;
    task->setDownloadTaskProgress([&](const std::shared_ptr<HVTaskInfo>& record) { most = std::max(most, record->total_transferred_bytes); });
    ASSERT_EQ(runToEnd(task), HVTaskStateFinished);
    // Progress never going above the file size shows the resent chunk's bytes were not counted
    // twice. Three chunk requests are two chunks plus the one resend.
    EXPECT_LE(most, std::int64_t(content.size()));
    EXPECT_EQ(receivedUnder("/v2/chunked_upload").size(), 3u);
    EXPECT_TRUE(serverBytes("/cut.bin") == content);
}

}
