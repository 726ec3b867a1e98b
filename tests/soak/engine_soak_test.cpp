/*
 * Drives the transfer manager through long randomized rounds against the fake server, then checks
 * the end state byte by byte and row by row. Each round adds a batch of uploads and downloads and
 * arms a few random faults. It mixes in pauses, resumes, deletes and releases of held replies, may
 * restart the database layer, and then resumes whatever paused or failed. Every random draw comes
 * from one mt19937_64, so the printed seed fixes the sequence of draws. The Transfer records hold
 * what each transfer must end as; the final checks compare them with server bytes, local files,
 * listed entries and stored rows.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "engine/transfer_manager_test_support.h"
#include "kit/crypto/digest.h"

// Many transfers through the first engine's managers, with random faults, pauses, resumes,
// deletes and restarts, then a look at every byte and every row. The seed is printed; set
// TOLVAR_SOAK_SEED to replay a run, TOLVAR_SOAK_TRANSFERS to change its length.
namespace {

std::uint64_t envNumber(const char* name, std::uint64_t fallback)
{
    // An unset or empty variable gives the fallback; otherwise the text is read as a decimal
    // number.
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class EngineSoak : public TransferManagerTest {
protected:
    // What one transfer must end as. `deleted` is set only when the manager accepted the delete;
    // from then on the transfer must leave no row, list entry or partial download.
    struct Transfer {
        std::string id;
        bool upload { false };
        std::string remote;
        std::string local; // the upload's source
        std::string sha;   // of the content that must arrive
        bool deleted { false };
    };

    void SetUp() override
    {
        TransferManagerTest::SetUp();
        auto config = EngineConfig::enginConfig();
        // With 64 KiB blocks a 5 MiB file takes 80 block requests, which gives faults and pauses
        // many points to land between.
        config->setDownloadBlockSize(kBlock);
        config->setUploadBlockSize(kBlock);
        HVTaskOperation::setStallLimit({ 2, 1 });
        // Keeps the last state reported for each task id. The final checks require it to be
        // finished, not just the stored row.
        m_onReport = [this](const HVTaskInfo& record) { m_lastReport[record.taskId.value_or("")] = record.task_state; };
    }
    void TearDown() override
    {
        HVTaskOperation::setStallLimit(HVTaskOperation::kDefaultStallLimit);
        TransferManagerTest::TearDown();
    }

    std::int64_t randomSize()
    {
        // Six draws in ten give 0 to one full block (65536 included), three give under eight
        // blocks, and one gives under 5 MiB (5 << 20 = 5242880). So empty and one-block files come
        // up often.
        int kind = int(m_random() % 10);
        if (kind < 6)
            return std::int64_t(m_random() % (kBlock + 1)); // 0 B to one block
        if (kind < 9)
            return std::int64_t(m_random() % (8 * kBlock));
        return std::int64_t(m_random() % (5 << 20)); // up to 5 MiB
    }
    static std::string sha(const std::string& bytes) { return kit::crypto::sha256Hex(bytes); }

    // One fault of a random kind on a random route, for a few requests.
    void addRandomFault()
    {
        static const char* routes[] = { "/v2/dl_router/nimbrel*", "/v2/chunked_upload", "/v2/commit_chunked_upload/commit/nimbrel*",
            "/v2/metadata/nimbrel*" };
        fake::Fault fault;
        fault.path = routes[m_random() % std::size(routes)];
        // skip lets the first 0 to 19 matching requests through, and times then limits the fault
        // to 1 to 3 requests.
        fault.skip = int(m_random() % 20);
        fault.times = 1 + int(m_random() % 3);
        switch (m_random() % 8) {
        case 0:
            fault.kind = fake::Fault::Kind::Status;
            fault.status = m_random() % 2 ? 500 : 503;
            break;
        case 1:
            fault.kind = fake::Fault::Kind::DropAfter;
            fault.bytes = m_random() % 400;
            break;
        case 2:
            fault.kind = fake::Fault::Kind::Delay;
            fault.seconds = 0.05 + double(m_random() % 100) / 1000;
            break;
        case 3:
            fault.kind = fake::Fault::Kind::Hold;
            break;
        case 4:
            fault.kind = fake::Fault::Kind::CutShort;
            fault.bytes = m_random() % 5000;
            break;
        case 5:
            fault.kind = fake::Fault::Kind::IgnoreRange;
            // Ignoring a Range header only bears on downloads, so this kind is always moved onto
            // the download route.
            fault.path = routes[0];
            break;
        case 6:
            fault.kind = fake::Fault::Kind::ExpireSession;
            break;
        default:
            fault.kind = fake::Fault::Kind::DropAfter;
            fault.bytes = 17; // just the status line
            break;
        }
        m_server.addFault(fault);
        ++m_faults;
    }

    void restart()
    {
        // Closes the database and resets the operations' shared state. It then installs network
        // parameters rebuilt from the same server, file server and session, so transfers must
        // carry on from what was stored.
        store::DatabaseQueue::shared().close();
        HVDBOperationBase::resetSharedStateForTesting();
        HVTransferManager::setNetworkParam(NetworkParam::createWithServer(m_param->server(), m_param->fileServer(), m_param->sessionId()));
        ++m_restarts;
    }

    // Needs a non-empty m_transfers, since the index is taken modulo its size; randomAction checks
    // this first.
    Transfer& pick() { return m_transfers[m_random() % m_transfers.size()]; }

    // A random thing a user (or the system) does now.
    void randomAction()
    {
        if (m_transfers.empty())
            return;
        auto& transfer = pick();
        if (transfer.deleted)
            return;
        // Of ten draws, three pause, four resume, one may delete and two release held replies. A
        // delete is tried on only a quarter of its draws, with a random second argument.
        switch (m_random() % 10) {
        case 0:
        case 1:
        case 2:
            HVTransferManager::pauseTransfer(transfer.id);
            ++m_pauses;
            break;
        case 3:
        case 4:
        case 5:
        case 6:
            HVTransferManager::resumeTransfer(transfer.id);
            ++m_resumes;
            break;
        case 7:
            if (m_random() % 4 == 0 && HVTransferManager::deleteTransfer(transfer.id, m_random() % 2)) {
                transfer.deleted = true;
                ++m_deletes;
            }
            break;
        default:
            m_server.releaseHeld();
            break;
        }
    }

    void addTransfer()
    {
        Transfer transfer;
        auto number = std::to_string(m_transfers.size());
        auto size = randomSize();
        // One transfer in three is an upload. An upload's checksum comes from the bytes written as
        // its source, a download's from the bytes the server will serve, both before the manager
        // gets the request.
        transfer.upload = m_random() % 3 == 0;
        if (transfer.upload) {
            transfer.remote = "/soak/up" + number + ".bin";
            transfer.local = kit::AppHome::documents() + "/source" + number + ".bin";
            auto bytes = randomBytes(std::size_t(size), unsigned(m_random()));
            writeFile(transfer.local, bytes);
            transfer.sha = sha(bytes);
            transfer.id = HVTransferManager::addFile(uploadRequest(transfer.local, transfer.remote)).value_or("");
        } else {
            transfer.remote = "/soak/down" + number + ".bin";
            m_server.state().addFile("self", transfer.remote, size);
            transfer.sha = sha(serverBytes(transfer.remote));
            transfer.id = HVTransferManager::addFile(downloadRequest(transfer.remote)).value_or("");
        }
        // A failed ASSERT only returns from addTransfer; the test checks HasFatalFailure after
        // each call to stop the run.
        ASSERT_FALSE(transfer.id.empty());
        m_transfers.push_back(std::move(transfer));
    }

    // The listed state of every transfer, by id (one pass over the lists).
    static std::map<std::string, HVTaskState> states()
    {
        std::map<std::string, HVTaskState> all;
        // An id found in more than one list keeps the state from the last list read.
        for (int direction = 0; direction < 4; ++direction) {
            for (auto& record : HVTransferManager::getTranferList(direction))
                all[record->taskId.value_or("")] = record->task_state;
        }
        return all;
    }
    bool allEnded() const
    {
        // Paused and failed count as ended because the round resumes them next; empty lists also
        // count as ended.
        for (auto& [id, state] : states()) {
            if (state != HVTaskStateFinished && state != HVTaskStateFailed && state != HVTaskStatePaused)
                return false;
        }
        return true;
    }
    std::size_t unfinished() const
    {
        std::size_t count = 0;
        for (auto& [id, state] : states())
            count += state != HVTaskStateFinished;
        return count;
    }

    static constexpr std::int64_t kBlock = 64 * 1024;
    std::mt19937_64 m_random;
    std::vector<Transfer> m_transfers;
    std::map<std::string, HVTaskState> m_lastReport;
    std::size_t m_faults { 0 }, m_restarts { 0 }, m_pauses { 0 }, m_resumes { 0 }, m_deletes { 0 };
};

TEST_F(EngineSoak, ThousandsOfTransfersUnderFaultsKeepEveryByteAndRow)
{
    // The seed is printed and flushed before any draw, so it shows even when the run stops
    // abruptly.
    const auto seed = envNumber("TOLVAR_SOAK_SEED", std::random_device {}());
    const auto total = envNumber("TOLVAR_SOAK_TRANSFERS", 1000);
    std::printf("engine soak: seed %llu (TOLVAR_SOAK_SEED=%llu replays it), %llu transfers\n", (unsigned long long)seed,
        (unsigned long long)seed, (unsigned long long)total);
    std::fflush(stdout);
    m_random.seed(seed);
    auto started = std::chrono::steady_clock::now();
    m_server.state().addFolder("self", "/soak");

    // Rounds: a batch of transfers under random faults and user actions, then a possible restart.
    while (m_transfers.size() < total) {
        // Each batch has 10 to 39 transfers, cut to what remains: with 1000 in total and 995
        // added, the batch is 5.
        auto batch = std::min<std::uint64_t>(total - m_transfers.size(), 10 + m_random() % 30);
        // The bound is drawn again at each check, so a round arms between two and seven faults.
        for (int i = 0; i < 2 + int(m_random() % 6); ++i)
            addRandomFault();
        for (std::uint64_t i = 0; i < batch; ++i) {
            addTransfer();
            if (HasFatalFailure())
                return;
        }
        // Random moments while they run.
        for (int step = 0; step < 40 && !allEnded(); ++step) {
            // The condition never holds, so each step waits its full 0 to 0.04; the steps stop
            // early once every listed transfer has ended.
            kit::testing::pumpUntil([] { return false; }, 0.01 * double(m_random() % 5));
            if (m_random() % 3 == 0)
                randomAction();
        }
        m_server.releaseHeld();
        if (m_random() % 4 == 0) {
            restart();
        }
        // Faults are cleared and held replies released again, so the resumes below meet a server
        // that answers every request.
        m_server.clearFaults();
        m_server.releaseHeld();
        // What is paused or failed is resumed (the user retries); the queue works through it.
        for (auto& transfer : m_transfers) {
            auto state = stateOf(transfer.id);
            if (!transfer.deleted && (state == HVTaskStatePaused || state == HVTaskStateFailed))
                HVTransferManager::resumeTransfer(transfer.id);
        }
        // The result is not checked: a round that does not settle in time moves on, and later
        // rounds or the final retries take over.
        kit::testing::pumpUntil([&] { return allEnded(); }, 60);
    }

    // The end: no faults; retry until everything has finished.
    m_server.clearFaults();
    // At most 20 fault-free rounds. Only transfers that are neither deleted nor finished, waiting
    // or transferring are resumed, so running work is left alone.
    for (int round = 0; round < 20 && unfinished() > 0; ++round) {
        m_server.releaseHeld();
        for (auto& transfer : m_transfers) {
            auto state = stateOf(transfer.id);
            if (!transfer.deleted && state != HVTaskStateFinished && state != HVTaskStateWaiting && state != HVTaskStateTransferring)
                HVTransferManager::resumeTransfer(transfer.id);
        }
        kit::testing::pumpUntil([&] { return unfinished() == 0; }, 60);
    }
    kit::testing::pumpUntil([] { return false; }, 0.3);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Every byte.
    std::size_t finished = 0, deleted = 0;
    for (auto& transfer : m_transfers) {
        SCOPED_TRACE(transfer.remote);
        if (transfer.deleted) {
            ++deleted;
            if (!transfer.upload) {
                // A deleted download must leave no partial file, whichever value the delete's
                // second argument had.
                EXPECT_FALSE(std::filesystem::exists(HVTaskHelper::partialFilePath(localTarget(transfer.remote))));
            }
            continue;
        }
        // The first transfer that has not finished ends the test, with the seed in the message for
        // replay.
        ASSERT_EQ(stateOf(transfer.id), HVTaskStateFinished) << "seed " << seed;
        ++finished;
        if (transfer.upload) {
            EXPECT_EQ(sha(serverBytes(transfer.remote)), transfer.sha) << "seed " << seed;
        } else {
            EXPECT_EQ(sha(readFile(localTarget(transfer.remote))), transfer.sha) << "seed " << seed;
            EXPECT_FALSE(std::filesystem::exists(HVTaskHelper::partialFilePath(localTarget(transfer.remote))));
        }
    }

    // Every row and list entry: each live transfer once, nothing else, all agreeing.
    std::map<std::string, int> listed, stored;
    for (int direction = 0; direction < 4; ++direction) {
        for (auto& record : HVTransferManager::getTranferList(direction))
            ++listed[record->taskId.value_or("")];
    }
    for (auto& record : storedRecords())
        ++stored[record->taskId.value_or("")];
    // Nothing else is listed or stored.
    EXPECT_EQ(listed.size(), finished);
    EXPECT_EQ(stored.size(), finished);
    for (auto& transfer : m_transfers) {
        SCOPED_TRACE(transfer.remote);
        int expected = transfer.deleted ? 0 : 1;
        EXPECT_EQ(listed[transfer.id], expected) << "seed " << seed;
        EXPECT_EQ(stored[transfer.id], expected) << "seed " << seed;
        if (transfer.deleted)
            continue;
        auto row = storedRecord(transfer.id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->task_state, HVTaskStateFinished) << "seed " << seed;
        EXPECT_EQ(m_lastReport[transfer.id], HVTaskStateFinished) << "seed " << seed;
        // An upload's row must still point at its source file, and a download's at the file it
        // wrote.
        const auto& file = transfer.upload ? row->localPath : row->downloadPath;
        EXPECT_TRUE(file && std::filesystem::exists(*file)) << "a row points at a missing file";
    }

    // The counters only feed this summary; the seed is repeated so a run can be replayed from its
    // last line.
    std::printf("engine soak: seed %llu, %zu transfers (%zu finished, %zu deleted), %zu faults, %zu restarts, %zu pauses, "
                "%zu resumes, %.1f s\n",
        (unsigned long long)seed, m_transfers.size(), finished, deleted, m_faults, m_restarts, m_pauses, m_resumes, seconds);
}

}
