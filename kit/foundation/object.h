#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/value.h"

namespace kit {

class Object;

// The selectors one class answers by name, chained to its base class's table. Named actions,
// "responds to" checks and selectors passed as data go through it.
class SelectorTable {
public:
    using Handler = std::function<Value(Object& self, const Value& argument)>;

    SelectorTable(const SelectorTable* base, std::initializer_list<std::pair<const std::string, Handler>> entries);

    // The handler for `selector` in this table or a base's; nullptr when none answers.
    const Handler* find(std::string_view selector) const;

    // Adapters from member functions of T to handlers.
    template<typename T>
    static Handler method(Value (T::*fn)(const Value&))
    {
        return [fn](Object& self, const Value& argument) { return (static_cast<T&>(self).*fn)(argument); };
    }
    template<typename T>
    static Handler method(void (T::*fn)(const Value&))
    {
        return [fn](Object& self, const Value& argument) {
            (static_cast<T&>(self).*fn)(argument);
            return Value();
        };
    }
    template<typename T>
    static Handler method(void (T::*fn)())
    {
        return [fn](Object& self, const Value&) {
            (static_cast<T&>(self).*fn)();
            return Value();
        };
    }

    static const SelectorTable& empty();

private:
    const SelectorTable* m_base { nullptr };
    std::map<std::string, Handler, std::less<>> m_entries;
};

// Base of every program object that can sit in a Value: controllers, views, models, records
// shared by reference. Objects are held by std::shared_ptr; back references by std::weak_ptr.
//
// A subclass that answers selectors by name overrides selectors():
//     const kit::SelectorTable& selectors() const override
//     {
//         static const kit::SelectorTable table(&Base::selectors(), {
//             { "reloadData:", kit::SelectorTable::method(&Me::reloadData) },
//         });
//         return table;
//     }
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    // The class name as the program knows it ("HVFileListModel"); "NSObject" by default.
    virtual std::string className() const;
    virtual std::string description() const;
    // Identity unless a class says otherwise.
    virtual bool isEqual(const Object& other) const { return this == &other; }

    bool respondsTo(std::string_view selector) const;
    // Runs the selector's handler; absent when no handler answers (as a message nobody
    // handles would do nothing here, rather than crash).
    Value perform(std::string_view selector, const Value& argument = {});

    virtual const SelectorTable& selectors() const { return SelectorTable::empty(); }

    template<typename T>
    std::shared_ptr<T> sharedAs() { return std::static_pointer_cast<T>(shared_from_this()); }
    template<typename T>
    std::shared_ptr<const T> sharedAs() const { return std::static_pointer_cast<const T>(shared_from_this()); }
    template<typename T>
    std::weak_ptr<T> weakAs() { return sharedAs<T>(); }

protected:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
};

}
