/*
 * Exercises the modal UI pieces: AlertView button numbering, taps and delegate calls;
 * AlertController actions presented from a view controller; and Popover presentation and outside
 * taps. The delegate classes log each callback along with whether the control was still visible.
 * That lets the test check the order of will and did around the moment of hiding. Shown alerts and
 * popovers stay alive through the visibleAlerts and visiblePopovers registries after the test
 * drops its own pointer.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/testing/testing.h"
#include "kit/ui/alert_controller.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/popover.h"
#include "kit/ui/window.h"

namespace {

using kit::testing::pumpUntil;
using kit::ui::AlertView;

class UiAlert : public kit::testing::KitTest { };

// Logs each delegate callback with its button index, marking whether the alert was still visible
// at that moment.
class AlertLog : public kit::ui::AlertViewDelegate {
public:
    std::vector<std::string> log;
    bool alertViewClickedButtonAtIndex(AlertView&, long long index) override
    {
        log.push_back("clicked " + std::to_string(index));
        return true;
    }
    bool alertViewWillDismissWithButtonIndex(AlertView& alert, long long index) override
    {
        log.push_back("will " + std::to_string(index) + (alert.isVisible() ? " visible" : ""));
        return true;
    }
    bool alertViewDidDismissWithButtonIndex(AlertView& alert, long long index) override
    {
        log.push_back("did " + std::to_string(index) + (alert.isVisible() ? " visible" : ""));
        return true;
    }
};

TEST_F(UiAlert, ButtonIndicesPutTheCancelButtonFirst)
{
    struct Case {
        kit::Text cancel;
        std::vector<std::string> others;
        long long count;
        long long cancelIndex;
        long long firstOther;
        kit::Text titleOfOne;
    };
    // The cancel button, when given, takes index 0 and the others follow. Without one, the others
    // start at 0 and cancelButtonIndex is -1; with no others, firstOtherButtonIndex is -1. Index 1
    // is OK when there is a cancel button and Retry when there is not, and it has no title when
    // fewer than two buttons exist.
    const std::vector<Case> cases {
        { "Cancel", { "OK", "Retry" }, 3, 0, 1, "OK" },
        { std::nullopt, { "OK", "Retry" }, 2, -1, 0, "Retry" },
        { "Close", {}, 1, 0, -1, std::nullopt },
        { std::nullopt, {}, 0, -1, -1, std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto alert = AlertView::create("Title", std::nullopt, {}, c.cancel, c.others);
        EXPECT_EQ(alert->numberOfButtons(), c.count);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
        EXPECT_EQ(alert->buttonTitleAtIndex(1), c.titleOfOne);
    }
}

TEST_F(UiAlert, TappingAButtonTellsTheDelegateAndDismisses)
{
    auto delegate = std::make_shared<AlertLog>();
    {
        auto alert = AlertView::create("Delete?", "It cannot be undone", delegate, "Cancel", { "Delete" });
        alert->setTag(12);
        alert->show();
    } // a shown alert stays until dismissed
    auto visible = AlertView::visibleAlerts();
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0]->tag(), 12);
    EXPECT_EQ(visible[0]->message(), "It cannot be undone");
    // Only indices 0 and 1 exist, so tapping 2 is refused and nothing is logged.
    EXPECT_FALSE(visible[0]->tapButton(2));
    EXPECT_TRUE(visible[0]->tapButton(1));
    // The click comes first, then will-dismiss while the alert is still visible, then did-dismiss
    // once it is hidden.
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "clicked 1", "will 1 visible", "did 1" }));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    // A dismissed alert refuses further taps.
    EXPECT_FALSE(visible[0]->tapButton(0));
}

TEST_F(UiAlert, AlertsWithoutButtonsAreDismissedByCodeWithoutAClick)
{
    auto delegate = std::make_shared<AlertLog>();
    // With no cancel button and no others, the alert has no buttons at all.
    auto alert = AlertView::create("Loading", std::nullopt, delegate, std::nullopt);
    alert->show();
    EXPECT_TRUE(alert->isVisible());
    // Dismissing by code skips the click callback, even with index 0, which names no button here.
    alert->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "will 0 visible", "did 0" }));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(UiAlert, AlertControllerActionDismissesThenRunsItsHandler)
{
    auto window = kit::ui::Window::create();
    auto root = kit::ui::ViewController::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    auto alert = kit::ui::AlertController::create("Sign out?", "", kit::ui::AlertController::Style::Alert);
    std::vector<std::string> log;
    alert->addAction(kit::ui::AlertAction::create("Cancel", kit::ui::AlertAction::Style::Cancel));
    // The handler reaches root through a weak pointer, so the action holding the handler does not
    // keep root alive. It logs whether root still had something presented when it ran.
    alert->addAction(kit::ui::AlertAction::create("Sign out", kit::ui::AlertAction::Style::Destructive,
        [&, weakRoot = std::weak_ptr<kit::ui::ViewController>(root)](const std::shared_ptr<kit::ui::AlertAction>& action) {
            log.push_back(*action->title() + (weakRoot.lock()->presentedViewController() ? " while shown" : ""));
        }));
    root->presentViewController(alert, true);
    EXPECT_EQ(root->presentedViewController(), alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_FALSE(alert->tapAction(5));
    // With two actions, index 5 is refused; index 1 is the destructive one.
    EXPECT_TRUE(alert->tapAction(1));
    // The handler saw no presented controller, so dismissal finishes before the handler runs.
    EXPECT_EQ(log, std::vector<std::string> { "Sign out" });
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// Lets the test refuse or allow outside dismissal, and logs the should/did sequence along with
// visibility at did.
class PopoverLog : public kit::ui::PopoverDelegate {
public:
    std::vector<std::string> log;
    bool allow = true;
    std::optional<bool> popoverShouldDismiss(kit::ui::Popover&) override
    {
        log.push_back("should");
        return allow;
    }
    bool popoverDidDismiss(kit::ui::Popover& popover) override
    {
        log.push_back(popover.isVisible() ? "did while visible" : "did");
        return true;
    }
};

TEST_F(UiAlert, PopoverDismissedFromOutsideTellsItsDelegate)
{
    auto window = kit::ui::Window::create();
    auto root = kit::ui::ViewController::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto anchor = kit::ui::View::create(kit::Rect(100, 100, 200, 50));
    root->view()->addSubview(anchor);

    auto content = kit::ui::ViewController::create();
    content->setPreferredContentSize({ 300, 200 });
    auto delegate = std::make_shared<PopoverLog>();
    // The test's own popover pointer ends with the block; a weak pointer then shows that
    // presentation alone keeps the popover alive.
    std::weak_ptr<kit::ui::Popover> weakPopover;
    {
        auto popover = kit::ui::Popover::create(content);
        popover->setDelegate(delegate);
        popover->presentFromRect(anchor->bounds(), anchor, kit::ui::PopoverArrowDirection::Up, true);
        weakPopover = popover;
    }
    auto popover = weakPopover.lock();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(popover->popoverContentSize(), (kit::Size { 300, 200 }));
    // The anchor spans x 100 to 300 and ends at y 150. A 300-wide popover centred on x 200 starts
    // at x 50, and with the arrow pointing up it begins at the anchor's bottom, y 150.
    EXPECT_EQ(popover->frameInWindow(), kit::Rect(50, 150, 300, 200)); // under the anchor
    EXPECT_EQ(content->view()->window(), window);

    delegate->allow = false;
    // While the delegate refuses, an outside tap returns false and leaves the popover shown. did
    // is logged only after an allowed dismissal, and the popover is no longer visible by then.
    EXPECT_FALSE(popover->tapOutside());
    EXPECT_TRUE(popover->isVisible());
    delegate->allow = true;
    EXPECT_TRUE(popover->tapOutside());
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "should", "should", "did" }));
    EXPECT_FALSE(content->isVisible());
    EXPECT_EQ(content->view()->superview(), nullptr);
    EXPECT_TRUE(kit::ui::Popover::visiblePopovers().empty());

    // Dismissed by the program: the delegate hears nothing.
    popover->presentFromRect(anchor->bounds(), anchor, kit::ui::PopoverArrowDirection::Left, false);
    popover->dismiss(false);
    EXPECT_EQ(delegate->log.size(), 3u);
    popover.reset();
    // Once the popover is dismissed and the test lets go of it, nothing else holds it.
    EXPECT_TRUE(weakPopover.expired());
}

}
