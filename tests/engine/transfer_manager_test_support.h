/*
 * Fixture for the manager tests. SetUp resets the shared table state, signs in, installs a handler
 * that copies each transfer-changed report into m_reported and passes it to m_onReport, and then
 * hands m_param to the managers. Its helpers build requests and read a task's state in memory, as
 * a stored row and as reports; other helpers hold and count a remote path's block requests at the
 * fake server. TearDown deletes every direction's transfers and releases held requests before it
 * removes the handler, runs the base TearDown and closes the database.
 */
#pragma once

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "engine/hv_transfer_manager.h"
#include "store/database_queue.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_download_table_operation.h"

// The four managers over the fake server, signed in as "demo", with every action-2701 report
// recorded as it arrived.
class TransferManagerTest : public EngineTest {
protected:
    // A copy of the fields a test checks; empty optional ids are stored as empty strings.
    struct Report {
        std::string taskId;
        HVTaskState state;
        HVTransferDirection direction;
        std::string parentTaskId;
    };

    void SetUp() override
    {
        EngineTest::SetUp();
        HVDBOperationBase::resetSharedStateForTesting();
        HVLoginModel::shardStance()->setUserName(std::string("demo"));
        // A failing ASSERT_TRUE inside this lambda returns only from the lambda, so the report is
        // then neither recorded nor passed on.
        HVUIApplication::shardStance()->setActionHandler(HVTransferOperation::kTransferChangedAction, [this](const kit::Dict& params) {
            auto record = params.get("HVTaskInfo").objectAs<HVTaskInfo>();
            ASSERT_TRUE(record);
            m_reported.push_back({ record->taskId.value_or(""), record->task_state, record->direction, record->parentTaskId.value_or("") });
            if (m_onReport)
                m_onReport(*record);
        });
        HVTransferManager::setNetworkParam(m_param);
    }
    void TearDown() override
    {
        // Cleared first, because a test's hook may capture that test's locals by reference, and
        // the deletions below can still report.
        m_onReport = nullptr;
        // Empties all four directions, so the next test starts with no transfers.
        for (int direction = 0; direction < 4; ++direction)
            HVTransferManager::deleteAllTransfer(direction);
        // Releases held requests before EngineTest::TearDown runs.
        m_server.releaseHeld();
        HVUIApplication::shardStance()->setActionHandler(HVTransferOperation::kTransferChangedAction, {});
        EngineTest::TearDown();
        store::DatabaseQueue::shared().close();
    }

    static std::shared_ptr<HVTransferInfo> downloadRequest(const std::string& path, HVTransferDirection direction = HVTransferDirectionDownload)
    {
        auto request = HVTransferInfo::create();
        request->direction = direction;
        request->path = path;
        request->path_type = "self";
        request->from = "";
        // downloadPath is the remote path; localTarget gives where the file is written on disk.
        request->downloadPath = path;
        return request;
    }
    static std::shared_ptr<HVTransferInfo> uploadRequest(const std::string& localPath, const std::string& remotePath)
    {
        auto request = HVTransferInfo::create();
        request->direction = HVTransferDirectionUpload;
        request->localPath = localPath;
        request->path = remotePath;
        request->path_type = "self";
        request->from = "";
        return request;
    }
    static HVTaskState stateOf(const kit::Text& taskId)
    {
        auto record = HVTransferManager::getTaskInfo(taskId);
        // An unknown id gives HVTaskState(-1), which no state a test compares against equals.
        return record ? record->task_state : HVTaskState(-1);
    }
    static bool waitForState(const kit::Text& taskId, HVTaskState state, kit::Seconds limit = 30)
    {
        // Pumps the main loop until the state matches or limit seconds pass, 30 by default.
        return kit::testing::pumpUntil([&] { return stateOf(taskId) == state; }, limit);
    }
    // The stored row of the task, as a later process would read it.
    static std::shared_ptr<HVTaskInfo> storedRecord(const kit::Text& taskId)
    {
        auto lookup = HVTaskInfo::create();
        lookup->taskId = taskId;
        auto rows = HVDownloadTableOperation::shardDownloadTable()->queryData(
            { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, lookup } });
        // Returns null both when no row matches and when more than one does.
        if (!rows || rows->size() != 1)
            return nullptr;
        return (*rows)[0].objectAs<HVTaskInfo>();
    }
    static std::vector<std::shared_ptr<HVTaskInfo>> storedRecords()
    {
        std::vector<std::shared_ptr<HVTaskInfo>> records;
        auto rows = HVDownloadTableOperation::shardDownloadTable()->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } });
        for (std::size_t i = 0; rows && i < rows->size(); ++i)
            records.push_back((*rows)[i].objectAs<HVTaskInfo>());
        return records;
    }
    std::vector<Report> reportsOf(const kit::Text& taskId) const
    {
        std::vector<Report> matching;
        for (auto& report : m_reported) {
            // Compared with value_or(""), so an empty id matches the reports recorded with an
            // empty taskId.
            if (report.taskId == taskId.value_or(""))
                matching.push_back(report);
        }
        return matching;
    }
    std::size_t runningCount(int direction) const
    {
        // Dereferences manager(direction) without a check, so direction must be 0 to 3.
        return HVTransferManager::manager(direction)->transferringQueue()->runningQueue().size();
    }
    // A block download of this remote path waits until the test releases it.
    void holdDownloadsOf(const std::string& path)
    {
        // Pairs with downloadRequestsOf, which counts the requests under the same remote path.
        m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/dl_router/nimbrel" + path, .times = -1 });
    }
    std::size_t downloadRequestsOf(const std::string& path) const
    {
        return receivedUnder("/v2/dl_router/nimbrel" + path).size();
    }
    std::string localTarget(const std::string& path) const
    {
        // For example, "/a.bin" gives documents + "/File/self/a.bin".
        return kit::AppHome::documents() + "/File/self" + path;
    }

    // Every report in arrival order, appended by the SetUp handler.
    std::vector<Report> m_reported;
    // An optional per-test hook called after each report is recorded; it is cleared at the start
    // of TearDown.
    std::function<void(const HVTaskInfo&)> m_onReport;
};
