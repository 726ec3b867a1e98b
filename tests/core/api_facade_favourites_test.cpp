#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_net_work.h"
#include "api/network_tools.h"
#include "core/models/hv_login_model.h"
#include "core/record/hv_file_list_model.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"

namespace {

using Json = nlohmann::json;
const kit::Value none;
kit::Value text(const char* value) { return kit::Value(std::string(value)); }

class Favourites : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_server.state().seedDemo();
        m_server.state().addFile("self", "/Docs/plan.txt", 10);
        ASSERT_TRUE(m_server.start());
        for (const char* path : { "/v2/user/bookmark/list", "/v2/user/bookmark/delete" })
            m_server.addRoute("GET", path, [](const fake::ReceivedRequest&) { return fake::Reply::json("{\"list\":[]}"); });
        for (const char* path : { "/v2/user/bookmark/create", "/v2/user/bookmark/update" })
            m_server.addRoute("POST", path, [](const fake::ReceivedRequest&) { return fake::Reply::json("{\"id\":77}"); });
        kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(m_server.baseUrl()));
        facade = HVNetWork::shardstance();
        facade->isSetSeverInfo();
        // The favourites travel on the session cookie the sign-in leaves in the cookie store.
        auto signer = HVNewSeverApi::createWithServer(m_server.baseUrl(), m_server.baseUrl(), std::nullopt);
        ASSERT_EQ(signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt)->errorInfo,
            nullptr);
        m_server.clearReceived();
        HVLoginModel::shardStance()->setUsedId(std::string("5"));
        tools = NetworkTools::shareNetworkTools();
    }
    void TearDown() override
    {
        kit::net::setTimeoutScaleForTesting(1);
        m_server.releaseHeld();
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }
    std::vector<fake::ReceivedRequest> receivedTo(const std::string& path) const
    {
        std::vector<fake::ReceivedRequest> matching;
        for (auto& request : m_server.received()) {
            if (request.path == path)
                matching.push_back(request);
        }
        return matching;
    }
    // Waits for one answer of a call made with these callbacks.
    struct Answer {
        bool done { false };
        bool succeeded { false };
        kit::Value body;
        std::optional<kit::Error> error;
    };
    static std::pair<NetworkTools::Success, NetworkTools::Failure> into(Answer& answer)
    {
        return { [&answer](kit::net::Operation&, const kit::Value& body) {
                    answer = { true, true, body, std::nullopt };
                },
            [&answer](kit::net::Operation*, const kit::Error& error) { answer = { true, false, none, error }; } };
    }

    fake::FakeServer m_server;
    std::shared_ptr<HVNetWork> facade;
    std::shared_ptr<NetworkTools> tools;
};

TEST_F(Favourites, ListPagesDefaultAndTheTokenIsNeverAbsent)
{
    struct Case {
        kit::Dict paging;
        const char* n;
        const char* p;
    };
    const Case cases[] = {
        { kit::Dict {}, "50", "0" },
        { kit::Dict { { "page", kit::Value(std::int64_t(20)) }, { "index", kit::Value(std::int64_t(40)) } }, "20", "40" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        m_server.clearReceived();
        facade->setCsrfString(std::nullopt);
        Answer answer;
        auto [success, failure] = into(answer);
        tools->getBookMarkList(c.paging, success, failure);
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return answer.done; }));
        EXPECT_TRUE(answer.succeeded);
        auto sent = receivedTo("/v2/user/bookmark/list");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].param("n"), std::optional<std::string>(c.n));
        EXPECT_EQ(sent[0].param("p"), std::optional<std::string>(c.p));
        EXPECT_EQ(sent[0].param("order"), std::optional<std::string>("asc"));
        EXPECT_EQ(sent[0].param("S"), std::optional<std::string>(""));
        EXPECT_EQ(facade->csrfString(), kit::Text(""));
    }
}

// The shared client follows the server address: after a change of server its requests go to
// the new one, and the old one hears nothing more.
TEST_F(Favourites, TheSharedClientFollowsAChangeOfServer)
{
    fake::FakeServer next;
    next.addRoute("GET", "/v2/user/bookmark/list", [](const fake::ReceivedRequest&) { return fake::Reply::json("{\"list\":[]}"); });
    ASSERT_TRUE(next.start());
    kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(next.baseUrl()));
    Answer answer;
    auto [success, failure] = into(answer);
    NetworkTools::shareNetworkTools()->getBookMarkList({}, success, failure);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answer.done; }));
    EXPECT_TRUE(answer.succeeded);
    EXPECT_EQ(NetworkTools::shareNetworkTools()->baseUrl(), next.baseUrl());
    std::size_t arrived = 0;
    for (auto& request : next.received())
        arrived += request.path == "/v2/user/bookmark/list";
    EXPECT_EQ(arrived, 1u);
    EXPECT_TRUE(receivedTo("/v2/user/bookmark/list").empty());
    kit::net::closeIdleConnections();
    next.stop();
}

TEST_F(Favourites, CallsGiveUpAfterFifteenSeconds)
{
    kit::net::setTimeoutScaleForTesting(0.02); // 15 s: 0.3 s here; the request layer's 60 s: 1.2 s
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = "/v2/user/bookmark/list" });
    Answer answer;
    auto [success, failure] = into(answer);
    tools->getBookMarkListsuccess(success, failure);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answer.done; }, 0.9));
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, -1001);
}

TEST_F(Favourites, ListingEncodesThePathAndSendsOnlyTextValues)
{
    struct Case {
        const char* path;
        kit::Value limit;
        kit::Value neid;
        const char* sentPath;
        std::optional<std::string> sentLimit;
        std::optional<std::string> sentNeid;
    };
    const Case cases[] = {
        { "/A B", text("100"), kit::Value(std::int64_t(9)), "/v2/metadata/nimbrel/A B", "100", "9" },
        { "/Docs", text(""), none, "/v2/metadata/nimbrel/Docs", std::nullopt, std::nullopt },
        { "/Docs", kit::Value(std::int64_t(100)), text("3"), "/v2/metadata/nimbrel/Docs", std::nullopt, "3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_server.clearReceived();
        Answer answer;
        auto [success, failure] = into(answer);
        tools->getMetadataPath(std::string(c.path), text("self"), none, c.neid, false, c.limit, none, false, true,
            none, none, none, none, success, failure);
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return answer.done; }));
        auto sent = receivedTo(c.sentPath);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].param("limit"), c.sentLimit);
        EXPECT_EQ(sent[0].param("neid"), c.sentNeid);
        EXPECT_EQ(sent[0].param("include_deleted"), std::optional<std::string>("false"));
        EXPECT_EQ(sent[0].param("list"), std::optional<std::string>("true"));
    }
}

TEST_F(Favourites, FavouriteOfARecordReadsItsMetadataThenCreates)
{
    int calls = 0;
    std::optional<kit::Error> error;
    tools->createBookMarkWithFileModel(nullptr, [&](const kit::Value& id, const std::optional<kit::Error>& e) {
        ++calls;
        EXPECT_TRUE(id.isNothing());
        error = e;
    });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "fileModel is nil");
    EXPECT_EQ(error->code, -1);
    EXPECT_TRUE(m_server.received().empty());

    auto record = HVFileListModel::create();
    record->setFileName(std::string("/Docs/plan.txt"));
    record->setPathType(std::string("self"));
    record->setNeid(std::string("12"));
    kit::Value bookmark;
    bool done = false;
    tools->createBookMarkWithFileModel(record, [&](const kit::Value& id, const std::optional<kit::Error>& e) {
        done = true;
        bookmark = id;
        EXPECT_FALSE(e);
    });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return done; }));
    EXPECT_EQ(bookmark, kit::Value(std::int64_t(77)));
    auto created = receivedTo("/v2/user/bookmark/create");
    ASSERT_EQ(created.size(), 1u);
    auto json = Json::parse(created[0].param("json").value_or("{}"));
    EXPECT_EQ(json["uid"], "5");
    EXPECT_EQ(json["type"], "1");
    EXPECT_EQ(json["neid"], "12");
    EXPECT_TRUE(json["snapshot"].is_object());
    EXPECT_FALSE(json["snapshot"].contains("content"));
    EXPECT_NE(created[0].param("json")->find('\n'), std::string::npos); // written pretty
}

TEST_F(Favourites, FavouriteWithoutASignedInUserIsRefusedUnsent)
{
    HVLoginModel::shardStance()->setUsedId(std::nullopt);
    Answer answer;
    auto [success, failure] = into(answer);
    tools->updateWithBookmarkId(kit::Value(std::int64_t(3)), kit::Dict {}, text("12"), success, failure);
    ASSERT_TRUE(answer.done);
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.error->domain, "NetworkTools");
    EXPECT_TRUE(m_server.received().empty());
}

TEST_F(Favourites, StatisticsCarryTheTokenAndSessionOnlyToTheServersOwnHost)
{
    fake::FakeServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    facade->setCsrfString(std::string("tok"));
    struct Case {
        const char* name;
        bool ownServer;
    };
    for (const Case& c : { Case { "own server", true }, Case { "another address", false } }) {
        SCOPED_TRACE(c.name);
        fake::FakeServer& target = c.ownServer ? m_server : elsewhere;
        kit::UserDefaults::standard().setObject("STATISTICSURL", kit::Value(target.baseUrl() + "/st.gif"));
        target.clearReceived();
        HVNewSeverApi::recordAction(std::string("a"), std::string("b"), std::string("c d"));
        NetworkTools::create()->recordTransfer(kit::Dict { { "state", text("er_dl") } });
        ASSERT_TRUE(kit::testing::pumpUntil([&] {
            return target.received().size() == 2 && kit::RunLoop::main().externalWorkInFlight() == 0;
        }));
        for (auto& request : target.received()) {
            SCOPED_TRACE(request.path);
            EXPECT_EQ(request.param("uid"), std::optional<std::string>("5"));
            if (!c.ownServer) {
                EXPECT_EQ(request.cookie("X-TOLVAR-SESS-ID"), std::nullopt);
            }
        }
        auto beacon = target.received()[0].path == "/st.gif/" ? target.received()[0] : target.received()[1];
        EXPECT_EQ(beacon.cookie("X-TOLVAR-SESS-ID"), std::nullopt); // the beacon sends the language part only
        EXPECT_EQ(beacon.param("co"), std::optional<std::string>("c d"));
        EXPECT_EQ(beacon.param("S"), c.ownServer ? std::optional<std::string>("tok") : std::nullopt);
    }
    kit::net::closeIdleConnections();
    elsewhere.stop();
}

}
