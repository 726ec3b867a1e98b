/*
 * Exercises the fake server end to end over real HTTP with libcurl through perform. The tests
 * cover sign-in and session cookies, error objects, listing pages, ranged downloads, look-ups by
 * id and the generated file content and its hash. They also cover how requests are recorded,
 * injected faults, held replies, HTTPS with a generated test CA, and the removal of a block store
 * at exit. Most tests use FakeServerTest, which seeds the demo account and starts a fresh server
 * for each test. Each table of cases runs under SCOPED_TRACE, so a failure names its case.
 */
#include "fake_server/fake_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "fake_server/test_certificates.h"
#include "http_helpers.h"

namespace {

using fake::testing::Call;
using fake::testing::perform;
using fake::testing::waitUntil;
using Json = nlohmann::json;

// Each test gets its own server: the demo data is seeded before start, and the member is destroyed
// with the fixture after the test.
class FakeServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.state().seedDemo();
        ASSERT_TRUE(server.start());
    }

    std::string url(const std::string& pathAndQuery) const { return server.baseUrl() + pathAndQuery; }

    // Signs in as the demo user; returns the session id.
    std::string signIn()
    {
        // The form fields mirror a real sign-in, and the empty values are part of what the server
        // must accept. A missing session field yields an empty id, so later requests fail as
        // unsigned.
        auto reply = perform({ "POST", url("/v2/user/login"), { "Content-Type: application/x-www-form-urlencoded" },
            "user_slug=demo&password=demo123&timesid=&bind_type=false&S=" });
        EXPECT_EQ(reply.status, 200);
        return Json::parse(reply.body).value("X-TOLVAR-SESS-ID", "");
    }

    // Cookie header with the session id followed by a language cookie, in the form the server's
    // cookie parsing is tested with.
    std::string cookie(const std::string& sessionId) const { return "Cookie: X-TOLVAR-SESS-ID=" + sessionId + ";language=en;"; }

    fake::FakeServer server;
};

void expectErrorObject(const std::string& body, const std::string& code)
{
    // Parsing without exceptions yields a discarded value on malformed JSON, so the assert below
    // reports the raw body instead of throwing out of the test.
    auto object = Json::parse(body, nullptr, false);
    ASSERT_TRUE(object.is_object()) << body;
    EXPECT_EQ(object.value("type", ""), "error");
    EXPECT_EQ(object.value("code", ""), code);
    // The server's error object must always carry these fields besides type and code.
    for (const char* key : { "message", "state", "request_id" })
        EXPECT_TRUE(object.contains(key)) << key;
}

TEST_F(FakeServerTest, SignInSetsBothCookiesAndItsSessionOpensTheListing)
{
    auto reply = perform({ "POST", url("/v2/user/login"), { "Content-Type: application/x-www-form-urlencoded" },
        "user_slug=demo&password=demo123&timesid=&bind_type=false&S=" });
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto body = Json::parse(reply.body);
    auto sessionId = body.value("X-TOLVAR-SESS-ID", "");
    ASSERT_FALSE(sessionId.empty());
    EXPECT_EQ(body.value("user_slug", ""), "demo");
    EXPECT_TRUE(body.contains("user_id") && body.contains("quota") && body.contains("used") && body.contains("role"));

    auto cookies = reply.headerValues("Set-Cookie");
    // Exactly two cookies are expected: the S token and the session cookie.
    ASSERT_EQ(cookies.size(), 2u);
    bool hasToken = false;
    bool hasSession = false;
    for (auto& c : cookies) {
        // The size and the c[2] test reject an empty token such as "S=;".
        hasToken |= c.starts_with("S=") && c.size() > 2 && c[2] != ';';
        // The session cookie must carry the same id as the JSON body, terminated by ';'.
        hasSession |= c.starts_with("X-TOLVAR-SESS-ID=" + sessionId + ";");
    }
    EXPECT_TRUE(hasToken);
    EXPECT_TRUE(hasSession);

    // The listing is authorised by the cookie from this sign-in alone, and the demo folder's
    // children must come back in this order.
    auto listing = perform({ "GET", url("/v2/metadata/nimbrel/Documents?list=true&limit=100&content_type=&path_type=self&S=x"),
        { cookie(sessionId) } });
    ASSERT_EQ(listing.status, 200) << listing.body;
    auto entry = Json::parse(listing.body);
    EXPECT_EQ(entry.value("path", ""), "/Documents");
    EXPECT_EQ(entry.value("is_dir", false), true);
    std::vector<std::string> names;
    for (auto& child : entry["content"])
        names.push_back(child.value("path", ""));
    EXPECT_EQ(names, (std::vector<std::string> { "/Documents/notes.txt", "/Documents/report.pdf" }));

    auto info = perform({ "GET", url("/v2/user/info/get?S=x"), { cookie(sessionId) } });
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(Json::parse(info.body).value("user_slug", ""), "demo");
}

TEST_F(FakeServerTest, RefusedSignInsAndSessionsAnswerErrorObjects)
{
    auto sessionId = signIn();
    // Two sessions, where only the second is expired, so the test shows that expiring one leaves
    // the other valid for the later cases.
    auto expired = signIn();
    server.state().expireSession(expired);
    struct Case {
        const char* name;
        Call call;
        long status;
        const char* code;
    };
    // A wrong password and an unknown user share one code, and a missing folder answers 500 while
    // a missing file answers 404. The table pins these statuses as they are.
    const Case cases[] = {
        { "wrong password", { "POST", url("/v2/user/login"), { "Content-Type: application/x-www-form-urlencoded" }, "user_slug=demo&password=nope&S=" },
            401, "login:wrong_password" },
        { "unknown user", { "POST", url("/v2/user/login"), { "Content-Type: application/x-www-form-urlencoded" }, "user_slug=nobody&password=demo123&S=" },
            401, "login:wrong_password" },
        { "no cookie", { "GET", url("/v2/user/info/get?S=x") }, 401, "Invalid session" },
        { "unknown session", { "GET", url("/v2/user/info/get?S=x"), { cookie("0123") } }, 401, "Invalid session" },
        { "expired session", { "GET", url("/v2/metadata/nimbrel/?S=x"), { cookie(expired) } }, 401, "Invalid session" },
        { "missing folder", { "GET", url("/v2/metadata/nimbrel/Nowhere?path_type=self&S=x"), { cookie(sessionId) } }, 500,
            "nameentry_not_exist" },
        { "missing file", { "GET", url("/v2/dl_router/nimbrel/Nowhere.txt?S=x"), { cookie(sessionId) } }, 404, "nameentry_not_exist" },
        { "unknown endpoint", { "GET", url("/v2/no/such/thing?S=x"), { cookie(sessionId) } }, 404, "not_found" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = perform(c.call);
        EXPECT_EQ(reply.status, c.status);
        expectErrorObject(reply.body, c.code);
    }
}

TEST_F(FakeServerTest, ListingPagesByOffsetAndLimitInTheAskedOrder)
{
    // Five files /Team/file0.txt to file4.txt in the "ent" space, with sizes 10 to 14.
    for (int i = 0; i < 5; ++i)
        server.state().addFile("ent", "/Team/file" + std::to_string(i) + ".txt", 10 + i);
    auto sessionId = signIn();
    struct Case {
        const char* query;
        std::vector<std::string> names;
        bool hasMore;
    };
    // An offset past the last item gives an empty page with has_more false. content_type=dir gives
    // an empty list because /Team holds only files.
    const Case cases[] = {
        { "limit=2", { "file0.txt", "file1.txt" }, true },
        { "limit=2&offset=2", { "file2.txt", "file3.txt" }, true },
        { "limit=2&offset=4", { "file4.txt" }, false },
        { "limit=10&offset=9", {}, false },
        { "limit=3&orderby=name&sort=desc", { "file4.txt", "file3.txt", "file2.txt" }, true },
        { "limit=100&content_type=dir", {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto reply = perform({ "GET", url("/v2/metadata/nimbrel/Team?path_type=ent&list=true&" + std::string(c.query) + "&S=x"),
            { cookie(sessionId) } });
        ASSERT_EQ(reply.status, 200) << reply.body;
        auto entry = Json::parse(reply.body);
        std::vector<std::string> names;
        for (auto& child : entry["content"]) {
            // substr(6) strips the six characters of "/Team/".
            names.push_back(child.value("path", "").substr(6));
            EXPECT_EQ(child.value("path_type", ""), "ent");
            // Each child carries a 32-character hash, the length of an MD5 hex digest (see
            // contentHash below).
            EXPECT_EQ(child.value("hash", "").size(), 32u);
        }
        EXPECT_EQ(names, c.names);
        // The default is the opposite of the expected value, so a missing has_more field fails the
        // check.
        EXPECT_EQ(entry.value("has_more", !c.hasMore), c.hasMore);
    }
}

TEST_F(FakeServerTest, RangedDownloadAnswersExactlyTheRange)
{
    // 3 × 1048576 + 5 = 3145733 bytes, so the last byte's index is 3145732.
    const std::int64_t size = 3 * 1024 * 1024 + 5;
    auto file = server.state().addFile("self", "/big.bin", size);
    auto sessionId = signIn();
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        bool ignoreRange;
        long status;
        std::uint64_t first;
        std::uint64_t length;
        std::string contentRange;
    };
    const std::string total = "/" + std::to_string(size);
    const Case cases[] = {
        { "first byte", { "Range: bytes=0-0", "x-tolvarws-range: bytes=0-0" }, false, 206, 0, 1, "bytes 0-0" + total },
        { "one block", { "Range: bytes=131072-262143", "x-tolvarws-range: bytes=131072-262143" }, false, 206, 131072, 131072,
            "bytes 131072-262143" + total },
        { "own header only", { "x-tolvarws-range: bytes=10-19" }, false, 206, 10, 10, "bytes 10-19" + total },
        { "clipped at the end", { "Range: bytes=3145728-4194303" }, false, 206, 3145728, 5, "bytes 3145728-3145732" + total },
        { "open end", { "Range: bytes=3145730-" }, false, 206, 3145730, 3, "bytes 3145730-3145732" + total },
        { "past the end", { "Range: bytes=3145733-3145800" }, false, 416, 0, 0, "bytes */" + std::to_string(size) },
        { "no range", {}, false, 200, 0, std::uint64_t(size), "" },
        { "range ignored", { "Range: bytes=0-99" }, true, 200, 0, std::uint64_t(size), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared for every case, so IgnoreRange affects only the case that asks for
        // it.
        server.clearFaults();
        if (c.ignoreRange)
            server.addFault({ .kind = fake::Fault::Kind::IgnoreRange, .path = "/v2/dl_router/*" });
        auto headers = c.headers;
        headers.push_back(cookie(sessionId));
        auto reply = perform({ "GET", url("/v2/dl_router/nimbrel/big.bin?path_type=self&S=x"), headers });
        ASSERT_EQ(reply.result, CURLE_OK);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("Content-Range"), c.contentRange);
        if (c.status == 416) {
            expectErrorObject(reply.body, "range_not_satisfiable");
            continue;
        }
        ASSERT_EQ(reply.body.size(), c.length);
        // The body must equal the generated content at the same offset, which proves that the
        // right bytes were sent and not just the right number.
        EXPECT_TRUE(reply.body == fake::fileContent(file, c.first, std::size_t(c.length)));
    }

    // An error answering a ranged request is never cut to the range.
    server.clearFaults();
    // A Status fault on the download path, used to check that a ranged request's error reply keeps
    // its full body and has no Content-Range.
    server.addFault({ .kind = fake::Fault::Kind::Status, .path = "/v2/dl_router/*", .status = 500, .errorCode = "disk_failure" });
    auto failed = perform({ "GET", url("/v2/dl_router/nimbrel/big.bin?S=x"), { "Range: bytes=0-3", cookie(sessionId) } });
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.header("Content-Range"), "");
    expectErrorObject(failed.body, "disk_failure");
}

// A look-up by id answers what a walk of the whole tree would, however the tree changed since
// the last look-up (moves, deletes, a new item at a deleted one's path).
TEST_F(FakeServerTest, ALookUpByIdFollowsTheTreeAsItChanges)
{
    auto& state = server.state();
    auto a = state.addFile("self", "/ids/a.bin", 10);
    auto b = state.addFile("self", "/ids/b.bin", 20);
    // nodeById returns something testable as a pointer, where a false value means no live node
    // with that id.
    ASSERT_TRUE(state.nodeById(a.neid));
    ASSERT_TRUE(state.nodeById(b.neid));
    EXPECT_EQ(state.nodeById(b.neid)->path, "/ids/b.bin");

    // After a move, the same id must report the new path.
    ASSERT_TRUE(state.move("self", "/ids/a.bin", "self", "/ids/moved.bin", true));
    ASSERT_TRUE(state.nodeById(a.neid));
    EXPECT_EQ(state.nodeById(a.neid)->path, "/ids/moved.bin");

    // A removed node disappears from plain look-ups, but the second argument true still finds it,
    // marked isDeleted.
    ASSERT_TRUE(state.remove("self", "/ids/b.bin", true));
    EXPECT_FALSE(state.nodeById(b.neid));
    ASSERT_TRUE(state.nodeById(b.neid, true));
    EXPECT_TRUE(state.nodeById(b.neid, true)->isDeleted);

    // A new file at the deleted one's path gets a fresh id, and it replaces the deleted node even
    // for look-ups that include deleted ones.
    auto again = state.addFile("self", "/ids/b.bin", 30);
    EXPECT_NE(again.neid, b.neid);
    ASSERT_TRUE(state.nodeById(again.neid));
    EXPECT_EQ(state.nodeById(again.neid)->size, 30);
    EXPECT_FALSE(state.nodeById(b.neid, true)) << "the deleted item was replaced by the new one";
    // An id that was never handed out finds nothing.
    EXPECT_FALSE(state.nodeById(again.neid + 1000));
}

TEST(FakeContent, IsStableAndDiffersAcrossBlocksFilesAndVersions)
{
    // Reads generated content for a file id, version and offset into a string of the given length.
    auto bytes = [](std::int64_t neid, std::int64_t version, std::uint64_t offset, std::size_t length) {
        std::string out(length, '\0');
        fake::fileContent(neid, version, offset, out.data(), length);
        return out;
    };
    // Any offset reads the same bytes as a read from the start.
    auto whole = bytes(7, 1, 0, 20000);
    // The read from 4093 spans 4093 to 4101, across the 4096 boundary, so block seams must join
    // seamlessly.
    EXPECT_EQ(bytes(7, 1, 4093, 9), whole.substr(4093, 9));
    EXPECT_EQ(bytes(7, 1, 12345, 7000), whole.substr(12345, 7000));
    // Content must differ between neighbouring blocks, between file ids and between versions, or
    // identical blocks could hide offset mistakes.
    EXPECT_NE(bytes(7, 1, 0, 4096), bytes(7, 1, 4096, 4096));
    EXPECT_NE(bytes(7, 1, 0, 4096), bytes(8, 1, 0, 4096));
    EXPECT_NE(bytes(7, 1, 0, 4096), bytes(7, 2, 0, 4096));
}

// Digests data with the given algorithm and encodes it as lowercase hex, high nibble first, two
// digits per byte: a byte 0xA3 becomes "a3".
std::string digestHex(const EVP_MD* md, const std::string& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += kDigits[out[i] >> 4];
        hex += kDigits[out[i] & 15];
    }
    return hex;
}

// contentHash is defined here: the SHA-256 hex of each 4 MiB block, joined with commas, then the
// MD5 hex of that string.
TEST(FakeContent, HashIsTheMd5OfTheJoinedBlockDigests)
{
    fake::State state;
    const std::size_t block = 4 * 1024 * 1024;
    struct Case {
        const char* name;
        std::int64_t size;
    };
    // With block + 1 bytes there are two blocks, the second only one byte long, so joined holds
    // two digests and one comma. The empty file has no blocks, so joined stays empty.
    const Case cases[] = { { "empty", 0 }, { "small", 3 }, { "one block", std::int64_t(block) }, { "block and a byte", std::int64_t(block) + 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = state.addFile("self", std::string("/") + c.name, c.size);
        auto content = fake::fileContent(file, 0, std::size_t(c.size));
        std::string joined;
        for (std::size_t offset = 0; offset < content.size(); offset += block)
            joined += (joined.empty() ? "" : ",") + digestHex(EVP_sha256(), content.substr(offset, block));
        EXPECT_EQ(state.contentHash(file), digestHex(EVP_md5(), joined));
    }
    // The empty file's hash is also checked against a fixed literal, so the check does not rest on
    // digestHex alone.
    EXPECT_EQ(state.contentHash(*state.node("self", "/empty")), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(FakeServerTest, ReceivedKeepsRawTargetHeadersInOrderAndRawBody)
{
    // The echo route answers with what the server recorded, and the test then inspects the
    // recorded requests directly.
    server.addRoute("*", "/v2/echo", [](const fake::ReceivedRequest& request) {
        return fake::Reply::json(Json { { "path", request.path }, { "body", request.body } }.dump());
    });
    // The X- headers are deliberately out of alphabetical order, so the test below shows that the
    // recorded order is the order sent.
    auto get = perform({ "GET", url("/v2/echo?name=My%20Docs&plus=a+b&x=%2B&S=tok"), { "X-Zulu: 1", "Cookie: X-TOLVAR-SESS-ID=abc;language=en;", "X-Alpha: 2" } });
    auto post = perform({ "POST", url("/v2/echo"), { "Content-Type: application/x-www-form-urlencoded", "User-Agent: tester" },
        "path=%2FA%20B&json=%7B%22a%22%3A1%7D&S=tok" });
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(post.status, 200);

    auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    const auto& first = received[0];
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.target, "/v2/echo?name=My%20Docs&plus=a+b&x=%2B&S=tok");
    EXPECT_EQ(first.path, "/v2/echo");
    // query() keeps the raw, still-encoded text, while param() decodes it: %20 becomes a space and
    // %2B a plus sign.
    EXPECT_EQ(first.query(), "name=My%20Docs&plus=a+b&x=%2B&S=tok");
    EXPECT_EQ(first.param("name"), "My Docs");
    EXPECT_EQ(first.param("x"), "+");
    EXPECT_EQ(first.params().back(), (std::pair<std::string, std::string>("S", "tok")));
    // The lower-case name still finds the Cookie header, so header look-ups ignore case.
    EXPECT_EQ(first.headerCount("cookie"), 1u);
    EXPECT_EQ(first.cookie("X-TOLVAR-SESS-ID"), "abc");
    EXPECT_EQ(first.cookie("language"), "en");
    std::vector<std::string> order;
    for (auto& [name, value] : first.headers) {
        if (name.starts_with("X-"))
            order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string> { "X-Zulu", "X-Alpha" }));

    const auto& second = received[1];
    EXPECT_EQ(second.method, "POST");
    EXPECT_EQ(second.target, "/v2/echo");
    EXPECT_EQ(second.body, "path=%2FA%20B&json=%7B%22a%22%3A1%7D&S=tok");
    // For a form POST, param() reads the decoded body fields.
    EXPECT_EQ(second.param("json"), "{\"a\":1}");
    EXPECT_EQ(second.header("user-agent"), "tester");

    // clearReceived empties the record so that later checks see only new requests.
    server.clearReceived();
    EXPECT_TRUE(server.received().empty());
}

TEST_F(FakeServerTest, LargeRawBodiesArriveWhole)
{
    // A raw upload arrives in its spool file; only a small one is also kept in `body`.
    server.addRoute("POST", "/v2/chunked_upload", [](const fake::ReceivedRequest& request) {
        std::ifstream file(request.bodyFile, std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(body.size(), request.bodySize);
        EXPECT_TRUE(body.size() > 64 * 1024 ? request.body.empty() : request.body == body);
        return fake::Reply::json(Json { { "bytes", body.size() }, { "hash", digestHex(EVP_sha256(), body) } }.dump());
    });
    struct Case {
        const char* name;
        std::size_t size;
    };
    // The largest case, 3 × 1048576 + 7 bytes, is well above the size at which curl first asks for
    // 100 Continue, so the interim reply path is exercised.
    const Case cases[] = { { "empty", 0 }, { "small", 100 }, { "past the continue threshold", 3 * 1024 * 1024 + 7 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A bare Node with neid 42 only seeds the generated bytes.
        std::string block = fake::fileContent(fake::Node { .neid = 42 }, 0, c.size);
        // A header with nothing after its colon makes curl drop its default form Content-Type, so
        // the body goes out as raw bytes.
        auto reply = perform({ "POST", url("/v2/chunked_upload?upload_id=u&hash=h&offset=0&S=x"), { "Content-Type:" }, block });
        ASSERT_EQ(reply.status, 200) << reply.body;
        auto answer = Json::parse(reply.body);
        EXPECT_EQ(answer.value("bytes", std::size_t(0)), c.size);
        EXPECT_EQ(answer.value("hash", ""), digestHex(EVP_sha256(), block));
    }
}

TEST_F(FakeServerTest, FaultsApplyToTheMatchingRequestsOnly)
{
    using Kind = fake::Fault::Kind;
    // A 10000-byte body gives the CutShort and DropAfter faults room to cut inside it.
    server.addRoute("GET", "/v2/data", [](const fake::ReceivedRequest&) { return fake::Reply { 200, {}, std::string(10000, 'd') }; });
    struct Case {
        const char* name;
        fake::Fault fault;
        CURLcode result;
        long status;
        std::size_t bodySize;
    };
    // A bodySize of 0 means the size is not checked. Status faults with an error body send an
    // error object and those without send nothing. A drop before any byte leaves curl with no
    // status, which reads as 0. Faults with another path or method must leave the reply intact.
    const Case cases[] = {
        { "status with error body", { .kind = Kind::Status, .path = "/v2/data", .status = 503, .errorCode = "busy" }, CURLE_OK, 503, 0 },
        { "status without body", { .kind = Kind::Status, .path = "/v2/data", .status = 500, .withErrorBody = false }, CURLE_OK, 500, 0 },
        { "other path untouched", { .kind = Kind::Status, .path = "/v2/other" }, CURLE_OK, 200, 10000 },
        { "other method untouched", { .kind = Kind::Status, .method = "POST", .path = "/v2/data" }, CURLE_OK, 200, 10000 },
        { "prefix", { .kind = Kind::Status, .path = "/v2/da*", .status = 502 }, CURLE_OK, 502, 0 },
        { "delay", { .kind = Kind::Delay, .path = "/v2/data", .seconds = 0.05 }, CURLE_OK, 200, 10000 },
        { "cut short", { .kind = Kind::CutShort, .path = "/v2/data", .bytes = 4000 }, CURLE_PARTIAL_FILE, 200, 4000 },
        { "dropped before any byte", { .kind = Kind::DropAfter, .path = "/v2/data", .bytes = 0 }, CURLE_GOT_NOTHING, 0, 0 },
        { "dropped inside the body", { .kind = Kind::DropAfter, .path = "/v2/data", .bytes = 2000 }, CURLE_PARTIAL_FILE, 200, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.addFault(c.fault);
        auto reply = perform({ "GET", url("/v2/data") });
        EXPECT_EQ(reply.result, c.result) << curl_easy_strerror(reply.result);
        EXPECT_EQ(reply.status, c.status);
        if (c.bodySize) {
            EXPECT_EQ(reply.body.size(), c.bodySize);
        }
        // Only Status faults that changed the status have an error body to check.
        if (c.fault.kind == Kind::Status && c.status != 200) {
            if (c.fault.withErrorBody) {
                expectErrorObject(reply.body, c.fault.errorCode);
            } else {
                EXPECT_EQ(reply.body, "");
            }
        }
        // A faulty reply never spoils the next exchange.
        server.clearFaults();
        // The follow-up request without a fault must succeed, so the faulty reply left no broken
        // state behind.
        EXPECT_EQ(perform({ "GET", url("/v2/data") }).status, 200);
    }
}

TEST_F(FakeServerTest, FaultsCountMatchingRequests)
{
    auto sessionId = signIn();
    // skip 1 and times 2 let the first matching request through, apply the fault to the next two
    // and leave the rest alone, giving 200, 401, 401, 200, 200. The session keeps working once the
    // fault is used up.
    server.addFault({ .kind = fake::Fault::Kind::ExpireSession, .path = "/v2/user/info/get", .skip = 1, .times = 2 });
    std::vector<long> statuses;
    for (int i = 0; i < 5; ++i)
        statuses.push_back(perform({ "GET", url("/v2/user/info/get?S=x"), { cookie(sessionId) } }).status);
    EXPECT_EQ(statuses, (std::vector<long> { 200, 401, 401, 200, 200 }));
}

TEST_F(FakeServerTest, HeldReplyWaitsForReleaseOrStop)
{
    server.addRoute("GET", "/v2/slow", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    // times -1 keeps the fault active for every matching request, so both requests below are held.
    server.addFault({ .kind = fake::Fault::Kind::Hold, .path = "/v2/slow", .times = -1 });

    fake::testing::Exchange released;
    // No ASSERT while a thread runs: returning would destroy it unjoined and end the program
    // before the failure is reported.
    std::thread first([&] { released = perform({ "GET", url("/v2/slow") }); });
    // waitUntil polls until the condition holds or it gives up, so release is sent only once the
    // request is actually held.
    EXPECT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    server.releaseHeld();
    first.join();
    EXPECT_EQ(released.result, CURLE_OK);
    EXPECT_EQ(released.status, 200);

    // Stopping ends the held exchange from the server's side: the client, which would wait
    // 30 s, sees the connection end rather than its own time-out.
    fake::testing::Exchange stopped;
    fake::testing::Call call { "GET", url("/v2/slow") };
    call.timeoutSeconds = 30;
    std::thread second([&] { stopped = perform(call); });
    EXPECT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    server.stop();
    second.join();
    EXPECT_NE(stopped.result, CURLE_OK);
    // A result other than time-out shows that the server's stop, not the 30-second limit, ended
    // the exchange.
    EXPECT_NE(stopped.result, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(server.heldCount(), 0u);
}

TEST(FakeServerTls, HttpsIsTrustedWithTheTestCaOnly)
{
    // mkdtemp replaces the trailing XXXXXX in place, so folder then holds the created path.
    char folder[] = "/tmp/fake-server-tls-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    auto certificates = fake::makeTestCertificates(folder);
    // The private key was written with mode 0600, so the group has no read permission.
    EXPECT_EQ(std::filesystem::status(certificates.keyFile).permissions() & std::filesystem::perms::group_read, std::filesystem::perms::none);

    fake::FakeServer server({ .tls = true, .certFile = certificates.certFile, .keyFile = certificates.keyFile });
    server.addRoute("GET", "/v2/ping", [](const fake::ReceivedRequest&) { return fake::Reply::json("{\"ok\":true}"); });
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(server.baseUrl().starts_with("https://127.0.0.1:"));

    struct Case {
        const char* name;
        std::string url;
        std::string caFile;
        CURLcode result;
    };
    const auto port = std::to_string(server.port());
    const Case cases[] = {
        { "by address with the CA", "https://127.0.0.1:" + port + "/v2/ping", certificates.caFile, CURLE_OK },
        { "by name with the CA", "https://localhost:" + port + "/v2/ping", certificates.caFile, CURLE_OK },
        { "without the CA", "https://127.0.0.1:" + port + "/v2/ping", "", CURLE_PEER_FAILED_VERIFICATION },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = perform({ .url = c.url, .caFile = c.caFile });
        EXPECT_EQ(reply.result, c.result) << curl_easy_strerror(reply.result);
        if (c.result == CURLE_OK) {
            EXPECT_EQ(reply.body, "{\"ok\":true}");
        }
    }
    server.stop();
    std::filesystem::remove_all(folder);
}

// A server kept until the process ends (the benchmarks keep theirs) left its block store, a
// few gigabytes after a large transfer, in the temporary folder for good.
TEST(FakeServerStore, AStoreStillPresentAtExitIsRemovedButNotByAForkedChild)
{
    fake::FakeServer server; // not started: the children are forked from a process of one thread
    auto parentStore = server.state().storeDirectory();
    // Forks a child that optionally makes a server it never destroys and sends that server's store
    // path through a pipe. It then exits through std::exit, so the exit handlers run. The parent
    // reads until end of file, waits for the child and returns the path, which is empty when the
    // child made no server.
    auto storeOfAChild = [](bool leaveOwnServer) {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            std::string dir;
            if (leaveOwnServer) {
                static auto* kept = new fake::FakeServer; // never destroyed, as a benchmark's
                dir = kept->state().storeDirectory();
            }
            bool written = ::write(out[1], dir.data(), dir.size()) == ssize_t(dir.size());
            ::close(out[1]);
            std::exit(written ? 0 : 1); // a normal exit: the handlers run
        }
        ::close(out[1]);
        std::string dir;
        char buffer[512];
        // The loop stops when read returns 0 at end of file or -1 on an error.
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            dir.append(buffer, std::size_t(n));
        ::close(out[0]);
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return dir;
    };
    auto childStore = storeOfAChild(true);
    ASSERT_FALSE(childStore.empty());
    // The child's own store must be gone once the child has exited.
    EXPECT_FALSE(std::filesystem::exists(childStore)) << childStore;
    // A child exiting normally leaves the stores of the process it was forked from.
    storeOfAChild(false);
    // The parent's store survives a child exiting normally, although the child inherited the
    // parent's state at fork.
    EXPECT_TRUE(std::filesystem::exists(parentStore));
}

}
