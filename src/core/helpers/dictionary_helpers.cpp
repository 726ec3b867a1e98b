/*
 * Reads typed values out of a kit dictionary, converting text to numbers leniently, and copies,
 * sorts, serializes and removes entries. Every typed getter goes through lookUp and typedRead:
 * numbers convert directly, text goes through readNumber first, and anything else, including a
 * missing or nil key, answers the caller's default. Sorted keys use ICU case folding. The
 * property-list pair mirrors the array helpers but requires a dictionary at the top level.
 */
#include "core/helpers/dictionary_helpers.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/helpers/number_helpers.h"
#include "core/helpers/utf16.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"

namespace {

const kit::Value& lookUp(const kit::Dict& dict, const kit::Text& key)
{
    // A nil key never reaches the dictionary and reads as absent, so every getter then answers its
    // default.
    return key ? dict.get(*key) : kit::Value::absent();
}

// A value as a number: numbers as they are; text by its words ("true", "yes", "false", "no";
// "nil" and "null" are nothing), compared untrimmed in any case, else by its longest leading
// number (a double when the text holds a ".", a 64-bit integer otherwise).
kit::Value readNumber(const kit::Value& value)
{
    // A number passes through unchanged and keeps its integer or floating-point kind.
    if (value.isNumber())
        return value;
    const std::string* text = value.text();
    if (!text)
        return {};
    std::string lower = *text;
    // Only ASCII letters are folded, so "YES" and "Null" are recognised as words. The text is not
    // trimmed, so " yes" is not a word and goes on to the number read.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "true" || lower == "yes")
        return true;
    if (lower == "false" || lower == "no")
        return false;
    if (lower == "nil" || lower == "null")
        return {};
    // "3.7" reads as the double 3.7 and "42" as the integer 42; a "." anywhere in the text selects
    // the double read.
    if (text->find('.') != std::string::npos)
        return kit::doubleValue(*text);
    return static_cast<std::int64_t>(kit::longLongValue(*text));
}

template<typename T>
T typedRead(const kit::Dict& dict, const kit::Text& key, T defaultValue)
{
    const kit::Value& value = lookUp(dict, key);
    if (value.isNumber())
        return hv_numberAs<T>(value);
    if (value.isText())
        return hv_numberAs<T>(readNumber(value)); // no number reads as 0, not the default
    // Any value that is neither a number nor text, and any missing key, answers the default.
    return defaultValue;
}

}

// Each typed getter below is typedRead with its own T and default, with no rules of its own.
bool hv_boolValueForKey(const kit::Dict& dict, const kit::Text& key, bool defaultValue) { return typedRead(dict, key, defaultValue); }
std::int8_t hv_charValueForKey(const kit::Dict& dict, const kit::Text& key, std::int8_t defaultValue) { return typedRead(dict, key, defaultValue); }
std::int16_t hv_shortValueForKey(const kit::Dict& dict, const kit::Text& key, std::int16_t defaultValue) { return typedRead(dict, key, defaultValue); }
std::int32_t hv_intValueForKey(const kit::Dict& dict, const kit::Text& key, std::int32_t defaultValue) { return typedRead(dict, key, defaultValue); }
float hv_floatValueForKey(const kit::Dict& dict, const kit::Text& key, float defaultValue) { return typedRead(dict, key, defaultValue); }
double hv_doubleValueForKey(const kit::Dict& dict, const kit::Text& key, double defaultValue) { return typedRead(dict, key, defaultValue); }
long hv_longValueForKey(const kit::Dict& dict, const kit::Text& key, long defaultValue) { return typedRead(dict, key, defaultValue); }
long long hv_longlongValueForKey(const kit::Dict& dict, const kit::Text& key, long long defaultValue) { return typedRead(dict, key, defaultValue); }
std::int64_t hv_integerValueForKey(const kit::Dict& dict, const kit::Text& key, std::int64_t defaultValue) { return typedRead(dict, key, defaultValue); }
std::uint64_t hv_unsignedIntegerValueForKey(const kit::Dict& dict, const kit::Text& key, std::uint64_t defaultValue) { return typedRead(dict, key, defaultValue); }

kit::Value hv_numberValueForKey(const kit::Dict& dict, const kit::Text& key, const kit::Value& defaultValue)
{
    const kit::Value& value = lookUp(dict, key);
    // Unlike the typed getters, text is never replaced by the default: "nil" or "null" answers
    // absent, as readNumber gives.
    if (value.isNumber() || value.isText())
        return readNumber(value);
    return defaultValue;
}

kit::Text hv_stringValueForKey(const kit::Dict& dict, const kit::Text& key, const kit::Text& defaultValue)
{
    const kit::Value& value = lookUp(dict, key);
    if (auto* text = value.text())
        return *text;
    // A number becomes its kit::describe text; any other kind gives the default.
    if (value.isNumber())
        return kit::describe(value);
    return defaultValue;
}

kit::Value hv_arrayValueForKey(const kit::Dict& dict, const kit::Text& key)
{
    const kit::Value& value = lookUp(dict, key);
    return value.isNull() ? kit::Value() : value;
}

kit::Value hv_dictionaryValueForKey(const kit::Dict& dict, const kit::Text& key)
{
    return hv_arrayValueForKey(dict, key);
}

bool hv_containsObjectForKey(const kit::Dict& dict, const kit::Text& key)
{
    // A nil key answers false without a lookup.
    return key && dict.contains(*key);
}

kit::Dict hv_entriesForKeys(const kit::Dict& dict, const std::vector<std::string>& keys)
{
    kit::Dict entries;
    for (auto& key : keys) {
        // Keys missing from the dictionary are skipped rather than stored as empty entries; a key
        // listed twice is set twice with the same value.
        if (dict.contains(key))
            entries.set(key, dict.get(key));
    }
    return entries;
}

std::vector<std::string> hv_allKeysSorted(const kit::Dict& dict)
{
    std::vector<std::pair<icu::UnicodeString, std::string>> keys;
    for (auto& [key, value] : dict)
        keys.emplace_back(hv_detail::toUnicode(key), key);
    std::stable_sort(keys.begin(), keys.end(),
        [](const auto& a, const auto& b) { return a.first.caseCompare(b.first, U_FOLD_CASE_DEFAULT) < 0; });
    std::vector<std::string> sorted;
    sorted.reserve(keys.size());
    for (auto& key : keys)
        sorted.push_back(std::move(key.second));
    return sorted;
}

kit::Array hv_allValuesSortedByKeys(const kit::Dict& dict)
{
    kit::Array values;
    // The values follow the sorted key order, so the two sorted lists line up index by index.
    for (auto& key : hv_allKeysSorted(dict))
        values.append(dict.get(key));
    return values;
}

std::optional<kit::Data> hv_plistData(const kit::Dict& dict)
{
    auto bytes = kit::PropertyList::serialize(kit::Value(dict), kit::PropertyList::Format::Binary);
    if (!bytes)
        return std::nullopt;
    return kit::Data::fromString(bytes.value());
}

kit::Text hv_plistString(const kit::Dict& dict)
{
    auto xml = kit::PropertyList::serialize(kit::Value(dict));
    if (!xml || xml.value().empty())
        return std::nullopt;
    return std::move(xml).value();
}

std::optional<kit::Dict> hv_dictionaryWithPlistData(const std::optional<kit::Data>& data)
{
    if (!data)
        return std::nullopt;
    auto parsed = kit::PropertyList::parse(data->view());
    // Data whose top level is an array or a scalar answers nil.
    if (!parsed || !parsed.value().isDict())
        return std::nullopt;
    return *parsed.value().dict();
}

std::optional<kit::Dict> hv_dictionaryWithPlistString(const kit::Text& text)
{
    if (!text)
        return std::nullopt;
    return hv_dictionaryWithPlistData(kit::Data::fromString(*text));
}

kit::Value hv_popObjectForKey(kit::Dict& dict, const kit::Text& key)
{
    // A nil key removes nothing and answers absent.
    if (!key)
        return {};
    kit::Value value = dict.get(*key);
    dict.remove(*key);
    return value;
}

kit::Dict hv_popEntriesForKeys(kit::Dict& dict, const std::vector<std::string>& keys)
{
    // Only keys that are present are copied. Removal walks this copy rather than the dictionary,
    // so the dictionary is never changed while it is being iterated.
    kit::Dict entries = hv_entriesForKeys(dict, keys);
    for (auto& [key, value] : entries)
        dict.remove(key);
    return entries;
}
