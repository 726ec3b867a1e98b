#pragma once

#include <memory>
#include <string_view>

#include "kit/foundation/value.h"

namespace kit::ui {
class NavigationController;
class ViewController;
}

// What the action controller's handlers share. Private to the handlers.
namespace HVHandlers {

void registerListingHandlers();
void registerPreviewHandlers();
void registerSearchHandlers();

// Performs a selector of several arguments on `target`; they travel as one array. Nothing
// when there is no target.
kit::Value performWithArguments(const std::shared_ptr<kit::Object>& target, std::string_view selector,
    kit::Array arguments);

// Answers the request's callback screen ("callbackViewController", "callbackSelName") with
// `result` on a later turn of the main run loop; nothing when the request names none.
void answerCallbackScreen(const kit::Dict& request, kit::Dict result);

// The navigation controller a value holds: itself, or the one a screen sits in.
std::shared_ptr<kit::ui::NavigationController> navigationControllerOf(const kit::Value& value);

}
