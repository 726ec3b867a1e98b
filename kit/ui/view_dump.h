#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kit::ui {

class View;

// The text a view shows: a label's text, a button's current title, a text field's or text
// view's text (a secure field shows one '*' per character). nullopt for views without text.
std::optional<std::string> displayedText(const View& view);

// The tree under `root` as indented text, one view a line, two spaces per level:
//   ClassName (x, y, w, h) #identifier "text" hidden disabled selected on editing offset (x, y)
// where each mark after the frame shows only when it applies ("disabled": a disabled control;
// "on": a switch that is on; "editing": an editing table or cell; "offset": a scrolled scroll
// view). The children of a hidden view, and a button's own title label and image view, are
// left out. Numbers print without trailing zeros. A navigation bar adds ` title "…"` (its top
// item's) and ` back "…"` (the back button it shows); the view of a presented alert
// controller prints as
//   AlertController (x, y, w, h) "title" "message" [sheet] ["action", "action" disabled, ...]
// ("sheet" for an action sheet).
std::string dumpViewTree(const std::shared_ptr<View>& root);

// The key window's tree, laid out first, then one line per visible alert ("AlertView "title" "message"
// ["button", ...]"). Empty when there is no key window.
std::string dumpKeyWindow();

}
