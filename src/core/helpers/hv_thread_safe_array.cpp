#include "core/helpers/hv_thread_safe_array.h"

#include <algorithm>
#include <utility>

#include "kit/foundation/property_list.h"

HVThreadSafeArray::HVThreadSafeArray(std::size_t capacity)
{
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
    if (!list || !list.value().isArray())
        return nullptr;
    return createWithArray(*list.value().array());
}

std::string HVThreadSafeArray::description() const
{
    return "<HVThreadSafeArray: " + std::to_string(count()) + " elements>";
}

bool HVThreadSafeArray::isEqual(const kit::Object& other) const
{
    auto* array = dynamic_cast<const HVThreadSafeArray*>(&other);
    return array && isEqualToArray(*array);
}

bool HVThreadSafeArray::isEqualToArray(const HVThreadSafeArray& other) const
{
    if (&other == this)
        return true;
    // Both locks at once, in an order that cannot deadlock against a comparison the other way.
    std::scoped_lock lock(m_lock, other.m_lock);
    return m_elements == other.m_elements;
}

std::shared_ptr<HVThreadSafeArray> HVThreadSafeArray::copy() const
{
    return createWithArray(array());
}

kit::Array HVThreadSafeArray::array() const
{
    std::lock_guard lock(m_lock);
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
    std::size_t begin = std::min(location, items.size());
    std::size_t end = begin + std::min(length, items.size() - begin);
    return kit::Array(std::vector<kit::Value>(items.begin() + begin, items.begin() + end));
}

kit::Array HVThreadSafeArray::arrayByAddingObject(const kit::Value& object) const
{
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
    if (object.isAbsent() || index > m_elements.size())
        return false;
    m_elements.insert(index, std::move(object));
    return true;
}

void HVThreadSafeArray::removeLastObject()
{
    std::lock_guard lock(m_lock);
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
    std::erase(m_elements.items(), object);
}

void HVThreadSafeArray::removeObjectsInArray(const kit::Array& objects)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_elements.items(), [&](const kit::Value& element) { return objects.contains(element); });
}

bool HVThreadSafeArray::removeObjectsInRange(std::size_t location, std::size_t length)
{
    std::lock_guard lock(m_lock);
    auto& items = m_elements.items();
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
    std::swap(items[index], items[otherIndex]);
    return true;
}

void HVThreadSafeArray::setArray(kit::Array elements)
{
    std::lock_guard lock(m_lock);
    m_elements = std::move(elements);
}
