/*
 * Tests that reachability monitors post change notices through the default notification center, on
 * the main thread, only while their notifier is started. A notice goes out only when the status or
 * the connection-required flag really changes. The tests move both values with the testing
 * setters, and the fixture clears both overrides at its end.
 */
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
        Reachability::setConnectionRequiredForTesting(std::nullopt);
        // Clearing the overrides can itself post change notices, so the main loop runs until idle
        // and they are handled before the base teardown.
        kit::RunLoop::main().runUntilIdle();
        KitTest::TearDown();
    }
};

// Three monitors are started and one is stopped again, so a changed status must reach only the two
// still running, in the order they were started.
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
            // The notice carries its monitor as the object; a notice without one is recorded with
            // a null sender and status -1.
            auto monitor = n.object.objectAs<Reachability>();
            seen.push_back({ monitor.get(), kit::RunLoop::isMainThread(), monitor ? monitor->currentReachabilityStatus() : -1 });
        });

    int machine = Reachability::currentStatus();
    // Picks a status sure to differ from the machine's: NotReachable becomes ReachableViaWiFi and
    // any other reading becomes NotReachable, so the override is always a change.
    int other = machine == Reachability::kNotReachable ? Reachability::kReachableViaWiFi : Reachability::kNotReachable;
    Reachability::setStatusForTesting(other);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return seen.size() >= 2; }));
    // Running until idle after the wait catches a third, unexpected notice before the count is
    // checked.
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
    // Clearing the override takes both monitors back to the machine's status, so two more notices
    // arrive; index 3 is the second of them.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return seen.size() >= 4; }));
    EXPECT_EQ(seen[3].status, machine);
    EXPECT_EQ(first->currentReachabilityStatus(), machine);
}

// The machine's own reading never needs a connection, so forcing the flag on while the status
// stays as it was must still post, since either value changing counts.
TEST_F(NetReachabilityNotices, ConnectionRequiredIsOffOnTheMachineAndItsChangesArePosted)
{
    auto monitor = Reachability::forInternetConnection();
    EXPECT_FALSE(monitor->connectionRequired());
    ASSERT_TRUE(monitor->startNotifier());
    std::vector<bool> seen;
    auto token = kit::NotificationCenter::defaultCenter().addObserver(kit::net::kReachabilityChangedNotification,
        [&](const kit::Notification& n) { seen.push_back(n.object.objectAs<Reachability>()->connectionRequired()); });

    int status = Reachability::currentStatus();
    Reachability::setConnectionRequiredForTesting(true); // the status stays as it was
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !seen.empty(); }));
    EXPECT_TRUE(monitor->connectionRequired());
    EXPECT_EQ(monitor->currentReachabilityStatus(), status);

    Reachability::setConnectionRequiredForTesting(true);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen, std::vector<bool> { true }); // no change, no notice

    Reachability::setConnectionRequiredForTesting(std::nullopt);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<bool> { true, false }));
    monitor->stopNotifier();
}

}
