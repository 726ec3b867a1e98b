/*
 * Checks the shared widgets. HVPopoverController is a single shared instance that only Clear
 * replaces; the tests also cover presenting it from a rectangle, the "current" slot of HVAlertView
 * with each alert answering its own block, cancelling an alert, and the reuse identifiers and
 * creation hooks of HVBaseTableViewCell. TearDown dismisses and clears the shared popover and
 * dismisses every visible alert, so no shared state carries over into the next test.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/widgets/hv_alert_view.h"
#include "core/widgets/hv_base_table_view_cell.h"
#include "core/widgets/hv_drop_down_list_menu.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/popover.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"

namespace {

class SharedWidgets : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        window = kit::ui::Window::create();
        window->setRootViewController(kit::ui::ViewController::create());
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
        HVPopoverController::Clear();
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        kit::RunLoop::main().runUntilIdle();
        KitTest::TearDown();
    }

    std::shared_ptr<kit::ui::Window> window;
};

// Counts dismissals and returns true for each.
class RecordingPopoverDelegate : public kit::ui::PopoverDelegate {
public:
    int dismissals = 0;
    bool popoverDidDismiss(kit::ui::Popover&) override
    {
        ++dismissals;
        return true;
    }
};

// create, copy and mutableCopy all return the shared instance rather than a new one. Clear
// detaches the old instance's delegate, and the next request builds a fresh instance with no
// content.
TEST_F(SharedWidgets, EveryWayOfAskingForAPopoverGivesTheSharedOneUntilItIsCleared)
{
    auto shared = HVPopoverController::popoverController();
    EXPECT_EQ(HVPopoverController::create(), shared);
    EXPECT_EQ(shared->copy(), shared);
    EXPECT_EQ(shared->mutableCopy(), shared);
    EXPECT_EQ(shared->contentViewController(), nullptr);

    auto delegate = std::make_shared<RecordingPopoverDelegate>();
    shared->setDelegate(delegate);
    HVPopoverController::Clear();
    auto fresh = HVPopoverController::popoverController();
    EXPECT_NE(fresh, shared);
    EXPECT_EQ(fresh->contentViewController(), nullptr);
    EXPECT_EQ(shared->delegate(), nullptr); // the old one tells nobody any more
}

// A content size set before presenting is kept. The anchor view's own bounds serve as the
// rectangle. A tap outside the popover dismisses it and tells the delegate once.
TEST_F(SharedWidgets, PopoverShowsItsContentFromTheRectangleWithTheSizeGivenBefore)
{
    auto anchor = kit::ui::View::create(kit::Rect(100, 100, 50, 30));
    window->rootViewController()->view()->addSubview(anchor);
    auto content = kit::ui::ViewController::create();
    auto delegate = std::make_shared<RecordingPopoverDelegate>();

    HVPopoverController::Clear();
    auto popover = HVPopoverController::popoverController();
    popover->setDelegate(delegate);
    popover->setPopoverContentSize(kit::Size { 300, 200 }, false);
    popover->popViewController(content, anchor->bounds(), anchor, kit::ui::PopoverArrowDirection::Up, true);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->contentViewController(), content);
    EXPECT_EQ(popover->popoverContentSize(), (kit::Size { 300, 200 }));
    EXPECT_EQ(popover->popover()->presentingView(), anchor);

    EXPECT_TRUE(kit::testing::tapOutsidePopover());
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(delegate->dismissals, 1);
}

// showWithTitle fills the current slot, with the cancel title at index 0 and the other at index 1.
// A second alert takes the slot, yet the first stays alive while it is on screen. Only the front
// alert's buttons can be pressed, so "No" answers the second with 0 before "Delete" answers the
// first with 1.
TEST_F(SharedWidgets, AnOlderAlertStillOnScreenAnswersItsOwnBlockAfterANewerOneTookTheSlot)
{
    std::vector<std::string> taps;
    HVAlertView::showWithTitle(std::string("Message"), std::string("Delete it?"), std::string("Cancel"), std::string("Delete"),
        [&](std::int32_t index) { taps.push_back("first:" + std::to_string(index)); });
    std::weak_ptr<HVAlertView> first = HVAlertView::current();
    auto firstAlert = first.lock()->mAlertView();
    ASSERT_EQ(firstAlert->numberOfButtons(), 2);
    EXPECT_EQ(firstAlert->buttonTitleAtIndex(0), kit::Text("Cancel"));
    EXPECT_EQ(firstAlert->buttonTitleAtIndex(1), kit::Text("Delete"));

    // Nothing but the screen holds the first alert once the second takes the slot.
    HVAlertView::showWithTitle(std::string("Message"), std::string("Rename?"), std::string("No"), std::nullopt,
        [&](std::int32_t index) { taps.push_back("second:" + std::to_string(index)); });
    std::weak_ptr<HVAlertView> second = HVAlertView::current();
    EXPECT_NE(second.lock(), first.lock());
    EXPECT_EQ(second.lock()->mAlertView()->numberOfButtons(), 1);
    ASSERT_FALSE(first.expired());

    // The user answers the front alert, then the one that was behind it.
    EXPECT_FALSE(kit::testing::pressAlertButton("Delete")); // not on the front alert
    EXPECT_TRUE(kit::testing::pressAlertButton("No"));
    EXPECT_TRUE(kit::testing::pressAlertButton("Delete"));
    EXPECT_EQ(taps, (std::vector<std::string> { "second:0", "first:1" }));

    EXPECT_TRUE(first.expired()); // gone once it left the screen
    EXPECT_FALSE(second.expired()); // the newest stays in the slot
}

// cancel hides the alert without calling its block with any index.
TEST_F(SharedWidgets, CancelledAlertTellsItsBlockNothing)
{
    int calls = 0;
    auto alert = HVAlertView::create(std::string("Message"), std::string("Wait"), std::string("determine"), std::nullopt);
    alert->show([&](std::int32_t) { ++calls; });
    EXPECT_TRUE(alert->mAlertView()->isVisible());
    alert->cancel();
    EXPECT_FALSE(alert->mAlertView()->isVisible());
    EXPECT_EQ(calls, 0);
}

// Records the order in which the base cell calls its two hooks.
class PlainCell : public HVBaseTableViewCell {
public:
    static constexpr std::string_view kClassName = "PlainCell";
    std::string className() const override { return std::string(kClassName); }
    std::vector<std::string> calls;
    void prepare() override { calls.push_back("prepare"); }
    void placeSubViews() override { calls.push_back("place"); }
};

// The reuse identifier is the class name followed by "ReuseIdentifier", and it follows overrides
// of className. Creating a cell runs prepare before placeSubViews. The base height for an empty
// value is 0.
TEST(SharedCells, ReuseIdentifierNamesTheCellClassAndHooksRunAtCreation)
{
    EXPECT_EQ(HVBaseTableViewCell::reuseIdentifierOf<HVBaseTableViewCell>(), "HVBaseTableViewCellReuseIdentifier");
    EXPECT_EQ(HVBaseTableViewCell::reuseIdentifierOf<PlainCell>(), "PlainCellReuseIdentifier");
    EXPECT_EQ(HVBaseTableViewCell::reuseIdentifierOf<HVDropDownListMenuItemTableViewCell>(),
        "HVDropDownListMenuItemTableViewCellReuseIdentifier");
    auto cell = kit::ui::makeCell<PlainCell>(kit::ui::TableViewCellStyle::Default, "x");
    EXPECT_EQ(cell->calls, (std::vector<std::string> { "prepare", "place" }));
    EXPECT_EQ(HVBaseTableViewCell::heightForCellWithObj(kit::Value()), 0);
}

}
