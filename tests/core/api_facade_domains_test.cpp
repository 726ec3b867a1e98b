/*
 * Tests that the domain manager's reload reads the domain-login switch and the domain list from a
 * fake server as separate facts, and posts its reload notification once per reload, even when the
 * server fails. The fixture seeds and starts the fake server, points stored settings at it, logs
 * in for a session and counts reload notifications. Teardown undoes this. Each case reconfigures
 * the server, reloads, checks the manager's state, then drains the main run loop before the next
 * case.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_domain_manager.h"
#include "api/hv_net_work.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"

namespace {

class DirectoryDomains : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
        kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(m_server.baseUrl()));
        // The fake server answers these calls inside a session only.
        auto signer = HVNewSeverApi::createWithServer(m_server.baseUrl(), m_server.baseUrl(), std::nullopt);
        ASSERT_EQ(signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt)->errorInfo,
            nullptr);
        // The demo login's session id goes on the shared network client, so the manager's later
        // calls run inside that session.
        HVNetWork::shardstance()->setSessionid(signer->sessionid);
        m_observer = kit::NotificationCenter::defaultCenter().addObserver(
            HVDomainManager::kHVDomainManagerReloadDataNotification, [this](const kit::Notification&) { ++m_posts; });
    }
    void TearDown() override
    {
        // The lambda captures this fixture, so the observer is removed before anything else is
        // torn down.
        m_observer.remove();
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }

    fake::FakeServer m_server;
    kit::NotificationToken m_observer;
    int m_posts { 0 };
};

TEST_F(DirectoryDomains, ReloadTakesTheSwitchAndTheListApartAndAlwaysTells)
{
    using Domain = std::vector<std::pair<std::string, std::string>>;
    const std::vector<Domain> two { { { "dnName", "Sales" }, { "timesid", "t1" } },
        { { "dnName", "Labs" }, { "timesid", "t2" } } };
    struct Case {
        const char* name;
        bool serverUp;
        bool switchOn;
        std::vector<Domain> domains;
        bool defaultSelected;
        bool loginEnabled;
        // Expected size of enabledDomains, or nullopt when the manager should report no list at
        // all rather than an empty one.
        std::optional<std::size_t> listed;
    };
    // The first two cases pair the switch and the list oppositely, showing they are judged
    // independently. The unreachable case expects every flag false and no list.
    const Case cases[] = {
        { "switch on, no domains", true, true, {}, true, false, 0 },
        { "switch off, two domains", true, false, two, false, true, 2 },
        { "server unreachable", false, true, two, false, false, std::nullopt },
    };
    auto manager = HVDomainManager::manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.state().updateService([&](fake::Service& service) {
            service.domainLoginEnabled = c.switchOn;
            service.domains = c.domains;
        });
        if (!c.serverUp)
            m_server.addFault({ .kind = fake::Fault::Kind::Status, .times = -1, .status = 503 });
        // m_posts accumulates across cases, so each case checks the difference.
        const int postsBefore = m_posts;
        manager->reloadData();
        EXPECT_EQ(m_posts, postsBefore + 1);
        EXPECT_EQ(manager->isDefaultDomainSelected(), c.defaultSelected);
        EXPECT_EQ(manager->isDomainLoginEnabled(), c.loginEnabled);
        ASSERT_EQ(manager->enabledDomains().has_value(), c.listed.has_value());
        if (c.listed) {
            ASSERT_EQ(manager->enabledDomains()->size(), *c.listed);
            for (std::size_t i = 0; i < *c.listed; ++i) {
                // Each domain's pairs are ordered name first, then time sid, and the list must
                // keep the server's order.
                EXPECT_EQ(manager->enabledDomains()->at(i)->name, kit::Text(c.domains[i][0].second));
                EXPECT_EQ(manager->enabledDomains()->at(i)->timeSid, kit::Text(c.domains[i][1].second));
            }
        }
        m_server.clearFaults();
        // The blocking calls' completions still pass through the main queue.
        ASSERT_TRUE(kit::testing::pumpUntil([] {
            auto& loop = kit::RunLoop::main();
            return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0;
        }));
    }
}

}
