#include "tasks/task_engine_test_support.h"

#include <map>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "core/util/hv_util_paths.h"
#include "kit/crypto/digest.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/testing/faulty_file_system.h"
#include "store/sqlite_database.h"
#include "tasks/hv_task_manager.h"

namespace {

void setLimits(int fileCount, bool autoStart)
{
    ASSERT_TRUE(HVConfig::updateConfigInfo([&](HVConfigInfoModel& model) {
        model.setFileCount(fileCount);
        model.setAutoStartTask(autoStart);
    }));
}

std::shared_ptr<TaskParam> download(const std::string& remote, const std::string& local)
{
    auto param = TaskParam::createDownloadTaskParam(false, remote, local);
    param->setSrc_path_type(std::string("self"));
    param->setBlock_size(64 * 1024);
    param->setMax_thread_size(1);
    return param;
}

// The name a download's partial file had beside its target before partial files moved to a
// folder of their own: a listing can give a file that very name.
std::string earlierPartialName(const std::string& target)
{
    return "." + kit::crypto::sha256Hex(target).substr(0, 32) + ".tmp";
}

}

class TaskManagerTest : public TaskEngineTest {
protected:
    void TearDown() override
    {
        if (m_manager)
            m_manager->stopAllTasks();
        for (const auto& task : m_manager ? m_manager->getTaskArray() : std::vector<std::shared_ptr<HVTask>> {})
            m_tasks.push_back(task);
        m_manager.reset();
        TaskEngineTest::TearDown();
    }
    // The manager goes as at the end of a process, its tasks stopped; the next one is made anew.
    void dropManager()
    {
        if (!m_manager)
            return;
        m_manager->stopAllTasks();
        for (const auto& task : m_manager->getTaskArray())
            m_tasks.push_back(task);
        m_manager.reset();
    }
    // A new manager, as at the next start of the program, restores the stored tasks and starts
    // `id`; the task once it has ended (nullptr when it was not restored).
    std::shared_ptr<HVTask> restoreAndRunToEnd(const std::string& id)
    {
        m_manager = HVTaskManager::createWithNetworkParam(m_param);
        EXPECT_TRUE(m_manager->loadTask(std::string("u1")));
        auto task = m_manager->getTaskById(id, false);
        if (!task)
            return nullptr;
        m_manager->startTask(id);
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
        return task;
    }
    // The blocks done in the one stored row (0 unless there is exactly one).
    static std::size_t storedBlocksDone()
    {
        auto rows = HVTaskStore::create()->loadAllTaskByUserId(std::string("u1"));
        if (!rows || rows->count() != 1)
            return 0;
        std::size_t done = 0;
        if (auto bits = rows->objectAt(0).objectAs<TaskInfo>()->fileBits) {
            for (std::size_t i = 0; i < bits->count(); ++i)
                done += kit::boolValue(bits->objectAt(i)) ? 1 : 0;
        }
        return done;
    }
    bool allEnded() const
    {
        for (const auto& task : m_manager->getTaskArray()) {
            if (!ended(*task))
                return false;
        }
        return true;
    }
    std::shared_ptr<HVTaskManager> m_manager;
};

TEST_F(TaskManagerTest, WithOneAtATimeTheNextStartsWhenOneFailsPausesOrFinishes)
{
    setLimits(1, false);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    m_server.state().addFile("self", "/Docs/held.bin", 10 * 1024);
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/dl_router/nimbrel/Docs/held.bin";
    m_server.addFault(hold);

    auto failing = m_manager->newTask(download("/Docs/missing.bin", local("missing.bin")));
    auto pausing = m_manager->newTask(download("/Docs/held.bin", local("held.bin")));
    auto folder = TaskParam::createDownloadTaskParam(true, std::string("/Docs"), local("folder"));
    auto finishing = m_manager->newTask(folder);

    // Which task starts transferring, in order, and how many run at once.
    std::vector<std::string> started;
    std::int64_t mostRunning = 0;
    auto observation = kit::NotificationCenter::defaultCenter().addObserver("task_changed", [&](const kit::Notification& note) {
        auto stats = note.object.objectAs<TaskStats>();
        if (stats && stats->task_state() == HVTask::Transferring)
            started.push_back(stats->task_id().value_or(""));
        mostRunning = std::max(mostRunning, m_manager->getRunningTaskCount());
    });
    for (const auto& id : { failing, pausing, finishing })
        EXPECT_TRUE(m_manager->startTask(id));

    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }, 20));
    EXPECT_EQ(m_manager->getTaskById(failing, false)->getTaskState(), HVTask::Failed);
    EXPECT_EQ(m_manager->getTaskById(finishing, false)->getTaskState(), HVTask::Waiting);
    EXPECT_TRUE(m_manager->pauseTask(pausing));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_manager->getTaskById(finishing, false)->getTaskState() == HVTask::Finished; }, 20));
    // Reports reach the main thread after the change itself.
    kit::testing::pumpUntil([&] { return started.size() == 3 && kit::RunLoop::main().pendingWorkCount() == 0; });

    EXPECT_EQ(started, (std::vector<std::string> { *failing, *pausing, *finishing }));
    EXPECT_EQ(mostRunning, 1);
    EXPECT_EQ(m_manager->getTaskStatistics(), (kit::Dict { { "total", 3 }, { "running", 0 }, { "failed", 1 } }));
    // A finished task is not started again; an unknown id changes nothing.
    EXPECT_FALSE(m_manager->startTask(finishing));
    EXPECT_TRUE(m_manager->startTask(std::string("no such task")));
}

TEST_F(TaskManagerTest, LoadingRestoresStoredTasksOnceAndPausesThoseThatWereRunning)
{
    struct Case {
        const char* name;
        bool autoStart;
        std::vector<std::int32_t> loadedStates; // for stored states 0, 1, 3, 5
    };
    const Case cases[] = {
        { "without automatic start", false, { 3, 3, 3, 5 } },
        // Started again within a limit of none: prepared, waiting.
        { "with automatic start", true, { 0, 0, 0, 5 } },
    };
    auto store = HVTaskStore::create();
    const std::int32_t stored[] = { 0, 1, 3, 5 };
    for (std::size_t i = 0; i < 4; ++i) {
        auto info = TaskInfo::create();
        info->taskParam = download("/Docs/f" + std::to_string(i), local("f" + std::to_string(i)));
        info->taskStat->setTask_id("S" + std::to_string(i));
        info->taskStat->setTask_state(stored[i]);
        info->fileBits = kit::MutableArray::create({ true, false });
        ASSERT_TRUE(store->saveTaskInfo(*info));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setLimits(0, c.autoStart);
        m_manager = HVTaskManager::createWithNetworkParam(m_param);
        EXPECT_TRUE(m_manager->loadTask(std::string("u1")));
        EXPECT_TRUE(m_manager->loadTask(std::string("u1")));
        ASSERT_EQ(m_manager->getTaskArray().size(), 4u);
        std::vector<std::int32_t> states;
        for (const auto& task : m_manager->getTaskArray())
            states.push_back(task->getTaskState());
        EXPECT_EQ(states, c.loadedStates);
        EXPECT_EQ(m_manager->getTaskIdList(), "S0S1S2S3");
        EXPECT_EQ(m_manager->getTaskInfo(std::string("S2"))->fileBits->array(), (kit::Array { true, false }));
        m_manager->stopAllTasks();
        for (const auto& task : m_manager->getTaskArray())
            m_tasks.push_back(task);
        m_manager.reset();
    }
}

TEST_F(TaskManagerTest, RemovingATaskDeletesItsRowsAndThoseOfItsChildren)
{
    setLimits(1, false);
    auto store = HVTaskStore::create();
    for (const auto& [id, parent] : std::vector<std::pair<std::string, kit::Text>> {
             { "P", std::nullopt }, { "c1", std::string("P") }, { "c2", std::string("P") }, { "other", std::nullopt } }) {
        auto info = TaskInfo::create();
        info->taskParam = download("/Docs/" + id, local(id));
        info->taskStat->setTask_id(id);
        info->taskStat->setParent_task_id(parent);
        info->taskStat->setTask_state(HVTask::Paused);
        ASSERT_TRUE(store->saveTaskInfo(*info));
    }
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    ASSERT_TRUE(m_manager->loadTask(std::string("u1")));
    auto removed = m_manager->getTaskById(std::string("P"), false);
    EXPECT_TRUE(m_manager->removeTask(std::string("P"), false));
    EXPECT_FALSE(m_manager->removeTask(std::string("P"), false));
    m_tasks.push_back(removed);
    EXPECT_EQ(removed->getTaskState(), HVTask::Paused);

    auto rows = store->loadAllTaskByUserId(std::string("u1"));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->count(), 1u);
    EXPECT_EQ(rows->objectAt(0).objectAs<TaskInfo>()->taskStat->task_id(), kit::Text("other"));
}

TEST_F(TaskManagerTest, ATaskRemovedWhileItsSaveIsQueuedStaysRemovedAfterARestart)
{
    setLimits(1, false);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    // Both new tasks queue their first save on the main thread; neither has run yet.
    auto removedId = m_manager->newTask(download("/Docs/gone.bin", local("gone.bin")));
    auto keptId = m_manager->newTask(download("/Docs/kept.bin", local("kept.bin")));
    auto removed = m_manager->getTaskById(removedId, false);
    m_tasks.push_back(removed);
    ASSERT_TRUE(m_manager->removeTask(removedId, false));
    removed->saveTask(); // a late save asked for by the removed task itself
    m_manager->stopAllTasks(); // stopping is not removing: the kept task's row must stay
    ASSERT_TRUE(kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; }));

    // A restart: a new manager reads back what is stored.
    for (const auto& task : m_manager->getTaskArray())
        m_tasks.push_back(task);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    ASSERT_TRUE(m_manager->loadTask(std::string("u1")));
    EXPECT_EQ(m_manager->getTaskById(removedId, false), nullptr);
    EXPECT_NE(m_manager->getTaskById(keptId, false), nullptr);
    EXPECT_EQ(m_manager->getTaskIdList(), *keptId);
}

TEST_F(TaskManagerTest, ARegionChangeReachesEveryTaskOfTheManager)
{
    setLimits(1, false);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    auto id = m_manager->newTask(download("/Docs/a", local("a")));
    kit::NotificationCenter::defaultCenter().post("KRegionAddressChanged", {}, kit::Dict { { "region", "http://region.example" } });
    EXPECT_EQ(m_param->fileServer(), kit::Text("http://region.example"));
    EXPECT_EQ(m_manager->getTaskById(id, false)->networkParam(), m_param);
}

TEST_F(TaskManagerTest, ADownloadInProgressIsADuplicateUnderItsPartialName)
{
    setLimits(1, false);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    m_server.state().addFile("self", "/Docs/dup.bin", 10 * 1024);
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/dl_router/nimbrel/Docs/dup.bin";
    m_server.addFault(hold);
    auto param = download("/Docs/dup.bin", local("dup.bin"));
    auto id = m_manager->newTask(param);
    EXPECT_TRUE(m_manager->hasThisTask(download("/Docs/dup.bin", local("dup.bin"))));
    m_manager->startTask(id);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }, 20));
    EXPECT_TRUE(HVTask::isPartialFileOf(m_manager->getTaskById(id, false)->getDstPath().value_or(""), local("dup.bin")));
    EXPECT_TRUE(m_manager->hasThisTask(download("/Docs/dup.bin", local("dup.bin"))));
    EXPECT_EQ(m_manager->findTaskByPath(std::string("/Docs/dup.bin"), local("dup.bin")), *id);

    m_server.clearFaults();
    m_server.releaseHeld();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_manager->getTaskById(id, false)->getTaskState() == HVTask::Finished; }, 20));
    EXPECT_FALSE(m_manager->hasThisTask(download("/Docs/dup.bin", local("dup.bin"))));
}

TEST(TaskManagerRules, RetryAndPathRules)
{
    struct Case {
        std::int64_t errCode;
        const char* serverCode;
        bool retry;
    };
    for (const auto& c : { Case { 0, "-1005", true }, Case { 1, "", false }, Case { 0, "source not found", false },
             Case { 0, "file/folder not found", false } }) {
        SCOPED_TRACE(c.serverCode);
        auto stats = TaskStats::create();
        stats->setErr_code(c.errCode);
        stats->setServer_error_code(std::string(c.serverCode));
        EXPECT_EQ(HVTaskManager::needRetryTask(*stats), c.retry);
    }
    EXPECT_EQ(HVTaskManager::removeBacksplash(std::string("/a/")), kit::Text("/a"));
    EXPECT_EQ(HVTaskManager::removeBacksplash(std::string("/a//")), kit::Text("/a/"));
    EXPECT_EQ(HVTaskManager::removeBacksplash(std::string("\\a\\")), kit::Text("\\a"));
    EXPECT_EQ(HVTaskManager::removeBacksplash(std::string("")), kit::Text(""));
}

TEST_F(TaskManagerTest, ARestartInTheMiddleResumesFromTheStoredBlocks)
{
    setLimits(1, false);
    constexpr std::int64_t kBlock = 64 * 1024;
    m_server.state().addFile("self", "/Docs/long.bin", 8 * kBlock - 100);
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/dl_router/nimbrel/Docs/long.bin";
    hold.skip = 3;
    m_server.addFault(hold);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    auto id = m_manager->newTask(download("/Docs/long.bin", local("long.bin")));
    m_manager->startTask(id);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }, 20));
    // The saves: the row holds the three blocks done (saves after blocks come at most an
    // interval apart).
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return storedBlocksDone() == 3; }, 20));

    // The process ends: nothing more is saved, the stored row still says "transferring".
    auto old = m_manager;
    m_manager.reset();
    old->stopAllTasks();
    for (const auto& task : old->getTaskArray())
        m_tasks.push_back(task);
    m_server.clearFaults();
    m_server.releaseHeld();
    kit::testing::pumpUntil([] { return kit::RunLoop::main().externalWorkInFlight() == 0; });
    HVTaskStoreQueue::getSharedInstance().close();
    m_server.clearReceived();

    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    ASSERT_TRUE(m_manager->loadTask(std::string("u1")));
    ASSERT_EQ(m_manager->getTaskArray().size(), 1u);
    auto task = m_manager->getTaskArray().front();
    EXPECT_EQ(task->getTaskState(), HVTask::Paused);
    m_manager->startTask(id);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
    EXPECT_EQ(task->getTaskState(), HVTask::Finished);
    std::set<std::string> asked;
    for (const auto& request : receivedUnder("/v2/dl_router/nimbrel")) {
        asked.insert(request.header("Range"));
        EXPECT_EQ(request.param("rev"), "1"); // the version the task was made for
    }
    EXPECT_EQ(asked.size(), 5u);
    EXPECT_FALSE(asked.count("bytes=0-65535"));
    EXPECT_TRUE(readFile(local("long.bin")) == serverBytes("/Docs/long.bin"));
}

TEST_F(TaskManagerTest, AStoredBlockMapForAnotherSizeStartsAgain)
{
    setLimits(1, false);
    constexpr std::int64_t kBlock = 64 * 1024;
    m_server.state().addFile("self", "/Docs/grown.bin", 3 * kBlock);
    // A row of an earlier version: no revision anywhere, and a map made for a smaller file.
    auto info = TaskInfo::create();
    info->taskParam = download("/Docs/grown.bin", local("grown.bin"));
    info->taskStat->setTask_id(std::string("G"));
    info->taskStat->setSrc_path(std::string("/Docs/grown.bin"));
    info->taskStat->setDst_path(local("grown.bin") + ".tmp");
    info->taskStat->setTask_state(HVTask::Paused);
    info->taskStat->setPrecalc_total_bytes(kBlock);
    info->fileBits = kit::MutableArray::create({ true });
    ASSERT_TRUE(HVTaskStore::create()->saveTaskInfo(*info));

    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    ASSERT_TRUE(m_manager->loadTask(std::string("u1")));
    auto task = m_manager->getTaskArray().front();
    m_manager->startTask(std::string("G"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
    EXPECT_EQ(task->getTaskState(), HVTask::Finished);
    EXPECT_EQ(receivedUnder("/v2/dl_router/nimbrel").size(), 3u);
    EXPECT_TRUE(readFile(local("grown.bin")) == serverBytes("/Docs/grown.bin"));
}

TEST_F(TaskManagerTest, TheBrowseSessionDownloadsARemoteTreeThroughTheManager)
{
    setLimits(2, false);
    m_server.state().addFile("self", "/Tree/a.txt", 70 * 1024);
    m_server.state().addFile("self", "/Tree/sub/b.txt", 5);
    m_server.state().addFolder("self", "/Tree/empty");
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    auto session = HVUserSession::shareUserSession();
    session->clear();
    session->setTaskManager(m_manager);

    auto root = local("tree");
    session->searchRemoteChildFile(std::string("/Tree"), root, std::string("self"), {}, {});
    ASSERT_EQ(m_manager->getTaskArray().size(), 2u);
    ASSERT_TRUE(kit::testing::pumpUntil([&] {
        for (const auto& task : m_manager->getTaskArray()) {
            if (task->getTaskState() != HVTask::Finished)
                return false;
        }
        return true;
    }, 30));
    EXPECT_TRUE(readFile(root + "/a.txt") == serverBytes("/Tree/a.txt"));
    EXPECT_TRUE(readFile(root + "/sub/b.txt") == serverBytes("/Tree/sub/b.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/empty"));
    // The same tree again: the finished tasks are no duplicates, so they are made anew.
    EXPECT_EQ(session->downloadFile(root + "/a.txt", std::string("/Tree/a.txt"), std::string("self"), {}, {},
                  std::nullopt, false, std::nullopt, 0, std::nullopt, 0)
                  .has_value(),
        true);
    session->clear(); // stops and drops the manager
    EXPECT_EQ(session->taskManager(), nullptr);
}

TEST_F(TaskManagerTest, EndStatesComeBackAfterARestartWithTheirErrorCode)
{
    setLimits(3, false);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    writeFile(local("empty.txt"), "");
    auto emptyUpload = TaskParam::createUploadTaskParam(false, local("empty.txt"), std::string("/Documents/empty.txt"));
    emptyUpload->setDst_path_type(std::string("self"));
    m_server.state().addFile("self", "/Docs/ok.bin", 5000);
    const kit::Text failing = m_manager->newTask(download("/Docs/missing.bin", local("missing.bin")));
    const kit::Text finishingEmpty = m_manager->newTask(emptyUpload);
    const kit::Text finishing = m_manager->newTask(download("/Docs/ok.bin", local("ok.bin")));
    for (const auto& id : { failing, finishingEmpty, finishing })
        m_manager->startTask(id);
    ASSERT_TRUE(kit::testing::pumpUntil([&] {
        for (const auto& task : m_manager->getTaskArray()) {
            if (!ended(*task))
                return false;
        }
        return true;
    }, 30));
    auto failedCode = m_manager->getTaskInfo(failing)->taskStat->server_error_code();
    ASSERT_TRUE(failedCode.has_value());
    kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; }); // the saves

    // A restart: what is stored comes back as it ended.
    for (const auto& task : m_manager->getTaskArray())
        m_tasks.push_back(task);
    m_manager.reset();
    HVTaskStoreQueue::getSharedInstance().close();
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    ASSERT_TRUE(m_manager->loadTask(std::string("u1")));
    struct Expected {
        kit::Text id;
        std::int32_t state;
    };
    for (const auto& e : { Expected { failing, HVTask::Failed }, Expected { finishingEmpty, HVTask::Finished },
             Expected { finishing, HVTask::Finished } }) {
        SCOPED_TRACE(*e.id);
        auto info = m_manager->getTaskInfo(e.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->taskStat->task_state(), e.state);
    }
    EXPECT_EQ(m_manager->getTaskInfo(failing)->taskStat->server_error_code(), failedCode);
}

TEST_F(TaskManagerTest, ARemovedTaskReportsNothingMoreAndFreesItsTurn)
{
    setLimits(1, false);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    m_server.state().addFile("self", "/Docs/held.bin", 10 * 1024);
    m_server.state().addFile("self", "/Docs/next.bin", 10 * 1024);
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/dl_router/nimbrel/Docs/held.bin";
    m_server.addFault(hold);
    auto removed = m_manager->newTask(download("/Docs/held.bin", local("held.bin")));
    auto next = m_manager->newTask(download("/Docs/next.bin", local("next.bin")));
    m_manager->startTask(removed);
    m_manager->startTask(next);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }, 20));
    kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });

    std::vector<std::string> reports;
    std::vector<kit::NotificationToken> observations;
    for (const char* name : { "task_add", "task_changed", "task_finish" }) {
        observations.push_back(kit::NotificationCenter::defaultCenter().addObserver(name, [&, name](const kit::Notification& note) {
            if (auto stats = note.object.objectAs<TaskStats>(); stats && stats->task_id() == removed)
                reports.push_back(name);
        }));
    }
    auto task = m_manager->getTaskById(removed, false);
    m_tasks.push_back(task);
    ASSERT_TRUE(m_manager->removeTask(removed, false));
    m_server.releaseHeld(); // the block of the removed task arrives after all
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_manager->getTaskById(next, false)->getTaskState() == HVTask::Finished; }, 20));
    kit::testing::pumpUntil([&] { return kit::RunLoop::main().externalWorkInFlight() == 0; });
    kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
    EXPECT_TRUE(reports.empty()) << reports.front();
    // Its partial file goes with it.
    EXPECT_TRUE(partialFilesIn(homePath()).empty());
    EXPECT_FALSE(std::filesystem::exists(local("held.bin")));
}

TEST_F(TaskManagerTest, ARestoredDownloadWhoseFileChangedStartsItsBlocksAgain)
{
    setLimits(1, false);
    constexpr std::int64_t kBlock = 64 * 1024;
    m_server.state().addFile("self", "/Docs/changing.bin", 3 * kBlock);
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/dl_router/nimbrel/Docs/changing.bin";
    hold.skip = 1; // the first block arrives, the second waits
    m_server.addFault(hold);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    auto id = m_manager->newTask(download("/Docs/changing.bin", local("changing.bin")));
    m_manager->startTask(id);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }, 20));
    // The second block's request goes out as the first one's exchange ends, before the first
    // block is recorded.
    ASSERT_TRUE(kit::testing::pumpUntil(
        [&] { return m_manager->getTaskInfo(id)->fileBits->array() == kit::Array { true, false, false }; }, 20));
    kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; }); // the saves

    // The process ends; meanwhile the file is replaced on the server by one of the same size.
    auto old = std::exchange(m_manager, nullptr);
    old->stopAllTasks();
    for (const auto& task : old->getTaskArray())
        m_tasks.push_back(task);
    m_server.clearFaults();
    m_server.releaseHeld();
    kit::testing::pumpUntil([] { return kit::RunLoop::main().externalWorkInFlight() == 0; });
    HVTaskStoreQueue::getSharedInstance().close();
    m_server.state().addFile("self", "/Docs/changing.bin", 3 * kBlock);
    m_server.clearReceived();

    auto task = restoreAndRunToEnd(*id);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->getTaskState(), HVTask::Finished);
    // Every block of the new version, none kept from the old one.
    EXPECT_EQ(receivedUnder("/v2/dl_router/nimbrel").size(), 3u);
    for (const auto& request : receivedUnder("/v2/dl_router/nimbrel"))
        EXPECT_EQ(request.param("rev"), "2");
    EXPECT_TRUE(readFile(local("changing.bin")) == serverBytes("/Docs/changing.bin"));
}

namespace {

// Makes the "task" table refuse one kind of write, as a full disk or a read-only folder would,
// behind the store's back; nullopt lifts every refusal.
void refuseTaskWrites(std::optional<std::string> kind)
{
    auto database = store::Database::open(HVUtil::getDatabaseFilePath());
    ASSERT_TRUE(database.ok());
    for (const char* each : { "INSERT", "UPDATE", "DELETE" })
        ASSERT_TRUE(database.value()->execute(std::string("DROP TRIGGER IF EXISTS refuse_") + each).ok());
    if (kind) {
        ASSERT_TRUE(database.value()
                        ->execute("CREATE TRIGGER refuse_" + *kind + " BEFORE " + *kind
                            + " ON task BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END")
                        .ok());
    }
}

// While on, every update of a task row needs a megabyte more than the store's disk has left, as
// on a full disk ("database or disk is full"). The limit is set on the store's own connection.
void fillTheStoresDisk(bool on)
{
    ASSERT_TRUE(HVTaskStoreQueue::getSharedInstance().inDatabase([&](store::Database& database) {
        std::string script = "CREATE TABLE IF NOT EXISTS filler (bytes BLOB); DROP TRIGGER IF EXISTS fill_on_update; ";
        if (on) {
            script += "CREATE TRIGGER fill_on_update BEFORE UPDATE ON task BEGIN "
                      "INSERT INTO filler VALUES (zeroblob(1048576)); END; PRAGMA max_page_count = 1;";
        } else {
            script += "PRAGMA max_page_count = 1073741823;";
        }
        ASSERT_TRUE(database.executeScript(script).ok());
    }));
}

}

TEST_F(TaskManagerTest, RowsThatCannotBeWrittenAreRefusedRetriedOrReported)
{
    setLimits(1, false);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    ASSERT_TRUE(HVTaskStore::create()->createDatabase());
    auto logPath = local("tasks.log");
    ASSERT_TRUE(kit::Log::setLogFile(logPath).ok());

    // A task whose row cannot be written is not accepted: it would vanish at the next start.
    refuseTaskWrites("INSERT");
    EXPECT_EQ(m_manager->newTask(download("/Docs/a.bin", local("a.bin"))), std::nullopt);
    EXPECT_TRUE(m_manager->getTaskArray().empty());

    // Updates that fail once the download is under way are tried again at the next report and
    // said once. (Its start needs its row: that names the partial file.)
    refuseTaskWrites(std::nullopt);
    constexpr std::int64_t kBlock = 64 * 1024;
    const std::string blocks = "/v2/dl_router/nimbrel/Docs/b.bin";
    m_server.state().addFile("self", "/Docs/b.bin", 4 * kBlock);
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = blocks });
    auto id = m_manager->newTask(download("/Docs/b.bin", local("b.bin")));
    ASSERT_TRUE(id.has_value());
    auto task = m_manager->getTaskById(id, false);
    m_manager->startTask(id);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }, 20));
    refuseTaskWrites("UPDATE");
    // The first two blocks land and their saves fail; the third waits.
    m_server.clearFaults();
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = blocks, .skip = 1 });
    m_server.releaseHeld();
    ASSERT_TRUE(kit::testing::pumpUntil([&] {
        return m_server.heldCount() == 1 && countLines(readFile(logPath), "tried again at its next change") == 1;
    }, 20));
    refuseTaskWrites(std::nullopt);
    m_server.clearFaults();
    m_server.releaseHeld();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
    kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
    HVTaskStoreQueue::getSharedInstance().close(); // read back as the next start would
    auto rows = HVTaskStore::create()->loadAllTaskByUserId(std::string("u1"));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->count(), 1u);
    EXPECT_EQ(rows->objectAt(0).objectAs<TaskInfo>()->taskStat->task_state(), HVTask::Finished);
    ASSERT_TRUE(kit::Log::setLogFile(std::string()).ok());
    auto log = readFile(logPath);
    EXPECT_EQ(countLines(log, "cannot save a task") + countLines(log, "tried again at its next change"), 1u) << log;

    // A delete that fails is reported.
    refuseTaskWrites("DELETE");
    m_tasks.push_back(task);
    EXPECT_FALSE(m_manager->removeTask(id, false));
    refuseTaskWrites(std::nullopt);
}

// A download's row names its partial file before the file exists: where that row cannot be
// written, the download fails at its start, with no file made and no block fetched, and says
// why (a full disk under the store is the space message).
TEST_F(TaskManagerTest, ADownloadWhoseRowCannotNameItsPartialFileMakesNone)
{
    struct Case {
        const char* name;
        bool diskFull;
        const char* message;
    };
    const Case cases[] = {
        { "the store's disk is full", true, "The space is insufficient, please choose another location" },
        { "the row is refused", false, "Get file error" },
    };
    ASSERT_TRUE(HVTaskStore::create()->createDatabase());
    m_server.state().addFile("self", "/Docs/unnamed.bin", 3 * 64 * 1024);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearReceived();
        const auto folder = local("unnamed-" + std::to_string(round++));
        auto task = downloadTask("/Docs/unnamed.bin", folder + "/unnamed.bin", 64 * 1024);
        ASSERT_NE(task, nullptr);
        if (c.diskFull)
            fillTheStoresDisk(true);
        else
            refuseTaskWrites("UPDATE");
        ASSERT_EQ(runToEnd(task), HVTask::Failed);
        auto stats = task->getTaskInfo()->taskStat;
        EXPECT_EQ(stats->server_error_code(), kit::Text("1006"));
        EXPECT_EQ(stats->message(), kit::Text(c.message));
        EXPECT_TRUE(receivedUnder("/v2/dl_router/nimbrel").empty()) << "blocks were fetched";
        EXPECT_TRUE(partialFilesIn(folder).empty());
        fillTheStoresDisk(false);
        refuseTaskWrites(std::nullopt);
    }
}

TEST_F(TaskManagerTest, AResumedTaskWaitingForItsTurnIsWaitingAndAPausedOneStaysPaused)
{
    setLimits(1, false);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    for (const char* name : { "/Docs/first.bin", "/Docs/second.bin", "/Docs/third.bin" })
        m_server.state().addFile("self", name, 10 * 1024);
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/dl_router/nimbrel/Docs/first.bin";
    m_server.addFault(hold);
    auto first = m_manager->newTask(download("/Docs/first.bin", local("first.bin")));
    auto second = m_manager->newTask(download("/Docs/second.bin", local("second.bin")));
    auto third = m_manager->newTask(download("/Docs/third.bin", local("third.bin")));
    std::map<std::string, std::int32_t> lastReported;
    auto observation = kit::NotificationCenter::defaultCenter().addObserver("task_changed", [&](const kit::Notification& note) {
        if (auto stats = note.object.objectAs<TaskStats>())
            lastReported[stats->task_id().value_or("")] = stats->task_state();
    });
    m_manager->startTask(first);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }, 20));
    // Resumed while the one turn is taken: waiting, and shown so.
    m_manager->startTask(second);
    m_manager->pauseTask(second);
    m_manager->startTask(second);
    m_manager->startTask(third);
    m_manager->pauseTask(third);
    kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
    EXPECT_EQ(m_manager->getTaskById(second, false)->getTaskState(), HVTask::Waiting);
    EXPECT_EQ(lastReported[*second], HVTask::Waiting);
    EXPECT_EQ(lastReported[*third], HVTask::Paused);
    // Resuming a task that is already moving changes nothing.
    EXPECT_TRUE(m_manager->startTask(first));
    EXPECT_EQ(m_manager->getTaskById(first, false)->getTaskState(), HVTask::Transferring);

    m_server.clearFaults();
    m_server.releaseHeld();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_manager->getTaskById(second, false)->getTaskState() == HVTask::Finished; }, 20));
    kit::testing::pumpUntil([&] { return kit::RunLoop::main().externalWorkInFlight() == 0; });
    kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
    EXPECT_EQ(m_manager->getTaskById(first, false)->getTaskState(), HVTask::Finished);
    EXPECT_EQ(m_manager->getTaskById(third, false)->getTaskState(), HVTask::Paused);
    EXPECT_TRUE(readFile(local("first.bin")) == serverBytes("/Docs/first.bin"));
}

TEST_F(TaskManagerTest, TheReloadAtSignInReportsEachStateItChangesOnce)
{
    auto store = HVTaskStore::create();
    const std::int32_t stored[] = { HVTask::Waiting, HVTask::Transferring, HVTask::Paused, HVTask::Failed };
    for (std::size_t i = 0; i < 4; ++i) {
        auto info = TaskInfo::create();
        info->taskParam = download("/Docs/r" + std::to_string(i), local("r" + std::to_string(i)));
        info->taskStat->setTask_id("R" + std::to_string(i));
        info->taskStat->setTask_state(stored[i]);
        ASSERT_TRUE(store->saveTaskInfo(*info));
    }
    setLimits(1, false);
    std::vector<std::pair<std::string, std::int32_t>> changes;
    auto observation = kit::NotificationCenter::defaultCenter().addObserver("task_changed", [&](const kit::Notification& note) {
        if (auto stats = note.object.objectAs<TaskStats>())
            changes.emplace_back(stats->task_id().value_or(""), stats->task_state());
    });
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    ASSERT_TRUE(m_manager->loadTask(std::string("u1")));
    ASSERT_TRUE(m_manager->loadTask(std::string("u1")));
    kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, std::int32_t>> { { "R0", HVTask::Paused }, { "R1", HVTask::Paused } }));
}

// A remote folder may list a name that is another listed file's partial name: each file ends
// as itself, with its own bytes, whichever runs first.
TEST_F(TaskManagerTest, ARemoteTreeListingPartialLikeNamesDownloadsEachAsItself)
{
    setLimits(1, false);
    const std::string names[] = { "a.bin", "a.bin.tmp", "a.bin.tmp.tmp", "b.tmp" };
    std::int64_t size = 70 * 1024;
    for (const auto& name : names)
        m_server.state().addFile("self", "/Pair/" + name, size += 9 * 1024);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    auto session = HVUserSession::shareUserSession();
    session->clear();
    session->setTaskManager(m_manager);

    auto root = local("pair");
    session->searchRemoteChildFile(std::string("/Pair"), root, std::string("self"), {}, {});
    ASSERT_EQ(m_manager->getTaskArray().size(), std::size(names));
    ASSERT_TRUE(kit::testing::pumpUntil([&] {
        for (const auto& task : m_manager->getTaskArray()) {
            if (!ended(*task))
                return false;
        }
        return true;
    }, 30));
    for (const auto& task : m_manager->getTaskArray())
        EXPECT_EQ(task->getTaskState(), HVTask::Finished) << *task->getSrcPath();
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readFile(root + "/" + name) == serverBytes("/Pair/" + name)) << "not in place with its own bytes";
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/b")) << "a finished file lost its name";
    session->clear();
}

// A file of the user's named like a download's partial file is never taken for it: not by a
// download to a name ending in the partial suffix, nor by a download beside it, nor by the
// removal of one.
TEST_F(TaskManagerTest, AFileNamedLikeAPartialFileIsNeverTakenForOne)
{
    enum class Then { Finish, Remove };
    struct Case {
        const char* name;
        std::string target;  // where the download goes
        std::string theirs;  // the user's file beside it
        Then then;
    };
    const Case cases[] = {
        { "a target ending in the partial suffix", "x.tmp", "x", Then::Finish },
        { "a download beside a file named like its partial file", "y.bin", "y.bin.tmp", Then::Finish },
        { "a removed download beside such a file", "z.bin", "z.bin.tmp", Then::Remove },
    };
    setLimits(1, false);
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string remote = "/Docs/" + c.target;
        m_server.state().addFile("self", remote, 150 * 1024);
        writeFile(local(c.theirs), "the user's own bytes");
        if (c.then == Then::Remove)
            m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/dl_router/nimbrel" + remote, .times = -1 });
        auto id = m_manager->newTask(download(remote, local(c.target)));
        ASSERT_TRUE(id);
        auto task = m_manager->getTaskById(id, false);
        m_manager->startTask(id);
        if (c.then == Then::Finish) {
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
            EXPECT_EQ(task->getTaskState(), HVTask::Finished);
            EXPECT_TRUE(readFile(local(c.target)) == serverBytes(remote)) << "not in place with its own bytes";
        } else {
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }, 20));
            m_tasks.push_back(task);
            EXPECT_TRUE(m_manager->removeTask(id, true));
            m_server.clearFaults();
            m_server.releaseHeld();
            kit::testing::pumpUntil([] { return kit::RunLoop::main().externalWorkInFlight() == 0; });
        }
        EXPECT_TRUE(readFile(local(c.theirs)) == "the user's own bytes") << "the user's file was taken for a partial file";
    }
}

// A member of a shared folder who guesses where it is downloaded to can give a file the name the
// other file's partial file had beside it. Whichever runs first, or both at once, each file ends
// in place with its own bytes, and nothing else is left in the folder.
TEST_F(TaskManagerTest, AListedFileNamedLikeAnotherFilesEarlierPartialFileEndsInPlaceWithItsOwnBytes)
{
    struct Case {
        const char* name;
        int running;
    };
    const Case cases[] = { { "one at a time", 1 }, { "side by side", 2 } };
    auto session = HVUserSession::shareUserSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dropManager();
        setLimits(c.running, false);
        m_manager = HVTaskManager::createWithNetworkParam(m_param);
        session->clear();
        session->setTaskManager(m_manager);
        const std::string folder = "/Shared" + std::to_string(c.running);
        const std::string root = local("shared-" + std::to_string(c.running));
        const std::string names[] = { "a.bin", earlierPartialName(root + "/a.bin") };
        m_server.state().addFile("self", folder + "/" + names[0], 300 * 1024 + 7);
        m_server.state().addFile("self", folder + "/" + names[1], 200 * 1024 + 3);

        session->searchRemoteChildFile(folder, root, std::string("self"), {}, {});
        ASSERT_EQ(m_manager->getTaskArray().size(), 2u);
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return allEnded(); }, 30));
        for (const auto& task : m_manager->getTaskArray())
            EXPECT_EQ(task->getTaskState(), HVTask::Finished) << *task->getSrcPath();
        std::set<std::string> present;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            present.insert(entry.path().filename().string());
        EXPECT_EQ(present, (std::set<std::string> { names[0], names[1] }));
        for (const auto& name : names) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(readFile(root + "/" + name) == serverBytes(folder + "/" + name)) << "not in place with its own bytes";
        }
    }
    session->clear();
}

// A stored block map whose partial file has an earlier form starts anew. Such a file beside the
// target is never opened, and stays as it is, for it may as well be a file of the user's; one in
// the home's own folder of partial files goes.
TEST_F(TaskManagerTest, ABlockMapOfAnEarlierPartialFormStartsAnewAndLeavesThatFileAlone)
{
    constexpr std::int64_t kBlock = 64 * 1024;
    struct Case {
        const char* name;
        std::string target;
        std::string earlier;
        bool ours; // in the program's own folder
    };
    const Case cases[] = {
        { "the target's name and .tmp", local("first.bin"), local("first.bin") + ".tmp", false },
        { "a hidden name beside the target", local("second.bin"), local(earlierPartialName(local("second.bin"))), false },
        { "the home's folder of partial files", local("third.bin"), HVUtil::partialFilePath(local("third.bin"), ".tmp"), true },
    };
    std::filesystem::create_directories(HVUtil::partialFilesFolderPath());
    setLimits(1, false);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dropManager();
        m_server.clearReceived();
        const std::string remote = "/Docs/earlier-" + std::to_string(round) + ".bin";
        const std::string id = "E" + std::to_string(round++);
        m_server.state().addFile("self", remote, 3 * kBlock);
        // What that version left: a row that had the first block and names its partial file there,
        // and the file itself (the first block's bytes are not what the server has).
        writeFile(c.earlier, std::string(std::size_t(3 * kBlock), 'x'));
        auto info = TaskInfo::create();
        info->taskParam = download(remote, c.target);
        info->taskStat->setTask_id(id);
        info->taskStat->setSrc_path(remote);
        info->taskStat->setDst_path(c.earlier);
        info->taskStat->setRev(std::string("1"));
        info->taskStat->setTask_state(HVTask::Paused);
        info->taskStat->setPrecalc_total_bytes(3 * kBlock);
        info->fileBits = kit::MutableArray::create({ true, false, false });
        ASSERT_TRUE(HVTaskStore::create()->saveTaskInfo(*info));

        auto task = restoreAndRunToEnd(id);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->getTaskState(), HVTask::Finished);
        EXPECT_EQ(receivedUnder("/v2/dl_router/nimbrel" + remote).size(), 3u);
        EXPECT_TRUE(readFile(c.target) == serverBytes(remote));
        if (c.ours)
            EXPECT_FALSE(std::filesystem::exists(c.earlier));
        else
            EXPECT_TRUE(readFile(c.earlier) == std::string(std::size_t(3 * kBlock), 'x')) << "the earlier file was touched";
        EXPECT_TRUE(partialFilesIn(homePath()).empty());
    }
}

namespace {

std::uint64_t inodeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? std::uint64_t(info.st_ino) : 0;
}

}

// A download to another disk stopped half-way (the process ends) is restored from the store and
// resumes into the partial file its row names, beside the target. The finished file is that very
// file renamed, not a copy, and the target's folder then holds only the target. The home's disk,
// full as it is, plays no part.
TEST_F(TaskManagerTest, ADownloadStoppedHalfWayOnAnotherDiskEndsAsItsOwnPartialFileRenamed)
{
    constexpr std::int64_t kBlock = 64 * 1024;
    setLimits(1, false);
    const std::string disk = local("usb");
    const std::string target = disk + "/far.bin";
    kit::testing::ScopedFileSystem installed(std::make_shared<TwoDisks>(disk, 0, std::uint64_t(1) << 40));
    m_server.state().addFile("self", "/Docs/far.bin", 3 * kBlock + 11);
    // The first block arrives, the second waits.
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = "/v2/dl_router/nimbrel/Docs/far.bin", .skip = 1 });
    m_manager = HVTaskManager::createWithNetworkParam(m_param);
    auto id = m_manager->newTask(download("/Docs/far.bin", target));
    ASSERT_TRUE(id);
    m_manager->startTask(id);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1 && storedBlocksDone() == 1; }, 20));
    const std::string partial = m_manager->getTaskById(id, false)->getDstPath().value_or("");
    EXPECT_EQ(kit::parentPath(partial), disk) << "the partial file is not beside its target";
    EXPECT_EQ(namesIn(disk), std::vector<std::string> { partial.substr(partial.rfind('/') + 1) });
    const auto inode = inodeOf(partial);

    // The process ends with the second block on its way.
    dropManager();
    m_server.clearFaults();
    m_server.releaseHeld();
    kit::testing::pumpUntil([] { return kit::RunLoop::main().externalWorkInFlight() == 0; });
    m_server.clearReceived();

    auto task = restoreAndRunToEnd(*id);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->getTaskState(), HVTask::Finished) << task->getTaskInfo()->taskStat->message().value_or("");
    EXPECT_EQ(receivedUnder("/v2/dl_router/nimbrel/Docs/far.bin").size(), 3u); // only the blocks not done
    EXPECT_TRUE(readFile(target) == serverBytes("/Docs/far.bin"));
    EXPECT_EQ(inodeOf(target), inode) << "the finished file is a copy, not the partial file renamed";
    EXPECT_EQ(namesIn(disk), std::vector<std::string> { "far.bin" });
    EXPECT_TRUE(namesIn(HVUtil::partialFilesFolderPath()).empty());
}

// Removing a download with its files leaves no partial file on either disk, wherever the task's
// row says it lies: beside a target on another disk, for a download under way or for one
// restored after the process ended half-way, or in the home's folder of partial files, where an
// earlier version kept it.
TEST_F(TaskManagerTest, RemovingADownloadWithItsFilesLeavesNoPartialFileOnEitherDisk)
{
    constexpr std::int64_t kBlock = 64 * 1024;
    enum class Before { Running, RestoredHalfWay, StoredByAnEarlierVersion };
    struct Case {
        const char* name;
        Before before;
    };
    const Case cases[] = {
        { "while it runs", Before::Running },
        { "restored after the process ended half-way", Before::RestoredHalfWay },
        { "restored from a row of an earlier version", Before::StoredByAnEarlierVersion },
    };
    setLimits(1, false);
    const std::string disk = local("usb");
    std::filesystem::create_directories(HVUtil::partialFilesFolderPath());
    kit::testing::ScopedFileSystem installed(std::make_shared<TwoDisks>(disk, std::uint64_t(1) << 40, std::uint64_t(1) << 40));
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dropManager();
        const std::string name = "gone-" + std::to_string(round) + ".bin";
        const std::string remote = "/Docs/" + name;
        const std::string target = disk + "/" + name;
        std::string id = "D" + std::to_string(round++);
        m_server.state().addFile("self", remote, 3 * kBlock);
        if (c.before == Before::StoredByAnEarlierVersion) {
            writeFile(HVUtil::partialFilePath(target, ".tmp"), std::string(std::size_t(3 * kBlock), 'x'));
            auto info = TaskInfo::create();
            info->taskParam = download(remote, target);
            info->taskStat->setTask_id(id);
            info->taskStat->setSrc_path(remote);
            info->taskStat->setDst_path(HVUtil::partialFilePath(target, ".tmp"));
            info->taskStat->setTask_state(HVTask::Paused);
            info->taskStat->setPrecalc_total_bytes(3 * kBlock);
            info->fileBits = kit::MutableArray::create({ true, false, false });
            ASSERT_TRUE(HVTaskStore::create()->saveTaskInfo(*info));
        } else {
            m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/dl_router/nimbrel" + remote,
                .skip = c.before == Before::RestoredHalfWay ? 1 : 0, .times = -1 });
            m_manager = HVTaskManager::createWithNetworkParam(m_param);
            auto made = m_manager->newTask(download(remote, target));
            ASSERT_TRUE(made);
            m_manager->startTask(made);
            // Its partial file is made before its first block is asked for.
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1 && !partialFilesIn(disk).empty(); }, 20));
            kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; }); // the saves
            EXPECT_EQ(partialFilesIn(disk).size(), 1u);
            if (c.before == Before::RestoredHalfWay) {
                dropManager();
                m_server.clearFaults();
                m_server.releaseHeld();
                kit::testing::pumpUntil([] { return kit::RunLoop::main().externalWorkInFlight() == 0; });
            }
            id = *made;
        }
        if (!m_manager) {
            m_manager = HVTaskManager::createWithNetworkParam(m_param);
            ASSERT_TRUE(m_manager->loadTask(std::string("u1")));
        }
        auto task = m_manager->getTaskById(id, false);
        ASSERT_NE(task, nullptr);
        m_tasks.push_back(task);
        EXPECT_TRUE(m_manager->removeTask(id, true));
        m_server.clearFaults();
        m_server.releaseHeld();
        kit::testing::pumpUntil([&] { return m_server.heldCount() == 0 && kit::RunLoop::main().externalWorkInFlight() == 0; });
        kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
        EXPECT_TRUE(namesIn(disk).empty()) << namesIn(disk).front();
        EXPECT_TRUE(namesIn(HVUtil::partialFilesFolderPath()).empty());
    }
}
