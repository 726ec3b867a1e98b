/*
 * Checks the observable behaviour of HVThreadSafeArray through its public calls. The areas covered
 * are concurrent appends, equality and hashing, cross comparisons that must not deadlock,
 * independent copies, single and bulk edits, out-of-range rejection, identity and range searches,
 * ordered enumeration and sorted searches. Arrays come from create, createWithArray or a direct
 * construction. Most checks compare the snapshot returned by array() with an expected kit::Array.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/helpers/hv_thread_safe_array.h"
#include "kit/foundation/text_values.h"

namespace {

// Eight threads each append 500 distinct integers, t * 500 + i, so every value from 0 to 3999 is
// added exactly once.
TEST(HVThreadSafeArray, ConcurrentAppendsAllArrive)
{
    auto array = HVThreadSafeArray::create();
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The shared_ptr is captured by value, so each thread holds its own reference to the
        // array.
        threads.emplace_back([array, t] {
            for (int i = 0; i < kEach; ++i)
                array->addObject(t * kEach + i);
        });
    }
    for (auto& thread : threads)
        thread.join();

    ASSERT_EQ(array->count(), static_cast<std::size_t>(kThreads * kEach));
    // Each stored value marks its own slot, so a lost or duplicated append leaves at least one
    // slot false.
    std::vector<bool> seen(kThreads * kEach);
    for (auto& value : array->array())
        seen[static_cast<std::size_t>(value.integerOr(-1))] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kEach);
}

TEST(HVThreadSafeArray, EqualityOnlyWithAnotherThreadSafeArray)
{
    // Equality needs another HVThreadSafeArray with equal elements in the same order, so {1, "a"}
    // differs from {"a", 1}.
    auto array = HVThreadSafeArray::createWithArray({ "a", 1 });
    auto same = HVThreadSafeArray::createWithArray({ "a", 1 });
    auto other = HVThreadSafeArray::createWithArray({ 1, "a" });
    // A bare kit::Object of another class, used to show that isEqual answers false for anything
    // that is not an HVThreadSafeArray.
    struct Plain final : kit::Object { };

    EXPECT_TRUE(array->isEqual(*array));
    EXPECT_TRUE(array->isEqual(*same));
    EXPECT_TRUE(array->isEqualToArray(*same));
    EXPECT_FALSE(array->isEqual(*other));
    EXPECT_FALSE(array->isEqual(Plain()));
    // As values holding objects, they compare through isEqual too.
    EXPECT_EQ(kit::Value(array), kit::Value(same));
}

// The two threads compare the same pair in opposite directions at the same time. A comparison that
// held one array's lock while waiting for the other's could block both threads forever. The test
// only finishes if both joins return.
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
    // The copy is checked to be a distinct HVThreadSafeArray: after "y" goes into the copy and
    // index 0 of the source becomes "z", neither array sees the other's change.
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

    // Trace: {b, d}, then "a" inserted at 0 gives a,b,d, then "c" at 2 gives a,b,c,d.
    // subarrayWithRange(1, 2) takes a location and a length, giving b,c.
    array.addObjectsFromArray({ "b", "d" });
    EXPECT_TRUE(array.insertObject("a", 0));
    EXPECT_TRUE(array.insertObject("c", 2));
    EXPECT_EQ(array.array(), kit::Array({ "a", "b", "c", "d" }));
    EXPECT_EQ(array.indexOfObject("c"), 2u);
    EXPECT_EQ(array.subarrayWithRange(1, 2), kit::Array({ "b", "c" }));
    // The receiver's order decides the result: b comes before d in a,b,c,d, so "b" wins even
    // though "d" is listed first in the argument.
    EXPECT_EQ(array.firstObjectCommonWithArray({ "z", "d", "b" }), kit::Value("b"));

    // Swapping 0 and 3 gives d,b,c,a, and the descending text sort then yields d,c,b,a.
    EXPECT_TRUE(array.exchangeObjectAtIndex(0, 3));
    array.sortUsingComparator([](const kit::Value& a, const kit::Value& b) { return a.textOr() > b.textOr(); });
    EXPECT_EQ(array.array(), kit::Array({ "d", "c", "b", "a" }));

    // Only "b" at index 2 and "a" at index 3 sort below "c".
    auto found = array.indexesOfObjectsPassingTest([](const kit::Value& v, std::size_t) { return v.textOr() < "c"; });
    EXPECT_EQ(found, (std::vector<std::size_t> { 2, 3 }));

    // Removing "c" leaves d,b,a, and dropping the last element leaves d,b.
    array.removeObject("c");
    array.removeLastObject();
    EXPECT_EQ(array.array(), kit::Array({ "d", "b" }));
    array.removeAllObjects();
    EXPECT_EQ(array.count(), 0u);
}

TEST(HVThreadSafeArray, OutOfRangeIndexesChangeNothingAndLeaveTheLockFree)
{
    // With one element only index 0 is valid. Insertion at 3 exceeds the count, and the range (0,
    // 2) runs past the end. Each call returns false and changes nothing. The later successful
    // appends show the array can still be locked afterwards.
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

namespace {

// A kit::Object that answers the "add:" selector by adding the argument's integer to total. A
// non-integer argument adds 1. It gives the tests a real object element for identity searches and
// selector dispatch.
class Counter final : public kit::Object {
public:
    std::string className() const override { return "Counter"; }
    const kit::SelectorTable& selectors() const override
    {
        // The table is built once, on first use, on top of the empty parent table.
        static const kit::SelectorTable table(&kit::SelectorTable::empty(),
            {
                { "add:", [](kit::Object& self, const kit::Value& by) {
                     static_cast<Counter&>(self).total += static_cast<int>(by.integerOr(1));
                     return kit::Value();
                 } },
            });
        return table;
    }
    int total = 0;
};

TEST(HVThreadSafeArray, TextsHashAndSearchesByRangeAndIdentity)
{
    auto counter = std::make_shared<Counter>();
    auto twin = std::make_shared<Counter>();
    auto array = HVThreadSafeArray::createWithArray({ "a", 1, 2.5, "a", counter });
    // Only the first ten characters are compared, which covers "a", 1 and 2.5 but not the text of
    // the Counter.
    EXPECT_EQ(array->componentsJoinedByString(", ").substr(0, 10), "a, 1, 2.5,");
    EXPECT_EQ(HVThreadSafeArray::create()->componentsJoinedByString("-"), "");
    EXPECT_EQ(array->description(), kit::describe(kit::Value(array->array())));

    // Equal arrays hash alike, even where their elements differ in kind.
    EXPECT_EQ(HVThreadSafeArray::createWithArray({ 1, true })->hash(), HVThreadSafeArray::createWithArray({ 1.0, 1 })->hash());

    // The range (1, 10) runs past the count of 5 and still finds the second "a" at 3. The range
    // (1, 2) covers indexes 1 and 2 only, and location 9 starts beyond the end, so both searches
    // find nothing.
    EXPECT_EQ(array->indexOfObjectInRange("a", 1, 10), 3u);
    EXPECT_EQ(array->indexOfObjectInRange("a", 1, 2), std::nullopt);
    EXPECT_EQ(array->indexOfObjectInRange("a", 9, 2), std::nullopt);
    EXPECT_EQ(array->indexOfObject(1.0), 1u);                            // equal across kinds
    // Identity is stricter than equality: 1.0 equals the stored 1 but is not the same value, and
    // twin is a separate object from counter.
    EXPECT_EQ(array->indexOfObjectIdenticalTo(1.0), std::nullopt);       // but not the same value
    EXPECT_EQ(array->indexOfObjectIdenticalTo(counter), 4u);
    EXPECT_EQ(array->indexOfObjectIdenticalTo(twin), std::nullopt);
    EXPECT_EQ(array->indexOfObjectIdenticalToInRange("a", 1, 4), 3u);
    // Results follow the given index order: 3 gives "a", 0 gives "a", 1 gives 1. Index 9 is out of
    // range and is skipped.
    EXPECT_EQ(array->objectsAtIndexes({ 3, 0, 9, 1 }), kit::Array({ "a", "a", 1 }));

    // Only the Counter answers "add:", so its total rises by exactly 5.
    array->makeObjectsPerformSelector("add:", 5);
    EXPECT_EQ(counter->total, 5);
}

TEST(HVThreadSafeArray, OrderedVisitsAndSortedSearches)
{
    auto array = HVThreadSafeArray::createWithArray({ 10, 20, 20, 20, 30 });
    struct Visit {
        HVThreadSafeArray::Enumeration order;
        std::vector<std::size_t> indexes; // empty: the whole array
        std::vector<std::size_t> visited;
    };
    // Index lists are visited in ascending or descending index order whatever their own order.
    // Duplicates are visited once and out-of-range indexes are dropped, so {3, 1, 1, 7} forward
    // visits 1 then 3.
    const Visit visits[] = {
        { HVThreadSafeArray::Enumeration::Forward, {}, { 0, 1, 2, 3, 4 } },
        { HVThreadSafeArray::Enumeration::Reverse, {}, { 4, 3, 2, 1, 0 } },
        { HVThreadSafeArray::Enumeration::Forward, { 3, 1, 1, 7 }, { 1, 3 } },
        { HVThreadSafeArray::Enumeration::Reverse, { 3, 1, 4 }, { 4, 3, 1 } },
    };
    for (const auto& v : visits) {
        SCOPED_TRACE(v.visited.size());
        std::vector<std::size_t> seen;
        auto record = [&](const kit::Value&, std::size_t i, bool&) { seen.push_back(i); };
        if (v.indexes.empty())
            array->enumerateObjectsWithOptions(v.order, record);
        else
            array->enumerateObjectsAtIndexes(v.indexes, v.order, record);
        EXPECT_EQ(seen, v.visited);
    }
    std::vector<std::size_t> seen;
    array->enumerateObjectsWithOptions(HVThreadSafeArray::Enumeration::Reverse, [&](const kit::Value&, std::size_t i, bool& stop) {
        seen.push_back(i);
        // Setting stop at index 3 ends the reverse walk after two visits.
        stop = i == 3;
    });
    EXPECT_EQ(seen, (std::vector<std::size_t> { 4, 3 }));

    auto is20 = [](const kit::Value& v, std::size_t) { return v.integerOr(0) == 20; };
    // A reverse search finds the last 20, at 3. Among {0, 2, 3} searched forward, the first 20 is
    // at 2.
    EXPECT_EQ(array->indexOfObjectWithOptions(HVThreadSafeArray::Enumeration::Reverse, is20), 3u);
    EXPECT_EQ(array->indexOfObjectAtIndexes({ 0, 2, 3 }, HVThreadSafeArray::Enumeration::Forward, is20), 2u);
    // The matching indexes come back ascending even for a reverse search.
    EXPECT_EQ(array->indexesOfObjectsWithOptions(HVThreadSafeArray::Enumeration::Reverse, is20), (std::vector<std::size_t> { 1, 2, 3 }));
    EXPECT_EQ(array->indexesOfObjectsAtIndexes({ 4, 3, 0 }, HVThreadSafeArray::Enumeration::Forward, is20), (std::vector<std::size_t> { 3 }));

    auto less = [](const kit::Value& a, const kit::Value& b) { return a.integerOr(0) < b.integerOr(0); };
    using Search = HVThreadSafeArray::SortedSearch;
    struct Case {
        int value;
        Search search;
        std::size_t location;
        std::size_t length;
        std::optional<std::size_t> index;
    };
    // Each case searches 10,20,20,20,30, sorted under less. For 20, the first and last equal are
    // at 1 and 3, and the insertion points before and after the equals are 1 and 4. The absent 25
    // has no equal but inserts at 4. A value of 5 inserts at 0, and 40 inserts at the count, 5.
    // Range (0, 3) ends the last 20 at 2. Range (1, 99) excludes the 10 at index 0.
    const Case cases[] = {
        { 20, Search::FirstEqual, 0, 5, 1 },
        { 20, Search::LastEqual, 0, 5, 3 },
        { 20, Search::InsertionBeforeEqual, 0, 5, 1 },
        { 20, Search::InsertionAfterEqual, 0, 5, 4 },
        { 25, Search::FirstEqual, 0, 5, std::nullopt },
        { 25, Search::InsertionBeforeEqual, 0, 5, 4 },
        { 5, Search::InsertionAfterEqual, 0, 5, 0 },
        { 40, Search::InsertionBeforeEqual, 0, 5, 5 },
        { 20, Search::LastEqual, 0, 3, 2 },   // only the range is searched
        { 10, Search::FirstEqual, 1, 99, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.location));
        EXPECT_EQ(array->indexOfObjectInSortedRange(c.value, c.location, c.length, c.search, less), c.index);
    }
}

TEST(HVThreadSafeArray, BulkChangesApplyWholeOrNotAtAll)
{
    auto counter = std::make_shared<Counter>();
    auto array = HVThreadSafeArray::createWithArray({ "a", "d" });
    // Indexes name the places after the insertion.
    EXPECT_TRUE(array->insertObjectsAtIndexes({ "b", "c", "e" }, { 1, 2, 4 }));
    EXPECT_EQ(array->array(), kit::Array({ "a", "b", "c", "d", "e" }));
    // Index 9 is past the end, and two indexes for one object do not match, so neither call
    // inserts anything.
    EXPECT_FALSE(array->insertObjectsAtIndexes({ "x", "y" }, { 0, 9 }));
    EXPECT_FALSE(array->insertObjectsAtIndexes({ "x" }, { 0, 1 }));
    // The repeated 4 counts once, so "e" and "a" go, leaving b,c,d. Then 3 is out of range for a
    // count of 3, so nothing is removed.
    EXPECT_TRUE(array->removeObjectsAtIndexes({ 4, 0, 4 }));
    EXPECT_FALSE(array->removeObjectsAtIndexes({ 0, 3 }));
    EXPECT_EQ(array->array(), kit::Array({ "b", "c", "d" }));

    // "c" at (1, 1) becomes x,y, giving b,x,y,d. Then "b" at (0, 1) becomes the source range (1,
    // 2) of {1, 2, 3}, which is 2,3.
    EXPECT_TRUE(array->replaceObjectsInRange(1, 1, { "x", "y" }));
    EXPECT_TRUE(array->replaceObjectsInRangeWithObjectsFromArrayRange(0, 1, { 1, 2, 3 }, 1, 2));
    EXPECT_EQ(array->array(), kit::Array({ 2, 3, "x", "y", "d" }));
    // Range (4, 2) runs past the count of 5, and the source range (1, 1) lies outside the
    // one-element source.
    EXPECT_FALSE(array->replaceObjectsInRange(4, 2, { "z" }));
    EXPECT_FALSE(array->replaceObjectsInRangeWithObjectsFromArrayRange(0, 1, { 1 }, 1, 1));
    // Objects pair with indexes by position: index 4 takes "D" and index 0 takes counter.
    EXPECT_TRUE(array->replaceObjectsAtIndexes({ 4, 0 }, { "D", counter }));
    EXPECT_FALSE(array->replaceObjectsAtIndexes({ 5 }, { "z" }));
    EXPECT_TRUE(array->setObjectAtIndexedSubscript(2.0, 5)); // the count appends
    EXPECT_FALSE(array->setObjectAtIndexedSubscript(7, 9));
    EXPECT_EQ(array->array(), kit::Array({ counter, 3, "x", "y", "D", 2.0 }));

    // Trace: the append gives counter,3,x,y,D,2.0,3,x. The equal 3 within indexes 1 to 5 is
    // removed, so the trailing 3 stays. The identity removals find no 2, and no counter inside (1,
    // 9).
    array->addObjectsFromArray({ 3, "x" });
    array->removeObjectInRange(3, 1, 5); // the 3 at the end stays
    array->removeObjectIdenticalTo(2);   // 2.0 is equal but not the same value
    array->removeObjectIdenticalToInRange(counter, 1, 9);
    EXPECT_EQ(array->array(), kit::Array({ counter, "x", "y", "D", 2.0, 3, "x" }));
    array->removeObjectIdenticalTo(counter);
    // Only the "x" from index 2 onward goes, so the leading "x" remains.
    array->removeObjectIdenticalToInRange("x", 2, 9);
    EXPECT_EQ(array->array(), kit::Array({ "x", "y", "D", 2.0, 3 }));
}

}
