/*
 * Tests the more popover that the file list's more button opens, and the sort page pushed from its
 * last row, by driving them through the kit screen driver. The fixture builds a window with a
 * small anchor view and a folder record, and counts sort-result notifications for the whole test.
 * openMenu presents a menu for a rights mask and a RecordingDelegate that logs every callback the
 * menu makes. The cases check which rows each mask yields, the popover size, what each row tells
 * the delegate, and how a sort choice is saved to the config. Other cases check when the menu
 * listens for sort results after going back or being closed from outside. SetUp must register the
 * menus before any menu opens, and TearDown removes the observer before dismissing the shared
 * popover.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/main_window/more_menu.h"
#include "browser/main_window/sort_menu.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "core/settings/hv_config.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/popover.h"
#include "kit/ui/table_view.h"
#include "kit/ui/table_view_cell.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"

namespace {

// Rights bits for the mask. The first case table shows this bit alone adds the upload row, the
// next adds "new folder", and both together also add the note and text rows.
constexpr int kUploadBit = 1 << 1;
constexpr int kCreateFolderBit = 1 << 5;

// Expected rows are built from the same localized lookup the menu uses, so the comparisons hold
// whatever language the resources load; key order is kept.
std::vector<std::string> texts(std::initializer_list<const char*> keys)
{
    std::vector<std::string> items;
    for (const char* key : keys)
        items.push_back(HVUnity::getLocalizedString(key));
    return items;
}

// Stands in for the file list: records what the menu tells it.
class RecordingDelegate final : public MorePopoverOperationViewDelegate {
public:
    // Every override records its call name and reports success; the four model-taking calls store
    // the model they were given.
    bool morePopUploadFile(const std::shared_ptr<HVFileListModel>& model) override { return note("upload", model); }
    bool marePopCreateFolder(const std::shared_ptr<HVFileListModel>& model) override { return note("folder", model); }
    bool marePopCreateNewNote(const std::shared_ptr<HVFileListModel>& model) override { return note("note", model); }
    bool morePopCreateNewText(const std::shared_ptr<HVFileListModel>& model) override { return note("text", model); }
    // Calls that carry no model store nullptr, so models stays index-aligned with calls.
    bool morePopSelectMore() override { return note("select", nullptr); }
    bool morePopSort() override { return note("sort", nullptr); }
    bool morePopDismiss() override { return note("dismiss", nullptr); }

    // Parallel logs: models[i] is the argument of calls[i].
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<HVFileListModel>> models;

private:
    // Both vectors are pushed together, so models.front() is valid whenever calls is non-empty.
    bool note(const char* call, const std::shared_ptr<HVFileListModel>& model)
    {
        calls.push_back(call);
        models.push_back(model);
        return true;
    }
};

class MoreMenuTest : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Set before registering or opening anything, so localized strings and named images such
        // as "more_orderby" resolve from the test resources.
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        HVRegisterMoreAndSortMenus();
        window = kit::ui::Window::create();
        window->setRootViewController(kit::ui::ViewController::create());
        window->makeKeyAndVisible();
        // A 40 by 30 anchor; the popover is expected to point at its centre in its own
        // coordinates, 40/2 = 20 and 30/2 = 15, hence Rect(20, 15, 0, 0) below.
        anchor = kit::ui::View::create(kit::Rect(700, 60, 40, 30));
        window->rootViewController()->view()->addSubview(anchor);
        folder = HVFileListModel::create();
        folder->setFileName(std::string("/docs"));
        folder->setIsDir(true);
        // The lambda captures this, so the returned token is kept and removed in TearDown before
        // the fixture goes away.
        sortResults = kit::NotificationCenter::defaultCenter().addObserver(kFireSortResultNotification,
            [this](const kit::Notification&) { ++sortNotifications; });
    }
    void TearDown() override
    {
        // Removed first so a notification posted while the popover closes cannot reach a fixture
        // that is being destroyed.
        sortResults.remove();
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
        HVPopoverController::Clear();
        // Flushes work queued by the dismissal so it does not run after the kit test has torn
        // down.
        kit::RunLoop::main().runUntilIdle();
        KitTest::TearDown();
    }

    // What the file list's more button does.
    std::shared_ptr<HVMoreOperationViewController> openMenu(int mask, const std::shared_ptr<RecordingDelegate>& delegate)
    {
        auto menu = HVMoreOperationViewController::create();
        menu->currentSelecteModel = folder;
        menu->currentFolder = folder->fileName();
        menu->morePopoverOperationViewDelegate = delegate;
        // The mask travels as a decimal string, e.g. 34 for upload plus new folder.
        menu->showPopOperationView(std::to_string(mask), anchor, kit::ui::PopoverArrowDirection::Up);
        // Presentation is queued, so the loop runs until idle before the caller inspects the
        // popover.
        kit::RunLoop::main().runUntilIdle();
        return menu;
    }

    static std::shared_ptr<kit::ui::NavigationController> navigationOf(const std::shared_ptr<HVMoreOperationViewController>& menu)
    {
        return menu->navigationController();
    }

    static std::shared_ptr<SortTableViewController> openSortPage(const std::shared_ptr<HVMoreOperationViewController>& menu)
    {
        // Sorting is always the last row, at index data.size() - 1; selecting it pushes the sort
        // page onto the menu's navigation controller.
        EXPECT_TRUE(kit::testing::selectRow(menu->tableView, { 0, static_cast<long long>(menu->data.size()) - 1 }));
        std::shared_ptr<SortTableViewController> page;
        // The push is animated, so the loop is pumped until the sort page is on top and visible.
        // On timeout the result may be null, and callers assert on it.
        EXPECT_TRUE(kit::testing::pumpUntil([&] {
            page = std::dynamic_pointer_cast<SortTableViewController>(navigationOf(menu)->topViewController());
            return page && page->isVisible();
        }));
        return page;
    }

    // A nullopt key leaves the config with no order key. The ASSERT inside this void helper only
    // ends the helper, not the calling test.
    static void setConfiguredOrder(std::optional<std::string> key, bool ascending)
    {
        ASSERT_TRUE(HVConfig::updateConfigInfo([&](HVConfigInfoModel& config) {
            config.setListOrderBy(key);
            config.setSortAsc(ascending);
        }));
    }

    // The sort page's own back arrow.
    static bool tapBack(const std::shared_ptr<SortTableViewController>& page)
    {
        // A null page yields false instead of a crash. The back arrow is tapped through its custom
        // view.
        auto item = page ? page->navigationItem()->leftBarButtonItem() : nullptr;
        return item && kit::testing::tap(item->customView());
    }

    static kit::Size popoverSize() { return HVPopoverController::popoverController()->popoverContentSize(); }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::ui::View> anchor;
    std::shared_ptr<HVFileListModel> folder;
    kit::NotificationToken sortResults;
    int sortNotifications { 0 };
};

// Each mask gives a fixed row list, and the popover is 200 wide and 50 per row high; six rows give
// 300.
TEST_F(MoreMenuTest, FolderRightsChooseTheItemsAndThePopoverHeight)
{
    struct Case {
        int mask;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        { 0, texts({ "Multiple choice", "Sorting" }) },
        { kCreateFolderBit, texts({ "new folder", "Multiple choice", "Sorting" }) },
        { kUploadBit, texts({ "Upload image/video", "Multiple choice", "Sorting" }) },
        { kUploadBit | kCreateFolderBit,
            texts({ "Upload image/video", "new folder", "New Notes", "New Text", "Multiple choice", "Sorting" }) },
        { 4095, texts({ "Upload image/video", "new folder", "New Notes", "New Text", "Multiple choice", "Sorting" }) },
    };
    for (const Case& c : cases) {
        // The mask is traced so a failing case names itself.
        SCOPED_TRACE(c.mask);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto menu = openMenu(c.mask, delegate);
        EXPECT_EQ(menu->data, c.items);
        EXPECT_TRUE(HVPopoverController::popoverController()->isPopoverVisible());
        EXPECT_EQ(popoverSize().width, 200);
        EXPECT_EQ(popoverSize().height, 50.0 * static_cast<double>(c.items.size()));
        // The menu page hides the navigation bar; only the sort page shows it.
        EXPECT_TRUE(navigationOf(menu)->isNavigationBarHidden());
        auto popover = HVPopoverController::popoverController()->popover();
        EXPECT_EQ(popover->presentingRect(), kit::Rect(20, 15, 0, 0));
        ASSERT_EQ(menu->tableView->numberOfRowsInSection(0), static_cast<long long>(c.items.size()));
        auto last = menu->tableView->cellForRowAtIndexPath({ 0, static_cast<long long>(c.items.size()) - 1 });
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->textLabel()->text(), HVUnity::getLocalizedString("Sorting"));
        ASSERT_NE(last->imageView()->image(), nullptr);
        EXPECT_EQ(last->imageView()->image()->name(), "more_orderby");
        // Closed after each case so the next mask opens a fresh popover.
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
    }
}

// Per the table, "new folder" and "Multiple choice" close the popover; upload, note and text leave
// it open. Only the model-taking calls receive the folder.
TEST_F(MoreMenuTest, EachItemReachesTheFileListWithTheFolder)
{
    struct Case {
        const char* item;
        const char* call;
        bool passesFolder;
        bool menuCloses;
    };
    const Case cases[] = {
        { "Upload image/video", "upload", true, false },
        { "new folder", "folder", true, true },
        { "New Notes", "note", true, false },
        { "New Text", "text", true, false },
        { "Multiple choice", "select", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        auto delegate = std::make_shared<RecordingDelegate>();
        // 4095 shows every row, so each item below exists.
        auto menu = openMenu(4095, delegate);
        auto items = menu->data;
        // Row index is found by localized text. An absent item gives items.size(), which makes
        // selectRow fail the ASSERT.
        auto row = std::find(items.begin(), items.end(), HVUnity::getLocalizedString(c.item)) - items.begin();
        ASSERT_TRUE(kit::testing::selectRow(menu->tableView, { 0, row }));
        ASSERT_EQ(delegate->calls, std::vector<std::string> { c.call });
        // front() is reached only after the ASSERT proved exactly one call.
        EXPECT_EQ(delegate->models.front(), c.passesFolder ? folder : nullptr);
        EXPECT_EQ(HVPopoverController::popoverController()->isPopoverVisible(), !c.menuCloses);
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
    }
}

// The current key's row shows upSort when ascending and downSort when descending, and the other
// row shows noSort. Tapping the saved key flips the direction; tapping another key saves it
// ascending. A missing or unknown key is shown as Chronological, yet tapping that row still saves
// mtime ascending. The "size" case does not turn round because the stored key is not mtime.
TEST_F(MoreMenuTest, SortingSavesKeyAndDirectionAndNotifiesOnce)
{
    struct Case {
        const char* name;
        std::optional<std::string> configuredKey;
        bool configuredAscending;
        const char* highlighted; // row shown as the current key, with its arrow image
        const char* arrow;
        long long tappedRow; // 0 name, 1 time
        std::string savedKey;
        bool savedAscending;
    };
    const Case cases[] = {
        { "same key turns round", "name", true, "Sort by Name", "upSort", 0, "name", false },
        { "same key descending turns round", "name", false, "Sort by Name", "downSort", 0, "name", true },
        { "other key starts ascending", "mtime", false, "Chronological", "downSort", 0, "name", true },
        { "time ascending turns round", "mtime", true, "Chronological", "upSort", 1, "mtime", false },
        { "no key shows time and sorts by it ascending", std::nullopt, false, "Chronological", "downSort", 1, "mtime", true },
        { "an unknown key counts as time", "size", true, "Chronological", "upSort", 1, "mtime", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written to the XML config, so every case sets its own starting order.
        setConfiguredOrder(c.configuredKey, c.configuredAscending);
        // The observer lives for the whole test, so the counter is reset per case.
        sortNotifications = 0;
        auto delegate = std::make_shared<RecordingDelegate>();
        auto menu = openMenu(4095, delegate);
        auto page = openSortPage(menu);
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(navigationOf(menu)->isNavigationBarHidden());
        EXPECT_EQ(page->title(), HVUnity::getLocalizedString("Sorting"));
        // The sort page resizes the popover to 200 by 145, replacing the menu's 50 per row.
        EXPECT_EQ(popoverSize(), (kit::Size { 200, 145 }));
        // The menu listens for sort results while its sort page is open.
        EXPECT_TRUE(menu->isObservingSortResult());

        for (long long row = 0; row < 2; ++row) {
            auto cell = page->tableView->cellForRowAtIndexPath({ 0, row });
            ASSERT_NE(cell, nullptr);
            bool current = cell->textLabel()->text() == HVUnity::getLocalizedString(c.highlighted);
            EXPECT_EQ(cell->textLabel()->textColor(), current ? page->selectedColor : page->no_selectedColor);
            ASSERT_NE(cell->imageView()->image(), nullptr);
            EXPECT_EQ(cell->imageView()->image()->name(), current ? c.arrow : "noSort");
        }

        // Choosing a row saves the order, posts one sort-result notification, tells the delegate
        // "sort", and ends the menu's observation.
        ASSERT_TRUE(kit::testing::selectRow(page->tableView, { 0, c.tappedRow }));
        auto saved = HVConfig::getInfoFromXMLConfig();
        EXPECT_EQ(saved->listOrderBy(), c.savedKey);
        EXPECT_EQ(saved->sortAsc(), c.savedAscending);
        EXPECT_EQ(sortNotifications, 1);
        EXPECT_EQ(delegate->calls, std::vector<std::string> { "sort" });
        EXPECT_FALSE(menu->isObservingSortResult());
        // The popover closes asynchronously; the pump's result is ignored and the next line
        // reports any failure.
        kit::testing::pumpUntil([] { return !HVPopoverController::popoverController()->isPopoverVisible(); });
        EXPECT_FALSE(HVPopoverController::popoverController()->isPopoverVisible());
    }
}

// Mask 0 yields two rows, so returning restores the height to 2 × 50 = 100.
TEST_F(MoreMenuTest, GoingBackFromTheSortPageRestoresTheMenuAndKeepsOneObservation)
{
    setConfiguredOrder("name", true);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto menu = openMenu(0, delegate);
    ASSERT_TRUE(tapBack(openSortPage(menu)));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return navigationOf(menu)->topViewController() == menu && menu->isVisible(); }));
    EXPECT_EQ(popoverSize(), (kit::Size { 200, 100 }));
    EXPECT_TRUE(navigationOf(menu)->isNavigationBarHidden());
    // Going back keeps exactly one observation; the single "sort" below shows a second visit did
    // not add another.
    EXPECT_TRUE(menu->isObservingSortResult());

    // Opening the page again and choosing tells the file list once.
    auto page = openSortPage(menu);
    ASSERT_TRUE(kit::testing::selectRow(page->tableView, { 0, 1 }));
    EXPECT_EQ(delegate->calls, std::vector<std::string> { "sort" });
    // Row 1 is the time key, saved as "mtime".
    EXPECT_EQ(HVConfig::getInfoFromXMLConfig()->listOrderBy(), "mtime");
}

// Closing the popover by an outside tap reports "dismiss" and ends the menu's observation.
TEST_F(MoreMenuTest, AMenuClosedFromOutsideNoLongerHearsALaterSortPage)
{
    auto first = std::make_shared<RecordingDelegate>();
    auto menu = openMenu(4095, first);
    ASSERT_TRUE(tapBack(openSortPage(menu)));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return menu->isVisible(); }));
    ASSERT_TRUE(kit::testing::tapOutsidePopover());
    EXPECT_EQ(first->calls, std::vector<std::string> { "dismiss" });
    EXPECT_FALSE(menu->isObservingSortResult());

    // The file list keeps the old menu alive here on purpose: it still must not answer.
    auto second = std::make_shared<RecordingDelegate>();
    auto next = openMenu(4095, second);
    auto page = openSortPage(next);
    ASSERT_TRUE(kit::testing::selectRow(page->tableView, { 0, 0 }));
    EXPECT_EQ(second->calls, std::vector<std::string> { "sort" });
    EXPECT_EQ(first->calls, std::vector<std::string> { "dismiss" });
    // Only the second menu's choice was counted; the first delegate heard nothing after its
    // dismiss.
    EXPECT_EQ(sortNotifications, 1);
}

}
