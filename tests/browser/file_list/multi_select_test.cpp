/*
 * Tests the file list's multi-select mode against a fake server, using the FileListOperations
 * fixture and helpers from operations_support.h. Before each test the MultiSelect fixture adds
 * five files to a folder, locks one for another uid and one for the current account, narrows the
 * access mode of a third, and opens the folder. The tests enter the mode from the More menu,
 * select rows by name, and check the header title, the select-all toggle, which tab bar buttons
 * are enabled, what each button sends, and how batch deletes and favourite-removal replies are
 * handled. One plain test calls the static enable rules directly on bare records, without a list.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include "browser/file_list/operations_support.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/alert_view.h"

namespace {

using namespace file_list_test;

class MultiSelect : public FileListOperations {
protected:
    void SetUp() override
    {
        FileListOperations::SetUp();
        addFiles("/Sel", { "a.txt", "b.txt", "locked.txt", "mine.txt", "nodelete.txt" });
        // The demo account's id, so mine.txt is locked by the current user while locked.txt
        // carries a different uid.
        const std::int64_t me = server.state().account("demo")->userId;
        server.state().updateNode("self", "/Sel/locked.txt", [](fake::Node& n) { n.lockUid = 4242; });
        server.state().updateNode("self", "/Sel/mine.txt", [me](fake::Node& n) { n.lockUid = me; });
        // nodelete.txt loses one bit of kAllRights; in the button cases this turns off Delete and
        // nothing else.
        server.state().setAccessMode("self", "/Sel/nodelete.txt", kAllRights & ~0x40);
        list = openPersonalSpaceFolder("Sel");
        ASSERT_NE(list, nullptr);
        // All five files must be listed before any test selects rows by name.
        ASSERT_EQ(list->tableView()->recordCount(), 5);
    }

    bool inMode() const
    {
        // The mode counts as entered only when editing is on, the tab bar is visible and it has
        // slid fully in with its left edge at 0; after Cancel its maxX drops below 1.
        return list->tableView()->isEditing() && !list->tabBarView()->isHidden() && list->tabBarView()->frame().minX() == 0;
    }
    std::shared_ptr<kit::ui::Button> barButton(long long tag) const { return list->tabBarView()->button(tag); }
    // Looks up each name's row and selects it; an ASSERT inside this void helper only returns from
    // the helper, so the test goes on after a missing or unselectable name.
    void select(const std::vector<std::string>& names)
    {
        for (const auto& name : names) {
            const long long index = rowIndex(list->tableView(), name);
            ASSERT_GE(index, 0) << name;
            ASSERT_TRUE(kit::testing::selectRow(list->tableView(), { 0, index })) << name;
        }
    }
    // Walks every row and deselects only those still selected, so a selection left by one case
    // does not carry into the next.
    void deselectEverything()
    {
        for (long long i = 0; i < list->tableView()->recordCount(); ++i) {
            if (list->tableView()->recordAt(i)->isSelected())
                kit::testing::deselectRow(list->tableView(), { 0, i });
        }
    }
    // Empty when the title label has no text.
    std::string title() const { return list->headerView()->labelTitle->text().value_or(""); }

    std::shared_ptr<HVFileListViewController> list;
};

TEST_F(MultiSelect, MultipleChoiceEntersTheModeSelectAllTogglesAndCancelLeavesIt)
{
    auto navigation = list->navigationController();
    // Entering the mode goes through the More menu and must leave its popover closed.
    ASSERT_TRUE(chooseFromMoreMenu(list, "Multiple choice"));
    ASSERT_TRUE(settled(list));
    EXPECT_TRUE(inMode());
    EXPECT_TRUE(list->searchTitleView()->isHidden());
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(HVPopoverController::popoverController()->isPopoverVisible());
    // Nothing selected: every button off and the plain title.
    EXPECT_EQ(title(), HVUnity::getLocalizedString("Select a document"));
    // Relies on the tags from Download to Delete being contiguous.
    for (long long tag = HVTabBarView::Download; tag <= HVTabBarView::Delete; ++tag)
        EXPECT_FALSE(barButton(tag)->isEnabled()) << tag;

    select({ "a.txt", "b.txt" });
    // The count is passed as unsigned long to match the %lu in the format.
    EXPECT_EQ(title(), kit::format(HVUnity::getLocalizedString("Select%lu items"), 2ul));
    EXPECT_EQ(list->headerView()->selectAllButton->title(), kit::Text(HVUnity::getLocalizedString("select all")));

    // "select all" selects every row and turns into "unselect all"; pressing it again clears.
    ASSERT_TRUE(kit::testing::tap(list->headerView()->selectAllButton));
    EXPECT_EQ(list->currentSelectedModels().size(), 5u);
    EXPECT_EQ(title(), kit::format(HVUnity::getLocalizedString("Select%lu items"), 5ul));
    EXPECT_EQ(list->headerView()->selectAllButton->title(), kit::Text(HVUnity::getLocalizedString("unselect all")));
    ASSERT_TRUE(kit::testing::tap(list->headerView()->selectAllButton));
    EXPECT_TRUE(list->currentSelectedModels().empty());
    EXPECT_EQ(title(), HVUnity::getLocalizedString("Select a document"));
    EXPECT_EQ(list->headerView()->selectAllButton->title(), kit::Text(HVUnity::getLocalizedString("select all")));

    select({ "a.txt" });
    // Cancel is tapped with a row still selected, which checks that leaving the mode also clears
    // the record's selected flag.
    ASSERT_TRUE(kit::testing::tap(list->headerView()->cancelButton));
    EXPECT_FALSE(list->tableView()->isEditing());
    EXPECT_TRUE(list->tabBarView()->isHidden());
    EXPECT_LT(list->tabBarView()->frame().maxX(), 1);
    EXPECT_FALSE(list->searchTitleView()->isHidden());
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_TRUE(list->currentSelectedModels().empty());
    EXPECT_FALSE(list->tableView()->recordAt(rowIndex(list->tableView(), "a.txt"))->isSelected());
}

TEST_F(MultiSelect, EachBarButtonIsEnabledOnlyWhenEverySelectedRecordAllowsIt)
{
    ASSERT_TRUE(chooseFromMoreMenu(list, "Multiple choice"));
    ASSERT_TRUE(settled(list));
    struct Case {
        const char* name;
        std::vector<std::string> selection;
        std::set<std::string> favourites;
        bool download, collect, collectSelected, copy, move, remove;
    };
    // Either lock, even the user's own, turns only Move off, a refused delete turns only Delete
    // off, and Collect stays enabled but shows as selected only when every selected file is a
    // favourite.
    const Case cases[] = {
        { "nothing", {}, {}, false, false, false, false, false, false },
        { "one plain file", { "a.txt" }, {}, true, true, false, true, true, true },
        { "a locked and an unlocked file", { "a.txt", "locked.txt" }, {}, true, true, false, true, false, true },
        { "the user's own lock", { "mine.txt" }, {}, true, true, false, true, false, true },
        { "one file that may not be deleted", { "a.txt", "nodelete.txt" }, {}, true, true, false, true, true, false },
        { "a favourite and another file", { "a.txt", "b.txt" }, { "a.txt" }, true, true, false, true, true, true },
        { "favourites only", { "a.txt", "b.txt" }, { "a.txt", "b.txt" }, true, true, true, true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deselectEverything();
        for (long long i = 0; i < list->tableView()->recordCount(); ++i) {
            auto record = list->tableView()->recordAt(i);
            // Every record's favourite flag is set before selecting, so the buttons are worked out
            // against the flags of this case.
            record->setIs_bookmark(std::string(c.favourites.count(nameOf(record)) ? "1" : "0"));
        }
        select(c.selection);
        EXPECT_EQ(barButton(HVTabBarView::Download)->isEnabled(), c.download);
        EXPECT_EQ(barButton(HVTabBarView::Collect)->isEnabled(), c.collect);
        EXPECT_EQ(barButton(HVTabBarView::Collect)->isSelected(), c.collectSelected);
        EXPECT_EQ(barButton(HVTabBarView::Copy)->isEnabled(), c.copy);
        EXPECT_EQ(barButton(HVTabBarView::Move)->isEnabled(), c.move);
        EXPECT_EQ(barButton(HVTabBarView::Delete)->isEnabled(), c.remove);
    }
}

TEST(MultiSelectRules, OneRefusedRecordTurnsTheOperationOffForTheWholeSelection)
{
    auto plain = HVFileListModel::create();
    plain->setFileName(std::string("/x/y/a.txt"));
    // "4095" grants every right and "0" grants none, so one refused record is enough to test the
    // all-or-nothing rule.
    plain->setAccess_mode(std::string("4095"));
    auto refused = HVFileListModel::create();
    refused->setFileName(std::string("/x/y/b.txt"));
    refused->setAccess_mode(std::string("0"));
    struct Case {
        const char* name;
        HVFileListModels selection;
        bool expected;
    };
    const Case cases[] = {
        { "empty", {}, false },
        { "allowed and offered", { plain }, true },
        { "one record refused", { plain, refused }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HVFileListViewController::downloadButtonIsEnable(c.selection), c.expected);
        EXPECT_EQ(HVFileListViewController::copyButtonIsEnable(c.selection), c.expected);
        EXPECT_EQ(HVFileListViewController::deleteButtonIsEnable(c.selection), c.expected);
        // Collect depends only on whether anything is selected, not on access mode.
        EXPECT_EQ(HVFileListViewController::collectButtonIsEnable(c.selection), !c.selection.empty());
    }
}

TEST_F(MultiSelect, EachBarButtonSendsItsActionAndLeavesOrKeepsTheMode)
{
    std::map<int, kit::Dict> sent;
    // Each of the four action codes that the cases map to bar buttons gets a handler that stores
    // the last parameters it received.
    for (int code : { 1951, 2113, 2501, 2502 })
        HVUIApplication::shardStance()->setActionHandler(code, [&sent, code](const kit::Dict& params) { sent[code] = params; });
    struct Case {
        long long tag;
        int action;
        const char* key;
        bool staysInMode;
    };
    const Case cases[] = {
        { HVTabBarView::Download, 1951, "model", true },
        { HVTabBarView::Collect, 2113, "FileListModels", false },
        { HVTabBarView::Copy, 2501, "sourceFileModels", false },
        { HVTabBarView::Move, 2502, "sourceFileModels", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        sent.clear();
        // Only Download keeps the mode, so the mode is entered again only when the previous case
        // left it.
        if (!inMode()) {
            ASSERT_TRUE(chooseFromMoreMenu(list, "Multiple choice"));
            ASSERT_TRUE(settled(list));
        }
        deselectEverything();
        select({ "a.txt", "b.txt" });
        ASSERT_TRUE(kit::testing::tap(barButton(c.tag)));
        ASSERT_EQ(sent.count(c.action), 1u);
        if (c.action == 1951) {
            // One request per record, each marked for download.
            EXPECT_EQ(sent[1951].get("type"), kit::Value(std::string("0")));
            // The download request carries type "0" and an empty path.
            EXPECT_EQ(sent[1951].get("path"), kit::Value(std::string()));
            for (const auto& record : list->currentSelectedModels())
                EXPECT_EQ(record->fileState(), 6);
            EXPECT_EQ(toasts("It has been added to the transfer list"), 1u);
        } else {
            std::set<std::string> names;
            for (const auto& item : sent[c.action].get(c.key).arrayOrEmpty())
                names.insert(nameOf(item.objectAs<HVFileListModel>()));
            EXPECT_EQ(names, (std::set<std::string> { "a.txt", "b.txt" }));
        }
        // Download leaves the list in the mode; Collect, Copy and Move leave it.
        EXPECT_EQ(inMode(), c.staysInMode);
        // The download keeps the selection too.
        EXPECT_EQ(list->currentSelectedModels().size(), c.staysInMode ? 2u : 0u);
    }
}

TEST_F(MultiSelect, DeletingASelectionSendsOneBatchRequestThenLeavesTheModeAndReloads)
{
    ASSERT_TRUE(chooseFromMoreMenu(list, "Multiple choice"));
    ASSERT_TRUE(settled(list));
    select({ "a.txt", "b.txt" });
    // Cleared so that only requests caused by this delete are counted.
    server.clearReceived();
    ASSERT_TRUE(kit::testing::tap(barButton(HVTabBarView::Delete)));
    auto alerts = kit::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.back()->message(), kit::Text(HVUnity::getLocalizedString("Sure to delete it")));
    // The question alone changes nothing.
    EXPECT_TRUE(inMode());
    // The first alert button confirms the deletion.
    ASSERT_TRUE(kit::testing::pressAlertButton(0));
    // Leaving the mode happens later, after the reply, so the test waits for it.
    ASSERT_TRUE(pumpUntil([&] { return !inMode(); }));
    ASSERT_TRUE(settled(list));

    const auto batches = requestsOf("/v2/fileops/batch_delete");
    ASSERT_EQ(batches.size(), 1u);
    const std::string body = batches[0].body;
    // The batch body is checked only by substring for each name.
    EXPECT_NE(body.find("a.txt"), std::string::npos);
    EXPECT_NE(body.find("b.txt"), std::string::npos);
    EXPECT_FALSE(server.state().node("self", "/Sel/a.txt").has_value());
    EXPECT_FALSE(server.state().node("self", "/Sel/b.txt").has_value());
    EXPECT_EQ(rowNames(list), (std::vector<std::string> { "locked.txt", "mine.txt", "nodelete.txt" }));
    // The current selection array is empty once the list reloads.
    EXPECT_TRUE(list->currentArray->array().empty());
    EXPECT_FALSE(list->searchTitleView()->isHidden());
}

TEST_F(MultiSelect, TheAnswerToRemovingFavouritesPicksItsToastAndReloadsOnAReply)
{
    struct Case {
        const char* name;
        kit::Value answer;
        const char* toast; // nullptr: none
        bool reloads;
    };
    const kit::Value null = kit::Value::null();
    // An error fails with no reload; a non-empty reply list succeeds and reloads; an empty list
    // reloads with no toast; a result of true or false gives success or failure with no reload; a
    // value that is not a dictionary does nothing.
    const Case cases[] = {
        { "an error", kit::Value(kit::Dict { { "resp", null }, { "error", kit::Value(std::string("down")) }, { "result", null } }), "Cancel Failed", false },
        { "a reply list", kit::Value(kit::Dict { { "resp", kit::Value(kit::Array { kit::Value(1) }) }, { "error", null }, { "result", null } }), "Cancel success", true },
        { "an empty reply", kit::Value(kit::Dict { { "resp", kit::Value(kit::Array {}) }, { "error", null }, { "result", null } }), nullptr, true },
        { "a true result", kit::Value(kit::Dict { { "resp", null }, { "error", null }, { "result", kit::Value(true) } }), "Cancel success", false },
        { "a false result", kit::Value(kit::Dict { { "resp", null }, { "error", null }, { "result", kit::Value(false) } }), "Cancel Failed", false },
        { "not a dictionary", kit::Value(true), nullptr, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Waits, with a limit of 10, until toasts from the previous case are gone, so each case's
        // counts start at zero.
        ASSERT_TRUE(pumpUntil([&] { return toasts("Cancel success") + toasts("Cancel Failed") == 0; }, 10));
        server.clearReceived();
        list->deleteCollectAnswer(c.answer);
        // A toast fades away: it is read before the run loop turns.
        EXPECT_EQ(toasts("Cancel success"), c.toast && std::string(c.toast) == "Cancel success" ? 1u : 0u);
        EXPECT_EQ(toasts("Cancel Failed"), c.toast && std::string(c.toast) == "Cancel Failed" ? 1u : 0u);
        ASSERT_TRUE(settled(list));
        // A reload shows up as exactly one metadata request for the Sel folder.
        EXPECT_EQ(requestsOf("/v2/metadata/nimbrel/Sel").size(), c.reloads ? 1u : 0u);
    }
}

}
