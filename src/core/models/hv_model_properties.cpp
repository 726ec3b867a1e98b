/*
 * Looks up and lists a model class's property entries along a chain of tables, and converts raw
 * values into the stored types for the generated setters.
 */
#include "core/models/hv_model_properties.h"

#include "kit/foundation/text_values.h"

HVModelProperties::HVModelProperties(const HVModelProperties* base, std::initializer_list<Property> properties)
    : m_base(base)
    , m_properties(properties)
{
}

const HVModelProperties::Property* HVModelProperties::find(std::string_view name) const
{
    for (const auto& property : m_properties) {
        // This table is searched before its base, so an entry that a subclass declares again hides
        // the base's entry of the same name.
        if (property.name == name)
            return &property;
    }
    return m_base ? m_base->find(name) : nullptr;
}

std::vector<const HVModelProperties::Property*> HVModelProperties::all() const
{
    // Recurses to the root table first, so base properties come before this class's own.
    std::vector<const Property*> result = m_base ? m_base->all() : std::vector<const Property*> {};
    for (const auto& property : m_properties)
        result.push_back(&property);
    return result;
}

const HVModelProperties& HVModelProperties::empty()
{
    // Has no base and no entries, so every chain ends here.
    static const HVModelProperties table(nullptr, {});
    return table;
}

namespace hv_model {

kit::Text toText(const kit::Value& value)
{
    if (const std::string* text = value.text())
        return *text;
    // Numbers take their described form; any other kind, including absent, yields nil.
    if (value.isNumber())
        return kit::describe(value);
    return std::nullopt;
}

bool toBool(const kit::Value& value)
{
    return kit::boolValue(value);
}

std::int32_t toInt(const kit::Value& value)
{
    return kit::intValue(value);
}

std::int64_t toInteger(const kit::Value& value)
{
    return kit::integerValue(value);
}

double toDouble(const kit::Value& value)
{
    return kit::doubleValue(value);
}

}
