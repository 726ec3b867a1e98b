/*
 * Tests the value model: the absent and null kinds, the kind each constructor picks, and numbers
 * that compare equal across kinds. It also covers Dict, which keeps insertion order, removes a key
 * when given an absent value, and compares without regard to order; a randomized run checks it
 * against a plain vector and a timing check checks its building. Nested reads that yield absent on
 * any miss, and selector dispatch on an Object subclass, close the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "linear_time.h"

namespace {

TEST(Value, AbsentAndNullAreDifferentKinds)
{
    kit::Value absent;
    kit::Value null = nullptr;
    EXPECT_TRUE(absent.isAbsent());
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(absent == null);
    // A null char pointer and an empty Text both give absent, not empty text.
    EXPECT_TRUE(kit::Value(static_cast<const char*>(nullptr)).isAbsent());
    EXPECT_TRUE(kit::Value(kit::Text()).isAbsent());
}

TEST(Value, ConstructorsPickTheExpectedKind)
{
    EXPECT_TRUE(kit::Value("x").isText());
    EXPECT_TRUE(kit::Value(std::string_view("x")).isText());
    EXPECT_TRUE(kit::Value(true).isBool());
    EXPECT_TRUE(kit::Value(3).isInteger());
    EXPECT_TRUE(kit::Value(3u).isInteger());
    EXPECT_TRUE(kit::Value(3LL).isInteger());
    EXPECT_TRUE(kit::Value(3.5).isDouble());
    // The largest unsigned 64-bit value clamps to INT64_MAX rather than wrapping.
    EXPECT_EQ(kit::Value(18446744073709551615ULL).integerOr(), INT64_MAX);
}

TEST(Value, NumbersCompareByValueAcrossKinds)
{
    EXPECT_EQ(kit::Value(true), kit::Value(1));
    EXPECT_EQ(kit::Value(2), kit::Value(2.0));
    EXPECT_FALSE(kit::Value(1) == kit::Value("1"));
}

TEST(Dict, KeepsInsertionOrderAndPlaceOnOverwrite)
{
    kit::Dict dict { { "b", 1 }, { "a", 2 } };
    dict.set("c", 3);
    dict.set("b", 4);
    EXPECT_EQ(dict.keys(), (std::vector<std::string> { "b", "a", "c" }));
    EXPECT_EQ(dict["b"], kit::Value(4));
    // Setting an absent value removes the key, and the other keys keep their order.
    dict.set("a", kit::Value());
    EXPECT_EQ(dict.keys(), (std::vector<std::string> { "b", "c" }));
    EXPECT_TRUE(dict["missing"].isAbsent());
}

TEST(Dict, EqualityIgnoresOrder)
{
    kit::Dict a { { "x", 1 }, { "y", "two" } };
    kit::Dict b { { "y", "two" }, { "x", 1 } };
    EXPECT_EQ(a, b);
    b.set("x", 2);
    EXPECT_FALSE(a == b);
}

// Random edits across the size where the dictionary starts to index its keys, checked against
// a plain model after each step (order, values, look-ups, copies).
TEST(Dict, LargeDictionariesKeepOrderAndLookUpsThroughEdits)
{
    // A fixed seed makes every run perform the same edits.
    std::mt19937 random(14);
    kit::Dict dict;
    std::vector<std::pair<std::string, int>> model;
    auto modelFind = [&](const std::string& key) {
        return std::find_if(model.begin(), model.end(), [&](auto& entry) { return entry.first == key; });
    };
    for (int step = 0; step < 4000; ++step) {
        // Only 300 possible keys over 4000 steps, so keys keep recurring. Ops 0–5 set (60%), 6–7
        // set absent (20%), 8 removes (10%) and 9 does a copy round trip (10%).
        std::string key = "k" + std::to_string(random() % 300);
        int op = static_cast<int>(random() % 10);
        auto at = modelFind(key);
        if (op < 6) {
            dict.set(key, step);
            if (at == model.end())
                model.emplace_back(key, step);
            else
                at->second = step;
        } else if (op < 8) {
            dict.set(key, kit::Value());
            if (at != model.end())
                model.erase(at);
        } else if (op < 9) {
            // remove reports whether the key was present.
            EXPECT_EQ(dict.remove(key), at != model.end());
            if (at != model.end())
                model.erase(at);
        } else {
            kit::Dict copy = dict; // the copy must stand on its own
            dict = kit::Dict();
            dict = copy;
            copy.set("only-in-copy", 1);
            EXPECT_FALSE(dict.contains("only-in-copy"));
        }
        ASSERT_EQ(dict.size(), model.size()) << "step " << step;
        // The full order and look-up checks are costly, so they run only every 50th step.
        if (step % 50 == 0) {
            for (std::size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(dict.entries()[i].first, model[i].first);
                ASSERT_EQ(dict[model[i].first], kit::Value(model[i].second));
            }
            for (int probe = 0; probe < 300; ++probe) {
                std::string k = "k" + std::to_string(probe);
                ASSERT_EQ(dict.contains(k), modelFind(k) != model.end()) << k;
            }
        }
    }
    kit::Dict reversed;
    for (auto it = dict.entries().rbegin(); it != dict.entries().rend(); ++it)
        reversed.set(it->first, it->second);
    // Built in reverse order yet equal, since equality ignores order. Changing one value then
    // breaks equality.
    EXPECT_EQ(reversed, dict);
    reversed.set(model.front().first, -1);
    EXPECT_FALSE(reversed == dict);
    // After clear, a key that was present reads as absent, and the dict can be filled again from
    // empty.
    dict.clear();
    EXPECT_TRUE(dict["k1"].isAbsent());
    dict.set("k1", 1);
    EXPECT_EQ(dict.keys(), std::vector<std::string> { "k1" });
}

TEST(Dict, BuildingAndComparingManyKeysTakesLinearTime)
{
    // The first lambda builds size/25 keys for a given size. The second builds a dict from them,
    // rebuilds it from a copy of its entries, and compares the two.
    expectLinearTime(
        [](std::size_t size) {
            std::vector<std::string> keys;
            for (std::size_t i = 0; i < size / 25; ++i)
                keys.push_back("key-" + std::to_string(i));
            return keys;
        },
        [](const std::vector<std::string>& keys) {
            kit::Dict dict;
            for (std::size_t i = 0; i < keys.size(); ++i)
                dict.set(keys[i], int(i));
            kit::Dict same = kit::Dict::fromDistinctEntries(std::vector<kit::Dict::Entry>(dict.entries()));
            EXPECT_EQ(dict, same);
            EXPECT_EQ(dict[keys.back()], kit::Value(int(keys.size() - 1)));
        });
}

TEST(Value, NestedReadsReachIntoCollections)
{
    kit::Value v = kit::Dict { { "list", kit::Array { "a", kit::Dict { { "k", 7 } } } } };
    EXPECT_EQ(v["list"][0], kit::Value("a"));
    EXPECT_EQ(v["list"][1]["k"].integerOr(), 7);
    EXPECT_TRUE(v["list"][5].isAbsent());
    EXPECT_TRUE(v["nope"]["deeper"].isAbsent());
}

// The selector table chains to Object's own table and adds "greet:" mapped to greet.
class Greeter final : public kit::Object {
public:
    std::string className() const override { return "Greeter"; }
    const kit::SelectorTable& selectors() const override
    {
        static const kit::SelectorTable table(&kit::Object::selectors(), {
            { "greet:", kit::SelectorTable::method(&Greeter::greet) },
        });
        return table;
    }
    kit::Value greet(const kit::Value& name) { return "hello " + name.textOr(); }
};

TEST(Object, PerformsSelectorsFromItsTable)
{
    auto greeter = std::make_shared<Greeter>();
    EXPECT_TRUE(greeter->respondsTo("greet:"));
    EXPECT_FALSE(greeter->respondsTo("wave"));
    EXPECT_EQ(greeter->perform("greet:", "ann"), kit::Value("hello ann"));
    // An unknown selector gives absent rather than failing.
    EXPECT_TRUE(greeter->perform("wave").isAbsent());
    kit::Value held = greeter;
    // Stored in a Value, the object comes back through objectAs as the same shared pointer.
    EXPECT_EQ(held.objectAs<Greeter>(), greeter);
}

}
