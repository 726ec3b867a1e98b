/*
 * Holds the one process-wide HVAppSeams, names the hooks still left empty, and reaches the
 * singletons of higher layers by name through the class registry.
 */
#include "app/life/app_seams.h"

#include <string>
#include <utility>

#include "kit/foundation/class_registry.h"

HVAppSeams& HVAppSeams::shared()
{
    // Created on the first call and never destroyed, so the reference stays valid even during
    // static destruction.
    static auto* seams = new HVAppSeams;
    return *seams;
}

std::vector<std::string> HVAppSeams::emptyHooks() const
{
    std::vector<std::string> names;
    // Each hook counts as filled when its std::function converts to true. The table's order sets
    // the order of the names: with only shareManager and clearUserSession empty, the result is
    // {"shareManager", "clearUserSession"}.
    const std::pair<bool, const char*> hooks[] = {
        { static_cast<bool>(handleLaunching), "handleLaunching" },
        { static_cast<bool>(checkNewVersion), "checkNewVersion" },
        { static_cast<bool>(shareManager), "shareManager" },
        { static_cast<bool>(clearUserSession), "clearUserSession" },
        { static_cast<bool>(pauseAllTransfer), "pauseAllTransfer" },
        { static_cast<bool>(selectImageForNote), "selectImageForNote" },
    };
    for (const auto& [filled, name] : hooks) {
        if (!filled)
            names.emplace_back(name);
    }
    return names;
}

void HVAppSeams::reset()
{
    // Assigns a default value over the shared instance instead of replacing it, so references
    // taken earlier stay valid and then see only empty hooks.
    shared() = HVAppSeams {};
}

std::shared_ptr<kit::Object> hvSharedInstance(std::string_view className, std::string_view accessor)
{
    // Joins the two names with a dot: "HVTransformView" and "transformViewInstance" give the key
    // "HVTransformView.transformViewInstance".
    return kit::ClassRegistry::create(std::string(className) + "." + std::string(accessor));
}
