/*
 * Checks the left action bar and the master column inside the signed-in window. Tests press bar
 * buttons by accessibility identifier and wait for the window to settle. They then read which bar
 * buttons are selected, which panes are visible and what the navigation controllers hold.
 * CommonListsRecorder replaces the common-lists controller through the class registry so the fill
 * selectors sent to it can be observed, and TearDown removes that registration. Other tests send
 * application actions directly, set the transfer badge or switch the column's panes by index.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/records/server_records.h"
#include "browser/main_window/left_action_bar.h"
#include "browser/main_window/master_column.h"
#include "browser/signed_in_window.h"
#include "core/models/hv_config_info_model.h"
#include "core/settings/hv_config.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/class_registry.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"

namespace {

using kit::testing::findViewByIdentifier;
using kit::testing::pumpUntil;

// Takes the common lists' fills in place of the pane's controller and keeps their names.
class CommonListsRecorder final : public kit::Object {
public:
    // The recorder answers to the controller's class name and to the three fill selectors, each of
    // which appends its label to fills.
    std::string className() const override { return "HVCommonViewController"; }
    const kit::SelectorTable& selectors() const override
    {
        // Each selector entry gets its own closure capturing its label; the string literal it
        // points to lives for the whole program.
        auto record = [](const char* name) {
            return [name](kit::Object& self, const kit::Value&) {
                static_cast<CommonListsRecorder&>(self).fills.emplace_back(name);
                return kit::Value();
            };
        };
        // Built once as a function-local static, and chained to kit::Object's selectors for
        // everything else.
        static const kit::SelectorTable table(&kit::Object::selectors(),
            {
                { "showRecentSawView:", record("recent") },
                { "showMyCollectView:", record("favourites") },
                { "showOffLineView:", record("offline") },
            });
        return table;
    }
    std::vector<std::string> fills;
};

class LeftBarAndMasterColumn : public signed_in::SignedInWindow {
protected:
    void SetUp() override
    {
        SignedInWindow::SetUp();
        bar = std::dynamic_pointer_cast<HVLeftActionBarView>(main->leftView);
        ASSERT_NE(bar, nullptr);
        column = HVMasterView::masterInstance();
        ASSERT_EQ(main->masterView, column);
    }
    void TearDown() override
    {
        // An empty factory removes the recorder registration, so later tests get the real
        // controller.
        kit::ClassRegistry::registerClass("HVCommonViewController.commonViewControllerInstance", {});
        SignedInWindow::TearDown();
    }

    std::shared_ptr<kit::ui::Button> button(const std::string& identifier) const
    {
        return std::dynamic_pointer_cast<kit::ui::Button>(findViewByIdentifier(identifier, bar));
    }
    void press(const std::string& identifier)
    {
        ASSERT_TRUE(kit::testing::tap(button(identifier))) << identifier;
        ASSERT_TRUE(settled());
    }
    // The identifiers of the selected buttons of the bar.
    std::vector<std::string> selectedButtons() const
    {
        std::vector<std::string> selected;
        // Only direct subviews of the bar are examined, and selected buttons are reported by
        // accessibility identifier in subview order.
        for (const auto& view : bar->subviews()) {
            auto control = std::dynamic_pointer_cast<kit::ui::Button>(view);
            if (control && control->isSelected())
                selected.push_back(control->accessibilityIdentifier());
        }
        return selected;
    }
    // What the work area shows: the file-list column or the master column's visible panes.
    std::vector<std::string> visiblePanes() const
    {
        std::vector<std::string> visible;
        if (!fileListNavigation()->view()->isHidden())
            visible.emplace_back("file list");
        const std::pair<std::shared_ptr<kit::ui::View>, const char*> panes[] = {
            { column->commonView, "common lists" },
            { column->transformView, "transfers" },
            { column->settingsView, "settings" },
        };
        for (const auto& [pane, name] : panes) {
            // A pane is listed only while the file list is hidden, so a showing file list always
            // yields just "file list".
            if (pane && !pane->isHidden() && fileListNavigation()->view()->isHidden())
                visible.emplace_back(name);
        }
        return visible;
    }
    static void setListOrder(const char* orderBy, bool ascending)
    {
        // Writes the order into the stored configuration, which a space button is expected to
        // overwrite.
        HVConfig::updateConfigInfo([&](HVConfigInfoModel& config) {
            config.setListOrderBy(std::string(orderBy));
            config.setSortAsc(ascending);
        });
    }

    std::shared_ptr<HVLeftActionBarView> bar;
    std::shared_ptr<HVMasterView> column;
};

TEST_F(LeftBarAndMasterColumn, EachSpaceButtonShowsItsSpaceAtTheRootSortedNewestFirstWithOnlyTheFileListShowing)
{
    // The first space the list opens selects its button.
    EXPECT_EQ(selectedButtons(), std::vector<std::string> { "ent" });
    // The bar is 70 points wide and as tall as the main view.
    EXPECT_EQ(bar->frame(), kit::Rect(0, 0, 70, main->mainView->frame().height()));

    struct Case {
        const char* button;
        const char* space;
    };
    const Case cases[] = { { "self", "self" }, { "share_out", "share_out" }, { "share_in", "share_in" }, { "ent", "ent" },
        { "ent", "ent" } }; // the same space again still resets the order
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Start from the settings pane with a folder open in the file list and a screen over the
        // master column's root.
        press("settings");
        auto root = frontList();
        // Opening /Documents pushes a second list, leaving the file list with two controllers for
        // the button to pop.
        root->toEntToDir(HVFileListModel::fileListModelWithDictionary(
            kit::Value(kit::Dict { { "path", kit::Value("/Documents") }, { "path_type", kit::Value("self") }, { "is_dir", kit::Value(true) } })));
        // Puts an extra controller over the master column's root, which the button must also pop.
        HVUIApplication::shardStance()->masterNavigationController.lock()->pushViewController(kit::ui::ViewController::create(), false);
        ASSERT_TRUE(settled());
        ASSERT_EQ(fileListNavigation()->viewControllers().size(), 2u);
        // Sets a name-ascending order, which the button must turn back into mtime descending.
        setListOrder("name", true);

        press(c.button);

        EXPECT_EQ(selectedButtons(), std::vector<std::string> { c.button });
        EXPECT_EQ(visiblePanes(), std::vector<std::string> { "file list" });
        for (const auto& pane : { column->commonView, column->transformView, column->settingsView })
            EXPECT_TRUE(pane->isHidden());
        auto config = HVConfig::getInfoFromXMLConfig();
        // Pressing a space button resets the stored order to mtime, newest first, and pops both
        // stacks back to one controller.
        EXPECT_EQ(config->listOrderBy(), kit::Text("mtime"));
        EXPECT_FALSE(config->sortAsc());
        EXPECT_EQ(fileListNavigation()->viewControllers().size(), 1u);
        EXPECT_EQ(HVUIApplication::shardStance()->masterNavigationController.lock()->viewControllers().size(), 1u);
        EXPECT_EQ(HVUIApplication::shardStance()->currentNavigationController.lock(), fileListNavigation());
        EXPECT_EQ(frontList(), fileListNavigation()->viewControllers().front());
        ASSERT_NE(frontList()->currentFolderModel(), nullptr);
        EXPECT_EQ(frontList()->currentFolderModel()->pathType(), kit::Text(c.space));
    }
}

TEST_F(LeftBarAndMasterColumn, PaneButtonsShowOnePaneOfTheMasterColumnAndFillIt)
{
    auto recorder = std::make_shared<CommonListsRecorder>();
    kit::ClassRegistry::registerClass("HVCommonViewController.commonViewControllerInstance", [recorder] { return recorder; });
    struct Case {
        const char* button;
        const char* pane;
        const char* fill; // what the common lists were filled with, if anything
    };
    // The favourites come from the bookmark service, which the fake server does not offer: that
    // button shows the pane and its list stays as it was.
    const Case cases[] = {
        { "collect", "common lists", nullptr },
        { "offline", "common lists", "offline" },
        { "transfers", "transfers", nullptr },
        { "recent", "common lists", "recent" },
        { "settings", "settings", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        recorder->fills.clear();
        press(c.button);
        EXPECT_EQ(selectedButtons(), std::vector<std::string> { c.button });
        EXPECT_EQ(visiblePanes(), std::vector<std::string> { c.pane });
        EXPECT_EQ(HVUIApplication::shardStance()->currentNavigationController.lock(),
            HVUIApplication::shardStance()->masterNavigationController.lock());
        // Only offline and recent fill the common lists; collect, transfers and settings send no
        // fill selector.
        EXPECT_EQ(recorder->fills, c.fill ? std::vector<std::string> { c.fill } : std::vector<std::string> {});
    }
    // The settings pane was filled from the server's user information.
    auto account = std::dynamic_pointer_cast<kit::ui::Label>(findViewByIdentifier("userAccount", column->settingsView));
    ASSERT_NE(account, nullptr);
    // User information arrives asynchronously, so the test waits for the label, and the failure
    // message shows the text actually seen.
    EXPECT_TRUE(pumpUntil([&] { return account->text() == kit::Text("demo@example.com"); })) << account->text().value_or("(none)");
}

TEST_F(LeftBarAndMasterColumn, TheRecentlySeenButtonShowsRecentlySeenFilesWhicheverListWasInFront)
{
    auto recorder = std::make_shared<CommonListsRecorder>();
    kit::ClassRegistry::registerClass("HVCommonViewController.commonViewControllerInstance", [recorder] { return recorder; });
    press("collect");
    // Type 1 puts the favourites in front before the switch; recent must still send its fill and
    // set the type to 2.
    column->commonView->perform("setCurrentCommonType:", kit::Value(1)); // the favourites in front
    recorder->fills.clear();

    press("recent");

    EXPECT_EQ(recorder->fills, std::vector<std::string> { "recent" });
    EXPECT_EQ(kit::intValue(column->commonView->perform("currentCommonType")), 2);
}

TEST_F(LeftBarAndMasterColumn, APushOpensItsSpaceAndNamesThePushedFolder)
{
    std::vector<kit::Dict> opened;
    // Whatever the window sends on as action 2002 is collected, so each case can see what opening
    // its space was asked to do.
    HVUIApplication::shardStance()->setActionHandler(2002, [&opened](const kit::Dict& params) { opened.push_back(params); });
    auto entry = Entry::create();
    entry->path = kit::Value("/Photos");

    struct Case {
        const char* name;
        kit::Dict params;
        const char* selected;
        const char* index;
        bool isPush;
    };
    // self opens at index "1", with isPush and pushEntry passed along. share_in without the flag
    // opens at "3" with isPush false. An unknown path type forwards nothing and keeps the
    // selection from the case before, so the cases depend on running in this order.
    const Case cases[] = {
        { "personal space", kit::Dict { { "pathType", kit::Value("self") }, { "isPush", kit::Value(true) }, { "pushEntry", kit::Value(entry) } },
            "self", "1", true },
        { "shared with me, no flag", kit::Dict { { "pathType", kit::Value("share_in") } }, "share_in", "3", false },
        { "unknown space", kit::Dict { { "pathType", kit::Value("elsewhere") }, { "isPush", kit::Value(true) } }, "share_in", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // Each case goes in as action 1800 with its params; the selection and the forwarded dict
        // are checked afterwards.
        HVUIApplication::shardStance()->onAction(1800, c.params);
        EXPECT_EQ(selectedButtons(), std::vector<std::string> { c.selected });
        if (!c.index) {
            EXPECT_TRUE(opened.empty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].get("index").textOr(), c.index);
        EXPECT_EQ(kit::boolValue(opened[0].get("isPush")), c.isPush);
        // The pushed entry must be the same object that went in.
        EXPECT_EQ(opened[0].get("pushEntry").objectAs<Entry>(), c.params.get("pushEntry").objectAs<Entry>());
        EXPECT_FALSE(fileListNavigation()->view()->isHidden());
    }
}

TEST_F(LeftBarAndMasterColumn, TheTransferBadgeCountsUpTo99)
{
    struct Case {
        int count;
        bool hidden;
        const char* title;
    };
    // Counts up to 99 show as numbers, 100 and above as "99+", and 0 hides the badge; its title is
    // then not checked.
    const Case cases[] = { { 3, false, "3" }, { 99, false, "99" }, { 100, false, "99+" }, { 250, false, "99+" }, { 0, true, nullptr } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        HVUIApplication::shardStance()->setTransferBadgeValue(c.count);
        EXPECT_EQ(bar->transferBadge->isHidden(), c.hidden);
        if (c.title) {
            EXPECT_EQ(bar->transferBadge->title(), kit::Text(c.title));
        }
    }
}

TEST_F(LeftBarAndMasterColumn, TheColumnBuildsItsPanesOnceAndSwitchingKeepsThem)
{
    auto master = HVMasterViewController::masterViewControllerInstance();
    ASSERT_EQ(master->view(), column);
    window->layoutIfNeeded(); // the panes come with the column's first layout
    const auto panes = column->subviews();
    // A second layout must keep the same three views rather than build new ones.
    ASSERT_EQ(panes.size(), 3u);
    column->setNeedsLayout();
    column->layoutIfNeeded();
    EXPECT_EQ(column->subviews(), panes);

    auto common = column->commonView;
    common->perform("setCurrentCommonType:", kit::Value(1));
    // Index 2 shows transfers and index 1 the common lists, which must be the same view, still on
    // the type 1 set before.
    master->showActionViewByIndex(2);
    EXPECT_FALSE(column->transformView->isHidden());
    EXPECT_TRUE(common->isHidden());
    master->showActionViewByIndex(1);
    EXPECT_EQ(column->commonView, common);
    EXPECT_FALSE(common->isHidden());
    EXPECT_EQ(kit::intValue(common->perform("currentCommonType")), 1);
    // Indices outside the panes, such as 0, 4 and -1, hide every pane.
    for (long long index : { 0, 4, -1 }) {
        SCOPED_TRACE(index);
        master->showActionViewByIndex(index);
        for (const auto& pane : column->subviews())
            EXPECT_TRUE(pane->isHidden());
    }
    // The settings pane's controller sits under the column's controller and shows the bundle's
    // version as it is.
    auto settings = HVSettingsViewController::settingsViewControllerInstance();
    EXPECT_EQ(settings->parentViewController(), master);
    EXPECT_EQ(settings->view(), column->settingsView);
    ASSERT_NE(settings->versionLable, nullptr);
    // The label shows the CFBundleVersion entry of the main bundle's info dictionary unchanged.
    EXPECT_EQ(settings->versionLable->text(), kit::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").optionalText());
    EXPECT_TRUE(settings->viewAboutBox->isHidden());
}

}
