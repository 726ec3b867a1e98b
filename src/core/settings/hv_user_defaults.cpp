/*
 * Wraps the user-defaults store in typed getters, setters, and getters that first store a default.
 * All of them go through withStore, which works on either the standard store or a named suite's
 * plist in the app's preferences folder. The DefaultValue getters write the default only when the
 * key is absent, and then read back what the store kept. HVUserHistory builds on these to keep a
 * dictionary of remembered users under kUserNameListKey. Each user name maps to its sealed
 * password, or to "" when there is none.
 */
#include "core/settings/hv_user_defaults.h"

#include <utility>

#include "core/helpers/dictionary_helpers.h"
#include "core/helpers/string_helpers.h"
#include "core/util/hv_util_password.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/log.h"
#include "kit/foundation/user_defaults.h"

namespace HVUserDefaults {

namespace {

// Runs `work` on the store of the suite, or on the standard store. A suite name that is not
// one plain file name is refused: nothing is read or written then.
template<typename Work>
auto withStore(const kit::Text& suiteName, Work work) -> decltype(work(kit::UserDefaults::standard()))
{
    // Only a nil suite name means the standard store; an empty name is not nil and is checked
    // below.
    if (!suiteName)
        return work(kit::UserDefaults::standard());
    // A name that is empty or contains "/" is refused before confinedPath; any other name becomes
    // <preferences>/<name>.plist, so "shared" gives shared.plist, if confinedPath accepts it.
    auto path = suiteName->empty() || suiteName->find('/') != std::string::npos
        ? std::nullopt
        : HVUtil::confinedPath(kit::AppHome::preferences(), *suiteName + ".plist");
    if (!path) {
        kit::Log::warning("Refused the user-defaults suite name " + *suiteName);
        // A refused call returns a value-initialised result (nil Value, 0, false, 0.0f or nil
        // Text), and a setter writes nothing.
        return decltype(work(std::declval<kit::UserDefaults&>())) {};
    }
    // Each call opens a store on the suite's file, and the store goes away when the call returns.
    kit::UserDefaults store(*path);
    return work(store);
}

}

kit::Value hv_objectForKey(std::string_view key, const kit::Text& suiteName)
{
    return withStore(suiteName, [&](kit::UserDefaults& store) { return store.object(key); });
}

std::int64_t hv_integerForKey(std::string_view key, const kit::Text& suiteName)
{
    return withStore(suiteName, [&](kit::UserDefaults& store) { return store.integer(key); });
}

bool hv_boolForKey(std::string_view key, const kit::Text& suiteName)
{
    return withStore(suiteName, [&](kit::UserDefaults& store) { return store.boolean(key); });
}

float hv_floatForKey(std::string_view key, const kit::Text& suiteName)
{
    // The store keeps a double; the cast to float can lose precision.
    return withStore(suiteName, [&](kit::UserDefaults& store) { return static_cast<float>(store.doubleValue(key)); });
}

kit::Text hv_stringForKey(std::string_view key, const kit::Text& suiteName)
{
    return withStore(suiteName, [&](kit::UserDefaults& store) { return store.string(key); });
}

std::optional<kit::Data> hv_dataForKey(std::string_view key, const kit::Text& suiteName)
{
    kit::Value value = hv_objectForKey(key, suiteName);
    // A value that is present but not data gives nil, as a missing key does; arrays and
    // dictionaries below follow the same rule.
    return value.data() ? std::optional<kit::Data>(*value.data()) : std::nullopt;
}

std::optional<kit::Array> hv_arrayForKey(std::string_view key, const kit::Text& suiteName)
{
    kit::Value value = hv_objectForKey(key, suiteName);
    return value.array() ? std::optional<kit::Array>(*value.array()) : std::nullopt;
}

std::optional<kit::Dict> hv_dictionaryForKey(std::string_view key, const kit::Text& suiteName)
{
    kit::Value value = hv_objectForKey(key, suiteName);
    return value.dict() ? std::optional<kit::Dict>(*value.dict()) : std::nullopt;
}

namespace {

bool isMissing(std::string_view key, const kit::Text& suiteName)
{
    return hv_objectForKey(key, suiteName).isAbsent();
}

}

kit::Value hv_objectForKeyDefaultValue(std::string_view key, const kit::Value& defaultValue, const kit::Text& suiteName)
{
    // A default that holds no value is not written; either way the result is read back, so it is
    // what the store actually kept.
    if (isMissing(key, suiteName) && defaultValue.hasValue())
        hv_setObject(defaultValue, key, suiteName);
    return hv_objectForKey(key, suiteName);
}

std::int64_t hv_integerForKeyDefaultValue(std::string_view key, std::int64_t defaultValue, const kit::Text& suiteName)
{
    // Any value already present, even one of another type, counts as set and is left alone.
    if (isMissing(key, suiteName))
        hv_setInteger(defaultValue, key, suiteName);
    return hv_integerForKey(key, suiteName);
}

bool hv_boolForKeyDefaultValue(std::string_view key, bool defaultValue, const kit::Text& suiteName)
{
    if (isMissing(key, suiteName))
        hv_setBool(defaultValue, key, suiteName);
    return hv_boolForKey(key, suiteName);
}

float hv_floatForKeyDefaultValue(std::string_view key, float defaultValue, const kit::Text& suiteName)
{
    if (isMissing(key, suiteName))
        hv_setFloat(defaultValue, key, suiteName);
    return hv_floatForKey(key, suiteName);
}

kit::Text hv_stringForKeyDefaultValue(std::string_view key, const kit::Text& defaultValue, const kit::Text& suiteName)
{
    if (isMissing(key, suiteName) && defaultValue)
        hv_setString(defaultValue, key, suiteName);
    return hv_stringForKey(key, suiteName);
}

std::optional<kit::Data> hv_dataForKeyDefaultValue(
    std::string_view key, const std::optional<kit::Data>& defaultValue, const kit::Text& suiteName)
{
    if (isMissing(key, suiteName) && defaultValue)
        hv_setData(defaultValue, key, suiteName);
    return hv_dataForKey(key, suiteName);
}

std::optional<kit::Array> hv_arrayForKeyDefaultValue(
    std::string_view key, const std::optional<kit::Array>& defaultValue, const kit::Text& suiteName)
{
    if (isMissing(key, suiteName) && defaultValue)
        hv_setArray(defaultValue, key, suiteName);
    return hv_arrayForKey(key, suiteName);
}

std::optional<kit::Dict> hv_dictionaryForKeyDefaultValue(
    std::string_view key, const std::optional<kit::Dict>& defaultValue, const kit::Text& suiteName)
{
    if (isMissing(key, suiteName) && defaultValue)
        hv_setDictionary(defaultValue, key, suiteName);
    return hv_dictionaryForKey(key, suiteName);
}

void hv_setObject(const kit::Value& object, std::string_view key, const kit::Text& suiteName)
{
    // The null marker is no value to keep: it removes, as nil does.
    kit::Value stored = object.isNull() ? kit::Value() : object;
    // Every setter ends here, so every kind of value goes through the same rule that a null marker
    // removes the key, and through the same suite check.
    withStore(suiteName, [&](kit::UserDefaults& store) { return store.setObject(key, stored); });
}

void hv_setString(const kit::Text& value, std::string_view key, const kit::Text& suiteName)
{
    hv_setObject(kit::Value(value), key, suiteName);
}

void hv_setData(const std::optional<kit::Data>& value, std::string_view key, const kit::Text& suiteName)
{
    // nil data removes the key rather than storing an empty value.
    hv_setObject(value ? kit::Value(*value) : kit::Value(), key, suiteName);
}

void hv_setArray(const std::optional<kit::Array>& value, std::string_view key, const kit::Text& suiteName)
{
    hv_setObject(value ? kit::Value(*value) : kit::Value(), key, suiteName);
}

void hv_setDictionary(const std::optional<kit::Dict>& value, std::string_view key, const kit::Text& suiteName)
{
    hv_setObject(value ? kit::Value(*value) : kit::Value(), key, suiteName);
}

void hv_setInteger(std::int64_t value, std::string_view key, const kit::Text& suiteName)
{
    hv_setObject(kit::Value(value), key, suiteName);
}

void hv_setBool(bool value, std::string_view key, const kit::Text& suiteName)
{
    hv_setObject(kit::Value(value), key, suiteName);
}

void hv_setFloat(float value, std::string_view key, const kit::Text& suiteName)
{
    hv_setObject(kit::Value(value), key, suiteName);
}

void hv_removeObjectForKey(std::string_view key, const kit::Text& suiteName)
{
    withStore(suiteName, [&](kit::UserDefaults& store) { return store.removeObject(key); });
}

}

namespace HVUserHistory {

namespace {

// A remembered password as kept: sealed, or "" when there is none (or it cannot be sealed:
// a password is never kept in the clear).
kit::Value keptPassword(const kit::Value& typed)
{
    // A value that is not text counts as no password.
    kit::Text password = typed.optionalText();
    if (!password || password->empty())
        return std::string();
    // When sealing fails, sealStoredPassword gives nil, which is also kept as "".
    kit::Text sealed = HVUtil::sealStoredPassword(password);
    return sealed ? *sealed : std::string();
}

}

std::optional<kit::Dict> allUserHistoryDic()
{
    // Writes an empty dictionary on first use, so the key exists after any call; gives nil when
    // the key holds something other than a dictionary.
    return HVUserDefaults::hv_dictionaryForKeyDefaultValue(kUserNameListKey, kit::Dict {});
}

std::vector<std::string> allUserNames()
{
    auto history = allUserHistoryDic();
    return history ? history->keys() : std::vector<std::string> {};
}

kit::Text passwordForUserName(const kit::Text& name)
{
    // An empty name gives nil; a known name with no kept password, or with one that does not open,
    // gives "".
    if (hv_isEmptyWithString(kit::Value(name)))
        return std::nullopt;
    auto history = allUserHistoryDic();
    kit::Text kept = hv_stringValueForKey(history ? *history : kit::Dict {}, name, std::string());
    if (!kept || kept->empty())
        return std::string();
    kit::Text password = HVUtil::openStoredPassword(kept);
    return password ? password : kit::Text(std::string());
}

void recordHistoryForUser(const std::optional<kit::Dict>& record)
{
    if (!record || record->empty())
        return;
    // The record's first key is the user name that is replaced below; every entry of the record is
    // kept, each with its value sealed.
    const std::string name = record->entries().front().first;
    if (hv_isEmptyWithString(kit::Value(name)))
        return;
    kit::Dict kept;
    for (const auto& [key, value] : *record)
        kept.set(key, keptPassword(value));
    auto history = allUserHistoryDic();
    // When the key holds no dictionary, the new record alone overwrites it.
    if (!history) {
        HVUserDefaults::hv_setDictionary(kept, kUserNameListKey);
        return;
    }
    // The name's old entry is removed first, so the merged record replaces it whole.
    history->remove(name);
    history->merge(kept);
    HVUserDefaults::hv_setDictionary(history, kUserNameListKey);
}

void removeUserHistoryForUserName(const kit::Text& name)
{
    if (hv_isEmptyWithString(kit::Value(name)))
        return;
    auto history = allUserHistoryDic();
    if (history)
        history->remove(*name);
    // With no history dictionary this passes nil, which removes the key.
    HVUserDefaults::hv_setDictionary(history, kUserNameListKey);
}

}
