/*
 * Exercises the transfer pane over the real engine and the fake server. Uploads start through
 * action 1950 and downloads through 1951, and each test watches the pane's upload rows, the
 * download rows, the engine's task states, the offline table and the actions the pane sends out.
 * SetUp installs handlers that record badge values, listings, silent sign-ins, pauses and resumes.
 * The pause and resume handlers also forward to the engine, so its tasks really change state.
 * Reachability is forced inside tests and reset in TearDown. Slow downloads are held by a server
 * fault until letDownloadsGo releases them.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/handlers/hv_ui_application_engine.h"
#include "browser/transfers/transfer_list.h"
#include "browser/transfers/transfer_rows.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "core/settings/hv_config.h"
#include "engine/transfer_manager_test_support.h"
#include "core/record/hv_unity_local_copies.h"
#include "kit/foundation/app_home.h"
#include "kit/net/reachability.h"
#include "kit/testing/screen_driver.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "store/database_queue.h"
#include "store/hv_offline_table_operation.h"
#include "store/sqlite_database.h"

namespace {

using kit::testing::pumpUntil;

// The transfer pane over the real engine and the fake server, with the controller's transfer
// actions in place and the actions the pane sends out recorded.
class TransferList : public TransferManagerTest {
protected:
    // The base SetUp comes first, so the engine and server exist before the services, actions and
    // handlers are installed; the pane is fetched last.
    void SetUp() override
    {
        TransferManagerTest::SetUp();
        HVTransferManagerInstallFacadeServices();
        HVRegisterEngineActions();
        HVRegisterTransferList();
        auto app = HVUIApplication::shardStance();
        // A badge report without text is recorded as "", so badges keeps one entry per report.
        app->setActionHandler(3000, [this](const kit::Dict& params) { badges.push_back(params["transferbadgevalue"].text() ? *params["transferbadgevalue"].text() : ""); });
        app->setActionHandler(2001, [this](const kit::Dict& params) { listings.push_back(*params["parentpath"].text()); });
        app->setActionHandler(1902, [this](const kit::Dict&) { ++silentSignIns; });
        // Counts the pause, then passes it to the engine. One test replaces this with a
        // counting-only handler to keep the engine running.
        app->setActionHandler(1952, [this](const kit::Dict& params) {
            ++pauses;
            HVUIApplicationEngine::transPanse(params);
        });
        app->setActionHandler(1953, [this](const kit::Dict& params) {
            ++resumes;
            HVUIApplicationEngine::transStart(params);
        });
        pane = HVTransformView::transformViewInstance();
    }
    void TearDown() override
    {
        // Clears the forced network status so it cannot carry into the next test.
        kit::net::Reachability::setStatusForTesting(std::nullopt);
        TransferManagerTest::TearDown();
        HVUIApplication::shardStance()->removeAllHandlers();
    }

    // Writes a file of the given size under the app home. The first test asks for 3000, 3001 and
    // 3002 bytes, so the three files differ.
    std::string localFile(const std::string& name, std::size_t size)
    {
        std::string path = homePath() + "/" + name;
        std::ofstream(path, std::ios::binary) << randomBytes(size, static_cast<unsigned>(size));
        return path;
    }
    // No file name is set here; the first test shows the engine sets it to the remote path.
    static std::shared_ptr<HVFileListModel> uploadRecord(const std::string& localPath)
    {
        auto model = HVFileListModel::create();
        model->setFileState(HVFileStateUpload);
        model->setFilePath(localPath);
        model->setPathType(std::string("self"));
        model->setFrom(std::string(""));
        return model;
    }
    // A download record names the remote path as both file name and path.
    static std::shared_ptr<HVFileListModel> downloadRecord(const std::string& remotePath)
    {
        auto model = HVFileListModel::create();
        model->setFileState(HVFileStateDownload);
        model->setFileName(remotePath);
        model->setFilePath(remotePath);
        model->setPathType(std::string("self"));
        model->setFrom(std::string(""));
        return model;
    }
    // The path goes out without its leading slash, so "/report.bin" is sent as "report.bin".
    static void download(const std::string& remotePath)
    {
        HVUIApplication::shardStance()->onAction(1951, kit::Dict { { "model", kit::Value(downloadRecord(remotePath)) },
                                                           { "path", kit::Value(remotePath.substr(1)) }, { "type", kit::Value(0) } });
    }
    // A download of four blocks whose first block waits until the test lets it go, while the
    // others arrive and report it transferring.
    void addSlowFile(const std::string& path)
    {
        m_server.state().addFile("self", path, 4 * kDownloadBlock);
        m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/dl_router/nimbrel" + path, .times = 1 });
    }
    // Faults are cleared before the release, so a retried request is not held again.
    void letDownloadsGo()
    {
        m_server.clearFaults();
        m_server.releaseHeld();
    }
    std::shared_ptr<HVTransferRows> downloads() const { return pane->downLoadTrans()->rows(); }
    // Reads the row's transmission state, the pane's view of a transfer, as opposed to stateOf,
    // which reads the engine task.
    static int stateOfRow(const std::shared_ptr<HVFileListModel>& row) { return row->transmissionState(); }

    std::shared_ptr<HVTransformView> pane;
    std::vector<std::string> badges;
    std::vector<std::string> listings;
    int silentSignIns = 0;
    int pauses = 0;
    int resumes = 0;
};

TEST_F(TransferList, ThreeUploadsFinishInOrderWhileTheBadgeCountsDown)
{
    const std::vector<std::string> names { "one.bin", "two.bin", "three.bin" };
    std::vector<std::shared_ptr<HVFileListModel>> records;
    for (const auto& name : names) {
        // File sizes of 3000 + index keep the three uploads distinct.
        records.push_back(uploadRecord(localFile(name, 3000 + records.size())));
        HVUIApplication::shardStance()->onAction(1950, kit::Dict { { "model", kit::Value(records.back()) }, { "path", kit::Value("/" + name) } });
    }
    ASSERT_TRUE(pumpUntil([&] { return pane->rows()->dataArray.size() == 3; }));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        // The record passed with the action becomes the row itself, not a copy.
        EXPECT_EQ(pane->rows()->dataArray[i], records[i]); // the record handed over is the row
        EXPECT_TRUE(records[i]->fileTaskId().has_value());
        EXPECT_EQ(records[i]->fileName(), "/" + names[i]);
    }
    EXPECT_FALSE(pane->rows()->table->isHidden());

    // A 60-second limit leaves time for three real uploads through the engine.
    ASSERT_TRUE(pumpUntil([&] { return pane->rows()->finishedCount() == 3; }, 60));
    // Newest first in the finished section; each upload into the root re-lists "/".
    ASSERT_EQ(pane->rows()->dataFinshArray.size(), 3u);
    EXPECT_EQ(pane->rows()->dataFinshArray[0], records[2]);
    EXPECT_EQ(pane->rows()->dataFinshArray[2], records[0]);
    // One listing of "/" per finished upload.
    EXPECT_EQ(listings, (std::vector<std::string> { "/", "/", "/" }));
    for (const auto& name : names)
        EXPECT_TRUE(m_server.state().node("self", "/" + name).has_value()) << name;

    // The badge went up to 3 with the adds, then down one by one.
    ASSERT_FALSE(badges.empty());
    EXPECT_EQ(badges.back(), "0");
    // Runs of the same value are collapsed, since a count may be reported more than once. What is
    // left must rise with each add and fall with each finish.
    std::vector<std::string> distinct;
    for (const auto& badge : badges) {
        if (distinct.empty() || distinct.back() != badge)
            distinct.push_back(badge);
    }
    EXPECT_EQ(distinct, (std::vector<std::string> { "1", "2", "3", "2", "1", "0" }));
    EXPECT_EQ(kit::ui::Application::shared().applicationIconBadgeNumber(), 0);
}

TEST_F(TransferList, DownloadPausedByANetworkLossResumesOnceAndEndsOffline)
{
    addSlowFile("/report.bin");
    download("/report.bin");
    ASSERT_TRUE(pumpUntil([&] {
        return downloads()->dataArray.size() == 1 && stateOfRow(downloads()->dataArray[0]) == HVTransmissionStateTransferring;
    }));
    auto row = downloads()->dataArray[0];

    // Losing the network must pause the row exactly once; runUntilIdle lets any extra pause arrive
    // before the count is checked.
    kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kNotReachable);
    ASSERT_TRUE(pumpUntil([&] { return pauses > 0; }));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(pauses, 1);
    // The row shows the network loss while the engine task is paused.
    EXPECT_EQ(stateOfRow(row), HVTransmissionStateNetworkLost);
    EXPECT_EQ(stateOf(row->fileTaskId()), HVTaskStatePaused);

    kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kReachableViaWiFi);
    ASSERT_TRUE(pumpUntil([&] { return resumes > 0; }));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(silentSignIns, 1); // no session in this process
    // Held only now, so the resume and sign-in counts above were taken while the download was
    // still waiting.
    letDownloadsGo();
    ASSERT_TRUE(pumpUntil([&] { return stateOfRow(row) == HVTransmissionStateFinished; }, 60));
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(resumes, 1);

    auto lookup = HVFileListModel::create();
    lookup->setFilePath(std::string("/report.bin"));
    lookup->setPathType(std::string("self"));
    std::optional<kit::Array> stored;
    // Polled, because the offline row appears only once the finish has been handled.
    ASSERT_TRUE(pumpUntil([&] {
        stored = HVOffLineTableOperation::shardOffLineTable()->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } });
        return stored && stored->size() == 1;
    }));
    EXPECT_EQ((*stored)[0].objectAs<HVFileListModel>()->filePath(), "/report.bin");
    EXPECT_EQ(badges.back(), "0");
}

// Reports that come while the network is away are still applied: a transfer the pause came too
// late for ends "finished" in both lists and a finished download reaches the offline table.
TEST_F(TransferList, ReportsOfTransfersEndingWhileTheNetworkIsAwayAreApplied)
{
    // The engine finished before the pause could act on it.
    HVUIApplication::shardStance()->setActionHandler(1952, [this](const kit::Dict&) { ++pauses; });
    // Both the download's first block and the upload's commit are held, so both transfers stay
    // unfinished until released.
    addSlowFile("/late.bin");
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "POST", .path = "/v2/commit_chunked_upload/commit/nimbrel/late-up.bin", .times = 1 });
    download("/late.bin");
    auto upload = uploadRecord(localFile("late-up.bin", 5000));
    HVUIApplication::shardStance()->onAction(1950, kit::Dict { { "model", kit::Value(upload) }, { "path", kit::Value("/late-up.bin") } });
    ASSERT_TRUE(pumpUntil([&] {
        return downloads()->dataArray.size() == 1 && stateOfRow(downloads()->dataArray[0]) == HVTransmissionStateTransferring
            && pane->rows()->dataArray.size() == 1 && stateOfRow(pane->rows()->dataArray[0]) == HVTransmissionStateTransferring;
    }));
    auto row = downloads()->dataArray[0];

    kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kNotReachable);
    // Each list pauses its own row, hence two pauses.
    ASSERT_TRUE(pumpUntil([&] { return !downloads()->isNetWork && !pane->rows()->isNetWork; }));
    EXPECT_EQ(pauses, 2);
    letDownloadsGo();
    // Waits on the engine's states, since the rows are only updated from its reports.
    ASSERT_TRUE(pumpUntil([&] { return stateOf(row->fileTaskId()) == HVTaskStateFinished && stateOf(upload->fileTaskId()) == HVTaskStateFinished; }, 60));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(stateOfRow(row), HVTransmissionStateFinished);
    EXPECT_EQ(stateOfRow(upload), HVTransmissionStateFinished);
    EXPECT_EQ(downloads()->dataFinshArray.size(), 1u);
    EXPECT_EQ(pane->rows()->dataFinshArray.size(), 1u);
    EXPECT_EQ(badges.back(), "0");
    std::optional<kit::Array> stored;
    ASSERT_TRUE(pumpUntil([&] {
        stored = HVOffLineTableOperation::shardOffLineTable()->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } });
        return stored && stored->size() == 1;
    }));
    // Only the download reaches the offline table, not the upload.
    EXPECT_EQ((*stored)[0].objectAs<HVFileListModel>()->filePath(), "/late.bin");
}

// A return over the cellular network with the Wi-Fi-only setting on asks first; the rows the
// loss paused resume on "carry on" and stay paused on "cancel" until Wi-Fi comes back.
TEST_F(TransferList, CellularReturnAsksBeforeResumingWhenWifiOnly)
{
    // The setting-off case resumes without a question. "carry on" (button 0) resumes at once, and
    // "cancel" (button 1) keeps the row paused until Wi-Fi.
    struct Case {
        const char* name;
        bool wifiOnly;
        long long answer; // -1: no question expected
        bool resumedOnCellular;
    };
    const Case cases[] = {
        { "setting off: resumes at once", false, -1, true },
        { "carry on", true, 0, true },
        { "cancel", true, 1, false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(HVConfig::updateConfigInfo([&](HVConfigInfoModel& model) { model.setEnabledWifi(c.wifiOnly); }));
        // A fresh path per case keeps rows and held requests from earlier passes apart.
        std::string path = "/cell" + std::to_string(++n) + ".bin";
        addSlowFile(path);
        download(path);
        ASSERT_TRUE(pumpUntil([&] {
            return !downloads()->dataArray.empty() && downloads()->dataArray.back()->filePath() == path
                && stateOfRow(downloads()->dataArray.back()) == HVTransmissionStateTransferring;
        }));
        auto row = downloads()->dataArray.back();

        kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kNotReachable);
        ASSERT_TRUE(pumpUntil([&] { return stateOfRow(row) == HVTransmissionStateNetworkLost; }));
        int resumesBefore = resumes;
        kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kReachableViaCellular);
        ASSERT_TRUE(pumpUntil([&] { return downloads()->isNetWork; }));
        kit::RunLoop::main().runUntilIdle();

        std::shared_ptr<kit::ui::AlertView> question;
        // The question is the two-button alert whose delegate is the download list.
        for (const auto& alert : kit::ui::AlertView::visibleAlerts()) {
            if (alert->numberOfButtons() == 2 && alert->delegate() == downloads())
                question = alert;
        }
        if (c.answer < 0) {
            EXPECT_EQ(question, nullptr);
        } else {
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(resumes, resumesBefore); // nothing resumes before the answer
            EXPECT_EQ(stateOfRow(row), HVTransmissionStateNetworkLost);
            ASSERT_TRUE(question->tapButton(c.answer));
        }
        EXPECT_EQ(resumes - resumesBefore, c.resumedOnCellular ? 1 : 0);
        EXPECT_EQ(stateOfRow(row), c.resumedOnCellular ? HVTransmissionStateTransferring : HVTransmissionStateNetworkLost);
        if (!c.resumedOnCellular) {
            EXPECT_EQ(stateOf(row->fileTaskId()), HVTaskStatePaused);
        }

        // Wi-Fi brings back whatever is still paused by the loss.
        kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kReachableViaWiFi);
        letDownloadsGo();
        // Each pass ends with its row finished, so the next pass starts clean.
        ASSERT_TRUE(pumpUntil([&] { return stateOfRow(row) == HVTransmissionStateFinished; }, 60));
    }
}

// A download row grows by a line step for each extra line its name wraps onto, up to three.
TEST_F(TransferList, DownloadRowHeightFollowsItsName)
{
    struct Case {
        std::string name;
        double height;
    };
    // The longer names make rows 24 and 36 taller than the 51 of a one-line name.
    const Case cases[] = {
        { "short.bin", 51 },
        { std::string(40, 'w') + ".bin", 75 },
        { std::string(90, 'w') + ".bin", 87 },
    };
    for (const auto& c : cases) {
        m_server.state().addFile("self", "/" + c.name, 3000);
        // Held so all three rows stay in the list until heights are read.
        holdDownloadsOf("/" + c.name);
        download("/" + c.name);
    }
    ASSERT_TRUE(pumpUntil([&] { return downloads()->dataArray.size() == std::size(cases); }));
    auto table = downloads()->table;
    // Reloaded so the heights are computed for the rows just added.
    table->reloadData();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(table->rectForRowAtIndexPath({ 0, static_cast<long long>(i) }).size.height, cases[i].height);
    }
    letDownloadsGo();
    // Waits for the downloads to end, so no transfer runs past the test.
    ASSERT_TRUE(pumpUntil([&] { return downloads()->unfinishedRows().empty(); }, 60));
}

// A download counts as a duplicate only when both space and path match. The same name in another
// folder is a second download; the same path again is dropped.
TEST_F(TransferList, DuplicateDownloadsAreTheSameSpaceAndPathNotTheSameName)
{
    for (const char* path : { "/a/same.bin", "/b/same.bin" })
        m_server.state().addFile("self", path, 3000);
    holdDownloadsOf("/a/same.bin");
    holdDownloadsOf("/b/same.bin");
    download("/a/same.bin");
    download("/b/same.bin"); // another folder: a second download
    download("/a/same.bin"); // already on its way: dropped
    // Also waits for the second row's task id, so its engine task exists before the paths are
    // compared.
    ASSERT_TRUE(pumpUntil([&] { return downloads()->dataArray.size() == 2 && downloads()->dataArray[1]->fileTaskId(); }));
    EXPECT_EQ(downloads()->dataArray[0]->filePath(), "/a/same.bin");
    EXPECT_EQ(downloads()->dataArray[1]->filePath(), "/b/same.bin");
    m_server.releaseHeld();
}

TEST_F(TransferList, ATransferTheEngineCannotStoreShowsFailedAtOnce)
{
    m_server.state().addFile("self", "/refused.bin", 3000);
    // query_only makes the database refuse writes, so the engine cannot store any new task.
    auto status = store::DatabaseQueue::shared().withDatabase([](store::Database& database) {
        ASSERT_TRUE(database.execute("PRAGMA query_only = 1"));
    });
    ASSERT_TRUE(status);
    download("/refused.bin");
    HVUIApplication::shardStance()->onAction(1950,
        kit::Dict { { "model", kit::Value(uploadRecord(localFile("refused-up.bin", 3000))) }, { "path", kit::Value("/refused-up.bin") } });
    ASSERT_TRUE(pumpUntil([&] {
        return downloads()->dataArray.size() == 1 && stateOfRow(downloads()->dataArray[0]) == HVTransmissionStateFailed
            && pane->rows()->dataArray.size() == 1;
    }));
    // No task id was stored, so the row is marked failed without waiting on a report.
    EXPECT_FALSE(downloads()->dataArray[0]->fileTaskId());
    ASSERT_EQ(pane->rows()->dataArray.size(), 1u);
    EXPECT_EQ(stateOfRow(pane->rows()->dataArray[0]), HVTransmissionStateFailed) << "not waiting for a task that does not exist";
    EXPECT_FALSE(pane->rows()->dataArray[0]->fileTaskId());
    // Write access is restored before the test ends.
    ASSERT_TRUE(store::DatabaseQueue::shared().withDatabase([](store::Database& database) {
        ASSERT_TRUE(database.execute("PRAGMA query_only = 0"));
    }));
}

TEST_F(TransferList, StateButtonPausesAndSwipeDeleteRemovesTheTask)
{
    addSlowFile("/slow.bin");
    download("/slow.bin");
    ASSERT_TRUE(pumpUntil([&] {
        return downloads()->dataArray.size() == 1 && stateOfRow(downloads()->dataArray[0]) == HVTransmissionStateTransferring;
    }));
    auto row = downloads()->dataArray[0];
    auto table = downloads()->table;
    table->reloadData();
    // Laid out so cellForRowAtIndexPath returns a real cell.
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<HVTransTableViewCell>(table->cellForRowAtIndexPath({ 0, 0 }));
    ASSERT_NE(cell, nullptr);

    // The state button's action pauses the engine task and the row at once, within the call.
    cell->stateBtnImage->sendActionsForControlEvents(kit::ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(stateOf(row->fileTaskId()), HVTaskStatePaused);
    EXPECT_EQ(stateOfRow(row), HVTransmissionStatePaused);

    ASSERT_TRUE(table->showDeleteConfirmation({ 0, 0 }));
    ASSERT_TRUE(table->tapDeleteConfirmation());
    // Deleting the row also removes the engine task, and the badge falls to 0.
    EXPECT_EQ(HVTransferManager::getTaskInfo(row->fileTaskId()), nullptr);
    EXPECT_TRUE(downloads()->dataArray.empty());
    ASSERT_TRUE(pumpUntil([&] { return !badges.empty() && badges.back() == "0"; }));
    m_server.releaseHeld();
}

// A new download's row and its offline row name the file where the engine wrote it; deleting
// the finished row with its file takes the offline row along.
TEST_F(TransferList, ADownloadOpensFromItsRowsAndItsDeleteTakesTheOfflineRowAlong)
{
    m_server.state().addFile("self", "/docs/report.bin", 3000);
    std::vector<std::shared_ptr<HVFileListModel>> opened;
    HVUIApplication::shardStance()->setActionHandler(2061, [&](const kit::Dict& params) {
        opened.push_back(params["kDetailPreviewModel"].objectAs<HVFileListModel>());
    });
    download("/docs/report.bin");
    ASSERT_TRUE(pumpUntil([&] { return downloads()->dataArray.size() == 1; }));
    auto row = downloads()->dataArray[0];
    ASSERT_TRUE(pumpUntil([&] { return stateOfRow(row) == HVTransmissionStateFinished; }, 60));
    // The engine writes under documents/File, then the space, then the remote path.
    const std::string written = kit::AppHome::documents() + "/File/self/docs/report.bin";
    ASSERT_TRUE(std::filesystem::is_regular_file(written));
    EXPECT_EQ(row->localPath(), written);

    auto offline = HVOffLineTableOperation::shardOffLineTable();
    auto offlineRows = [&] { return offline->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } }); };
    ASSERT_TRUE(pumpUntil([&] { auto rows = offlineRows(); return rows && rows->size() == 1; }));
    auto stored = (*offlineRows())[0].objectAs<HVFileListModel>();
    // What the offline page opens.
    EXPECT_EQ(HVUnity::getLocalFilePath(stored), written);

    auto table = downloads()->table;
    table->reloadData();
    table->layoutIfNeeded();
    // The finished section follows the one of transfers under way.
    ASSERT_TRUE(kit::testing::selectRow(table, { 1, 0 }));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->localPath(), written);
    EXPECT_EQ(HVUnity::getLocalFilePath(opened[0]), written);

    // Deleting the finished row removes the written file and its offline row.
    ASSERT_TRUE(table->showDeleteConfirmation({ 1, 0 }));
    ASSERT_TRUE(table->tapDeleteConfirmation());
    ASSERT_TRUE(pumpUntil([&] { return !std::filesystem::exists(written); }));
    // The table answers nothing once it holds no row.
    auto left = offlineRows();
    // After the last row goes, the query may return nothing, so nullopt and an empty array both
    // pass.
    EXPECT_TRUE(!left || left->empty());
}

// The header button offers what its next tap does. Each tap pauses or resumes every unfinished
// row, and the engine reports each change at once, while the tap is still being handled.
TEST_F(TransferList, TheHeaderButtonOffersTheOppositeOfWhatItsLastTapDid)
{
    const std::vector<std::string> paths { "/h/one.bin", "/h/two.bin" };
    for (const auto& path : paths) {
        addSlowFile(path);
        download(path);
    }
    ASSERT_TRUE(pumpUntil([&] {
        return downloads()->dataArray.size() == 2 && downloads()->dataArray[1]->fileTaskId()
            && stateOfRow(downloads()->dataArray[0]) == HVTransmissionStateTransferring;
    }));
    const std::vector<std::shared_ptr<HVFileListModel>> rows = downloads()->dataArray;
    auto table = downloads()->table;
    const std::string pauseAll = HVUnity::getLocalizedString("All Pause");
    const std::string startAll = HVUnity::getLocalizedString("All Start");
    // The header button as the list shows it now, and its title.
    auto headerButton = [&](std::string* title) {
        kit::RunLoop::main().runUntilIdle();
        table->layoutIfNeeded();
        auto pausing = kit::testing::findViewByText(pauseAll, table);
        auto starting = kit::testing::findViewByText(startAll, table);
        // Exactly one of the two titles must be on screen at any time.
        EXPECT_TRUE(!pausing != !starting) << "one title at a time\n" << kit::testing::dumpScreen();
        *title = pausing ? pauseAll : startAll;
        return pausing ? pausing : starting;
    };
    std::string title;
    ASSERT_NE(headerButton(&title), nullptr);
    ASSERT_EQ(title, pauseAll);

    struct Step {
        const char* name;
        bool paused;
        const std::string& offers;
    };
    // The first tap pauses every unfinished row and offers "All Start"; the second resumes them
    // and offers "All Pause".
    const Step steps[] = { { "first tap pauses", true, startAll }, { "second tap resumes", false, pauseAll } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(kit::testing::tap(headerButton(&title)));
        EXPECT_TRUE(pumpUntil([&] {
            return std::all_of(rows.begin(), rows.end(),
                [&](const auto& row) { return (stateOf(row->fileTaskId()) == HVTaskStatePaused) == step.paused; });
        }));
        ASSERT_NE(headerButton(&title), nullptr);
        EXPECT_EQ(title, step.offers);
    }
    // Each header tap sends one pause or resume action for all rows, not one per row.
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(resumes, 1);
    letDownloadsGo();
    ASSERT_TRUE(pumpUntil([&] { return downloads()->unfinishedRows().empty(); }, 60));
}

// Only the selected row is removed; the other keeps both its row and its engine task.
TEST_F(TransferList, ClearDeletesOnlyTheSelectedRows)
{
    for (const char* path : { "/x/same.bin", "/y/same.bin" }) {
        m_server.state().addFile("self", path, 3000);
        holdDownloadsOf(path);
        download(path);
    }
    ASSERT_TRUE(pumpUntil([&] { return downloads()->dataArray.size() == 2 && downloads()->dataArray[1]->fileTaskId(); }));
    auto kept = downloads()->dataArray[1];
    auto table = downloads()->table;
    // Multiple selection during editing must be on before selectRowAtIndexPath keeps the
    // selection.
    table->setEditing(true);
    table->setAllowsMultipleSelectionDuringEditing(true);
    table->selectRowAtIndexPath({ 0, 0 }, false, kit::ui::TableViewScrollPosition::None);
    EXPECT_TRUE(downloads()->clearSelected());
    ASSERT_EQ(downloads()->dataArray.size(), 1u);
    EXPECT_EQ(downloads()->dataArray[0], kept);
    EXPECT_NE(HVTransferManager::getTaskInfo(kept->fileTaskId()), nullptr);
    m_server.releaseHeld();
}

}

namespace {

// Select-all puts the download list into editing and shows the lower bar; it counts as one pause
// action.
TEST_F(TransferList, MultiSelectPausesThenClearDeletesTheSelectionAndResumes)
{
    for (const char* path : { "/m/one.bin", "/n/one.bin" }) {
        addSlowFile(path);
        download(path);
    }
    ASSERT_TRUE(pumpUntil([&] { return downloads()->dataArray.size() == 2 && downloads()->dataArray[1]->fileTaskId(); }));
    auto kept = downloads()->dataArray[1];
    // isUpload is false, so the pane's actions apply to the download list.
    ASSERT_FALSE(pane->isUpload);

    pane->actionSelectAll();
    EXPECT_TRUE(pane->isAll);
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(downloads()->table->isEditing());
    EXPECT_FALSE(pane->lowBarView->isHidden());

    // "Clear" without a selection only asks for one.
    pane->actionClear();
    EXPECT_EQ(downloads()->dataArray.size(), 2u);
    EXPECT_TRUE(pane->isAll);
    auto alerts = kit::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Select a document");
    alerts[0]->dismissWithClickedButtonIndex(0, false);

    downloads()->table->selectRowAtIndexPath({ 0, 0 }, false, kit::ui::TableViewScrollPosition::None);
    // With row 0 selected, "Clear" deletes it, leaves select-all and editing, and sends one resume
    // for the row that is left.
    pane->actionClear();
    ASSERT_EQ(downloads()->dataArray.size(), 1u);
    EXPECT_EQ(downloads()->dataArray[0], kept);
    EXPECT_FALSE(pane->isAll);
    EXPECT_EQ(resumes, 1);
    EXPECT_FALSE(downloads()->table->isEditing());
    letDownloadsGo();
    ASSERT_TRUE(pumpUntil([&] { return stateOfRow(kept) == HVTransmissionStateFinished; }, 60));
}

}
