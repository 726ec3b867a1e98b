/*
 * Drives the server API object against a fake server, first checking the requests its builders
 * produce and then running full flows end to end. The flows cover chunked upload (hash query,
 * needed blocks, commit), ranged download, revision restore, share links, region lookup, push
 * registration, domain, mail, version and folder calls, whole-file puts and silent re-sign-in.
 * SetUp signs the demo account in once and keeps the session id and the CSRF token; the token ends
 * every expected URL or body. api() builds a fresh object bound to that session for each call.
 * Asynchronous calls are awaited by pumping the run loop until a callback sets a flag, and the
 * server's received requests are filtered by path to see what went over the wire.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_http_client.h"
#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "core/settings/hv_config.h"
#include "core/util/hv_util_hash.h"
#include "fake_server/fake_server.h"
#include "kit/crypto/digest.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"

namespace {

// A default value standing for an absent optional argument in the API calls.
const kit::Value none;
const kit::Text nil = std::nullopt;
// The block size the upload helper splits content into; tests size their data around it to get
// several blocks, the last one short.
constexpr std::size_t kBlock = 4 * 1024 * 1024;

class ApiTransfers : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
        // The language setting is fixed before any exchange; the expected Cookie headers below
        // carry the language that results.
        ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& model) { model.setLang(std::string("2")); }));
        auto signer = HVNewSeverApi::createWithServer(m_server.baseUrl(), m_server.baseUrl());
        // A failed sign-in would leave the session and token empty and break every later
        // expectation, so it stops setup here.
        ASSERT_EQ(signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, nil)->errorInfo, nullptr);
        m_session = signer->sessionid.value_or("");
        // The token is read from the network facade after sign-in; the builders append it as the
        // trailing S parameter.
        m_token = HVNetWork::shardstance()->csrfString().value_or("");
    }
    void TearDown() override
    {
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }

    std::shared_ptr<HVNewSeverApi> api() const
    {
        // A new object per call, each carrying the session recorded at setup, so no call relies on
        // state kept in another object.
        return HVNewSeverApi::createWithServer(m_server.baseUrl(), m_server.baseUrl(), m_session);
    }
    // Until every finished exchange has been handed back to the main queue and has run.
    static void drainMainLoop()
    {
        auto& loop = kit::RunLoop::main();
        // Both counts must reach zero, the work still running off the main queue and the work
        // queued on it, or a late callback could run after the test's locals are gone.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0; }));
    }
    std::vector<fake::ReceivedRequest> receivedTo(const std::string& path) const
    {
        std::vector<fake::ReceivedRequest> matching;
        for (auto& request : m_server.received()) {
            // Matches on the path alone, so query parameters play no part in which requests are
            // picked.
            if (request.path == path)
                matching.push_back(request);
        }
        return matching;
    }
    // The content hash the client computes for these bytes.
    static std::string clientHash(const std::string& bytes)
    {
        // The hash is computed from a file because the client's hash function takes a path; the
        // same temporary file is overwritten on every call.
        std::string path = kit::AppHome::tmp() + "/hash-me";
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return HVUtil::createFileHash(path).value_or("");
    }
    static std::vector<std::string> blocksOf(const std::string& bytes)
    {
        std::vector<std::string> blocks;
        // An input of 2 * kBlock + 1000003 bytes gives three blocks, two full and one of 1000003
        // bytes; an empty input gives none.
        for (std::size_t offset = 0; offset < bytes.size(); offset += kBlock)
            blocks.push_back(bytes.substr(offset, kBlock));
        return blocks;
    }
    static kit::Array hashesOf(const std::vector<std::string>& blocks)
    {
        kit::Array hashes;
        for (const auto& block : blocks)
            hashes.append(kit::Value(kit::crypto::sha256Hex(block)));
        return hashes;
    }
    static std::string randomBytes(std::size_t size, unsigned seed)
    {
        // Seeded, so each test gets the same bytes on every run; each generated number is cut down
        // to one byte.
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (auto& c : bytes)
            c = char(random());
        return bytes;
    }

    // The upload as the engine drives it: query, the needed blocks, commit.
    std::shared_ptr<CommitResponse> upload(const std::string& path, const std::string& bytes, const kit::Value& parentRev,
        bool overwrite = false)
    {
        auto blocks = blocksOf(bytes);
        auto hashes = hashesOf(blocks);
        // The query names every block hash and answers with an upload id and the hashes the server
        // still lacks.
        auto query = api()->queryHash(kit::Value(hashes), m_server.baseUrl());
        EXPECT_EQ(query->errorInfo, nullptr);
        // A failed query ends the upload early and is handed back to the caller as it is.
        if (query->errorInfo)
            return query;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            bool needed = false;
            // A block is sent only when its hash is in the needed list; an absent list counts as
            // empty, which is how re-uploading known content sends no blocks.
            for (const auto& hash : query->neededBlock.value_or(kit::Array {}))
                needed = needed || hash == hashes[i];
            if (!needed)
                continue;
            bool done = false;
            // Blocks go out one at a time, each awaited with the longer limit of 30 before the
            // next; the error callback records a failure but still ends the wait.
            auto running = api()->uploadWithUploadId(query->uploadId, hashes[i], kit::Data::fromString(blocks[i]),
                m_server.baseUrl(), nullptr, [&](kit::net::Operation&, const kit::Value&) { done = true; },
                [&](kit::net::Operation&, const kit::Error& error) {
                    ADD_FAILURE() << error.message;
                    done = true;
                });
            EXPECT_TRUE(running);
            EXPECT_TRUE(kit::testing::pumpUntil([&] { return done; }, 30));
        }
        std::shared_ptr<CommitResponse> committed;
        // The commit names the path, the total size and every block hash in order, whether or not
        // the block was sent now; the parent revision and overwrite flag decide whether an
        // existing file may be replaced.
        api()->commitWithFileName(kit::Value(path), "self", none, none, std::int64_t(bytes.size()), overwrite, parentRev,
            kit::Value(hashes), m_server.baseUrl(), [&](std::shared_ptr<CommitResponse> r) { committed = std::move(r); });
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return committed != nullptr; }, 30));
        return committed;
    }

    fake::FakeServer m_server;
    std::string m_session;
    std::string m_token;
};

TEST_F(ApiTransfers, BuildersMakeTheRequestsTheEngineSends)
{
    auto a = api();
    struct Case {
        const char* name;
        kit::net::Request request;
        std::string method;
        std::string url; // server URL left out
        std::string range;
    };
    // The expected range is offset to offset plus length minus one: offset 0 with length 131072
    // gives 0-131071, and offset 262144 with length 1 gives 262144-262144.
    const std::vector<Case> cases = {
        { "block download", a->getdownloadFileRequest("/Documents/a b.txt", " 7 ", none, "ent", kit::Value(35), "", 0, 131072),
            "GET", "/v2/dl_router/nimbrel/Documents/a%20b.txt?prefix_neid=35&rev=7&path_type=ent&neid=&S=" + m_token,
            "bytes=0-131071" },
        { "block download of the root", a->getdownloadFileRequest("/", "  ", none, none, none, none, 262144, 1), "GET",
            "/v2/dl_router/nimbrel/?S=" + m_token, "bytes=262144-262144" },
        { "hash query of one text", a->getQueryHashRequest("h1", m_server.baseUrl()), "POST",
            "/v2/commit_chunked_upload/commit/nimbrel", "" },
        { "region lookup", a->getRegionGetRequest(), "GET", "/v2/region/get?S=" + m_token, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request.method, c.method);
        EXPECT_EQ(c.request.url, m_server.baseUrl() + c.url);
        EXPECT_EQ(c.request.headers.get("Range").value_or(""), c.range);
        // Both range headers must carry the same value, or both be missing, and every request
        // carries the session and language in one Cookie header.
        EXPECT_EQ(c.request.headers.get("x-tolvarws-range").value_or(""), c.range);
        EXPECT_EQ(c.request.headers.get("Cookie"), std::optional<std::string>("X-TOLVAR-SESS-ID=" + m_session + ";language=en;"));
    }

    struct Hashes {
        kit::Value hashes;
        std::string body;
    };
    // A single text, an array, an empty array and a value that is neither; the last two send only
    // the token.
    const Hashes queries[] = {
        { "h1", "hashes[]=h1&S=" + m_token },
        { kit::Array { "h1", "h2", "h3" }, "hashes[]=h1&hashes[]=h2&hashes[]=h3&S=" + m_token },
        { kit::Array {}, "S=" + m_token },
        { kit::Value(5), "S=" + m_token },
    };
    for (const auto& q : queries)
        EXPECT_EQ(a->getQueryHashRequest(q.hashes, m_server.baseUrl()).body.toString(), q.body);

    // Without a hash, or without data, the builder returns no request.
    EXPECT_FALSE(a->getUploadDataRequest("u1", none, kit::Data::fromString("x"), m_server.baseUrl()));
    EXPECT_FALSE(a->getUploadDataRequest("u1", "h", std::nullopt, m_server.baseUrl()));
    auto chunk = a->getUploadDataRequest("u1", "h", kit::Data::fromString("block"), m_server.baseUrl());
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->method, "POST");
    EXPECT_EQ(chunk->url, m_server.baseUrl() + "/v2/chunked_upload?upload_id=u1&hash=h&offset=0&S=" + m_token);
    EXPECT_EQ(chunk->body.toString(), "block");
    // Only the length header is set for a block body; no content type or user agent is added.
    EXPECT_EQ(chunk->headers.get("Content-Length"), std::optional<std::string>("5"));
    EXPECT_FALSE(chunk->headers.get("Content-Type"));
    EXPECT_FALSE(chunk->headers.get("User-Agent"));

    // The commit sends all seven items, an absent parent revision as the empty text.
    auto commit = a->getCommitReuest("/Documents/n.bin", none, none, kit::Value(4), 12, true, none,
        kit::Array { "h1", "h2" }, m_server.baseUrl());
    EXPECT_EQ(commit.url, m_server.baseUrl() + "/v2/commit_chunked_upload/commit/nimbrel/Documents/n.bin");
    EXPECT_EQ(commit.body.toString(), "overwrite=true&parent_rev=&is_file_commit=true&path_type=&from=&prefix_neid=4"
                                      "&bytes=12&hashes[]=h1&hashes[]=h2&S=" + m_token);

    auto put = a->getPutFileRequest("/n.txt", none, none, "9", kit::Data::fromString("abc"), "3");
    EXPECT_EQ(put.method, "POST");
    // The absent path type becomes self, the absent origin is sent empty, and the parent revision
    // goes into the query.
    EXPECT_EQ(put.url, m_server.baseUrl() + "/v2/files/nimbrel/n.txt?path_type=self&from=&parent_rev=3&S=" + m_token);
    EXPECT_EQ(put.body.toString(), "abc");
}

TEST_F(ApiTransfers, AnUploadByHandGivesTheServerTheSameBytesAndHash)
{
    // Three blocks, so the upload sends three chunked requests before the commit.
    std::string bytes = randomBytes(2 * kBlock + 1000003, 7);
    auto committed = upload("/Documents/upload.bin", bytes, none);
    ASSERT_TRUE(committed);
    ASSERT_EQ(committed->errorInfo, nullptr);
    ASSERT_TRUE(committed->entry);
    // The server's file hash must equal the one the client computes, and its size must be the byte
    // count.
    EXPECT_EQ(committed->entry->fileHash, kit::Value(clientHash(bytes)));
    EXPECT_EQ(committed->entry->bytes, kit::Value(std::int64_t(bytes.size())));
    EXPECT_EQ(receivedTo("/v2/chunked_upload").size(), 3u);

    // The block download returns exactly the bytes uploaded.
    auto request = api()->getdownloadFileRequest("/Documents/upload.bin", none, none, "self", none, none, kBlock - 10, 20);
    auto operation = kit::net::Operation::create(request);
    bool finished = false;
    operation->setCompletion([&](kit::net::Operation&) { finished = true; }, [&](kit::net::Operation&, const kit::Error&) { finished = true; });
    operation->start();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return finished; }, 30));
    ASSERT_TRUE(operation->response());
    // 206 is the partial-content status of a ranged reply.
    EXPECT_EQ(operation->response()->statusCode, 206);
    EXPECT_EQ(operation->responseData().toString(), bytes.substr(kBlock - 10, 20));

    // The ranged download with progress, given a revision but no path type, leaves it out.
    std::string ranged;
    bool rangedDone = false;
    // Offset 5 with length 10 must return bytes 5 through 14.
    api()->getFileWithFileName("/Documents/upload.bin", "1", none, none, none, 5, 10,
        [&](kit::net::Operation& o, const kit::Value&) {
            ranged = o.responseData().toString();
            rangedDone = true;
        },
        [&](kit::net::Operation&, const kit::Error& error) {
            ADD_FAILURE() << error.message;
            rangedDone = true;
        });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return rangedDone; }));
    EXPECT_EQ(ranged, bytes.substr(5, 10));
    // The last request to the file's download path shows which parameters were sent.
    auto asked = receivedTo("/v2/dl_router/nimbrel/Documents/upload.bin").back();
    EXPECT_EQ(asked.param("rev"), "1");
    EXPECT_FALSE(asked.param("path_type"));

    // The same content again: nothing needed, no block sent, the same hash.
    m_server.clearReceived();
    auto again = upload("/Documents/copy.bin", bytes, none);
    ASSERT_TRUE(again && !again->errorInfo);
    EXPECT_EQ(receivedTo("/v2/chunked_upload").size(), 0u);
    EXPECT_EQ(again->entry->fileHash, committed->entry->fileHash);
}

TEST_F(ApiTransfers, ACommitThatDisagreesWithItsBlocksIsRefusedAndChangesNothing)
{
    // 1000 bytes fit in one block, so the single block hash is the SHA-256 of the whole content.
    std::string bytes = randomBytes(1000, 3);
    auto first = upload("/Documents/x.bin", bytes, none);
    ASSERT_TRUE(first && !first->errorInfo);
    auto hash = kit::Value(kit::crypto::sha256Hex(bytes));

    struct Case {
        const char* name;
        std::int64_t size;
        kit::Array hashes;
        kit::Value parentRev;
        std::string code;
    };
    // Each case breaks one commit rule: a wrong total size, a hash the server never received, a
    // parent revision other than the current 1, or no parent revision for an existing path without
    // overwrite.
    const Case cases[] = {
        { "wrong length", 999, kit::Array { hash }, "1", "bytes_mismatch" },
        { "block never uploaded", 1000, kit::Array { hash, kit::Value(std::string(64, 'a')) }, "1", "block_missing" },
        { "stale parent revision", 1000, kit::Array { hash }, "7", "parent_rev_mismatch" },
        { "existing file, no parent revision, no overwrite", 1000, kit::Array { hash }, none, "nameentry_exists" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CommitResponse> reply;
        api()->commitWithFileName("/Documents/x.bin", "self", none, none, c.size, false, c.parentRev, kit::Value(c.hashes),
            m_server.baseUrl(), [&](std::shared_ptr<CommitResponse> r) { reply = std::move(r); });
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return reply != nullptr; }));
        ASSERT_TRUE(reply->errorInfo);
        EXPECT_EQ(reply->errorInfo->code(), c.code);
        EXPECT_EQ(reply->entry, nullptr);
        // After every refusal the stored file must still be version 1, holding the first upload's
        // hash.
        auto node = m_server.state().node("self", "/Documents/x.bin");
        ASSERT_TRUE(node);
        EXPECT_EQ(node->version, 1);
        // An absent file hash compares as the empty text.
        EXPECT_EQ(m_server.state().contentHash(*node), first->entry->fileHash.text() ? *first->entry->fileHash.text() : "");
    }

    // A block whose bytes do not match its hash is refused and not kept.
    auto query = api()->queryHash(kit::Value(kit::Array { kit::Value(kit::crypto::sha256Hex("other")) }), m_server.baseUrl());
    std::string failure;
    bool done = false;
    api()->uploadWithUploadId(query->uploadId, kit::Value(kit::crypto::sha256Hex("other")), kit::Data::fromString("tampered"),
        m_server.baseUrl(), nullptr, [&](kit::net::Operation&, const kit::Value&) { done = true; },
        [&](kit::net::Operation& operation, const kit::Error&) {
            // The refusal code is read from the JSON body of the failed operation.
            const kit::Value& code = operation.responseJson()["code"];
            failure = code.text() ? *code.text() : "";
            done = true;
        });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return done; }));
    EXPECT_EQ(failure, "hash_mismatch");
    EXPECT_FALSE(m_server.state().hasBlock(kit::crypto::sha256Hex("other")));
}

TEST_F(ApiTransfers, RestoreMakesAnOldRevisionCurrent)
{
    std::string first = randomBytes(5000, 1);
    std::string second = randomBytes(7000, 2);
    auto v1 = upload("/Documents/r.bin", first, none);
    ASSERT_TRUE(v1 && !v1->errorInfo);
    // The second upload names the first entry's revision as its parent, so it replaces the file
    // instead of being refused.
    auto v2 = upload("/Documents/r.bin", second, v1->entry->rev);
    ASSERT_TRUE(v2 && !v2->errorInfo);
    EXPECT_EQ(v2->entry->fileHash, kit::Value(clientHash(second)));

    std::shared_ptr<RevisionResponse> versions;
    api()->revisionList("/Documents/r.bin", none, none, none, "1000", [&](std::shared_ptr<RevisionResponse> r) { versions = r; });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return versions != nullptr; }));
    ASSERT_EQ(versions->errorInfo, nullptr);
    // Revisions are listed newest first.
    ASSERT_EQ(versions->revisions->size(), 2u);
    EXPECT_EQ(versions->revisions->at(0)->rev, kit::Value("2"));
    EXPECT_EQ(versions->revisions->at(1)->rev, kit::Value("1"));
    EXPECT_EQ(versions->revisions->at(1)->fileHash, kit::Value(clientHash(first)));

    std::shared_ptr<EntryResponse> restored;
    // Restoring revision 1 adds a new revision 3 with the old content rather than rewinding the
    // numbering.
    api()->restore("/Documents/r.bin", none, none, none, "1", [&](std::shared_ptr<EntryResponse> r) { restored = r; });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return restored != nullptr; }));
    ASSERT_EQ(restored->errorInfo, nullptr);
    EXPECT_EQ(restored->entry->rev, kit::Value("3"));
    EXPECT_EQ(restored->entry->fileHash, kit::Value(clientHash(first)));
    EXPECT_EQ(restored->entry->bytes, kit::Value(5000));
    // The synchronous read, given the path without a leading slash, returns the current content.
    auto read = api()->getFileWithFileName("Documents/r.bin");
    ASSERT_TRUE(read->data);
    EXPECT_EQ(read->data->toString(), first);
}

TEST_F(ApiTransfers, ShareLinkFieldsRoundTripAndABatchDeleteRemovesThem)
{
    std::shared_ptr<DeliveryResponse> created;
    // The absent path type is sent as self and the absent prefix id as an empty parameter, as the
    // checks on the sent request show.
    api()->createDeliveryPathType(none, "/Documents/report.pdf", none, none, "2030-01-01", "for review", "rp",
        "s3cret", true, [&](std::shared_ptr<DeliveryResponse> r) { created = r; });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return created != nullptr; }));
    ASSERT_EQ(created->errorInfo, nullptr);
    ASSERT_EQ(created->deliveries->size(), 1u);
    auto sent = receivedTo("/v2/delivery/create/nimbrel/Documents/report.pdf").back();
    EXPECT_EQ(sent.param("path_type"), "self");
    EXPECT_EQ(sent.param("prefix_neid"), "");

    std::shared_ptr<DeliveryResponse> read;
    api()->getDeliveryInfo("/Documents/report.pdf", none, none, none, [&](std::shared_ptr<DeliveryResponse> r) { read = r; });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return read != nullptr; }));
    ASSERT_EQ(read->deliveries->size(), 1u);
    // Every field given at creation must come back on read, the password included, with the
    // password flag set to 1.
    const auto& link = *read->deliveries->front();
    EXPECT_EQ(link.code, created->deliveries->front()->code);
    EXPECT_EQ(link.mode, kit::Value("rp"));
    EXPECT_EQ(link.password, kit::Value("s3cret"));
    EXPECT_EQ(link.hasPassword, kit::Value(1));
    EXPECT_EQ(link.expiration, kit::Value("2030-01-01"));
    EXPECT_EQ(link.delivery_description, kit::Value("for review"));
    EXPECT_EQ(link.path, kit::Value("/Documents/report.pdf"));
    EXPECT_TRUE(link.is_checked_watermark);

    // Batch delete: one "codes[]" with the codes joined; an empty list sends nothing but answers.
    std::shared_ptr<HttpResponse> deleted;
    api()->batchDeleteDelivery(kit::Array { link.code, kit::Value("L99") }, [&](std::shared_ptr<HttpResponse> r) { deleted = r; });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return deleted != nullptr; }));
    EXPECT_EQ(deleted->status_code, "200");
    // The codes are joined with commas into a single value under the codes[] key.
    EXPECT_EQ(receivedTo("/v2/delivery/batch_delete").back().param("codes[]"), *link.code.text() + ",L99");
    EXPECT_TRUE(m_server.state().service().shareLinks.empty());

    // Clearing the log lets the empty-list call show that no request goes out while the callback
    // still answers without error.
    m_server.clearReceived();
    std::shared_ptr<HttpResponse> empty;
    api()->batchDeleteDelivery(kit::Array {}, [&](std::shared_ptr<HttpResponse> r) { empty = r; });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return empty != nullptr; }));
    EXPECT_EQ(empty->errorInfo, nullptr);
    EXPECT_TRUE(m_server.received().empty());
}

TEST_F(ApiTransfers, TheVideoAddressHandsOverTheRedirectTargetWithoutTheSessionCookie)
{
    // A second server plays the host the preview route redirects to, so the test can see whether
    // the session cookie follows the redirect.
    fake::FakeServer media;
    media.state().seedDemo();
    ASSERT_TRUE(media.start());
    std::string target = "http://localhost:" + std::to_string(media.port()) + "/v2/dl_router/nimbrel/readme.txt?path_type=self";
    m_server.state().updateService([&](fake::Service& service) { service.videoTarget = target; });

    std::vector<std::string> urls;
    api()->getMovieAdress("/readme.txt", "self", "5", "1", [&](const std::string& url) { urls.push_back(url); });
    // Both waits are needed: the media server must have been asked, and the callback must have
    // delivered the address.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !media.received().empty(); }));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !urls.empty(); }));
    EXPECT_EQ(urls, std::vector<std::string> { target });
    auto asked = receivedTo("/v2/preview_router").back();
    EXPECT_EQ(asked.param("type"), "av");
    EXPECT_EQ(asked.param("path"), "/readme.txt");
    EXPECT_FALSE(media.received().front().cookie("X-TOLVAR-SESS-ID"));
    // Pending callbacks are drained and connections closed before the local server is stopped and
    // destroyed at the end of the test.
    drainMainLoop();
    kit::net::closeIdleConnections();
    media.stop();
}

TEST_F(ApiTransfers, AccountPushRegionDomainMailAndVersionCalls)
{
    auto& state = m_server.state();
    state.updateService([](fake::Service& service) {
        // Only the notice that carries this region address is checked; the address itself is not
        // called by this test.
        service.authUploadRegion = "http://127.0.0.1:1";
        service.domainLoginEnabled = true;
        service.domains = { { { "dnName", "corp" }, { "domain", "corp.example" }, { "host", "10.0.0.1" }, { "timesid", "t1" },
            { "type", "ad" } } };
        service.versionInfo = { { "bundleVersion", "2.0" }, { "forceUpdate", "1" }, { "title", "New & better" } };
    });

    // Region: protocol and domain joined make the file server.
    std::shared_ptr<RegionResponse> region;
    api()->regionGet([&](std::shared_ptr<RegionResponse> r) { region = r; });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return region != nullptr; }));
    EXPECT_EQ(region->serverPath, kit::Value(m_server.baseUrl()));

    // Upload authorisation with a region change, and only the absent parameter left out.
    std::vector<kit::Dict> notices;
    // The observer collects the region-change notices raised during the upload authorisation and
    // is removed right after it.
    auto token = kit::NotificationCenter::defaultCenter().addObserver(
        "KRegionAddressChanged", [&](const kit::Notification& n) { notices.push_back(n.userInfo); });
    std::shared_ptr<EntryResponse> auth;
    // The empty-text prefix id is sent as an empty parameter while the absent origin is left out,
    // as checked below.
    api()->authUpload("/Photos/new.jpg", "self", none, "", 4096, [&](std::shared_ptr<EntryResponse> r) { auth = r; });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return auth != nullptr; }));
    token.remove();
    ASSERT_EQ(auth->errorInfo, nullptr);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]["region"], kit::Value("http://127.0.0.1:1"));
    // The returned entry path is the parent folder of the file being authorised.
    EXPECT_EQ(auth->entry->path, kit::Value("/Photos"));
    auto authRequest = receivedTo("/v2/fileops/auth_upload/nimbrel/Photos/new.jpg").back();
    EXPECT_EQ(authRequest.param("bytes"), "4096");
    EXPECT_EQ(authRequest.param("path_type"), "self");
    EXPECT_FALSE(authRequest.param("from"));
    EXPECT_EQ(authRequest.param("prefix_neid"), "");

    // Push registration carries the device token once the application provides one.
    HVNewSeverApi::setDeviceTokenSource([] { return kit::Text("device-1"); });
    std::optional<kit::net::Response> pushed;
    bool answered = false;
    api()->registerPush([&](const std::optional<kit::net::Response>& r) {
        pushed = r;
        answered = true;
    });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answered; }));
    HVNewSeverApi::setDeviceTokenSource(nullptr);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->statusCode, 200);
    // The server records the headers of each push registration; the device token arrives under
    // imei.
    auto registration = state.service().pushAdded.at(0);
    EXPECT_EQ(registration, (fake::HeaderList { { "imei", "device-1" }, { "clientType", "VORuzudeROD_1_Tablet_IOS9.3" } }));

    // Directory domains: both calls block without needing the run loop.
    EXPECT_TRUE(api()->syncRequestDomainConfig()->isDomainLoginEnabled());
    auto domains = api()->syncRequestDomainList();
    ASSERT_TRUE(domains->domainList);
    EXPECT_EQ(domains->domainList->size(), 1u);

    // The synchronous link mail leaves out only the absent message.
    auto mail = api()->sendMailWithPathName("report.pdf", false, "http://x/l", "a@example.com", none);
    EXPECT_EQ(mail->errorInfo, nullptr);
    EXPECT_EQ(receivedTo("//mail/sendlink").size(), 1u);
    EXPECT_EQ(state.service().mails.at(0),
        (fake::HeaderList { { "link", "http://x/l" }, { "email", "a@example.com" }, { "name", "report.pdf" }, { "isfolder", "false" } }));

    // The version file, read from memory.
    auto version = api()->versionUpdateWithHost(m_server.baseUrl(), std::string("client/apple/ios/public/tolvarnet_ipad_version.plist"));
    ASSERT_TRUE(version->version);
    EXPECT_EQ(version->version->bundleVersion, kit::Value("2.0"));
    EXPECT_EQ(version->version->title, kit::Value("New & better"));

    // Folder information, synchronously.
    auto info = api()->getFolder("/Documents", none, none, none, none);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->file_num(), "2");
    // A missing folder yields no object.
    EXPECT_EQ(api()->getFolder("/missing", none, none, none, none), nullptr);
    // Drains callbacks left by the calls above before teardown stops the server.
    drainMainLoop();
}


TEST_F(ApiTransfers, AWholeFileUploadGoesToDiskOnTheServerAndComesBackWhole)
{
    // More than one block in size, yet sent as a single put rather than in blocks.
    std::string bytes = randomBytes(kBlock + 123457, 11);
    std::shared_ptr<EntryResponse> put;
    api()->putFileWithFileName("/Documents/whole.bin", none, none, none, kit::Data::fromString(bytes), none,
        [&](std::shared_ptr<EntryResponse> r) { put = std::move(r); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return put != nullptr; }, 30));
    ASSERT_EQ(put->errorInfo, nullptr);
    EXPECT_EQ(put->entry->fileHash, kit::Value(clientHash(bytes)));
    auto received = receivedTo("/v2/files/nimbrel/Documents/whole.bin").back();
    EXPECT_EQ(received.bodySize, bytes.size());
    // The server counted every byte but kept no body in memory.
    EXPECT_TRUE(received.body.empty()); // spooled to disk, not held

    auto read = api()->getFileWithFileName("Documents/whole.bin");
    ASSERT_TRUE(read->data);
    // Compared as one truth value, so a failure does not print both large strings.
    EXPECT_TRUE(read->data->toString() == bytes);
}

// A kept connection the server closes before answering would make the transport send the
// write again by itself; on a fresh connection it arrives once and fails instead.
TEST_F(ApiTransfers, AWholeFileUploadGoesOutOnAFreshConnectionAndArrivesOnce)
{
    const std::string path = "/v2/files/nimbrel/Documents/once.bin";
    // A folder read first leaves a kept connection open to the server.
    ASSERT_TRUE(api()->getFolder("/Documents", none, none, none, none)); // a connection to keep
    m_server.clearReceived();
    // The server drops the put to this path after reading zero bytes, without answering.
    m_server.addFault({ .kind = fake::Fault::Kind::DropAfter, .method = "POST", .path = path, .bytes = 0 });
    std::shared_ptr<EntryResponse> put;
    api()->putFileWithFileName("/Documents/once.bin", none, none, none, kit::Data::fromString("whole"), none,
        [&](std::shared_ptr<EntryResponse> r) { put = std::move(r); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return put != nullptr; }, 30));
    // Exactly one arrival and an error reply together show the put was neither sent twice nor
    // counted as done.
    EXPECT_EQ(receivedTo(path).size(), 1u) << "the write was sent again on another connection";
    EXPECT_NE(put->errorInfo, nullptr) << "a write dropped unanswered counted as done";
}

TEST_F(ApiTransfers, AShareLinkBatchDeleteSignsInAgainSilentlyOnAnExpiredSession)
{
    // One share link exists, so the delete has something to remove.
    m_server.state().updateService([](fake::Service& service) { service.shareLinks.push_back(fake::ShareLink { .code = "L7" }); });
    // The first batch delete finds its session expired.
    m_server.addFault(fake::Fault { .kind = fake::Fault::Kind::ExpireSession, .path = "/v2/delivery/batch_delete" });
    int expired = 0;
    auto token = kit::NotificationCenter::defaultCenter().addObserver(
        HVNewSeverApi::kNotificationSessionExpired, [&](const kit::Notification&) { ++expired; });
    std::shared_ptr<HttpResponse> reply;
    api()->batchDeleteDelivery(kit::Array { "L7" }, [&](std::shared_ptr<HttpResponse> r) { reply = std::move(r); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return reply != nullptr; }));
    token.remove();
    EXPECT_EQ(reply->status_code, "200");
    EXPECT_EQ(reply->errorInfo, nullptr);
    EXPECT_EQ(expired, 0);
    // Two requests reach the path: the refused one and the repeat after signing in again.
    EXPECT_EQ(receivedTo("/v2/delivery/batch_delete").size(), 2u);
    EXPECT_TRUE(m_server.state().service().shareLinks.empty());
}


TEST_F(ApiTransfers, ASecondServerPlaysTheUploadRegion)
{
    fake::FakeServer region;
    region.state().seedDemo();
    ASSERT_TRUE(region.start());
    // The region server accepts the main server's session for the same user, so uploads sent to it
    // are authorised.
    region.state().adoptSession(m_session, m_server.state().account("demo")->userId);
    m_server.state().updateService([&](fake::Service& service) {
        // The domain carries host and port; the lookup joins it with the protocol to make the file
        // server address.
        service.regionDomain = "127.0.0.1:" + std::to_string(region.port());
    });

    std::shared_ptr<RegionResponse> lookup;
    api()->regionGet([&](std::shared_ptr<RegionResponse> r) { lookup = std::move(r); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return lookup != nullptr; }));
    ASSERT_TRUE(lookup->serverPath.text());
    std::string fileServer = *lookup->serverPath.text();
    EXPECT_EQ(fileServer, region.baseUrl());

    std::string bytes = randomBytes(3000, 5);
    kit::Value hashes(kit::Array { kit::Value(kit::crypto::sha256Hex(bytes)) });
    auto query = api()->queryHash(hashes, fileServer);
    ASSERT_EQ(query->errorInfo, nullptr);
    bool sent = false;
    // Both callbacks end the wait; a failed block upload then shows up as a failed commit.
    api()->uploadWithUploadId(query->uploadId, hashes.arrayOrEmpty()[0], kit::Data::fromString(bytes), fileServer, nullptr,
        [&](kit::net::Operation&, const kit::Value&) { sent = true; }, [&](kit::net::Operation&, const kit::Error&) { sent = true; });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return sent; }));
    std::shared_ptr<CommitResponse> committed;
    api()->commitWithFileName("/Documents/r.bin", "self", none, none, 3000, false, none, hashes, fileServer,
        [&](std::shared_ptr<CommitResponse> r) { committed = std::move(r); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return committed != nullptr; }));
    ASSERT_EQ(committed->errorInfo, nullptr);

    // The blocks and the file went to the region's server only.
    EXPECT_TRUE(region.state().node("self", "/Documents/r.bin"));
    EXPECT_FALSE(m_server.state().node("self", "/Documents/r.bin"));
    // The main server received no chunked uploads at all.
    EXPECT_TRUE(receivedTo("/v2/chunked_upload").empty());
    // Callbacks are drained and connections closed before the local region server stops.
    drainMainLoop();
    kit::net::closeIdleConnections();
    region.stop();
}

}
