// Many transfers through the second task engine under random, seeded faults: server errors,
// lost connections, slow and held replies, cut bodies, ignored ranges, expired sessions, user
// pauses, resumes and removals at random moments, files replaced on the server by a version of
// another length while their download is paused, and restarts that reopen the database as a
// new process would. At the end every transfer that was not removed must be finished with the
// right bytes, and the manager, the stored rows and the last reports must agree.
//
// TOLVAR_SOAK_SEED=<n> replays a run; TOLVAR_SOAK_ROUNDS=<n> changes its length.

#include "tasks/task_engine_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "core/util/hv_util_paths.h"
#include "kit/crypto/digest.h"
#include "kit/foundation/notification_center.h"
#include "tasks/hv_task_manager.h"

namespace {

constexpr std::int64_t kKiB = 1024;
constexpr int kTransfersPerRound = 40;
constexpr double kBusyPhaseSeconds = 18;
constexpr double kRoundLimitSeconds = 50;

unsigned long long baseSeed()
{
    static const unsigned long long seed = [] {
        if (const char* given = std::getenv("TOLVAR_SOAK_SEED"))
            return std::strtoull(given, nullptr, 10);
        return static_cast<unsigned long long>(std::random_device {}());
    }();
    return seed;
}

int roundCount()
{
    if (const char* given = std::getenv("TOLVAR_SOAK_ROUNDS"))
        return std::max(1, std::atoi(given));
    return 8;
}

// What one transfer was made to do.
struct Transfer {
    std::string id;
    bool download { true };
    std::string remote;
    std::string local;
    bool removed { false };
};

struct Figures {
    int transfers { 0 };
    int downloads { 0 };
    int uploads { 0 };
    int removed { 0 };
    int restarts { 0 };
    int pauses { 0 };
    int resumes { 0 };
    int replaced { 0 };
    int faults { 0 };
    std::int64_t bytes { 0 };
};

Figures& totals()
{
    static Figures figures;
    return figures;
}

}

class TasksSoakTest : public TaskEngineTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& model) {
            model.setFileCount(4);
            model.setAutoStartTask(false);
        }));
        for (const char* name : { "task_add", "task_changed", "task_finish" }) {
            m_observations.push_back(kit::NotificationCenter::defaultCenter().addObserver(name, [this](const kit::Notification& note) {
                if (auto stats = note.object.objectAs<TaskStats>())
                    m_lastReported[stats->task_id().value_or("")] = stats->task_state();
            }));
        }
    }
    void TearDown() override
    {
        m_observations.clear();
        if (m_manager) {
            m_manager->stopAllTasks();
            for (const auto& task : m_manager->getTaskArray())
                m_tasks.push_back(task);
        }
        m_manager.reset();
        TaskEngineTest::TearDown();
    }

    std::shared_ptr<HVTask> task(const Transfer& transfer) const { return m_manager->getTaskById(transfer.id, false); }

    // The manager of a new process: the old one stops, its work drains, the database is
    // opened again and the stored tasks come back.
    void restart()
    {
        if (m_manager) {
            m_manager->stopAllTasks();
            for (const auto& task : m_manager->getTaskArray())
                m_tasks.push_back(task);
        }
        m_manager.reset();
        kit::testing::pumpUntil([] { return false; }, 0.1); // cancelled blocks end on their threads
        kit::testing::pumpUntil([] {
            return kit::RunLoop::main().externalWorkInFlight() == 0 && kit::RunLoop::main().pendingWorkCount() == 0;
        }, 5);
        HVTaskStoreQueue::getSharedInstance().close();
        m_manager = HVTaskManager::createWithNetworkParam(m_param);
        ASSERT_TRUE(m_manager->loadTask(std::string("u1")));
    }

    void addRandomFault()
    {
        static const char* const kPaths[] = { "/v2/dl_router/nimbrel*", "/v2/chunked_upload*",
            "/v2/commit_chunked_upload/commit/nimbrel*", "/v2/metadata/nimbrel*", "/v2/files/nimbrel*" };
        fake::Fault fault;
        fault.path = kPaths[m_random() % std::size(kPaths)];
        fault.skip = int(m_random() % 4);
        fault.times = 1 + int(m_random() % 3);
        switch (m_random() % 8) {
        case 0:
            fault.kind = fake::Fault::Kind::Status;
            fault.status = 500;
            break;
        case 1:
            fault.kind = fake::Fault::Kind::Status;
            fault.status = 503;
            fault.errorCode = "service_unavailable";
            break;
        case 2:
            fault.kind = fake::Fault::Kind::DropAfter;
            fault.bytes = std::size_t(m_random() % 400);
            break;
        case 3:
            fault.kind = fake::Fault::Kind::Delay;
            fault.seconds = 0.05 + double(m_random() % 200) / 1000.0;
            break;
        case 4:
            fault.kind = fake::Fault::Kind::Hold;
            fault.times = 1;
            break;
        case 5:
            fault.kind = fake::Fault::Kind::CutShort;
            fault.bytes = std::size_t(m_random() % 1000);
            break;
        case 6:
            fault.kind = fake::Fault::Kind::IgnoreRange;
            fault.path = kPaths[0];
            break;
        default:
            fault.kind = fake::Fault::Kind::ExpireSession;
            break;
        }
        m_server.addFault(fault);
        ++m_figures.faults;
    }

    // Mostly small files, some of several blocks, a few of several MiB, and empty ones.
    std::int64_t randomSize()
    {
        auto pick = m_random() % 20;
        if (pick == 0)
            return 0;
        if (pick < 12)
            return std::int64_t(m_random() % (64 * kKiB));
        if (pick < 19)
            return std::int64_t(64 * kKiB + m_random() % (900 * kKiB));
        return std::int64_t(kKiB * kKiB + m_random() % (3 * kKiB * kKiB));
    }

    // Pauses a download that has not finished and replaces its file on the server by a version
    // of another length: the next start must end with the new version exactly.
    void replaceWhilePaused(const Transfer& transfer)
    {
        auto task = this->task(transfer);
        if (!task)
            return;
        m_manager->pauseTask(transfer.id);
        auto state = task->getTaskState();
        if (state != HVTask::Paused && state != HVTask::Failed)
            return; // finished already: the file it holds is the version it fetched
        // Shorter as often as not: what a run made for the old length must not outlive it.
        auto node = m_server.state().node("self", transfer.remote);
        auto old = node ? std::int64_t(node->size) : 0;
        auto size = old > 0 && m_random() % 2 == 0 ? std::int64_t(m_random() % std::uint64_t(old)) : randomSize();
        if (size == old)
            ++size;
        m_server.state().addFile("self", transfer.remote, size);
        m_figures.bytes += size;
        ++m_figures.replaced;
    }

    Transfer makeTransfer(int index)
    {
        std::int64_t size = randomSize();
        m_figures.bytes += size;
        Transfer transfer;
        transfer.download = m_random() % 2 == 0;
        auto name = "r" + std::to_string(GetParam()) + "-" + std::to_string(index) + ".bin";
        auto param = std::shared_ptr<TaskParam>();
        if (transfer.download) {
            transfer.remote = "/Soak/" + name;
            transfer.local = local("down/" + name);
            m_server.state().addFile("self", transfer.remote, size);
            param = TaskParam::createDownloadTaskParam(false, transfer.remote, transfer.local);
            param->setSrc_path_type(std::string("self"));
            param->setBlock_size(64 * kKiB);
            ++m_figures.downloads;
        } else {
            transfer.remote = "/Soak/up/" + name;
            transfer.local = local("up/" + name);
            writeFile(transfer.local, randomBytes(std::size_t(size), unsigned(m_random())));
            param = TaskParam::createUploadTaskParam(false, transfer.local, transfer.remote);
            param->setDst_path_type(std::string("self"));
            param->setBlock_size(256 * kKiB);
            ++m_figures.uploads;
        }
        param->setMax_thread_size(1 + std::int64_t(m_random() % 3));
        auto id = m_manager->newTask(param);
        EXPECT_TRUE(id.has_value());
        transfer.id = id.value_or("");
        m_manager->startTask(id);
        ++m_figures.transfers;
        return transfer;
    }

    // Pauses, resumes, removals, restarts, faults and releases of held replies, at random.
    void actAtRandom(std::vector<Transfer>& transfers)
    {
        auto chance = [this](int perMille) { return int(m_random() % 1000) < perMille; };
        std::vector<Transfer*> live;
        for (auto& transfer : transfers) {
            if (!transfer.removed)
                live.push_back(&transfer);
        }
        auto any = [&]() -> Transfer* { return live.empty() ? nullptr : live[m_random() % live.size()]; };
        if (chance(60)) {
            if (auto* t = any()) {
                m_manager->pauseTask(t->id);
                ++m_figures.pauses;
            }
        }
        if (chance(80)) {
            if (auto* t = any()) {
                m_manager->startTask(t->id);
                ++m_figures.resumes;
            }
        }
        if (chance(40)) {
            // A download under way, one with blocks done where there is one.
            std::vector<Transfer*> running;
            std::vector<Transfer*> halfWay;
            for (auto* t : live) {
                auto task = t->download ? this->task(*t) : nullptr;
                if (!task || task->getTaskState() != HVTask::Transferring)
                    continue;
                running.push_back(t);
                if (task->getRealTransferredBytes() > 0)
                    halfWay.push_back(t);
            }
            auto& pick = halfWay.empty() ? running : halfWay;
            if (!pick.empty())
                replaceWhilePaused(*pick[m_random() % pick.size()]);
        }
        if (chance(8)) {
            if (auto* t = any()) {
                auto task = this->task(*t);
                EXPECT_TRUE(m_manager->removeTask(t->id, false));
                if (task)
                    m_tasks.push_back(task);
                t->removed = true;
                ++m_figures.removed;
            }
        }
        if (chance(5)) {
            restart();
            ++m_figures.restarts;
        }
        if (chance(40))
            addRandomFault();
        if (chance(30))
            m_server.releaseHeld();
    }

    bool allDone(const std::vector<Transfer>& transfers) const
    {
        for (const auto& transfer : transfers) {
            if (transfer.removed)
                continue;
            auto task = this->task(transfer);
            if (!task || task->getTaskState() != HVTask::Finished)
                return false;
        }
        return true;
    }

    std::mt19937_64 m_random;
    std::shared_ptr<HVTaskManager> m_manager;
    std::vector<kit::NotificationToken> m_observations;
    std::map<std::string, std::int32_t> m_lastReported;
    Figures m_figures;
};

TEST_P(TasksSoakTest, EveryTransferEndsWithTheRightBytesAndOneAgreeingRecord)
{
    const auto seed = baseSeed() + unsigned(GetParam());
    std::cout << "tasks soak round " << GetParam() << ": seed " << baseSeed() << " (replay with TOLVAR_SOAK_SEED="
              << baseSeed() << ")" << std::endl;
    m_random.seed(seed);
    std::filesystem::create_directories(local("down"));
    std::filesystem::create_directories(local("up"));
    m_server.state().addFolder("self", "/Soak/up");
    m_manager = HVTaskManager::createWithNetworkParam(m_param);

    std::vector<Transfer> transfers;
    auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    // The busy phase: transfers come in while everything goes wrong at random.
    while (elapsed() < kBusyPhaseSeconds && !(int(transfers.size()) == kTransfersPerRound && allDone(transfers))) {
        if (int(transfers.size()) < kTransfersPerRound && m_random() % 4 == 0)
            transfers.push_back(makeTransfer(int(transfers.size())));
        actAtRandom(transfers);
        kit::testing::pumpUntil([] { return false; }, 0.02);
    }
    while (int(transfers.size()) < kTransfersPerRound)
        transfers.push_back(makeTransfer(int(transfers.size())));

    // The calm: no more faults; the user resumes whatever stopped until everything is done.
    m_server.clearFaults();
    m_server.releaseHeld();
    while (elapsed() < kRoundLimitSeconds && !allDone(transfers)) {
        for (const auto& transfer : transfers) {
            if (transfer.removed)
                continue;
            auto task = this->task(transfer);
            ASSERT_NE(task, nullptr) << "lost: " << transfer.id;
            auto state = task->getTaskState();
            if (state == HVTask::Paused || state == HVTask::Failed)
                m_manager->startTask(transfer.id);
        }
        kit::testing::pumpUntil([&] { return allDone(transfers); }, 0.5);
    }
    for (const auto& transfer : transfers) {
        if (transfer.removed)
            continue;
        auto task = this->task(transfer);
        ASSERT_NE(task, nullptr) << "lost: " << transfer.id;
        auto stats = task->getTaskInfo()->taskStat;
        EXPECT_EQ(stats->task_state(), HVTask::Finished) << transfer.id << " " << transfer.remote << " code "
                                                         << stats->server_error_code().value_or("") << " "
                                                         << stats->message().value_or("");
    }
    kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });

    // Every finished transfer holds the right bytes; no partial file is left, of a finished
    // transfer or of a removed one.
    for (const auto& transfer : transfers) {
        SCOPED_TRACE(transfer.remote);
        if (transfer.removed)
            continue;
        auto remote = serverBytes(transfer.remote);
        auto localBytes = readFile(transfer.local);
        EXPECT_EQ(kit::crypto::sha256Hex(localBytes), kit::crypto::sha256Hex(remote));
    }
    for (const auto& name : partialFilesIn(local("down")))
        ADD_FAILURE() << "a partial file is left: " << name;
    EXPECT_TRUE(namesIn(HVUtil::partialFilesFolderPath()).empty());

    // The manager lists each kept transfer once, and the last report of each says what it is.
    std::set<std::string> kept;
    for (const auto& transfer : transfers) {
        if (!transfer.removed)
            kept.insert(transfer.id);
    }
    std::multiset<std::string> listed;
    for (const auto& id : m_manager->taskIds())
        listed.insert(id.value_or(""));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), kept);
    EXPECT_EQ(listed.size(), kept.size());
    for (const auto& id : kept)
        EXPECT_EQ(m_lastReported[id], HVTask::Finished) << id;

    // The rows, read as the next start reads them: the same tasks, finished, each naming a file
    // that is there.
    restart();
    auto rows = HVTaskStore::create()->loadAllTaskByUserId(std::string("u1"));
    ASSERT_NE(rows, nullptr);
    std::multiset<std::string> stored;
    for (std::size_t i = 0; i < rows->count(); ++i) {
        auto info = rows->objectAt(i).objectAs<TaskInfo>();
        auto id = info->taskStat->task_id().value_or("");
        stored.insert(id);
        EXPECT_EQ(info->taskStat->task_state(), HVTask::Finished) << id;
        if (info->taskParam->direction() == 1) {
            auto path = info->taskStat->dst_path().value_or("");
            EXPECT_TRUE(std::filesystem::exists(path)) << id << " names " << path;
        }
    }
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), kept);
    EXPECT_EQ(stored.size(), kept.size());
    EXPECT_EQ(m_manager->taskIds().size(), kept.size());

    auto& sum = totals();
    sum.transfers += m_figures.transfers;
    sum.downloads += m_figures.downloads;
    sum.uploads += m_figures.uploads;
    sum.removed += m_figures.removed;
    sum.restarts += m_figures.restarts;
    sum.pauses += m_figures.pauses;
    sum.resumes += m_figures.resumes;
    sum.replaced += m_figures.replaced;
    sum.faults += m_figures.faults;
    sum.bytes += m_figures.bytes;
    std::cout << "tasks soak round " << GetParam() << ": " << m_figures.transfers << " transfers (" << m_figures.downloads
              << " down, " << m_figures.uploads << " up, " << m_figures.bytes << " bytes), " << m_figures.removed
              << " removed, " << m_figures.pauses << " pauses, " << m_figures.resumes << " resumes, " << m_figures.replaced
              << " replaced while paused, " << m_figures.restarts
              << " restarts, " << m_figures.faults << " faults, " << elapsed() << " s; so far " << sum.transfers
              << " transfers" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Rounds, TasksSoakTest, ::testing::Range(0, roundCount()));
