/*
 * Runs the tasks layer, registered by HVRegisterTasksLayer, against the test server and checks
 * what a sign-in through the network facade does to the shared user session. Rows are saved
 * straight into HVTaskStore under a chosen user id before sign-in, and signing in must then give
 * the session a task manager loaded with only that user's rows. A second sign-in must swap in a
 * fresh manager after stopping the first one's running tasks, and clear must drop the manager.
 * TearDown clears the session and the facade's task store before the base teardown.
 */
#include "tasks/task_engine_test_support.h"

#include <algorithm>

#include "api/hv_facade_services.h"
#include "tasks/hv_task_manager.h"
#include "tasks/tasks_registration.h"

// The tasks layer registered as the program registers it, and sign-ins through the facade.
class TasksRegistrationTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        // With automatic start off, loaded tasks stay as they are until the test starts them.
        ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& model) {
            model.setFileCount(1);
            model.setAutoStartTask(false);
        }));
        m_session = HVUserSession::shareUserSession();
        m_session->clear();
        HVRegisterTasksLayer();
        // The demo account's user id, as text, is the key a stored row must carry to belong to the
        // signed-in user.
        m_userId = std::to_string(m_server.state().account("demo")->userId);
    }
    void TearDown() override
    {
        m_session->clear(); // stops the manager's tasks
        HVFacadeServices::setTaskStore(nullptr);
        TaskEngineTest::TearDown();
    }
    void signIn()
    {
        ASSERT_TRUE(HVNetWork::shardstance()->loginWithUserName(std::string("demo"), std::string("demo123"), false,
            std::nullopt, false, false));
    }
    // A download row of the user, as an earlier run left it while it was transferring.
    static void storeTask(const kit::Text& userId, const std::string& taskId, const std::string& localPath)
    {
        // The store is pointed at the given user before saving, so the row lands under that user
        // id.
        HVTaskStore::setUserId(userId);
        auto info = TaskInfo::create();
        info->taskParam = TaskParam::createDownloadTaskParam(false, std::string("/Docs/old.bin"), localPath);
        info->taskParam->setSrc_path_type(std::string("self"));
        info->taskParam->setBlock_size(64 * 1024);
        info->taskStat->setTask_id(taskId);
        info->taskStat->setDirection(1);
        info->taskStat->setSrc_path(std::string("/Docs/old.bin"));
        info->taskStat->setSrc_path_type(std::string("self"));
        info->taskStat->setDst_path(localPath);
        // Saved in the transferring state, as a run that stopped mid-transfer would leave it.
        info->taskStat->setTask_state(HVTask::Transferring);
        ASSERT_TRUE(HVTaskStore::create()->saveTaskInfo(*info));
    }

    std::shared_ptr<HVUserSession> m_session;
    std::string m_userId;
};

TEST_F(TasksRegistrationTest, ASignInGivesTheSessionAManagerHoldingThatUsersTasks)
{
    storeTask(std::string("someone-else"), "OTHER", local("other.bin"));
    storeTask(m_userId, "MINE", local("old.bin"));
    ASSERT_EQ(m_session->taskManager(), nullptr);

    signIn();
    auto first = m_session->taskManager();
    ASSERT_NE(first, nullptr);
    // Only MINE loads, because the OTHER row was saved under a different user id.
    EXPECT_EQ(first->taskIds(), (std::vector<kit::Text> { std::string("MINE") }));
    auto restored = std::dynamic_pointer_cast<HVTaskManager>(first)->getTaskById(std::string("MINE"), false);
    ASSERT_NE(restored, nullptr);
    // A row saved as transferring comes back paused, since nothing is running it after the load.
    EXPECT_EQ(restored->getTaskState(), HVTask::Paused);

    // The manager's tasks reach the server with the new session.
    m_server.state().addFile("self", "/Docs/new.bin", 150 * 1024);
    auto id = m_session->downloadFile(local("new.bin"), std::string("/Docs/new.bin"), std::string("self"), {}, {},
        std::nullopt, false, std::nullopt, 0, std::nullopt, 0);
    ASSERT_TRUE(id.has_value());
    auto download = std::dynamic_pointer_cast<HVTaskManager>(first)->getTaskById(id, false);
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*download); }, 30));
    EXPECT_EQ(download->getTaskState(), HVTask::Finished);
    EXPECT_TRUE(readFile(local("new.bin")) == serverBytes("/Docs/new.bin"));

    // Signing in again replaces the manager; the earlier one's tasks are stopped first.
    m_server.state().addFile("self", "/Docs/old.bin", 150 * 1024);
    // Holding requests on that path keeps MINE's download open, so the second sign-in meets a task
    // that is still transferring.
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/dl_router/nimbrel/Docs/old.bin";
    m_server.addFault(hold);
    m_session->startTask(std::string("MINE"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }, 20));
    EXPECT_EQ(restored->getTaskState(), HVTask::Transferring);
    signIn();
    auto second = m_session->taskManager();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The second sign-in paused the old manager's task while its request was still held, before
    // the held request is released.
    EXPECT_EQ(restored->getTaskState(), HVTask::Paused);
    m_server.clearFaults();
    m_server.releaseHeld();
    auto ids = second->taskIds();
    // The two tasks are MINE and the download finished above.
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), kit::Text("MINE")), ids.end());

    m_session->clear();
    EXPECT_EQ(m_session->taskManager(), nullptr);
}
