#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace kit {

// A list the program shares by reference: every holder of the pointer sees the same content
// (Array itself is a value and copies). Put in a Value, it describes and serialises as its content.
// Not thread-safe, like the platform's mutable collections: one thread at a time.
class MutableArray final : public Object {
    struct Passkey { };

public:
    static std::shared_ptr<MutableArray> create(Array content = {});
    static std::shared_ptr<MutableArray> create(std::initializer_list<Value> items) { return create(Array(items)); }
    MutableArray(Passkey, Array content) : m_content(std::move(content)) { }

    Array& array() { return m_content; }
    const Array& array() const { return m_content; }

    std::size_t count() const { return m_content.size(); }
    // Out of range reads absent.
    const Value& objectAt(std::size_t index) const { return m_content[index]; }
    void append(Value value) { m_content.append(std::move(value)); }
    void insert(std::size_t index, Value value) { m_content.insert(index, std::move(value)); }
    void removeAt(std::size_t index) { m_content.removeAt(index); }
    void removeAll() { m_content.clear(); }
    // A new list with the same items (the items themselves are values or shared objects).
    std::shared_ptr<MutableArray> copy() const { return create(m_content); }

    std::string className() const override { return "NSMutableArray"; }
    std::string description() const override;
    // By content, with another shared list.
    bool isEqual(const Object& other) const override;

private:
    Array m_content;
};

// A dictionary the program shares by reference (insertion order kept, as Dict keeps it).
// Not thread-safe, like the platform's mutable collections: one thread at a time.
class MutableDict final : public Object {
    struct Passkey { };

public:
    static std::shared_ptr<MutableDict> create(Dict content = {});
    static std::shared_ptr<MutableDict> create(std::initializer_list<Dict::Entry> entries) { return create(Dict(entries)); }
    MutableDict(Passkey, Dict content) : m_content(std::move(content)) { }

    Dict& dict() { return m_content; }
    const Dict& dict() const { return m_content; }

    std::size_t count() const { return m_content.size(); }
    const Value& get(std::string_view key) const { return m_content.get(key); }
    // Setting absent removes the key.
    void set(std::string_view key, Value value) { m_content.set(key, std::move(value)); }
    bool remove(std::string_view key) { return m_content.remove(key); }
    void removeAll() { m_content.clear(); }
    std::shared_ptr<MutableDict> copy() const { return create(m_content); }

    std::string className() const override { return "NSMutableDictionary"; }
    std::string description() const override;
    bool isEqual(const Object& other) const override;

private:
    Dict m_content;
};

}
