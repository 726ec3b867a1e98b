/*
 * Tests kit::ObservableProperty. An observer registered with observe gets the previous and the new
 * value on every set, and runs on the thread that called set. It is no longer called once the
 * token returned by observe is destroyed. Each test ties the observer's lifetime to the scope of
 * that token.
 */
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/observable_property.h"

namespace {

TEST(ObservableProperty, ObserversGetOldAndNewValueOnTheSettingThread)
{
    kit::ObservableProperty<std::string> property("first");
    std::vector<std::pair<std::string, std::string>> changes;
    std::vector<std::thread::id> threads;
    auto token = property.observe([&](const std::string& oldValue, const std::string& newValue) {
        changes.emplace_back(oldValue, newValue);
        threads.push_back(std::this_thread::get_id());
    });

    property.set("second");
    property.set("second"); // every set is told, also an unchanged one
    std::thread::id setter;
    std::thread worker([&] {
        setter = std::this_thread::get_id();
        property.set("third");
    });
    worker.join();

    using Change = std::pair<std::string, std::string>;
    EXPECT_EQ(changes, (std::vector<Change> { { "first", "second" }, { "second", "second" }, { "second", "third" } }));
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    // threads[2] was recorded during the worker's set, so matching setter shows the observer ran
    // on the worker thread.
    EXPECT_EQ(threads[2], setter);
    EXPECT_EQ(property.get(), "third");
}

TEST(ObservableProperty, NoCallAfterTheTokenGoes)
{
    kit::ObservableProperty<std::shared_ptr<int>> property;
    int calls = 0;
    {
        auto token = property.observe([&](const std::shared_ptr<int>& oldValue, const std::shared_ptr<int>& newValue) {
            EXPECT_EQ(oldValue, nullptr);
            EXPECT_EQ(*newValue, 7);
            ++calls;
        });
        property.set(std::make_shared<int>(7));
    }
    // The token was destroyed at the end of the block above, so this set must not reach the
    // observer and calls stays at 1.
    property.set(std::make_shared<int>(8));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*property.get(), 8);
}

}
