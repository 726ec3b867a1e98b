/*
 * Renders a view tree as indented text, one line per view, so a screen's contents can be read and
 * compared as a string. dump() walks the tree depth first: it writes each view's class name and
 * frame, then the marks it finds by casting the view to the concrete control types, then recurses
 * into the children of views that are not hidden. dumpViewTree() starts that walk at depth zero.
 * dumpKeyWindow() lays out the key window, dumps it, and appends one line per visible alert view.
 */
#include "kit/ui/view_dump.h"

#include <cmath>
#include <cstdio>

#include "kit/ui/alert_controller.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/scroll_view.h"
#include "kit/ui/switch.h"
#include "kit/ui/table_view.h"
#include "kit/ui/table_view_cell.h"
#include "kit/ui/text_field.h"
#include "kit/ui/text_view.h"
#include "kit/ui/window.h"

namespace kit::ui {

namespace {

// Whole values below 1e15 print with no decimals; any other value prints with two decimals and is
// then trimmed. For example, 12.5 becomes "12.50" and then "12.5", and 3.004 becomes "3.00" and
// then "3".
std::string number(double value)
{
    if (value == 0)
        return "0"; // also for -0
    char buffer[32];
    if (std::floor(value) == value && std::abs(value) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text = buffer;
    // Trimming is done only when there is a decimal point, so the zeros of a whole number such as
    // "100" are kept.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

// Escapes quotes, backslashes, newlines, carriage returns and tabs so a value never breaks its
// line; every other byte, UTF-8 included, is copied as it is.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): the two bytes of "é" count
// as one.
std::size_t codePoints(const std::string& text)
{
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

// An alert controller's line: its title, message and actions, a disabled action marked.
std::string alertControllerMarks(const AlertController& alert)
{
    std::string out = " ";
    out += quoted(alert.title().value_or(""));
    out += ' ';
    out += quoted(alert.message().value_or(""));
    if (alert.preferredStyle() == AlertController::Style::ActionSheet)
        out += " sheet";
    out += " [";
    // first keeps the comma off the first action.
    bool first = true;
    for (auto& action : alert.actions()) {
        out += (first ? "" : ", ") + quoted(action->title().value_or(""));
        if (!action->isEnabled())
            out += " disabled";
        first = false;
    }
    return out + "]";
}

void dump(const std::shared_ptr<View>& view, int depth, std::string& out)
{
    Rect f = view->frame();
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    // A view owned by an alert controller prints as "AlertController" instead of its own class
    // name, and its line then carries the alert's title, message and actions.
    auto alert = std::dynamic_pointer_cast<AlertController>(view->owningController());
    out += (alert ? std::string("AlertController") : view->className()) + " (" + number(f.x()) + ", " + number(f.y()) + ", "
        + number(f.width()) + ", " + number(f.height()) + ")";
    if (alert)
        out += alertControllerMarks(*alert);
    if (auto* bar = dynamic_cast<NavigationBar*>(view.get())) {
        if (auto top = bar->topItem(); top && top->title())
            out += " title " + quoted(*top->title());
        if (auto back = bar->backButtonTitle())
            out += " back " + quoted(*back);
    }
    if (!view->accessibilityIdentifier().empty())
        out.append(" #").append(view->accessibilityIdentifier());
    if (auto text = displayedText(*view))
        out.append(" ").append(quoted(*text));
    if (view->isHidden())
        out += " hidden";
    // Selection and editing are gathered from several casts so each mark prints at most once. For
    // a cell, the cell's own state replaces whatever the control check found.
    bool selected = false;
    bool editing = false;
    if (auto* control = dynamic_cast<Control*>(view.get())) {
        selected = control->isSelected();
        if (!control->isEnabled())
            out += " disabled";
    }
    if (auto* cell = dynamic_cast<TableViewCell*>(view.get())) {
        selected = cell->isSelected();
        editing = cell->isEditing();
    }
    if (selected)
        out += " selected";
    if (auto* toggle = dynamic_cast<Switch*>(view.get()); toggle && toggle->isOn())
        out += " on";
    // A table's editing state is written to the same flag a cell uses, so both print as the single
    // "editing" mark.
    if (auto* table = dynamic_cast<TableView*>(view.get()))
        editing = table->isEditing();
    if (editing)
        out += " editing";
    if (auto* scroll = dynamic_cast<ScrollView*>(view.get())) {
        Point offset = scroll->contentOffset();
        // The offset appears only once the view has scrolled away from the origin.
        if (offset != Point {})
            out += " offset (" + number(offset.x) + ", " + number(offset.y) + ")";
    }
    out += '\n';
    // A hidden view still gets its own line, but nothing under it is printed.
    if (view->isHidden())
        return;
    auto* button = dynamic_cast<Button*>(view.get());
    for (auto& child : view->subviews()) {
        // A button's line already shows its title; its own label and image view add nothing.
        if (button && (child == button->titleLabel() || child == button->imageView()))
            continue;
        dump(child, depth + 1, out);
    }
}

}

// Checks the text-bearing types in turn, and the first match wins. A secure field returns one '*'
// per code point rather than per byte, so "é" masks to a single star.
std::optional<std::string> displayedText(const View& view)
{
    if (auto* label = dynamic_cast<const Label*>(&view))
        return label->text();
    if (auto* button = dynamic_cast<const Button*>(&view))
        return button->currentTitle();
    if (auto* field = dynamic_cast<const TextField*>(&view)) {
        if (field->isSecureTextEntry())
            return std::string(codePoints(field->text()), '*');
        return field->text();
    }
    if (auto* textView = dynamic_cast<const TextView*>(&view))
        return textView->text();
    return std::nullopt;
}

std::string dumpViewTree(const std::shared_ptr<View>& root)
{
    std::string out;
    // A null root yields an empty string.
    if (root)
        dump(root, 0, out);
    return out;
}

std::string dumpKeyWindow()
{
    auto window = Application::shared().keyWindow();
    if (!window)
        return {};
    window->layoutIfNeeded(); // as a screen is laid out before it shows
    std::string out = dumpViewTree(window);
    // Each visible alert view gets its own unindented line after the tree, with its buttons listed
    // by index and a missing title printed as "".
    for (auto& alert : AlertView::visibleAlerts()) {
        out += "AlertView " + quoted(alert->title().value_or("")) + " " + quoted(alert->message().value_or("")) + " [";
        for (long long i = 0; i < alert->numberOfButtons(); ++i)
            out += (i ? ", " : "") + quoted(alert->buttonTitleAtIndex(i).value_or(""));
        out += "]\n";
    }
    return out;
}

}
