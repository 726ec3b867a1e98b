#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// The properties of a model class, declared once: each entry drives the property's getter and
// setter, the fill from a dictionary, the archive, the description and set-by-key. A class's
// table chains to its base class's table.
//
// Declare the properties with HV_MODEL_PROPERTIES (below), which generates the fields, the
// accessors and the table from one list.
class HVModelProperties {
public:
    using Getter = std::function<kit::Value(const kit::Object& self)>;
    using Setter = std::function<void(kit::Object& self, const kit::Value& value)>;

    struct Property {
        std::string name;
        Getter get; // empty: the class has no getter of that name
        Setter set; // empty: the class has no setter of that name
    };

    HVModelProperties(const HVModelProperties* base, std::initializer_list<Property> properties);

    // The property in this table or a base's; nullptr when the class has no such property.
    const Property* find(std::string_view name) const;
    // Every property, the base's first, in declaration order.
    std::vector<const Property*> all() const;

    static const HVModelProperties& empty();

private:
    const HVModelProperties* m_base { nullptr };
    std::vector<Property> m_properties;
};

// Conversions between a property's stored type and the values fills and archives move.
namespace hv_model {

// Text takes text as it is and a number as its text form ("12", "0.5", a bool as "1"/"0");
// anything else is nil.
kit::Text toText(const kit::Value& value);
inline kit::Value fromText(const kit::Text& text) { return kit::Value(text); }
bool toBool(const kit::Value& value);
std::int32_t toInt(const kit::Value& value);
std::int64_t toInteger(const kit::Value& value);
double toDouble(const kit::Value& value);

}

// Kinds of property: the stored type, and how a value converts into it and back.
//   Text    kit::Text      Value   kit::Value (anything, unconverted)
//   Bool    bool           Int     std::int32_t      Integer  std::int64_t     Double  double
//   ComputedText: stored as Text, but the class defines the getter itself (in its .cpp), and
//   every use of the property (description, archive, get-by-key) goes through that getter.
#define HV_MODEL_TYPE_Text kit::Text
#define HV_MODEL_TYPE_Value kit::Value
#define HV_MODEL_TYPE_Bool bool
#define HV_MODEL_TYPE_Int std::int32_t
#define HV_MODEL_TYPE_Integer std::int64_t
#define HV_MODEL_TYPE_Double double
#define HV_MODEL_TYPE_ComputedText kit::Text
#define HV_MODEL_INIT_Text
#define HV_MODEL_INIT_Value
#define HV_MODEL_INIT_Bool { false }
#define HV_MODEL_INIT_Int { 0 }
#define HV_MODEL_INIT_Integer { 0 }
#define HV_MODEL_INIT_Double { 0 }
#define HV_MODEL_INIT_ComputedText
#define HV_MODEL_FROM_Text(v) ::hv_model::toText(v)
#define HV_MODEL_FROM_Value(v) (v)
#define HV_MODEL_FROM_Bool(v) ::hv_model::toBool(v)
#define HV_MODEL_FROM_Int(v) ::hv_model::toInt(v)
#define HV_MODEL_FROM_Integer(v) ::hv_model::toInteger(v)
#define HV_MODEL_FROM_Double(v) ::hv_model::toDouble(v)
#define HV_MODEL_FROM_ComputedText(v) ::hv_model::toText(v)
#define HV_MODEL_GETTER_Text(name) kit::Text name() const { return m_##name; }
#define HV_MODEL_GETTER_Value(name) kit::Value name() const { return m_##name; }
#define HV_MODEL_GETTER_Bool(name) bool name() const { return m_##name; }
#define HV_MODEL_GETTER_Int(name) std::int32_t name() const { return m_##name; }
#define HV_MODEL_GETTER_Integer(name) std::int64_t name() const { return m_##name; }
#define HV_MODEL_GETTER_Double(name) double name() const { return m_##name; }
#define HV_MODEL_GETTER_ComputedText(name) kit::Text name() const;

#define HV_MODEL_FIELD_(kind, name, setter) HV_MODEL_TYPE_##kind m_##name HV_MODEL_INIT_##kind;
#define HV_MODEL_ACCESSORS_(kind, name, setter)                                                                        \
    HV_MODEL_GETTER_##kind(name)                                                                                       \
    void setter(HV_MODEL_TYPE_##kind value) { m_##name = std::move(value); }
#define HV_MODEL_ENTRY_(kind, name, setter)                                                                            \
    HVModelProperties::Property { #name,                                                                               \
        [](const kit::Object& self) { return kit::Value(static_cast<const HVModelSelf&>(self).name()); },             \
        [](kit::Object& self, const kit::Value& value) { static_cast<HVModelSelf&>(self).setter(HV_MODEL_FROM_##kind(value)); } },

// Inside a model class's public section: HV_MODEL_PROPERTIES(ClassName, Base, LIST), where
// LIST(X) expands X(kind, name, setterName) once per property:
//     #define HV_ERROR_INFO_PROPERTIES(X) X(Text, code, setCode) X(Text, requestId, setRequestId)
// The stored field of `name` is m_name.
#define HV_MODEL_PROPERTIES(Self, Base, LIST)                                                                          \
    LIST(HV_MODEL_ACCESSORS_)                                                                                          \
    const HVModelProperties& properties() const override                                                               \
    {                                                                                                                  \
        using HVModelSelf = Self;                                                                                      \
        static const HVModelProperties table(&Base::properties(), { LIST(HV_MODEL_ENTRY_) });                         \
        return table;                                                                                                  \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    LIST(HV_MODEL_FIELD_)                                                                                              \
                                                                                                                       \
public:
