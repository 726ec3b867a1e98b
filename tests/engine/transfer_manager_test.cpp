#include <filesystem>

#include "transfer_manager_test_support.h"
#include "api/hv_facade_services.h"

namespace {

using TransferManager = TransferManagerTest;

TEST_F(TransferManager, RunsOneTransferAtATimeInOrderAndPausingTheRunningOneStartsTheNext)
{
    for (auto path : { "/a.bin", "/b.bin", "/c.bin", "/d.bin" })
        m_server.state().addFile("self", path, 3000);
    holdDownloadsOf("/a.bin");
    auto a = HVTransferManager::addFile(downloadRequest("/a.bin"));
    auto b = HVTransferManager::addFile(downloadRequest("/b.bin"));
    auto c = HVTransferManager::addFile(downloadRequest("/c.bin"));
    auto d = HVTransferManager::addFile(downloadRequest("/d.bin"));
    ASSERT_TRUE(a && b && c && d);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }));
    EXPECT_EQ(runningCount(HVTransferDirectionDownload), 1u);
    for (auto& waiting : { b, c, d })
        EXPECT_EQ(stateOf(waiting), HVTaskStateWaiting);
    EXPECT_EQ(downloadRequestsOf("/b.bin"), 0u);

    // A waiting transfer paused is stored and reported paused; one deleted loses its row.
    HVTransferManager::pauseTransfer(c);
    EXPECT_EQ(stateOf(c), HVTaskStatePaused);
    ASSERT_TRUE(storedRecord(c));
    EXPECT_EQ(storedRecord(c)->task_state, HVTaskStatePaused);
    ASSERT_FALSE(reportsOf(c).empty());
    EXPECT_EQ(reportsOf(c).back().state, HVTaskStatePaused);
    HVTransferManager::deleteTransfer(d, false);
    EXPECT_FALSE(storedRecord(d));
    EXPECT_FALSE(HVTransferManager::getTaskInfo(d));

    // Pausing the running one starts the oldest waiting one.
    HVTransferManager::pauseTransfer(a);
    EXPECT_EQ(stateOf(a), HVTaskStatePaused);
    ASSERT_TRUE(waitForState(b, HVTaskStateFinished));
    EXPECT_EQ(readFile(localTarget("/b.bin")), serverBytes("/b.bin"));
    m_server.clearFaults();
    m_server.releaseHeld();
    kit::testing::pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(stateOf(a), HVTaskStatePaused) << "a late reply of the paused transfer changed it";
    EXPECT_EQ(downloadRequestsOf("/c.bin"), 0u);
    EXPECT_EQ(downloadRequestsOf("/d.bin"), 0u);
    EXPECT_EQ(runningCount(HVTransferDirectionDownload), 0u);

    HVTransferManager::resumeTransfer(a);
    HVTransferManager::resumeTransfer(c);
    ASSERT_TRUE(waitForState(a, HVTaskStateFinished));
    ASSERT_TRUE(waitForState(c, HVTaskStateFinished));
    EXPECT_EQ(storedRecord(a)->task_state, HVTaskStateFinished);
    EXPECT_EQ(readFile(localTarget("/a.bin")), serverBytes("/a.bin"));
}

TEST_F(TransferManager, ResumingTheRunningTransferDoesNotRunItTwice)
{
    m_server.state().addFile("self", "/once.bin", 3000);
    m_server.state().addFile("self", "/next.bin", 3000);
    holdDownloadsOf("/once.bin");
    auto once = HVTransferManager::addFile(downloadRequest("/once.bin"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }));
    HVTransferManager::resumeTransfer(once);
    auto next = HVTransferManager::addFile(downloadRequest("/next.bin"));
    EXPECT_EQ(HVTransferManager::manager(HVTransferDirectionDownload)->transferringQueue()->waittingQueue().size(), 2u);
    m_server.clearFaults();
    m_server.releaseHeld();
    ASSERT_TRUE(waitForState(next, HVTaskStateFinished));
    EXPECT_EQ(stateOf(once), HVTaskStateFinished);
    EXPECT_EQ(downloadRequestsOf("/once.bin"), 1u);
    EXPECT_TRUE(HVTransferManager::manager(HVTransferDirectionDownload)->transferringQueue()->waittingQueue().empty());
}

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
        auto path = "/partial" + std::to_string(number++) + ".bin";
        m_server.state().addFile("self", path, 2 * kDownloadBlock);
        m_server.clearFaults();
        holdDownloadsOf(path);
        auto id = HVTransferManager::addFile(downloadRequest(path, HVTransferDirectionPreview));
        auto partial = HVTaskHelper::partialFilePath(localTarget(path));
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1 && std::filesystem::exists(partial); }));
        ASSERT_TRUE(storedRecord(id));
        auto reportsBefore = m_reported.size();

        HVTransferManager::deleteTransfer(id, c.deleteFile);
        EXPECT_FALSE(HVTransferManager::getTaskInfo(id));
        EXPECT_FALSE(storedRecord(id));
        EXPECT_EQ(std::filesystem::exists(partial), !c.deleteFile);
        m_server.releaseHeld();
        kit::testing::pumpUntil([] { return false; }, 0.3);
        EXPECT_EQ(m_reported.size(), reportsBefore) << "a deleted transfer was reported";
        EXPECT_FALSE(storedRecord(id)) << "a late reply wrote the deleted row again";
        EXPECT_EQ(runningCount(HVTransferDirectionPreview), 0u);
    }
}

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
        record->taskId = "STORED-" + std::to_string(ids.size());
        record->direction = HVTransferDirectionDownload;
        record->path = "/stored" + std::to_string(ids.size()) + ".bin";
        record->path_type = "self";
        record->task_state = c.stored;
        m_server.state().addFile("self", *record->path, 1000);
        ASSERT_TRUE(HVDownloadTableOperation::shardDownloadTable()->insertData(
            { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, record } }));
        ids.push_back(*record->taskId);
    }
    // And one transfer still running when the next sign-in comes.
    m_server.state().addFile("self", "/live.bin", 2 * kDownloadBlock);
    holdDownloadsOf("/live.bin");
    auto live = HVTransferManager::addFile(downloadRequest("/live.bin"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }));

    auto param = NetworkParam::createWithServer(m_param->server(), m_param->fileServer(), m_param->sessionId());
    HVTransferManager::setNetworkParam(param);
    auto reportsAfterSignIn = m_reported.size();
    m_server.clearFaults();
    m_server.releaseHeld();
    m_server.clearReceived();
    kit::testing::pumpUntil([] { return false; }, 0.4);

    EXPECT_TRUE(receivedUnder("/v2/dl_router").empty()) << "a transfer started by itself after the reload";
    EXPECT_EQ(m_reported.size(), reportsAfterSignIn) << "the stopped transfer still reported";
    for (int direction = 0; direction < 4; ++direction)
        EXPECT_EQ(runningCount(direction), 0u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(stateOf(ids[i]), cases[i].reloaded);
        ASSERT_TRUE(storedRecord(ids[i]));
        EXPECT_EQ(storedRecord(ids[i])->task_state, cases[i].reloaded);
        EXPECT_EQ(storedRecord(ids[i])->downloadPath, localTarget("/stored" + std::to_string(i) + ".bin"));
    }
    EXPECT_EQ(stateOf(live), HVTaskStatePaused);
    EXPECT_EQ(storedRecord(live)->task_state, HVTaskStatePaused);
    EXPECT_EQ(HVTransferManager::getTranferList(HVTransferDirectionDownload).size(), std::size(cases) + 1);

    // A reloaded transfer runs again when asked, with the new parameters.
    HVTransferManager::resumeTransfer(live);
    ASSERT_TRUE(waitForState(live, HVTaskStateFinished));
    EXPECT_EQ(readFile(localTarget("/live.bin")), serverBytes("/live.bin"));
}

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
    m_server.releaseHeld();
    kit::testing::pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(downloadRequestsOf("/wait1.bin") + downloadRequestsOf("/wait2.bin"), 0u);
}

TEST_F(TransferManager, DirectionsAndIdsThatNoManagerHoldsDoNothing)
{
    EXPECT_FALSE(HVTransferManager::manager(4));
    EXPECT_FALSE(HVTransferManager::manager(-1));
    auto managers = HVTransferManager::getAllTransferManagers();
    ASSERT_EQ(managers.size(), 4u);
    for (int direction = 0; direction < 4; ++direction)
        EXPECT_EQ(managers[std::size_t(direction)]->mDirection(), direction);
    auto request = downloadRequest("/x.bin");
    request->direction = HVTransferDirection(4);
    EXPECT_FALSE(HVTransferManager::addFile(request));
    kit::Text unknown = std::string("NO-SUCH-TASK");
    HVTransferManager::pauseTransfer(unknown);
    HVTransferManager::resumeTransfer(unknown);
    HVTransferManager::deleteTransfer(unknown, true);
    EXPECT_FALSE(HVTransferManager::getTaskInfo(unknown));
    EXPECT_FALSE(HVTransferManager::managerFromTransferId(unknown));
    EXPECT_TRUE(m_reported.empty());
    EXPECT_TRUE(storedRecords().empty());
}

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
    request.direction = 7;
    EXPECT_FALSE(HVFacadeServices::addFile(request));
    HVFacadeServices::setTransferManager(nullptr);
}

}
