#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit {

// The application bundle: a resources folder holding Info.plist, resource files and string
// tables per language folder ("en.lproj/Localizable.strings"). Thread-safe.
class Bundle {
public:
    static Bundle& main();

    // The folder given to setResourcePath(), else $TOLVAR_RESOURCES, else
    // <folder of the executable>/../resources; empty when none of them exists.
    std::string resourcePath() const;
    // An empty path goes back to the automatic choice. Drops every cached table.
    void setResourcePath(std::string_view path);

    // The path of "<subfolder>/<name>.<type>" under the resources folder when that file or
    // folder exists; nil otherwise. An empty type means `name` is the whole file name. Names
    // that would climb out of the folder ("..") find nothing.
    Text pathForResource(std::string_view name, std::string_view type = {}, std::string_view subfolder = {}) const;

    // Info.plist of the resources folder (empty when missing or unreadable), read once.
    Dict infoDictionary() const;
    Value objectForInfoDictionaryKey(std::string_view key) const;
    std::string version() const; // CFBundleShortVersionString, "" when missing
    std::string bundleIdentifier() const; // CFBundleIdentifier, "" when missing

    // The language whose folder string lookups use by default: "en" until set.
    std::string currentLanguage() const;
    void setCurrentLanguage(std::string_view language);

    // The text of `key` in "<language>.lproj/<table>.strings"; the key itself when the table,
    // the folder or the key is missing. An empty language means the current one. Tables are
    // read once and kept.
    std::string localizedString(std::string_view key, std::string_view table = "Localizable",
        std::string_view language = {}) const;

    // Reads a strings table: `"key" = "value";` entries with /* */ and // comments, the
    // escapes \" \\ \n \t \r and \Uxxxx (UTF-16 units), in UTF-8 or UTF-16 with a byte order
    // mark. A repeated key takes the last value.
    static Result<Dict> parseStringsTable(std::string_view text);

    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

private:
    Bundle();

    struct State;
    std::unique_ptr<State> m_state;
};

}
