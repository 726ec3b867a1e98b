/*
 * Reads, edits and serializes kit arrays through free functions that share no state. A read
 * answers an absent kit::Value instead of failing on an empty array or an index past the end.
 * Range inserts and pops from the back work directly on array.items(). Property-list conversion
 * writes through kit::PropertyList and reads back only when the top level is an array.
 */
#include "core/helpers/array_helpers.h"

#include <algorithm>
#include <utility>

#include "core/helpers/random_source.h"
#include "kit/foundation/property_list.h"

kit::Value hv_objectOrNilAtIndex(const kit::Array& array, std::size_t index)
{
    // With a three-element array, index 3 answers an absent value, so a bad index never fails the
    // caller.
    return index < array.size() ? array[index] : kit::Value();
}

kit::Value hv_randomObject(const kit::Array& array)
{
    // Checked first, so randomIndex is never called with a count of zero.
    if (array.empty())
        return {};
    return array[hv_detail::randomIndex(array.size())];
}

kit::Array hv_filterdArrayUsingPercolator(const kit::Array& array,
    const std::function<bool(const kit::Value& element, std::size_t index)>& test)
{
    kit::Array result;
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (test(array[i], i))
            result.append(array[i]);
    }
    return result;
}

void hv_removeFirstObject(kit::Array& array)
{
    if (!array.empty())
        array.removeAt(0);
}

void hv_removeLastObject(kit::Array& array)
{
    // Popping the underlying vector drops the last element without shifting the others, unlike
    // removeAt.
    if (!array.empty())
        array.items().pop_back();
}

kit::Value hv_popFirstObject(kit::Array& array)
{
    if (array.empty())
        return {};
    kit::Value first = array.front();
    array.removeAt(0);
    return first;
}

kit::Value hv_popLastObject(kit::Array& array)
{
    if (array.empty())
        return {};
    kit::Value last = array.back();
    array.items().pop_back();
    return last;
}

std::size_t hv_appendObject(kit::Array& array, const kit::Value& object)
{
    // An absent object leaves the array unchanged, but the count is still returned, so the caller
    // sees no growth.
    if (object.hasValue())
        array.append(object);
    return array.size();
}

std::size_t hv_preappendObject(kit::Array& array, const kit::Value& object)
{
    if (object.hasValue())
        array.insert(0, object);
    return array.size();
}

std::size_t hv_appendObjects(kit::Array& array, const std::optional<kit::Array>& objects)
{
    return hv_insertObjects(array, objects, array.size());
}

std::size_t hv_insertObjects(kit::Array& array, const std::optional<kit::Array>& objects, std::size_t index)
{
    if (!objects)
        return array.size();
    auto& items = array.items();
    // The index is clamped: with 3 elements and index 10, the objects go at position 3, the end.
    auto at = items.begin() + static_cast<std::ptrdiff_t>(std::min(index, items.size()));
    items.insert(at, objects->begin(), objects->end());
    return array.size();
}

std::size_t hv_preappendObjects(kit::Array& array, const std::optional<kit::Array>& objects)
{
    return hv_insertObjects(array, objects, 0);
}

void hv_reverse(kit::Array& array)
{
    std::reverse(array.begin(), array.end());
}

void hv_shuffle(kit::Array& array)
{
    auto& items = array.items();
    // k runs from the count down to 2, so an empty or one-element array is left alone and the
    // unsigned k never wraps below zero. Each step swaps the last unfixed slot with one drawn from
    // the first k.
    for (std::size_t k = items.size(); k >= 2; --k)
        std::swap(items[k - 1], items[hv_detail::randomIndex(k)]);
}

std::optional<kit::Data> hv_plistData(const kit::Array& array)
{
    auto bytes = kit::PropertyList::serialize(kit::Value(array), kit::PropertyList::Format::Binary);
    if (!bytes)
        return std::nullopt;
    // The binary form comes back as a byte string and is wrapped as data unchanged.
    return kit::Data::fromString(bytes.value());
}

kit::Text hv_plistString(const kit::Array& array)
{
    auto xml = kit::PropertyList::serialize(kit::Value(array));
    if (!xml || xml.value().empty())
        return std::nullopt;
    return std::move(xml).value();
}

std::optional<kit::Array> hv_arrayWithPlistData(const std::optional<kit::Data>& data)
{
    if (!data)
        return std::nullopt;
    auto parsed = kit::PropertyList::parse(data->view());
    // A readable list whose top level is a dictionary or a scalar also answers nil.
    if (!parsed || !parsed.value().isArray())
        return std::nullopt;
    return *parsed.value().array();
}

std::optional<kit::Array> hv_arrayWithPlistString(const kit::Text& text)
{
    if (!text)
        return std::nullopt;
    return hv_arrayWithPlistData(kit::Data::fromString(*text));
}
