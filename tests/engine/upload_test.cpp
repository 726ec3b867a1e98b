/*
 * Tests the engine's upload task against the fake server. Each test writes a local file of random
 * bytes, runs an upload task until it ends, and then checks three things: which requests the
 * server received, what file the server assembled, and what the task recorded. Fixture helpers can
 * put blocks into the server's store ahead of time, so a test controls which blocks the server
 * asks for. Injected status errors and dropped connections on the chunk and commit endpoints test
 * retries, the failed state, and rerunning the same task. Loop cases clear the server's file,
 * faults and request log first, so counts belong to one case only.
 */
#include <filesystem>

#include "engine/hv_session_manager.h"
#include "engine_test_support.h"
#include "kit/crypto/digest.h"
#include "kit/media/photo_library.h"

namespace {

// Helpers over EngineTest's m_server, the fake server the upload tasks talk to, for preparing
// local files and for seeding and reading the server's block store.
class Upload : public EngineTest {
protected:
    // A local file of `blocks` upload blocks and a little more.
    std::string makeLocalFile(const std::string& name, int blocks, unsigned seed)
    {
        // The extra 777 bytes always leave a partial last block: 4 blocks give 5 block hashes, and
        // 0 blocks give a single 777-byte block.
        auto bytes = randomBytes(std::size_t(blocks * kUploadBlock + 777), seed);
        auto path = kit::AppHome::tmp() + "/" + name;
        writeFile(path, bytes);
        return path;
    }
    void giveServerBlock(const std::string& bytes)
    {
        // The bytes go through a fresh spool file and are then stored under their own SHA-256, the
        // same path a received chunk takes. A missing Refusal means the block is now in the store,
        // so the server will not ask the task for it.
        auto spool = m_server.state().spoolPath();
        writeFile(spool, bytes);
        ASSERT_FALSE(m_server.state().storeBlock(spool, kit::crypto::sha256Hex(bytes)).has_value());
    }
    std::string uploadedContent(const std::string& path)
    {
        // Gives an empty string when no node exists at the path. Otherwise it reads the node's
        // full size from offset 0, which for an uploaded file comes from its stored blocks in
        // commit order.
        auto node = m_server.state().node("self", path);
        if (!node)
            return {};
        std::string bytes(std::size_t(node->size), '\0');
        m_server.state().readContent(*node, 0, bytes.data(), bytes.size());
        return bytes;
    }
};

TEST_F(Upload, SendsOnlyTheBlocksTheServerLacksAndCommitsThemInOrder)
{
    auto local = makeLocalFile("half.bin", 4, 11);
    auto bytes = readFile(local);
    std::vector<std::string> hashes;
    // Cuts the file the way the engine is expected to, kUploadBlock bytes at a time with a short
    // tail: 4 full blocks plus 777 bytes give 5 hashes.
    for (std::size_t offset = 0; offset < bytes.size(); offset += kUploadBlock)
        hashes.push_back(kit::crypto::sha256Hex(std::string_view(bytes).substr(offset, kUploadBlock)));
    ASSERT_EQ(hashes.size(), 5u);
    // Blocks 0, 2 and 4 are already on the server, so only blocks 1 and 3 should be posted.
    giveServerBlock(bytes.substr(0, kUploadBlock));
    giveServerBlock(bytes.substr(2 * kUploadBlock, kUploadBlock));
    giveServerBlock(bytes.substr(4 * kUploadBlock));

    auto task = makeTask(uploadRecord(local, "/half.bin"));
    ASSERT_EQ(runToEnd(task), HVTaskStateFinished);

    std::set<std::string> sent;
    // The set ignores the order the chunks arrived in; the size check below separately catches a
    // block that was posted twice.
    for (auto& request : receivedUnder("/v2/chunked_upload"))
        sent.insert(request.param("hash").value_or(""));
    EXPECT_EQ(sent, (std::set<std::string> { hashes[1], hashes[3] }));
    EXPECT_EQ(receivedUnder("/v2/chunked_upload").size(), 2u);
    auto commits = receivedUnder("/v2/commit_chunked_upload/commit/nimbrel/half.bin");
    ASSERT_EQ(commits.size(), 1u);
    std::vector<std::string> committed;
    // The commit names every block of the file as repeated hashes[] parameters in file order,
    // including the three the server already had.
    for (auto& [key, value] : commits[0].params()) {
        if (key == "hashes[]")
            committed.push_back(value);
    }
    EXPECT_EQ(committed, hashes);
    EXPECT_TRUE(uploadedContent("/half.bin") == bytes);
    // The transferred count covers the whole file, although only two of the five blocks were
    // actually posted.
    auto record = task->taskInfo();
    EXPECT_TRUE(record->rev.has_value() && !record->rev->empty());
    EXPECT_EQ(record->total_transferred_bytes, std::int64_t(bytes.size()));
}

TEST_F(Upload, CommitIsRetriedAndAResumeCanStillCommit)
{
    const std::string remote = "/commit.bin";
    auto local = makeLocalFile("commit.bin", 2, 12);
    struct Case {
        int failures;
        HVTaskState end;
        std::size_t attempts;
    };
    // Two failures are followed by a third, successful attempt; three failures use up all three
    // attempts and the task fails.
    const Case cases[] = { { 2, HVTaskStateFinished, 3 }, { 3, HVTaskStateFailed, 3 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failures << " failed commits");
        // Each case starts with no remote file, no faults and an empty request log, so the attempt
        // count belongs to this case alone.
        m_server.state().remove("self", remote, true);
        m_server.clearFaults();
        m_server.clearReceived();
        // An error reply is a failed commit, never a finished upload.
        m_server.addFault({ .kind = fake::Fault::Kind::Status, .method = "POST",
            .path = "/v2/commit_chunked_upload/commit/nimbrel" + remote, .times = c.failures, .status = 500 });
        auto task = makeTask(uploadRecord(local, remote));
        ASSERT_EQ(runToEnd(task), c.end);
        EXPECT_EQ(receivedUnder("/v2/commit_chunked_upload/commit/nimbrel" + remote).size(), c.attempts);
        // The fault was limited to c.failures replies and all of them are used, so rerunning the
        // same task meets a working commit and must still finish.
        if (c.end == HVTaskStateFailed) {
            EXPECT_FALSE(m_server.state().node("self", remote).has_value());
            ASSERT_EQ(runToEnd(task), HVTaskStateFinished) << "a resumed upload commits again";
        }
        EXPECT_TRUE(uploadedContent(remote) == readFile(local));
    }
}

TEST_F(Upload, ARefusedBlockIsNotCountedAsSent)
{
    struct Case {
        const char* name;
        int times;
        HVTaskState end;
    };
    // Two refusals are outlasted by the retries. The -1 case is the one named always refused, and
    // it must end Failed without a commit.
    const Case cases[] = { { "refused twice", 2, HVTaskStateFinished }, { "always refused", -1, HVTaskStateFailed } };
    unsigned seed = 13;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New bytes each time: a block the server stored once is never asked for again.
        auto local = makeLocalFile("refused.bin", 1, seed++);
        m_server.state().remove("self", "/refused.bin", true);
        m_server.clearFaults();
        m_server.clearReceived();
        m_server.addFault({ .kind = fake::Fault::Kind::Status, .method = "POST", .path = "/v2/chunked_upload",
            .times = c.times, .status = 500 });
        auto task = makeTask(uploadRecord(local, "/refused.bin"));
        ASSERT_EQ(runToEnd(task), c.end);
        bool committed = !receivedUnder("/v2/commit_chunked_upload/commit/nimbrel/refused.bin").empty();
        EXPECT_EQ(committed, c.end == HVTaskStateFinished);
        // Refused posts must not add to the transferred count, so it can never exceed the file
        // size.
        EXPECT_LE(task->taskInfo()->total_transferred_bytes, task->taskInfo()->fileSize);
    }
}

TEST_F(Upload, ALostConnectionDuringAChunkIsRetriedThenFailsTheTask)
{
    std::optional<bool> running;
    // Keeps the last value the engine reports through the running handler. The handler is cleared
    // at the end so later tests do not write into this local.
    HVEngineSeams::setTaskRunningHandler([&](bool value) { running = value; });
    struct Case {
        const char* name;
        int times;
        HVTaskState end;
        std::size_t chunkPosts;
    };
    // The query and the send share three retries: four posts at most.
    const Case cases[] = { { "lost once", 1, HVTaskStateFinished, 2 }, { "always lost", -1, HVTaskStateFailed, 4 } };
    unsigned seed = 21;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero full blocks: the whole file is one 777-byte chunk.
        auto local = makeLocalFile("lost.bin", 0, seed++);
        m_server.state().remove("self", "/lost.bin", true);
        m_server.clearFaults();
        m_server.clearReceived();
        // The connection closes in the middle of the reply's head: no status, a transport
        // failure (past the status line, so the network layer does not quietly resend it).
        m_server.addFault({ .kind = fake::Fault::Kind::DropAfter, .method = "POST", .path = "/v2/chunked_upload",
            .times = c.times, .bytes = 40 });
        auto task = makeTask(uploadRecord(local, "/lost.bin"));
        ASSERT_EQ(runToEnd(task, 30), c.end);
        EXPECT_EQ(receivedUnder("/v2/chunked_upload").size(), c.chunkPosts);
        EXPECT_FALSE(task->isRunning());
        if (c.end == HVTaskStateFinished) {
            EXPECT_TRUE(uploadedContent("/lost.bin") == readFile(local));
        } else {
            // The last report the engine made must be not running, even though the task ended in
            // failure.
            EXPECT_EQ(running, false) << "a failed upload still counts as running";
            EXPECT_FALSE(m_server.state().node("self", "/lost.bin").has_value());
            // A dropped chunk is not counted, so the total stays below the file size.
            EXPECT_LT(task->taskInfo()->total_transferred_bytes, task->taskInfo()->fileSize);
        }
    }
    HVEngineSeams::setTaskRunningHandler(nullptr);
}

TEST_F(Upload, AnEmptyFileCommitsAtOnceAndAMissingOneFails)
{
    auto empty = kit::AppHome::tmp() + "/empty.bin";
    // A zero-byte file has no blocks, so the commit is the only request and no chunk is posted.
    writeFile(empty, "");
    auto task = makeTask(uploadRecord(empty, "/empty.bin"));
    ASSERT_EQ(runToEnd(task), HVTaskStateFinished);
    EXPECT_TRUE(receivedUnder("/v2/chunked_upload").empty());
    ASSERT_TRUE(m_server.state().node("self", "/empty.bin").has_value());

    // The local path was never written, so the task must fail instead of committing an empty file.
    auto missing = makeTask(uploadRecord(kit::AppHome::tmp() + "/absent.bin", "/absent.bin"));
    EXPECT_EQ(runToEnd(missing), HVTaskStateFailed);
}

TEST_F(Upload, APhotoLibraryAssetIsSentInBlocksOfTheEngineSize)
{
    auto file = makeLocalFile("clip.mp4", 3, 14);
    // The asset's file has 3 full blocks plus 777 bytes, so reading it through the photo library
    // URL must still give exactly 4 chunk posts.
    kit::media::PhotoLibraryFixture fixture;
    kit::media::AssetFixture clip;
    clip.id = "clip-1";
    clip.type = kit::media::AssetType::Video;
    clip.file = file;
    fixture.assets.push_back(clip);
    ASSERT_TRUE(kit::media::PhotoLibrary::installFixture(fixture));
    auto url = kit::media::PhotoLibrary::assetURL("clip-1", "mp4");

    auto task = makeTask(uploadRecord(url, "/clip.mp4"));
    ASSERT_EQ(runToEnd(task), HVTaskStateFinished);
    EXPECT_EQ(receivedUnder("/v2/chunked_upload").size(), 4u);
    EXPECT_TRUE(uploadedContent("/clip.mp4") == readFile(file));

    // An id the fixture does not contain must fail the task.
    auto absent = makeTask(uploadRecord(kit::media::PhotoLibrary::assetURL("gone", "mp4"), "/gone.mp4"));
    EXPECT_EQ(runToEnd(absent), HVTaskStateFailed);
    // Installing an empty fixture removes clip-1 so later tests see no assets.
    ASSERT_TRUE(kit::media::PhotoLibrary::installFixture({}));
}

TEST(SessionManager, TheClientIdentityMustOpenWithItsPassphrase)
{
    // extractP12Data signals failure with a non-zero result, which data that is not a certificate
    // must give.
    EXPECT_NE(HVSessionManager::extractP12Data(kit::Data::fromString("not a certificate"), "secret"), 0);
    EXPECT_FALSE(HVSessionManager::useClientIdentity("/nonexistent/client.p12", "secret"));
}

}
