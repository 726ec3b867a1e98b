#include "engine/hv_task_operation.h"
#include "engine_test_support.h"

namespace {

// A short stall limit, so that a stalled block ends within a fraction of a second.
class Stall : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        m_saved = HVTaskOperation::stallLimit();
        HVTaskOperation::setStallLimit({ 0.5, 16 * 1024 });
    }
    void TearDown() override
    {
        HVTaskOperation::setStallLimit(m_saved);
        m_server.releaseHeld();
        EngineTest::TearDown();
    }
    HVTaskOperation::StallLimit m_saved {};
};

TEST_F(Stall, AStalledBlockIsRetriedThenFailsTheTask)
{
    auto local = kit::AppHome::tmp() + "/slow-up.bin";
    writeFile(local, randomBytes(std::size_t(kUploadBlock / 2), 31));
    struct Case {
        const char* name;
        fake::Fault fault;
        bool upload;
        std::int64_t blocks;
        HVTaskState end;
        std::size_t fewestRequests, mostRequests;
    };
    const Case cases[] = {
        { "a download block dripping once", { .kind = fake::Fault::Kind::Drip, .method = "GET", .path = kDownloadRoute, .seconds = 0.02 },
            false, 3, HVTaskStateFinished, 4, 12 },
        { "a download block always dripping",
            { .kind = fake::Fault::Kind::Drip, .method = "GET", .path = kDownloadRoute, .times = -1, .seconds = 0.02 }, false,
            1, HVTaskStateFailed, 4, 4 },
        { "a chunk never answered", { .kind = fake::Fault::Kind::Hold, .method = "POST", .path = "/v2/chunked_upload", .times = -1 },
            true, 1, HVTaskStateFailed, 2, 4 },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own each time: a finished copy would end the next download at once.
        auto remote = "/slow" + std::to_string(round++) + ".bin";
        m_server.state().addFile("self", remote, c.blocks * kDownloadBlock);
        m_server.releaseHeld();
        m_server.clearFaults();
        m_server.clearReceived();
        m_server.addFault(c.fault);
        auto task = makeTask(c.upload ? uploadRecord(local, "/slow-up.bin") : downloadRecord(remote));
        auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(runToEnd(task, 20), c.end);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        auto requests = receivedUnder(c.upload ? "/v2/chunked_upload" : "/v2/dl_router/nimbrel" + remote);
        // Retried, and never past the retries a block has (a slow query under load may use one).
        EXPECT_GE(requests.size(), c.fewestRequests);
        EXPECT_LE(requests.size(), c.mostRequests);
        if (c.end == HVTaskStateFinished) {
            EXPECT_TRUE(readFile(task->taskInfo()->downloadPath.value_or("")) == serverBytes(remote));
        }
    }
}

}
