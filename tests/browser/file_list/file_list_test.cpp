/*
 * Exercises the real file list of the signed-in main window against a fake server: paging by
 * pull-up, row marks, swipe buttons, share-link notices, pull-down refresh, going into and back
 * out of folders, folders opened by a push action, failure pictures, and the favourite folder
 * page. The fixture seeds /Big with 45 files, takes the front list as root in SetUp, and provides
 * helpers that open a folder by tapping its row, drag the table past either end, and count listing
 * requests per path. settled() is the synchronisation point for every check. It pumps the run loop
 * until the list has no page request in flight, the loop has no external or pending work, and no
 * animation is pending. Rows are matched by the last component of their record's path.
 */
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/records/server_records.h"
#include "browser/file_list/favourite_folder_page.h"
#include "browser/file_list/file_list.h"
#include "browser/file_list/pull_to_refresh_view.h"
#include "browser/main_window/hv_main_view_controller.h"
#include "browser/signed_in_window.h"
#include "core/models/hv_login_model.h"
#include "core/settings/hv_user_defaults.h"
#include "core/util/hv_util_password.h"
#include "kit/foundation/json.h"
#include "kit/foundation/notification_center.h"
#include "kit/ui/animation.h"
#include "kit/ui/image.h"
#include "kit/ui/navigation_controller.h"

namespace {

using kit::testing::pumpUntil;

std::string nameOf(const std::shared_ptr<HVFileListModel>& record)
{
    const std::string path = record->fileName().value_or("");
    // For "/Big/f03.txt" this gives "f03.txt". A path without '/' comes back whole, because npos +
    // 1 wraps to 0, and a record without a name gives "".
    return path.substr(path.find_last_of('/') + 1);
}

std::string imageName(const std::shared_ptr<kit::ui::ImageView>& view)
{
    // This returns an empty string when there is no view or the view has no image, so comparisons
    // never dereference null.
    return view && view->image() ? view->image()->name() : std::string();
}

// The signed-in main window over the fake server, with the real file list in its column.
class FileListScreen : public signed_in::SignedInWindow {
protected:
    void prepareServer() override
    {
        auto& state = server.state();
        // Forty-five files, f00 to f44, with sizes 100 to 144, make more than two pages of twenty.
        // The paging tests depend on this count.
        state.addFolder("self", "/Big");
        for (int i = 0; i < 45; ++i)
            state.addFile("self", kit::format("/Big/f%02d.txt", i), 100 + i);
    }

    void SetUp() override
    {
        SignedInWindow::SetUp();
        // If the base SetUp failed fatally, the front list cannot be trusted, so nothing further
        // is set up.
        if (HasFatalFailure())
            return;
        root = frontList();
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(settled(root));
    }
    // Every page request of the list answered and nothing else on its way.
    static bool settled(const std::shared_ptr<HVFileListViewController>& list)
    {
        // All four conditions must hold at the same time. A reply that schedules more work or
        // starts an animation keeps the pump going.
        return pumpUntil([&] {
            auto& loop = kit::RunLoop::main();
            return list->requestsInFlight() == 0 && loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0
                && kit::ui::Animation::pending() == 0;
        });
    }
    static std::vector<std::string> rowNames(const std::shared_ptr<HVFileListViewController>& list)
    {
        std::vector<std::string> names;
        for (const auto& row : list->tableDataSource()->array())
            names.push_back(nameOf(row.objectAs<HVFileListModel>()));
        return names;
    }
    static long long rowIndex(const std::shared_ptr<HVOperationTableView>& table, const std::string& name)
    {
        for (long long i = 0; i < table->recordCount(); ++i) {
            if (nameOf(table->recordAt(i)) == name)
                return i;
        }
        // -1 means no record has that name. Callers check for it with EXPECT_GE or ASSERT_GE
        // before using the index.
        return -1;
    }
    // Taps a folder row of the list in front and answers the list it opened.
    std::shared_ptr<HVFileListViewController> openFolder(const std::shared_ptr<HVFileListViewController>& list, const std::string& name)
    {
        const long long index = rowIndex(list->tableView(), name);
        EXPECT_GE(index, 0) << name;
        // The row is scrolled to the middle first so it has a cell that can be selected, which
        // also leaves the parent list scrolled.
        list->tableView()->scrollToRowAtIndexPath({ 0, index }, kit::ui::TableViewScrollPosition::Middle, false);
        EXPECT_TRUE(kit::testing::selectRow(list->tableView(), { 0, index }));
        // The opened list is read from the navigation's top. The EXPECT_NE catches a tap that
        // pushed nothing, in which case the same list would be returned.
        auto opened = std::dynamic_pointer_cast<HVFileListViewController>(list->navigationController()->topViewController());
        EXPECT_NE(opened, list);
        if (opened) {
            EXPECT_TRUE(settled(opened));
        }
        return opened;
    }
    std::shared_ptr<HVFileListViewController> openPersonalSpaceFolder(const std::string& name)
    {
        // Index 1 is the personal space, whose title is "personal documents" in the
        // failed-first-page test.
        root->showFileIndex(1);
        EXPECT_TRUE(settled(root));
        return openFolder(root, name);
    }
    static void pull(const std::shared_ptr<HVOperationTableView>& table, const std::vector<double>& offsets)
    {
        // Every offset is dragged to without letting go, and the release happens only after the
        // last one. The final position therefore decides whether the strip fires, as the "past it
        // and back" case shows.
        for (double y : offsets)
            ASSERT_TRUE(kit::testing::dragScrollView(table, { 0, y }, false));
        kit::testing::releaseScrollView(table);
        ASSERT_TRUE(pumpUntil([&] { return !table->isDecelerating(); }));
    }
    // Pulls the table up past its last row and lets go.
    static void pullUp(const std::shared_ptr<HVFileListViewController>& list)
    {
        auto table = list->tableView();
        table->layoutIfNeeded();
        // bottom is the offset at which the last row touches the bottom edge. For 1120 points of
        // content in a 500-point view, bottom is 620, and the drag goes to 660 and then to 720.
        const double bottom = table->contentSize().height - table->bounds().height();
        pull(table, { bottom + 40, bottom + 100 });
    }
    std::size_t listingsOf(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : server.received())
            count += request.path == "/v2/metadata/nimbrel" + path;
        return count;
    }
    // This is the server's id for the node at path in the personal space.
    std::int64_t neidOf(const std::string& path) { return server.state().node("self", path)->neid; }

    std::shared_ptr<HVFileListViewController> root;
};

TEST_F(FileListScreen, AFolderOf45EntriesListsTwentyFortyThenAllWithTheLastOneFooter)
{
    auto list = openPersonalSpaceFolder("Big");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), kit::Text("Big"));
    EXPECT_EQ(frontList(), list);
    const std::string more = HVUnity::getLocalizedString("Pull to load more data");
    const std::string last = HVUnity::getLocalizedString("It is the last one.");

    struct Step {
        std::size_t rows;
        long long page;
        std::string footer;
    };
    // Each pull adds one page of twenty: 20 rows at page 1, 40 at page 2, and then all 45 at page
    // 3, where the footer changes to the last-one text.
    const Step steps[] = { { 20, 1, more }, { 40, 2, more }, { 45, 3, last } };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        if (i > 0)
            pullUp(list);
        ASSERT_TRUE(settled(list));
        EXPECT_EQ(list->tableDataSource()->count(), steps[i].rows);
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), static_cast<long long>(steps[i].rows));
        EXPECT_EQ(list->currentPageIndex(), steps[i].page);
        EXPECT_EQ(list->refreshFooter()->textForNormalState, steps[i].footer);
        EXPECT_EQ(list->refreshFooter()->refreshState(), QFRefreshView::Normal);
    }
    // Each entry once, none skipped.
    auto names = rowNames(list);
    // Forty-five distinct names among 45 rows show that no entry is repeated or missing.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 45u);
    // The folder record became the server's own, so later pages carry its ids.
    EXPECT_EQ(list->currentFolderModel()->neid(), std::to_string(neidOf("/Big")));

    // Past the last page a pull asks again and keeps the rows.
    pullUp(list);
    ASSERT_TRUE(settled(list));
    EXPECT_EQ(list->tableDataSource()->count(), 45u);
    EXPECT_FALSE(list->tableView()->isHidden());
    // The extra pull keeps the last-one footer and the table visible.
    EXPECT_EQ(list->refreshFooter()->textForNormalState, last);
}

TEST_F(FileListScreen, AFailedLaterPageKeepsTheRowsAndTheNextPullAsksForItAgain)
{
    auto list = openPersonalSpaceFolder("Big");
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* name;
        fake::Fault fault;
    };
    // One fault answers with status 403 and "forbidden". The other cuts the body off after 10
    // bytes.
    const Case cases[] = {
        { "error reply", { .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/metadata/nimbrel/Big", .status = 403, .errorCode = "forbidden" } },
        { "body cut short", { .kind = fake::Fault::Kind::CutShort, .method = "GET", .path = "/v2/metadata/nimbrel/Big", .bytes = 10 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.addFault(c.fault);
        pullUp(list);
        ASSERT_TRUE(settled(list));
        // After either failure the list still has its first page and stays at page index 1.
        EXPECT_EQ(list->tableDataSource()->count(), 20u);
        EXPECT_FALSE(list->tableView()->isHidden());
        EXPECT_EQ(list->currentPageIndex(), 1);
        // Both strips are back to normal, so the user can pull again.
        EXPECT_EQ(list->refreshFooter()->refreshState(), QFRefreshView::Normal);
        EXPECT_EQ(list->refreshHeader()->refreshState(), QFRefreshView::Normal);
    }
    pullUp(list);
    ASSERT_TRUE(settled(list));
    // The fault-free pull after the loop loads page 2. Forty distinct rows confirm it was not page
    // 3, so neither failure advanced the page index.
    EXPECT_EQ(list->tableDataSource()->count(), 40u);
    auto names = rowNames(list);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 40u); // page 2, not page 3
}

TEST_F(FileListScreen, EachRowShowsTheMarksOfItsRecord)
{
    auto& state = server.state();
    const std::int64_t me = state.account("demo")->userId;
    state.addFolder("self", "/Marks/sub");
    for (const char* name : { "plain.txt", "locked.txt", "mine.txt", "shared.txt", "versioned.txt", "editing.txt" })
        state.addFile("self", std::string("/Marks/") + name, 2048);
    // 9999 is a lock held by some other user id. mine.txt is locked with the signed-in user's own
    // id.
    state.updateNode("self", "/Marks/locked.txt", [](fake::Node& n) { n.lockUid = 9999; });
    state.updateNode("self", "/Marks/mine.txt", [me](fake::Node& n) { n.lockUid = me; });
    state.updateNode("self", "/Marks/versioned.txt", [](fake::Node& n) { n.version = 3; });
    state.updateNode("self", "/Marks/editing.txt", [](fake::Node& n) { n.beingEdited = true; });
    const std::int64_t shared = neidOf("/Marks/shared.txt");
    // The share link is registered in the service state, so the listing reports shared.txt as
    // having a link.
    state.updateService([shared](fake::Service& service) {
        service.shareLinks.push_back({ .code = "c0de", .pathType = "self", .path = "/Marks/shared.txt", .neid = shared });
    });

    auto list = openPersonalSpaceFolder("Marks");
    ASSERT_NE(list, nullptr);
    auto table = list->tableView();
    // Seven records: the six files plus the folder "sub".
    ASSERT_EQ(table->recordCount(), 7);
    struct Case {
        const char* name;
        bool lock;
        bool share;
        std::string version;
        bool editing;
        bool sizeShown;
    };
    const Case cases[] = {
        { "plain.txt", false, false, "", false, true },
        { "locked.txt", true, false, "", false, true },
        { "mine.txt", true, false, "", false, true }, // the user's own lock shows too
        { "shared.txt", false, true, "", false, true },
        { "versioned.txt", false, false, "v3", false, true },
        { "editing.txt", false, false, "", true, true },
        { "sub", false, false, "", false, false },
    };
    // The editing mark comes with the being-edited reply, after the rows.
    auto editing = table->recordAt(rowIndex(table, "editing.txt"));
    ASSERT_TRUE(pumpUntil([&] { return editing->isCloudEdit(); }));
    table->layoutIfNeeded();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cell is looked up through the record, so the row order does not matter.
        auto cell = table->cellOfRecord(table->recordAt(rowIndex(table, c.name)));
        ASSERT_NE(cell, nullptr);
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->labelFileName->text(), kit::Text(c.name));
        EXPECT_EQ(!cell->lockImageView->isHidden(), c.lock);
        EXPECT_EQ(!cell->imageViewDelivery->isHidden(), c.share);
        EXPECT_EQ(cell->revIndexLabel->text().value_or(""), c.version);
        EXPECT_EQ(!cell->editingOnlineImageView->isHidden(), c.editing);
        EXPECT_EQ(!cell->labelFileSize->text().value_or("").empty(), c.sizeShown);
        // Every row is 56 points tall, whatever marks it shows.
        EXPECT_EQ(cell->frame().height(), 56);
    }
    // The being-edited request lists the files (not the folder) as JSON objects.
    std::optional<fake::ReceivedRequest> request;
    for (const auto& r : server.received()) {
        if (r.path == "/v2/extra_metadata")
            request = r;
    }
    ASSERT_TRUE(request.has_value());
    // The request's "json" parameter holds an array of objects. Their "neid" values must be
    // exactly the six files' ids, so the folder "sub" is not sent.
    auto sent = kit::parseJson(request->param("json").value_or(""));
    ASSERT_TRUE(sent.ok());
    std::set<std::int64_t> sentIds;
    for (const auto& item : sent.value().arrayOrEmpty())
        sentIds.insert(kit::integerValue(item["neid"]));
    std::set<std::int64_t> fileIds;
    for (const char* name : { "plain.txt", "locked.txt", "mine.txt", "shared.txt", "versioned.txt", "editing.txt" })
        fileIds.insert(neidOf(std::string("/Marks/") + name));
    EXPECT_EQ(sentIds, fileIds);
}

TEST_F(FileListScreen, SwipingOneRowOpenClosesTheOtherAndOnlyOtherUsersLocksRefuseADelete)
{
    auto& state = server.state();
    const std::int64_t me = state.account("demo")->userId;
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        state.addFile("self", std::string("/Rows/") + name, 10);
    state.updateNode("self", "/Rows/b.txt", [](fake::Node& n) { n.lockUid = 4242; });
    state.updateNode("self", "/Rows/c.txt", [me](fake::Node& n) { n.lockUid = me; });
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        state.updateNode("self", std::string("/Rows/") + name, [](fake::Node& n) { n.accessMode = 4095; });

    auto list = openPersonalSpaceFolder("Rows");
    ASSERT_NE(list, nullptr);
    auto table = list->tableView();
    table->layoutIfNeeded();
    auto cellOf = [&](const char* name) { return table->cellOfRecord(table->recordAt(rowIndex(table, name))); };
    auto a = cellOf("a.txt");
    auto b = cellOf("b.txt");
    ASSERT_TRUE(a && b);

    // Four buttons, 64 points each, centred in the row.
    ASSERT_EQ(a->placedButtons().size(), 4u);
    // Four buttons of 64 points each give an operation width of 256.
    EXPECT_EQ(a->operationWidth(), 256);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(a->placedButtons()[i]->frame(), kit::Rect(64.0 * double(i), 6, 64, 44));

    // Less than half uncovered closes again; more opens fully.
    kit::testing::swipeRow(table, { 0, rowIndex(table, "a.txt") }, -100);
    ASSERT_TRUE(pumpUntil([&] { return kit::ui::Animation::pending() == 0; }));
    EXPECT_FALSE(a->model()->isEditing());
    EXPECT_EQ(a->showSpace->frame().minX(), 0);
    kit::testing::swipeRow(table, { 0, rowIndex(table, "a.txt") }, -200);
    ASSERT_TRUE(pumpUntil([&] { return a->model()->isEditing(); }));
    // When a row is fully open, its content ends 256 points short of 324, at x 68.
    EXPECT_EQ(a->showSpace->frame().maxX(), 324 - 256);

    kit::testing::swipeRow(table, { 0, rowIndex(table, "b.txt") }, -200);
    // Opening b also closes a, so at most one row is open at a time.
    ASSERT_TRUE(pumpUntil([&] { return b->model()->isEditing() && kit::ui::Animation::pending() == 0; }));
    EXPECT_FALSE(a->model()->isEditing());
    EXPECT_EQ(a->showSpace->frame().minX(), 0);
    EXPECT_EQ(b->showSpace->frame().maxX(), 324 - 256);

    // A tap while a row is open only closes it.
    kit::testing::selectRow(table, { 0, rowIndex(table, "c.txt") });
    ASSERT_TRUE(pumpUntil([&] { return !b->model()->isEditing(); }));
    EXPECT_EQ(frontList(), list); // nothing was opened

    // A vertical drag on a row scrolls the table and leaves the row where it is.
    kit::testing::pan(a, { { 0, -5 }, { 0, -30 }, { 0, -60 } });
    EXPECT_EQ(a->showSpace->frame().minX(), 0);

    // The delete button: another user's lock is refused with a toast; the user's own is not.
    struct Case {
        const char* name;
        bool refused;
    };
    for (const Case& c : { Case { "b.txt", true }, Case { "c.txt", false }, Case { "a.txt", false } }) {
        SCOPED_TRACE(c.name);
        // checkFileLocked returns true, and shows the locked toast, only for b.txt. The signed-in
        // user's own lock on c.txt is not refused.
        EXPECT_EQ(table->checkFileLocked(table->recordAt(rowIndex(table, c.name))), c.refused);
        EXPECT_EQ(kit::testing::findViewByText(HVUnity::getLocalizedString("The file has been locked"), window) != nullptr, c.refused);
        // The wait lets the toast go away, so the next case's search for it sees only a toast of
        // its own.
        ASSERT_TRUE(pumpUntil([&] { return kit::testing::findViewByText(HVUnity::getLocalizedString("The file has been locked"), window) == nullptr; }, 10));
    }
}

TEST_F(FileListScreen, AShareLinkMadeElsewhereMarksItsRowAtOnce)
{
    auto list = openPersonalSpaceFolder("Big");
    ASSERT_NE(list, nullptr);
    auto table = list->tableView();
    // f03 is taken when it is among the loaded rows, otherwise f44. The test does not depend on
    // the order in which the server lists the files.
    const long long index = rowIndex(table, "f03.txt") >= 0 ? rowIndex(table, "f03.txt") : rowIndex(table, "f44.txt");
    ASSERT_GE(index, 0);
    auto row = table->recordAt(index);
    struct Case {
        const char* name;
        bool asObject;
        std::string code;
    };
    const Case cases[] = { { "file as the object", true, "k1" }, { "file in FileInfo", false, "k2" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = HVFileListModel::create();
        file->setNeid(row->neid());
        file->setDelivery_code(c.code);
        // The notice is posted in two shapes: with the file as its object and no user info, or
        // with no object and the file under "FileInfo". Both must reach the row whose neid
        // matches.
        kit::NotificationCenter::defaultCenter().post("HVPreviewOperationShareLinkSuccessNotification",
            c.asObject ? kit::Value(file) : kit::Value(), c.asObject ? kit::Dict {} : kit::Dict { { "FileInfo", kit::Value(file) } });
        EXPECT_EQ(row->delivery_code(), kit::Text(c.code)); // at once, on the main thread
        // The row is scrolled into view so a cell exists to show the share mark.
        table->scrollToRowAtIndexPath({ 0, index }, kit::ui::TableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        auto cell = table->cellOfRecord(row);
        ASSERT_NE(cell, nullptr);
        cell->layoutIfNeeded();
        EXPECT_FALSE(cell->imageViewDelivery->isHidden());
    }
}

TEST_F(FileListScreen, APullDownPastTheThresholdRefreshesExactlyOnce)
{
    auto list = openPersonalSpaceFolder("Big");
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* name;
        std::vector<double> offsets;
        std::size_t listings;
    };
    const Case cases[] = {
        { "short of the threshold", { -30, -60 }, 0 },
        { "past it", { -40, -120 }, 1 },
        { "past it and back", { -40, -120, -20 }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = listingsOf("/Big");
        pull(list->tableView(), c.offsets);
        ASSERT_TRUE(settled(list));
        EXPECT_EQ(listingsOf("/Big") - before, c.listings);
        EXPECT_EQ(list->refreshHeader()->refreshState(), QFRefreshView::Normal);
        // After any outcome the header is back to normal, the inset has returned to 0, and the
        // first page of 20 rows is still there.
        EXPECT_EQ(list->tableView()->contentInset().top, 0);
        EXPECT_EQ(list->tableDataSource()->count(), 20u);
    }
}

TEST_F(FileListScreen, GoingIntoAFolderAndBackKeepsTheParentsRowsAndScrollPosition)
{
    // The added folder is the 46th entry of /Big, so two pull-ups reach page 3 with 46 rows.
    server.state().addFolder("self", "/Big/f30-inner");
    server.state().addFile("self", "/Big/f30-inner/deep.txt", 5);
    auto list = openPersonalSpaceFolder("Big");
    ASSERT_NE(list, nullptr);
    pullUp(list);
    ASSERT_TRUE(settled(list));
    pullUp(list);
    ASSERT_TRUE(settled(list));
    ASSERT_EQ(list->tableDataSource()->count(), 46u);
    const auto before = rowNames(list);

    auto inner = openFolder(list, "f30-inner");
    ASSERT_NE(inner, nullptr);
    const kit::Point offset = list->tableView()->contentOffset();
    // The parent was left scrolled when openFolder centred the folder's row. That offset is what
    // must survive the round trip.
    EXPECT_GT(offset.y, 44);
    EXPECT_EQ(rowNames(inner), std::vector<std::string> { "deep.txt" });

    // The screen's own back button (a custom item of its bar).
    auto backItem = inner->navigationItem()->leftBarButtonItem();
    ASSERT_NE(backItem, nullptr);
    ASSERT_TRUE(kit::testing::tap(backItem->customView()));
    ASSERT_TRUE(pumpUntil([&] { return list->navigationController()->topViewController() == list; }));
    ASSERT_TRUE(settled(list));
    EXPECT_EQ(frontList(), list);
    EXPECT_EQ(rowNames(list), before);
    EXPECT_EQ(list->tableView()->contentOffset(), offset);
    // Coming back keeps the parent's rows, its scroll offset, and the page index reached before.
    EXPECT_EQ(list->currentPageIndex(), 3);
}

TEST_F(FileListScreen, APushNamedFolderOpensAfterTheSpacesFirstReplyEvenAnErrorButNotA500)
{
    struct Case {
        const char* name;
        std::optional<fake::Fault> fault; // on the space's first page
        bool opensAtOnce;
    };
    const Case cases[] = {
        { "plain reply", std::nullopt, true },
        { "error reply", fake::Fault { .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/metadata/nimbrel", .status = 403, .errorCode = "forbidden" }, true },
        { "folder gone", fake::Fault { .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/metadata/nimbrel", .status = 500, .errorCode = "nameentry_not_exist" }, false },
    };
    auto navigation = root->navigationController();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the root of the same navigation.
        navigation->popToRootViewController(false);
        ASSERT_TRUE(settled(root));
        if (c.fault)
            server.addFault(*c.fault);
        auto entry = Entry::createWithAttributes(kit::Value(kit::Dict {
            { "path", kit::Value(std::string("/Big")) }, { "path_type", kit::Value(std::string("self")) }, { "neid", kit::Value(neidOf("/Big")) } }));
        // Action 2002 with index "1", isPush true and an entry for /Big has the root list the
        // personal space and then push /Big once the space's first reply arrives.
        HVUIApplication::shardStance()->onAction(2002, kit::Dict { { "index", kit::Value(std::string("1")) }, { "isPush", kit::Value(true) },
                                                           { "pushEntry", kit::Value(std::static_pointer_cast<kit::Object>(entry)) } });
        ASSERT_TRUE(settled(root));
        auto top = std::dynamic_pointer_cast<HVFileListViewController>(navigation->topViewController());
        ASSERT_NE(top, nullptr);
        // A 500 reply with "nameentry_not_exist" leaves the root in front with isAutoPush still
        // set. The reply to the next headerRefresh then performs the push.
        if (!c.opensAtOnce) {
            EXPECT_EQ(top, root);
            EXPECT_TRUE(root->isAutoPush);
            root->headerRefresh(); // the next reply opens it
            ASSERT_TRUE(settled(root));
            top = std::dynamic_pointer_cast<HVFileListViewController>(navigation->topViewController());
        }
        ASSERT_NE(top, root);
        EXPECT_EQ(top->currentFolderModel()->fileName(), kit::Text("/Big"));
        // Once the folder is open, the push state is cleared: isAutoPush is false and no final
        // entry is kept.
        EXPECT_FALSE(root->isAutoPush);
        EXPECT_EQ(root->pushFinalEntry, nullptr);
        ASSERT_TRUE(settled(top));
        EXPECT_EQ(top->tableDataSource()->count(), 20u);
    }
}

// A failed first page of a newly opened space leaves no rows of the space shown before; a failed
// refresh of the same folder keeps its rows.
TEST_F(FileListScreen, AFailedFirstPageOfAnotherSpaceShowsNoneOfThePreviousSpacesRows)
{
    server.state().addFolder("ent", "/Shared");
    root->showFileIndex(0);
    ASSERT_TRUE(settled(root));
    // Index 0 is the "ent" space, which holds only the folder Shared.
    ASSERT_EQ(rowNames(root), std::vector<std::string> { "Shared" });

    const fake::Fault refused { .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/metadata/nimbrel", .status = 403, .errorCode = "forbidden" };
    server.addFault(refused);
    root->headerRefresh();
    ASSERT_TRUE(settled(root));
    // A refused refresh of the space already shown leaves its rows in place.
    EXPECT_EQ(rowNames(root), std::vector<std::string> { "Shared" }) << "the same space keeps its rows";

    server.addFault(refused);
    root->showFileIndex(1);
    ASSERT_TRUE(settled(root));
    EXPECT_EQ(root->title(), kit::Text(HVUnity::getLocalizedString("personal documents")));
    // A refused first page of another space shows no rows from the previous space. The table is
    // hidden, its empty picture is shown, and the header is back to normal.
    EXPECT_TRUE(rowNames(root).empty());
    EXPECT_EQ(root->tableView()->recordCount(), 0);
    EXPECT_TRUE(root->tableView()->isHidden());
    EXPECT_FALSE(root->emptyImageView()->isHidden());
    EXPECT_EQ(root->refreshHeader()->refreshState(), QFRefreshView::Normal);

    // The next pull lists the space.
    root->headerRefresh();
    ASSERT_TRUE(settled(root));
    const auto names = rowNames(root);
    EXPECT_NE(std::find(names.begin(), names.end(), "Big"), names.end());
}

// A folder opened from the list asks for its first page once.
TEST_F(FileListScreen, ANewlyOpenedFolderListsOnce)
{
    auto list = openPersonalSpaceFolder("Big");
    ASSERT_NE(list, nullptr);
    // Opening the folder produced exactly one listing of /Big and the first page of twenty rows.
    EXPECT_EQ(listingsOf("/Big"), 1u);
    EXPECT_EQ(list->tableDataSource()->count(), 20u);
}

TEST_F(FileListScreen, AMissingFolderShowsItsPictureAndEmptyFoldersTheirSpacesPicture)
{
    server.state().addFolder("self", "/Gone");
    auto gone = openPersonalSpaceFolder("Gone");
    ASSERT_NE(gone, nullptr);
    // An existing folder with no entries hides its table and shows the "file_empty" picture.
    EXPECT_EQ(imageName(gone->emptyImageView()), "file_empty");
    EXPECT_TRUE(gone->tableView()->isHidden());
    server.state().remove("self", "/Gone", true);
    gone->headerRefresh();
    ASSERT_TRUE(settled(gone));
    EXPECT_TRUE(gone->tableView()->isHidden());
    EXPECT_FALSE(gone->emptyImageView()->isHidden());
    // After the folder is removed on the server, the refresh replaces the picture with
    // "file_notExist".
    EXPECT_EQ(imageName(gone->emptyImageView()), "file_notExist");
    EXPECT_EQ(gone->refreshHeader()->refreshState(), QFRefreshView::Normal);
}

TEST_F(FileListScreen, TheFavouriteFolderPageListsTwentyEntriesAndOpensASubfolder)
{
    auto& state = server.state();
    // Twenty-four files and one folder exceed the page's twenty rows.
    for (int i = 0; i < 24; ++i)
        state.addFile("self", kit::format("/Fav/n%02d.txt", i), 10);
    state.addFolder("self", "/Fav/Inner");
    state.addFile("self", "/Fav/Inner/deep.txt", 10);

    auto navigation = HVUIApplication::shardStance()->masterNavigationController.lock();
    ASSERT_NE(navigation, nullptr);
    auto favourite = HVFileListModel::create();
    favourite->setFileName(std::string("/Fav"));
    favourite->setPathType(std::string("self"));
    favourite->setIsDir(true);
    // Action 2061 with a folder record and a navigation controller pushes the favourite folder
    // page for that folder.
    HVUIApplication::shardStance()->onAction(2061, kit::Dict { { "kDetailPreviewModel", kit::Value(favourite) },
                                                       { "nav", kit::Value(std::static_pointer_cast<kit::Object>(navigation)) } });
    auto page = std::dynamic_pointer_cast<HVCollectFilelistViewController>(navigation->topViewController());
    ASSERT_NE(page, nullptr);
    // dataArray is checked first, so the wait does not count rows before the first reply has
    // arrived.
    ASSERT_TRUE(pumpUntil([&] { return page->dataArray && page->tableView()->recordCount() == 20; }));
    EXPECT_EQ(page->title(), kit::Text("Fav"));
    EXPECT_FALSE(navigation->isNavigationBarHidden());

    auto table = page->tableView();
    table->layoutIfNeeded();
    const long long inner = rowIndex(table, "Inner");
    ASSERT_GE(inner, 0); // folders are among the first twenty by time
    table->scrollToRowAtIndexPath({ 0, inner }, kit::ui::TableViewScrollPosition::Middle, false);
    ASSERT_TRUE(kit::testing::selectRow(table, { 0, inner }));
    auto subpage = std::dynamic_pointer_cast<HVCollectFilelistViewController>(navigation->topViewController());
    ASSERT_NE(subpage, nullptr);
    ASSERT_NE(subpage, page);
    ASSERT_TRUE(pumpUntil([&] { return subpage->dataArray && subpage->tableView()->recordCount() == 1; }));
    // The subpage's folder record is the path of the chosen folder, and its title is the last
    // component.
    EXPECT_EQ(subpage->fileMode->fileName(), kit::Text("/Fav/Inner"));
    EXPECT_EQ(nameOf(subpage->tableView()->recordAt(0)), "deep.txt");
    EXPECT_EQ(subpage->title(), kit::Text("Inner"));
    settle();
}

}

namespace {

// A folder the server does not have ("500") hides the page's table behind "file_notExist". Once
// the folder is there again, the page lists it the next time it comes on screen and shows the
// table again, with the usual picture behind it.
TEST_F(FileListScreen, TheFavouriteFolderPageShowsItsTableAgainWhenTheFolderIsBack)
{
    struct Case {
        const char* folder;
        int entries;
    };
    // /Back returns with three files, and /BackEmpty returns with none. Both must show their table
    // again.
    const Case cases[] = { { "/Back", 3 }, { "/BackEmpty", 0 } };
    auto& state = server.state();
    state.addFolder("self", "/Other");
    auto navigation = HVUIApplication::shardStance()->masterNavigationController.lock();
    ASSERT_NE(navigation, nullptr);
    // Each call pushes a favourite folder page for a personal space path and returns the page now
    // on top.
    auto open = [&](const std::string& path) {
        auto folder = HVFileListModel::create();
        folder->setFileName(path);
        folder->setPathType(std::string("self"));
        folder->setIsDir(true);
        HVUIApplication::shardStance()->onAction(2061, kit::Dict { { "kDetailPreviewModel", kit::Value(folder) },
                                                           { "nav", kit::Value(std::static_pointer_cast<kit::Object>(navigation)) } });
        return std::dynamic_pointer_cast<HVCollectFilelistViewController>(navigation->topViewController());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto page = open(c.folder);
        ASSERT_NE(page, nullptr);
        // The folder does not exist yet, so the first listing leaves the table hidden behind
        // "file_notExist".
        ASSERT_TRUE(pumpUntil([&] { return listingsOf(c.folder) == 1; }));
        ASSERT_TRUE(settled(root));
        EXPECT_TRUE(page->tableView()->isHidden());
        EXPECT_EQ(imageName(page->emptyImageView()), "file_notExist");

        // The folder is created only after the page has failed, so the next listing finds it.
        state.addFolder("self", c.folder);
        for (int i = 0; i < c.entries; ++i)
            state.addFile("self", std::string(c.folder) + "/e" + std::to_string(i) + ".txt", 10);
        // Another folder's page over this one, then its back arrow.
        auto other = open("/Other");
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(settled(root));
        const auto& left = other->navigationItem()->leftBarButtonItems();
        ASSERT_EQ(left.size(), 1u);
        // The left item is the page's single custom back button, and tapping it pops straight back
        // to the earlier page.
        ASSERT_TRUE(kit::testing::tap(left.front()->customView()));
        ASSERT_EQ(navigation->topViewController(), page);
        // Coming back on screen makes the page list its folder a second time.
        ASSERT_TRUE(pumpUntil([&] { return listingsOf(c.folder) == 2; }));
        ASSERT_TRUE(settled(root));
        EXPECT_FALSE(page->tableView()->isHidden());
        EXPECT_EQ(page->tableView()->recordCount(), c.entries);
        // Even with no entries, the table is shown again and the picture behind it is back to
        // "file_empty".
        EXPECT_EQ(imageName(page->emptyImageView()), "file_empty");
        // Popping to the root leaves the navigation clean for the next case.
        navigation->popToRootViewController(false);
        ASSERT_TRUE(settled(root));
    }
}

}
