/*
 * Test fixture for the transfer engine: each test runs against a started fake server seeded with
 * demo data, signs in as the demo account and builds the network parameter from the session it
 * gets. SetUp lowers the engine's shared block settings and TearDown puts the saved values back,
 * so tests run with small blocks and later tests see the originals. Helpers build task records,
 * run a task by turning the run loop, and read what the server stored or was asked for.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/records/server_records.h"
#include "core/settings/hv_config.h"
#include "engine/hv_task_helper.h"
#include "engine/hv_transfer_task.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"
#include "store/engine_config.h"

// A signed-in session against the fake server, small blocks, and helpers to run tasks.
class EngineTest : public kit::testing::KitTest {
protected:
    // Block sizes set on the engine for each test: 262144 bytes down and 131072 up, so files of a
    // few hundred KiB already span several blocks.
    static constexpr std::int64_t kDownloadBlock = 256 * 1024;
    static constexpr std::int64_t kUploadBlock = 128 * 1024;
    // Value set as the engine's max block count for the length of each test.
    static constexpr std::int64_t kBlocksAtOnce = 4;
    static constexpr const char* kDownloadRoute = "/v2/dl_router/nimbrel*";

    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        // Seeded before start, so the demo account and its files exist when the first request
        // arrives.
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
        ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& model) { model.setLang(std::string("2")); }));
        auto signer = HVNewSeverApi::createWithServer(m_server.baseUrl(), m_server.baseUrl());
        // A fatal failure in SetUp keeps the test body from running, so no test runs without a
        // signed-in session.
        ASSERT_EQ(signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt)->errorInfo, nullptr);
        // A missing session id becomes an empty string instead of throwing.
        m_param = NetworkParam::createWithServer(m_server.baseUrl(), m_server.baseUrl(), signer->sessionid.value_or(""));
        auto config = EngineConfig::enginConfig();
        // Saved before the setters below, in the order max block count, download size, upload
        // size, which TearDown restores by index.
        m_savedConfig = { config->maxBlockCount(), config->downloadBlockSize(), config->uploadBlockSize() };
        config->setMaxBlockCount(kBlocksAtOnce);
        config->setDownloadBlockSize(kDownloadBlock);
        config->setUploadBlockSize(kUploadBlock);
    }
    void TearDown() override
    {
        // Releases the fixture's references to its tasks before the block settings are put back.
        m_tasks.clear();
        auto config = EngineConfig::enginConfig();
        config->setMaxBlockCount(m_savedConfig[0]);
        config->setDownloadBlockSize(m_savedConfig[1]);
        config->setUploadBlockSize(m_savedConfig[2]);
        // Late replies of cancelled blocks come back to the main queue; let them land.
        kit::testing::pumpUntil([] { return false; }, 0.2);
        // Closed before the server stops, so no idle connection to it is reused by a later test.
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }

    // Builds a download record in the "self" space with an empty source; the direction defaults to
    // preview.
    std::shared_ptr<HVTaskInfo> downloadRecord(const std::string& path, HVTransferDirection direction = HVTransferDirectionPreview)
    {
        auto record = HVTaskInfo::create();
        record->direction = direction;
        record->path = path;
        record->path_type = "self";
        record->from = "";
        return record;
    }
    std::shared_ptr<HVTaskInfo> uploadRecord(const std::string& localPath, const std::string& remotePath)
    {
        auto record = HVTaskInfo::create();
        record->direction = HVTransferDirectionUpload;
        record->localPath = localPath;
        record->path = remotePath;
        record->path_type = "self";
        return record;
    }
    // A task over the record, reporting into `reports`.
    std::shared_ptr<HVTransferTask> makeTask(std::shared_ptr<HVTaskInfo> record)
    {
        // The task is kept in m_tasks, so it lives past this call until TearDown clears the list.
        auto task = HVTransferTask::create();
        task->initDownloadTask(std::move(record));
        task->setNetworkParam(m_param);
        // The callback captures this, so it relies on the fixture outliving the task.
        task->setDownloadTaskProgress([this](const std::shared_ptr<HVTaskInfo>&) { ++m_reports; });
        m_tasks.push_back(task);
        return task;
    }
    static bool ended(const HVTransferTask& task)
    {
        auto state = task.taskInfo()->task_state;
        // Both checks are needed: a terminal state does not count while the task still runs, and a
        // stopped task in any other state, such as paused, has not ended.
        return !task.isRunning() && (state == HVTaskStateFinished || state == HVTaskStateFailed);
    }
    // Starts the task and turns the run loop until it has finished or failed.
    HVTaskState runToEnd(const std::shared_ptr<HVTransferTask>& task, kit::Seconds limit = 60)
    {
        task->start();
        // EXPECT rather than ASSERT: on timeout the failure is recorded and the current,
        // non-terminal state is still returned.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, limit));
        return task->taskInfo()->task_state;
    }

    std::string serverBytes(const std::string& path)
    {
        auto node = m_server.state().node("self", path);
        EXPECT_TRUE(node.has_value());
        // A missing node fails the expectation and yields an empty string, so later comparisons
        // fail instead of reading from nothing.
        std::string bytes(node ? std::size_t(node->size) : 0, '\0');
        if (node) // generated or uploaded
            m_server.state().readContent(*node, 0, bytes.data(), bytes.size());
        return bytes;
    }
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void writeFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    static std::string randomBytes(std::size_t size, unsigned seed)
    {
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        // The same seed gives the same bytes; each char keeps the low byte of one 32-bit draw.
        for (auto& c : bytes)
            c = char(random());
        return bytes;
    }
    std::vector<fake::ReceivedRequest> receivedUnder(const std::string& prefix) const
    {
        std::vector<fake::ReceivedRequest> matching;
        for (auto& request : m_server.received()) {
            // Plain prefix match on the request path.
            if (request.path.starts_with(prefix))
                matching.push_back(request);
        }
        return matching;
    }
    // The first byte of each range asked for by block downloads (of one file, or of any).
    std::multiset<std::int64_t> requestedOffsets(const std::string& path = {}) const
    {
        std::multiset<std::int64_t> offsets;
        // With an empty path this covers block downloads of every file; duplicates are kept, so a
        // block fetched twice counts twice.
        for (auto& request : receivedUnder("/v2/dl_router/nimbrel" + path)) {
            auto range = request.header("Range");
            // Parses the number after '=' up to the first non-digit: a Range of
            // bytes=262144-524287 gives 262144.
            offsets.insert(std::stoll(range.substr(range.find('=') + 1)));
        }
        return offsets;
    }
    static std::set<std::int64_t> doneOffsets(const HVTaskInfo& record)
    {
        std::set<std::int64_t> offsets;
        // A record without fileBits gives an empty set.
        for (std::size_t i = 0; record.fileBits && i < record.fileBits->count(); ++i) {
            // Block i starts at i times the record's block size: with 262144-byte blocks, block 2
            // starts at 524288.
            if (HVTaskHelper::isBlockDone(record.fileBits->objectAt(i)))
                offsets.insert(std::int64_t(i) * record.block_size);
        }
        return offsets;
    }

    // Started in SetUp and stopped in TearDown; every test's requests go to it.
    fake::FakeServer m_server;
    std::shared_ptr<NetworkParam> m_param;
    std::vector<std::shared_ptr<HVTransferTask>> m_tasks;
    // Number of progress callbacks from tasks made by makeTask.
    int m_reports { 0 };

private:
    // Engine block settings as found before SetUp changed them.
    std::array<std::int64_t, 3> m_savedConfig {};
};
