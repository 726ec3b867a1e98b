#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_facade_services.h"
#include "api/hv_net_work.h"
#include "api_facade_test_support.h"
#include "core/models/hv_login_model.h"
#include "core/settings/hv_config.h"
#include "core/settings/hv_user_defaults.h"
#include "core/util/hv_util_password.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/log.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/cookie_store.h"
#include "kit/net/operation.h"
#include "kit/services/push_service.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"

namespace {

using facade_test::RecordingServices;
using Json = nlohmann::json;

const kit::Text nil = std::nullopt;
const std::string kPassword = "demo123";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FacadeSignIn : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        useManualClock(); // the pause after a sign-in and the lookup's retries cost no time
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR); // configuration and scrambling key
        m_logPath = homePath() + "/test.log";
        ASSERT_TRUE(kit::Log::setLogFile(m_logPath).ok());
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
        // The enterprise sign-in's authentication service: the same accounts, its own address.
        m_server.addRoute("POST", "/oauth/callback", [this](const fake::ReceivedRequest& request) {
            auto account = m_server.state().account(request.param("username").value_or(""));
            if (!account || account->password != request.param("password").value_or(""))
                return fake::Reply::error(401, "login:wrong_password", "Wrong user name or password");
            Json body { { "user_id", account->userId }, { "user_name", account->displayName },
                { "role", account->role }, { "X-TOLVAR-SESS-ID", m_server.state().openSession(account->userId) } };
            return fake::Reply::json(body.dump());
        });
        auto& defaults = kit::UserDefaults::standard();
        defaults.setObject("SEVERURL", kit::Value(m_server.baseUrl()));
        defaults.setObject("SEVERFILEURL", kit::Value(m_server.baseUrl()));
        defaults.setObject("ISYORN", kit::Value(true));
        facade = HVNetWork::shardstance();
        facade->isSetSeverInfo();
        services = RecordingServices::registerAll();
    }
    void TearDown() override
    {
        settle();
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        RecordingServices::unregisterAll();
        kit::services::PushService::shared().resetForTesting();
        kit::net::closeIdleConnections();
        m_server.stop();
        // No secret reaches the log of any sign-in or sign-out.
        const std::string log = readFile(m_logPath);
        EXPECT_EQ(log.find(kPassword), std::string::npos);
        for (auto& session : m_sessions)
            EXPECT_EQ(log.find(session), std::string::npos) << session;
        EXPECT_TRUE(kit::Log::setLogFile("").ok());
        kit::Bundle::main().setResourcePath("");
        KitTest::TearDown();
    }

    // Lets the requests nobody waits for (statistics, push registration) finish.
    static void settle()
    {
        EXPECT_TRUE(kit::testing::pumpUntil([] {
            auto& loop = kit::RunLoop::main();
            return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0;
        }));
    }
    kit::Text defaultText(const char* key) const { return HVUserDefaults::hv_stringForKey(key); }
    std::size_t requestsTo(const std::string& path) const
    {
        auto all = m_server.received();
        return std::count_if(all.begin(), all.end(), [&](auto& r) { return r.path == path; });
    }
    void rememberSession()
    {
        if (auto session = facade->sessionid())
            m_sessions.push_back(*session);
    }

    fake::FakeServer m_server;
    std::string m_logPath;
    std::vector<std::string> m_sessions;
    std::shared_ptr<HVNetWork> facade;
    std::shared_ptr<RecordingServices> services;
};

TEST_F(FacadeSignIn, EachSignInEndsWithUserRowDefaultsAndTheRegionsParameters)
{
    enum class Kind { Plain, Domain, Enterprise, Email };
    struct Case {
        const char* name;
        Kind kind;
        const char* role; // stored under "role"
    };
    const Case cases[] = {
        { "plain", Kind::Plain, "admin" }, // the account's own role
        { "domain", Kind::Domain, "admin" },
        { "enterprise", Kind::Enterprise, "ent" },
        { "e-mail", Kind::Email, "self" },
    };
    const auto account = *m_server.state().account("demo");
    const std::string regionServer = m_server.baseUrl(); // the region reply names the host asked
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services->calls.clear();
        services->params.clear();
        bool answer = false;
        switch (c.kind) {
        case Kind::Plain:
            answer = facade->loginWithUserName(std::string("demo"), kPassword, false, nil, false, false);
            break;
        case Kind::Domain:
            answer = facade->loginWithUserName(std::string("demo"), kPassword, true, std::string("ts-1"), false, false);
            break;
        case Kind::Enterprise:
            answer = facade->entLoginWithUsername(std::string("demo"), kPassword, false, false);
            break;
        case Kind::Email:
            answer = facade->loginWithUsername(std::string("demo"), kPassword, false, false);
            break;
        }
        ASSERT_TRUE(answer);
        rememberSession();
        // The managers get their parameters only once the region reply is handled.
        EXPECT_TRUE(services->params.empty());
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return services->calls.size() && services->calls.back() == "transData"; }));

        const kit::Text session = facade->sessionid();
        ASSERT_TRUE(session);
        ASSERT_EQ(services->params.size(), 1u);
        EXPECT_EQ(services->params[0]->fileServer(), kit::Text(regionServer));
        EXPECT_EQ(services->params[0]->sessionId(), session);
        EXPECT_EQ(services->params[0]->server(), kit::Text(m_server.baseUrl()));
        EXPECT_EQ(facade->fileHostUrl(), kit::Text(regionServer));
        EXPECT_EQ(facade->userid(), kit::Text(std::to_string(account.userId)));

        auto model = HVLoginModel::shardStance();
        EXPECT_EQ(model->sessionId(), session);
        EXPECT_EQ(model->userName(), kit::Text("demo"));
        EXPECT_EQ(model->usedId(), kit::Text(std::to_string(account.userId)));
        EXPECT_EQ(model->isLogin(), kit::Text("1"));
        EXPECT_FALSE(model->isExit());

        // One row per name: the typed password (the table seals it) and a fresh id, not the session.
        ASSERT_EQ(services->rows.size(), 1u);
        EXPECT_EQ(services->rows[0].name, kit::Text("demo"));
        EXPECT_EQ(services->rows[0].password, kit::Text(kPassword));
        ASSERT_TRUE(services->rows[0].userId);
        EXPECT_NE(services->rows[0].userId, session);

        EXPECT_EQ(defaultText("userName"), kit::Text("demo"));
        EXPECT_EQ(defaultText("userId"), kit::Text(std::to_string(account.userId)));
        EXPECT_EQ(defaultText("role"), kit::Text(c.role));
        EXPECT_NE(defaultText("password"), kit::Text(kPassword));
        EXPECT_EQ(HVUtil::openStoredPassword(defaultText("password")), kit::Text(kPassword));
        if (c.kind == Kind::Domain) {
            EXPECT_TRUE(HVUserDefaults::hv_boolForKey("domainLoginEnable"));
            EXPECT_EQ(defaultText("domainTimeSid"), kit::Text("ts-1"));
        }
        for (const char* step : { "setUserId", "startXG", "setAccont", "registeDevice" })
            EXPECT_NE(std::find(services->calls.begin(), services->calls.end(), step), services->calls.end()) << step;
        EXPECT_EQ(services->taskStoreUserIds.back(), kit::Text(std::to_string(account.userId)));
    }
    // Four sign-ins under one name kept one row, updated after the first insert.
    EXPECT_EQ(services->rows.size(), 1u);
    // The device registrations go out after each sign-in has answered.
    EXPECT_TRUE(kit::testing::pumpUntil([&] { return m_server.state().service().pushAdded.size() >= 4; }));
    settle();
    EXPECT_EQ(m_server.state().service().pushAdded.size(), 4u);
    // The beacon goes out before the user model is filled: the first sign-in of a process has
    // no user id to send yet, so it sends none.
    EXPECT_EQ(requestsTo("/st.gif/"), 3u);
}

TEST_F(FacadeSignIn, RefusedSignInShowsTheMessageAndStoresNothing)
{
    const kit::Text autoLoginBefore = HVConfig::getInfoFromXMLConfig()->autoLoginUserId();
    struct Case {
        const char* name;
        bool enterprise;
    };
    for (const Case& c : { Case { "plain", false }, Case { "enterprise", true } }) {
        SCOPED_TRACE(c.name);
        const bool answer = c.enterprise
            ? facade->entLoginWithUsername(std::string("demo"), std::string("wrong"), true, false)
            : facade->loginWithUserName(std::string("demo"), std::string("wrong"), false, nil, true, false);
        EXPECT_FALSE(answer);
        auto alerts = kit::ui::AlertView::visibleAlerts();
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back()->message(), kit::Text("Wrong user name or password"));
        alerts.back()->dismissWithClickedButtonIndex(0, false);

        EXPECT_EQ(facade->getLoginError(), kit::Text("Wrong user name or password"));
        EXPECT_EQ(HVLoginModel::shardStance()->isLogin(), kit::Text("0"));
        EXPECT_TRUE(services->rows.empty());
        EXPECT_TRUE(services->calls.empty());
        EXPECT_EQ(facade->sessionid(), nil);
        EXPECT_EQ(HVLoginModel::shardStance()->sessionId(), nil);
        for (const char* key : { "userName", "password", "userId", "role", "domainTimeSid" })
            EXPECT_EQ(defaultText(key), nil) << key;
        EXPECT_EQ(HVConfig::getInfoFromXMLConfig()->autoLoginUserId(), autoLoginBefore);
    }
    EXPECT_EQ(requestsTo("/st.gif/"), 0u);
}

TEST_F(FacadeSignIn, FailedRegionLookupIsAskedAgainAndGivenUpAfterAFewTries)
{
    struct Case {
        const char* name;
        int failures; // -1: every time
        std::size_t lookups;
        bool parametersArrive;
    };
    const Case cases[] = { { "recovers", 1, 2, true }, { "stays down", -1, 3, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services->params.clear();
        m_server.clearReceived();
        m_server.addFault({ .kind = fake::Fault::Kind::Status, .path = "/v2/region/get", .times = c.failures });
        const kit::Text fileHostBefore = facade->fileHostUrl();
        ASSERT_TRUE(facade->loginWithUserName(std::string("demo"), kPassword, false, nil, false, false));
        rememberSession();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return requestsTo("/v2/region/get") == c.lookups; }));
        // Let the last reply be handled, and any further retry show itself.
        kit::testing::pumpUntil([&] { return !services->params.empty(); }, 1);
        EXPECT_EQ(requestsTo("/v2/region/get"), c.lookups);
        EXPECT_EQ(services->params.size(), c.parametersArrive ? 1u : 0u);
        if (!c.parametersArrive) {
            EXPECT_EQ(facade->fileHostUrl(), fileHostBefore);
        }
        m_server.clearFaults();
    }
    EXPECT_NE(readFile(m_logPath).find("upload region lookup failed"), std::string::npos);
}

TEST_F(FacadeSignIn, SignOutUnregistersAndLeavesNoSessionMaterialOnDisk)
{
    ASSERT_TRUE(facade->loginWithUserName(std::string("demo"), kPassword, false, nil, true, false));
    rememberSession();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !services->calls.empty() && services->calls.back() == "transData"; }));
    const kit::Text session = facade->sessionid();
    ASSERT_EQ(HVNewSeverApi::passWordHostApi(), kit::Text(kPassword));
    services->calls.clear();
    ASSERT_FALSE(kit::net::CookieStore::shared().cookies().empty());

    facade->logout();
    EXPECT_TRUE(kit::net::CookieStore::shared().cookies().empty()) << "the session's cookies outlived the sign-out";
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.state().service().pushRemoved.size() == 1; }));

    EXPECT_TRUE(HVLoginModel::shardStance()->isExit());
    EXPECT_EQ(services->calls, (std::vector<std::string> { "unReregisteDevice", "blankPassword" }));
    // The stored sign-in stays, without its password.
    ASSERT_EQ(services->rows.size(), 1u);
    EXPECT_EQ(services->rows[0].name, kit::Text("demo"));
    EXPECT_EQ(services->rows[0].password, kit::Text(""));
    auto& application = kit::ui::Application::shared();
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
    EXPECT_EQ(application.localNotificationCancels(), 1);
    EXPECT_EQ(kit::services::PushService::shared().localNotificationClears(), 1);
    EXPECT_EQ(HVNewSeverApi::passWordHostApi(), nil);
    // In memory the facade keeps its session until the next sign-in.
    EXPECT_EQ(facade->sessionid(), session);

    for (auto& entry : std::filesystem::recursive_directory_iterator(homePath())) {
        if (!entry.is_regular_file() || entry.path() == m_logPath)
            continue;
        const std::string content = readFile(entry.path());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(content.find(*session), std::string::npos);
        EXPECT_EQ(content.find(kPassword), std::string::npos);
    }
}

TEST_F(FacadeSignIn, AutomaticSignInUsesTheStoredSignInOnly)
{
    facade->autoLogin();
    EXPECT_EQ(requestsTo("/v2/user/login"), 0u);

    ASSERT_TRUE(facade->loginWithUserName(std::string("demo"), kPassword, true, std::string("ts-2"), false, false));
    rememberSession();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return services->params.size() == 1; }));
    facade->autoLogin();
    rememberSession();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return services->params.size() == 2; }));

    auto logins = m_server.received();
    logins.erase(std::remove_if(logins.begin(), logins.end(), [](auto& r) { return r.path != "/v2/user/login"; }),
        logins.end());
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].param("password"), std::optional<std::string>(kPassword));
    EXPECT_EQ(logins[1].param("timesid"), std::optional<std::string>("ts-2"));
    EXPECT_EQ(std::count(services->calls.begin(), services->calls.end(), "updateData"), 1);
    // The automatic sign-in asks for automatic runs from then on.
    auto config = HVConfig::getInfoFromXMLConfig();
    EXPECT_EQ(config->autoLoginUserId(), kit::Text("demo"));
    EXPECT_EQ(config->isAutoRun(), kit::Text("1"));
}

}
