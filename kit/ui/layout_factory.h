#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/result.h"
#include "kit/ui/view.h"

namespace kit::ui {

class Control;

// Builds one layout: makes its objects, sets outlets, wires actions, names the top-level
// objects. Objects made through make() are sent awakeFromNib once everything is connected,
// in the order they were made.
class LayoutBuilder {
public:
    explicit LayoutBuilder(std::shared_ptr<Object> owner) : m_owner(std::move(owner)) { }

    // The object that loads the layout (the file's owner); may be nullptr.
    const std::shared_ptr<Object>& owner() const { return m_owner; }

    template<typename T>
    std::shared_ptr<T> make(Rect frame = {})
    {
        auto view = makeView<T>(frame);
        m_made.push_back(view);
        return view;
    }
    // Something made elsewhere that should still be awoken.
    void adopt(const std::shared_ptr<View>& view) { m_made.push_back(view); }

    // The layout's top-level objects, in order.
    void addTopLevel(std::shared_ptr<Object> object) { m_topLevel.push_back(std::move(object)); }
    // Sets `target`'s outlet `name` through its "set<Name>:" selector (the first letter
    // raised). A target that has no such selector makes the load fail.
    void outlet(const std::shared_ptr<Object>& target, std::string_view name, std::shared_ptr<Object> value);
    // Wires `control`'s events to `target`'s action by name; a null target means the first
    // object up the responder chain that answers it.
    void action(const std::shared_ptr<Control>& control, unsigned events, const std::shared_ptr<Object>& target, std::string action);

private:
    friend class LayoutFactory;

    std::shared_ptr<Object> m_owner;
    std::vector<std::shared_ptr<View>> m_made;
    std::vector<std::shared_ptr<Object>> m_topLevel;
    std::vector<std::string> m_errors;
};

// The registry of layouts by name, standing in for the platform's layout files.
class LayoutFactory {
public:
    using Builder = std::function<void(LayoutBuilder&)>;

    static void registerLayout(std::string name, Builder builder);
    static bool isRegistered(std::string_view name);
    static void unregisterLayout(std::string_view name);

    // Builds the layout with `owner` as its file's owner; answers its top-level objects.
    static Result<std::vector<std::shared_ptr<Object>>> load(std::string_view name, const std::shared_ptr<Object>& owner);
    // The last top-level object that is a view (what the program takes from a layout), or
    // nullptr when the layout is unknown, fails, or has no view.
    static std::shared_ptr<View> loadLastView(std::string_view name, const std::shared_ptr<Object>& owner = nullptr);
};

}
