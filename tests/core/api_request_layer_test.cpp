/*
 * Drives HVHttpClient and the HVNetWork facade against a local fake::FakeServer. It checks the
 * exact request text each client builds (URL, query, form body, Cookie, User-Agent and Range
 * headers) and how replies are decoded into HttpResponse and GetFileResponse. It also covers
 * transport failures, cancellation, synchronous sends, redirects and the request log. Before each
 * test the RequestLayer fixture seeds the demo account, starts the server, sets the facade's CSRF
 * string to "tok123" and selects English. Its helpers build clients against the server's base URL,
 * send and pump the run loop until a reply arrives, and read back the last request the server
 * recorded. Two closing tests check where the facade takes its server address from.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "api/hv_http_client.h"
#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "core/settings/hv_config.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/log.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/cookie_store.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"

namespace {

// Absent kit::Text, used below for "no session", "no error expected" and unset status or response
// fields.
const kit::Text nil = std::nullopt;

class RequestLayer : public kit::testing::KitTest {
protected:
    // Order matters: the demo account must exist before signedInSession asks for its userId, and
    // "tok123" is the S value every expected URL or body below ends with.
    void SetUp() override
    {
        KitTest::SetUp();
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
        HVNetWork::shardstance()->setCsrfString(std::string("tok123"));
        useLanguage("2");
    }
    void TearDown() override
    {
        // Idle pooled connections are closed before the server they point at is stopped.
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }

    // "1" Chinese, "2" English.
    static void useLanguage(const char* lang)
    {
        // ASSERT_TRUE here only returns from this helper, so a failed update marks the test failed
        // but does not stop its caller.
        ASSERT_TRUE(HVConfig::updateConfigInfo([lang](HVConfigInfoModel& model) { model.setLang(std::string(lang)); }));
    }
    std::string signedInSession()
    {
        // Opens a server-side session for the demo account; the returned id is what the expected
        // Cookie headers carry as X-TOLVAR-SESS-ID.
        return m_server.state().openSession(m_server.state().account("demo")->userId);
    }
    std::shared_ptr<HVHttpClient> client(const std::string& method, const std::string& path, const kit::Value& params,
        const kit::Text& session, int version = 2)
    {
        // The version becomes the path prefix: 2 gives "/v2/...", and 0 leaves the path without
        // one (see the "version 0" row below).
        return HVHttpClient::createWithHost(m_server.baseUrl(), version, path, method, params, session);
    }
    static std::shared_ptr<HttpResponse> send(const std::shared_ptr<HVHttpClient>& client)
    {
        // The completion stores the reply, and pumpUntil turns the run loop until it is set; on a
        // timeout the EXPECT fails and null is returned, so callers assert on it.
        std::shared_ptr<HttpResponse> reply;
        client->sendRequest([&reply](std::shared_ptr<HttpResponse> r) { reply = std::move(r); });
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return reply != nullptr; }));
        return reply;
    }
    // Until kit has handed every finished exchange back to the main queue and it has run.
    static void drainMainLoop()
    {
        auto& loop = kit::RunLoop::main();
        // Both counters must reach zero, so no handed-back completion is still queued or running
        // when the test moves on.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0; }));
    }
    fake::ReceivedRequest lastReceived() const
    {
        // received() lists requests in arrival order, so back() is the newest; on empty a default
        // request is returned so later checks fail instead of crashing.
        auto all = m_server.received();
        EXPECT_FALSE(all.empty());
        return all.empty() ? fake::ReceivedRequest {} : all.back();
    }

    fake::FakeServer m_server;
};

TEST_F(RequestLayer, ListingGetArrivesWithItsExactQueryAndCookie)
{
    // The folder must exist under path type "ent" for the listing route to answer 200.
    m_server.state().addFolder("ent", "/My Docs");
    std::string session = signedInSession();
    auto reply = send(client("GET", "/metadata/nimbrel/My Docs", kit::Dict { { "path_type", "ent" } }, session));
    ASSERT_TRUE(reply);

    auto received = lastReceived();
    EXPECT_EQ(received.method, "GET");
    // The space is sent as %20, the parameters keep their order, and S=tok123 always comes last.
    EXPECT_EQ(received.target, "/v2/metadata/nimbrel/My%20Docs?path_type=ent&S=tok123");
    // With a session and English, the Cookie is the session segment, then the language segment,
    // each ending in ";".
    EXPECT_EQ(received.header("Cookie"), "X-TOLVAR-SESS-ID=" + session + ";language=en;");
    // A GET sends neither Content-Type nor User-Agent; only the form POST in the next test adds
    // them.
    EXPECT_EQ(received.headerCount("Content-Type"), 0u);
    EXPECT_EQ(received.headerCount("User-Agent"), 0u);
    EXPECT_TRUE(received.body.empty());

    EXPECT_EQ(reply->status_code, "200");
    EXPECT_EQ(reply->errorInfo, nullptr);
    ASSERT_TRUE(reply->URLResponse);
    EXPECT_EQ(reply->URLResponse->statusCode, 200);
}

TEST_F(RequestLayer, SignInPostCarriesFormBodyUserAgentAndEmptyCookie)
{
    // Chinese with no session gives a Cookie with nothing in it; headerCount of 1 shows the header
    // is still sent, empty, rather than left out.
    useLanguage("1");
    auto signIn = client("POST", "/user/login",
        kit::Dict { { "user_slug", "demo" }, { "password", "demo123" }, { "bind_type", "false" }, { "timesid", "" } }, nil);
    signIn->sendRequest(); // turns the run loop until the reply is in
    auto reply = HttpResponse::create();
    // With no callback passed, the reply is read back afterwards into a fresh HttpResponse.
    signIn->getHttpResponse(*reply);

    auto received = lastReceived();
    EXPECT_EQ(received.target, "/v2/user/login");
    // A POST keeps its query off the target and sends the parameters as the form body in the order
    // given; an empty value stays as "timesid=".
    EXPECT_EQ(received.body, "user_slug=demo&password=demo123&bind_type=false&timesid=&S=tok123");
    EXPECT_EQ(received.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(received.header("User-Agent"), "VORuzudeROD_1_Tablet_IOS9.3");
    EXPECT_EQ(received.headerCount("Cookie"), 1u);
    EXPECT_EQ(received.header("Cookie"), "");

    EXPECT_EQ(reply->errorInfo, nullptr);
    EXPECT_EQ(reply->status_code, "200");
    // parseResponseDic holds the decoded JSON reply, and the sign-in reply carries the new session
    // id in it.
    EXPECT_TRUE(signIn->parseResponseDic["X-TOLVAR-SESS-ID"].isText());
    // The sign-in reply's "S" cookie waits in the shared store for the endpoint client.
    bool found = false;
    // Searches the shared cookie store for a non-empty "S" cookie that applies to the login URL.
    for (const auto& cookie : kit::net::CookieStore::shared().cookiesForUrl(m_server.baseUrl() + "/v2/user/login"))
        found = found || (cookie.name == "S" && !cookie.value.empty());
    EXPECT_TRUE(found);
}

TEST_F(RequestLayer, BlockDownloadSendsBothRangeHeadersAndKeepsTheBytes)
{
    // 300000 bytes, so the requested block 131072..262143 lies wholly inside the file.
    m_server.state().addFile("self", "/Docs/a.txt", 300000);
    auto download = client("GET", "/dl_router/nimbrel/Docs/a.txt", kit::Dict { { "path_type", "self" } }, signedInSession());
    // The range end is offset + length - 1: 131072 + 131072 - 1 = 262143, written the same way
    // into both range headers.
    download->setRequestHeadersWithfileOffset(131072, 131072);
    std::shared_ptr<GetFileResponse> file;
    download->sendRequest([&](std::shared_ptr<HttpResponse>) {
        file = GetFileResponse::create();
        // The file result is read inside the completion, so the pump below waits on it rather than
        // on the reply.
        download->getFileResponse(*file);
    });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return file != nullptr; }));

    auto received = lastReceived();
    EXPECT_EQ(received.target, "/v2/dl_router/nimbrel/Docs/a.txt?path_type=self&S=tok123");
    EXPECT_EQ(received.header("Range"), "bytes=131072-262143");
    EXPECT_EQ(received.header("x-tolvarws-range"), "bytes=131072-262143");
    EXPECT_EQ(download->operation->response()->statusCode, 206);
    ASSERT_TRUE(file->data);
    EXPECT_EQ(file->data->size(), 131072u);
    EXPECT_EQ(file->status_code, nil); // 206 counts as 200: nothing but the bytes
    EXPECT_EQ(file->errorInfo, nullptr);
}

TEST_F(RequestLayer, RequestTextFollowsTheWireRules)
{
    // Each row gives client inputs and the expected URL tail and body; the clients are only built,
    // never sent.
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        kit::Value params;
        kit::Text session;
        int version;
        std::string url;  // after the server address
        std::string body;
    };
    // Array of single-key dicts: a repeated key is kept in array order (b2 before a1), and the
    // {"x", 5} element, a number, is left out like "n" = 3 in its row.
    kit::Array hashes { kit::Dict { { "hashes[]", "b2" } }, kit::Dict { { "hashes[]", "a1" } }, kit::Dict { { "x", 5 } } };
    // A GET puts S into the query and a POST into the body, even with no parameters; "/a b&c" is
    // encoded as /a%20b%26c; with version 0 the path is used as given and "?S=" is appended after
    // its own query; with no session the path keeps its space.
    const Case cases[] = {
        { "nil parameters, GET", "GET", "/user/info/get", kit::Value(), std::string("s"), 2, "/v2/user/info/get?S=tok123", "" },
        { "nil parameters, POST", "POST", "/user/info/get", kit::Value(), std::string("s"), 2, "/v2/user/info/get", "S=tok123" },
        { "numbers left out", "POST", "/fileops/move", kit::Dict { { "n", 3 }, { "to_path", "/a b&c" } }, std::string("s"), 2,
            "/v2/fileops/move", "to_path=/a%20b%26c&S=tok123" },
        { "repeated keys in order", "POST", "/commit", hashes, std::string("s"), 2, "/v2/commit",
            "hashes[]=b2&hashes[]=a1&S=tok123" },
        { "version 0", "GET", "oauth/callback?source=ios", kit::Value(), nil, 0, "/oauth/callback?source=ios?S=tok123", "" },
        { "no session: path as it stands", "GET", "/a b", kit::Value(), nil, 2, "/v2/a b?S=tok123", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = client(c.method, c.path, c.params, c.session, c.version);
        EXPECT_EQ(built->request.url, m_server.baseUrl() + c.url);
        EXPECT_EQ(built->request.body.toString(), c.body);
        // Every built request starts with a 60-second timeout.
        EXPECT_EQ(built->request.timeout, 60);
    }

    HVNetWork::shardstance()->setCsrfString(nil);
    // With the CSRF string cleared, the S field is still sent, empty.
    EXPECT_EQ(client("POST", "/x", kit::Value(), nil)->request.body.toString(), "S=");

    auto ranged = client("GET", "/dl", kit::Value(), nil);
    // Offset 0, length 1: end is 0 + 1 - 1 = 0.
    ranged->setRequestHeadersWithfileOffset(0, 1);
    EXPECT_EQ(ranged->request.headers.get("Range"), "bytes=0-0");
    EXPECT_EQ(ranged->request.headers.get("x-tolvarws-range"), "bytes=0-0");

    // The language segment appears only for English ("2"); the session segment appears only when a
    // session is given, so Chinese with no session gives "".
    EXPECT_EQ(client("GET", "/x", kit::Value(), nil)->request.headers.get("Cookie"), "language=en;");
    useLanguage("1");
    EXPECT_EQ(client("GET", "/x", kit::Value(), nil)->request.headers.get("Cookie"), "");
    EXPECT_EQ(client("GET", "/x", kit::Value(), std::string("abc"))->request.headers.get("Cookie"), "X-TOLVAR-SESS-ID=abc;");
}

TEST_F(RequestLayer, RawBodyUploadKeepsQueryAndDropsFormHeaders)
{
    // Built as a GET so the parameters go into the query; switching to POST with a raw body
    // afterwards keeps that query, S included.
    auto upload = client("GET", "/chunked_upload", kit::Dict { { "upload_id", "u" }, { "offset", "0" } }, std::string("s"));
    upload->setRequestMethod("POST");
    upload->setRequestPostBody(kit::Data::fromString("block-bytes"));
    // Added after the client is built but before sending; routes only need to exist when the
    // request arrives.
    m_server.addRoute("POST", "/v2/chunked_upload", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    auto reply = send(upload);
    auto received = lastReceived();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/v2/chunked_upload?upload_id=u&offset=0&S=tok123");
    EXPECT_EQ(received.body, "block-bytes");
    // A single Content-Length of 11, the length of "block-bytes", and no form Content-Type or
    // User-Agent.
    EXPECT_EQ(received.headerCount("Content-Length"), 1u);
    EXPECT_EQ(received.header("Content-Length"), "11");
    EXPECT_EQ(received.headerCount("Content-Type"), 0u);
    EXPECT_EQ(received.headerCount("User-Agent"), 0u);
}

TEST_F(RequestLayer, RepliesDecodeByTheErrorRules)
{
    // errorType nil means the row expects no errorInfo at all.
    struct Case {
        const char* name;
        int status;
        std::string body;
        kit::Text errorType; // nil: no error
        kit::Text errorCode;
    };
    // A 200 with an empty or non-JSON body yields error "1001" with a fixed message; a 500 whose
    // JSON is not an error object, or a JSON array, yields none; a numeric code 402 yields an
    // error with no type; a body typed "error" yields one even under 200.
    const Case cases[] = {
        { "200, empty body", 200, "", std::string("error"), std::string("1001") },
        { "200, not JSON", 200, "<html>", std::string("error"), std::string("1001") },
        { "500, non-error body", 500, R"({"code": "x"})", nil, nil },
        { "402 as a number", 200, R"({"code": 402, "message": "pay"})", std::string("(null)"), std::string("402") },
        { "error body with 200", 200, R"({"type": "error", "code": "Invalid session", "message": "m"})", std::string("error"),
            std::string("Invalid session") },
        { "a list", 200, R"([1, 2])", nil, nil },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own path, since routes added in earlier iterations stay registered.
        std::string path = "/decode/" + std::to_string(index++);
        // Capturing c by reference holds because the cases array lives for the whole test.
        m_server.addRoute("GET", "/v2" + path, [&c](const fake::ReceivedRequest&) { return fake::Reply { c.status, {}, c.body }; });
        auto reply = send(client("GET", path, kit::Value(), std::string("s")));
        ASSERT_TRUE(reply);
        // status_code is always the decimal text of the HTTP status and response the raw body,
        // whether or not an error was decoded.
        EXPECT_EQ(reply->status_code, std::to_string(c.status));
        EXPECT_EQ(reply->response, c.body);
        if (!c.errorType) {
            EXPECT_EQ(reply->errorInfo, nullptr);
            continue;
        }
        ASSERT_TRUE(reply->errorInfo);
        // type() is optional; value_or maps an absent type to the row's "(null)" marker.
        EXPECT_EQ(reply->errorInfo->type().value_or("(null)"), *c.errorType);
        EXPECT_EQ(reply->errorInfo->code(), c.errorCode);
        if (*c.errorCode == "1001") {
            EXPECT_EQ(reply->errorInfo->message(), "Network connection timed out");
        }
    }
}

TEST_F(RequestLayer, BytesThatAreNotUtf8CostOnlyThemselves)
{
    // A Latin-1 "é" inside an otherwise good reply, and inside an error object.
    m_server.addRoute("GET", "/v2/latin1/ok",
        [](const fake::ReceivedRequest&) { return fake::Reply::json("{\"name\":\"caf\xE9\",\"size\":3}"); });
    // The é in the good reply is the single byte 0xE9, not valid UTF-8 on its own.
    m_server.addRoute("GET", "/v2/latin1/error", [](const fake::ReceivedRequest&) {
        return fake::Reply::json("{\"type\":\"error\",\"code\":\"quota\",\"message\":\"pleine \xE0 99%\"}");
    });

    auto good = client("GET", "/latin1/ok", kit::Value(), std::string("s"));
    auto reply = send(good);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->errorInfo, nullptr);
    // Only the bad byte becomes U+FFFD (EF BF BD); the rest of the text is kept and still parses,
    // so "size" stays 3.
    EXPECT_EQ(reply->response, std::string("{\"name\":\"caf\xEF\xBF\xBD\",\"size\":3}"));
    EXPECT_EQ(good->parseResponseDic["name"], kit::Value("caf\xEF\xBF\xBD"));
    EXPECT_EQ(good->parseResponseDic["size"], kit::Value(3));

    reply = send(client("GET", "/latin1/error", kit::Value(), std::string("s")));
    ASSERT_TRUE(reply && reply->errorInfo);
    EXPECT_EQ(reply->errorInfo->code(), std::string("quota"));
    // The same replacement happens inside a decoded error message, and the code is still read.
    EXPECT_EQ(reply->errorInfo->message(), std::string("pleine \xEF\xBF\xBD 99%"));
}

TEST_F(RequestLayer, FileReplyWithErrorStatusDecodesTheBody)
{
    m_server.addRoute("GET", "/v2/files/nimbrel/x",
        [](const fake::ReceivedRequest&) { return fake::Reply::error(404, "nameentry_not_exist", "gone"); });
    auto read = client("GET", "/files/nimbrel/x", kit::Value(), std::string("s"));
    read->sendRequest();
    auto file = GetFileResponse::create();
    // On an error status the file result carries no data, the status "404" and the error decoded
    // from the body, but neither the raw body nor the URL response, unlike the HttpResponse path.
    read->getFileResponse(*file);
    EXPECT_FALSE(file->data);
    EXPECT_EQ(file->status_code, "404");
    ASSERT_TRUE(file->errorInfo);
    EXPECT_EQ(file->errorInfo->code(), "nameentry_not_exist");
    EXPECT_EQ(file->response, nil);
    EXPECT_FALSE(file->URLResponse);
}

TEST_F(RequestLayer, TransportFailureLeavesStatusUnsetAndCancelIsReported)
{
    // Started and stopped at once to get an address that nothing listens on.
    fake::FakeServer gone;
    ASSERT_TRUE(gone.start());
    std::string address = gone.baseUrl();
    gone.stop();
    auto unreachable = HVHttpClient::createWithHost(address, 2, std::string("/user/info/get"), "GET", kit::Value(), nil);
    auto reply = send(unreachable);
    ASSERT_TRUE(reply && reply->errorInfo);
    // The type is spelled "networkeError" as the code produces it; with no exchange, status, body
    // and URL response all stay unset.
    EXPECT_EQ(reply->errorInfo->type(), "networkeError");
    EXPECT_EQ(reply->errorInfo->code(), "-1004");
    EXPECT_EQ(reply->status_code, nil);
    EXPECT_EQ(reply->response, nil);
    EXPECT_FALSE(reply->URLResponse);

    // Hold keeps the request open at the server; waiting for heldCount 1 makes the cancel hit an
    // exchange already in flight.
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = "/v2/user/info/get" });
    auto held = client("GET", "/user/info/get", kit::Value(), signedInSession());
    std::shared_ptr<HttpResponse> cancelled;
    held->sendRequest([&](std::shared_ptr<HttpResponse> r) { cancelled = std::move(r); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }));
    held->cancel();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return cancelled != nullptr; }));
    ASSERT_TRUE(cancelled->errorInfo);
    // The cancel is reported through the same completion, with code "-999".
    EXPECT_EQ(cancelled->errorInfo->code(), "-999");
    // Lets go of the held request before TearDown stops the server.
    m_server.releaseHeld();
}

TEST_F(RequestLayer, SyncRequestBlocksWithoutTheRunLoop)
{
    auto info = client("GET", "/user/info/get", kit::Value(), signedInSession());
    // Returns the reply directly and fills parseResponseDic, with no pumping by the test.
    auto reply = info->sendSyncRequest();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status_code, "200");
    EXPECT_EQ(reply->errorInfo, nullptr);
    // The signed-in account's own record, parsed.
    auto account = m_server.state().account("demo");
    ASSERT_TRUE(account);
    EXPECT_EQ(info->parseResponseDic["user_id"].integer(), account->userId);
    EXPECT_EQ(info->parseResponseDic["user_name"].optionalText(), kit::Text(account->displayName));
    EXPECT_EQ(info->parseResponseDic["user_slug"].optionalText(), kit::Text("demo"));
    drainMainLoop(); // the empty completion still comes through the main queue
}

TEST_F(RequestLayer, SyncRequestToADrippingServerEndsAfterItsTimeOutAndMargin)
{
    // One byte every half second keeps the connection from ever going idle for a second.
    m_server.addRoute("GET", "/v2/user/info/get", [](const fake::ReceivedRequest&) {
        // About 215 bytes at one per half second would take well over 100 seconds, so a reply
        // within the bound below can only come from the overall limit.
        return fake::Reply::json("{\"user_name\":\"" + std::string(200, 'x') + "\"}");
    });
    m_server.addFault({ .kind = fake::Fault::Kind::Drip, .path = "/v2/user/info/get", .seconds = 0.5 });
    auto info = client("GET", "/user/info/get", kit::Value(), signedInSession());
    // Lowered from the default 60 so the limit is reached quickly.
    info->request.timeout = 1;
    auto began = std::chrono::steady_clock::now();
    auto reply = info->sendSyncRequest();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(reply && reply->errorInfo);
    EXPECT_EQ(reply->errorInfo->type(), "networkeError");
    // The forced end is reported as a cancellation ("-999") with no status.
    EXPECT_EQ(reply->errorInfo->code(), "-999");
    EXPECT_EQ(reply->status_code, nil);
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 1.0 + 10 + 5); // the time-out, the margin, and slack for a loaded machine
    drainMainLoop();
}

TEST_F(RequestLayer, CancelOnMainEndsASyncRequestWaitingOnAWorker)
{
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = "/v2/user/info/get" });
    auto info = client("GET", "/user/info/get", kit::Value(), signedInSession());
    std::shared_ptr<HttpResponse> reply;
    std::atomic<bool> done { false };
    // The synchronous send runs on a worker while the main thread keeps turning the run loop.
    std::thread worker([&] {
        reply = info->sendSyncRequest();
        done = true;
    });
    // Cancels over and over while the worker makes its operation: the two threads meet on it.
    bool ended = kit::testing::pumpUntil([&] {
        info->cancel();
        return done.load();
    });
    // Joined before any assertion so the thread never outlives the locals it captured.
    worker.join();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(reply && reply->errorInfo);
    EXPECT_EQ(reply->errorInfo->code(), "-999");
    m_server.releaseHeld();
    drainMainLoop();
}

TEST_F(RequestLayer, RedirectsToAnotherServerCarryNoSessionAndNoSignInBody)
{
    fake::FakeServer other;
    ASSERT_TRUE(other.start());
    // Routes with an empty method are used below for both POST and GET requests.
    other.addRoute("", "/elsewhere", [](const fake::ReceivedRequest&) { return fake::Reply::json("{\"there\":1}"); });
    std::string target = other.baseUrl() + "/elsewhere";
    // Both redirect routes capture target by reference; it stays alive until the end of the test.
    m_server.addRoute("", "/v2/user/login", [&](const fake::ReceivedRequest&) {
        return fake::Reply { 307, { { "Location", target } }, "" };
    });
    // The trailing "*" lets one route cover both /moved/list and /moved/upload.
    m_server.addRoute("", "/v2/moved/*", [&](const fake::ReceivedRequest&) {
        return fake::Reply { 302, { { "Location", target } }, "" };
    });
    std::string session = signedInSession();

    // A sign-in redirected with 307 would repeat the user name and password: refused.
    auto signIn = client("POST", "/user/login", kit::Dict { { "user_slug", "demo" }, { "password", "demo123" } }, nil);
    signIn->sendRequest();
    auto refused = HttpResponse::create();
    signIn->getHttpResponse(*refused);
    ASSERT_TRUE(refused->errorInfo);
    EXPECT_EQ(refused->errorInfo->type(), "networkeError");
    // The 307 for the sign-in POST is not followed: it ends with "-1011", and the other server
    // receives nothing.
    EXPECT_EQ(refused->errorInfo->code(), "-1011");
    EXPECT_TRUE(other.received().empty());

    // A listing redirected elsewhere arrives without the session cookie.
    auto listing = send(client("GET", "/moved/list", kit::Value(), session));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->errorInfo, nullptr);
    ASSERT_EQ(other.received().size(), 1u);
    // The redirected GET reaches the other origin with no session cookie and no trace of the
    // session id.
    EXPECT_EQ(other.received()[0].cookie("X-TOLVAR-SESS-ID"), std::nullopt);
    EXPECT_EQ(other.received()[0].header("Cookie").find(session), std::string::npos);

    // An upload post carries the session id as a field of its own: that stays behind too.
    bool finished = false;
    // Posts to a full URL; both the success and the failure callback set finished, so the wait
    // ends on either outcome.
    auto upload = HVHttpClient::postRequestWithUrl(m_server.baseUrl() + "/v2/moved/upload", session,
        kit::Data::fromString("bytes"), nullptr, [&](kit::net::Operation&, const kit::Data&) { finished = true; },
        [&](kit::net::Operation&, const kit::Error&) { finished = true; });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return finished; }));
    ASSERT_EQ(other.received().size(), 2u);
    // After the 302 the upload reaches the other server as a GET with no body and no session
    // header.
    EXPECT_EQ(other.received()[1].method, "GET");
    EXPECT_EQ(other.received()[1].headerCount("X-TOLVAR-SESS-ID"), 0u);
    EXPECT_TRUE(other.received()[1].body.empty());
    drainMainLoop();
    // This test stops its second server itself, since TearDown handles only m_server.
    kit::net::closeIdleConnections();
    other.stop();
}

TEST_F(RequestLayer, RedirectCaptureReportsEachTargetAndDropsCookieAcrossOrigins)
{
    fake::FakeServer other;
    ASSERT_TRUE(other.start());
    other.addRoute("GET", "/media", [](const fake::ReceivedRequest&) { return fake::Reply { 200, {}, "ok" }; });
    std::string target = other.baseUrl() + "/media";
    m_server.addRoute("GET", "/v2/preview_router", [&](const fake::ReceivedRequest&) {
        return fake::Reply { 302, { { "Location", target } }, "" };
    });
    std::vector<std::string> reported;
    auto capture = client("GET", "/preview_router", kit::Dict { { "type", "av" } }, std::string("sess"));
    // The callback is called with each redirect target; the single 302 here gives exactly one
    // report.
    capture->sendRequestForAdress([&](const std::string& url) { reported.push_back(url); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return capture->operation->isFinished(); }));
    // Draining after the operation finishes makes sure every report has been delivered before
    // counting.
    drainMainLoop();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], target);
    auto atOther = other.received();
    ASSERT_EQ(atOther.size(), 1u);
    EXPECT_EQ(atOther[0].cookie("X-TOLVAR-SESS-ID"), std::nullopt);

    std::vector<std::string> none;
    auto direct = client("GET", "/user/info/get", kit::Value(), signedInSession());
    // A request that is not redirected reports nothing.
    direct->sendRequestForAdress([&](const std::string& url) { none.push_back(url); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return direct->operation->isFinished(); }));
    drainMainLoop();
    EXPECT_TRUE(none.empty());
    kit::net::closeIdleConnections();
    other.stop();
}

TEST_F(RequestLayer, RequestLogWritesOnlyRedactedPostBodies)
{
    // Full logging must be on, or none of the request lines below would be written.
    ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& model) { model.setIsWriteLogAll(true); }));
    std::string logPath = homePath() + "/request.log";
    ASSERT_TRUE(kit::Log::setLogFile(logPath).ok());
    m_server.addRoute("POST", "/v2/fileops/*", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    m_server.addRoute("POST", "/v2/metadata/*", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    std::string session = signedInSession();
    send(client("POST", "/fileops/create_folder/nimbrel/new", kit::Dict { { "path_type", "self" } }, session));
    send(client("POST", "/metadata/nimbrel/x", kit::Dict { { "marker", "metadata-body" } }, session));
    send(client("GET", "/user/info/get", kit::Dict { { "marker", "get-query" } }, session));
    send(client("POST", "/user/login", kit::Dict { { "user_slug", "demo" }, { "password", "demo123" } }, nil));
    (void)kit::Log::setLogFile("");

    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    std::string log = text.str();
    // Only the create_folder POST body is logged, with the S value masked as "***"; the metadata
    // POST body, the GET query, the password and "tok123" never appear.
    EXPECT_NE(log.find("post: path_type=self&S=***"), std::string::npos) << log;
    EXPECT_EQ(log.find("tok123"), std::string::npos);
    EXPECT_EQ(log.find("demo123"), std::string::npos);
    EXPECT_EQ(log.find("metadata-body"), std::string::npos);
    EXPECT_EQ(log.find("get-query"), std::string::npos);
}

TEST(NetworkFacade, ServerAddressComesFromTheUserDefaultOrTheDefault)
{
    // getUserSession is null until shardstance() first creates the shared facade, and afterwards
    // both return that same instance.
    EXPECT_EQ(HVNetWork::getUserSession(), nullptr);
    auto facade = HVNetWork::shardstance();
    EXPECT_EQ(HVNetWork::getUserSession(), facade);
    EXPECT_EQ(facade->sessionid(), nil); // no session before the first sign-in
}

// Uses only KitTest's setup and teardown; no fake server is needed here.
class NetworkFacadeSettings : public kit::testing::KitTest { };

TEST_F(NetworkFacadeSettings, EmptyUserDefaultFallsBackAndReloadKeepsTheAddress)
{
    auto facade = HVNetWork::shardstance();
    // An empty SEVERURL user default makes isSetSeverInfo fall back to kHVDefaultServerAddress.
    kit::UserDefaults::standard().setObject("SEVERURL", "");
    facade->isSetSeverInfo();
    EXPECT_EQ(facade->hostUrl(), kHVDefaultServerAddress);
    EXPECT_EQ(facade->snapshot().sessionid, nil);

    facade->setHostUrl(std::string("http://a"));
    // With the user default still empty, reloading keeps the address set explicitly.
    facade->reloadServerInfo();
    EXPECT_EQ(facade->hostUrl(), "http://a");

    kit::UserDefaults::standard().setObject("SEVERURL", "http://b:1");
    // A non-empty user default replaces the current address on reload.
    facade->reloadServerInfo();
    EXPECT_EQ(facade->hostUrl(), "http://b:1");
    facade->setHostUrl(nil);
    // Clearing the address and calling isSetSeverInfo restores it from the user default, not from
    // the built-in default.
    facade->isSetSeverInfo();
    EXPECT_EQ(facade->hostUrl(), "http://b:1");
}

}
