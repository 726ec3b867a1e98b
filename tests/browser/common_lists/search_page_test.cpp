/*
 * Drives the search page of the signed-in window through its own controls and checks what it sends
 * to the fake server, what it shows, and which history it stores under the "KEYBOARD" user
 * default. The fixture opens the page from the personal space list, optionally after entering a
 * folder, and records that list in presenter. It then types and submits queries, reads back the
 * table rows and closes the page with its cancel button. pageOpen and closePage only work after
 * openPage has set presenter. The tests cover history order and per-user ownership, opening folder
 * and file results, failure and empty states, clearing the history, and the server time shown in
 * result rows.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/common_lists/search_page.h"
#include "browser/main_window/left_action_bar.h"
#include "browser/signed_in_window.h"
#include "core/models/hv_login_model.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/reachability.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"

namespace {

using kit::testing::pumpUntil;

// Where a search at the top of a space goes.
const std::string kSearchAtTop = "/v2/search/nimbrel";

class SearchPage : public signed_in::SignedInWindow {
protected:
    // The reachability override is cleared before the base teardown, so a case that forced offline
    // status cannot leave it behind, even when an assertion stopped the loop early.
    void TearDown() override
    {
        kit::net::Reachability::setStatusForTesting(std::nullopt);
        SignedInWindow::TearDown();
    }

    // The user opens the personal space, or a folder of it, and taps the search strip of its list.
    std::shared_ptr<HVSearchFileViewController> openPage(const std::string& folder = {})
    {
        // Tapping buttonSelf on the left bar switches to the personal space, and the list then in
        // front becomes presenter. With a folder, the list is told to enter a record built here
        // with path_type "self", and presenter becomes the list pushed onto the file list
        // navigation. On failure the helper records an EXPECT failure and returns null instead of
        // aborting, so the caller's next dereference is where the test stops.
        auto bar = std::dynamic_pointer_cast<HVLeftActionBarView>(main->leftView);
        EXPECT_TRUE(kit::testing::tap(bar->buttonSelf));
        EXPECT_TRUE(settled());
        presenter = frontList();
        if (!folder.empty()) {
            presenter->toEntToDir(HVFileListModel::fileListModelWithDictionary(kit::Value(
                kit::Dict { { "path", kit::Value(folder) }, { "path_type", kit::Value("self") }, { "is_dir", kit::Value(true) } })));
            EXPECT_TRUE(settled());
            presenter = std::dynamic_pointer_cast<HVFileListViewController>(fileListNavigation()->topViewController());
        }
        // The first Button under the search title view is taken as the search strip. An empty
        // folder shows no strip, which is why the failure cases put a file in their folder.
        auto strip = kit::testing::findViews<kit::ui::Button>(presenter->searchTitleView());
        EXPECT_FALSE(strip.empty());
        if (strip.empty())
            return nullptr;
        EXPECT_TRUE(kit::testing::tap(strip.front()));
        EXPECT_TRUE(pumpUntil([&] { return presenter->presentedViewController() != nullptr; }));
        // The search page is presented wrapped in a navigation controller, so the page is that
        // controller's top view controller and not the presented controller itself.
        auto navigation = std::dynamic_pointer_cast<kit::ui::NavigationController>(presenter->presentedViewController());
        auto page = navigation ? std::dynamic_pointer_cast<HVSearchFileViewController>(navigation->topViewController()) : nullptr;
        EXPECT_NE(page, nullptr);
        if (page) {
            // The search field animates in, so the helper waits for it to become visible before
            // returning the page.
            EXPECT_TRUE(pumpUntil([&] { return !page->searchBar->isHidden(); })); // the field slides in
        }
        return page;
    }
    // This is false before openPage has set presenter, as well as after the page has been
    // dismissed.
    bool pageOpen() const { return presenter && presenter->presentedViewController(); }
    void closePage(const std::shared_ptr<HVSearchFileViewController>& page)
    {
        // These are ASSERTs inside a void helper, so a failure returns only from closePage and the
        // calling test keeps running.
        ASSERT_TRUE(kit::testing::tap(page->cancleButton));
        ASSERT_TRUE(pumpUntil([&] { return !pageOpen(); }));
    }
    static void search(const std::shared_ptr<HVSearchFileViewController>& page, const std::string& query)
    {
        // The field is cleared first so the typed text replaces any query left from an earlier
        // search or a chosen history row. The wait ends when the progress bar stops animating,
        // which also covers the empty query, where nothing is sent.
        kit::testing::clearText(page->searchBar);
        kit::testing::typeText(page->searchBar, query);
        kit::testing::pressReturn(page->searchBar);
        EXPECT_TRUE(pumpUntil([&] { return !page->searchprogressbar->isAnimating(); })) << query;
    }
    static std::vector<std::string> rowTexts(const std::shared_ptr<HVSearchFileViewController>& page)
    {
        std::vector<std::string> texts;
        auto table = page->SearchTable;
        // Each row is scrolled to before its cell is read, so rows beyond the visible area still
        // produce a cell.
        for (long long row = 0; row < table->numberOfRowsInSection(0); ++row) {
            table->scrollToRowAtIndexPath({ 0, row }, kit::ui::TableViewScrollPosition::None, false);
            auto cell = table->cellForRowAtIndexPath({ 0, row });
            // Result cells give their name label. Other cells, such as history rows, give their
            // text label. A missing cell gives "(no cell)", so the vector keeps one entry per row.
            if (auto result = std::dynamic_pointer_cast<HVMoveFileTableViewCell>(cell))
                texts.push_back(result->nameLable->text().value_or(""));
            else
                texts.push_back(cell ? cell->textLabel()->text().value_or("") : "(no cell)");
        }
        return texts;
    }
    static std::vector<std::string> queries(int first, int last)
    {
        std::vector<std::string> texts;
        // The range is inclusive and counts in whichever direction first and last imply.
        // queries(1, 9) gives "query 1" to "query 9", queries(9, 2) gives the eight items "query
        // 9" down to "query 2", and queries(3, 3) gives one item.
        for (int i = first; first <= last ? i <= last : i >= last; i += first <= last ? 1 : -1)
            texts.push_back("query " + std::to_string(i));
        return texts;
    }

    // This is the file list that presents the search page. openPage sets it, and pageOpen reads
    // it.
    std::shared_ptr<HVFileListViewController> presenter;
};

TEST_F(SearchPage, NineSearchesKeepEightNewestFirstAndAnotherUserSeesNone)
{
    auto page = openPage();
    // A fresh user starts with no history: no rows, the table picture showing, and no
    // clear-history footer.
    EXPECT_TRUE(rowTexts(page).empty());
    EXPECT_FALSE(page->tableImageView->isHidden());
    EXPECT_EQ(page->SearchTable->tableFooterView(), nullptr);
    for (const auto& query : queries(1, 9))
        search(page, query);
    // Each went to the top of the space with the typed text and without a prefix_neid.
    std::size_t sent = 0;
    for (const auto& request : server.received()) {
        // Only requests to the top-of-space search path are counted, in the order they arrived, so
        // the nth one must carry "query n".
        if (request.path != kSearchAtTop)
            continue;
        ++sent;
        EXPECT_EQ(request.param("query"), "query " + std::to_string(sent));
        EXPECT_EQ(request.param("path_type"), "self");
        EXPECT_EQ(request.param("prefix_neid"), std::nullopt);
    }
    EXPECT_EQ(sent, 9u);
    // The stored history keeps all nine queries, newest first.
    EXPECT_EQ(HVSearchFileViewController::Searchitems(), queries(9, 1));
    closePage(page);

    page = openPage();
    // The table lists only the newest eight of the nine stored queries, so "query 1" is not shown.
    EXPECT_EQ(rowTexts(page), queries(9, 2));
    EXPECT_EQ(page->SearchTable->tableFooterView(), page->ClearHistoryView);
    EXPECT_FALSE(page->SearchTable->isHidden());

    // Searching a query again moves it to the front; choosing it from the history does not.
    search(page, "query 4");
    std::vector<std::string> expected = { "query 4", "query 9", "query 8", "query 7", "query 6", "query 5", "query 3", "query 2", "query 1" };
    EXPECT_EQ(HVSearchFileViewController::Searchitems(), expected);
    closePage(page);
    page = openPage();
    const std::size_t before = requestsTo(kSearchAtTop);
    // After "query 4" moved to the front, the rows read query 4, 9, 8, 7, …, so index 3 is "query
    // 7".
    ASSERT_TRUE(kit::testing::selectRow(page->SearchTable, { 0, 3 })); // "query 7"
    EXPECT_TRUE(pumpUntil([&] { return !page->searchprogressbar->isAnimating(); }));
    // Choosing a history row sends exactly one search and fills the field, but leaves the stored
    // order as it was.
    EXPECT_EQ(requestsTo(kSearchAtTop), before + 1);
    EXPECT_EQ(server.received().back().param("query"), "query 7");
    EXPECT_EQ(page->searchBar->text(), "query 7");
    EXPECT_EQ(HVSearchFileViewController::Searchitems(), expected);
    closePage(page);

    // Another user signs in on this device: none of it shows, and the first search replaces it.
    fake::Account other;
    other.userName = "other";
    other.password = "other123";
    other.role = "admin";
    server.state().addAccount(other);
    signIn("other", "other123");
    page = openPage();
    EXPECT_TRUE(rowTexts(page).empty());
    EXPECT_FALSE(page->tableImageView->isHidden());
    EXPECT_EQ(page->SearchTable->tableFooterView(), nullptr);
    search(page, "mine");
    // The stored dictionary carries the signed-in user's id next to the queries. After "mine",
    // only that one query remains, so the previous user's nine are gone.
    const kit::Value stored = kit::UserDefaults::standard().object("KEYBOARD");
    EXPECT_EQ(stored["userid"].optionalText(), HVLoginModel::shardStance()->usedId());
    EXPECT_EQ(HVSearchFileViewController::Searchitems(), std::vector<std::string> { "mine" });
}

TEST_F(SearchPage, AFolderResultOpensInTheFileListAndAFileResultIsPreviewedWithTheImageResults)
{
    std::vector<kit::Dict> previews;
    // The handler for action 2061 records its parameters instead of acting on them, so the test
    // can read what would be previewed.
    HVUIApplication::shardStance()->setActionHandler(2061, [&previews](const kit::Dict& params) { previews.push_back(params); });
    auto page = openPage();
    search(page, "photos");
    ASSERT_EQ(rowTexts(page), std::vector<std::string> { "Photos" });
    auto folderRow = std::dynamic_pointer_cast<HVMoveFileTableViewCell>(page->SearchTable->cellForRowAtIndexPath({ 0, 0 }));
    ASSERT_NE(folderRow, nullptr);
    // A folder result hides its size label.
    EXPECT_TRUE(folderRow->fileSizeLable->isHidden());

    ASSERT_TRUE(kit::testing::selectRow(page->SearchTable, { 0, 0 }));
    ASSERT_TRUE(pumpUntil([&] { return !pageOpen(); }));
    ASSERT_TRUE(settled());
    // Choosing the folder result closes the search page and pushes a new list for /Photos onto the
    // file list navigation, and no preview is requested.
    auto shown = std::dynamic_pointer_cast<HVFileListViewController>(fileListNavigation()->topViewController());
    ASSERT_NE(shown, presenter);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->currentFolderModel(), nullptr);
    EXPECT_EQ(shown->currentFolderModel()->fileName(), kit::Text("/Photos"));
    EXPECT_EQ(shown->currentFolderModel()->pathType(), kit::Text("self"));
    ASSERT_EQ(shown->tableDataSource()->count(), 1u);
    EXPECT_EQ(shown->tableDataSource()->objectAt(0).objectAs<HVFileListModel>()->fileName(), kit::Text("/Photos/beach.jpg"));
    EXPECT_TRUE(previews.empty());

    page = openPage();
    search(page, "e"); // notes.txt, report.pdf, beach.jpg, readme.txt, and the folder Shared is elsewhere
    const auto names = rowTexts(page);
    const auto report = std::find(names.begin(), names.end(), "report.pdf");
    ASSERT_NE(report, names.end()) << ::testing::PrintToString(names);
    // The row is found by name because the order of the results is not asserted.
    const long long row = report - names.begin();
    auto fileRow = std::dynamic_pointer_cast<HVMoveFileTableViewCell>(page->SearchTable->cellForRowAtIndexPath({ 0, row }));
    ASSERT_NE(fileRow, nullptr);
    EXPECT_FALSE(fileRow->fileSizeLable->isHidden());
    EXPECT_FALSE(fileRow->fileSizeLable->text().value_or("").empty());
    // The date label must not contain 'T', the separator in the server's time text. value_or("T")
    // makes a missing text fail this check as well.
    EXPECT_EQ(fileRow->dataLable->text().value_or("T").find('T'), std::string::npos);
    EXPECT_TRUE(fileRow->shareCodeImage->isHidden());
    ASSERT_TRUE(kit::testing::selectRow(page->SearchTable, { 0, row }));
    // Choosing a file result requests one preview and leaves the search page open.
    ASSERT_TRUE(pumpUntil([&] { return previews.size() == 1; }));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(pageOpen());
    EXPECT_EQ(previews[0].get("kDetailPreviewModel").objectAs<HVFileListModel>()->fileName(), kit::Text("/Documents/report.pdf"));
    std::vector<std::string> images;
    // The preview receives, besides the chosen file, the image files among the results. Here that
    // is only beach.jpg.
    for (const auto& item : previews[0].get("kDetailPreviewImageModels").arrayOrEmpty())
        images.push_back(item.objectAs<HVFileListModel>()->fileName().value_or(""));
    EXPECT_EQ(images, std::vector<std::string> { "/Photos/beach.jpg" });
}

TEST_F(SearchPage, SearchesThatFindNothingFailOrGetNoAnswerLeaveTheListEmptyAndStopWaiting)
{
    struct Case {
        const char* name;
        const char* folder;
        const char* query;
        bool offline;
        const char* alert;     // the message shown, if any
        const char* shownView; // what the page shows afterwards
    };
    const Case cases[] = {
        { "nothing found", "", "zzz", false, nullptr, "noResult" },
        { "a folder the server no longer has", "/Gone", "notes", false, "No such folder", "searchProgress" },
        { "no network", "", "notes", true, nullptr, "tableImage" },
        { "an empty query", "", "", false, "Search can not be empty, enter", "searchTable" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the history and adding "earlier" gives each case exactly one history row before
        // its search, which the check of size 1 below relies on.
        kit::UserDefaults::standard().removeObject("KEYBOARD");
        HVSearchFileViewController::addSearchItem("earlier"); // a history row is showing
        // This reads as "the folder text is not empty". The empty string means the case searches
        // from the top of the space.
        if (*c.folder) {
            server.state().addFolder("self", c.folder);
            server.state().addFile("self", std::string(c.folder) + "/notes.txt", 10); // an empty folder shows no strip
        }
        auto page = openPage(c.folder);
        if (*c.folder) {
            // The list's folder goes away before the search.
            ASSERT_TRUE(server.state().remove("self", c.folder, true));
        }
        ASSERT_EQ(rowTexts(page).size(), 1u);
        // A status of 0 forces the offline state, and nullopt restores the real one.
        kit::net::Reachability::setStatusForTesting(c.offline ? std::optional<int>(0) : std::nullopt);
        const std::size_t before = server.received().size();

        search(page, c.query);

        EXPECT_FALSE(page->searchprogressbar->isAnimating());
        EXPECT_TRUE(rowTexts(page).empty()); // and the table shows no row the list no longer has
        EXPECT_TRUE(page->SearchTable->visibleCells().empty());
        std::vector<std::string> visible;
        // Exactly one of the four views may be visible, named by its accessibility identifier.
        // Nothing found shows "noResult", a vanished folder leaves "searchProgress", offline shows
        // "tableImage", and an empty query keeps "searchTable".
        for (const std::shared_ptr<kit::ui::View>& view :
            { std::shared_ptr<kit::ui::View>(page->SearchTable), std::shared_ptr<kit::ui::View>(page->tableImageView), page->noResultView,
                page->searchProgressView }) {
            if (!view->isHidden())
                visible.push_back(view->accessibilityIdentifier());
        }
        EXPECT_EQ(visible, std::vector<std::string> { c.shownView });
        if (!*c.query) {
            // An empty query sends no request at all.
            EXPECT_EQ(server.received().size(), before);
        }
        auto alerts = kit::ui::AlertView::visibleAlerts();
        if (c.alert) {
            ASSERT_FALSE(alerts.empty());
            EXPECT_EQ(alerts.back()->message(), kit::Text(c.alert));
        }
        // Every alert is dismissed, so the next case's check of the last alert sees only its own.
        for (auto& alert : alerts)
            alert->dismissWithClickedButtonIndex(0, false);
        kit::net::Reachability::setStatusForTesting(std::nullopt);
        closePage(page);
    }
    // A search whose session has expired gets no answer: the page stops waiting on the notice.
    auto page = openPage();
    // The query is typed directly instead of through search(), which would wait for the bar to
    // stop. Here the bar must still be animating when the notice arrives.
    kit::testing::typeText(page->searchBar, "notes");
    kit::testing::pressReturn(page->searchBar);
    ASSERT_TRUE(page->searchprogressbar->isAnimating());
    kit::NotificationCenter::defaultCenter().post("kNotificationSessionExpired");
    // This is checked straight after the post, so the page must stop waiting synchronously within
    // the notification.
    EXPECT_FALSE(page->searchprogressbar->isAnimating());
    EXPECT_TRUE(page->searchProgressView->isHidden());
    EXPECT_FALSE(page->tableImageView->isHidden());
}

TEST_F(SearchPage, ClearingTheHistoryForgetsItAndASpaceButtonClosesThePage)
{
    // "a" is added before "b", and newest first gives the rows "b", "a".
    for (const char* query : { "a", "b" })
        HVSearchFileViewController::addSearchItem(query);
    auto page = openPage();
    ASSERT_EQ(rowTexts(page), (std::vector<std::string> { "b", "a" }));
    ASSERT_TRUE(kit::testing::tap(kit::testing::findViewByIdentifier("clearHistory", page->ClearHistoryView)));
    // Clearing removes the whole user-default entry, not only its list.
    EXPECT_TRUE(kit::UserDefaults::standard().object("KEYBOARD").isAbsent());
    EXPECT_TRUE(rowTexts(page).empty());
    EXPECT_EQ(page->SearchTable->tableFooterView(), nullptr);
    EXPECT_FALSE(page->tableImageView->isHidden());

    auto bar = std::dynamic_pointer_cast<HVLeftActionBarView>(main->leftView);
    // Tapping the personal space button while the search page is presented dismisses the page.
    ASSERT_TRUE(kit::testing::tap(bar->buttonSelf));
    EXPECT_TRUE(pumpUntil([&] { return !pageOpen(); }));
}

TEST(SearchPageTime, TheServerTimeShowsDateAndTimeWithoutItsZone)
{
    struct Case {
        const char* server;
        const char* shown;
    };
    const Case cases[] = {
        { "2015-03-04T10:20:30+08:00", "2015-03-04 10:20:30" },
        { "2015-03-04T10:20:30", "2015-03-04 10:20:30" },
        { "2015-03-04 10:20:30", "2015-03-04 10:20:30" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        // The expected outputs show the pattern: the "T" separator becomes a space, a trailing
        // zone is dropped, text already in the shown form is kept, and empty input stays empty.
        EXPECT_EQ(HVSearchFileViewController::displayTime(c.server), c.shown);
    }
}

}
