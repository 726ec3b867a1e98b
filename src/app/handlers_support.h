#pragma once

#include <memory>
#include <string_view>

#include "kit/foundation/value.h"

namespace kit::ui {
class NavigationController;
class ViewController;
}

// What the file-list, preview and search handlers share. Private to those handlers.
namespace HVHandlers {

void registerListingHandlers();
void registerPreviewHandlers();
void registerSearchHandlers();

// Performs a selector of several arguments on `target`; they travel as one array. Nothing
// when there is no target.
kit::Value performWithArguments(const std::shared_ptr<kit::Object>& target, std::string_view selector,
    kit::Array arguments);

// The navigation controller a value holds: itself, or the one a screen sits in.
std::shared_ptr<kit::ui::NavigationController> navigationControllerOf(const kit::Value& value);

// Makes the screen registered under `className`, loading its view from `nibName` when given.
// nullptr (and a log line) when no screen of that name is registered yet.
std::shared_ptr<kit::ui::ViewController> makeScreen(std::string_view className, std::string_view nibName = {});

// Shows `screen` in the shared popover, centred over the main window's main view, without
// an arrow, after dismissing and clearing the popover shown before.
void presentInCentredPopover(const std::shared_ptr<kit::ui::ViewController>& screen);

}
