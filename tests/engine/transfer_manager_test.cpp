/*
 * Tests drive the static HVTransferManager against the fixture's fake server and check each
 * transfer three ways: in memory through getTaskInfo, as its stored row in the download table, and
 * through the reports collected in m_reported. Most tests hold a block request at the server so a
 * transfer stays mid-flight, act on it by pausing, resuming, deleting, reloading or changing
 * region, then release the held requests. They then pump the main run loop for a while to show
 * that late replies change nothing. The download tests check one running transfer per direction,
 * queue order, file clean-up and lookup cost; the upload tests check where chunks and commits go
 * and their order over many uploads.
 */
#include <chrono>
#include <filesystem>

#include "transfer_manager_test_support.h"
#include "api/hv_facade_services.h"

namespace {

using TransferManager = TransferManagerTest;

// Four downloads are queued at once, and only /a.bin's block requests are held, so a stays running
// and b, c and d stay in the waiting queue until a is paused.
TEST_F(TransferManager, RunsOneTransferAtATimeInOrderAndPausingTheRunningOneStartsTheNext)
{
    for (auto path : { "/a.bin", "/b.bin", "/c.bin", "/d.bin" })
        m_server.state().addFile("self", path, 3000);
    // The hold is added before a is queued, so a's first block request is already caught.
    holdDownloadsOf("/a.bin");
    auto a = HVTransferManager::addFile(downloadRequest("/a.bin"));
    auto b = HVTransferManager::addFile(downloadRequest("/b.bin"));
    auto c = HVTransferManager::addFile(downloadRequest("/c.bin"));
    auto d = HVTransferManager::addFile(downloadRequest("/d.bin"));
    ASSERT_TRUE(a && b && c && d);
    // One held request proves a has reached the server; only from then on are the running and
    // waiting counts below meaningful.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }));
    EXPECT_EQ(runningCount(HVTransferDirectionDownload), 1u);
    for (auto& waiting : { b, c, d })
        EXPECT_EQ(stateOf(waiting), HVTaskStateWaiting);
    // No block request for /b.bin shows that waiting means not started at all, not merely reported
    // as waiting.
    EXPECT_EQ(downloadRequestsOf("/b.bin"), 0u);

    // A waiting transfer paused is stored and reported paused; one deleted loses its row.
    HVTransferManager::pauseTransfer(c);
    EXPECT_EQ(stateOf(c), HVTaskStatePaused);
    ASSERT_TRUE(storedRecord(c));
    EXPECT_EQ(storedRecord(c)->task_state, HVTaskStatePaused);
    ASSERT_FALSE(reportsOf(c).empty());
    EXPECT_EQ(reportsOf(c).back().state, HVTaskStatePaused);
    // A waiting transfer deleted with deleteFile false still loses both its stored row and its
    // in-memory entry.
    HVTransferManager::deleteTransfer(d, false);
    EXPECT_FALSE(storedRecord(d));
    EXPECT_FALSE(HVTransferManager::getTaskInfo(d));

    // Pausing the running one starts the oldest waiting one.
    HVTransferManager::pauseTransfer(a);
    EXPECT_EQ(stateOf(a), HVTaskStatePaused);
    // b can finish because the hold matches only /a.bin's path.
    ASSERT_TRUE(waitForState(b, HVTaskStateFinished));
    EXPECT_EQ(readFile(localTarget("/b.bin")), serverBytes("/b.bin"));
    // clearFaults drops the hold, and releaseHeld then lets a's pending reply arrive after a was
    // paused.
    m_server.clearFaults();
    m_server.releaseHeld();
    // The predicate never holds, so pumpUntil just runs the loop for 0.3 s to give late replies
    // time to land; its result is ignored.
    kit::testing::pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(stateOf(a), HVTaskStatePaused) << "a late reply of the paused transfer changed it";
    // c is paused and d is deleted, so neither may take the slot that b frees.
    EXPECT_EQ(downloadRequestsOf("/c.bin"), 0u);
    EXPECT_EQ(downloadRequestsOf("/d.bin"), 0u);
    // With b finished and nothing else eligible, the download slot stays empty.
    EXPECT_EQ(runningCount(HVTransferDirectionDownload), 0u);

    // The hold was cleared above, so a now downloads in full, and c follows it through the one
    // download slot.
    HVTransferManager::resumeTransfer(a);
    HVTransferManager::resumeTransfer(c);
    ASSERT_TRUE(waitForState(a, HVTaskStateFinished));
    ASSERT_TRUE(waitForState(c, HVTaskStateFinished));
    EXPECT_EQ(storedRecord(a)->task_state, HVTaskStateFinished);
    EXPECT_EQ(readFile(localTarget("/a.bin")), serverBytes("/a.bin"));
}

// once stays running because its request is held; resumeTransfer is then called on a transfer that
// is already running.
TEST_F(TransferManager, ResumingTheRunningTransferDoesNotRunItTwice)
{
    m_server.state().addFile("self", "/once.bin", 3000);
    m_server.state().addFile("self", "/next.bin", 3000);
    holdDownloadsOf("/once.bin");
    auto once = HVTransferManager::addFile(downloadRequest("/once.bin"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }));
    HVTransferManager::resumeTransfer(once);
    auto next = HVTransferManager::addFile(downloadRequest("/next.bin"));
    // Two entries are expected here while once is still held; the request count below is what
    // shows that the resume did not start a second run.
    EXPECT_EQ(HVTransferManager::manager(HVTransferDirectionDownload)->transferringQueue()->waittingQueue().size(), 2u);
    m_server.clearFaults();
    m_server.releaseHeld();
    ASSERT_TRUE(waitForState(next, HVTaskStateFinished));
    EXPECT_EQ(stateOf(once), HVTaskStateFinished);
    // One request in all, the held one; a second run of once would have asked the server again.
    EXPECT_EQ(downloadRequestsOf("/once.bin"), 1u);
    EXPECT_TRUE(HVTransferManager::manager(HVTransferDirectionDownload)->transferringQueue()->waittingQueue().empty());
}

// The same scenario runs with and without deleteFile, each case on its own path, so one case's
// server file and partial file cannot affect the other.
TEST_F(TransferManager, DeletingARunningDownloadRemovesItsFilesAndRowOnlyWhenAsked)
{
    struct Case {
        const char* name;
        bool deleteFile;
    };
    const Case cases[] = { { "delete files", true }, { "keep files", false } };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // number++ gives /partial0.bin, then /partial1.bin.
        auto path = "/partial" + std::to_string(number++) + ".bin";
        // With two blocks, the transfer is still mid-file while its first block is held.
        m_server.state().addFile("self", path, 2 * kDownloadBlock);
        // Drops the previous case's hold, which releaseHeld alone leaves in place, before this
        // case's hold is added.
        m_server.clearFaults();
        holdDownloadsOf(path);
        // The Preview direction is used, which is why the check at the end of the loop counts the
        // Preview queue.
        auto id = HVTransferManager::addFile(downloadRequest(path, HVTransferDirectionPreview));
        auto partial = HVTaskHelper::partialFilePath(localTarget(path));
        // Waits for both the held request and the partial file on disk, so the delete has a file
        // to remove.
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1 && std::filesystem::exists(partial); }));
        ASSERT_TRUE(storedRecord(id));
        // A snapshot of the report count, so any report arriving after the delete shows up as
        // growth.
        auto reportsBefore = m_reported.size();

        HVTransferManager::deleteTransfer(id, c.deleteFile);
        EXPECT_FALSE(HVTransferManager::getTaskInfo(id));
        EXPECT_FALSE(storedRecord(id));
        // The partial file is of no use without its task: it goes either way.
        EXPECT_FALSE(std::filesystem::exists(partial));
        m_server.releaseHeld();
        kit::testing::pumpUntil([] { return false; }, 0.3);
        EXPECT_EQ(m_reported.size(), reportsBefore) << "a deleted transfer was reported";
        EXPECT_FALSE(storedRecord(id)) << "a late reply wrote the deleted row again";
        EXPECT_EQ(runningCount(HVTransferDirectionPreview), 0u);
    }
}

// Rows are written straight into the table, a live transfer is left running, and then the database
// is closed and new network parameters are set. In the table, Waiting and Transferring come back
// Paused, Paused stays Paused, and Failed and Finished are kept.
TEST_F(TransferManager, ReloadAtSignInStopsWhatRunsAndBringsStoredTasksBackPaused)
{
    // Rows as an earlier process left them, one per state.
    struct Case {
        HVTaskState stored;
        HVTaskState reloaded;
    };
    const Case cases[] = {
        { HVTaskStateWaiting, HVTaskStatePaused },
        { HVTaskStateTransferring, HVTaskStatePaused },
        { HVTaskStatePaused, HVTaskStatePaused },
        { HVTaskStateFailed, HVTaskStateFailed },
        { HVTaskStateFinished, HVTaskStateFinished },
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        auto record = HVTaskInfo::create();
        // The ids run STORED-0 to STORED-4 and the paths /stored0.bin to /stored4.bin, so index i
        // pairs a row with its path in the checks further down.
        record->taskId = "STORED-" + std::to_string(ids.size());
        record->direction = HVTransferDirectionDownload;
        record->path = "/stored" + std::to_string(ids.size()) + ".bin";
        record->path_type = "self";
        record->task_state = c.stored;
        m_server.state().addFile("self", *record->path, 1000);
        // The row is inserted through the same table operation that storedRecord reads with.
        ASSERT_TRUE(HVDownloadTableOperation::shardDownloadTable()->insertData(
            { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, record } }));
        ids.push_back(*record->taskId);
    }
    // And one transfer still running when the next sign-in comes.
    m_server.state().addFile("self", "/live.bin", 2 * kDownloadBlock);
    holdDownloadsOf("/live.bin");
    auto live = HVTransferManager::addFile(downloadRequest("/live.bin"));
    // Both its blocks are asked for at once. Only when both are held has every request of this
    // run reached the server; one still on its way would be counted after clearReceived below.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 2; }));

    // The database is opened afresh, as a new process would, and the sign-in hands over new
    // parameters.
    store::DatabaseQueue::shared().close();
    HVDBOperationBase::resetSharedStateForTesting();
    // A new NetworkParam object with m_param's server, file server and session; passing it to
    // setNetworkParam is what this test treats as the sign-in.
    auto param = NetworkParam::createWithServer(m_param->server(), m_param->fileServer(), m_param->sessionId());
    HVTransferManager::setNetworkParam(param);
    // Reports made by the reload itself are allowed; only later ones count against it.
    auto reportsAfterSignIn = m_reported.size();
    m_server.clearFaults();
    m_server.releaseHeld();
    // Cleared after releaseHeld, so any /v2/dl_router request seen from here on was sent after the
    // reload.
    m_server.clearReceived();
    kit::testing::pumpUntil([] { return false; }, 0.4);

    EXPECT_TRUE(receivedUnder("/v2/dl_router").empty()) << "a transfer started by itself after the reload";
    EXPECT_EQ(m_reported.size(), reportsAfterSignIn) << "the stopped transfer still reported";
    // Covers all four directions, 0 to 3.
    for (int direction = 0; direction < 4; ++direction)
        EXPECT_EQ(runningCount(direction), 0u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(stateOf(ids[i]), cases[i].reloaded);
        ASSERT_TRUE(storedRecord(ids[i]));
        EXPECT_EQ(storedRecord(ids[i])->task_state, cases[i].reloaded);
        // The inserted rows set no downloadPath; after the reload each row holds the local target
        // of its path, for example documents + "/File/self/stored2.bin" for STORED-2.
        EXPECT_EQ(storedRecord(ids[i])->downloadPath, localTarget("/stored" + std::to_string(i) + ".bin"));
    }
    EXPECT_EQ(stateOf(live), HVTaskStatePaused);
    EXPECT_EQ(storedRecord(live)->task_state, HVTaskStatePaused);
    // Five stored rows plus the live transfer, so six in all.
    EXPECT_EQ(HVTransferManager::getTranferList(HVTransferDirectionDownload).size(), std::size(cases) + 1);

    // A reloaded transfer runs again when asked, with the new parameters.
    HVTransferManager::resumeTransfer(live);
    ASSERT_TRUE(waitForState(live, HVTaskStateFinished));
    EXPECT_EQ(readFile(localTarget("/live.bin")), serverBytes("/live.bin"));
}

// done finishes first; run is then held as the running transfer, and wait1 and wait2 wait behind
// it.
TEST_F(TransferManager, PauseAllLeavesWaitingTransfersPausedAndEndedOnesUntouched)
{
    for (auto path : { "/done.bin", "/run.bin", "/wait1.bin", "/wait2.bin" })
        m_server.state().addFile("self", path, 2000);
    auto done = HVTransferManager::addFile(downloadRequest("/done.bin"));
    ASSERT_TRUE(waitForState(done, HVTaskStateFinished));
    holdDownloadsOf("/run.bin");
    auto run = HVTransferManager::addFile(downloadRequest("/run.bin"));
    auto wait1 = HVTransferManager::addFile(downloadRequest("/wait1.bin"));
    auto wait2 = HVTransferManager::addFile(downloadRequest("/wait2.bin"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }));

    // One call covers both the running transfer and the two waiting ones.
    HVTransferManager::pauseAllTransfer(HVTransferDirectionDownload);
    for (auto& id : { run, wait1, wait2 }) {
        SCOPED_TRACE(*id);
        EXPECT_EQ(stateOf(id), HVTaskStatePaused);
        EXPECT_EQ(storedRecord(id)->task_state, HVTaskStatePaused);
        ASSERT_FALSE(reportsOf(id).empty());
        EXPECT_EQ(reportsOf(id).back().state, HVTaskStatePaused);
    }
    // Pausing a finished transfer changes nothing and reports nothing.
    auto reports = reportsOf(done).size();
    HVTransferManager::pauseTransfer(done);
    EXPECT_EQ(stateOf(done), HVTaskStateFinished);
    EXPECT_EQ(storedRecord(done)->task_state, HVTaskStateFinished);
    EXPECT_EQ(reportsOf(done).size(), reports);
    // The hold on /run.bin stays, but with every transfer paused nothing may ask for /wait1.bin or
    // /wait2.bin.
    m_server.releaseHeld();
    kit::testing::pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(downloadRequestsOf("/wait1.bin") + downloadRequestsOf("/wait2.bin"), 0u);
}

// What deleting one transfer does to its files, deleting a whole direction does to each: the
// partial files go (of the running transfer and of a paused one alike), finished files stay.
TEST_F(TransferManager, DeletingAWholeDirectionRemovesEveryPartialFileAndNoFinishedFile)
{
    // The same three-transfer set-up runs in two directions, under names built from the
    // direction's value, so the two rounds never share a file.
    for (auto direction : { HVTransferDirectionDownload, HVTransferDirectionPreview }) {
        auto name = "/dir" + std::to_string(int(direction));
        SCOPED_TRACE(name);
        for (auto file : { "-done.bin", "-paused.bin", "-run.bin" })
            m_server.state().addFile("self", name + file, 2 * kDownloadBlock);
        auto done = HVTransferManager::addFile(downloadRequest(name + "-done.bin", direction));
        ASSERT_TRUE(waitForState(done, HVTaskStateFinished));
        holdDownloadsOf(name + "-paused.bin");
        auto paused = HVTransferManager::addFile(downloadRequest(name + "-paused.bin", direction));
        auto pausedPartial = HVTaskHelper::partialFilePath(localTarget(name + "-paused.bin"));
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1 && std::filesystem::exists(pausedPartial); }));
        // Paused only after its partial file exists, so a partial file is left on disk while it is
        // paused.
        HVTransferManager::pauseTransfer(paused);
        ASSERT_EQ(stateOf(paused), HVTaskStatePaused);
        // run's requests are held too, so it takes the slot that the pause freed and stays
        // mid-file.
        holdDownloadsOf(name + "-run.bin");
        auto run = HVTransferManager::addFile(downloadRequest(name + "-run.bin", direction));
        auto runPartial = HVTaskHelper::partialFilePath(localTarget(name + "-run.bin"));
        // heldCount is already at least one from the paused transfer's request, so the wait counts
        // run's own requests instead.
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return downloadRequestsOf(name + "-run.bin") >= 1 && std::filesystem::exists(runPartial); }));

        ASSERT_TRUE(HVTransferManager::deleteAllTransfer(direction));
        // Runs any work that deleteAllTransfer posted to the main loop before the files are
        // checked.
        kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
        for (auto& id : { done, paused, run })
            EXPECT_FALSE(HVTransferManager::getTaskInfo(id));
        EXPECT_FALSE(std::filesystem::exists(pausedPartial)) << "a paused transfer's partial file was left behind";
        EXPECT_FALSE(std::filesystem::exists(runPartial)) << "the running transfer's partial file was left behind";
        // The finished file must still match the server's bytes in full.
        EXPECT_TRUE(readFile(localTarget(name + "-done.bin")) == serverBytes(name + "-done.bin")) << "a finished file was touched";
        // Leaves no hold and no held request behind for the next direction's round.
        m_server.clearFaults();
        m_server.releaseHeld();
    }
}

// Directions outside 0 to 3 and a task id that no manager knows must be turned down without any
// report or stored row.
TEST_F(TransferManager, DirectionsAndIdsThatNoManagerHoldsDoNothing)
{
    EXPECT_FALSE(HVTransferManager::manager(4));
    EXPECT_FALSE(HVTransferManager::manager(-1));
    auto managers = HVTransferManager::getAllTransferManagers();
    // getAllTransferManagers puts each manager at the index equal to its direction.
    ASSERT_EQ(managers.size(), 4u);
    for (int direction = 0; direction < 4; ++direction)
        EXPECT_EQ(managers[std::size_t(direction)]->mDirection(), direction);
    auto request = downloadRequest("/x.bin");
    // Direction 4 is out of range, so addFile returns an empty id.
    request->direction = HVTransferDirection(4);
    EXPECT_FALSE(HVTransferManager::addFile(request));
    kit::Text unknown = std::string("NO-SUCH-TASK");
    // Each call on the unknown id must leave m_reported and the table empty, as checked at the
    // end.
    HVTransferManager::pauseTransfer(unknown);
    HVTransferManager::resumeTransfer(unknown);
    HVTransferManager::deleteTransfer(unknown, true);
    EXPECT_FALSE(HVTransferManager::getTaskInfo(unknown));
    EXPECT_FALSE(HVTransferManager::managerFromTransferId(unknown));
    EXPECT_TRUE(m_reported.empty());
    EXPECT_TRUE(storedRecords().empty());
}

// addFile runs on a global-queue thread, and the id is handed back through the main queue, so the
// test reads it on the main thread that pumpUntil runs.
TEST_F(TransferManager, ATransferQueuedFromAnotherThreadRunsAndReportsOnTheMainThread)
{
    // Two blocks plus 5 bytes, so the size is not a whole number of kDownloadBlock.
    m_server.state().addFile("self", "/away.bin", 2 * kDownloadBlock + 5);
    kit::Text id;
    bool queued = false;
    kit::dispatch::global().async([&] {
        auto made = HVTransferManager::addFile(downloadRequest("/away.bin"));
        // made is copied into the inner block; id and queued are captured by reference and stay
        // alive because the test waits on queued before returning.
        kit::dispatch::main().async([&, made] {
            id = made;
            queued = true;
        });
    });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return queued; }));
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
    EXPECT_EQ(storedRecord(id)->task_state, HVTaskStateFinished);
    EXPECT_FALSE(reportsOf(id).empty());
    EXPECT_EQ(readFile(localTarget("/away.bin")), serverBytes("/away.bin"));
}

// A request marked isOriginalImage finishes and is reported, yet leaves no stored row, while
// getTaskInfo still keeps it in memory.
TEST_F(TransferManager, AFullSizeImageIsReportedButNeverStored)
{
    m_server.state().addFile("self", "/photo.jpg", 5000);
    auto request = downloadRequest("/photo.jpg", HVTransferDirectionDownload);
    request->isOriginalImage = true;
    request->originalImageNum = 3;
    auto id = HVTransferManager::addFile(request);
    ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
    EXPECT_FALSE(storedRecord(id));
    ASSERT_FALSE(reportsOf(id).empty());
    EXPECT_EQ(reportsOf(id).back().state, HVTaskStateFinished);
    EXPECT_TRUE(HVTransferManager::getTaskInfo(id)->isOriginalImage);
    EXPECT_EQ(readFile(localTarget("/photo.jpg")), serverBytes("/photo.jpg"));
}

// A folder download adds every file of the folder to one manager and, for each, asks it for an
// earlier transfer of the same file, then finds transfers by id at every report. Each of those
// look-ups walked every operation of the manager, so a folder of n files cost time in n
// squared. The same look-ups must cost about the same among 10,000 transfers as among 1,000,
// and the indexes behind them must follow every removal and addition.
TEST_F(TransferManager, LookupsByTaskIdAndByFileCostTheSameAmongTenThousandTransfersAsAmongAThousand)
{
    using Clock = std::chrono::steady_clock;
    // Each timing run makes this many lookups, spread evenly over the list.
    constexpr int kLookups = 1000;
    auto manager = HVTransferManager::manager(HVTransferDirectionFolderFile);
    std::vector<std::shared_ptr<HVTransferInfo>> requests;
    std::vector<kit::Text> ids;
    // Deletes all folder-file transfers first, so each fill starts from an empty manager.
    auto fill = [&](int count) {
        HVTransferManager::deleteAllTransfer(HVTransferDirectionFolderFile);
        requests.clear();
        ids.clear();
        for (int i = 0; i < count; ++i) {
            auto request = downloadRequest("/many/f" + std::to_string(i), HVTransferDirectionFolderFile);
            request->fileHash = "hash" + std::to_string(i);
            request->parentTransferId = std::string("FOLDER");
            // A full-size image is never stored: the set-up stays in the managers' lists.
            request->isOriginalImage = true;
            requests.push_back(request);
            ids.push_back(HVTransferManager::addFile(request));
        }
    };
    int misses = 0;
    auto timedLookups = [&] {
        auto started = Clock::now();
        for (int i = 0; i < kLookups; ++i) {
            // Spreads the lookups over the list: with 1,000 ids, at is i; with 10,000, at is i*10,
            // so i=3 gives 30.
            std::size_t at = std::size_t(i) * ids.size() / kLookups;
            const auto& request = *requests[at];
            // A lookup counts as a miss if the lookup by file finds nothing or a different id, if
            // the id maps to another manager, or if getTaskInfo finds nothing.
            auto byFile = manager->getTaskByHash(request.fileHash, request.parentTransferId, request.path);
            if (!byFile || byFile->taskId != ids[at] || HVTransferManager::managerFromTransferId(ids[at]) != manager
                || !HVTransferManager::getTaskInfo(ids[at]))
                ++misses;
        }
        return Clock::now() - started;
    };
    fill(1000);
    // The faster of two runs is kept, with a floor of 20 ms so that timer noise on a very fast
    // baseline cannot make the bound of four times too tight.
    auto small = std::max(std::min(timedLookups(), timedLookups()), Clock::duration(std::chrono::milliseconds(20)));
    fill(10000);
    auto large = timedLookups();
    // Up to two more runs, keeping the fastest, and only while large is still over the bound.
    for (int retry = 0; retry < 2 && large >= small * 4; ++retry)
        large = std::min(large, timedLookups());
    EXPECT_EQ(misses, 0);
    // The list is ten times longer, so a cost that grew with the list would come close to ten
    // times; the bound is four.
    EXPECT_LT(large, small * 4) << "among 10,000 transfers: " << std::chrono::duration<double>(large).count()
                                << " s; among 1,000: " << std::chrono::duration<double>(small).count() << " s";

    // The indexes follow the list: a deleted transfer is found neither by id nor by file, and a
    // new transfer of the same file is found in its place.
    auto gone = ids[5];
    ASSERT_TRUE(HVTransferManager::deleteTransfer(gone, false));
    EXPECT_FALSE(HVTransferManager::getTaskInfo(gone));
    // Looked up with an empty parent id; the deleted transfer must be gone from the by-file index.
    EXPECT_FALSE(manager->getTaskByHash(requests[5]->fileHash, {}, requests[5]->path));
    // The same request object is queued again.
    auto again = HVTransferManager::addFile(requests[5]);
    ASSERT_TRUE(again);
    auto found = manager->getTaskByHash(requests[5]->fileHash, {}, requests[5]->path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->taskId, again);
    // Same path with another hash finds nothing, so the hash is part of the by-file key.
    EXPECT_FALSE(manager->getTaskByHash(std::string("another hash"), {}, requests[5]->path));
    ASSERT_TRUE(HVTransferManager::deleteAllTransfer(HVTransferDirectionFolderFile));
    EXPECT_FALSE(HVTransferManager::getTaskInfo(again));
    // requests[6] was never deleted on its own, so this checks that deleteAllTransfer also clears
    // the by-file index.
    EXPECT_FALSE(manager->getTaskByHash(requests[6]->fileHash, {}, requests[6]->path));
    EXPECT_TRUE(manager->getTranferList().empty());
}

// After the facade services are installed, an HVTransferRequest added through HVFacadeServices
// must run through the managers to Finished.
TEST_F(TransferManager, TheFacadeSeamQueuesThroughTheManagers)
{
    HVTransferManagerInstallFacadeServices();
    m_server.state().addFile("self", "/seam.bin", 1500);
    HVTransferRequest request;
    request.direction = HVTransferDirectionDownload;
    request.path = "/seam.bin";
    request.path_type = "self";
    request.from = "";
    auto id = HVFacadeServices::addFile(request);
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitForState(id, HVTaskStateFinished));
    // Direction 7 is turned down through the facade too.
    request.direction = 7;
    EXPECT_FALSE(HVFacadeServices::addFile(request));
    // Leaves the facade holding no manager after this test.
    HVFacadeServices::setTransferManager(nullptr);
}

}

namespace {

using TransferManagerUploads = TransferManagerTest;

// A second fake server acts as the new region; an upload held at the old server must send its next
// chunk and its commit there.
TEST_F(TransferManagerUploads, ARegionChangeMidUploadSendsTheNextChunkAndTheCommitToTheNewServer)
{
    fake::FakeServer region;
    region.state().seedDemo();
    ASSERT_TRUE(region.start());
    // Makes m_param's session id valid on the region server for the demo user.
    region.state().adoptSession(m_param->sessionId().value_or(""), region.state().account("demo")->userId);
    // One block at a time, and blocks of equal content: whichever server got a block, the new
    // one can assemble the file from what it received itself.
    EngineConfig::enginConfig()->setMaxBlockCount(1);
    // Three equal blocks of kUploadBlock random bytes, made with seed 11.
    auto block = randomBytes(std::size_t(kUploadBlock), 11);
    auto local = homePath() + "/moved.bin";
    writeFile(local, block + block + block);
    // The first chunk POST to the old server is held, so the region notice arrives mid-upload.
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "POST", .path = "/v2/chunked_upload" });
    auto id = HVTransferManager::addFile(uploadRequest(local, "/moved.bin"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }));

    auto& center = kit::NotificationCenter::defaultCenter();
    auto before = m_param->fileServer();
    // A notice without a "region" key must leave the file server unchanged.
    center.post(HVTransferManager::kRegionAddressChanged, {}, { { "other", region.baseUrl() } });
    EXPECT_EQ(m_param->fileServer(), before) << "a notice without a region changed the file server";
    center.post(HVTransferManager::kRegionAddressChanged, {}, { { "region", region.baseUrl() } });
    m_server.releaseHeld();
    ASSERT_TRUE(waitForState(id, HVTaskStateFinished));

    auto countUnder = [](const fake::FakeServer& server, const std::string& prefix) {
        std::size_t count = 0;
        for (auto& request : server.received())
            count += request.path.starts_with(prefix) ? 1 : 0;
        return count;
    };
    // One chunk request at each server, and the commit only at the new one.
    EXPECT_EQ(countUnder(m_server, "/v2/chunked_upload"), 1u);
    EXPECT_EQ(countUnder(region, "/v2/chunked_upload"), 1u);
    EXPECT_EQ(countUnder(m_server, "/v2/commit_chunked_upload/commit/nimbrel/moved.bin"), 0u);
    EXPECT_EQ(countUnder(region, "/v2/commit_chunked_upload/commit/nimbrel/moved.bin"), 1u);
    auto node = region.state().node("self", "/moved.bin");
    ASSERT_TRUE(node);
    // A buffer of the node's size, filled by readContent and compared with the three blocks.
    std::string stored(std::size_t(node->size), '\0');
    region.state().readContent(*node, 0, stored.data(), stored.size());
    EXPECT_TRUE(stored == block + block + block);
    region.stop();
}

// 300 uploads are queued; a report hook tracks how many run at once and which have finished.
TEST_F(TransferManagerUploads, ManyQueuedUploadsRunOneAtATimeInOrder)
{
    // Each upload costs three requests and several table writes (50 to 100 ms under the
    // sanitizers on a busy machine), so the queue is three hundred long rather than a thousand.
    constexpr int kCount = 300;
    std::filesystem::create_directories(homePath() + "/many");
    std::vector<std::string> remotes;
    std::vector<kit::Text> ids;
    std::set<std::string> finished;
    std::size_t mostRunning = 0;
    m_onReport = [&](const HVTaskInfo& record) {
        // The running count is sampled at every report; its highest value must be 1.
        mostRunning = std::max(mostRunning, runningCount(HVTransferDirectionUpload));
        if (record.task_state == HVTaskStateFinished)
            finished.insert(record.taskId.value_or(""));
    };
    for (int i = 0; i < kCount; ++i) {
        char name[32];
        // Zero-padded names, for example i=7 gives "/f0007.txt"; remotes keeps them in the order
        // queued.
        std::snprintf(name, sizeof name, "/f%04d.txt", i);
        auto local = homePath() + "/many" + name;
        writeFile(local, "upload number " + std::to_string(i));
        remotes.push_back(name);
        ids.push_back(HVTransferManager::addFile(uploadRequest(local, name)));
        ASSERT_TRUE(ids.back());
    }
    // Up to 55 s for all 300 to finish.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return finished.size() == std::size_t(kCount); }, 55));
    EXPECT_EQ(mostRunning, 1u);

    // The commits reached the server in the order the uploads were queued.
    std::vector<std::string> committed;
    const std::string commitPrefix = "/v2/commit_chunked_upload/commit/nimbrel/";
    for (auto& request : receivedUnder(commitPrefix))
        committed.push_back(request.path.substr(commitPrefix.size() - 1));
    EXPECT_EQ(committed, remotes);

    // Exactly one finished row per upload, each with a distinct id that addFile returned.
    auto rows = storedRecords();
    ASSERT_EQ(rows.size(), std::size_t(kCount));
    std::set<std::string> rowIds;
    for (auto& row : rows) {
        rowIds.insert(row->taskId.value_or(""));
        EXPECT_EQ(row->task_state, HVTaskStateFinished);
    }
    EXPECT_EQ(rowIds.size(), std::size_t(kCount));
    for (auto& id : ids)
        EXPECT_TRUE(rowIds.contains(*id));
    EXPECT_TRUE(m_server.state().node("self", remotes.back()));
}

}
