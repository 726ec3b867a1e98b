#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/value.h"

// Helpers on dictionaries. Stateless and callable from any thread. A key is a kit::Text: a nil
// key reads the default. Values come from decoded JSON, user defaults and property lists, so
// the null marker counts as missing wherever a default applies.

// Typed reads: absent or null gives the default; a number converts as a number object
// converts; text is read as a number (untrimmed "true"/"yes"/"false"/"no"/"nil"/"null" in any
// case, else a double when it holds ".", else a 64-bit integer, each the longest leading
// number), and text that holds no number gives 0 / false, not the default; any other kind
// gives the default.
bool hv_boolValueForKey(const kit::Dict& dict, const kit::Text& key, bool defaultValue);
std::int8_t hv_charValueForKey(const kit::Dict& dict, const kit::Text& key, std::int8_t defaultValue);
std::int16_t hv_shortValueForKey(const kit::Dict& dict, const kit::Text& key, std::int16_t defaultValue);
std::int32_t hv_intValueForKey(const kit::Dict& dict, const kit::Text& key, std::int32_t defaultValue);
float hv_floatValueForKey(const kit::Dict& dict, const kit::Text& key, float defaultValue);
double hv_doubleValueForKey(const kit::Dict& dict, const kit::Text& key, double defaultValue);
long hv_longValueForKey(const kit::Dict& dict, const kit::Text& key, long defaultValue);
long long hv_longlongValueForKey(const kit::Dict& dict, const kit::Text& key, long long defaultValue);
std::int64_t hv_integerValueForKey(const kit::Dict& dict, const kit::Text& key, std::int64_t defaultValue);
std::uint64_t hv_unsignedIntegerValueForKey(const kit::Dict& dict, const kit::Text& key, std::uint64_t defaultValue);

// A number (text read as above, which may give absent); the default for missing values and
// other kinds.
kit::Value hv_numberValueForKey(const kit::Dict& dict, const kit::Text& key, const kit::Value& defaultValue);
// Text as it is, a number by its description ("1" for 1 and for true); the default otherwise.
kit::Text hv_stringValueForKey(const kit::Dict& dict, const kit::Text& key, const kit::Text& defaultValue);
// The value (of whatever kind); absent for a nil key, a missing key or null.
kit::Value hv_arrayValueForKey(const kit::Dict& dict, const kit::Text& key);
kit::Value hv_dictionaryValueForKey(const kit::Dict& dict, const kit::Text& key);

// Whether the key holds a value; the null marker counts as one.
bool hv_containsObjectForKey(const kit::Dict& dict, const kit::Text& key);
// The listed keys that hold a value, with their values, in the order listed.
kit::Dict hv_entriesForKeys(const kit::Dict& dict, const std::vector<std::string>& keys);
// Keys by case-insensitive comparison, and the values in that order.
std::vector<std::string> hv_allKeysSorted(const kit::Dict& dict);
kit::Array hv_allValuesSortedByKeys(const kit::Dict& dict);

// Property lists: the data is the binary form, the text the XML form. nil when the dictionary
// cannot be written; the text is nil when empty.
std::optional<kit::Data> hv_plistData(const kit::Dict& dict);
kit::Text hv_plistString(const kit::Dict& dict);
// The dictionary a property list (either form) holds; nil for nil input, unreadable data or
// another top level.
std::optional<kit::Dict> hv_dictionaryWithPlistData(const std::optional<kit::Data>& data);
std::optional<kit::Dict> hv_dictionaryWithPlistString(const kit::Text& text);

// An XML document as nested dictionaries: "_name" (document element only), attributes as
// texts, children by name (an array when a name repeats; a child with nothing but text becomes
// that text), and "_text" (trimmed character data; several pieces form an array). Takes text
// or data; nil for any other value and for a document without an element. A malformed
// document gives what was read before the error.
std::optional<kit::Dict> hv_dictionaryWithXML(const kit::Value& xml);

// Editing in place.
// The key's value, removed; absent (and no change) for a nil key.
kit::Value hv_popObjectForKey(kit::Dict& dict, const kit::Text& key);
// Removes the listed keys that hold a value and returns those entries.
kit::Dict hv_popEntriesForKeys(kit::Dict& dict, const std::vector<std::string>& keys);
