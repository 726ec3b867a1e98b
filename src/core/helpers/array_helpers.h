#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "kit/foundation/value.h"

// Helpers on arrays. Stateless and callable from any thread.

// The element at `index`, or absent when the index is not below the count.
kit::Value hv_objectOrNilAtIndex(const kit::Array& array, std::size_t index);
// An element at a uniformly drawn index; absent for an empty array.
kit::Value hv_randomObject(const kit::Array& array);
// The elements, in order, for which `test(element, index)` answers true; the test sees every
// element once.
kit::Array hv_filterdArrayUsingPercolator(const kit::Array& array,
    const std::function<bool(const kit::Value& element, std::size_t index)>& test);

// Property lists: the data is the binary form, the text the XML form. nil when the array cannot
// be written; the text is nil when empty.
std::optional<kit::Data> hv_plistData(const kit::Array& array);
kit::Text hv_plistString(const kit::Array& array);
// The array a property list (either form) holds; nil for nil input, unreadable data or another top level.
std::optional<kit::Array> hv_arrayWithPlistData(const std::optional<kit::Data>& data);
std::optional<kit::Array> hv_arrayWithPlistString(const kit::Text& text);

// Editing in place. An absent object or array changes nothing; the count after the change is
// returned where the caller may want it.
void hv_removeFirstObject(kit::Array& array);
void hv_removeLastObject(kit::Array& array);
kit::Value hv_popFirstObject(kit::Array& array);
kit::Value hv_popLastObject(kit::Array& array);
std::size_t hv_appendObject(kit::Array& array, const kit::Value& object);
std::size_t hv_preappendObject(kit::Array& array, const kit::Value& object);
std::size_t hv_appendObjects(kit::Array& array, const std::optional<kit::Array>& objects);
// An index beyond the count inserts at the end rather than failing.
std::size_t hv_insertObjects(kit::Array& array, const std::optional<kit::Array>& objects, std::size_t index);
std::size_t hv_preappendObjects(kit::Array& array, const std::optional<kit::Array>& objects);
void hv_reverse(kit::Array& array);
// Uniformly random permutation (Fisher-Yates from the end).
void hv_shuffle(kit::Array& array);
