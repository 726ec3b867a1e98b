#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/object.h"

namespace kit {

// Makes objects from their class names, as screens are opened by name. Start-up code of the
// layer that owns a class registers its factory; lower layers create it without including it.
// Process-wide and thread-safe.
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Object>()>;

    // A later registration of the same name replaces the earlier one (tests put doubles in
    // place); an empty factory removes the name.
    static void registerClass(std::string name, Factory factory);
    static bool isRegistered(std::string_view name);
    // nullptr when the name is unknown or its factory makes nothing.
    static std::shared_ptr<Object> create(std::string_view name);

    // nullptr also when the object made is not a T.
    template<typename T>
    static std::shared_ptr<T> createAs(std::string_view name)
    {
        return std::dynamic_pointer_cast<T>(create(name));
    }
};

}
