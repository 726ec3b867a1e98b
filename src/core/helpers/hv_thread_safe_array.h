#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    HVThreadSafeArray() = default;
    explicit HVThreadSafeArray(std::size_t capacity);
    explicit HVThreadSafeArray(kit::Array elements);

    static std::shared_ptr<HVThreadSafeArray> create() { return std::make_shared<HVThreadSafeArray>(); }
    static std::shared_ptr<HVThreadSafeArray> createWithArray(kit::Array elements);
    // nullptr when the file is no readable property list holding an array.
    static std::shared_ptr<HVThreadSafeArray> createWithContentsOfFile(const std::string& path);

    std::string className() const override { return "HVThreadSafeArray"; }
    std::string description() const override;
    // Equal only to another thread-safe array with equal elements in the same order.
    bool isEqual(const kit::Object& other) const override;
    bool isEqualToArray(const HVThreadSafeArray& other) const;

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

    // Caller's code, run under the lock.
    kit::Array sortedArrayUsingComparator(const std::function<bool(const kit::Value&, const kit::Value&)>& less) const;
    void sortUsingComparator(const std::function<bool(const kit::Value&, const kit::Value&)>& less);
    // The block may set its last argument to true to stop.
    void enumerateObjectsUsingBlock(const std::function<void(const kit::Value&, std::size_t, bool&)>& block) const;
    std::optional<std::size_t> indexOfObjectPassingTest(const std::function<bool(const kit::Value&, std::size_t)>& test) const;
    std::vector<std::size_t> indexesOfObjectsPassingTest(const std::function<bool(const kit::Value&, std::size_t)>& test) const;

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

private:
    mutable std::mutex m_lock; // guards m_elements
    kit::Array m_elements;
};
