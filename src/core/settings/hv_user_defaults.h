#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/value.h"

// Typed reads and writes on the user-defaults store: the application's standard store, or
// the named suite "<suiteName>.plist" in Library/Preferences (opened anew for each call).
// Every write is durable at once. A read with a default stores the default when nothing is
// stored under the key (a value of another kind is left alone), then reads with the typed
// getter. A nil value written removes the key.
namespace HVUserDefaults {

// Typed getters: a missing key gives absent, 0, false, 0.0 or nil. The string getter also
// turns a stored number into text; data, array and dictionary give nil for another kind.
kit::Value hv_objectForKey(std::string_view key, const kit::Text& suiteName = std::nullopt);
std::int64_t hv_integerForKey(std::string_view key, const kit::Text& suiteName = std::nullopt);
bool hv_boolForKey(std::string_view key, const kit::Text& suiteName = std::nullopt);
float hv_floatForKey(std::string_view key, const kit::Text& suiteName = std::nullopt);
kit::Text hv_stringForKey(std::string_view key, const kit::Text& suiteName = std::nullopt);
std::optional<kit::Data> hv_dataForKey(std::string_view key, const kit::Text& suiteName = std::nullopt);
std::optional<kit::Array> hv_arrayForKey(std::string_view key, const kit::Text& suiteName = std::nullopt);
std::optional<kit::Dict> hv_dictionaryForKey(std::string_view key, const kit::Text& suiteName = std::nullopt);

// Reads with a default. For the object kinds a nil (absent) default stores nothing.
kit::Value hv_objectForKeyDefaultValue(std::string_view key, const kit::Value& defaultValue, const kit::Text& suiteName = std::nullopt);
std::int64_t hv_integerForKeyDefaultValue(std::string_view key, std::int64_t defaultValue, const kit::Text& suiteName = std::nullopt);
bool hv_boolForKeyDefaultValue(std::string_view key, bool defaultValue, const kit::Text& suiteName = std::nullopt);
float hv_floatForKeyDefaultValue(std::string_view key, float defaultValue, const kit::Text& suiteName = std::nullopt);
kit::Text hv_stringForKeyDefaultValue(std::string_view key, const kit::Text& defaultValue, const kit::Text& suiteName = std::nullopt);
std::optional<kit::Data> hv_dataForKeyDefaultValue(
    std::string_view key, const std::optional<kit::Data>& defaultValue, const kit::Text& suiteName = std::nullopt);
std::optional<kit::Array> hv_arrayForKeyDefaultValue(
    std::string_view key, const std::optional<kit::Array>& defaultValue, const kit::Text& suiteName = std::nullopt);
std::optional<kit::Dict> hv_dictionaryForKeyDefaultValue(
    std::string_view key, const std::optional<kit::Dict>& defaultValue, const kit::Text& suiteName = std::nullopt);

void hv_setObject(const kit::Value& object, std::string_view key, const kit::Text& suiteName = std::nullopt);
void hv_setString(const kit::Text& value, std::string_view key, const kit::Text& suiteName = std::nullopt);
void hv_setData(const std::optional<kit::Data>& value, std::string_view key, const kit::Text& suiteName = std::nullopt);
void hv_setArray(const std::optional<kit::Array>& value, std::string_view key, const kit::Text& suiteName = std::nullopt);
void hv_setDictionary(const std::optional<kit::Dict>& value, std::string_view key, const kit::Text& suiteName = std::nullopt);
void hv_setInteger(std::int64_t value, std::string_view key, const kit::Text& suiteName = std::nullopt);
void hv_setBool(bool value, std::string_view key, const kit::Text& suiteName = std::nullopt);
void hv_setFloat(float value, std::string_view key, const kit::Text& suiteName = std::nullopt);
void hv_removeObjectForKey(std::string_view key, const kit::Text& suiteName = std::nullopt);

}

// The remembered users of the sign-in page: the user default "UserNameList", a dictionary of
// sign-in name -> remembered password, or "" when the user did not ask to remember it. The
// names are kept in the clear; the passwords only sealed (HVUtil::sealStoredPassword).
namespace HVUserHistory {

inline constexpr const char* kUserNameListKey = "UserNameList";

// The stored list as kept (passwords sealed); the first read stores an empty list. nil when
// the key holds something that is not a dictionary.
std::optional<kit::Dict> allUserHistoryDic();
std::vector<std::string> allUserNames();
// The remembered password as typed; "" for an unlisted name or one without a password; nil
// for an empty name.
kit::Text passwordForUserName(const kit::Text& name);
// Stores {name: password as typed, or ""}, replacing that name's earlier entry.
void recordHistoryForUser(const std::optional<kit::Dict>& record);
void removeUserHistoryForUserName(const kit::Text& name);

}
