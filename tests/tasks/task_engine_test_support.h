#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_net_work.h"
#include "api/records/server_records.h"
#include "core/models/hv_config_info_model.h"
#include "core/settings/hv_config.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"
#include "tasks/hv_task.h"
#include "tasks/hv_task_store.h"
#include "tasks/hv_user_session.h"

// The home on one disk and the folder `other` on another: a rename from one to the other fails
// as it does between file systems, and each reports its own free room.
class TwoDisks final : public kit::FileSystemWrapper {
public:
    TwoDisks(std::string other, std::uint64_t homeRoom, std::uint64_t otherRoom)
        : FileSystemWrapper(kit::FileSystem::real()), m_other(std::move(other) + "/"), m_homeRoom(homeRoom),
          m_otherRoom(otherRoom)
    {
    }
    kit::Status rename(const std::string& from, const std::string& to) override
    {
        if (onOther(from) != onOther(to))
            return kit::makeSystemError(EXDEV, "cannot rename " + from);
        return FileSystemWrapper::rename(from, to);
    }
    kit::Result<std::uint64_t> availableSpace(const std::string& path) override
    {
        return onOther(path) ? m_otherRoom : m_homeRoom;
    }

private:
    bool onOther(const std::string& path) const { return path.starts_with(m_other); }

    std::string m_other;
    std::uint64_t m_homeRoom;
    std::uint64_t m_otherRoom;
};

// A signed-in facade on the fake server, network parameters for tasks, and helpers to run
// tasks to their end.
class TaskEngineTest : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        HVTaskStoreQueue::getSharedInstance().close();
        HVTaskStore::setUserId(std::string("u1"));
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
        auto signer = HVNewSeverApi::createWithServer(m_server.baseUrl(), m_server.baseUrl());
        auto reply = signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt);
        ASSERT_EQ(reply->errorInfo, nullptr);
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(m_server.baseUrl());
        facade->setFileHostUrl(m_server.baseUrl());
        facade->setSessionid(signer->sessionid);
        m_param = NetworkParam::createWithServer(m_server.baseUrl(), m_server.baseUrl(), signer->sessionid);
        m_server.clearReceived();
    }
    void TearDown() override
    {
        for (auto& task : m_tasks)
            task->pause(HVTask::kPauseByRemoval);
        m_server.releaseHeld();
        m_tasks.clear();
        kit::testing::pumpUntil([] {
            return kit::RunLoop::main().externalWorkInFlight() == 0 && kit::RunLoop::main().pendingWorkCount() == 0;
        });
        kit::testing::pumpUntil([] { return false; }, 0.2); // cancelled operations end on their threads
        kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
        kit::net::closeIdleConnections();
        m_server.stop();
        HVTaskStoreQueue::getSharedInstance().close();
        KitTest::TearDown();
    }

    static std::shared_ptr<TaskParam> downloadParam(const std::string& remote, const std::string& local,
        std::int64_t blockSize, std::int64_t threads = 1)
    {
        auto param = TaskParam::createDownloadTaskParam(false, remote, local);
        param->setSrc_path_type(std::string("self"));
        param->setBlock_size(blockSize);
        param->setMax_thread_size(threads);
        return param;
    }
    std::shared_ptr<HVTask> downloadTask(const std::string& remote, const std::string& local, std::int64_t blockSize,
        std::int64_t threads = 1)
    {
        return keep(HVTask::createWithTaskParam(downloadParam(remote, local, blockSize, threads), 0, m_param, nullptr));
    }
    // Where one case of a test downloads to: "/Docs/<stem>-<round>.bin" on the server into a
    // folder of its own, "<home>/<stem>-<round>", under the same name.
    struct CaseFiles {
        std::string name;
        std::string remote;
        std::string folder;
        std::string target;
    };
    CaseFiles caseFiles(const std::string& stem, int round) const
    {
        CaseFiles files;
        files.name = stem + "-" + std::to_string(round) + ".bin";
        files.remote = "/Docs/" + files.name;
        files.folder = local(stem + "-" + std::to_string(round));
        files.target = files.folder + "/" + files.name;
        return files;
    }
    // A download restored as a run stopped half-way left it: its row names `partial` (a name of
    // a partial file beside `target`) and says the first block is done, and that file holds the
    // server's first block, then bytes of no use up to the file's size. Not kept by the fixture.
    std::shared_ptr<HVTask> halfWayDownload(const std::string& remote, const std::string& target, const std::string& partial,
        std::int64_t blockSize, std::int64_t threads = 1)
    {
        auto bytes = serverBytes(remote);
        auto size = std::int64_t(bytes.size());
        auto done = std::min(size, blockSize);
        writeFile(partial, bytes.substr(0, std::size_t(done)) + std::string(std::size_t(size - done), 'x'));
        auto stats = TaskStats::create();
        stats->setTask_id(remote);
        stats->setDirection(1);
        stats->setSrc_path(remote);
        stats->setDst_path(partial);
        stats->setRev(std::to_string(m_server.state().node("self", remote)->version));
        stats->setTask_state(HVTask::Paused);
        stats->setPrecalc_total_bytes(size);
        auto bits = kit::MutableArray::create();
        for (std::int64_t offset = 0; offset < size; offset += blockSize)
            bits->append(offset == 0);
        return HVTask::createWithTaskParam(downloadParam(remote, target, blockSize, threads), bits, stats, m_param, nullptr);
    }
    std::shared_ptr<HVTask> uploadTask(const std::string& local, const std::string& remote, std::int64_t blockSize,
        std::int64_t threads = 1)
    {
        auto param = TaskParam::createUploadTaskParam(false, local, remote);
        param->setDst_path_type(std::string("self"));
        param->setBlock_size(blockSize);
        param->setMax_thread_size(threads);
        return keep(HVTask::createWithTaskParam(param, 0, m_param, nullptr));
    }
    std::shared_ptr<HVTask> keep(std::shared_ptr<HVTask> task)
    {
        m_tasks.push_back(task);
        return task;
    }
    static bool ended(const HVTask& task)
    {
        auto state = task.getTaskState();
        return state == HVTask::Finished || state == HVTask::Failed;
    }
    // Starts the task as the manager does and turns the run loop until it has ended.
    std::int32_t runToEnd(const std::shared_ptr<HVTask>& task, double limit = 30)
    {
        task->prepareTask();
        task->run();
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, limit));
        return task->getTaskState();
    }

    std::vector<fake::ReceivedRequest> receivedUnder(const std::string& prefix) const
    {
        std::vector<fake::ReceivedRequest> matching;
        for (auto& request : m_server.received()) {
            if (request.path.starts_with(prefix))
                matching.push_back(request);
        }
        return matching;
    }
    std::string serverBytes(const std::string& path)
    {
        auto node = m_server.state().node("self", path);
        EXPECT_TRUE(node.has_value());
        if (!node)
            return {};
        std::string bytes(std::size_t(node->size), '\0');
        m_server.state().readContent(*node, 0, bytes.data(), bytes.size());
        return bytes;
    }
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // How many times `part` occurs in `text`.
    static std::size_t countLines(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
    static void writeFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    static std::string randomBytes(std::size_t size, unsigned seed)
    {
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (auto& c : bytes)
            c = char(random());
        return bytes;
    }
    std::string local(const std::string& name) const { return homePath() + "/" + name; }
    // The names in `folder`, sorted (none when it is missing).
    static std::vector<std::string> namesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The download partial files in `folder`.
    static std::vector<std::string> partialFilesIn(const std::string& folder)
    {
        std::vector<std::string> partials;
        for (const auto& name : namesIn(folder)) {
            if (HVTask::isPartialFileOf(folder + "/" + name, folder + "/a target"))
                partials.push_back(name);
        }
        return partials;
    }
    // Whether this process holds `path` open (also once it was removed or replaced).
    static bool isOpenHere(const std::string& path)
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            std::error_code linkError;
            auto opened = std::filesystem::read_symlink(entry.path(), linkError).string();
            if (!linkError && (opened == path || opened == path + " (deleted)"))
                return true;
        }
        return false;
    }
    // The partial file of a download under way, once the task has made it.
    std::string partialFileOf(const HVTask& task)
    {
        std::string partial;
        EXPECT_TRUE(kit::testing::pumpUntil([&] {
            partial = task.getDstPath().value_or("");
            return partial != task.getTargetPath().value_or("") && std::filesystem::exists(partial);
        }, 20));
        return partial;
    }

    fake::FakeServer m_server;
    std::shared_ptr<NetworkParam> m_param;
    std::vector<std::shared_ptr<HVTask>> m_tasks;
};
