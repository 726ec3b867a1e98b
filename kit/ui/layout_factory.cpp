/*
 * Keeps a registry that maps names to layout builders. Running a builder fills a LayoutBuilder
 * with the views it made, the top-level objects and any errors. load fails on the first recorded
 * error; otherwise it awakes the made views in creation order and returns the top-level list.
 * loadLastView takes the last view from that list.
 */
#include "kit/ui/layout_factory.h"

#include <map>

#include "kit/ui/control.h"
#include "kit/ui/ui_thread.h"

namespace kit::ui {

namespace {

std::map<std::string, LayoutFactory::Builder, std::less<>>& registry()
{
    // std::less<> lets find() take a string_view without building a string. Registering a name
    // again replaces its builder.
    static auto* builders = new std::map<std::string, LayoutFactory::Builder, std::less<>>();
    return *builders;
}

}

void LayoutBuilder::outlet(const std::shared_ptr<Object>& target, std::string_view name, std::shared_ptr<Object> value)
{
    if (!target || name.empty()) {
        m_errors.push_back("outlet " + std::string(name) + " has no target");
        return;
    }
    std::string selector = "set" + std::string(name) + ":";
    // selector[3] is the name's first letter, so "titleLabel" becomes "setTitleLabel:". Only ASCII
    // lowercase letters are raised.
    if (selector[3] >= 'a' && selector[3] <= 'z')
        selector[3] = static_cast<char>(selector[3] - 'a' + 'A');
    if (!target->respondsTo(selector)) {
        // Errors are only collected here; the builder keeps running, and load reports the first
        // one.
        m_errors.push_back(target->className() + " has no outlet " + std::string(name));
        return;
    }
    target->perform(selector, Value(std::move(value)));
}

void LayoutBuilder::action(const std::shared_ptr<Control>& control, unsigned events, const std::shared_ptr<Object>& target, std::string action)
{
    if (control)
        control->addTarget(target, std::move(action), events);
}

void LayoutFactory::registerLayout(std::string name, Builder builder)
{
    assertMainThread();
    registry()[std::move(name)] = std::move(builder);
}

bool LayoutFactory::isRegistered(std::string_view name)
{
    return registry().find(name) != registry().end();
}

void LayoutFactory::unregisterLayout(std::string_view name)
{
    if (auto it = registry().find(name); it != registry().end())
        registry().erase(it);
}

Result<std::vector<std::shared_ptr<Object>>> LayoutFactory::load(std::string_view name, const std::shared_ptr<Object>& owner)
{
    assertMainThread();
    auto it = registry().find(name);
    if (it == registry().end())
        return makeError(1, "No layout named " + std::string(name), "kit.ui.layout");
    auto builder = it->second; // a builder may load other layouts, which may register more
    LayoutBuilder build(owner);
    builder(build);
    // On failure, no made view is awoken.
    if (!build.m_errors.empty())
        return makeError(2, "Layout " + std::string(name) + ": " + build.m_errors.front(), "kit.ui.layout");
    for (auto& view : build.m_made)
        view->awakeFromNib();
    return std::move(build.m_topLevel);
}

std::shared_ptr<View> LayoutFactory::loadLastView(std::string_view name, const std::shared_ptr<Object>& owner)
{
    auto objects = load(name, owner);
    if (!objects)
        return nullptr;
    auto& list = objects.value();
    // Walks the list backwards, so top-level objects [controller, viewA, viewB] give viewB.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (auto view = std::dynamic_pointer_cast<View>(*it))
            return view;
    }
    return nullptr;
}

}
