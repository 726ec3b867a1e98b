/*
 * Drives HVDropDownListMenu, a list that drops below a target view. The menu covers the whole
 * window with a background that cancels it, lays its table under the target, sizes the table from
 * the row count and the row heights, and reports will/did-dismiss notices and delete requests to
 * an Owner that serves as both data source and delegate. The target sits at (100, 300) in window
 * coordinates, so the table frames checked are window frames starting at y 344. Animations are
 * stepped by finishAnimations under a manual clock, or waited out with pumpUntil otherwise.
 */
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/widgets/hv_drop_down_list_menu.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"

namespace {

using kit::testing::pumpUntil;

// The menu reports a cancel with the sentinel HVDropDownListMenuItemIndexOfCancel rather than a
// row; naming it here keeps the expected logs readable.
std::string indexText(std::uint64_t index)
{
    return index == HVDropDownListMenuItemIndexOfCancel ? "cancel" : std::to_string(index);
}

// Owns a menu, as the sign-in page does: data source and delegate, with a log of the notices.
class Owner : public HVDropDownListMenuDataSource, public HVDropDownListMenuDelegate {
public:
    std::vector<std::string> titles;
    std::vector<std::string> log;
    // When empty, the menu uses its default row height, which the tests show to be 40.
    std::optional<float> height;
    // Indexes past the end give no style, so the menu's own default applies.
    std::vector<std::int32_t> styles;
    bool allowDelete = true;
    // When set, the owner calls dismiss from inside the will-dismiss notice, to test a dismissal
    // started again while one is under way.
    bool closesMenuInWillDismiss = false;

    std::optional<std::uint64_t> numberOfItemsAtDropDownListMenu(HVDropDownListMenu&) override { return titles.size(); }
    std::optional<std::string> dropDownListMenuTitleOfItemAtIndex(HVDropDownListMenu&, std::uint64_t index) override
    {
        // at() throws for a row the menu asks about beyond the titles, so a count and titles that
        // disagree would surface as an error.
        return titles.at(index);
    }
    std::optional<bool> dropDownListMenuShouldDeleteItemAtIndex(HVDropDownListMenu&, std::uint64_t index) override
    {
        log.push_back("should-delete:" + indexText(index));
        return allowDelete;
    }
    bool dropDownListMenuDeleteItemAtIndex(HVDropDownListMenu&, std::uint64_t index) override
    {
        log.push_back("delete:" + indexText(index));
        return true;
    }
    bool dropDownListMenuWillDismissWithItemAtIndex(HVDropDownListMenu& menu, std::uint64_t index) override
    {
        log.push_back("will:" + indexText(index));
        if (closesMenuInWillDismiss)
            menu.dismiss();
        return true;
    }
    bool dropDownListMenuDidDismissWithItemAtIndex(HVDropDownListMenu&, std::uint64_t index) override
    {
        log.push_back("did:" + indexText(index));
        return true;
    }
    std::optional<float> dropDownListMenuHeightForItemAtIndex(HVDropDownListMenu&, std::uint64_t) override { return height; }
    std::optional<std::int32_t> dropDownListMenuStyleForItemAtIndex(HVDropDownListMenu&, std::uint64_t index) override
    {
        if (index < styles.size())
            return styles[index];
        return std::nullopt;
    }
};

class DropDownMenu : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The window is 1024 by 768, and the menu's frame is expected to equal these bounds.
        window = kit::ui::Window::create(kit::Rect(0, 0, 1024, 768));
        window->setRootViewController(kit::ui::ViewController::create());
        window->makeKeyAndVisible();
        // The target sits inside a panel, at (100, 300) of the window.
        auto panel = kit::ui::View::create(kit::Rect(60, 200, 600, 400));
        window->rootViewController()->view()->addSubview(panel);
        target = kit::ui::View::create(kit::Rect(40, 100, 400, 44));
        panel->addSubview(target);
        owner->titles = { "alpha", "beta", "gamma" };
        menu = HVDropDownListMenu::create();
        menu->setDataSource(owner);
        menu->setDelegate(owner);
    }
    // dismiss is harmless when the menu is closed. The wait makes sure the closing animation has
    // taken the menu off the window before the base teardown.
    void TearDown() override
    {
        menu->dismiss();
        kit::RunLoop::main().runUntilIdle();
        pumpUntil([&] { return !menu->superview(); });
        KitTest::TearDown();
    }

    std::shared_ptr<kit::ui::TableViewCell> cellAt(long long row) { return menu->tableView()->cellForRowAtIndexPath({ 0, row }); }
    void finishAnimations()
    {
        // The clock advances by exactly one animation length, and draining the run loop lets
        // completion handlers run, such as the one that removes the menu from the window and sends
        // the did notice.
        kit::Clock::advance(HVDropDownListMenu::kAnimationDuration);
        kit::RunLoop::main().runUntilIdle();
    }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::ui::View> target;
    // Created as a member so SetUp can fill its titles before handing it to the menu.
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::shared_ptr<HVDropDownListMenu> menu;
};

// The list is min(rows, 5) times the row height, at the target's x and width, directly below it.
// For example, 7 rows at the default 40 give 5 * 40 = 200, 2 rows give 80, 0 rows give 0, and 6
// rows at 30 give 5 * 30 = 150.
TEST_F(DropDownMenu, OpensUnderTheTargetShowingAtMostFiveRows)
{
    struct Case {
        std::size_t rows;
        std::optional<float> rowHeight;
        float listHeight;
    };
    const Case cases[] = {
        { 7, std::nullopt, 200 },
        { 2, std::nullopt, 80 },
        { 0, std::nullopt, 0 },
        { 6, 30.0f, 150 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        owner->titles.assign(c.rows, "row");
        owner->height = c.rowHeight;
        menu->showWithTargetView(target);
        EXPECT_TRUE(menu->isShown());
        EXPECT_EQ(menu->superview(), window);
        EXPECT_EQ(menu->frame(), window->bounds());
        EXPECT_FLOAT_EQ(menu->tableDisplayHeight(), c.listHeight);
        EXPECT_EQ(menu->tableView()->frame(), kit::Rect(100, 344, 400, c.listHeight));
        EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), static_cast<long long>(c.rows));
        menu->dismiss();
        EXPECT_TRUE(pumpUntil([&] { return !menu->superview(); }));
    }
}

TEST_F(DropDownMenu, NoticesArriveInOrderForEachWayOfClosing)
{
    useManualClock();
    struct Case {
        const char* name;
        std::function<void()> close;
        std::vector<std::string> atOnce;
        std::vector<std::string> afterAnimation;
    };
    // A row tap and a background tap both send will at once and did after the animation. A dismiss
    // called by the owner sends only will. In every case isShown turns false at once while the
    // menu stays in the window until the animation ends, which leaves the table at alpha 0.
    const Case cases[] = {
        { "row tap", [this] { ASSERT_TRUE(kit::testing::tap(cellAt(1))); }, { "will:1" }, { "will:1", "did:1" } },
        { "background tap", [this] { ASSERT_TRUE(kit::testing::tap(menu->dismissBackgroundView())); },
            { "will:cancel" }, { "will:cancel", "did:cancel" } },
        { "owner dismisses", [this] { menu->dismiss(); }, { "will:cancel" }, { "will:cancel" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner->log.clear();
        menu->showWithTargetView(target);
        finishAnimations();
        ASSERT_TRUE(menu->isShown());
        c.close();
        EXPECT_FALSE(menu->isShown());
        EXPECT_EQ(owner->log, c.atOnce);
        EXPECT_EQ(menu->superview(), window); // still closing
        finishAnimations();
        EXPECT_EQ(owner->log, c.afterAnimation);
        EXPECT_EQ(menu->superview(), nullptr);
        EXPECT_EQ(menu->tableView()->alpha(), 0);
    }
}

// Rows are 40 high from y 344, so row 1 spans 384 to 424. The background is checked at a point far
// from the list, (900, 100), and at (120, 320), which lies inside the target (x 100 to 500, y 300
// to 344). The background wins even over the target.
TEST_F(DropDownMenu, AFingerOnTheWindowPicksTheRowUnderItOrCancelsElsewhere)
{
    useManualClock();
    kit::ui::Animation::clearRecorded();
    menu->showWithTargetView(target);
    // The list grows from nothing: height 0 and alpha 0 to its full height and alpha 1.
    auto records = kit::ui::Animation::recorded();
    ASSERT_EQ(records.size(), 1u);
    auto* alpha = records[0].find(*menu->tableView(), "alpha");
    auto* frame = records[0].find(*menu->tableView(), "frame");
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::get<double>(alpha->from), 0);
    EXPECT_EQ(std::get<double>(alpha->to), 1);
    EXPECT_EQ(std::get<kit::Rect>(frame->from).height(), 0);
    EXPECT_EQ(std::get<kit::Rect>(frame->to), kit::Rect(100, 344, 400, 120));
    finishAnimations();

    // Rows are 40 high from y 344: the second row's middle is at y 404.
    EXPECT_EQ(kit::testing::viewAtPoint({ 150, 404 })->superview(), cellAt(1));
    EXPECT_TRUE(kit::testing::tapAt({ 150, 404 }));
    finishAnimations();
    EXPECT_EQ(owner->log, (std::vector<std::string> { "will:1", "did:1" }));

    // Outside the list the background takes the touch, also over the target it hangs from.
    for (kit::Point point : { kit::Point { 900, 100 }, kit::Point { 120, 320 } }) {
        SCOPED_TRACE(point.x);
        owner->log.clear();
        menu->showWithTargetView(target);
        finishAnimations();
        EXPECT_EQ(kit::testing::viewAtPoint(point), menu->dismissBackgroundView());
        EXPECT_TRUE(kit::testing::tapAt(point));
        finishAnimations();
        EXPECT_EQ(owner->log, (std::vector<std::string> { "will:cancel", "did:cancel" }));
    }
    // Once closed, the finger reaches the screen below again.
    EXPECT_EQ(kit::testing::viewAtPoint({ 120, 320 }), target);
}

// With no rows the table has height 0, so the background is the only thing to tap. pumpUntil waits
// out the animation on the real clock.
TEST_F(DropDownMenu, WithoutRowsATapAnywhereCancelsIt)
{
    owner->titles.clear();
    menu->showWithTargetView(target);
    EXPECT_TRUE(kit::testing::tap(menu->dismissBackgroundView()));
    EXPECT_TRUE(pumpUntil([&] { return owner->log.size() == 2; }));
    EXPECT_EQ(owner->log, (std::vector<std::string> { "will:cancel", "did:cancel" }));
}

// Dismissing a closed menu sends nothing. show() with no target marks the menu shown without
// adding it to the window, and dismissing that sends no notices either. Showing an open menu again
// keeps the table frame and leaves the menu as the window's frontmost subview.
TEST_F(DropDownMenu, RepeatedOpeningAndClosingAndAMissingTargetSendNothing)
{
    menu->dismiss(); // closed already
    EXPECT_TRUE(owner->log.empty());

    menu->show(); // no target: marked shown, nothing displayed
    EXPECT_TRUE(menu->isShown());
    EXPECT_EQ(menu->superview(), nullptr);
    menu->dismiss();
    EXPECT_FALSE(menu->isShown());
    EXPECT_TRUE(owner->log.empty());

    menu->showWithTargetView(target);
    auto table = menu->tableView()->frame();
    menu->show();
    EXPECT_EQ(menu->tableView()->frame(), table);
    EXPECT_EQ(window->subviews().back(), menu);
}

// The owner's dismiss lands while a dismissal is already running. The menu must not start a second
// one, so each notice arrives exactly once.
TEST_F(DropDownMenu, OwnerThatClosesTheMenuInWillDismissGetsEachNoticeOnce)
{
    owner->closesMenuInWillDismiss = true;
    menu->showWithTargetView(target);
    ASSERT_TRUE(kit::testing::tap(cellAt(2)));
    EXPECT_TRUE(pumpUntil([&] { return owner->log.size() >= 2 && !menu->superview(); }));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(owner->log, (std::vector<std::string> { "will:2", "did:2" }));
}

// Row 1 has the delete style. Tapping its button asks should-delete, and only a yes is followed by
// delete. The menu never removes the row or closes itself: the row count changes only after the
// owner drops the title and reloads, leaving 2 * 40 = 80.
TEST_F(DropDownMenu, DeleteButtonAsksTheOwnerAndLeavesTheListOpen)
{
    owner->styles = { HVDropDownListMenuItemStyleDelete, HVDropDownListMenuItemStyleDelete, HVDropDownListMenuItemStyleNormal };
    menu->showWithTargetView(target);
    struct Case {
        bool allow;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        { false, { "should-delete:1" } },
        { true, { "should-delete:1", "delete:1" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allow);
        owner->log.clear();
        owner->allowDelete = c.allow;
        auto cell = std::dynamic_pointer_cast<HVDropDownListMenuItemTableViewCell>(cellAt(1));
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(kit::testing::tap(cell->deleteButton()));
        EXPECT_EQ(owner->log, c.log);
        EXPECT_TRUE(menu->isShown());
        EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 3);
    }
    // The owner forgets the row and reloads.
    owner->titles.erase(owner->titles.begin() + 1);
    menu->reloadData();
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_FLOAT_EQ(menu->tableDisplayHeight(), 80);
}

// Normal rows show the title, delete rows add the delete button, and no-data rows show only the
// no-data label and take no touches. A visible title ends 10 points before the delete button, or
// 10 points before the content's right edge when there is no button.
TEST_F(DropDownMenu, RowStylesShowTheirPartsAndANoDataRowIgnoresTaps)
{
    owner->styles = { HVDropDownListMenuItemStyleNormal, HVDropDownListMenuItemStyleDelete, HVDropDownListMenuItemStyleNoData };
    menu->showWithTargetView(target);
    struct Case {
        long long row;
        bool titleShown;
        bool noDataShown;
        bool deleteShown;
        bool touches;
    };
    const Case cases[] = {
        { 0, true, false, false, true },
        { 1, true, false, true, true },
        { 2, false, true, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        auto cell = std::dynamic_pointer_cast<HVDropDownListMenuItemTableViewCell>(cellAt(c.row));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->title(), kit::Text(owner->titles[static_cast<std::size_t>(c.row)]));
        EXPECT_EQ(!cell->titleLabel()->isHidden(), c.titleShown);
        EXPECT_EQ(!cell->noDataLabel()->isHidden(), c.noDataShown);
        EXPECT_EQ(!cell->deleteButton()->isHidden(), c.deleteShown);
        EXPECT_EQ(cell->isUserInteractionEnabled(), c.touches);
        // The title stops 10 points short of the delete button, or of the edge without one.
        double right = cell->titleLabel()->frame().maxX();
        double limit = c.deleteShown ? cell->deleteButton()->frame().x() - 10 : cell->contentView()->bounds().width() - 10;
        if (c.titleShown) {
            EXPECT_DOUBLE_EQ(right, limit);
        }
    }
    auto noData = std::dynamic_pointer_cast<HVDropDownListMenuItemTableViewCell>(cellAt(2));
    EXPECT_EQ(noData->noDataLabel()->textAlignment(), kit::ui::TextAlignment::Center);
    EXPECT_EQ(noData->noDataLabel()->textColor(), kit::ui::Color::rgb(198.0 / 255, 205.0 / 255, 215.0 / 255));
    EXPECT_EQ(noData->deleteButton()->frame().size, (kit::Size { 30, 30 }));
    // The no-data cell has interaction disabled, so the tap falls through to the table, which
    // selects nothing. The menu stays open and the log stays empty.
    kit::testing::tap(noData); // reaches the table behind the row, which selects nothing
    EXPECT_TRUE(menu->isShown());
    EXPECT_TRUE(owner->log.empty());
}

TEST_F(DropDownMenu, AnUnknownStyleLeavesTheRowAsItWasThroughLaterLayouts)
{
    // Styles 7 and -1 are not among the known ones. The delegate's style for row 0 is delete.
    owner->styles = { HVDropDownListMenuItemStyleDelete, 7, -1 };
    menu->showWithTargetView(target);
    auto deleteRow = std::dynamic_pointer_cast<HVDropDownListMenuItemTableViewCell>(cellAt(0));
    ASSERT_NE(deleteRow, nullptr);
    // Setting an unknown style afterwards must leave the delete style and its layout in place
    // across a new layout pass.
    deleteRow->setStyle(42);
    deleteRow->setNeedsLayout();
    deleteRow->layoutIfNeeded();
    EXPECT_EQ(deleteRow->style(), HVDropDownListMenuItemStyleDelete);
    EXPECT_FALSE(deleteRow->deleteButton()->isHidden());
    // The title still ends short of the delete button instead of running under it.
    EXPECT_DOUBLE_EQ(deleteRow->titleLabel()->frame().maxX(), deleteRow->deleteButton()->frame().x() - 10);

    // Rows whose delegate answers an unknown style keep the look their cell had, and it stays
    // whole: the title never runs under a delete button that shows.
    for (long long row : { 1, 2 }) {
        SCOPED_TRACE(row);
        auto cell = std::dynamic_pointer_cast<HVDropDownListMenuItemTableViewCell>(cellAt(row));
        ASSERT_NE(cell, nullptr);
        // A fresh layout is forced so the check covers layouts after the unknown style was given,
        // not just the first one.
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        bool deleteShown = !cell->deleteButton()->isHidden();
        EXPECT_EQ(deleteShown, cell->style() == HVDropDownListMenuItemStyleDelete);
        double limit = deleteShown ? cell->deleteButton()->frame().x() - 10 : cell->contentView()->bounds().width() - 10;
        EXPECT_DOUBLE_EQ(cell->titleLabel()->frame().maxX(), limit);
    }
}

// With no delegate there are no heights or styles, so 3 rows take the default 3 * 40 = 120 and
// every row is normal.
TEST_F(DropDownMenu, WithoutADelegateRowsAreFortyHighAndPlain)
{
    menu->setDelegate({});
    menu->showWithTargetView(target);
    EXPECT_FLOAT_EQ(menu->tableDisplayHeight(), 120);
    auto cell = std::dynamic_pointer_cast<HVDropDownListMenuItemTableViewCell>(cellAt(0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->style(), HVDropDownListMenuItemStyleNormal);
    EXPECT_EQ(cell->frame().height(), 40);
}

// show() comes before the closing animation ends. The menu must stay in the window at full alpha
// and full height instead of being removed when that animation completes.
TEST_F(DropDownMenu, ReopenedWhileClosingItStaysOpen)
{
    useManualClock();
    menu->showWithTargetView(target);
    finishAnimations();
    menu->dismiss();
    menu->show();
    finishAnimations();
    EXPECT_TRUE(menu->isShown());
    EXPECT_EQ(menu->superview(), window);
    EXPECT_EQ(menu->tableView()->alpha(), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(menu->tableView()->frame().height()), menu->tableDisplayHeight());
}

// The menu holds its data source only weakly, so once the owner is freed it shows zero rows
// instead of keeping the owner alive.
TEST_F(DropDownMenu, MenuNeverKeepsItsOwnerAlive)
{
    std::weak_ptr<Owner> weakOwner = owner;
    owner.reset();
    EXPECT_TRUE(weakOwner.expired());
    menu->showWithTargetView(target);
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 0);
    owner = std::make_shared<Owner>(); // for TearDown
}

}
