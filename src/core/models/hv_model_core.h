#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/hv_model_properties.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// What the two model bases (BaseModel and HVBaseModelObject) share: the property-to-key map
// hook, the property table, archiving under the property names, and get/set by key. They
// differ only in how a dictionary fills them and in how they describe themselves.
class HVModelCore : public kit::Object {
public:
    // Property name -> key of the source dictionary, in the order fills and descriptions
    // follow. nullopt: the class supplies no map.
    virtual std::optional<kit::Dict> attributeMapDictionary() const { return std::nullopt; }
    // Extra text for the description; nil or "" adds nothing.
    virtual kit::Text customDescription() const { return std::nullopt; }
    virtual const HVModelProperties& properties() const { return HVModelProperties::empty(); }

    // "set" + the name with its first character upper-cased + ":" ("_id" gives "set_id:").
    static std::string getSetterSelWithAttibuteName(std::string_view name);

    // Fills from `dataDic` through the map; each base has its own rules. Runs on the calling
    // thread: the record is complete when the call returns.
    virtual void setAttributes(const kit::Value& dataDic) = 0;
    void initWithDataDic(const kit::Value& dataDic) { setAttributes(dataDic); }

    // Keyed archive: each mapped property with a getter and a value, under the property name.
    // Values a property list cannot hold (null, rects, objects other than models) are left out.
    void encodeWithCoder(kit::Dict& coder) const;
    // Each mapped property with a setter from the coder's entry under the property name; a
    // missing entry sets nothing (nil, 0, NO).
    void initWithCoder(const kit::Dict& coder);
    // The archive as property-list data; nil when it cannot be written.
    std::optional<kit::Data> getArchivedData() const;

    // Get and set by property name; an unknown name reads absent and sets nothing.
    kit::Value valueForKey(std::string_view key) const;
    bool setValueForKey(const kit::Value& value, std::string_view key);

    // Makes a record of class T filled from a dictionary, or restored from an archive (nullptr
    // when the data is no archive of ours).
    template<typename T>
    static std::shared_ptr<T> createWithDataDic(const kit::Value& dataDic)
    {
        auto record = std::make_shared<T>();
        record->initWithDataDic(dataDic);
        return record;
    }
    template<typename T>
    static std::shared_ptr<T> unarchive(const kit::Data& data)
    {
        auto coder = archivedProperties(data);
        if (!coder)
            return nullptr;
        auto record = std::make_shared<T>();
        record->initWithCoder(*coder);
        return record;
    }
    static std::optional<kit::Dict> archivedProperties(const kit::Data& data);

protected:
    HVModelCore() = default;
    HVModelCore(const HVModelCore&) = default;
    HVModelCore& operator=(const HVModelCore&) = default;

    // Sets one property through its setter; false when the record has no such setter.
    bool setProperty(std::string_view name, const kit::Value& value);
};
