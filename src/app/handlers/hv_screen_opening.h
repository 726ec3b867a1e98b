#pragma once

#include <memory>
#include <string_view>

#include "kit/foundation/value.h"

namespace kit::ui {
class ViewController;
}

// How the handlers of named actions open a screen by name: the request dictionary names the
// screen's class ("viewControllerName") and layout ("viewNibName"); the screen is made, given
// the parameters (OnNavigateFrom), the callback screen (SetParentViewController) and the answer
// route (setParentSEL, or setParentBlock with no operation), then presented in one of these
// ways.
namespace HVScreenOpening {

enum class Presentation {
    // In the shared popover, from the centre of the main window's main view, no arrow.
    CentredPopover,
    // In the shared popover, from the parameters' "rect" of their "view", arrow to the left.
    AnchoredPopover,
    // Modal over the current context, presented by the callback screen.
    ModalCurrentContext,
    // A form sheet holding a navigation controller with a hidden bar, presented by the file
    // list in front.
    FormSheetInNavigation,
    // A navigation controller with a hidden bar over the current context, 324 points wide and
    // the screen's height, presented by the callback screen without animation.
    PageOverCurrentContext,
};

// The screen registered under `className`, its view loaded from `nibName` when given; nullptr
// (and a log line) when no screen of that name is registered yet.
std::shared_ptr<kit::ui::ViewController> makeScreen(std::string_view className, std::string_view nibName = {});

// The screen the request names, with its parameters, parent and answer route; nullptr when no
// class of that name is registered.
std::shared_ptr<kit::ui::ViewController> makeScreen(const kit::Dict& request);

// Presents `screen`. False when the presentation has no anchor to present from (no main
// window, no file list, no callback screen, no anchor view).
bool present(const std::shared_ptr<kit::ui::ViewController>& screen, Presentation presentation, const kit::Dict& request);

// makeScreen, then present; the screen, or nullptr when it could not be made or shown.
std::shared_ptr<kit::ui::ViewController> openScreen(const kit::Dict& request, Presentation presentation);

}
