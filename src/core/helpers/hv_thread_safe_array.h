#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// An array several threads may use at once: every operation runs under the array's one lock,
// so each is atomic on its own (a sequence of them is not). The lock is not re-entrant: code
// passed in (tests, comparators, blocks) runs while it is held and must not use the same array.
// Out-of-range indexes are the caller's error: reads give absent and changes do nothing (and
// answer false), with the lock free again afterwards. An absent element is never stored.
class HVThreadSafeArray final : public kit::Object {
public:
    enum class Enumeration { Forward, Reverse };
    // Where a search of a sorted range answers: at the first or last equal element (nothing
    // when there is none), or where the object would be inserted before or after its equals.
    enum class SortedSearch { FirstEqual, LastEqual, InsertionBeforeEqual, InsertionAfterEqual };
    using Less = std::function<bool(const kit::Value&, const kit::Value&)>;
    using Test = std::function<bool(const kit::Value&, std::size_t)>;

    HVThreadSafeArray() = default;
    explicit HVThreadSafeArray(std::size_t capacity);
    explicit HVThreadSafeArray(kit::Array elements);

    static std::shared_ptr<HVThreadSafeArray> create() { return std::make_shared<HVThreadSafeArray>(); }
    static std::shared_ptr<HVThreadSafeArray> createWithArray(kit::Array elements);
    // nullptr when the file is no readable property list holding an array.
    static std::shared_ptr<HVThreadSafeArray> createWithContentsOfFile(const std::string& path);

    std::string className() const override { return "HVThreadSafeArray"; }
    // The elements' description, as the plain array's.
    std::string description() const override;
    // Equal only to another thread-safe array with equal elements in the same order.
    bool isEqual(const kit::Object& other) const override;
    bool isEqualToArray(const HVThreadSafeArray& other) const;

    // Equal arrays have equal hashes: the element count, as for the platform's arrays, since
    // element equality crosses kinds (1 == 1.0 == true) that a content hash would tell apart.
    std::size_t hash() const;

    // A new thread-safe array with its own lock and the same elements.
    std::shared_ptr<HVThreadSafeArray> copy() const;
    // The elements as a plain array, taken under the lock.
    kit::Array array() const;

    // Single reads.
    std::size_t count() const;
    kit::Value objectAtIndex(std::size_t index) const;
    kit::Value firstObject() const;
    kit::Value lastObject() const;
    bool containsObject(const kit::Value& object) const;
    std::optional<std::size_t> indexOfObject(const kit::Value& object) const;
    kit::Value firstObjectCommonWithArray(const kit::Array& other) const;
    kit::Array subarrayWithRange(std::size_t location, std::size_t length) const;
    kit::Array arrayByAddingObject(const kit::Value& object) const;
    kit::Array arrayByAddingObjectsFromArray(const kit::Array& objects) const;
    // The elements' "%@" texts joined by `separator`.
    std::string componentsJoinedByString(const std::string& separator) const;
    // Within a range (clipped to the array). Identity means the same object for objects, and
    // the same kind and value for plain values.
    std::optional<std::size_t> indexOfObjectInRange(const kit::Value& object, std::size_t location, std::size_t length) const;
    std::optional<std::size_t> indexOfObjectIdenticalTo(const kit::Value& object) const;
    std::optional<std::size_t> indexOfObjectIdenticalToInRange(const kit::Value& object, std::size_t location, std::size_t length) const;
    // The elements at `indexes`, in the order given; indexes beyond the end are passed over.
    kit::Array objectsAtIndexes(const std::vector<std::size_t>& indexes) const;

    // Caller's code, run under the lock.
    kit::Array sortedArrayUsingComparator(const std::function<bool(const kit::Value&, const kit::Value&)>& less) const;
    void sortUsingComparator(const std::function<bool(const kit::Value&, const kit::Value&)>& less);
    // The block may set its last argument to true to stop.
    void enumerateObjectsUsingBlock(const std::function<void(const kit::Value&, std::size_t, bool&)>& block) const;
    std::optional<std::size_t> indexOfObjectPassingTest(const std::function<bool(const kit::Value&, std::size_t)>& test) const;
    std::vector<std::size_t> indexesOfObjectsPassingTest(const std::function<bool(const kit::Value&, std::size_t)>& test) const;
    void enumerateObjectsWithOptions(Enumeration order, const std::function<void(const kit::Value&, std::size_t, bool&)>& block) const;
    // Only the elements at `indexes` (indexes beyond the end are passed over), in index order.
    void enumerateObjectsAtIndexes(const std::vector<std::size_t>& indexes, Enumeration order,
        const std::function<void(const kit::Value&, std::size_t, bool&)>& block) const;
    std::optional<std::size_t> indexOfObjectWithOptions(Enumeration order, const Test& test) const;
    std::optional<std::size_t> indexOfObjectAtIndexes(const std::vector<std::size_t>& indexes, Enumeration order, const Test& test) const;
    // Ascending, whatever the order of testing.
    std::vector<std::size_t> indexesOfObjectsWithOptions(Enumeration order, const Test& test) const;
    std::vector<std::size_t> indexesOfObjectsAtIndexes(const std::vector<std::size_t>& indexes, Enumeration order, const Test& test) const;
    // Binary search of a range sorted by `less`.
    std::optional<std::size_t> indexOfObjectInSortedRange(const kit::Value& object, std::size_t location, std::size_t length,
        SortedSearch search, const Less& less) const;
    // Sends `selector` (with `argument`) to every element that is an object.
    void makeObjectsPerformSelector(const std::string& selector, const kit::Value& argument = {}) const;

    // Changes.
    void addObject(kit::Value object);
    void addObjectsFromArray(const kit::Array& objects);
    bool insertObject(kit::Value object, std::size_t index);
    void removeLastObject();
    bool removeObjectAtIndex(std::size_t index);
    void removeObject(const kit::Value& object); // every equal element
    void removeObjectsInArray(const kit::Array& objects);
    bool removeObjectsInRange(std::size_t location, std::size_t length);
    void removeAllObjects();
    bool replaceObjectAtIndex(std::size_t index, kit::Value object);
    bool exchangeObjectAtIndex(std::size_t index, std::size_t otherIndex);
    void setArray(kit::Array elements);
    // Each object goes to its index in turn (ascending indexes, as after the insertion); false,
    // changing nothing, when the counts differ or an index is out of range.
    bool insertObjectsAtIndexes(const kit::Array& objects, const std::vector<std::size_t>& indexes);
    void removeObjectInRange(const kit::Value& object, std::size_t location, std::size_t length);
    void removeObjectIdenticalTo(const kit::Value& object);
    void removeObjectIdenticalToInRange(const kit::Value& object, std::size_t location, std::size_t length);
    // False, changing nothing, when an index is out of range.
    bool removeObjectsAtIndexes(const std::vector<std::size_t>& indexes);
    bool replaceObjectsInRange(std::size_t location, std::size_t length, const kit::Array& objects);
    bool replaceObjectsInRangeWithObjectsFromArrayRange(std::size_t location, std::size_t length, const kit::Array& objects,
        std::size_t objectsLocation, std::size_t objectsLength);
    bool replaceObjectsAtIndexes(const std::vector<std::size_t>& indexes, const kit::Array& objects);
    // Replaces the element at `index`, or appends when `index` is the count.
    bool setObjectAtIndexedSubscript(kit::Value object, std::size_t index);

private:
    // The elements of a range clipped to the array, as [begin, end). With the lock held.
    std::pair<std::size_t, std::size_t> clippedRange(std::size_t location, std::size_t length) const;
    // The valid indexes in ascending order, without repeats, reversed for Reverse. With the lock held.
    std::vector<std::size_t> orderedIndexes(const std::vector<std::size_t>& indexes, Enumeration order) const;

    mutable std::mutex m_lock; // guards m_elements
    kit::Array m_elements;
};
