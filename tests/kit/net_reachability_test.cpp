#include <gtest/gtest.h>

#include <vector>

#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/net/reachability.h"
#include "kit/testing/testing.h"

namespace {

using kit::net::Reachability;

class NetReachabilityNotices : public kit::testing::KitTest {
protected:
    void TearDown() override
    {
        Reachability::setStatusForTesting(std::nullopt);
        kit::RunLoop::main().runUntilIdle();
        KitTest::TearDown();
    }
};

TEST_F(NetReachabilityNotices, EveryStartedMonitorPostsAChangeOnTheMainThread)
{
    auto first = Reachability::forInternetConnection();
    auto second = Reachability::forInternetConnection();
    auto stopped = Reachability::forInternetConnection();
    ASSERT_TRUE(first->startNotifier());
    ASSERT_TRUE(second->startNotifier());
    ASSERT_TRUE(stopped->startNotifier());
    stopped->stopNotifier();

    struct Seen {
        kit::Object* sender;
        bool onMain;
        int status;
    };
    std::vector<Seen> seen;
    auto token = kit::NotificationCenter::defaultCenter().addObserver(kit::net::kReachabilityChangedNotification,
        [&](const kit::Notification& n) {
            auto monitor = n.object.objectAs<Reachability>();
            seen.push_back({ monitor.get(), kit::RunLoop::isMainThread(), monitor ? monitor->currentReachabilityStatus() : -1 });
        });

    int machine = Reachability::currentStatus();
    int other = machine == Reachability::kNotReachable ? Reachability::kReachableViaWiFi : Reachability::kNotReachable;
    Reachability::setStatusForTesting(other);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return seen.size() >= 2; }));
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].sender, first.get());
    EXPECT_EQ(seen[1].sender, second.get());
    for (auto& s : seen) {
        EXPECT_TRUE(s.onMain);
        EXPECT_EQ(s.status, other);
    }

    // The same status again is no change.
    Reachability::setStatusForTesting(other);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen.size(), 2u);

    // Back to the machine's reading: a change the other way.
    Reachability::setStatusForTesting(std::nullopt);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return seen.size() >= 4; }));
    EXPECT_EQ(seen[3].status, machine);
    EXPECT_EQ(first->currentReachabilityStatus(), machine);
}

}
