/*
 * Checks how the user security manager turns sign-in replies into a notice that the account was
 * last used in another city. Each test runs real sign-in exchanges against a fake server seeded
 * with a demo account. Every reply is handed to the shared manager the way the API object does,
 * and the test then inspects the manager's flag, exception record and message. SetUp resets the
 * manager so a notice from an earlier test cannot leak in. The last test adds a route that answers
 * the sign-in with hand-made Set-Cookie headers, to check how each cookie shape is read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/hv_http_client.h"
#include "api/records/http_response.h"
#include "core/settings/hv_config.h"
#include "core/settings/hv_user_security_manager.h"
#include "fake_server/fake_server.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"

namespace {

// An absent text, used both as the client's missing final argument and as the expected message
// when no notice stands.
const kit::Text nil = std::nullopt;

class SecurityManager : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
        // Fixes the language setting before any exchange, so the texts compared literally below
        // are produced under the same setting in every run.
        ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& model) { model.setLang(std::string("2")); }));
        // The manager is shared across the whole process; resetting it drops any notice a previous
        // test left behind.
        HVUserSecurityManager::manager()->reset();
    }
    void TearDown() override
    {
        // Kept connections are closed before the server stops, so none still points at a stopped
        // server when the next test starts.
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }

    // The plain sign-in's exchange, its reply handed to the manager as the API object does.
    std::shared_ptr<HttpResponse> signIn(const std::string& password = "demo123")
    {
        // The body names the demo account; only the password varies, and "wrong" makes the server
        // refuse the sign-in.
        auto client = HVHttpClient::createWithHost(m_server.baseUrl(), 2, std::string("/user/login"), "POST",
            kit::Dict { { "user_slug", "demo" }, { "password", password }, { "timesid", "" }, { "bind_type", "false" } }, nil);
        client->sendRequest();
        auto reply = HttpResponse::create();
        // The reply is filled and handed to the manager even when the sign-in failed, which is how
        // a refusal reaches the manager and clears a standing notice.
        client->getHttpResponse(*reply);
        HVUserSecurityManager::manager()->handleLoginedWithSessionResponse(*reply);
        return reply;
    }

    static void expectNoNotice()
    {
        // A notice counts as absent only when all three views agree: the flag is off, there is no
        // exception record and the message is nil.
        auto manager = HVUserSecurityManager::manager();
        EXPECT_FALSE(manager->loginAtOtherPlace());
        EXPECT_EQ(manager->exception(), nullptr);
        EXPECT_EQ(manager->exceptionMessage(), nil);
    }

    fake::FakeServer m_server;
};

TEST_F(SecurityManager, SignInFromAnotherCityReportsWhereAndWhenThePreviousOneWas)
{
    auto manager = HVUserSecurityManager::manager();
    // The first city is set before the account has any sign-in, so the server has no earlier place
    // to report.
    m_server.state().setSignInCity("北京");
    ASSERT_EQ(signIn()->errorInfo, nullptr);
    expectNoNotice(); // the account's first sign-in
    // The server's record of that first sign-in supplies the time that the later notice must
    // carry.
    auto first = m_server.state().lastSignIn(m_server.state().account("demo")->userId);
    ASSERT_TRUE(first);

    // A second sign-in from a different city must produce a notice naming the previous city and
    // time.
    m_server.state().setSignInCity("Shanghai");
    ASSERT_EQ(signIn()->errorInfo, nullptr);
    EXPECT_TRUE(manager->loginAtOtherPlace());
    ASSERT_TRUE(manager->exception());
    EXPECT_EQ(manager->exception()->lastLoginCity, "北京");
    // The record holds whole seconds, and the expected date is built from them in the same unit.
    EXPECT_EQ(manager->exception()->lastLoginDate, kit::Date::fromSeconds(double(first->time)));
    EXPECT_EQ(manager->exceptionMessage(), "Last time you logined in 北京");

    // The next reply decides alone: another sign-in from the same city brings no notice.
    ASSERT_EQ(signIn()->errorInfo, nullptr);
    expectNoNotice();
}

TEST_F(SecurityManager, RefusedSignInAndResetClearTheNotice)
{
    auto manager = HVUserSecurityManager::manager();
    // Two sign-ins from different cities set up a standing notice for the checks that follow.
    m_server.state().setSignInCity("Wuhan");
    signIn();
    m_server.state().setSignInCity("Chengdu");
    signIn();
    ASSERT_TRUE(manager->loginAtOtherPlace());

    // A refused sign-in must clear the notice rather than leave the earlier one in place.
    auto refused = signIn("wrong");
    ASSERT_TRUE(refused->errorInfo);
    expectNoNotice();

    // Switching back to the first city raises a notice again, which the explicit reset then
    // clears.
    m_server.state().setSignInCity("Wuhan");
    signIn();
    ASSERT_TRUE(manager->loginAtOtherPlace());
    manager->reset();
    expectNoNotice();
}

TEST_F(SecurityManager, NoticeCookiesAreReadAsTheServerSetsThem)
{
    // Each case lists the Set-Cookie headers the route sends, the city the notice must name and,
    // optionally, the expected time in seconds.
    struct Case {
        const char* name;
        std::vector<std::string> setCookies;
        kit::Text city; // nil: no notice
        std::optional<double> date {};
    };
    const std::vector<Case> cases = {
        { "no notice cookie", { "S=abc; Path=/" }, nil },
        { "city and time", { "last_login_info=%7B%22city%22%3A%22Xi%27an%22%2C%22logintime%22%3A%222024-05-01%2B10%3A20%3A30%2B0800%22%7D; Path=/" },
            "Xi'an", 1714530030 },
        { "city without time", { "last_login_info=%7B%22city%22%3A%22Wuhan%22%7D" }, "Wuhan" },
        { "time that does not fit the pattern", { "last_login_info=%7B%22city%22%3A%22Wuhan%22%2C%22logintime%22%3A%222024-05-01%22%7D" },
            "Wuhan" },
        { "empty value", { "last_login_info=; Path=/" }, nil },
        { "not JSON", { "last_login_info=Wuhan%20yesterday" }, nil },
        { "JSON that is not an object", { "last_login_info=%5B%22Wuhan%22%5D" }, nil },
        { "object naming no city", { "last_login_info=%7B%22logintime%22%3A%222024-05-01%2B10%3A20%3A30%2B0800%22%7D" }, nil },
        { "broken escape", { "last_login_info=%7B%22city%22%3A%22Wu%ZZ%22%7D" }, nil },
        { "the last of two decides", { "last_login_info=%7B%22city%22%3A%22Wuhan%22%7D", "last_login_info=%7B%22city%22%3A%22Chengdu%22%7D" },
            "Chengdu" },
        { "an empty later one changes nothing", { "last_login_info=%7B%22city%22%3A%22Wuhan%22%7D", "last_login_info=" }, "Wuhan" },
    };
    std::vector<std::string> setCookies;
    // The route reads the cookies through the captured vector, so reassigning it per case changes
    // the next reply without installing the route again.
    m_server.addRoute("POST", "/v2/user/login", [&setCookies](const fake::ReceivedRequest&) {
        // The body carries a session id and a user id, so the sign-in succeeds and only the
        // cookies differ between cases.
        auto reply = fake::Reply::json(R"({"X-TOLVAR-SESS-ID":"s1","user_id":1})");
        for (const auto& cookie : setCookies)
            reply.headers.emplace_back("Set-Cookie", cookie);
        return reply;
    });
    auto manager = HVUserSecurityManager::manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setCookies = c.setCookies;
        ASSERT_EQ(signIn()->errorInfo, nullptr);
        // Cases without a city must leave no notice at all; this covers the empty, malformed and
        // city-less cookie values.
        if (!c.city) {
            expectNoNotice();
            continue;
        }
        EXPECT_TRUE(manager->loginAtOtherPlace());
        ASSERT_TRUE(manager->exception());
        EXPECT_EQ(manager->exception()->lastLoginCity, c.city);
        EXPECT_EQ(manager->exceptionMessage(), "Last time you logined in " + *c.city);
        // A missing time, or one that does not fit the expected pattern, leaves the date empty
        // while the city still counts.
        if (c.date)
            EXPECT_EQ(manager->exception()->lastLoginDate, kit::Date::fromSeconds(*c.date));
        else
            EXPECT_EQ(manager->exception()->lastLoginDate, std::nullopt);
    }
}

}
