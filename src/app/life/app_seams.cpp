#include "app/life/app_seams.h"

#include <string>

#include "kit/foundation/class_registry.h"

HVAppSeams& HVAppSeams::shared()
{
    static auto* seams = new HVAppSeams;
    return *seams;
}

void HVAppSeams::reset()
{
    shared() = HVAppSeams {};
}

std::shared_ptr<kit::Object> hvSharedInstance(std::string_view className, std::string_view accessor)
{
    return kit::ClassRegistry::create(std::string(className) + "." + std::string(accessor));
}
