/*
 * Drives the preview operation bar inside a window and checks button layout, lock refusals, the
 * More popover list, its closing on rotation, and favourite removal against a server that may
 * fail. The fixture creates a 320×44 bar after registering the popover list, and it records
 * actions in `actions` instead of running them: the four numbered codes are stored as themselves
 * and the folder dialog as -1. `openList` taps More and returns the popover's list controller only
 * while the popover is visible. `chooseInList` builds on that and selects the row whose text
 * matches a localized key. Toast counts from `shown` are waited down to zero at the end of each
 * case, so the next case starts from no toasts.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/record/hv_operation_privilege.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/ui/popover.h"
#include "kit/ui/screen.h"
#include "kit/ui/table_view.h"
#include "kit/ui/table_view_cell.h"
#include "preview/pane/operation_bar.h"
#include "preview/pane/operation_popup.h"
#include "preview/preview_screen_fixture.h"

namespace {

using kit::testing::pumpUntil;

// Expected texts are compared in their localized form, so the tests hold whatever language the
// strings resolve to.
std::string text(const char* key)
{
    return HVUnity::getLocalizedString(key);
}

// Mask bits: download 4, delete 64, rename 128, move 256, copy 512.
constexpr long long kCopy = 512, kMove = 256, kRename = 128, kDelete = 64;

// The bar in a window, with the destination and dialog actions recorded instead of opened.
class OperationBar : public PreviewScreen {
protected:
    // The list is registered before the bar is created, so More can open it from the first test
    // on.
    void SetUp() override
    {
        PreviewScreen::SetUp();
        HVRegisterPopOperationList();
        bar = HVPreviewOperationBar::create(kit::Rect(0, 0, 320, 44));
        window->addSubview(bar);
        // Each numbered action and the folder dialog only append to `actions`, so a test can
        // compare the exact sequence of what a tap caused without any screen opening.
        auto app = HVUIApplication::shardStance();
        for (int code : { 2501, 2502, 2062, 2001 })
            app->setActionHandler(code, [this, code](const kit::Dict&) { actions.push_back(code); });
        app->setNamedActionHandler("DisplayFolderDialog:", [this](const kit::Dict&) { actions.push_back(-1); });
    }
    // The popover is dismissed without animation before the bar is released, so no list from this
    // test is still visible when the next one begins.
    void TearDown() override
    {
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
        bar.reset();
        PreviewScreen::TearDown();
    }
    // Returns null when the popover did not appear, even if its content controller is a list, so
    // callers can tell "More did nothing" from "More showed a list".
    std::shared_ptr<HVPopOperationViewController> openList()
    {
        kit::testing::tap(bar->buttonMore);
        auto list = std::dynamic_pointer_cast<HVPopOperationViewController>(HVPopoverController::popoverController()->contentViewController());
        return HVPopoverController::popoverController()->isPopoverVisible() ? list : nullptr;
    }
    // Returns false when no list opens or no row's text equals the localized key; otherwise it
    // returns whatever the row selection reports.
    bool chooseInList(const std::string& key)
    {
        auto list = openList();
        if (!list)
            return false;
        for (std::size_t i = 0; i < list->data.size(); ++i) {
            if (list->data[i] == text(key.c_str()))
                return kit::testing::selectRow(list->tableView, { 0, static_cast<long long>(i) });
        }
        return false;
    }

    // Created in SetUp and reset in TearDown; each test reshapes it through `resetOperationBar`.
    std::shared_ptr<HVPreviewOperationBar> bar;
    // Codes in the order their handlers ran; -1 marks the folder dialog.
    std::vector<int> actions;
};

// Each case lists the visible buttons in left-to-right order; the count is checked first, so a
// surplus button fails before any position is compared.
TEST_F(OperationBar, ItemsStandInSixtyPointSlotsEndingAtThreeHundred)
{
    struct Case {
        long long mask;
        std::vector<const char*> items;
    };
    const Case cases[] = {
        { 0, { "Favorites" } },
        { kCopy, { "Favorites", "copy" } },
        { kCopy | kMove, { "Favorites", "mobile", "copy" } },
        { kCopy | kMove | kRename, { "Favorites", "mobile", "copy", "Rename" } },
        { kCopy | kMove | kRename | kDelete, { "delete", "Favorites", "mobile", "copy", "More" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        auto model = record("/a/b/pic.png", c.mask);
        bar->resetOperationBar(model);
        std::size_t visible = 0;
        for (const auto& button : bar->allButtons())
            visible += !button->isHidden();
        ASSERT_EQ(visible, c.items.size());
        // The slots are packed against x = 300, 60 points apart. With five items the first starts
        // at 300 − 300 + 0 = 0 and the last at 240. With one item it starts at 240.
        const double n = static_cast<double>(c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            auto button = bar->buttonForKey(c.items[i]);
            ASSERT_NE(button, nullptr);
            EXPECT_FALSE(button->isHidden()) << c.items[i];
            EXPECT_EQ(button->frame(), kit::Rect(300 - 60 * n + 60 * double(i), 0, 60, 44)) << c.items[i];
        }
        // No local copy: "turn on" cannot hand anything over.
        EXPECT_FALSE(bar->buttonSend->isEnabled());
    }

    // A portrait rotation uses 45-point buttons; the record's list does not change the slots.
    auto model = record("/a/b/pic.png", kCopy | kMove);
    bar->resetOperationBar(model);
    kit::NotificationCenter::defaultCenter().post("kScreenRotationPortrait");
    EXPECT_TRUE(bar->isPortrait);
    EXPECT_EQ(bar->buttonCopy->frame(), kit::Rect(300 - 60 * 3 + 120, 0, 45, 45));
    // A full-screen post carrying "0" is expected to take the bar back out of portrait.
    kit::NotificationCenter::defaultCenter().post("kFullScreenNotification", {}, kit::Dict { { "isfullscreen", kit::Value("0") } });
    EXPECT_FALSE(bar->isPortrait);
}

// "bar" cases fire the button's touch-up directly; "list" cases force portrait and pick the row
// from the More list, which must close after the choice.
TEST_F(OperationBar, AFileLockedByAnotherUserRefusesMoveRenameAndDeleteButCopies)
{
    struct Case {
        const char* how;
        const char* key;
        bool refused;
    };
    const Case cases[] = {
        { "bar", "mobile", true },
        { "bar", "Rename", true },
        { "bar", "delete", true },
        { "bar", "copy", false },
        { "list", "mobile", true },
        { "list", "Rename", true },
        { "list", "delete", true },
        { "list", "copy", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.key);
        // With every right the portrait list holds all four; the bar is driven by its actions.
        const bool inList = std::string(c.how) == "list";
        // Bits 4 and 16 are added only for the list cases, so that in portrait all four operations
        // land in the list rather than on the bar.
        auto model = record("/a/b/locked.png", kCopy | kMove | kRename | kDelete | (inList ? 4 | 16 : 0));
        model->setLock_uid(std::string("99"));
        bar->resetOperationBar(model);
        // Set after the reset, so each case forces the mode on a freshly reset bar.
        bar->isPortrait = inList;
        actions.clear();
        if (!inList) {
            auto button = bar->buttonForKey(c.key);
            ASSERT_NE(button, nullptr);
            button->sendActionsForControlEvents(kit::ui::ControlEvent::TouchUpInside);
        } else {
            ASSERT_TRUE(chooseInList(c.key));
            EXPECT_FALSE(HVPopoverController::popoverController()->isPopoverVisible());
        }
        // Exactly one lock toast for a refused operation and none for copy, which goes through as
        // action 2501.
        EXPECT_EQ(shown("The file has been locked"), c.refused ? 1u : 0u);
        EXPECT_TRUE(kit::ui::AlertView::visibleAlerts().empty()) << "no delete question for a locked file";
        if (c.refused)
            EXPECT_TRUE(actions.empty());
        else
            EXPECT_EQ(actions, std::vector<int> { 2501 });
        // The toast must clear before the next case, otherwise its count would carry into the next
        // case's check.
        ASSERT_TRUE(pumpUntil([&] { return shown("The file has been locked") == 0; }, 10));
    }

    // The signed-in user's own lock is no lock.
    auto own = record("/a/b/mine.png", kCopy | kMove | kRename | kDelete);
    own->setLock_uid(std::string("1"));
    bar->resetOperationBar(own);
    actions.clear();
    bar->buttonMove->sendActionsForControlEvents(kit::ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(actions, std::vector<int> { 2502 });
    EXPECT_EQ(shown("The file has been locked"), 0u);
}

// With all four rights the bar shows five buttons, so only Rename is left for the list: one
// 50-point row gives a 180×50 popover anchored on More with an upward arrow.
TEST_F(OperationBar, MoreShowsTheListInAPopoverOfFiftyPointsAnItem)
{
    auto model = record("/a/b/pic.png", kCopy | kMove | kRename | kDelete);
    bar->resetOperationBar(model);
    auto list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->data, std::vector<std::string> { text("Rename") });
    auto popover = HVPopoverController::popoverController();
    EXPECT_EQ(popover->popoverContentSize(), (kit::Size { 180, 50 }));
    EXPECT_EQ(popover->popover()->presentingView(), bar->buttonMore);
    EXPECT_EQ(popover->popover()->permittedArrowDirections(), kit::ui::PopoverArrowDirection::Up);
    auto cell = list->tableView->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->frame().height(), 51);

    // Rename from the list is the bar's own rename: the name dialog opens.
    actions.clear();
    ASSERT_TRUE(kit::testing::selectRow(list->tableView, { 0, 0 }));
    // The selection's action is awaited by pumping, since it may arrive on a later pass of the run
    // loop; -1 shows the folder dialog was requested.
    ASSERT_TRUE(pumpUntil([&] { return !actions.empty(); }));
    EXPECT_EQ(actions, std::vector<int> { -1 });

    // The list reached by class name, as the file list opens it.
    auto byName = HVPopOperationView::create();
    ASSERT_NE(byName, nullptr);
    byName->setPopOperationViewDelegate(std::static_pointer_cast<PopOperationViewDelegate>(bar));
    byName->showPopOperationView(model, bar->buttonMore, kit::ui::PopoverArrowDirection::Left);
    auto shown = HVPopoverController::popoverController();
    EXPECT_TRUE(shown->isPopoverVisible());
    EXPECT_EQ(shown->popover()->permittedArrowDirections(), kit::ui::PopoverArrowDirection::Left);
    EXPECT_EQ(std::dynamic_pointer_cast<HVPopOperationView>(shown->contentViewController()), byName);
}

// The device turns while the list is open, shown by the bar or by an owner reaching it by
// class name: the list closes, and its owner hears of no dismissal by the user.
TEST_F(OperationBar, TurningTheDeviceClosesTheList)
{
    // Counts `popDismiss` calls, so the test can assert that closing on rotation never reports a
    // user dismissal.
    struct Owner : PopOperationViewDelegate {
        int dismissals = 0;
        bool popDismiss() override
        {
            ++dismissals;
            return true;
        }
    };
    auto owner = std::make_shared<Owner>();
    auto model = record("/a/b/pic.png", kCopy | kMove | kRename | kDelete);
    bar->resetOperationBar(model);
    auto& screen = kit::ui::Screen::main();
    // Starting from a known landscape makes the first turn to portrait a real change of
    // orientation.
    screen.rotate(kit::ui::DeviceOrientation::LandscapeLeft); // whatever an earlier test left

    struct Case {
        const char* opener;
        const char* how;
        kit::ui::DeviceOrientation turnTo;
    };
    // The third case turns from one landscape to the other, so even a turn that keeps the
    // landscape layout must close the list.
    const Case cases[] = {
        { "bar", "to portrait", kit::ui::DeviceOrientation::Portrait },
        { "bar", "back to landscape", kit::ui::DeviceOrientation::LandscapeLeft },
        { "by name", "upside down in landscape", kit::ui::DeviceOrientation::LandscapeRight },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.opener) + ", " + c.how);
        if (std::string(c.opener) == "bar") {
            ASSERT_NE(openList(), nullptr);
        } else {
            auto list = HVPopOperationView::create();
            ASSERT_NE(list, nullptr);
            list->setPopOperationViewDelegate(owner);
            list->showPopOperationView(model, bar->buttonMore, kit::ui::PopoverArrowDirection::Left);
            ASSERT_TRUE(HVPopoverController::popoverController()->isPopoverVisible());
        }
        screen.rotate(c.turnTo);
        EXPECT_FALSE(HVPopoverController::popoverController()->isPopoverVisible());
        EXPECT_TRUE(kit::ui::Popover::visiblePopovers().empty());
    }
    // Zero dismissals and no recorded actions show the list closed without choosing or reporting
    // anything.
    EXPECT_EQ(owner->dismissals, 0);
    EXPECT_TRUE(actions.empty()) << "closing chose nothing";
    // The orientation is restored for the tests that follow.
    screen.rotate(kit::ui::DeviceOrientation::LandscapeLeft);
}

// The record changes only once the server has answered, from the bar and from the list alike.
TEST_F(OperationBar, AFavouriteRemovedWhileTheServerFailsLeavesTheRecordUnchanged)
{
    struct Case {
        const char* how;
        bool serverFails;
    };
    // Failing and answering cases alternate between bar and list; faults are cleared at the start
    // of each case, so a failure set for one case never reaches the next.
    const Case cases[] = { { "bar", true }, { "list", true }, { "bar", false }, { "list", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.serverFails ? " failing" : " answering"));
        m_server.clearFaults();
        if (c.serverFails)
            m_server.addFault({ .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/user/bookmark/delete", .status = 500 });
        // Few rights, so that "Unsubscribe" stands on the bar and in a list of its own.
        auto model = record("/a/b/fav.png", std::string(c.how) == "bar" ? 0 : kCopy | kMove | kRename | kDelete | 4 | 16);
        model->setIs_bookmark(std::string("1"));
        model->setBookmarkId(std::string("5"));
        bar->resetOperationBar(model);
        // The request count before the tap lets the test prove that exactly one delete request is
        // sent per removal.
        const std::size_t before = requestsTo("/v2/user/bookmark/delete").size();
        if (std::string(c.how) == "bar") {
            ASSERT_FALSE(bar->buttonCollectCancel->isHidden());
            bar->buttonCollectCancel->sendActionsForControlEvents(kit::ui::ControlEvent::TouchUpInside);
        } else {
            ASSERT_TRUE(chooseInList("Unsubscribe"));
        }
        // Nothing changes before the answer.
        EXPECT_EQ(model->is_bookmark(), kit::Text("1"));
        // The result toast is awaited before the record is read again. The model flips to "0" only
        // on success; on a 500 it stays at "1".
        ASSERT_TRUE(pumpUntil([&] { return shown(c.serverFails ? "Favorite Failed" : "Cancelled collection") == 1; }));
        EXPECT_EQ(requestsTo("/v2/user/bookmark/delete").size(), before + 1);
        EXPECT_EQ(model->is_bookmark(), kit::Text(c.serverFails ? "1" : "0"));
        EXPECT_EQ(shown(c.serverFails ? "Cancelled collection" : "Favorite Failed"), 0u);
        if (std::string(c.how) == "bar" && !c.serverFails) {
            EXPECT_FALSE(bar->buttonCollect->isHidden()) << "the bar offers the favourite again";
        }
        // Both toasts must clear so that the next case's `shown` counts start from zero.
        ASSERT_TRUE(pumpUntil([&] { return shown("Favorite Failed") + shown("Cancelled collection") == 0; }, 10));
    }
}

}
