#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/helpers/hv_thread_safe_array.h"

namespace {

TEST(HVThreadSafeArray, ConcurrentAppendsAllArrive)
{
    auto array = HVThreadSafeArray::create();
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([array, t] {
            for (int i = 0; i < kEach; ++i)
                array->addObject(t * kEach + i);
        });
    }
    for (auto& thread : threads)
        thread.join();

    ASSERT_EQ(array->count(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<bool> seen(kThreads * kEach);
    for (auto& value : array->array())
        seen[static_cast<std::size_t>(value.integerOr(-1))] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kEach);
}

TEST(HVThreadSafeArray, EqualityOnlyWithAnotherThreadSafeArray)
{
    auto array = HVThreadSafeArray::createWithArray({ "a", 1 });
    auto same = HVThreadSafeArray::createWithArray({ "a", 1 });
    auto other = HVThreadSafeArray::createWithArray({ 1, "a" });
    struct Plain final : kit::Object { };

    EXPECT_TRUE(array->isEqual(*array));
    EXPECT_TRUE(array->isEqual(*same));
    EXPECT_TRUE(array->isEqualToArray(*same));
    EXPECT_FALSE(array->isEqual(*other));
    EXPECT_FALSE(array->isEqual(Plain()));
    // As values holding objects, they compare through isEqual too.
    EXPECT_EQ(kit::Value(array), kit::Value(same));
}

TEST(HVThreadSafeArray, ComparingTwoArraysBothWaysAtOnceDoesNotDeadlock)
{
    auto first = HVThreadSafeArray::createWithArray({ 1, 2, 3 });
    auto second = HVThreadSafeArray::createWithArray({ 1, 2, 3 });
    auto compare = [](std::shared_ptr<HVThreadSafeArray> a, std::shared_ptr<HVThreadSafeArray> b) {
        for (int i = 0; i < 20000; ++i)
            EXPECT_TRUE(a->isEqualToArray(*b));
    };
    std::thread one(compare, first, second);
    std::thread two(compare, second, first);
    one.join();
    two.join();
}

TEST(HVThreadSafeArray, CopyIsAnIndependentThreadSafeArray)
{
    auto array = HVThreadSafeArray::createWithArray({ "x" });
    auto copy = array->copy();
    EXPECT_EQ(copy->className(), "HVThreadSafeArray");
    EXPECT_TRUE(copy->isEqual(*array));

    copy->addObject("y");
    array->replaceObjectAtIndex(0, "z");
    EXPECT_EQ(array->array(), kit::Array({ "z" }));
    EXPECT_EQ(copy->array(), kit::Array({ "x", "y" }));
}

TEST(HVThreadSafeArray, ChangesAndReadsOfAMutableArray)
{
    HVThreadSafeArray array(0);
    EXPECT_EQ(array.count(), 0u);
    EXPECT_TRUE(array.firstObject().isAbsent());

    array.addObjectsFromArray({ "b", "d" });
    EXPECT_TRUE(array.insertObject("a", 0));
    EXPECT_TRUE(array.insertObject("c", 2));
    EXPECT_EQ(array.array(), kit::Array({ "a", "b", "c", "d" }));
    EXPECT_EQ(array.indexOfObject("c"), 2u);
    EXPECT_EQ(array.subarrayWithRange(1, 2), kit::Array({ "b", "c" }));
    EXPECT_EQ(array.firstObjectCommonWithArray({ "z", "d", "b" }), kit::Value("b"));

    EXPECT_TRUE(array.exchangeObjectAtIndex(0, 3));
    array.sortUsingComparator([](const kit::Value& a, const kit::Value& b) { return a.textOr() > b.textOr(); });
    EXPECT_EQ(array.array(), kit::Array({ "d", "c", "b", "a" }));

    auto found = array.indexesOfObjectsPassingTest([](const kit::Value& v, std::size_t) { return v.textOr() < "c"; });
    EXPECT_EQ(found, (std::vector<std::size_t> { 2, 3 }));

    array.removeObject("c");
    array.removeLastObject();
    EXPECT_EQ(array.array(), kit::Array({ "d", "b" }));
    array.removeAllObjects();
    EXPECT_EQ(array.count(), 0u);
}

TEST(HVThreadSafeArray, OutOfRangeIndexesChangeNothingAndLeaveTheLockFree)
{
    auto array = HVThreadSafeArray::createWithArray({ 1 });
    EXPECT_TRUE(array->objectAtIndex(5).isAbsent());
    EXPECT_FALSE(array->insertObject(2, 3));
    EXPECT_FALSE(array->removeObjectAtIndex(1));
    EXPECT_FALSE(array->replaceObjectAtIndex(1, 2));
    EXPECT_FALSE(array->removeObjectsInRange(0, 2));
    EXPECT_FALSE(array->exchangeObjectAtIndex(0, 1));
    array->addObject(kit::Value()); // an absent element is never stored
    array->addObject(2);
    EXPECT_EQ(array->array(), kit::Array({ 1, 2 }));
}

}
