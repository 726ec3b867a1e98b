/*
 * Implements the out-of-line parts of Value, Array and Dict. A Value is one variant alternative
 * whose index is its Kind; arrays and dictionaries sit behind shared pointers to const, so copying
 * a Value shares them, and failed reads hand back shared empty collections or the shared absent
 * value instead of failing. Dict keeps its entries in insertion order in a vector and, past 32
 * entries, adds an open-addressed index of positions that find, set and remove keep in step with
 * that vector.
 */
#include "kit/foundation/value.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "kit/foundation/object.h"

namespace kit {

namespace {

// Allocated once and never deleted, so the returned reference stays usable for the whole run, even
// from other static destructors; the same holds for emptyDict and Value::absent.
const Array& emptyArray()
{
    static const Array* array = new Array();
    return *array;
}

const Dict& emptyDict()
{
    static const Dict* dict = new Dict();
    return *dict;
}

}

const Value& Value::absent()
{
    static const Value* value = new Value();
    return *value;
}

// A null pointer leaves the storage as monostate, so the value reads as absent rather than as
// empty text.
Value::Value(const char* text)
{
    if (text)
        m_storage = std::string(text);
}

Value::Value(const Text& text)
{
    if (text)
        m_storage = *text;
}

Value::Value(kit::Array array) : m_storage(std::make_shared<const kit::Array>(std::move(array))) { }

Value::Value(kit::Dict dict) : m_storage(std::make_shared<const kit::Dict>(std::move(dict))) { }

Value::Value(std::shared_ptr<Object> object)
{
    if (object)
        m_storage = std::move(object);
}

const Array* Value::array() const
{
    auto* p = std::get_if<std::shared_ptr<const Array>>(&m_storage);
    return p ? p->get() : nullptr;
}

const Dict* Value::dict() const
{
    auto* p = std::get_if<std::shared_ptr<const Dict>>(&m_storage);
    return p ? p->get() : nullptr;
}

std::shared_ptr<Object> Value::object() const
{
    auto* p = std::get_if<std::shared_ptr<Object>>(&m_storage);
    return p ? *p : nullptr;
}

std::optional<bool> Value::boolean() const
{
    if (auto* b = std::get_if<bool>(&m_storage))
        return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const
{
    if (auto* n = std::get_if<std::int64_t>(&m_storage))
        return *n;
    return std::nullopt;
}

std::optional<Date> Value::date() const
{
    if (auto* d = std::get_if<Date>(&m_storage))
        return *d;
    return std::nullopt;
}

std::optional<Rect> Value::rect() const
{
    if (auto* r = std::get_if<Rect>(&m_storage))
        return *r;
    return std::nullopt;
}

std::optional<IndexPath> Value::indexPath() const
{
    if (auto* p = std::get_if<IndexPath>(&m_storage))
        return *p;
    return std::nullopt;
}

// A bool counts as 1.0 or 0.0; every other kind, text included, gives nullopt.
std::optional<double> Value::number() const
{
    switch (kind()) {
    case Kind::Bool:
        return std::get<bool>(m_storage) ? 1.0 : 0.0;
    case Kind::Integer:
        return static_cast<double>(std::get<std::int64_t>(m_storage));
    case Kind::Double:
        return std::get<double>(m_storage);
    default:
        return std::nullopt;
    }
}

std::string Value::textOr(std::string_view fallback) const
{
    if (auto* t = text())
        return *t;
    return std::string(fallback);
}

Text Value::optionalText() const
{
    if (auto* t = text())
        return *t;
    return std::nullopt;
}

// A double is clamped before the cast because converting a value outside the int64 range is
// undefined: 1e19 gives INT64_MAX, -3.7 truncates to -3 and NaN gives 0. The bound
// 9.2233720368547758e18 is 2^63, one above INT64_MAX.
std::int64_t Value::integerOr(std::int64_t fallback) const
{
    switch (kind()) {
    case Kind::Bool:
        return std::get<bool>(m_storage) ? 1 : 0;
    case Kind::Integer:
        return std::get<std::int64_t>(m_storage);
    case Kind::Double: {
        double d = std::get<double>(m_storage);
        if (std::isnan(d))
            return 0;
        if (d >= 9.2233720368547758e18)
            return INT64_MAX;
        if (d <= -9.2233720368547758e18)
            return INT64_MIN;
        return static_cast<std::int64_t>(d);
    }
    default:
        return fallback;
    }
}

double Value::doubleOr(double fallback) const
{
    return number().value_or(fallback);
}

// Any nonzero number reads true, so 0.5 is true, and NaN is true too because NaN != 0 holds.
bool Value::boolOr(bool fallback) const
{
    if (auto n = number())
        return *n != 0;
    return fallback;
}

const Array& Value::arrayOrEmpty() const
{
    auto* a = array();
    return a ? *a : emptyArray();
}

const Dict& Value::dictOrEmpty() const
{
    auto* d = dict();
    return d ? *d : emptyDict();
}

const Value& Value::operator[](std::string_view key) const
{
    auto* d = dict();
    return d ? d->get(key) : absent();
}

// An index past the end reaches Array::operator[], which gives absent.
const Value& Value::operator[](std::size_t index) const
{
    auto* a = array();
    return a ? (*a)[index] : absent();
}

// Two non-double numbers compare as int64, which keeps 2^53 and 2^53 + 1 apart where doubles would
// merge them; as soon as either side is a double both compare as doubles, so true == 1 == 1.0.
// Object values are never null, because their constructor stores only non-null pointers, so
// isEqual is safe to call.
bool Value::operator==(const Value& other) const
{
    if (isNumber() && other.isNumber()) {
        if (kind() != Kind::Double && other.kind() != Kind::Double)
            return integerOr() == other.integerOr();
        return *number() == *other.number();
    }
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::Array:
        return *array() == *other.array();
    case Kind::Dict:
        return *dict() == *other.dict();
    case Kind::Object: {
        auto a = object();
        auto b = other.object();
        return a == b || a->isEqual(*b);
    }
    default:
        return m_storage == other.m_storage;
    }
}

// An index past the end is clamped to the size, so insert(99, v) on three items appends.
void Array::insert(std::size_t index, Value value)
{
    index = std::min(index, m_items.size());
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

void Array::removeAt(std::size_t index)
{
    if (index < m_items.size())
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
}

// Only an index equal to the size appends: on three items set(3, v) adds a fourth and set(5, v)
// does nothing.
void Array::set(std::size_t index, Value value)
{
    if (index < m_items.size())
        m_items[index] = std::move(value);
    else if (index == m_items.size())
        m_items.push_back(std::move(value));
}

bool Array::contains(const Value& value) const
{
    return indexOf(value).has_value();
}

// Matches by Value equality, so searching for 1 also finds true or 1.0.
std::optional<std::size_t> Array::indexOf(const Value& value) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i] == value)
            return i;
    }
    return std::nullopt;
}

namespace {

// Below this size a linear search is as quick as hashing and keeps small dictionaries (most
// request parameters, and every record of a decoded listing) free of the index.
constexpr std::size_t kIndexedSize = 32;

std::size_t hashKey(std::string_view key)
{
    return std::hash<std::string_view> {}(key);
}

}

// Goes through set, so a repeated key keeps its first place with the last value, and absent values
// are dropped.
Dict::Dict(std::initializer_list<Entry> entries)
{
    for (auto& entry : entries)
        set(entry.first, entry.second);
}

// Neither distinctness nor absence is checked; rebuildIndex only adds the hash index when more
// than 32 entries arrive.
Dict Dict::fromDistinctEntries(std::vector<Entry> entries)
{
    Dict dict;
    dict.m_entries = std::move(entries);
    dict.rebuildIndex();
    return dict;
}

// Slots hold position + 1 so that 0 can mark an empty slot; probing is linear and ends because the
// table is never more than half full.
std::size_t Dict::find(std::string_view key) const
{
    if (m_slots.empty()) {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key)
                return i;
        }
        return npos;
    }
    // Slot counts start at 64 and only double, so masking with size - 1 equals taking the
    // remainder.
    std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hashKey(key) & mask;; slot = (slot + 1) & mask) {
        std::size_t stored = m_slots[slot];
        if (stored == 0)
            return npos;
        if (m_entries[stored - 1].first == key)
            return stored - 1;
    }
}

// Without an index, the 33rd entry is the first to trigger a build: 33 * 4 = 132 rounds 64 up to
// 256 slots. That table then takes entries until the 129th, when 258 > 256 and a rebuild grows it
// to 1024.
void Dict::indexEntry(std::size_t position)
{
    if (m_slots.empty()) {
        if (m_entries.size() > kIndexedSize)
            rebuildIndex();
        return;
    }
    // At most half full, so that probes stay short and always meet an empty slot.
    if (m_entries.size() * 2 > m_slots.size()) {
        rebuildIndex();
        return;
    }
    std::size_t mask = m_slots.size() - 1;
    std::size_t slot = hashKey(m_entries[position].first) & mask;
    while (m_slots[slot] != 0)
        slot = (slot + 1) & mask;
    m_slots[slot] = position + 1;
}

// Sized to at least four slots per entry, so a fresh index is at most a quarter full; shrinking to
// 32 or fewer entries drops it and find goes back to the linear search.
void Dict::rebuildIndex()
{
    m_slots.clear();
    if (m_entries.size() <= kIndexedSize)
        return;
    std::size_t capacity = 64;
    while (capacity < m_entries.size() * 4)
        capacity *= 2;
    m_slots.assign(capacity, 0);
    std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::size_t slot = hashKey(m_entries[i].first) & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = i + 1;
    }
}

const Value& Dict::get(std::string_view key) const
{
    auto index = find(key);
    return index == npos ? Value::absent() : m_entries[index].second;
}

// Setting absent removes the key; an existing key keeps its position and only a new key is
// appended and indexed.
void Dict::set(std::string_view key, Value value)
{
    auto index = find(key);
    if (value.isAbsent()) {
        if (index != npos)
            remove(key);
        return;
    }
    if (index != npos) {
        m_entries[index].second = std::move(value);
        return;
    }
    m_entries.emplace_back(std::string(key), std::move(value));
    indexEntry(m_entries.size() - 1);
}

bool Dict::remove(std::string_view key)
{
    auto index = find(key);
    if (index == npos)
        return false;
    // Later entries move up one place, so their slots change: the index is built anew (the
    // erase is linear already).
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    rebuildIndex();
    return true;
}

void Dict::clear()
{
    m_entries.clear();
    m_slots.clear();
}

// Keys already present keep their place in this dictionary and take the other's value; new keys
// come after, in the other's order.
void Dict::merge(const Dict& other)
{
    for (auto& [key, value] : other.m_entries)
        set(key, value);
}

std::vector<std::string> Dict::keys() const
{
    std::vector<std::string> result;
    result.reserve(m_entries.size());
    for (auto& entry : m_entries)
        result.push_back(entry.first);
    return result;
}

std::vector<Value> Dict::values() const
{
    std::vector<Value> result;
    result.reserve(m_entries.size());
    for (auto& entry : m_entries)
        result.push_back(entry.second);
    return result;
}

// Keys are distinct within each dictionary, so equal sizes plus every key of this one matching in
// the other prove the same key sets, whatever the order.
bool Dict::operator==(const Dict& other) const
{
    if (m_entries.size() != other.m_entries.size())
        return false;
    for (auto& [key, value] : m_entries) {
        if (!(other.get(key) == value))
            return false;
    }
    return true;
}

}
