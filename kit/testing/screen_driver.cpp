/*
 * Test helpers that act on the screen as a user would. The searches share detail::collect:
 * rootOrKeyWindow picks where to start and walk visits views parent before children, stopping as
 * soon as the visitor answers true, so single-view finders answer true on their first match and
 * list finders always answer false to see the whole tree. Touch helpers check ui::touchTarget,
 * hand the gesture to the ui perform functions and turn the outcome into a yes or no. Alert
 * helpers look at visible alert views first and fall back to alert controllers presented in the
 * key window.
 */
#include "kit/testing/screen_driver.h"

#include <algorithm>
#include <functional>

#include "kit/ui/alert_controller.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/popover.h"
#include "kit/ui/scroll_view.h"
#include "kit/ui/table_view.h"
#include "kit/ui/text_field.h"
#include "kit/ui/text_view.h"
#include "kit/ui/view_dump.h"
#include "kit/ui/window.h"

namespace kit::testing {

namespace detail {

std::shared_ptr<ui::View> rootOrKeyWindow(const std::shared_ptr<ui::View>& root)
{
    // The key window may be null too; collect then visits nothing and the finders answer empty.
    if (root)
        return root;
    return ui::Application::shared().keyWindow();
}

// Visits depth first until `visit` answers true; answers whether it did.
static bool walk(const std::shared_ptr<ui::View>& view, const std::function<bool(const std::shared_ptr<ui::View>&)>& visit)
{
    if (visit(view))
        return true;
    // Iterating over a copy keeps the loop valid when a visit adds or removes subviews; views
    // added during the walk are not visited.
    auto children = view->subviews(); // a visit may change the tree
    for (auto& child : children) {
        if (walk(child, visit))
            return true;
    }
    return false;
}

void collect(const std::shared_ptr<ui::View>& root, const std::function<bool(const std::shared_ptr<ui::View>&)>& visit)
{
    // A null root (no key window) is skipped rather than dereferenced.
    if (root)
        walk(root, visit);
}

}

std::shared_ptr<ui::View> findViewByIdentifier(const std::string& identifier, const std::shared_ptr<ui::View>& root)
{
    std::shared_ptr<ui::View> found;
    // Parents come before their children, so the match found is the first in tree order, an
    // ancestor before any of its matching subviews.
    detail::collect(detail::rootOrKeyWindow(root), [&](const std::shared_ptr<ui::View>& view) {
        if (view->accessibilityIdentifier() != identifier)
            return false;
        found = view;
        return true;
    });
    return found;
}

std::shared_ptr<ui::View> findViewByText(const std::string& text, const std::shared_ptr<ui::View>& root)
{
    std::shared_ptr<ui::View> found;
    detail::collect(detail::rootOrKeyWindow(root), [&](const std::shared_ptr<ui::View>& view) {
        if (ui::displayedText(*view) != text)
            return false;
        found = view;
        return true;
    });
    return found;
}

std::vector<std::shared_ptr<ui::View>> findViewsByClass(const std::string& className, const std::shared_ptr<ui::View>& root)
{
    std::vector<std::shared_ptr<ui::View>> found;
    detail::collect(detail::rootOrKeyWindow(root), [&](const std::shared_ptr<ui::View>& view) {
        if (view->className() == className)
            found.push_back(view);
        return false;
    });
    return found;
}

bool tap(const std::shared_ptr<ui::View>& view, int taps)
{
    if (!ui::touchTarget(view))
        return false;
    auto outcome = ui::performTap(view, taps);
    // A tap counts when a control took it, a recogniser recognised it, or the view is not a
    // control (the touch went to the view); a control that did neither answers false.
    return outcome.handledByControl || !outcome.recognized.empty() || !std::dynamic_pointer_cast<ui::Control>(view);
}

std::shared_ptr<ui::View> viewAtPoint(Point point, const std::shared_ptr<ui::View>& window)
{
    auto root = detail::rootOrKeyWindow(window);
    return root ? root->hitTest(point) : nullptr;
}

bool tapAt(Point point, const std::shared_ptr<ui::View>& window)
{
    auto root = detail::rootOrKeyWindow(window);
    if (!root)
        return false;
    auto outcome = ui::performTapAtPoint(root, point);
    // Nothing was hit at that point.
    if (!outcome.touched)
        return false;
    if (outcome.handledByControl || !outcome.recognized.empty())
        return true;
    // A hit on the root alone, or on a control that took nothing, is not counted as taken.
    return outcome.touched != root && !std::dynamic_pointer_cast<ui::Control>(outcome.touched);
}

void typeText(const std::shared_ptr<ui::TextView>& view, std::string_view text)
{
    if (view)
        view->typeText(text);
}

void typeText(const std::shared_ptr<ui::TextField>& field, std::string_view text)
{
    if (field)
        field->typeText(text);
}

void pressReturn(const std::shared_ptr<ui::TextField>& field)
{
    if (field)
        field->pressReturn();
}

void clearText(const std::shared_ptr<ui::TextField>& field)
{
    if (field)
        field->clearText();
}

bool selectRow(const std::shared_ptr<ui::TableView>& table, IndexPath path)
{
    // Rows outside the section, negative rows included, are refused before anything is touched.
    if (!table || path.row >= table->numberOfRowsInSection(path.section) || path.row < 0)
        return false;
    auto selected = table->indexPathsForSelectedRows();
    // An already selected row is left alone, so a second select answers false instead of toggling
    // it.
    if (std::find(selected.begin(), selected.end(), path) != selected.end())
        return false;
    if (!table->cellForRowAtIndexPath(path))
        table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::None, false);
    return table->tapRow(path);
}

bool deselectRow(const std::shared_ptr<ui::TableView>& table, IndexPath path)
{
    if (!table)
        return false;
    // Whether several rows may be selected depends on editing mode, which has its own setting.
    bool multiple = table->isEditing() ? table->allowsMultipleSelectionDuringEditing() : table->allowsMultipleSelection();
    if (multiple) {
        auto selected = table->indexPathsForSelectedRows();
        // With several selectable rows, a row that is not selected is left alone; only a selected
        // one is tapped.
        if (std::find(selected.begin(), selected.end(), path) == selected.end())
            return false;
        return table->tapRow(path);
    }
    // With single selection the table's own user deselection is used instead of a tap.
    return table->userDeselectRow(path);
}

std::vector<std::shared_ptr<ui::GestureRecognizer>> swipeRow(const std::shared_ptr<ui::TableView>& table, IndexPath path, double dx)
{
    if (!table)
        return {};
    auto cell = table->cellForRowAtIndexPath(path);
    if (!cell) {
        table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::None, false);
        // The cell is looked up again after scrolling; if there is still none, no pan happens and
        // the answer is empty.
        cell = table->cellForRowAtIndexPath(path);
    }
    if (!cell)
        return {};
    std::vector<Point> path4;
    for (int step = 1; step <= 4; ++step)
        path4.push_back({ dx * step / 4, 0 });
    return ui::performPan(cell, path4);
}

bool tapDeleteButton(const std::shared_ptr<ui::TableView>& table)
{
    return table && table->tapDeleteConfirmation();
}

bool dragScrollView(const std::shared_ptr<ui::ScrollView>& scrollView, Point offset, bool release, bool decelerate)
{
    if (!scrollView || !ui::touchTarget(scrollView))
        return false;
    // An ongoing drag is continued, so calls with release false followed by another call move one
    // drag; a drag that cannot begin answers false.
    if (!scrollView->isDragging() && !scrollView->beginDragging())
        return false;
    scrollView->dragTo(offset);
    // Without release the scroll view stays dragging until releaseScrollView or a later call with
    // release.
    if (release)
        scrollView->endDragging(decelerate);
    return true;
}

void releaseScrollView(const std::shared_ptr<ui::ScrollView>& scrollView, bool decelerate)
{
    if (scrollView)
        scrollView->endDragging(decelerate);
}

std::vector<std::shared_ptr<ui::GestureRecognizer>> pan(const std::shared_ptr<ui::View>& view, const std::vector<Point>& path,
    int touches, bool cancel)
{
    return ui::performPan(view, path, touches, cancel);
}

std::vector<std::shared_ptr<ui::AlertController>> presentedAlertControllers()
{
    std::vector<std::shared_ptr<ui::AlertController>> found;
    // A presented controller's view joins the window above what was there, so tree order is
    // presentation order.
    detail::collect(ui::Application::shared().keyWindow(), [&](const std::shared_ptr<ui::View>& view) {
        // Each view is matched by the controller that owns it, so an alert controller is found
        // through its view.
        if (auto alert = std::dynamic_pointer_cast<ui::AlertController>(view->owningController()))
            found.push_back(alert);
        return false;
    });
    return found;
}

bool pressAlertButton(long long index)
{
    auto alerts = ui::AlertView::visibleAlerts();
    // Visible alert views come before alert controllers; the last one is the front-most.
    if (!alerts.empty())
        return alerts.back()->tapButton(index);
    auto controllers = presentedAlertControllers();
    // A negative index is refused before it is cast to an unsigned index.
    return !controllers.empty() && index >= 0 && controllers.back()->tapAction(static_cast<std::size_t>(index));
}

bool pressAlertButton(std::string_view title)
{
    auto alerts = ui::AlertView::visibleAlerts();
    if (!alerts.empty()) {
        auto& front = alerts.back();
        // Only the front alert is searched; with repeated titles the first button wins.
        for (long long i = 0; i < front->numberOfButtons(); ++i) {
            if (front->buttonTitleAtIndex(i) == title)
                return front->tapButton(i);
        }
        return false;
    }
    auto controllers = presentedAlertControllers();
    if (controllers.empty())
        return false;
    auto& actions = controllers.back()->actions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // Disabled actions are passed over, so a disabled action titled `title` gives false unless
        // a later enabled one matches.
        if (actions[i]->title() == title && actions[i]->isEnabled())
            return controllers.back()->tapAction(i);
    }
    return false;
}

bool pressBackButton(const std::shared_ptr<ui::NavigationController>& navigation)
{
    // Nothing happens when the bar is hidden or shows no back title.
    if (!navigation || navigation->isNavigationBarHidden() || !navigation->navigationBar()->backButtonTitle())
        return false;
    // The pop is animated; it answers true when a controller was popped.
    return navigation->popViewController(true) != nullptr;
}

bool tapOutsidePopover()
{
    auto popovers = ui::Popover::visiblePopovers();
    // The last of the visible popovers is taken as the most recently shown.
    return !popovers.empty() && popovers.back()->tapOutside();
}

std::string dumpScreen()
{
    return ui::dumpKeyWindow();
}

}
