/*
 * A kit::Array (m_elements) is kept behind the lock m_lock, and every public method that reads or
 * changes the elements takes that lock for its whole body, so each call sees or makes one
 * consistent change. Reads return values, indexes or new kit::Array results rather than references
 * into the storage. Callbacks such as blocks, tests and comparators run while the lock is held, so
 * they need the lock again if they call back into the same instance. The private helpers
 * clippedRange and orderedIndexes read m_elements without locking and are only called by methods
 * that already hold the lock.
 */
#include "core/helpers/hv_thread_safe_array.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"

namespace {

// Object values match only when both are objects and share the same object. Any other pair must
// have the same kind as well as compare equal.
bool identical(const kit::Value& a, const kit::Value& b)
{
    if (a.isObject() || b.isObject())
        return a.isObject() && b.isObject() && a.object() == b.object();
    return a.kind() == b.kind() && a == b;
}

}

HVThreadSafeArray::HVThreadSafeArray(std::size_t capacity)
{
    // The array starts empty; capacity only reserves storage.
    m_elements.items().reserve(capacity);
}

HVThreadSafeArray::HVThreadSafeArray(kit::Array elements) : m_elements(std::move(elements)) { }

std::shared_ptr<HVThreadSafeArray> HVThreadSafeArray::createWithArray(kit::Array elements)
{
    return std::make_shared<HVThreadSafeArray>(std::move(elements));
}

std::shared_ptr<HVThreadSafeArray> HVThreadSafeArray::createWithContentsOfFile(const std::string& path)
{
    auto list = kit::PropertyList::readFile(path);
    // An unreadable file, or a property list whose top level is not an array, gives nullptr rather
    // than an empty instance.
    if (!list || !list.value().isArray())
        return nullptr;
    return createWithArray(*list.value().array());
}

std::string HVThreadSafeArray::description() const
{
    // array() takes and releases the lock, so describing the snapshot happens outside it.
    return kit::describe(kit::Value(array()));
}

bool HVThreadSafeArray::isEqual(const kit::Object& other) const
{
    auto* array = dynamic_cast<const HVThreadSafeArray*>(&other);
    // Objects of any other class are never equal to this one.
    return array && isEqualToArray(*array);
}

bool HVThreadSafeArray::isEqualToArray(const HVThreadSafeArray& other) const
{
    // This early return means scoped_lock never receives the same mutex twice.
    if (&other == this)
        return true;
    // Both locks at once, in an order that cannot deadlock against a comparison the other way.
    std::scoped_lock lock(m_lock, other.m_lock);
    return m_elements == other.m_elements;
}

std::shared_ptr<HVThreadSafeArray> HVThreadSafeArray::copy() const
{
    // The new instance starts from a locked snapshot and has its own lock and storage.
    return createWithArray(array());
}

kit::Array HVThreadSafeArray::array() const
{
    std::lock_guard lock(m_lock);
    // The result is returned by value while locked, so the caller holds no reference into
    // m_elements.
    return m_elements;
}

std::size_t HVThreadSafeArray::count() const
{
    std::lock_guard lock(m_lock);
    return m_elements.size();
}

kit::Value HVThreadSafeArray::objectAtIndex(std::size_t index) const
{
    std::lock_guard lock(m_lock);
    return m_elements[index];
}

kit::Value HVThreadSafeArray::firstObject() const
{
    std::lock_guard lock(m_lock);
    return m_elements.front();
}

kit::Value HVThreadSafeArray::lastObject() const
{
    std::lock_guard lock(m_lock);
    return m_elements.back();
}

bool HVThreadSafeArray::containsObject(const kit::Value& object) const
{
    std::lock_guard lock(m_lock);
    return m_elements.contains(object);
}

std::optional<std::size_t> HVThreadSafeArray::indexOfObject(const kit::Value& object) const
{
    std::lock_guard lock(m_lock);
    return m_elements.indexOf(object);
}

// The search follows this array's order, not the other array's. `other` is a plain kit::Array and
// is not locked. An empty value means nothing is shared.
kit::Value HVThreadSafeArray::firstObjectCommonWithArray(const kit::Array& other) const
{
    std::lock_guard lock(m_lock);
    for (auto& element : m_elements) {
        if (other.contains(element))
            return element;
    }
    return {};
}

kit::Array HVThreadSafeArray::subarrayWithRange(std::size_t location, std::size_t length) const
{
    std::lock_guard lock(m_lock);
    auto& items = m_elements.items();
    // The range is clipped, never rejected. With 5 items, location 3 and length 10 give begin 3
    // and end 3 + min(10, 2) = 5. Location 7 gives begin = end = 5, an empty array.
    std::size_t begin = std::min(location, items.size());
    std::size_t end = begin + std::min(length, items.size() - begin);
    return kit::Array(std::vector<kit::Value>(items.begin() + begin, items.begin() + end));
}

kit::Array HVThreadSafeArray::arrayByAddingObject(const kit::Value& object) const
{
    // The snapshot is taken under the lock and the append happens outside it. An object without a
    // value is left out, unlike arrayByAddingObjectsFromArray, which appends every element as
    // given.
    kit::Array result = array();
    if (object.hasValue())
        result.append(object);
    return result;
}

kit::Array HVThreadSafeArray::arrayByAddingObjectsFromArray(const kit::Array& objects) const
{
    kit::Array result = array();
    for (auto& object : objects)
        result.append(object);
    return result;
}

kit::Array HVThreadSafeArray::sortedArrayUsingComparator(const std::function<bool(const kit::Value&, const kit::Value&)>& less) const
{
    std::lock_guard lock(m_lock);
    kit::Array result = m_elements;
    // stable_sort keeps equal elements in their original order. `less` must be a strict weak
    // ordering.
    std::stable_sort(result.begin(), result.end(), less);
    return result;
}

void HVThreadSafeArray::sortUsingComparator(const std::function<bool(const kit::Value&, const kit::Value&)>& less)
{
    std::lock_guard lock(m_lock);
    std::stable_sort(m_elements.begin(), m_elements.end(), less);
}

void HVThreadSafeArray::enumerateObjectsUsingBlock(const std::function<void(const kit::Value&, std::size_t, bool&)>& block) const
{
    std::lock_guard lock(m_lock);
    bool stop = false;
    // Setting the flag stops the loop after the current call returns.
    for (std::size_t i = 0; i < m_elements.size() && !stop; ++i)
        block(m_elements[i], i, stop);
}

std::optional<std::size_t> HVThreadSafeArray::indexOfObjectPassingTest(const std::function<bool(const kit::Value&, std::size_t)>& test) const
{
    std::lock_guard lock(m_lock);
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        if (test(m_elements[i], i))
            return i;
    }
    return std::nullopt;
}

std::vector<std::size_t> HVThreadSafeArray::indexesOfObjectsPassingTest(const std::function<bool(const kit::Value&, std::size_t)>& test) const
{
    std::lock_guard lock(m_lock);
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        if (test(m_elements[i], i))
            result.push_back(i);
    }
    return result;
}

void HVThreadSafeArray::addObject(kit::Value object)
{
    // Absent values are dropped before the lock is taken. addObjectsFromArray does not filter
    // them.
    if (object.isAbsent())
        return;
    std::lock_guard lock(m_lock);
    m_elements.append(std::move(object));
}

void HVThreadSafeArray::addObjectsFromArray(const kit::Array& objects)
{
    std::lock_guard lock(m_lock);
    for (auto& object : objects)
        m_elements.append(object);
}

bool HVThreadSafeArray::insertObject(kit::Value object, std::size_t index)
{
    std::lock_guard lock(m_lock);
    // An index equal to the size appends. An index past the end, or an absent object, returns
    // false and changes nothing.
    if (object.isAbsent() || index > m_elements.size())
        return false;
    m_elements.insert(index, std::move(object));
    return true;
}

void HVThreadSafeArray::removeLastObject()
{
    std::lock_guard lock(m_lock);
    // Removing from an empty array is a no-op.
    if (!m_elements.empty())
        m_elements.items().pop_back();
}

bool HVThreadSafeArray::removeObjectAtIndex(std::size_t index)
{
    std::lock_guard lock(m_lock);
    if (index >= m_elements.size())
        return false;
    m_elements.removeAt(index);
    return true;
}

void HVThreadSafeArray::removeObject(const kit::Value& object)
{
    std::lock_guard lock(m_lock);
    // Every element equal to `object` is removed, not only the first.
    std::erase(m_elements.items(), object);
}

void HVThreadSafeArray::removeObjectsInArray(const kit::Array& objects)
{
    std::lock_guard lock(m_lock);
    // Each element is checked against the whole of `objects`, so the cost grows with both sizes.
    std::erase_if(m_elements.items(), [&](const kit::Value& element) { return objects.contains(element); });
}

bool HVThreadSafeArray::removeObjectsInRange(std::size_t location, std::size_t length)
{
    std::lock_guard lock(m_lock);
    auto& items = m_elements.items();
    // The check is written so that location + length cannot overflow. With 5 items, location 3 and
    // length 3 fail because 3 > 5 - 3. The range is removed whole or not at all.
    if (location > items.size() || length > items.size() - location)
        return false;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(location),
        items.begin() + static_cast<std::ptrdiff_t>(location + length));
    return true;
}

void HVThreadSafeArray::removeAllObjects()
{
    std::lock_guard lock(m_lock);
    m_elements.clear();
}

bool HVThreadSafeArray::replaceObjectAtIndex(std::size_t index, kit::Value object)
{
    std::lock_guard lock(m_lock);
    if (object.isAbsent() || index >= m_elements.size())
        return false;
    m_elements.set(index, std::move(object));
    return true;
}

bool HVThreadSafeArray::exchangeObjectAtIndex(std::size_t index, std::size_t otherIndex)
{
    std::lock_guard lock(m_lock);
    auto& items = m_elements.items();
    if (index >= items.size() || otherIndex >= items.size())
        return false;
    // Equal indexes swap an element with itself and leave the array unchanged.
    std::swap(items[index], items[otherIndex]);
    return true;
}

void HVThreadSafeArray::setArray(kit::Array elements)
{
    std::lock_guard lock(m_lock);
    m_elements = std::move(elements);
}

std::size_t HVThreadSafeArray::hash() const
{
    // Arrays that isEqual accepts have the same elements, and therefore the same count.
    return count();
}

std::pair<std::size_t, std::size_t> HVThreadSafeArray::clippedRange(std::size_t location, std::size_t length) const
{
    // This is the same clipping as subarrayWithRange. The caller must hold m_lock.
    std::size_t begin = std::min(location, m_elements.size());
    return { begin, begin + std::min(length, m_elements.size() - begin) };
}

std::vector<std::size_t> HVThreadSafeArray::orderedIndexes(const std::vector<std::size_t>& indexes, Enumeration order) const
{
    // Indexes past the end are dropped, then the rest are sorted, deduplicated and reversed if
    // asked. With 5 items, {4, 1, 9, 1} in reverse order gives {4, 1}.
    std::vector<std::size_t> ordered;
    for (std::size_t index : indexes) {
        if (index < m_elements.size())
            ordered.push_back(index);
    }
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    if (order == Enumeration::Reverse)
        std::reverse(ordered.begin(), ordered.end());
    return ordered;
}

std::string HVThreadSafeArray::componentsJoinedByString(const std::string& separator) const
{
    std::lock_guard lock(m_lock);
    std::string joined;
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        if (i)
            joined += separator;
        // An empty array joins to an empty string.
        joined += kit::describe(m_elements[i]);
    }
    return joined;
}

std::optional<std::size_t> HVThreadSafeArray::indexOfObjectInRange(const kit::Value& object, std::size_t location, std::size_t length) const
{
    std::lock_guard lock(m_lock);
    auto [begin, end] = clippedRange(location, length);
    for (std::size_t i = begin; i < end; ++i) {
        if (m_elements[i] == object)
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> HVThreadSafeArray::indexOfObjectIdenticalTo(const kit::Value& object) const
{
    // SIZE_MAX as the length makes clippedRange run to the end of the array.
    return indexOfObjectIdenticalToInRange(object, 0, SIZE_MAX);
}

std::optional<std::size_t> HVThreadSafeArray::indexOfObjectIdenticalToInRange(const kit::Value& object, std::size_t location,
    std::size_t length) const
{
    std::lock_guard lock(m_lock);
    auto [begin, end] = clippedRange(location, length);
    for (std::size_t i = begin; i < end; ++i) {
        if (identical(m_elements[i], object))
            return i;
    }
    return std::nullopt;
}

kit::Array HVThreadSafeArray::objectsAtIndexes(const std::vector<std::size_t>& indexes) const
{
    std::lock_guard lock(m_lock);
    kit::Array result;
    for (std::size_t index : indexes) {
        if (index < m_elements.size())
            result.append(m_elements[index]);
    }
    return result;
}

void HVThreadSafeArray::enumerateObjectsWithOptions(Enumeration order,
    const std::function<void(const kit::Value&, std::size_t, bool&)>& block) const
{
    std::lock_guard lock(m_lock);
    bool stop = false;
    std::size_t n = m_elements.size();
    for (std::size_t step = 0; step < n && !stop; ++step) {
        // With n = 3, reverse order visits 2, 1, 0.
        std::size_t i = order == Enumeration::Forward ? step : n - 1 - step;
        block(m_elements[i], i, stop);
    }
}

void HVThreadSafeArray::enumerateObjectsAtIndexes(const std::vector<std::size_t>& indexes, Enumeration order,
    const std::function<void(const kit::Value&, std::size_t, bool&)>& block) const
{
    std::lock_guard lock(m_lock);
    bool stop = false;
    for (std::size_t i : orderedIndexes(indexes, order)) {
        // The flag is checked after each call, so the block that sets it has already run.
        block(m_elements[i], i, stop);
        if (stop)
            break;
    }
}

std::optional<std::size_t> HVThreadSafeArray::indexOfObjectWithOptions(Enumeration order, const Test& test) const
{
    std::lock_guard lock(m_lock);
    std::size_t n = m_elements.size();
    for (std::size_t step = 0; step < n; ++step) {
        std::size_t i = order == Enumeration::Forward ? step : n - 1 - step;
        if (test(m_elements[i], i))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> HVThreadSafeArray::indexOfObjectAtIndexes(const std::vector<std::size_t>& indexes, Enumeration order,
    const Test& test) const
{
    std::lock_guard lock(m_lock);
    for (std::size_t i : orderedIndexes(indexes, order)) {
        if (test(m_elements[i], i))
            return i;
    }
    return std::nullopt;
}

std::vector<std::size_t> HVThreadSafeArray::indexesOfObjectsWithOptions(Enumeration order, const Test& test) const
{
    // count() releases the lock before indexesOfObjectsAtIndexes takes it again. If the array
    // shrinks in between, orderedIndexes drops the indexes that are now out of range.
    std::vector<std::size_t> all(count());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return indexesOfObjectsAtIndexes(all, order, test);
}

std::vector<std::size_t> HVThreadSafeArray::indexesOfObjectsAtIndexes(const std::vector<std::size_t>& indexes, Enumeration order,
    const Test& test) const
{
    std::lock_guard lock(m_lock);
    std::vector<std::size_t> passing;
    for (std::size_t i : orderedIndexes(indexes, order)) {
        if (test(m_elements[i], i))
            passing.push_back(i);
    }
    // The test runs in the requested order, but the passing indexes always come back ascending.
    std::sort(passing.begin(), passing.end());
    return passing;
}

std::optional<std::size_t> HVThreadSafeArray::indexOfObjectInSortedRange(const kit::Value& object, std::size_t location,
    std::size_t length, SortedSearch search, const Less& less) const
{
    std::lock_guard lock(m_lock);
    auto [begin, end] = clippedRange(location, length);
    auto first = m_elements.begin() + static_cast<std::ptrdiff_t>(begin);
    auto last = m_elements.begin() + static_cast<std::ptrdiff_t>(end);
    // The range must already be sorted by `less`. lower is the first element not less than
    // `object`, and upper is the first element greater than it. For [1, 3, 3, 5] and 3: lower is 1
    // and upper is 3, so insertion gives 1 or 3, FirstEqual gives 1 and LastEqual gives 2. For 4,
    // lower = upper = 3, so the two Equal searches find nothing. Every result is an index into the
    // whole array, not into the range.
    auto lower = std::lower_bound(first, last, object, less);
    auto upper = std::upper_bound(lower, last, object, less);
    auto indexOf = [&](auto it) { return static_cast<std::size_t>(it - m_elements.begin()); };
    switch (search) {
    case SortedSearch::InsertionBeforeEqual:
        return indexOf(lower);
    case SortedSearch::InsertionAfterEqual:
        return indexOf(upper);
    case SortedSearch::FirstEqual:
        return lower == upper ? std::nullopt : std::optional(indexOf(lower));
    case SortedSearch::LastEqual:
        return lower == upper ? std::nullopt : std::optional(indexOf(upper) - 1);
    }
    return std::nullopt;
}

void HVThreadSafeArray::makeObjectsPerformSelector(const std::string& selector, const kit::Value& argument) const
{
    std::lock_guard lock(m_lock);
    for (auto& element : m_elements) {
        // Elements that are not objects are skipped. perform runs while the lock is held.
        if (auto object = element.object())
            object->perform(selector, argument);
    }
}

bool HVThreadSafeArray::insertObjectsAtIndexes(const kit::Array& objects, const std::vector<std::size_t>& indexes)
{
    std::lock_guard lock(m_lock);
    // Indexes must be ascending and name positions in the final array.
    if (objects.size() != indexes.size() || !std::is_sorted(indexes.begin(), indexes.end()))
        return false;
    std::size_t size = m_elements.size();
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        // Each earlier insertion grows the array, so index k may be as large as size + k. With 2
        // items, {0, 3} passes: inserting at 0 gives 3 items, then inserting at 3 appends.
        // Repeated indexes, absent objects or a gap fail before anything is inserted.
        if (indexes[k] > size + k || objects[k].isAbsent() || (k && indexes[k] == indexes[k - 1]))
            return false;
    }
    for (std::size_t k = 0; k < indexes.size(); ++k)
        m_elements.insert(indexes[k], objects[k]);
    return true;
}

void HVThreadSafeArray::removeObjectInRange(const kit::Value& object, std::size_t location, std::size_t length)
{
    std::lock_guard lock(m_lock);
    auto [begin, end] = clippedRange(location, length);
    auto& items = m_elements.items();
    auto first = items.begin() + static_cast<std::ptrdiff_t>(begin);
    auto last = items.begin() + static_cast<std::ptrdiff_t>(end);
    // Erasing up to `last` rather than the end keeps the elements after the range.
    items.erase(std::remove(first, last, object), last);
}

void HVThreadSafeArray::removeObjectIdenticalTo(const kit::Value& object)
{
    // This removes every element identical to `object`, over the whole array.
    removeObjectIdenticalToInRange(object, 0, SIZE_MAX);
}

void HVThreadSafeArray::removeObjectIdenticalToInRange(const kit::Value& object, std::size_t location, std::size_t length)
{
    std::lock_guard lock(m_lock);
    auto [begin, end] = clippedRange(location, length);
    auto& items = m_elements.items();
    auto first = items.begin() + static_cast<std::ptrdiff_t>(begin);
    auto last = items.begin() + static_cast<std::ptrdiff_t>(end);
    // This is the same as removeObjectInRange, but matching by identity instead of equality.
    items.erase(std::remove_if(first, last, [&](const kit::Value& element) { return identical(element, object); }), last);
}

bool HVThreadSafeArray::removeObjectsAtIndexes(const std::vector<std::size_t>& indexes)
{
    std::lock_guard lock(m_lock);
    // Any index past the end fails the whole call before anything is removed.
    for (std::size_t index : indexes) {
        if (index >= m_elements.size())
            return false;
    }
    // Removing in descending order keeps the remaining indexes valid. Duplicate indexes are
    // removed only once.
    for (std::size_t index : orderedIndexes(indexes, Enumeration::Reverse))
        m_elements.removeAt(index);
    return true;
}

bool HVThreadSafeArray::replaceObjectsInRange(std::size_t location, std::size_t length, const kit::Array& objects)
{
    return replaceObjectsInRangeWithObjectsFromArrayRange(location, length, objects, 0, objects.size());
}

bool HVThreadSafeArray::replaceObjectsInRangeWithObjectsFromArrayRange(std::size_t location, std::size_t length,
    const kit::Array& objects, std::size_t objectsLocation, std::size_t objectsLength)
{
    // The source range is checked before locking because `objects` is not this instance's state.
    if (objectsLocation > objects.size() || objectsLength > objects.size() - objectsLocation)
        return false;
    std::lock_guard lock(m_lock);
    auto& items = m_elements.items();
    if (location > items.size() || length > items.size() - location)
        return false;
    auto source = objects.items().begin() + static_cast<std::ptrdiff_t>(objectsLocation);
    auto at = items.erase(items.begin() + static_cast<std::ptrdiff_t>(location),
        items.begin() + static_cast<std::ptrdiff_t>(location + length));
    // The replacement may be longer or shorter than the removed range, so the array can grow or
    // shrink. Replacing 1 item at location 2 with 3 objects adds two elements. Absent objects are
    // not filtered here.
    items.insert(at, source, source + static_cast<std::ptrdiff_t>(objectsLength));
    return true;
}

bool HVThreadSafeArray::replaceObjectsAtIndexes(const std::vector<std::size_t>& indexes, const kit::Array& objects)
{
    std::lock_guard lock(m_lock);
    if (indexes.size() != objects.size())
        return false;
    // All pairs are checked before any change, so a failure leaves the array as it was. A repeated
    // index is written twice, and the later object wins.
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        if (indexes[k] >= m_elements.size() || objects[k].isAbsent())
            return false;
    }
    for (std::size_t k = 0; k < indexes.size(); ++k)
        m_elements.set(indexes[k], objects[k]);
    return true;
}

bool HVThreadSafeArray::setObjectAtIndexedSubscript(kit::Value object, std::size_t index)
{
    std::lock_guard lock(m_lock);
    if (object.isAbsent() || index > m_elements.size())
        return false;
    // An index equal to the size appends, so subscript assignment can extend the array by one.
    if (index == m_elements.size())
        m_elements.append(std::move(object));
    else
        m_elements.set(index, std::move(object));
    return true;
}
