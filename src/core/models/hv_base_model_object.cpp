/*
 * Fills server records through the class's attribute map and prints them for logs. setAttributes
 * writes each mapped property; description reads the same properties back through their getters,
 * in map order.
 */
#include "core/models/hv_base_model_object.h"

#include "kit/foundation/text_values.h"

void HVBaseModelObject::setAttributes(const kit::Value& dataDic)
{
    const kit::Dict* dict = dataDic.dict();
    if (!dict)
        return;
    auto map = attributeMapDictionary();
    if (!map)
        return;
    // Each map entry pairs a property name with the dictionary key it reads; an entry whose key is
    // not text clears its property.
    for (const auto& [name, key] : *map) {
        const std::string* sourceKey = key.text();
        kit::Value value = sourceKey ? dict->get(*sourceKey) : kit::Value();
        // Numbers are stored as the text describe gives them, so text-typed properties can take
        // numeric JSON.
        if (value.isNumber())
            value = kit::describe(value);
        else if (value.isNull())
            value = kit::Value();
        setProperty(name, value);
    }
}

std::string HVBaseModelObject::description() const
{
    std::string listing;
    listing.reserve(100);
    if (auto map = attributeMapDictionary()) {
        for (const auto& [name, key] : *map) {
            const auto* property = properties().find(name);
            // Properties without a getter are skipped without any mark in the listing.
            if (!property || !property->get)
                continue;
            kit::Value value = property->get(*this);
            if (value.isAbsent())
                listing += kit::format(" [%@=nil] ", name);
            else
                listing += kit::format(" [%@=%@] ", name, value);
        }
    }
    kit::Text custom = customDescription();
    if (custom && !custom->empty())
        return kit::format("%@:{%@,%@}", className(), listing, *custom);
    return kit::format("%@:{%@}", className(), listing);
}
