/*
 * Archives model records to property lists and restores them, with the class's property table and
 * attribute map driving each step. encodeWithCoder walks the map, reads each property through its
 * getter and converts it with encodeForArchive, which turns a nested model into a
 * $model/$properties dictionary. initWithCoder walks the same map and passes decodeFromArchive's
 * result to each setter, recreating nested models through the class registry. getArchivedData puts
 * the class name beside the properties and serializes them. archivedProperties parses the data
 * back to the properties dictionary that unarchive uses, and get/set by key goes through the same
 * table.
 */
#include "core/models/hv_model_core.h"

#include <cctype>

#include "kit/foundation/class_registry.h"
#include "kit/foundation/log.h"
#include "kit/foundation/property_list.h"

namespace {

constexpr const char* kArchiveClassKey = "$class";
constexpr const char* kArchivePropertiesKey = "$properties";
// This key marks a nested model inside an archive. The root uses $class instead, and only the
// entries under the root's $properties are ever decoded, so the root is never read as a nested
// model.
constexpr const char* kNestedModelKey = "$model";

kit::Value encodeForArchive(const kit::Value& value)
{
    switch (value.kind()) {
    case kit::Value::Kind::Bool:
    case kit::Value::Kind::Integer:
    case kit::Value::Kind::Double:
    case kit::Value::Kind::Text:
    case kit::Value::Kind::Data:
    case kit::Value::Kind::Date:
        // These kinds can be held by a property list, so they pass through unchanged.
        return value;
    case kit::Value::Kind::Array: {
        kit::Array items;
        for (const auto& item : *value.array()) {
            kit::Value encoded = encodeForArchive(item);
            // Elements that cannot be archived are dropped, so an array can come back shorter than
            // it went in.
            if (encoded.hasValue())
                items.append(std::move(encoded));
        }
        return items;
    }
    case kit::Value::Kind::Dict: {
        kit::Dict entries;
        for (const auto& [key, item] : *value.dict())
            entries.set(key, encodeForArchive(item)); // absent leaves the key out
        return entries;
    }
    case kit::Value::Kind::Object:
        // Only models are kept, each encoded through its own map, so a nested record becomes {
        // $model: its class name, $properties: its mapped values }. Other objects become absent.
        if (auto model = value.objectAs<HVModelCore>()) {
            kit::Dict properties;
            model->encodeWithCoder(properties);
            return kit::Dict { { kNestedModelKey, model->className() }, { kArchivePropertiesKey, properties } };
        }
        return {};
    default:
        return {};
    }
}

kit::Value decodeFromArchive(const kit::Value& value)
{
    if (const kit::Array* array = value.array()) {
        kit::Array items;
        for (const auto& item : *array) {
            kit::Value decoded = decodeFromArchive(item);
            if (decoded.hasValue())
                items.append(std::move(decoded));
        }
        return items;
    }
    if (const kit::Dict* dict = value.dict()) {
        // Any dictionary with a text $model entry is read as a nested model. An unregistered class
        // name makes the element absent, and inside an array that drops it.
        if (const std::string* className = dict->get(kNestedModelKey).text()) {
            auto model = kit::ClassRegistry::createAs<HVModelCore>(*className);
            if (!model)
                return {};
            // A missing $properties entry gives an empty coder, so the nested model gets the
            // missing-entry values.
            model->initWithCoder(dict->get(kArchivePropertiesKey).dictOrEmpty());
            return kit::Value(std::shared_ptr<kit::Object>(model));
        }
        kit::Dict entries;
        for (const auto& [key, item] : *dict)
            entries.set(key, decodeFromArchive(item));
        return entries;
    }
    // Scalars are returned as they are.
    return value;
}

}

std::string HVModelCore::getSetterSelWithAttibuteName(std::string_view name)
{
    std::string setter = "set";
    if (!name.empty()) {
        // The cast through unsigned char keeps toupper defined for bytes above 127. For example,
        // "name" gives "setName:", and an empty name gives "set:".
        setter += static_cast<char>(std::toupper(static_cast<unsigned char>(name.front())));
        setter += name.substr(1);
    }
    setter += ":";
    return setter;
}

bool HVModelCore::setProperty(std::string_view name, const kit::Value& value)
{
    const auto* property = properties().find(name);
    if (!property || !property->set)
        return false;
    property->set(*this, value);
    return true;
}

void HVModelCore::encodeWithCoder(kit::Dict& coder) const
{
    // Only mapped properties are written, each under its property name; the map's source keys play
    // no part in archiving.
    auto map = attributeMapDictionary();
    if (!map)
        return;
    for (const auto& [name, key] : *map) {
        const auto* property = properties().find(name);
        if (!property || !property->get)
            continue;
        kit::Value encoded = encodeForArchive(property->get(*this));
        if (encoded.hasValue())
            coder.set(name, std::move(encoded));
    }
}

void HVModelCore::initWithCoder(const kit::Dict& coder)
{
    auto map = attributeMapDictionary();
    if (!map)
        return;
    // Every mapped property that has a setter is set, even when the coder has no entry for it.
    // Such fields are set from an absent value rather than left as they were.
    for (const auto& [name, key] : *map)
        setProperty(name, decodeFromArchive(coder.get(name)));
}

std::optional<kit::Data> HVModelCore::getArchivedData() const
{
    kit::Dict properties;
    encodeWithCoder(properties);
    // The root holds the class name beside the properties, but only the properties are read back.
    auto text = kit::PropertyList::serialize(kit::Dict { { kArchiveClassKey, className() }, { kArchivePropertiesKey, properties } });
    if (!text) {
        kit::Log::warning("Cannot archive " + className() + ": " + text.error().message);
        return std::nullopt;
    }
    return kit::Data::fromString(text.value());
}

std::optional<kit::Dict> HVModelCore::archivedProperties(const kit::Data& data)
{
    auto root = kit::PropertyList::parse(data.view());
    if (!root)
        return std::nullopt;
    // $class is not checked, so unarchive<T> builds whatever T its caller names. A root without a
    // $properties dictionary yields nullopt.
    const kit::Dict* properties = root.value()[kArchivePropertiesKey].dict();
    if (!properties)
        return std::nullopt;
    return *properties;
}

kit::Value HVModelCore::valueForKey(std::string_view key) const
{
    const auto* property = properties().find(key);
    if (!property || !property->get)
        return {};
    return property->get(*this);
}

bool HVModelCore::setValueForKey(const kit::Value& value, std::string_view key)
{
    // Takes the same path as fills and initWithCoder: false when the name has no setter.
    return setProperty(key, value);
}
