#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/view.h"

namespace kit::ui {
class AlertController;
class NavigationController;
class ScrollView;
class TableView;
class TextField;
class TextView;
}

// Drives screens in tests as a person would: finds views, taps, types, selects and swipes
// rows, drags scroll views, answers alerts and popovers. Searches start at the key window
// (or at `root`) and go depth first in subview order; they include hidden views, while
// touches reach only views that are visible and take touches.
namespace kit::testing {

std::shared_ptr<ui::View> findViewByIdentifier(const std::string& identifier, const std::shared_ptr<ui::View>& root = nullptr);
// The first view showing exactly `text` (see ui::displayedText).
std::shared_ptr<ui::View> findViewByText(const std::string& text, const std::shared_ptr<ui::View>& root = nullptr);
// Views whose className() is `className`.
std::vector<std::shared_ptr<ui::View>> findViewsByClass(const std::string& className, const std::shared_ptr<ui::View>& root = nullptr);
// Views of C++ type T (subclasses included).
template<typename T>
std::vector<std::shared_ptr<T>> findViews(const std::shared_ptr<ui::View>& root = nullptr);

// A tap at the view's centre: a control takes it itself, else the tap recognisers of the view
// and its ancestors, else the touch goes to the view (a touch on a table's cell taps its row).
// `taps` taps in quick succession (2: a double tap) reach the recognisers that ask for that
// many. False when the view cannot be touched or nothing took the tap.
bool tap(const std::shared_ptr<ui::View>& view, int taps = 1);

// A tap at `point` of the key window (or of `window`), as a finger lands there: the view that
// hit-testing finds takes it (hidden views, views of alpha 0 and views that take no touches
// are passed through, with their subviews). A control takes it itself, else tap recognisers,
// else the touch goes to that view and up its responder chain. Answers whether anything took
// it: false when no view is there, when only the window itself is, or when a disabled control
// is hit.
bool tapAt(Point point, const std::shared_ptr<ui::View>& window = nullptr);
// The view a touch at `point` of the key window (or `window`) reaches; nullptr when none.
std::shared_ptr<ui::View> viewAtPoint(Point point, const std::shared_ptr<ui::View>& window = nullptr);

void typeText(const std::shared_ptr<ui::TextField>& field, std::string_view text);
// Types into a text view (a return is "\n"); nothing when it is not editable or cannot be reached.
void typeText(const std::shared_ptr<ui::TextView>& view, std::string_view text);
void pressReturn(const std::shared_ptr<ui::TextField>& field);
void clearText(const std::shared_ptr<ui::TextField>& field);

// The user selects a row that is not selected (scrolling it into view first), or deselects a
// selected one; the delegate is told. False when nothing changed.
bool selectRow(const std::shared_ptr<ui::TableView>& table, IndexPath path);
bool deselectRow(const std::shared_ptr<ui::TableView>& table, IndexPath path);
// A horizontal pan of `dx` points on the row's cell, in four equal steps, then let go. The
// row's own recognisers and the table's compete (a table row offers swipe-to-delete when
// nothing else takes a leftward swipe). Answers the recognisers that began.
std::vector<std::shared_ptr<ui::GestureRecognizer>> swipeRow(const std::shared_ptr<ui::TableView>& table, IndexPath path, double dx);
// Taps the delete button that a swipe uncovered.
bool tapDeleteButton(const std::shared_ptr<ui::TableView>& table);

// Drags the content to `offset` and, when `release`, lets go (a flick when `decelerate`).
// False when the scroll view does not scroll.
bool dragScrollView(const std::shared_ptr<ui::ScrollView>& scrollView, Point offset, bool release = true, bool decelerate = false);
void releaseScrollView(const std::shared_ptr<ui::ScrollView>& scrollView, bool decelerate = false);
// A pan on `view` through `path` (movements from its centre), as ui::performPan.
std::vector<std::shared_ptr<ui::GestureRecognizer>> pan(const std::shared_ptr<ui::View>& view, const std::vector<Point>& path,
    int touches = 1, bool cancel = false);

// Taps button `index` of the front alert: the most recent visible alert view, else the alert
// controller presented on top in the key window.
bool pressAlertButton(long long index);
// Taps the front alert's button (or enabled action) titled `title`; false when the front alert
// has none, even if an alert behind it has one.
bool pressAlertButton(std::string_view title);
// The alert controllers presented in the key window, front-most last.
std::vector<std::shared_ptr<ui::AlertController>> presentedAlertControllers();

// Taps the back button the navigation bar shows for the top screen (see
// NavigationBar::backButtonTitle); false when it shows none.
bool pressBackButton(const std::shared_ptr<ui::NavigationController>& navigation);
// Taps outside the most recently shown popover.
bool tapOutsidePopover();

// The key window as indented text, with its visible alerts and presented alert controllers
// (ui::dumpKeyWindow).
std::string dumpScreen();

namespace detail {
void collect(const std::shared_ptr<ui::View>& root, const std::function<bool(const std::shared_ptr<ui::View>&)>& visit);
std::shared_ptr<ui::View> rootOrKeyWindow(const std::shared_ptr<ui::View>& root);
}

template<typename T>
std::vector<std::shared_ptr<T>> findViews(const std::shared_ptr<ui::View>& root)
{
    std::vector<std::shared_ptr<T>> found;
    detail::collect(detail::rootOrKeyWindow(root), [&](const std::shared_ptr<ui::View>& view) {
        if (auto typed = std::dynamic_pointer_cast<T>(view))
            found.push_back(std::move(typed));
        return false;
    });
    return found;
}

}
