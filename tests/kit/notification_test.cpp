/*
 * Tests a notification center where observers register by name, optionally filtered by sender or
 * keyed by an owner address, and each post hands its name, object and userInfo to matching
 * observers. Delivery ends through a token or through removeObserver. Every test builds its own
 * center, so no state carries between tests. The last two tests check removal against a delivery
 * in progress: removing from inside one's own callback returns at once, while removing from
 * another thread waits until the running callback finishes.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/notification_center.h"
#include "kit/foundation/object.h"

namespace {

// A plain program object, to post and filter by.
class Sender : public kit::Object { };

TEST(Notification, DeliveredWithItsContentsUntilTheTokenGoes)
{
    // The three ways a token can end its observation: an explicit remove, destroying the token, or
    // move-assigning an empty token over it.
    enum class Ending { Remove, Destroy, MoveOver };
    for (Ending ending : { Ending::Remove, Ending::Destroy, Ending::MoveOver }) {
        SCOPED_TRACE(static_cast<int>(ending));
        kit::NotificationCenter center;
        std::vector<kit::Notification> received;
        auto token = std::make_unique<kit::NotificationToken>(
            center.addObserver("Changed", [&](const kit::Notification& n) { received.push_back(n); }));
        // A post under another name must not reach this observer, so two posts still leave exactly
        // one received notification.
        center.post("Other");
        center.post("Changed", kit::Dict { { "Type", 1 } }, kit::Dict { { "region", "eu" } });
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].name, "Changed");
        EXPECT_EQ(received[0].object["Type"].integerOr(), 1);
        EXPECT_EQ(received[0].userInfo["region"].textOr(), "eu");
        EXPECT_TRUE(token->isActive());

        switch (ending) {
        case Ending::Remove:
            token->remove();
            EXPECT_FALSE(token->isActive());
            break;
        case Ending::Destroy:
            token.reset();
            break;
        case Ending::MoveOver:
            *token = kit::NotificationToken();
            break;
        }
        // Whichever ending ran, this post must not be delivered, so the count stays at one.
        center.post("Changed");
        EXPECT_EQ(received.size(), 1u);
    }
}

TEST(Notification, SenderFilterMatchesOneSender)
{
    auto first = std::make_shared<Sender>();
    auto second = std::make_shared<Sender>();
    struct Case {
        const char* name;
        kit::Value filter;
        kit::Value posted;
        bool delivered;
    };
    // An empty filter accepts any sender, including none. An object filter matches only that same
    // object, so a different object or no sender fails. A value filter matches by equality, so
    // "tag" matches "tag" but not "other".
    const Case cases[] = {
        { "no filter, any sender", {}, kit::Value(second), true },
        { "no filter, no sender", {}, {}, true },
        { "same object", kit::Value(first), kit::Value(first), true },
        { "another object", kit::Value(first), kit::Value(second), false },
        { "object filter, no sender", kit::Value(first), {}, false },
        { "equal value", kit::Value("tag"), kit::Value("tag"), true },
        { "different value", kit::Value("tag"), kit::Value("other"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh center for each case, so an observer left from an earlier case cannot add to
        // calls.
        kit::NotificationCenter center;
        int calls = 0;
        auto token = center.addObserver("Ping", [&](const kit::Notification&) { ++calls; }, c.filter);
        center.post("Ping", c.posted);
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
    }
}

TEST(Notification, SenderFilterDoesNotKeepTheSenderAlive)
{
    kit::NotificationCenter center;
    auto sender = std::make_shared<Sender>();
    // The weak pointer expires once the only shared_ptr is reset, even though the token and its
    // filter are still alive, so the filter does not own the sender.
    std::weak_ptr<kit::Object> weak = sender;
    auto token = center.addObserver("Ping", [](const kit::Notification&) { }, kit::Value(sender));
    sender.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(Notification, RemovesEveryObservationOfAnOwnerOrOfOneName)
{
    kit::NotificationCenter center;
    int owner = 0;
    int other = 0;
    std::vector<std::string> calls;
    // Builds a callback that logs "who:name". The who argument is captured by value so each
    // callback keeps its own label.
    auto record = [&](std::string who) { return [&calls, who](const kit::Notification& n) { calls.push_back(who + ":" + n.name); }; };
    // These observations are tied to an owner address rather than a kept token, and they stay
    // until removeObserver is called for that owner.
    center.addObserver(&owner, "A", record("owner"));
    center.addObserver(&owner, "B", record("owner"));
    center.addObserver(&other, "A", record("other"));

    // Removing by owner and name drops only owner's "A"; other's "A" and owner's "B" still run, in
    // the order posted.
    center.removeObserver(&owner, "A");
    center.post("A");
    center.post("B");
    EXPECT_EQ(calls, (std::vector<std::string> { "other:A", "owner:B" }));

    calls.clear();
    // Removing by owner alone drops every remaining name of that owner.
    center.removeObserver(&owner);
    center.post("A");
    center.post("B");
    EXPECT_EQ(calls, (std::vector<std::string> { "other:A" }));
    center.removeObserver(&other);
}

TEST(Notification, DeliveredSynchronouslyOnThePostingThread)
{
    kit::NotificationCenter center;
    std::thread::id deliveredOn;
    auto token = center.addObserver("Ping", [&](const kit::Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    // Posts from a worker thread; deliveredOn is read only after join, so the callback must have
    // run on the worker before post returned.
    std::thread worker([&] {
        poster = std::this_thread::get_id();
        center.post("Ping");
    });
    worker.join();
    EXPECT_EQ(deliveredOn, poster);
}

TEST(Notification, ObserverMayRemoveItselfWhileBeingDelivered)
{
    kit::NotificationCenter center;
    int calls = 0;
    kit::NotificationToken token;
    token = center.addObserver("Once", [&](const kit::Notification&) {
        ++calls;
        token.remove(); // on the delivering thread: must not wait for itself
    });
    center.post("Once");
    // The second post finds the observer already gone, so calls stays at one.
    center.post("Once");
    EXPECT_EQ(calls, 1);
}

TEST(Notification, RemovingWaitsForADeliveryRunningOnAnotherThread)
{
    kit::NotificationCenter center;
    std::mutex mutex; // guards the flags below
    std::condition_variable changed;
    // entered marks the callback started, release lets it continue, finished marks it done, and
    // removed is set once remove() has returned.
    bool entered = false, release = false, finished = false, removed = false;
    bool finishedWhenRemoved = false;

    auto token = center.addObserver("Slow", [&](const kit::Notification&) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // Parks the callback inside the delivery until the main thread sets release, keeping the
        // delivery open on the poster thread.
        changed.wait(lock, [&] { return release; });
        finished = true;
    });
    std::thread poster([&] { center.post("Slow"); });
    {
        // No ASSERT while the threads run: returning would destroy them unjoined and end the
        // program before the failure is reported. Without the delivery, let it go and finish.
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; })) {
            ADD_FAILURE() << "the delivery never began";
            release = true;
            changed.notify_all();
            lock.unlock();
            poster.join();
            return;
        }
    }
    // Calls remove while the callback is parked; removed and the snapshot of finished are recorded
    // only after remove returns.
    std::thread remover([&] {
        token.remove();
        std::lock_guard lock(mutex);
        removed = true;
        finishedWhenRemoved = finished;
        changed.notify_all();
    });
    {
        // While the delivery is held, removal must not return.
        std::unique_lock lock(mutex);
        // If removed is still false after 50 ms, remove is blocked by the running delivery.
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return removed; }));
        release = true;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return removed; }));
    }
    poster.join();
    remover.join();
    // True only if remove returned after the callback had set finished.
    EXPECT_TRUE(finishedWhenRemoved);
}

}
