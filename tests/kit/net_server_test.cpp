/*
 * Exercises Operation, OperationQueue, CookieStore and the TLS settings against a fake HTTP server
 * on loopback, checking what reaches the server, how replies are decoded and which errors end an
 * exchange. The NetServer fixture clears the shared cookie store and starts a fresh server in
 * SetUp, taking its options from the virtual serverOptions so NetServerTls can turn on TLS.
 * TearDown closes idle connections before stopping the server, then resets the timeout scale, TLS
 * settings and cookies. Most tests go through runToCompletion, which pumps the main run loop until
 * the operation's success or failure callback has run there.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_server/fake_server.h"
#include "fake_server/test_certificates.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/run_loop.h"
#include "kit/net/cookie_store.h"
#include "kit/net/internal/engine.h"
#include "kit/net/operation.h"
#include "kit/net/operation_queue.h"
#include "kit/net/tls_settings.h"
#include "kit/net/url_error.h"
#include "kit/testing/testing.h"

namespace {

using kit::net::CookieStore;
using kit::net::Operation;
using kit::net::Request;

// Tests over loopback against the fake server: real HTTP, real libcurl.
class NetServer : public kit::testing::KitTest {
protected:
    // Cookies are cleared before the server starts so a cookie left by another test cannot go out
    // with these requests; a server that fails to start ends the test.
    void SetUp() override
    {
        KitTest::SetUp();
        CookieStore::shared().removeAll();
        m_server = std::make_unique<fake::FakeServer>(serverOptions());
        ASSERT_TRUE(m_server->start());
    }

    // Default options give plain HTTP; NetServerTls overrides this, and SetUp calls it before
    // m_server exists.
    virtual fake::ServerOptions serverOptions() { return {}; }

    // Idle connections are closed before the server stops so no kept connection to this port is
    // reused by the next test; the null check covers a SetUp that never created the server.
    void TearDown() override
    {
        kit::net::closeIdleConnections();
        if (m_server)
            m_server->stop();
        kit::net::setTimeoutScaleForTesting(1);
        (void)kit::net::setTlsSettings({});
        CookieStore::shared().removeAll();
        KitTest::TearDown();
    }

    // Absolute URL on the running server, valid only after SetUp has started it.
    std::string url(const std::string& path) const { return m_server->baseUrl() + path; }
    // "/v2/held/0" ... of the server, `count` of them.
    std::vector<std::string> heldUrls(std::size_t count) const
    {
        std::vector<std::string> urls;
        for (std::size_t i = 0; i < count; ++i)
            urls.push_back(url("/v2/held/" + std::to_string(i)));
        return urls;
    }

    // Starts the operation and pumps the main run loop until its completion has run there.
    void runToCompletion(const std::shared_ptr<Operation>& operation)
    {
        bool ended = false;
        // Both the success and the failure callback set the flag, so the wait ends however the
        // exchange ends; the flag lives on this stack frame, so the callbacks must have run before
        // this returns.
        operation->setCompletion([&](Operation&) { ended = true; }, [&](Operation&, const kit::Error&) { ended = true; });
        operation->start();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended; }));
    }

    // timeout is in seconds and is multiplied by the test timeout scale; the held-reply test
    // passes 20 with a 0.01 scale.
    std::shared_ptr<Operation> get(const std::string& path, double timeout = 60)
    {
        Request request(url(path));
        request.timeout = timeout;
        auto operation = Operation::create(std::move(request));
        runToCompletion(operation);
        return operation;
    }

    // A signed-in session for the built-in download endpoint, and a file to fetch.
    fake::Node seedFile(std::int64_t size)
    {
        // Creates account "u" with password "p", opens a session for it and keeps the session id
        // in m_session for sessionCookie; the file is stored in the "self" space at /big.bin, the
        // name the dl_router URLs ask for.
        auto account = m_server->state().addAccount(fake::Account { 0, "u", "p" });
        m_session = m_server->state().openSession(account.userId);
        return m_server->state().addFile("self", "/big.bin", size);
    }
    // Cookie header value carrying the session from seedFile; before seedFile runs, m_session is
    // empty.
    std::string sessionCookie() const { return "X-TOLVAR-SESS-ID=" + m_session + ";"; }

    std::unique_ptr<fake::FakeServer> m_server;
    std::string m_session;
};

// Each request must reach the server with the method, target, body and headers it was built with,
// a single Cookie header, no Expect header and at most one Content-Length. The stored cookie goes
// out only in the case with no Cookie header of its own; a hand-set empty Cookie keeps it out and
// arrives as an empty header.
TEST_F(NetServer, RequestsArriveExactlyAsBuiltWithOneCookieHeader)
{
    // The store holds a cookie for the server: it goes only to requests without their own.
    CookieStore::shared().setCookiesFromHeaders(kit::net::Headers { { "Set-Cookie", "stored=1; Path=/" } }, url("/"));
    // An empty method matches any method, and the trailing * takes every path under /v2/echo.
    m_server->addRoute("", "/v2/echo*", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });

    struct Case {
        const char* name;
        Request request;
        const char* target;
        const char* body;
        const char* cookie;
        const char* contentType; // nullptr: no such header at all
    };
    // The body is always set, the empty string included, so the GET case also sends an empty body.
    auto make = [&](const char* method, const char* path, kit::net::Headers headers, std::string body) {
        Request r(url(path));
        r.method = method;
        r.headers = std::move(headers);
        r.body = kit::Data::fromString(body);
        return r;
    };
    // The third case sets Content-Length by hand and expects no Content-Type to be added for a raw
    // body, and the stored cookie to arrive alone as "stored=1".
    const Case cases[] = {
        { "GET with query and its own cookie",
            make("GET", "/v2/echo/My%20Docs?path_type=ent&S=tok",
                { { "Cookie", "X-TOLVAR-SESS-ID=abc;language=en;" }, { "Range", "bytes=0-9" }, { "x-tolvarws-range", "bytes=0-9" } }, ""),
            "/v2/echo/My%20Docs?path_type=ent&S=tok", "", "X-TOLVAR-SESS-ID=abc;language=en;", nullptr },
        { "form POST with an empty cookie",
            make("POST", "/v2/echo/user/login",
                { { "Content-Type", "application/x-www-form-urlencoded" }, { "User-Agent", "VORuzudeROD_1_x_IOS7" }, { "Cookie", "" } },
                "user_slug=a%40b&password=p%26w&S="),
            "/v2/echo/user/login", "user_slug=a%40b&password=p%26w&S=", "", "application/x-www-form-urlencoded" },
        { "raw POST body keeps no content type",
            make("POST", "/v2/echo/upload?S=tok", { { "Content-Length", "5" } }, "\x01\x02zz\x03"),
            "/v2/echo/upload?S=tok", "\x01\x02zz\x03", "stored=1", nullptr },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that index 0 below is this case's request.
        m_server->clearReceived();
        auto operation = Operation::create(c.request);
        runToCompletion(operation);
        EXPECT_FALSE(operation->error());
        auto received = m_server->received();
        ASSERT_EQ(received.size(), 1u);
        auto& r = received[0];
        EXPECT_EQ(r.method, c.request.method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.headerCount("Cookie"), 1u);
        EXPECT_EQ(r.header("Cookie"), c.cookie);
        EXPECT_EQ(r.headerCount("Content-Type"), c.contentType ? 1u : 0u);
        if (c.contentType) {
            EXPECT_EQ(r.header("Content-Type"), c.contentType);
        }
        // A bodied request must not gain an Expect header on its way out.
        EXPECT_EQ(r.headerCount("Expect"), 0u);
        EXPECT_LE(r.headerCount("Content-Length"), 1u);
        // Every header the request was built with arrives with its exact value, the hand-set Range
        // pair and User-Agent included.
        for (auto& [name, value] : c.request.headers)
            EXPECT_EQ(r.header(name), value) << name;
    }
}

// A response is kept whatever its status: 4xx and 5xx also set error -1011 with a message naming
// the status, and the body is read as JSON whatever the Content-Type says, text/html included. A
// body that is not JSON reads as Absent, and the text follows the declared charset.
TEST_F(NetServer, RepliesDecodeAsJsonTextOrErrorWhateverTheirStatus)
{
    m_server->addRoute("GET", "/v2/object", [](const fake::ReceivedRequest&) {
        return fake::Reply { 200, { { "Content-Type", "text/html" } }, R"({"a":null,"b":[1,"x"]})" };
    });
    m_server->addRoute("GET", "/v2/error", [](const fake::ReceivedRequest&) { return fake::Reply::error(404, "nameentry_not_exist"); });
    m_server->addRoute("GET", "/v2/crash", [](const fake::ReceivedRequest&) { return fake::Reply { 500, {}, "<h1>oops</h1>" }; });
    m_server->addRoute("GET", "/v2/gbk", [](const fake::ReceivedRequest&) {
        return fake::Reply { 200, { { "Content-Type", "text/plain; charset=GB18030" } }, "\xD6\xD0\xCE\xC4" };
    });
    m_server->addRoute("GET", "/v2/empty", [](const fake::ReceivedRequest&) { return fake::Reply { 200, {}, "" }; });

    struct Case {
        const char* path;
        int status;
        // nullopt means the exchange must succeed; otherwise the error code it must end with.
        std::optional<int> errorCode;
        const char* errorMessage;
        kit::Value::Kind json;
        // A text of nullopt skips the text check for that case.
        kit::Text text;
    };
    const Case cases[] = {
        { "/v2/object", 200, std::nullopt, "", kit::Value::Kind::Dict, R"({"a":null,"b":[1,"x"]})" },
        { "/v2/error", 404, -1011, "Request failed: not found (404)", kit::Value::Kind::Dict, std::nullopt },
        { "/v2/crash", 500, -1011, "Request failed: internal server error (500)", kit::Value::Kind::Absent, "<h1>oops</h1>" },
        { "/v2/gbk", 200, std::nullopt, "", kit::Value::Kind::Absent, "\xE4\xB8\xAD\xE6\x96\x87" },
        { "/v2/empty", 200, std::nullopt, "", kit::Value::Kind::Absent, "" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto operation = get(c.path);
        ASSERT_TRUE(operation->response());
        EXPECT_EQ(operation->response()->statusCode, c.status);
        EXPECT_EQ(operation->error().has_value(), c.errorCode.has_value());
        if (c.errorCode) {
            EXPECT_EQ(operation->error()->code, *c.errorCode);
            EXPECT_EQ(operation->error()->message, c.errorMessage);
        }
        // An HTML body and an empty body both read as Absent rather than failing the exchange.
        EXPECT_EQ(operation->responseJson().kind(), c.json);
        if (c.text) {
            EXPECT_EQ(operation->responseString(), c.text);
        }
    }
    // The error reply's JSON body stays readable alongside the error.
    auto error = get("/v2/error");
    EXPECT_EQ(error->responseJson()["type"], kit::Value("error"));
    EXPECT_EQ(error->responseJson()["code"], kit::Value("nameentry_not_exist"));
    // A JSON null is kept as a present null value, not as Absent.
    EXPECT_TRUE(get("/v2/object")->responseJson()["a"].isNull());
}

// The text is not kept by the operation but made for each reader: every reading must give the
// same text, and the bytes must stay as they arrived.
TEST_F(NetServer, EveryReadingOfTheTextGivesTheSameTextAndLeavesTheBytes)
{
    using namespace std::string_literals;
    struct Case {
        const char* path;
        const char* contentType;
        std::string body;
        kit::Text text;
        kit::Value::Kind json;
    };
    // The latin1 and bad-gb bodies are not valid text in their charset, so their text is nullopt,
    // while the latin1 body still parses as JSON.
    const Case cases[] = {
        { "/v2/utf8", "application/json", "{\"name\":\"caf\xC3\xA9\"}", "{\"name\":\"caf\xC3\xA9\"}", kit::Value::Kind::Dict },
        // A NUL after the value stays in the text; the JSON reading stops at it.
        { "/v2/nul", "application/json", "{\"a\":1}\0tail"s, "{\"a\":1}\0tail"s, kit::Value::Kind::Dict },
        { "/v2/latin1", "application/json", "{\"name\":\"caf\xE9\"}", std::nullopt, kit::Value::Kind::Dict },
        { "/v2/gb", "text/plain; charset=GB18030", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87", kit::Value::Kind::Absent },
        { "/v2/bad-gb", "text/plain; charset=GB18030", "\xD6\xD0\xFF", std::nullopt, kit::Value::Kind::Absent },
    };
    for (const auto& c : cases) {
        // Each route captures its case by reference and replies with that case's content type and
        // body.
        m_server->addRoute("GET", c.path, [&c](const fake::ReceivedRequest&) {
            return fake::Reply { 200, { { "Content-Type", c.contentType } }, c.body };
        });
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto operation = get(c.path);
        ASSERT_TRUE(operation->response());
        EXPECT_EQ(operation->responseString(), c.text);
        EXPECT_EQ(operation->responseJson().kind(), c.json);
        // Reading the text again after the JSON reading shows that neither reading changes the
        // other.
        EXPECT_EQ(operation->responseString(), c.text);
        // The raw bytes stay exactly as they arrived, the NUL and the invalid sequences included.
        EXPECT_EQ(operation->responseData().view(), c.body);
    }
}

TEST_F(NetServer, ErrorBodyOfARangedRequestArrivesWhole)
{
    auto file = seedFile(1000);
    Request request(url("/v2/dl_router/nimbrel/big.bin?path_type=self&S=t"));
    request.headers = { { "Cookie", sessionCookie() }, { "Range", "bytes=5000-5999" }, { "x-tolvarws-range", "bytes=5000-5999" } };
    auto operation = Operation::create(request);
    runToCompletion(operation);
    ASSERT_TRUE(operation->response());
    EXPECT_EQ(operation->response()->statusCode, 416);
    EXPECT_EQ(operation->response()->headers.get("Content-Range"), "bytes */1000");
    EXPECT_EQ(operation->responseJson()["code"], kit::Value("range_not_satisfiable"));
    EXPECT_EQ(operation->responseData().size(), operation->response()->expectedContentLength());

    // The same request in range gets exactly its bytes.
    request.headers.set("Range", "bytes=990-1999");
    // bytes=990-1999 overlaps only the last 10 bytes of the 1000-byte file (990 to 999), so the
    // 206 reply carries exactly those 10.
    auto inRange = Operation::create(request);
    runToCompletion(inRange);
    EXPECT_FALSE(inRange->error());
    EXPECT_EQ(inRange->response()->statusCode, 206);
    EXPECT_EQ(inRange->responseData().toString(), fake::fileContent(file, 990, 10));
}

// The hold fault applies to every /v2/held* request (times is -1), so these requests can end only
// by timing out or by being cancelled, never with a response.
TEST_F(NetServer, HeldReplyTimesOutAndCancelEndsAsTransportErrors)
{
    kit::net::setTimeoutScaleForTesting(0.01); // 20 s read as 0.2 s
    m_server->addFault(fake::Fault { .kind = fake::Fault::Kind::Hold, .path = "/v2/held*", .times = -1 });

    auto timedOut = get("/v2/held/1", 20);
    ASSERT_TRUE(timedOut->error());
    EXPECT_EQ(timedOut->error()->code, -1001);
    EXPECT_EQ(timedOut->error()->message, "The request timed out.");
    EXPECT_FALSE(timedOut->response());

    // Back to a scale of 1 so the next request cannot time out before it is cancelled.
    kit::net::setTimeoutScaleForTesting(1);
    auto cancelled = Operation::create(Request(url("/v2/held/2")));
    std::optional<kit::Error> failure;
    cancelled->setCompletion([](Operation&) { }, [&](Operation&, const kit::Error& e) { failure = e; });
    cancelled->start();
    // Cancels only once the request is held at the server, so what gets cancelled is an exchange
    // already running.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server->heldCount() > 0; }));
    cancelled->cancel();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->code, -999);
    EXPECT_EQ(failure->message, "cancelled");
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_FALSE(cancelled->response());

    // Cancelled before it starts: it still ends, with the same error, once started.
    auto early = Operation::create(Request(url("/v2/held/3")));
    early->cancel();
    // Starting an operation already cancelled still runs its failure callback, so runToCompletion
    // returns.
    runToCompletion(early);
    EXPECT_EQ(early->error()->code, -999);
    // Lets the held requests go before TearDown stops the server.
    m_server->releaseHeld();
}

// The redirect hook is called once per hop with the next request and the redirect response, on the
// main thread here since no completion queue is set. The request it returns is the one that goes
// out.
TEST_F(NetServer, RedirectHookSeesEachStepOnTheCompletionQueue)
{
    m_server->addRoute("GET", "/v2/first", [](const fake::ReceivedRequest&) {
        return fake::Reply { 302, { { "Location", "/v2/second" }, { "Set-Cookie", "hop=1; Path=/" } }, "" };
    });
    // Captures the fixture to answer with an absolute Location, while the first hop answers with a
    // relative one, so both forms must be resolved.
    m_server->addRoute("GET", "/v2/second", [&](const fake::ReceivedRequest&) {
        return fake::Reply { 301, { { "Location", url("/v2/final?x=1") } }, "" };
    });
    m_server->addRoute("GET", "/v2/final", [](const fake::ReceivedRequest&) { return fake::Reply::json(R"({"done":true})"); });

    struct Step {
        std::string next;
        int status;
        bool onMain;
    };
    std::vector<Step> steps;
    auto follow = Operation::create(Request(url("/v2/first")));
    follow->setOnRedirect([&](const Request& next, const kit::net::Response& redirect) -> std::optional<Request> {
        steps.push_back({ next.url, redirect.statusCode, kit::RunLoop::isMainThread() });
        return next;
    });
    runToCompletion(follow);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].next, url("/v2/second"));
    EXPECT_EQ(steps[0].status, 302);
    EXPECT_EQ(steps[1].next, url("/v2/final?x=1"));
    EXPECT_EQ(steps[1].status, 301);
    EXPECT_TRUE(steps[0].onMain && steps[1].onMain);
    EXPECT_FALSE(follow->error());
    EXPECT_EQ(follow->response()->url, url("/v2/final?x=1"));
    EXPECT_EQ(follow->responseJson()["done"], kit::Value(true));
    // The cookie the first step set went with the next steps.
    auto received = m_server->received();
    ASSERT_EQ(received.size(), 3u);
    // received[2] is the request to /v2/final; the cookie the first hop set went into the store
    // and so out with the later hops.
    EXPECT_EQ(received[2].header("Cookie"), "hop=1");

    // Answering no request ends the exchange with the redirect response.
    auto stop = Operation::create(Request(url("/v2/first")));
    // Returning nullopt stops at the redirect: the 302 becomes the final response and the second
    // hop is never sent, so the server has seen four requests in all.
    stop->setOnRedirect([](const Request&, const kit::net::Response&) -> std::optional<Request> { return std::nullopt; });
    runToCompletion(stop);
    ASSERT_TRUE(stop->response());
    EXPECT_EQ(stop->response()->statusCode, 302);
    EXPECT_EQ(stop->response()->headers.get("Location"), "/v2/second");
    EXPECT_EQ(m_server->received().size(), 4u);
}

// Hand-set credentials (the Cookie and Authorization headers and each header named in
// credentialHeaders) go only to the same scheme, host and port; other headers such as Range follow
// everywhere. A 302 turns a POST into a GET without its body, while 307 repeats the method and
// body.
TEST_F(NetServer, RedirectToAnotherOriginLeavesCredentialsAndBodiesBehind)
{
    fake::FakeServer other;
    ASSERT_TRUE(other.start());
    other.addRoute("", "/v2/land", [](const fake::ReceivedRequest&) { return fake::Reply::json("{\"landed\":1}"); });
    m_server->addRoute("", "/v2/land", [](const fake::ReceivedRequest&) { return fake::Reply::json("{\"landed\":0}"); });
    // Redirects to wherever the query's "to" names, with the status its "status" names.
    m_server->addRoute("", "/v2/jump", [](const fake::ReceivedRequest& r) {
        // With no status in the query the reply is a 302, and with no "to" the Location is empty.
        return fake::Reply { std::stoi(r.param("status").value_or("302")), { { "Location", r.param("to").value_or("") } }, "" };
    });
    const std::string kCookie = "X-TOLVAR-SESS-ID=abc;language=en;";
    const std::string sameOrigin = url("/v2/land");
    const std::string otherPort = other.baseUrl() + "/v2/land";
    // The same server reached through the name localhost, which the cases treat as another host on
    // the same port.
    const std::string otherHost = "http://localhost:" + std::to_string(m_server->port()) + "/v2/land";

    struct Case {
        const char* name;
        const char* method;
        std::string to;
        int status;
        bool credentialsFollow; // the hand-set Cookie, Authorization and named credential field
        std::string body;       // the body that arrives
    };
    const Case cases[] = {
        { "same origin keeps everything", "GET", sameOrigin, 302, true, "" },
        { "another port", "GET", otherPort, 302, false, "" },
        { "another host, same port", "GET", otherHost, 302, false, "" },
        { "a POST turned GET by 302 may go elsewhere, without its body", "POST", otherPort, 302, false, "" },
        { "307 repeats the body to its own origin", "POST", sameOrigin, 307, true, "user_slug=u&password=p" },
        { "308 without a body may go elsewhere", "GET", otherPort, 308, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server->clearReceived();
        other.clearReceived();
        Request request(url("/v2/jump?status=" + std::to_string(c.status) + "&to=" + c.to));
        request.method = c.method;
        if (std::string(c.method) == "POST")
            request.body = kit::Data::fromString("user_slug=u&password=p");
        request.headers = { { "Cookie", kCookie }, { "Authorization", "Basic dTpw" },
            { "X-TOLVAR-SESS-ID", "sess" }, { "Range", "bytes=0-9" } };
        // Names X-TOLVAR-SESS-ID as a credential so it is dropped with Cookie and Authorization on
        // a hop to another origin.
        request.credentialHeaders = { "X-TOLVAR-SESS-ID" };
        auto operation = Operation::create(request);
        runToCompletion(operation);
        EXPECT_FALSE(operation->error());
        // Every case lands on one of the two /v2/land routes, and both give a "landed" member.
        EXPECT_TRUE(operation->responseJson()["landed"].hasValue());

        // Only the otherPort targets land on the second server; the localhost target lands back on
        // m_server.
        auto& landing = c.to == otherPort ? other : *m_server;
        auto received = landing.received();
        ASSERT_FALSE(received.empty());
        const auto& last = received.back();
        EXPECT_EQ(last.path, "/v2/land");
        EXPECT_EQ(last.body, c.body);
        EXPECT_EQ(last.header("Range"), "bytes=0-9"); // other fields still follow
        // Checked both ways: the hand-set value arrives unchanged on same-origin hops and does not
        // arrive on the others.
        EXPECT_EQ(last.header("Cookie") == kCookie, c.credentialsFollow);
        EXPECT_EQ(last.headerCount("Authorization") == 1, c.credentialsFollow);
        EXPECT_EQ(last.headerCount("X-TOLVAR-SESS-ID") == 1, c.credentialsFollow);
    }

    // A cookie the store holds for the other origin is its own, and goes there.
    CookieStore::shared().setCookiesFromHeaders(kit::net::Headers { { "Set-Cookie", "theirs=1; Path=/" } }, otherPort);
    other.clearReceived();
    // No status in the query, so this is a 302 GET: the hand-set cookie stays behind and the
    // store's cookie for the other origin goes out instead.
    Request request(url("/v2/jump?to=" + otherPort));
    request.headers = { { "Cookie", kCookie } };
    runToCompletion(Operation::create(request));
    ASSERT_EQ(other.received().size(), 1u);
    EXPECT_EQ(other.received()[0].header("Cookie"), "theirs=1");
    // Closes kept connections before stopping the second server, as TearDown does for m_server.
    kit::net::closeIdleConnections();
    other.stop();
}

// Handles of ended exchanges are reused: each request arrives as built, whatever the one before
// it on the same handle set (method, body, fields, a body-less HEAD, a body written to a file).
TEST_F(NetServer, ARequestCarriesNothingOfTheOneBeforeIt)
{
    m_server->addRoute("", "/v2/echo*", [](const fake::ReceivedRequest&) { return fake::Reply::json("{\"ok\":1}"); });
    const std::string file = homePath() + "/body.out";
    // Creates the file beforehand, since a download file that does not exist fails unless it is
    // asked to be created, as DownloadFileReceivesSuccessfulBodiesAtItsOffset shows.
    std::ofstream(file) << "";
    struct Step {
        const char* method;
        const char* body;
        kit::net::Headers headers;
        bool toFile;
    };
    // Each step that leaves something on a handle (HEAD's missing body, PUT's body and
    // Content-Type, a file target, a POST body) comes just before a plain GET, so anything kept
    // from it would show in that GET.
    const Step steps[] = {
        { "HEAD", "", { { "X-One", "1" } }, false },
        { "GET", "", {}, false },
        { "PUT", "abc", { { "Content-Type", "text/plain" }, { "X-Two", "2" } }, false },
        { "GET", "", {}, false },
        { "GET", "", {}, true },
        { "GET", "", {}, false },
        { "POST", "x=1", {}, false },
        { "GET", "", {}, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.method) + (step.toFile ? " to a file" : ""));
        m_server->clearReceived();
        Request request(url("/v2/echo/step"));
        request.method = step.method;
        request.headers = step.headers;
        request.body = kit::Data::fromString(step.body);
        auto operation = Operation::create(request);
        if (step.toFile)
            operation->setDownloadFile(kit::net::DownloadFile { file, 0, false });
        runToCompletion(operation);
        ASSERT_FALSE(operation->error());
        auto received = m_server->received();
        ASSERT_EQ(received.size(), 1u);
        const auto& r = received[0];
        EXPECT_EQ(r.method, step.method);
        EXPECT_EQ(r.body, step.body);
        for (const char* name : { "X-One", "X-Two", "Content-Type" })
            EXPECT_EQ(r.headerCount(name), step.headers.contains(name) ? 1u : 0u) << name;
        if (std::string(step.method) == "GET") {
            // A GET with an empty body must carry no Content-Length, such as one left over from
            // the PUT or POST before it.
            EXPECT_EQ(r.headerCount("Content-Length"), 0u);
        }
        // HEAD gets no body and a file target takes the body out of memory, so only the other
        // steps keep the JSON in responseData.
        const bool bodyInMemory = std::string(step.method) != "HEAD" && !step.toFile;
        EXPECT_EQ(operation->responseData().view(), bodyInMemory ? "{\"ok\":1}" : "");
        if (step.toFile) {
            // The JSON reply {"ok":1} is 8 bytes, and all of them go to the file.
            EXPECT_EQ(operation->bytesWrittenToFile(), 8);
        }
    }
}

// file, ftp and dict URLs are refused with kUrlErrorUnsupportedUrl, whether asked for directly or
// named by a redirect. A 307 or 308 that would resend a body to another origin fails with
// kUrlErrorBadServerResponse. None of these leaves a response or body, and the second server
// receives nothing.
TEST_F(NetServer, RefusedRedirectsAndSchemesEndAsTransportErrors)
{
    fake::FakeServer other;
    ASSERT_TRUE(other.start());
    other.addRoute("", "/v2/land", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    m_server->addRoute("", "/v2/jump", [](const fake::ReceivedRequest& r) {
        return fake::Reply { std::stoi(r.param("status").value_or("302")), { { "Location", r.param("to").value_or("") } }, "" };
    });
    std::string secret = homePath() + "/secret.txt";
    // A real local file, so reading it would succeed if the scheme were followed.
    std::ofstream(secret) << "local bytes";

    struct Case {
        const char* name;
        std::string url;
        const char* method;
        int code;
    };
    const Case cases[] = {
        { "a redirect to a local file", url("/v2/jump?to=file://" + secret), "GET", kit::net::kUrlErrorUnsupportedUrl },
        { "a redirect to another protocol", url("/v2/jump?to=ftp://127.0.0.1/x"), "GET", kit::net::kUrlErrorUnsupportedUrl },
        { "a request for a local file", "file://" + secret, "GET", kit::net::kUrlErrorUnsupportedUrl },
        { "a request in another protocol", "dict://127.0.0.1:1/x", "GET", kit::net::kUrlErrorUnsupportedUrl },
        { "307 would re-send the body elsewhere", url("/v2/jump?status=307&to=" + other.baseUrl() + "/v2/land"), "POST",
            kit::net::kUrlErrorBadServerResponse },
        { "308 would re-send the body elsewhere", url("/v2/jump?status=308&to=" + other.baseUrl() + "/v2/land"), "PUT",
            kit::net::kUrlErrorBadServerResponse },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request request(c.url);
        request.method = c.method;
        // POST and PUT carry a body, and that body is what makes the 307 and 308 hops to the other
        // server refusals.
        if (std::string(c.method) != "GET")
            request.body = kit::Data::fromString("user_slug=u&password=p");
        auto operation = Operation::create(request);
        runToCompletion(operation);
        ASSERT_TRUE(operation->error());
        EXPECT_EQ(operation->error()->code, c.code);
        EXPECT_EQ(operation->error()->domain, kit::net::kUrlErrorDomain);
        EXPECT_FALSE(operation->error()->message.empty());
        EXPECT_FALSE(operation->response());
        EXPECT_TRUE(operation->responseData().empty());
    }
    // The message for this code comes from urlError and is checked once here.
    EXPECT_EQ(kit::net::urlError(kit::net::kUrlErrorUnsupportedUrl).message, "unsupported URL");
    // Neither the 307 nor the 308 case got as far as sending its body to the second server.
    EXPECT_TRUE(other.received().empty());
    kit::net::closeIdleConnections();
    other.stop();
}

// Each download report gives the bytes of one piece, the running total and the expected length.
// Every piece is non-empty, the running sum always equals the total, and all reports come before
// the completion, whose record of the sum equals the body size. Upload reports add up the same way
// to the 2 MiB body.
TEST_F(NetServer, ProgressReportsAddUpToTheBodyAndComeBeforeTheCompletion)
{
    // 3 * 1048576 + 17 = 3145745 bytes, a size that is not a whole number of MiB.
    const std::int64_t size = 3 * 1024 * 1024 + 17;
    seedFile(size);
    Request download(url("/v2/dl_router/nimbrel/big.bin?S=t"));
    download.headers = { { "Cookie", sessionCookie() } };
    auto operation = Operation::create(download);
    std::int64_t sum = 0, lastTotal = 0, lastExpected = 0;
    int reports = 0;
    bool consistent = true;
    operation->setOnDownloadProgress([&](std::int64_t bytes, std::int64_t total, std::int64_t expected) {
        ++reports;
        sum += bytes;
        // Once any report breaks the running total or reports zero bytes, consistent stays false.
        consistent = consistent && sum == total && bytes > 0;
        lastTotal = total;
        lastExpected = expected;
    });
    bool ended = false;
    std::int64_t sumAtEnd = -1;
    // The comma sets both; sumAtEnd holds how much progress had arrived when the completion ran.
    operation->setCompletion([&](Operation&) { ended = true, sumAtEnd = sum; }, [&](Operation&, const kit::Error&) { ended = true; });
    operation->start();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended; }));
    EXPECT_FALSE(operation->error());
    EXPECT_GE(reports, 1);
    EXPECT_TRUE(consistent);
    EXPECT_EQ(sumAtEnd, size);
    EXPECT_EQ(lastTotal, size);
    EXPECT_EQ(lastExpected, size);
    EXPECT_EQ(static_cast<std::int64_t>(operation->responseData().size()), size);

    // Replies with the length of the received body as its JSON body.
    m_server->addRoute("POST", "/v2/upload", [](const fake::ReceivedRequest& r) { return fake::Reply::json(std::to_string(r.body.size())); });
    Request upload(url("/v2/upload"));
    upload.method = "POST";
    upload.body = kit::Data::fromString(std::string(2 * 1024 * 1024, 'u'));
    auto sending = Operation::create(upload);
    std::int64_t sent = 0, sentTotal = 0, sentExpected = 0;
    sending->setOnUploadProgress([&](std::int64_t bytes, std::int64_t total, std::int64_t expected) {
        sent += bytes;
        sentTotal = total;
        sentExpected = expected;
    });
    runToCompletion(sending);
    EXPECT_FALSE(sending->error());
    EXPECT_EQ(sent, 2 * 1024 * 1024);
    EXPECT_EQ(sentTotal, sent);
    EXPECT_EQ(sentExpected, sent);
    EXPECT_EQ(m_server->received().back().body.size(), std::size_t(2 * 1024 * 1024));
}

// An exchange whose reply stops early must fail with -1005 and keep neither a response nor partial
// data: a body cut short, a drop after 5000 bytes, or a drop after 10 bytes, inside the reply
// head.
TEST_F(NetServer, ConnectionLostMidReplyIsAnErrorNotAShortSuccess)
{
    seedFile(1 << 20);
    struct Case {
        const char* name;
        fake::Fault fault;
    };
    const Case cases[] = {
        { "body cut short", fake::Fault { .kind = fake::Fault::Kind::CutShort, .bytes = 1000 } },
        { "connection dropped", fake::Fault { .kind = fake::Fault::Kind::DropAfter, .bytes = 5000 } },
        { "dropped inside the head", fake::Fault { .kind = fake::Fault::Kind::DropAfter, .bytes = 10 } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared for each case so only its own applies.
        m_server->clearFaults();
        m_server->addFault(c.fault);
        Request request(url("/v2/dl_router/nimbrel/big.bin?S=t"));
        request.headers = { { "Cookie", sessionCookie() } };
        auto operation = Operation::create(request);
        runToCompletion(operation);
        ASSERT_TRUE(operation->error());
        EXPECT_EQ(operation->error()->code, -1005);
        EXPECT_FALSE(operation->response());
        EXPECT_TRUE(operation->responseData().empty());
    }
}

// The server is stopped first so nothing listens on its port, and the connection attempt must end
// with -1004 and this message.
TEST_F(NetServer, ConnectionRefusedIsCannotConnect)
{
    auto address = url("/v2/x");
    m_server->stop();
    auto operation = Operation::create(Request(address));
    runToCompletion(operation);
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, -1004);
    EXPECT_EQ(operation->error()->message, "Could not connect to the server.");
}

// Cookies from Set-Cookie replies are kept by path: the one for /elsewhere is neither read back
// for /v2/user/info/get nor sent there. Sent cookies are joined as name=value pairs separated by
// "; " in the order they are read back, and deleteCookiesNamed returns how many cookies it
// removed.
TEST_F(NetServer, CookiesSetByRepliesAreSentReadBackAndDeletedByName)
{
    m_server->addRoute("POST", "/v2/user/login", [](const fake::ReceivedRequest&) {
        return fake::Reply { 200,
            { { "Set-Cookie", "S=token1; Path=/" }, { "Set-Cookie", "X-TOLVAR-SESS-ID=sid; Path=/; HttpOnly" },
                { "Set-Cookie", "other=x; Path=/elsewhere" } },
            R"({"session_id":"sid"})" };
    });
    m_server->addRoute("GET", "/v2/user/info/get", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });

    Request login(url("/v2/user/login"));
    login.method = "POST";
    login.body = kit::Data::fromString("user_slug=u&S=");
    // Only the cookies this login stores matter here, so the operation is not kept.
    runToCompletion(Operation::create(login));

    std::vector<std::string> read;
    for (auto& cookie : CookieStore::shared().cookiesForUrl(url("/v2/user/info/get")))
        read.push_back(cookie.name + "=" + cookie.value);
    EXPECT_EQ(read, (std::vector<std::string> { "S=token1", "X-TOLVAR-SESS-ID=sid" }));

    get("/v2/user/info/get");
    EXPECT_EQ(m_server->received().back().header("Cookie"), "S=token1; X-TOLVAR-SESS-ID=sid");

    EXPECT_EQ(CookieStore::shared().deleteCookiesNamed("S"), 1u);
    get("/v2/user/info/get");
    EXPECT_EQ(m_server->received().back().header("Cookie"), "X-TOLVAR-SESS-ID=sid");
}

// waitUntilAllOperationsAreFinished blocks the main thread until every exchange has ended without
// running their completions, which run only when the main loop is pumped afterwards.
TEST_F(NetServer, OperationQueueCanBeWaitedForWithoutTurningTheRunLoop)
{
    m_server->addRoute("GET", "/v2/n/*", [](const fake::ReceivedRequest& r) { return fake::Reply::json("[\"" + r.path + "\"]"); });
    auto queue = kit::net::OperationQueue::create();
    // One at a time, so the order the requests arrive in is the order they were added.
    queue->setMaxConcurrentOperationCount(1);
    std::vector<std::shared_ptr<Operation>> operations;
    int completions = 0;
    for (int i = 0; i < 4; ++i) {
        auto operation = Operation::create(Request(url("/v2/n/" + std::to_string(i))));
        operation->setCompletion([&](Operation&) { ++completions; }, [&](Operation&, const kit::Error&) { ++completions; });
        operations.push_back(operation);
        queue->addOperation(operation);
    }
    // The main thread blocks here; no completion can run until it turns its loop.
    queue->waitUntilAllOperationsAreFinished();
    // Finished operations have left the queue though none of their completions has run yet.
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_EQ(completions, 0);
    auto received = m_server->received();
    ASSERT_EQ(received.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(received[std::size_t(i)].path, "/v2/n/" + std::to_string(i)); // one at a time, in order
        EXPECT_TRUE(operations[std::size_t(i)]->isFinished());
        EXPECT_EQ(operations[std::size_t(i)]->responseJson()[0], kit::Value("/v2/n/" + std::to_string(i)));
    }
    // All four completions still run once the loop turns.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return completions == 4; }));
}

// Every reply under /v2/held/ waits at the server, so the operations the queue has started stay
// running until the test lets them go.
struct HeldQueue {
    std::shared_ptr<kit::net::OperationQueue> queue = kit::net::OperationQueue::create();
    std::vector<std::shared_ptr<Operation>> operations;
    std::vector<std::optional<int>> outcomes; // 200 on success, else the error's code

    // Adds operations for `urls` (one each, in order) to the queue; outcomes come on main.
    void add(const std::vector<std::string>& urls)
    {
        // Sized before any operation is added so each completion's index is in range.
        outcomes.resize(urls.size());
        for (std::size_t i = 0; i < urls.size(); ++i) {
            auto operation = Operation::create(Request(urls[i]));
            // The callbacks capture this, so the HeldQueue must outlive every operation's
            // completion; success reads the status from the response.
            operation->setCompletion([this, i](Operation& o) { outcomes[i] = o.response()->statusCode; },
                [this, i](Operation&, const kit::Error& e) { outcomes[i] = e.code; });
            operations.push_back(operation);
            queue->addOperation(operation);
        }
    }
    // Counts the operations the queue has started, whether or not they have ended.
    std::size_t started() const
    {
        return static_cast<std::size_t>(
            std::count_if(operations.begin(), operations.end(), [](const auto& o) { return o->isStarted(); }));
    }
    // Counts the operations whose success or failure callback has run.
    std::size_t ended() const
    {
        return static_cast<std::size_t>(
            std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); }));
    }
};

// For limits 1 and 2, 2 * limit + 1 held operations (3 or 5) go through the queue in rounds:
// exactly limit run at once, the next ones start only when the held ones are let go and end, and
// the last round has one.
TEST_F(NetServer, OperationQueueRunsExactlyItsLimitAndStartsTheNextAsOnesEnd)
{
    m_server->addRoute("GET", "/v2/held/*", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    m_server->addFault(fake::Fault { .kind = fake::Fault::Kind::Hold, .path = "/v2/held/*", .times = -1 });
    for (int limit : { 1, 2 }) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        m_server->clearReceived();
        HeldQueue held;
        held.queue->setMaxConcurrentOperationCount(limit);
        const std::size_t count = std::size_t(2 * limit + 1); // two full rounds and one more
        held.add(heldUrls(count));
        EXPECT_EQ(held.queue->operationCount(), count);

        // Each round: exactly `limit` reach the server and wait there; letting them go starts
        // the next ones, up to the limit again.
        const auto lim = std::size_t(limit);
        for (std::size_t round = 0, done = 0; done < count; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // For limit 2 and a count of 5 the rounds run 2, 2, then 1.
            std::size_t running = std::min(lim, count - done);
            // Waiting on the held count shows the round's requests are at the server, not merely
            // started.
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server->heldCount() == running; }));
            // No operation beyond this round has been started.
            EXPECT_EQ(held.started(), done + running);
            EXPECT_EQ(m_server->received().size(), done + running);
            EXPECT_EQ(held.ended(), done);
            m_server->releaseHeld();
            done += running;
            // The round must end before the next starts, so the next round's held count is its
            // own.
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return held.ended() == done; }));
        }
        EXPECT_EQ(held.queue->operationCount(), 0u);
        auto received = m_server->received();
        ASSERT_EQ(received.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(held.outcomes[i], 200) << "operation " << i;
        // Round by round in the order added; within a round the requests race on their own
        // connections, so they may reach the server in either order.
        for (std::size_t first = 0; first < count; first += lim) {
            // Sorted within each round, since only the rounds have an order; for limit 2 the
            // rounds are operations 0 and 1, 2 and 3, then 4.
            std::vector<std::string> paths, expected;
            for (std::size_t i = first; i < std::min(count, first + lim); ++i) {
                paths.push_back(received[i].path);
                expected.push_back("/v2/held/" + std::to_string(i));
            }
            std::sort(paths.begin(), paths.end());
            EXPECT_EQ(paths, expected) << "the round from operation " << first;
        }
    }
}

// With limit 2 and five operations, cancelAllOperations ends the two held at the server and the
// three still waiting, each through its failure callback with kUrlErrorCancelled; the three
// waiting ones are never sent.
TEST_F(NetServer, OperationQueueCancelAllEndsRunningAndWaitingOperationsAsCancelled)
{
    m_server->addRoute("GET", "/v2/held/*", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    m_server->addFault(fake::Fault { .kind = fake::Fault::Kind::Hold, .path = "/v2/held/*", .times = -1 });
    HeldQueue held;
    held.queue->setMaxConcurrentOperationCount(2);
    const std::size_t count = 5;
    held.add(heldUrls(count));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server->heldCount() == 2; }));

    held.queue->cancelAllOperations();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return held.ended() == count; }));
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(held.outcomes[i], kit::net::kUrlErrorCancelled) << "operation " << i;
        EXPECT_TRUE(held.operations[i]->isCancelled()) << "operation " << i;
    }
    EXPECT_EQ(held.queue->operationCount(), 0u);
    // The waiting ones never went out.
    EXPECT_EQ(m_server->received().size(), 2u);
    // Lets the server go of what it still holds from the cancelled pair.
    m_server->releaseHeld();
}

// The fixture's end: a completion still running on another queue is waited for, not reported
// as network work left behind.
TEST_F(NetServer, FixtureEndWaitsForACompletionStillRunningOnAnotherQueue)
{
    // A second fixture whose SetUp and TearDown are made callable, so a fixture end can be run
    // while a completion is still running.
    struct Probe : kit::testing::KitTest {
        void TestBody() override { }
        using KitTest::SetUp;
        using KitTest::TearDown;
    };
    m_server->addRoute("GET", "/v2/n", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    Probe probe;
    probe.SetUp();
    // The completion blocks on this semaphore, so it is still running on its queue when the
    // probe's TearDown starts.
    kit::dispatch::Semaphore goOn;
    std::atomic<bool> entered { false };
    std::atomic<bool> left { false };
    // The wait is bounded, so a lost signal cannot hang the test.
    auto onEnd = [&, goOn]() mutable {
        entered = true;
        goOn.wait(30);
        left = true;
    };
    auto operation = Operation::create(Request(url("/v2/n")));
    // A serial queue of its own, so the completion runs away from the main thread.
    operation->setCompletionQueue(kit::dispatch::serial("slow-completion"));
    operation->setCompletion(
        [onEnd](Operation&) mutable { onEnd(); }, [onEnd](Operation&, const kit::Error&) mutable { onEnd(); });
    operation->start();
    // Waits until the completion has begun and is blocked on the semaphore.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return entered.load(); }));

    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        goOn.signal(); // the completion ends only now, while the fixture is ending
        // Failures reported on this thread during the teardown are caught in failures instead of
        // failing this test; none may come, because the teardown waits for the completion to end.
        probe.TearDown();
    }
    // left is true only if the completion had finished by the time the teardown returned.
    EXPECT_TRUE(left.load());
    EXPECT_EQ(failures.size(), 0);
}

// With a completion queue set, the progress hook and the completion both run on that queue, the
// completion off the main thread. waitUntilFinished returns without pumping, so the completion's
// flag is waited for after it.
TEST_F(NetServer, HooksRunOnTheGivenCompletionQueue)
{
    // 600 KiB, enough for the download to report progress.
    seedFile(600 * 1024);
    auto queue = kit::dispatch::serial("net-test");
    Request request(url("/v2/dl_router/nimbrel/big.bin?S=t"));
    request.headers = { { "Cookie", sessionCookie() } };
    auto operation = Operation::create(request);
    operation->setCompletionQueue(queue);
    // progressOnQueue starts true and turns false if any report runs off the queue; with no report
    // at all it stays true.
    std::atomic<bool> progressOnQueue { true }, completionOnQueue { false }, ended { false };
    operation->setOnDownloadProgress([&](std::int64_t, std::int64_t, std::int64_t) {
        progressOnQueue = progressOnQueue && queue->isCurrent();
    });
    operation->setCompletion(
        [&](Operation&) {
            completionOnQueue = queue->isCurrent() && !kit::RunLoop::isMainThread();
            ended = true;
        },
        [&](Operation&, const kit::Error&) { ended = true; });
    operation->start();
    operation->waitUntilFinished();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended.load(); }));
    EXPECT_TRUE(progressOnQueue);
    EXPECT_TRUE(completionOnQueue);
    // The external work ends after the completion: let it land before the fixture looks.
    ASSERT_TRUE(kit::testing::pumpUntil([] { return kit::RunLoop::main().externalWorkInFlight() == 0; }));
}

// A DownloadFile writes a successful body at its offset over what the file held and touches
// nothing else. An error reply writes nothing and keeps its body in memory instead.
TEST_F(NetServer, DownloadFileReceivesSuccessfulBodiesAtItsOffset)
{
    auto file = seedFile(4096);
    auto path = homePath() + "/partial.tmp";
    // 300 dots, so any region left untouched is visible after the writes.
    std::ofstream(path) << std::string(300, '.');

    struct Case {
        const char* name;
        const char* range;
        std::int64_t offset;
        bool fails;
        std::int64_t written;
    };
    const Case cases[] = {
        { "a block at its offset", "bytes=100-199", 100, false, 100 },
        { "an error reply leaves the file alone", "bytes=9000-9099", 200, true, 0 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request request(url("/v2/dl_router/nimbrel/big.bin?S=t"));
        request.headers = { { "Cookie", sessionCookie() }, { "Range", c.range } };
        auto operation = Operation::create(request);
        // Only path and offset are set; the other fields keep their defaults, which do not create
        // a missing file.
        operation->setDownloadFile({ path, c.offset });
        runToCompletion(operation);
        EXPECT_EQ(operation->error().has_value(), c.fails);
        EXPECT_EQ(operation->bytesWrittenToFile(), c.written);
        EXPECT_EQ(operation->responseData().empty(), !c.fails); // an error body stays readable
    }
    std::ifstream in(path);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Dots 0 to 99, the file's bytes 100 to 199 at offset 100, then dots 200 to 299, which the
    // error case at offset 200 left alone.
    EXPECT_EQ(contents, std::string(100, '.') + fake::fileContent(file, 100, 100) + std::string(100, '.'));

    // A missing file is not created unless asked.
    Request request(url("/v2/dl_router/nimbrel/big.bin?S=t"));
    request.headers = { { "Cookie", sessionCookie() } };
    auto missing = Operation::create(request);
    // gone.tmp was never made, so the download fails with kUrlErrorCannotOpenFile.
    missing->setDownloadFile({ homePath() + "/gone.tmp", 0 });
    runToCompletion(missing);
    ASSERT_TRUE(missing->error());
    EXPECT_EQ(missing->error()->code, kit::net::kUrlErrorCannotOpenFile);
}

// onWritten tells of each piece only once it is in the file: pieces come in order, each starting
// where the last ended, and reading the file back at that offset gives the same bytes. A large
// block comes as several pieces, and an error reply tells of nothing.
TEST_F(NetServer, DownloadFileTellsOfEachPieceOnceItIsInTheFile)
{
    auto file = seedFile(3 * 1024 * 1024);
    auto path = homePath() + "/told.tmp";
    struct Case {
        const char* name;
        const char* range;
        std::int64_t offset;
        std::size_t told; // bytes told of
    };
    // The range is inclusive, so 2501000 - 1000 + 1 = 2500001 bytes are told, written from offset
    // 7.
    const Case cases[] = {
        { "a large block, in pieces", "bytes=1000-2501000", 7, 2500001 },
        { "an error reply writes nothing and tells nothing", "bytes=9000000-9000099", 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so stale bytes from an earlier case cannot pass the read-back
        // check.
        std::ofstream(path, std::ios::trunc) << "";
        std::string told;
        // The first piece must start at the target's offset.
        std::int64_t next = c.offset;
        bool inFileWhenTold = true, inOrder = true;
        Request request(url("/v2/dl_router/nimbrel/big.bin?S=t"));
        request.headers = { { "Cookie", sessionCookie() }, { "Range", c.range } };
        auto operation = Operation::create(request);
        kit::net::DownloadFile target { .path = path, .offset = c.offset };
        target.onWritten = [&](std::int64_t offset, std::string_view bytes) {
            inOrder = inOrder && offset == next;
            next = offset + std::int64_t(bytes.size());
            std::ifstream in(path, std::ios::binary);
            in.seekg(offset);
            std::string there(bytes.size(), '\0');
            in.read(there.data(), std::streamsize(there.size()));
            inFileWhenTold = inFileWhenTold && there == bytes;
            told.append(bytes);
        };
        operation->setDownloadFile(target);
        runToCompletion(operation);
        EXPECT_EQ(told.size(), c.told);
        EXPECT_TRUE(inOrder);
        EXPECT_TRUE(inFileWhenTold);
        if (c.told) {
            // The told bytes are the file's content from byte 1000, where the range starts, though
            // they were written from offset 7.
            EXPECT_TRUE(told == fake::fileContent(file, 1000, c.told));
        }
    }
}

// The stall check looks at bytes per window, not at idle time: a reply that drips bytes is never
// idle but sends fewer than stallMinimumBytes within a stallWindow, so it times out with
// kUrlErrorTimedOut just like a held reply. A reply at full speed does not time out.
TEST_F(NetServer, AStalledReplyEndsAsTimedOutThoughItNeverGoesIdle)
{
    auto file = seedFile(64 * 1024);
    struct Case {
        const char* name;
        std::optional<fake::Fault::Kind> fault;
        bool timesOut;
    };
    const Case cases[] = {
        { "a byte now and then", fake::Fault::Kind::Drip, true },
        { "a reply held back", fake::Fault::Kind::Hold, true },
        { "a reply at full speed", std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server->clearFaults();
        if (c.fault)
            m_server->addFault({ .kind = *c.fault, .path = "/v2/dl_router/*", .times = -1, .seconds = 0.02 });
        Request request(url("/v2/dl_router/nimbrel/big.bin?S=t"));
        request.headers = { { "Cookie", sessionCookie() } };
        // Long enough for a loaded machine to start a reply at full speed.
        request.stallWindow = 1;
        request.stallMinimumBytes = 1024;
        auto operation = Operation::create(std::move(request));
        runToCompletion(operation);
        if (c.timesOut) {
            ASSERT_TRUE(operation->error());
            EXPECT_EQ(operation->error()->code, kit::net::kUrlErrorTimedOut);
        } else {
            ASSERT_FALSE(operation->error());
            EXPECT_TRUE(operation->responseData().toString() == fake::fileContent(file, 0, 64 * 1024));
        }
        // Lets any held reply go before the next case clears the faults.
        m_server->releaseHeld();
    }
}

// While the test holds writeLock the body cannot be written. A cancel while the write waits,
// followed by the unlock, must end as cancelled with zero bytes written and the file's 10 dots
// intact.
TEST_F(NetServer, DownloadFileWritesUnderItsLockAndNothingAfterACancel)
{
    seedFile(4096);
    auto path = homePath() + "/locked.tmp";
    std::ofstream(path) << std::string(10, '.');
    auto lock = std::make_shared<std::mutex>();
    // Held from the start so the download's first write blocks on it.
    std::unique_lock holding(*lock);

    Request request(url("/v2/dl_router/nimbrel/big.bin?S=t"));
    request.headers = { { "Cookie", sessionCookie() } };
    auto operation = Operation::create(std::move(request));
    operation->setDownloadFile({ .path = path, .offset = 0, .writeLock = lock });
    std::optional<kit::Error> failure;
    operation->setCompletion([](Operation&) { }, [&](Operation&, const kit::Error& e) { failure = e; });
    operation->start();
    // The whole body is on its way: only the lock keeps it out of the file.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !m_server->received().empty(); }));
    // A short wait that must time out, showing the operation is stuck while the lock is held.
    EXPECT_FALSE(operation->waitUntilFinished(0.3));
    // Cancels before unlocking, so the write that takes the lock next must see the cancel and
    // write nothing.
    operation->cancel();
    holding.unlock();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->code, kit::net::kUrlErrorCancelled);
    EXPECT_EQ(operation->bytesWrittenToFile(), 0);
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), std::string(10, '.'));
}

// startAfter chains the second download to the first. It goes out as soon as the first succeeds,
// whether the first ended before or after the chaining, but not after a failure, when it is left
// unstarted. A second cancelled while it waits still ends as cancelled and writes nothing.
TEST_F(NetServer, AnExchangeStartedAfterAnotherGoesOutAsThatOneSucceedsOnItsThread)
{
    auto file = seedFile(4096);
    auto path = homePath() + "/chained.tmp";
    auto block = [&](const char* range, std::int64_t offset) {
        Request request(url("/v2/dl_router/nimbrel/big.bin?S=t"));
        request.headers = { { "Cookie", sessionCookie() }, { "Range", range } };
        auto operation = Operation::create(std::move(request));
        operation->setDownloadFile({ .path = path, .offset = offset });
        return operation;
    };
    // Reads the engine's lane for an operation, to check that a chained one ran on the same lane
    // as the one it followed.
    auto laneOf = [](const Operation& operation) { return kit::net::internal::Engine::coreOf(operation).lane.load(); };
    struct Case {
        const char* name;
        const char* firstRange; // the exchange followed
        bool firstEndsBefore;   // it has ended when the second is chained
        bool cancelSecond;      // the second is cancelled while it waits
        bool secondStarts;      // the second is on its way as soon as the first has ended
    };
    // The failure cases ask for bytes 9000-9099 of a 4096-byte file, so the first download fails
    // and writes nothing.
    const Case cases[] = {
        { "after a success", "bytes=0-99", false, false, true },
        { "after a success already over", "bytes=0-99", true, false, true },
        { "after a failure", "bytes=9000-9099", false, false, false },
        { "after a failure already over", "bytes=9000-9099", true, false, false },
        { "cancelled while it waits", "bytes=0-99", false, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset to 300 dots for each case; the expected contents are built in three 100-byte
        // parts.
        std::ofstream(path) << std::string(300, '.');
        auto first = block(c.firstRange, 0);
        auto second = block("bytes=100-199", 100);
        // Starting and finishing the first here makes the chaining come after its end.
        if (c.firstEndsBefore) {
            first->start();
            first->waitUntilFinished();
        }
        second->startAfter(first);
        if (c.cancelSecond)
            second->cancel();
        first->start();
        first->waitUntilFinished();
        // Already on its way when the first one's waiter wakes, on the first one's lane.
        EXPECT_EQ(second->isStarted(), c.secondStarts);
        if (c.secondStarts && !c.firstEndsBefore) {
            EXPECT_EQ(laneOf(*second), laneOf(*first));
        }
        if (!c.secondStarts) {
            // Left to its owner, which may still start it.
            EXPECT_FALSE(second->waitUntilFinished(0.2));
            // Started by hand after the failed first, and it still runs.
            second->start();
        }
        second->waitUntilFinished();
        // Only the in-range first download succeeds.
        EXPECT_EQ(first->error().has_value(), std::string(c.firstRange) != "bytes=0-99");
        // The first 100 bytes are the file's bytes 0 to 99 after a successful first download, and
        // the untouched dots otherwise.
        std::string expected = std::string(c.firstRange) == "bytes=0-99" ? fake::fileContent(file, 0, 100) : std::string(100, '.');
        if (c.cancelSecond) {
            ASSERT_TRUE(second->error());
            EXPECT_EQ(second->error()->code, kit::net::kUrlErrorCancelled);
            EXPECT_EQ(second->bytesWrittenToFile(), 0);
            expected += std::string(100, '.');
        } else {
            EXPECT_FALSE(second->error().has_value());
            EXPECT_EQ(second->bytesWrittenToFile(), 100);
            expected += fake::fileContent(file, 100, 100);
        }
        std::ifstream in(path);
        // Neither block writes the last 100 dots.
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            expected + std::string(100, '.'));
    }
}

// One download blocked on its writeLock must not hold up others. An in-memory request and two file
// downloads started together, then one more, all end while the lock is still held. The blocked one
// then writes all 4096 bytes.
TEST_F(NetServer, AnExchangeStuckWritingItsBodyHoldsUpNoOtherExchange)
{
    auto file = seedFile(4096);
    m_server->addRoute("", "/v2/echo*", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    auto lock = std::make_shared<std::mutex>();
    std::unique_lock holding(*lock);
    int ended = 0;
    // A download of the whole file into `name`, under `writeLock` when given.
    auto download = [&](const std::string& name, std::shared_ptr<std::mutex> writeLock) {
        auto path = homePath() + "/" + name;
        // Every target starts as 4096 dots, so a complete write replaces all of them with the
        // file's content.
        std::ofstream(path) << std::string(4096, '.');
        Request request(url("/v2/dl_router/nimbrel/big.bin?S=t"));
        request.headers = { { "Cookie", sessionCookie() } };
        auto operation = Operation::create(std::move(request));
        operation->setDownloadFile({ .path = path, .offset = 0, .writeLock = std::move(writeLock) });
        return operation;
    };
    auto start = [&](const std::shared_ptr<Operation>& operation) {
        operation->setCompletion([&](Operation&) { ++ended; }, [&](Operation&, const kit::Error&) { ++ended; });
        operation->start();
    };

    auto stuck = download("stuck.tmp", lock);
    start(stuck);
    // Its body has arrived: the thread receiving it now waits for the lock to write it.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !m_server->received().empty(); }));
    EXPECT_FALSE(stuck->waitUntilFinished(0.3));

    // Exchanges started meanwhile, into memory and into files, together and then one more,
    // still end.
    std::vector<std::shared_ptr<Operation>> others {
        Operation::create(Request(url("/v2/echo/0"))),
        download("other-1.tmp", nullptr),
        download("other-2.tmp", nullptr),
    };
    for (const auto& other : others)
        start(other);
    // The result is kept, not asserted, so the test goes on to release the lock below even after a
    // timeout.
    bool togetherEnded = kit::testing::pumpUntil([&] { return ended == 3; }, 10);
    if (togetherEnded) {
        others.push_back(download("other-3.tmp", nullptr));
        start(others.back());
    }
    // The fourth starts only after the three have ended, showing a new exchange can still begin
    // while one is stuck.
    bool nextEnded = togetherEnded && kit::testing::pumpUntil([&] { return ended == 4; }, 10);
    // Unlocked before the expectations so that a failure above still lets the stuck download
    // finish.
    holding.unlock();
    EXPECT_TRUE(togetherEnded);
    EXPECT_TRUE(nextEnded);

    // The stuck one ends whole once it may write.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended == int(others.size()) + 1; }));
    for (const auto& operation : others) {
        EXPECT_FALSE(operation->error().has_value());
        // The echo request has no file, so only the downloads are checked for 4096 bytes written.
        if (operation->request().url.find("echo") == std::string::npos) {
            EXPECT_EQ(operation->bytesWrittenToFile(), 4096);
        }
    }
    EXPECT_FALSE(stuck->error().has_value());
    EXPECT_EQ(stuck->bytesWrittenToFile(), 4096);
    std::ifstream in(homePath() + "/stuck.tmp");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), fake::fileContent(file, 0, 4096));
}

// Runs the fixture's server over TLS with certificates made under the test home; m_certificates is
// filled when SetUp calls serverOptions, so the tests can name its CA file.
class NetServerTls : public NetServer {
protected:
    fake::ServerOptions serverOptions() override
    {
        m_certificates = fake::makeTestCertificates(homePath());
        // Server options built from the certificate and key files just made; the test checks that
        // the base URL is https.
        return fake::ServerOptions { true, m_certificates.certFile, m_certificates.keyFile, {} };
    }
    fake::TestCertificates m_certificates;
};

// The test CA is trusted only while the TLS settings name its CA file: before and after that, the
// exchange fails with -1202 and no response. setTlsSettings refuses a CA file that does not exist,
// and a CA file passed as the second field with a password.
TEST_F(NetServerTls, TestCaIsTrustedOnlyWhenTheCaFileIsSet)
{
    m_server->addRoute("GET", "/v2/tls", [](const fake::ReceivedRequest&) { return fake::Reply::json("{\"ok\":1}"); });
    ASSERT_EQ(m_server->baseUrl().substr(0, 8), "https://");

    auto refused = get("/v2/tls");
    ASSERT_TRUE(refused->error());
    EXPECT_EQ(refused->error()->code, -1202);
    EXPECT_FALSE(refused->response());

    ASSERT_TRUE(kit::net::setTlsSettings({ m_certificates.caFile, "", "" }).ok());
    auto accepted = get("/v2/tls");
    EXPECT_FALSE(accepted->error());
    EXPECT_EQ(accepted->responseJson()["ok"], kit::Value(1));

    // Back to the system store alone: refused again, even on the connection just used.
    ASSERT_TRUE(kit::net::setTlsSettings({}).ok());
    // A connection verified under the old settings must not be reused once they change.
    auto again = get("/v2/tls");
    ASSERT_TRUE(again->error());
    EXPECT_EQ(again->error()->code, -1202);

    // A CA file that does not exist makes setTlsSettings return a failure.
    EXPECT_FALSE(kit::net::setTlsSettings({ homePath() + "/none.pem", "", "" }).ok());
    EXPECT_FALSE(kit::net::setTlsSettings({ "", m_certificates.caFile, "secret" }).ok()); // not PKCS#12
}


// A redirect from the TLS server to a plain http server fails with kUrlErrorUnsupportedUrl and no
// response, and the plain server receives nothing, the hand-set Cookie included.
TEST_F(NetServerTls, RedirectFromHttpsToHttpIsRefused)
{
    // The test CA is trusted, so the first hop succeeds and only the redirect is refused.
    ASSERT_TRUE(kit::net::setTlsSettings({ m_certificates.caFile, "", "" }).ok());
    fake::FakeServer plain;
    ASSERT_TRUE(plain.start());
    plain.addRoute("", "/v2/land", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    std::string target = plain.baseUrl() + "/v2/land";
    // The route captures target by reference; target lives until the test ends, after the
    // exchange.
    m_server->addRoute("GET", "/v2/jump", [&](const fake::ReceivedRequest&) { return fake::Reply { 302, { { "Location", target } }, "" }; });

    Request request(url("/v2/jump"));
    request.headers = { { "Cookie", "X-TOLVAR-SESS-ID=abc;" } };
    auto operation = Operation::create(request);
    runToCompletion(operation);
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, kit::net::kUrlErrorUnsupportedUrl);
    EXPECT_FALSE(operation->response());
    EXPECT_TRUE(plain.received().empty());
    kit::net::closeIdleConnections();
    plain.stop();
}

}

namespace {

// A kept connection that the server closes before any reply byte: the transport sends a request
// on it again by itself, which a read may afford and a write may not. A request asking for a
// fresh connection never rides a kept one, so it reaches the server once and fails instead.
TEST_F(NetServer, AKeptConnectionClosedBeforeAnyReplyByteResendsOnlyWhatMayArriveTwice)
{
    // The fault added in each case drops only the target request, matched on its method, after 0
    // bytes, so the connection closes before any reply byte.
    m_server->addRoute("", "/v2/echo*", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });
    struct Case {
        const char* name;
        const char* method;
        bool freshConnection;
        std::size_t arrivals;
        bool succeeds;
    };
    const Case cases[] = {
        { "a read keeps reusing connections", "GET", false, 2, true },
        { "a write on a kept connection arrives twice", "POST", false, 2, true },
        { "a write on a fresh connection arrives once", "POST", true, 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A connection to keep, then the request the server drops unanswered.
        ASSERT_FALSE(get("/v2/echo/warm")->error().has_value());
        // Cleared after the warm-up so the counts below see only this case's traffic.
        m_server->clearReceived();
        m_server->addFault({ .kind = fake::Fault::Kind::DropAfter, .method = c.method, .path = "/v2/echo/target", .bytes = 0 });
        Request request(url("/v2/echo/target"));
        request.method = c.method;
        if (std::string_view(c.method) == "POST")
            request.body = kit::Data::fromString("a=1");
        // freshConnection keeps the request off the kept connection, so the transport has nothing
        // to resend.
        request.freshConnection = c.freshConnection;
        auto operation = Operation::create(std::move(request));
        runToCompletion(operation);
        std::size_t arrived = 0;
        for (const auto& received : m_server->received())
            arrived += received.path == "/v2/echo/target";
        EXPECT_EQ(arrived, c.arrivals);
        EXPECT_EQ(!operation->error().has_value(), c.succeeds);
        // Faults are cleared so the next case's warm-up request is not dropped.
        m_server->clearFaults();
    }
}

}
