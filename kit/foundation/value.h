#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kit/foundation/geometry.h"

namespace kit {

class Object;
class Array;
class Dict;

// Text that can be nil. nil and "" differ in many places of the program; formatting nil
// gives "(null)".
using Text = std::optional<std::string>;

// Raw bytes.
class Data {
public:
    Data() = default;
    explicit Data(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) { }
    static Data fromString(std::string_view text) { return Data(std::vector<std::uint8_t>(text.begin(), text.end())); }

    const std::uint8_t* bytes() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    std::string_view view() const { return { reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size() }; }
    std::string toString() const { return std::string(view()); }

    std::vector<std::uint8_t>& vector() { return m_bytes; }
    const std::vector<std::uint8_t>& vector() const { return m_bytes; }

    bool operator==(const Data&) const = default;

private:
    std::vector<std::uint8_t> m_bytes;
};

// A moment, in seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 { 0 };

    static Date fromSeconds(double seconds) { return Date { seconds }; }
    Date addingSeconds(double seconds) const { return Date { secondsSince1970 + seconds }; }
    double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }
    auto operator<=>(const Date&) const = default;
};

// One value of the program's dynamic data: what decoded JSON, property lists, user defaults,
// request parameters and action parameters hold. Absent (nothing there, as a missing key
// reads) and null (JSON null, the platform's null marker) are two different kinds.
// Arrays and dictionaries are values; an object is shared.
class Value {
public:
    enum class Kind {
        Absent,
        Null,
        Bool,
        Integer,
        Double,
        Text,
        Data,
        Date,
        Rect,
        IndexPath,
        Array,
        Dict,
        Object,
    };

    Value() noexcept = default;
    Value(std::nullptr_t) : m_storage(NullTag {}) { }
    Value(bool b) : m_storage(b) { }
    Value(char c) = delete; // ambiguous between text and number: say which
    Value(signed char n) : m_storage(static_cast<std::int64_t>(n)) { }
    Value(unsigned char n) : m_storage(static_cast<std::int64_t>(n)) { }
    Value(short n) : m_storage(static_cast<std::int64_t>(n)) { }
    Value(unsigned short n) : m_storage(static_cast<std::int64_t>(n)) { }
    Value(int n) : m_storage(static_cast<std::int64_t>(n)) { }
    Value(unsigned n) : m_storage(static_cast<std::int64_t>(n)) { }
    Value(long n) : m_storage(static_cast<std::int64_t>(n)) { }
    Value(long long n) : m_storage(static_cast<std::int64_t>(n)) { }
    // Beyond the signed range a number saturates, as the platform's signed reads do.
    Value(unsigned long n) : m_storage(saturate(n)) { }
    Value(unsigned long long n) : m_storage(saturate(n)) { }
    Value(float d) : m_storage(static_cast<double>(d)) { }
    Value(double d) : m_storage(d) { }
    Value(const char* text); // a null pointer is absent, like a nil text
    Value(char* text) : Value(static_cast<const char*>(text)) { }
    Value(std::string_view text) : m_storage(std::string(text)) { }
    Value(const std::string& text) : m_storage(text) { }
    Value(std::string&& text) : m_storage(std::move(text)) { }
    Value(const Text& text); // nil is absent
    Value(kit::Data data) : m_storage(std::move(data)) { }
    Value(kit::Date date) : m_storage(date) { }
    Value(kit::Rect rect) : m_storage(rect) { }
    Value(kit::IndexPath path) : m_storage(path) { }
    Value(kit::Array array);
    Value(kit::Dict dict);
    Value(std::shared_ptr<Object> object); // a null pointer is absent
    template<typename T>
        requires(std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>)
    Value(std::shared_ptr<T> object) : Value(std::shared_ptr<Object>(std::move(object))) { }
    // Any other pointer would silently become a bool.
    template<typename T>
    Value(T*) = delete;

    static Value null() { return Value(nullptr); }

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    bool isAbsent() const { return kind() == Kind::Absent; }
    bool hasValue() const { return !isAbsent(); }
    bool isNull() const { return kind() == Kind::Null; }
    // Absent or null: what the program treats as "nothing there" where the null marker counts as missing.
    bool isNothing() const { return isAbsent() || isNull(); }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isNumber() const { return isBool() || isInteger() || isDouble(); }
    bool isText() const { return kind() == Kind::Text; }
    bool isData() const { return kind() == Kind::Data; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isRect() const { return kind() == Kind::Rect; }
    bool isIndexPath() const { return kind() == Kind::IndexPath; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDict() const { return kind() == Kind::Dict; }
    bool isObject() const { return kind() == Kind::Object; }

    // Reads of one kind exactly: nullptr or nullopt when the value is of another kind.
    const std::string* text() const { return std::get_if<std::string>(&m_storage); }
    const kit::Data* data() const { return std::get_if<kit::Data>(&m_storage); }
    const kit::Array* array() const;
    const kit::Dict* dict() const;
    std::shared_ptr<Object> object() const;
    template<typename T>
    std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(object()); }
    std::optional<bool> boolean() const;
    std::optional<std::int64_t> integer() const;
    std::optional<kit::Date> date() const;
    std::optional<kit::Rect> rect() const;
    std::optional<kit::IndexPath> indexPath() const;
    // Any number (bool, integer, double) as a double.
    std::optional<double> number() const;

    // Typed reads with a default. Numbers read across their kinds (a double truncates toward
    // zero, a bool is 0 or 1); nothing else converts: text to number follows the platform's
    // reading rules and lives in text_values.h.
    std::string textOr(std::string_view fallback = {}) const;
    Text optionalText() const; // the text, or nil for any other kind
    std::int64_t integerOr(std::int64_t fallback = 0) const;
    double doubleOr(double fallback = 0) const;
    bool boolOr(bool fallback = false) const;
    const kit::Array& arrayOrEmpty() const;
    const kit::Dict& dictOrEmpty() const;

    // Nested reads: a key of a dictionary, an index of an array; absent otherwise.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](std::size_t index) const;
    const Value& operator[](int index) const { return (*this)[static_cast<std::size_t>(index < 0 ? SIZE_MAX : index)]; }
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }

    // Equality as the platform's isEqual: numbers compare by value across kinds (true == 1),
    // collections by content, objects by their isEqual.
    bool operator==(const Value& other) const;

    static const Value& absent();

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    template<typename U>
    static std::int64_t saturate(U n) { return n > static_cast<U>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n); }

    std::variant<std::monostate, NullTag, bool, std::int64_t, double, std::string, kit::Data, kit::Date, kit::Rect,
        kit::IndexPath, std::shared_ptr<const kit::Array>, std::shared_ptr<const kit::Dict>, std::shared_ptr<Object>>
        m_storage;
};

// An ordered list of values. A value type: copies are independent.
class Array {
public:
    using const_iterator = std::vector<Value>::const_iterator;
    using iterator = std::vector<Value>::iterator;

    Array() = default;
    Array(std::initializer_list<Value> items) : m_items(items) { }
    explicit Array(std::vector<Value> items) : m_items(std::move(items)) { }

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    // Out of range reads absent (the program checks counts itself where it must).
    const Value& operator[](std::size_t index) const { return index < m_items.size() ? m_items[index] : Value::absent(); }
    const Value& front() const { return (*this)[0]; }
    const Value& back() const { return m_items.empty() ? Value::absent() : m_items.back(); }

    void append(Value value) { m_items.push_back(std::move(value)); }
    void insert(std::size_t index, Value value);
    void removeAt(std::size_t index);
    void set(std::size_t index, Value value);
    void clear() { m_items.clear(); }
    bool contains(const Value& value) const;
    std::optional<std::size_t> indexOf(const Value& value) const;

    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    std::vector<Value>& items() { return m_items; }
    const std::vector<Value>& items() const { return m_items; }

    bool operator==(const Array& other) const { return m_items == other.m_items; }

private:
    std::vector<Value> m_items;
};

// A dictionary that keeps its keys in insertion order (request parameters go on the wire in
// that order). A value type. Setting an existing key keeps its place; setting absent removes.
// Equality ignores order, as the platform's dictionaries compare.
class Dict {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    Dict() = default;
    Dict(std::initializer_list<Entry> entries);
    // Entries whose keys the caller knows to be distinct and whose values are not absent, taken
    // as they are: a decoder of large objects need not search once per key.
    static Dict fromDistinctEntries(std::vector<Entry> entries);

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    bool contains(std::string_view key) const { return find(key) != npos; }
    const Value& get(std::string_view key) const;
    const Value& operator[](std::string_view key) const { return get(key); }
    const Value& operator[](const char* key) const { return get(key); }

    void set(std::string_view key, Value value);
    bool remove(std::string_view key);
    void clear();
    // Every entry of `other`, set in its order.
    void merge(const Dict& other);

    std::vector<std::string> keys() const;
    std::vector<Value> values() const;
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    const std::vector<Entry>& entries() const { return m_entries; }

    bool operator==(const Dict& other) const;

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t find(std::string_view key) const;
    void indexEntry(std::size_t position);
    void rebuildIndex();

    std::vector<Entry> m_entries;
    // Open-addressed hash of the keys (entry position + 1 per slot, 0 = empty), kept once a
    // dictionary outgrows a short linear search, so that building one of n keys costs O(n)
    // rather than O(n^2). Empty for small dictionaries.
    std::vector<std::size_t> m_slots;
};

}
