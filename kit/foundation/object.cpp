/*
 * Looks up selector handlers by walking a table and then its base tables. Also gives Object its
 * default class name, an address-based description, and dispatch by selector name.
 */
#include "kit/foundation/object.h"

#include <cstdio>

namespace kit {

SelectorTable::SelectorTable(const SelectorTable* base, std::initializer_list<std::pair<const std::string, Handler>> entries)
    : m_base(base)
    , m_entries(entries)
{
}

const SelectorTable::Handler* SelectorTable::find(std::string_view selector) const
{
    // The first table holding the name answers, so a subclass entry hides a base entry of the same
    // name.
    for (auto* table = this; table; table = table->m_base) {
        auto it = table->m_entries.find(selector);
        if (it != table->m_entries.end())
            return &it->second;
    }
    return nullptr;
}

const SelectorTable& SelectorTable::empty()
{
    // Never freed, so tables chaining to it stay usable while other statics are torn down.
    static const SelectorTable* table = new SelectorTable(nullptr, {});
    return *table;
}

std::string Object::className() const
{
    return "NSObject";
}

std::string Object::description() const
{
    char address[32];
    // snprintf truncates rather than overflows if the text ever exceeds the buffer.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string text = "<";
    text.append(className()).append(": ").append(address).append(">");
    return text;
}

bool Object::respondsTo(std::string_view selector) const
{
    return selectors().find(selector) != nullptr;
}

Value Object::perform(std::string_view selector, const Value& argument)
{
    auto* handler = selectors().find(selector);
    // An unknown selector yields absent rather than failing.
    if (!handler)
        return {};
    return (*handler)(*this, argument);
}

}
