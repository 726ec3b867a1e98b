/*
 * Exercises the common lists pane (favourites, recently seen and offline), the offline folder
 * page, the versions page, the row cells and the bottom bar against the fake server. The fixtures
 * build on the sign-in fixture. CommonListsWindow adds the browser layer and discards the
 * process-wide pane after each test. CommonListsScreen signs in from stored credentials and roots
 * the pane's controller in its own master navigation controller. CommonListThumbnails adds the
 * image loader, and CommonListsAfterSignIn signs in through the typed screen. Tests fill the local
 * tables with rowsRequest, write copies where localFileCopyPath says, shape the server with faults
 * that hold, fail or expire requests, and wait with pumpUntil and settled.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/hv_web_image.h"
#include "app/bookmark_routes.h"
#include "app/life/app_delegate.h"
#include "app/sign_in/sign_in_view_controller.h"
#include "app/sign_in/test_support.h"
#include "browser/browser_registration.h"
#include "browser/common_lists/offline_folder_page.h"
#include "browser/common_lists/pane.h"
#include "browser/common_lists/versions_page.h"
#include "browser/file_list/file_list.h"
#include "browser/main_window/hv_main_view_controller.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_privilege.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/settings/hv_user_defaults.h"
#include "core/util/hv_util_password.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/app_home.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/image.h"
#include "kit/ui/image_cache.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/segmented_control.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_my_collect_table_operation.h"
#include "store/hv_offline_table_operation.h"
#include "store/hv_recent_saw_table_operation.h"
#include "store/hv_transfer_info.h"

namespace {

using kit::testing::pumpUntil;
namespace fs = std::filesystem;

// Keeps the text after the last slash. With no slash, find_last_of gives npos and npos + 1 wraps
// to 0, so the whole name stays: "/Trip/a.txt" gives "a.txt", "a.txt" stays "a.txt", and a record
// without a name gives "".
std::string nameOf(const std::shared_ptr<HVFileListModel>& record)
{
    const std::string path = record->fileName().value_or("");
    return path.substr(path.find_last_of('/') + 1);
}

// Names come out in the records' order, so comparing these vectors also checks the list's order.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<HVFileListModel>>& records)
{
    std::vector<std::string> names;
    for (const auto& record : records)
        names.push_back(nameOf(record));
    return names;
}

// Name and path both hold the full path, in the "self" space, with access mode "2047"; tests
// change the mode or the space where a case needs it.
std::shared_ptr<HVFileListModel> fileRecord(const std::string& path, bool isDir = false)
{
    auto record = HVFileListModel::create();
    record->setFileName(path);
    record->setFilePath(path);
    record->setPathType(std::string("self"));
    record->setIsDir(isDir);
    record->setAccess_mode(std::string("2047"));
    return record;
}

// The tables' request for several rows at once: the method key holds the multi value and the
// params key holds an array of the records.
kit::Dict rowsRequest(const std::vector<std::shared_ptr<HVFileListModel>>& records)
{
    kit::Array rows;
    for (const auto& record : records)
        rows.append(kit::Value(record));
    return kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueMulti }, { kDBOperationParamsKey, kit::Value(std::move(rows)) } };
}

// Creates the missing parent folders first, since copies live in nested folders that do not exist
// yet.
void writeFile(const std::string& path, const std::string& content = "bytes")
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << content;
}

// The screens over the fake server with the browser layer, and the process's common lists pane,
// dropped afterwards so that the next test starts from a new one.
class CommonListsWindow : public sign_in_test::ScreenTest {
protected:
    // Registers the browser layer on top of the application layer that ScreenTest::SetUp has
    // already registered.
    void registerMoreLayers() override { HVRegisterBrowserLayer(); }
    void TearDown() override
    {
        // The fixture's own reference is dropped before both instances are discarded, so it does
        // not keep the old pane alive.
        pane = nullptr;
        HVCommonViewController::discardInstance();
        HVCommonView::discardInstance();
        ScreenTest::TearDown();
    }

    // Like ScreenTest::settle, but it also waits for pending animations, and it returns the result
    // so callers can ASSERT on it.
    static bool settled()
    {
        return pumpUntil([] {
            auto& loop = kit::RunLoop::main();
            return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0 && kit::ui::Animation::pending() == 0;
        });
    }

    std::shared_ptr<HVCommonView> pane;
};

// The signed-in main window over the fake server, with the common lists pane at the root of a
// master column of its own.
class CommonListsScreen : public CommonListsWindow {
protected:
    void SetUp() override
    {
        // Skips to ScreenTest::SetUp. CommonListsWindow has no SetUp of its own, and the browser
        // layer still arrives through registerMoreLayers.
        ScreenTest::SetUp();
        // A stored name, sealed password and role let the sign-in screen sign in by itself when it
        // becomes root; the next check expects the main controller to have replaced it by then.
        HVUserDefaults::hv_setString(std::string("demo"), "userName");
        HVUserDefaults::hv_setString(HVUtil::sealStoredPassword(sign_in_test::kDemoPassword), "password");
        HVUserDefaults::hv_setString(std::string("admin"), "role");
        window->setRootViewController(HVLoginViewController::create());
        ASSERT_NE(std::dynamic_pointer_cast<HVMainViewController>(window->rootViewController()), nullptr) << kit::testing::dumpScreen();
        ASSERT_TRUE(settled());
        // The database version check is asserted before any test writes the local tables.
        ASSERT_TRUE(AppDelegate::checkDataBaseVersion());

        // The pane's controller becomes the root of a new navigation controller whose view sits in
        // the window. That controller is registered as the application's master, so folders opened
        // from the pane are pushed onto it.
        pane = HVCommonView::commonViewInstance();
        master = kit::ui::NavigationController::create(HVCommonViewController::commonViewControllerInstance());
        window->addSubview(master->view());
        HVUIApplication::shardStance()->masterNavigationController = master;
    }
    void TearDown() override
    {
        // Takes the master view out of the window before the base teardown clears the window.
        master->view()->removeFromSuperview();
        master = nullptr;
        CommonListsWindow::TearDown();
    }

    // Counts every received request with exactly this path, since the start of the test or the
    // last clearReceived.
    std::size_t requestsTo(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : server.received())
            count += request.path == path;
        return count;
    }
    // The segment index is the list type, so selecting kRecent's segment switches the pane to the
    // recent list.
    void showList(long long type)
    {
        ASSERT_TRUE(pane->segmentedControl->selectSegment(type));
    }
    // Scrolls the pane's table to its last row, as the user does to see more.
    void scrollToEnd()
    {
        auto table = pane->mTableView;
        // Going to the top and laying out first makes the last row come into view anew on each
        // call, so each call is a fresh attempt to reach the end.
        table->scrollToRowAtIndexPath({ 0, 0 }, kit::ui::TableViewScrollPosition::Top, false);
        table->layoutIfNeeded();
        // The last row is at size - 1; callers only scroll when the table has rows.
        table->scrollToRowAtIndexPath({ 0, static_cast<long long>(pane->tableData().size()) - 1 }, kit::ui::TableViewScrollPosition::Bottom, false);
        table->layoutIfNeeded();
    }

    std::shared_ptr<kit::ui::NavigationController> master;
};

TEST_F(CommonListsScreen, AFavouritesAnswerArrivingAfterTheSwitchToRecentIsDropped)
{
    bookmark_test::BookmarkRoutes bookmarks(server);
    for (int i = 0; i < 3; ++i)
        bookmarks.addWithoutSnapshot(std::to_string(100 + i));
    server.state().addFile("self", "/seen.txt", 10);
    HVRecentSawTableOperation::shardRecentSawTable()->insertData(rowsRequest({ fileRecord("/seen.txt") }));

    // Holds the favourites request at the server, so its answer can be released after the pane has
    // moved to Recent.
    server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/user/bookmark/list" });
    showList(HVCommonView::kFavourites);
    ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == 1; }));
    showList(HVCommonView::kRecent);
    ASSERT_TRUE(pumpUntil([&] { return !pane->tableData().empty(); }));

    // The late favourites answer then arrives; the pane must still show Recent in its rows, its
    // segment and its title.
    server.releaseHeld();
    ASSERT_TRUE(pumpUntil([&] { return pane->favouriteRequestsInFlight() == 0; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(pane->currentCommonType(), HVCommonView::kRecent);
    EXPECT_EQ(namesOf(pane->tableData()), std::vector<std::string> { "seen.txt" });
    EXPECT_EQ(pane->segmentedControl->selectedSegmentIndex(), HVCommonView::kRecent);
    EXPECT_EQ(pane->title(), HVUnity::getLocalizedString("Browsing History"));
}

TEST_F(CommonListsScreen, OneHundredTwentyFavouritesComeInThreePagesOneRequestAtATime)
{
    bookmark_test::BookmarkRoutes bookmarks(server);
    // 120 bookmarks in pages of 50: page 0 gives 50 rows, page 1 gives 100, and page 2 adds the
    // last 20 for 120, after which isLastPage is true.
    for (int i = 0; i < 120; ++i)
        bookmarks.addWithoutSnapshot(std::to_string(1000 + i));
    const std::string list = "/v2/user/bookmark/list";

    showList(HVCommonView::kFavourites);
    ASSERT_TRUE(pumpUntil([&] { return pane->favouriteRequestsInFlight() == 0; }));
    ASSERT_EQ(pane->tableData().size(), 50u);
    EXPECT_FALSE(pane->isLastPage());

    // The second page is held: showing the last row again asks for nothing more.
    server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = list });
    scrollToEnd();
    ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == 1; }));
    scrollToEnd();
    scrollToEnd();
    // Only the first page and the one held request: the scrolls made while it was held asked for
    // nothing.
    EXPECT_EQ(requestsTo(list), 2u);
    server.releaseHeld();
    ASSERT_TRUE(pumpUntil([&] { return pane->favouriteRequestsInFlight() == 0; }));
    ASSERT_EQ(pane->tableData().size(), 100u);

    scrollToEnd();
    ASSERT_TRUE(pumpUntil([&] { return pane->favouriteRequestsInFlight() == 0 && pane->tableData().size() == 120u; }));
    EXPECT_TRUE(pane->isLastPage());
    // A scroll after the last page asks for nothing more, so three list requests in all.
    scrollToEnd();
    ASSERT_TRUE(settled());
    EXPECT_EQ(requestsTo(list), 3u);
    std::vector<std::string> pages;
    // Writes each list request's p and n as "p/n", with "?" for a missing parameter; the expected
    // pages are 0, 1 and 2 with 50 each.
    for (const auto& request : server.received()) {
        if (request.path == list)
            pages.push_back(request.param("p").value_or("?") + "/" + request.param("n").value_or("?"));
    }
    EXPECT_EQ(pages, (std::vector<std::string> { "0/50", "1/50", "2/50" }));
}

TEST_F(CommonListsScreen, RemovingOfflineFilesDeletesTheCopiesOfTheRowsTheTableDeletedOnly)
{
    const std::vector<std::shared_ptr<HVFileListModel>> records { fileRecord("/A.txt"), fileRecord("/B.txt"), fileRecord("/C.txt") };
    auto offline = HVOffLineTableOperation::shardOffLineTable();
    ASSERT_TRUE(offline->insertData(rowsRequest(records)));
    std::vector<std::string> copies;
    // Each record gets a real file at its local copy path, so the deletions can be checked on
    // disk.
    for (const auto& record : records) {
        copies.push_back(*HVUnity::localFileCopyPath(record->pathType(), record->filePath()));
        writeFile(copies.back());
    }

    showList(HVCommonView::kOffline);
    ASSERT_TRUE(pumpUntil([&] { return pane->tableData().size() == 3; }));
    // C's row goes from the table behind the pane's back: the pane's delete cannot remove it.
    ASSERT_TRUE(offline->deleteData(kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, kit::Value(records[2]) } }));

    // The right button enters editing, and the left then selects all three rows.
    ASSERT_TRUE(kit::testing::tap(pane->mRightButton));
    ASSERT_TRUE(pane->mTableView->isEditing());
    ASSERT_TRUE(kit::testing::tap(pane->mLeftButton));
    ASSERT_EQ(pane->filelistModelsOfSelectRows().size(), 3u);
    auto bar = pane->mBottomView();
    EXPECT_FALSE(bar->isHidden());
    // On the offline list's bar the collect button is hidden.
    EXPECT_TRUE(bar->mCollectButton->isHidden());
    ASSERT_TRUE(kit::testing::tap(bar->mDeleteButton));
    ASSERT_TRUE(settled());

    // Only A's and B's copies are removed. C's row was already gone from the table, so its copy
    // stays and its row stays in the pane, editing ends and the bar hides.
    EXPECT_FALSE(fs::exists(copies[0]));
    EXPECT_FALSE(fs::exists(copies[1]));
    EXPECT_TRUE(fs::exists(copies[2]));
    EXPECT_EQ(namesOf(pane->tableData()), std::vector<std::string> { "C.txt" });
    EXPECT_FALSE(pane->mTableView->isEditing());
    EXPECT_TRUE(bar->isHidden());
}

// Local copies are only ever looked for, listed and deleted inside the download folder.
TEST_F(CommonListsScreen, ALocalPathLeavingTheDownloadFolderIsRefused)
{
    // A file outside the download folder, a copy inside it, and a link next to the copy that
    // points at the outside folder.
    const std::string home = kit::AppHome::root();
    const std::string outside = home + "/outside";
    writeFile(outside + "/victim.txt");
    const auto inside = HVUnity::localFileCopyPath(std::string("self"), std::string("/Docs/own.txt"));
    ASSERT_TRUE(inside);
    writeFile(*inside);
    fs::create_symlink(outside, fs::path(*inside).parent_path() / "link");

    struct Case {
        const char* name;
        std::string pathType;
        std::string path;
    };
    // Each case aims at victim.txt: with .. components in the path, through the link, with a space
    // of "..", or with an absolute space. HVDeleteLocalCopy is expected to return true, the
    // outside file must remain, and folderPath must give no path.
    const Case cases[] = {
        { "parent components", "self", "/../../../outside/victim.txt" },
        { "through a link", "self", "/Docs/link/victim.txt" },
        { "space naming a parent", "..", "/../outside/victim.txt" },
        { "absolute space", home + "/outside", "/victim.txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = fileRecord(c.path);
        record->setPathType(c.pathType);
        EXPECT_TRUE(HVDeleteLocalCopy(record));
        EXPECT_TRUE(fs::exists(outside + "/victim.txt"));
        EXPECT_FALSE(HVOffLineViewController::folderPath(record->filePath(), record->pathType()));
    }

    // A folder page for a crafted folder lists nothing; the link inside a real one is not listed.
    auto crafted = fileRecord("/../../outside", true);
    EXPECT_EQ(HVOffLineViewController::create(crafted)->getFiles()->count(), 0u);
    auto docs = HVOffLineViewController::create(fileRecord("/Docs", true));
    auto listed = docs->getFiles();
    // Only own.txt is listed in /Docs; the link beside it is not.
    ASSERT_EQ(listed->count(), 1u);
    EXPECT_EQ(nameOf(listed->array()[std::size_t { 0 }].objectAs<HVFileListModel>()), "own.txt");

    // A normal delete inside the folder still works: the copy goes and the outside file stays.
    EXPECT_TRUE(HVDeleteLocalCopy(fileRecord("/Docs/own.txt")));
    EXPECT_FALSE(fs::exists(*inside));
    EXPECT_TRUE(fs::exists(outside + "/victim.txt"));
}

TEST_F(CommonListsScreen, TheOfflinePageListsFinishedEntriesAndDeletesOneLocalCopy)
{
    auto folder = fileRecord("/Trip", true);
    folder->setAccess_mode(std::string("2047"));
    // The local folder of /Trip, filled with two files, a file with a partial-looking name and an
    // empty subfolder.
    const std::string root = *HVUnity::localFileCopyPath(std::string("self"), std::string("/Trip"));
    writeFile(root + "/b.txt", "12345");
    writeFile(root + "/a.txt");
    writeFile(root + "/c.txt.tolvarnettmp"); // a finished file of that name: partial files are kept elsewhere
    fs::create_directories(root + "/Photos");

    auto page = HVOffLineViewController::create(folder);
    master->pushViewController(page, false);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(page->isViewLoaded());
    std::vector<std::string> names;
    // Every row must be marked offline with access mode "64" and a path under /Trip, and only the
    // rows that are files carry a hash.
    for (const auto& row : page->dataSource->array()) {
        auto record = row.objectAs<HVFileListModel>();
        names.push_back(nameOf(record));
        SCOPED_TRACE(names.back());
        EXPECT_EQ(record->access_mode(), kit::Text("64"));
        EXPECT_EQ(record->fileState(), HVFileStateOffline);
        EXPECT_EQ(record->filePath(), kit::Text("/Trip/" + names.back()));
        EXPECT_EQ(record->isDir(), names.back() == "Photos");
        EXPECT_EQ(record->filehash().has_value(), names.back() != "Photos");
    }
    // The expected order of the four rows, with the partial-looking name listed as an ordinary
    // file.
    EXPECT_EQ(names, (std::vector<std::string> { "Photos", "a.txt", "b.txt", "c.txt.tolvarnettmp" }));
    EXPECT_EQ(page->title(), kit::Text("Trip"));
    EXPECT_FALSE(page->tableView->isHidden());

    // In that order row 2 is b.txt.
    auto cell = std::dynamic_pointer_cast<HVOperationTableViewCell>(page->tableView->cellForRowAtIndexPath({ 0, 2 }));
    ASSERT_NE(cell, nullptr);
    // Deleting through the cell removes only b.txt's copy and its row, which leaves three rows.
    EXPECT_TRUE(page->clickDelete(cell));
    EXPECT_FALSE(fs::exists(root + "/b.txt"));
    EXPECT_TRUE(fs::exists(root + "/a.txt"));
    EXPECT_EQ(page->dataSource->count(), 3u);
    EXPECT_EQ(page->tableView->numberOfRowsInSection(0), 3);
}

// A folder the engine is still downloading: what is in place is listed, a file named like a
// partial file included, and nothing of the file still on its way.
TEST_F(CommonListsScreen, TheOfflinePageOfAFolderBeingDownloadedListsOnlyWhatIsInPlace)
{
    server.state().addFolder("self", "/Mixed");
    server.state().addFile("self", "/Mixed/done.txt", 300);
    server.state().addFile("self", "/Mixed/a.bin.tolvarnettmp", 400);
    server.state().addFile("self", "/Mixed/slow.bin", 3 * 1024 * 1024);
    // Listed newest first: the held file comes last, so the others are not queued behind it.
    server.state().setModified("self", "/Mixed/a.bin.tolvarnettmp", 3000);
    // slow.bin's download is held, so it stays unfinished while the page lists the folder.
    server.state().setModified("self", "/Mixed/done.txt", 2000);
    server.state().setModified("self", "/Mixed/slow.bin", 1000);
    server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/dl_router/nimbrel/Mixed/slow.bin", .times = -1 });
    // A download of the whole /Mixed folder in the self space, queued with the transfer manager.
    auto request = HVTransferInfo::create();
    request->direction = HVTransferDirectionDownload;
    request->path = "/Mixed";
    request->path_type = "self";
    request->from = "";
    request->isDir = true;
    auto folder = HVTransferManager::addFile(request);
    ASSERT_TRUE(folder);
    const std::string root = *HVUnity::localFileCopyPath(std::string("self"), std::string("/Mixed"));
    // Waits until slow.bin's request is held and the other two files are in place.
    ASSERT_TRUE(pumpUntil([&] {
        return server.heldCount() >= 1 && fs::exists(root + "/done.txt") && fs::exists(root + "/a.bin.tolvarnettmp");
    }));

    auto page = HVOffLineViewController::create(fileRecord("/Mixed", true));
    master->pushViewController(page, false);
    ASSERT_TRUE(pumpUntil([&] { return page->isViewLoaded(); }));
    std::vector<std::string> names;
    for (const auto& row : page->dataSource->array())
        names.push_back(nameOf(row.objectAs<HVFileListModel>()));
    // The partial-looking name is listed as a finished file, and slow.bin is left out.
    EXPECT_EQ(names, (std::vector<std::string> { "a.bin.tolvarnettmp", "done.txt" }));

    // Removes the folder transfer, then clears the faults and releases the held request.
    HVTransferManager::deleteTransfer(folder, false);
    server.clearFaults();
    server.releaseHeld();
}

TEST_F(CommonListsScreen, MakingVersionTwoOfFourCurrentRestoresItAtTheServer)
{
    auto& state = server.state();
    state.addFile("self", "/report.txt", 100);
    // Three uploads over the first version make four revisions, and each one is written to a fresh
    // spool path first.
    for (int i = 2; i <= 4; ++i) {
        const std::string spool = state.spoolPath();
        writeFile(spool, "version " + std::to_string(i));
        ASSERT_FALSE(state.putFile("self", "/report.txt", spool, "", "demo").refusal.has_value());
    }
    ASSERT_EQ(state.revisions("self", "/report.txt").size(), 4u);
    // Revisions come newest first, so with four of them index 2 is version 2; its blocks are kept
    // to compare against the restored version.
    const auto secondBlocks = state.revisions("self", "/report.txt")[2].blocks;
    ASSERT_FALSE(secondBlocks.empty());

    // The application object holds the file list controller weakly; the versions page is pushed on
    // that controller's navigation controller.
    auto list = std::dynamic_pointer_cast<HVFileListViewController>(HVUIApplication::shardStance()->fileListViewController.lock());
    ASSERT_NE(list, nullptr);
    auto page = HVRevisionsViewController::create(fileRecord("/report.txt"));
    list->navigationController()->pushViewController(page, false);
    // listingsInFlight at zero means the page's version listing has come in.
    ASSERT_TRUE(pumpUntil([&] { return page->isViewLoaded() && page->listingsInFlight == 0; }));
    auto versions = [&] {
        std::vector<std::string> texts;
        for (const auto& row : page->dataSource->array())
            texts.push_back(row.objectAs<HVFileListModel>()->version().value_or(""));
        return texts;
    };
    ASSERT_EQ(versions(), (std::vector<std::string> { "4", "3", "2", "1" }));
    // Only the newest row is current, and HVPrivilege::canDelete refuses every row's access mode.
    EXPECT_TRUE(page->dataSource->array()[std::size_t { 0 }].objectAs<HVFileListModel>()->isCurrentVersion());
    for (const auto& row : page->dataSource->array())
        EXPECT_FALSE(HVPrivilege::canDelete(static_cast<std::int32_t>(kit::intValue(kit::Value(row.objectAs<HVFileListModel>()->access_mode())))));

    // In the list 4, 3, 2, 1, row 2 is version 2.
    auto cell = std::dynamic_pointer_cast<HVOperationTableViewCell>(page->tableView->cellForRowAtIndexPath({ 0, 2 }));
    ASSERT_NE(cell, nullptr);
    // Clears the server's log, so the restore request is counted on its own.
    server.clearReceived();
    page->clickSetCurrentVersion(cell);
    EXPECT_FALSE(page->indicatorView->isHidden());
    // Done when the spinner hides, the relisting has ended and a fifth version is listed.
    ASSERT_TRUE(pumpUntil([&] { return page->indicatorView->isHidden() && page->listingsInFlight == 0 && versions().size() == 5; }));

    const auto now = state.revisions("self", "/report.txt");
    ASSERT_EQ(now.size(), 5u);
    // The new current version, 5, carries version 2's blocks.
    EXPECT_EQ(now.front().blocks, secondBlocks);
    EXPECT_EQ(versions().front(), "5");
    EXPECT_EQ(requestsTo("/v2/restore/nimbrel/report.txt"), 1u);

    // A restore whose session has expired gets no answer; the spinner still stops.
    server.addFault({ .kind = fake::Fault::Kind::ExpireSession, .method = "POST", .path = "/v2/restore/nimbrel/report.txt" });
    // After the restore the list is 5, 4, 3, 2, 1, so row 1 is version 4; the expired session must
    // still hide the spinner.
    page->setCurrentVersion(page->dataSource->array()[std::size_t { 1 }].objectAs<HVFileListModel>());
    EXPECT_FALSE(page->indicatorView->isHidden());
    ASSERT_TRUE(pumpUntil([&] { return page->indicatorView->isHidden(); }));
}

// Rows open 100 points when both buttons are useful, else 50; the offline list always keeps its
// "download again" button reachable.
TEST(CommonListRows, TheStripWidthAndShareButtonFollowTheListAndTheLinkRights)
{
    struct Case {
        const char* name;
        long long type;
        const char* mask;
        bool isDir;
        bool shareShown;
        double width;
    };
    // The type numbers follow the case names: 1 favourites, 2 recent, 0 offline. Mask "8" shows
    // share on a folder and opens 100 but hides it on a file and opens 50. Mask "16" on a file
    // shows share. Mask "4" hides it except on the offline list.
    const Case cases[] = {
        { "folder with upload links only, favourites", 1, "8", true, true, 100 },
        { "file with upload links only, favourites", 1, "8", false, false, 50 },
        { "file with download links, recent", 2, "16", false, true, 100 },
        { "file without link rights, recent", 2, "4", false, false, 50 },
        { "file without link rights, offline", 0, "4", false, true, 100 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A standalone cell, outside any table, given only its type and the record.
        auto cell = HVCommmonTableViewCell::create("Cell");
        cell->setCellType(c.type);
        auto record = fileRecord("/x/item", c.isDir);
        record->setAccess_mode(std::string(c.mask));
        cell->setFileInfo(record);
        EXPECT_EQ(!cell->button1()->isHidden(), c.shareShown);
        EXPECT_EQ(cell->canDragWidth(), c.width);
        // Both buttons lie side by side on a strip of 100, the second alone on one of 50.
        const kit::Rect first = cell->button1()->frame();
        const kit::Rect second = cell->button2()->frame();
        // The second button always takes the strip's last 50: it sits at x 50 on a strip of 100
        // and at x 0 on a strip of 50.
        EXPECT_EQ(second.x(), c.width - 50);
        if (c.width == 100) {
            // When both buttons show, the first ends at or before the second begins.
            EXPECT_LE(first.maxX(), second.x());
        }
    }
}

TEST(CommonListRows, TheBottomBarPlacesItsButtonsByListAndShowsDisabledPictures)
{
    auto bar = HVCommonBottomView::create(kit::Rect(0, 0, 300, 40));
    // With download and collect only, their centres fall at 100 and 200, a third and two thirds of
    // 300, and delete is hidden.
    bar->hasDownloadBtHasCollectBtHasDeleteBt(true, true, false);
    EXPECT_EQ(bar->mDownLoadButton->center().x, 100);
    EXPECT_EQ(bar->mCollectButton->center().x, 200);
    EXPECT_TRUE(bar->mDeleteButton->isHidden());

    // With all three, each button takes a third of 100: download at x 0, collect centred at 150,
    // delete at x 200.
    bar->hasDownloadBtHasCollectBtHasDeleteBt(true, true, true);
    EXPECT_EQ(bar->mDownLoadButton->frame().x(), 0);
    EXPECT_EQ(bar->mCollectButton->center().x, 150);
    EXPECT_EQ(bar->mDeleteButton->frame().x(), 200);

    bar->setCollectBtType(1);
    bar->setBtEnable(bar->mCollectButton, false);
    EXPECT_FALSE(bar->mCollectButton->isEnabled());
    bar->setBtEnable(bar->mCollectButton, true);
    EXPECT_TRUE(bar->mCollectButton->isEnabled());
    // Collect picture names by type; type 2 gives an empty name.
    EXPECT_EQ(HVCommonBottomView::collectBtImageWithType(1), "button_collect_selected@2x");
    EXPECT_EQ(HVCommonBottomView::collectBtImageWithType(0), "button_tab_collect_selected@2x");
    EXPECT_EQ(HVCommonBottomView::collectBtImageWithType(2), "");
    // Without a delegate or a block a press does nothing.
    EXPECT_TRUE(bar->mCollectButton->tap());
}

TEST_F(CommonListsScreen, TheRecentBarFavouritesWhenOneSelectedFileIsNoFavouriteAndUnfavouritesOtherwise)
{
    auto& state = server.state();
    state.addFile("self", "/kept.txt", 10);
    state.addFile("self", "/new.txt", 10);
    auto kept = fileRecord("/kept.txt");
    auto fresh = fileRecord("/new.txt");
    // kept is both recently seen and a favourite, while new is only recently seen.
    HVRecentSawTableOperation::shardRecentSawTable()->insertData(rowsRequest({ kept, fresh }));
    ASSERT_TRUE(HVMyCollectTableOperation::shardmyCollectTable()->insertData(rowsRequest({ kept })));

    showList(HVCommonView::kRecent);
    ASSERT_TRUE(pumpUntil([&] { return pane->tableData().size() == 2; }));
    ASSERT_TRUE(settled());
    // The right button enters multi-select: with nothing chosen collect is disabled and delete is
    // shown.
    ASSERT_TRUE(kit::testing::tap(pane->mRightButton));
    auto bar = pane->mBottomView();
    EXPECT_FALSE(bar->mCollectButton->isEnabled());
    EXPECT_FALSE(bar->mDeleteButton->isHidden());

    auto rowOf = [&](const std::string& name) {
        for (long long i = 0; i < static_cast<long long>(pane->tableData().size()); ++i) {
            if (nameOf(pane->tableData()[static_cast<std::size_t>(i)]) == name)
                return i;
        }
        // -1 when no row carries the name.
        return -1LL;
    };
    ASSERT_TRUE(kit::testing::selectRow(pane->mTableView, { 0, rowOf("kept.txt") }));
    // With only kept selected, the bar's collect type is 1, the unfavouriting case.
    EXPECT_EQ(bar->collectBtType(), 1);
    std::string counted = HVUnity::getLocalizedString("Select%ld items");
    // The title is the translated count text with its %ld replaced by 1; a translation without %ld
    // is compared unchanged.
    if (auto at = counted.find("%ld"); at != std::string::npos)
        counted.replace(at, 3, "1");
    EXPECT_EQ(pane->mTitleLabel->text(), kit::Text(counted));
    ASSERT_TRUE(kit::testing::selectRow(pane->mTableView, { 0, rowOf("new.txt") }));
    // Adding new.txt, which is no favourite, turns the type to 0 and enables the button.
    EXPECT_EQ(bar->collectBtType(), 0);
    EXPECT_TRUE(bar->mCollectButton->isEnabled());

    // Leaving multi-select clears the selection and the count.
    ASSERT_TRUE(kit::testing::tap(pane->mRightButton));
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(pane->filelistModelsOfSelectRows().empty());
    EXPECT_EQ(pane->mTitleLabel->text(), kit::Text(pane->title()));
}

TEST_F(CommonListsScreen, ATappedOfflineRowIsCheckedAtTheServerBeforeItOpens)
{
    auto& state = server.state();
    state.addFolder("self", "/Trips");
    // An offline copy of a file the server no longer has is not opened.
    ASSERT_TRUE(HVOffLineTableOperation::shardOffLineTable()->insertData(rowsRequest({ fileRecord("/gone.txt") })));
    // Metadata for gone.txt answers 404 with nameentry_not_exist.
    server.addFault({ .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/metadata/nimbrel/gone.txt", .status = 404,
        .errorCode = "nameentry_not_exist" });
    showList(HVCommonView::kOffline);
    ASSERT_TRUE(pumpUntil([&] { return pane->tableData().size() == 1; }));
    ASSERT_TRUE(kit::testing::selectRow(pane->mTableView, { 0, 0 }));
    const std::string missing = HVUnity::getLocalizedString("File does not exist or has been deleted.");
    // The missing-file message must appear, and nothing is pushed onto master.
    ASSERT_TRUE(pumpUntil([&] { return kit::testing::findViewByText(missing) != nullptr; })) << kit::testing::dumpScreen();
    EXPECT_EQ(master->viewControllers().size(), 1u);

    // A folder that still exists opens its offline page in the master column.
    ASSERT_TRUE(HVOffLineTableOperation::shardOffLineTable()->insertData(rowsRequest({ fileRecord("/Trips", true) })));
    // Showing the list again reloads it, now with the folder row as well.
    showList(HVCommonView::kOffline);
    ASSERT_TRUE(pumpUntil([&] { return pane->tableData().size() == 2; }));
    // The two rows may come in either order, so the Trips row is found by name.
    long long trips = nameOf(pane->tableData()[0]) == "Trips" ? 0 : 1;
    ASSERT_TRUE(kit::testing::selectRow(pane->mTableView, { 0, trips }));
    ASSERT_TRUE(pumpUntil([&] { return master->viewControllers().size() == 2; }));
    auto opened = std::dynamic_pointer_cast<HVOffLineViewController>(master->topViewController());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->model->fileName(), kit::Text("/Trips"));
    // A new list answer closes the opened folder.
    showList(HVCommonView::kOffline);
    // The reload pops the opened page and leaves master with its root only.
    ASSERT_TRUE(pumpUntil([&] { return master->viewControllers().size() == 1; }));
}

TEST_F(CommonListsScreen, AnOfflineRowSlidOpenRemovesItselfOnlyWhenTheTableDeletesIt)
{
    const std::vector<std::shared_ptr<HVFileListModel>> records { fileRecord("/A.txt"), fileRecord("/B.txt") };
    auto offline = HVOffLineTableOperation::shardOffLineTable();
    ASSERT_TRUE(offline->insertData(rowsRequest(records)));
    std::vector<std::string> copies;
    for (const auto& record : records) {
        copies.push_back(*HVUnity::localFileCopyPath(record->pathType(), record->filePath()));
        writeFile(copies.back());
    }
    showList(HVCommonView::kOffline);
    ASSERT_TRUE(pumpUntil([&] { return pane->tableData().size() == 2; }));
    auto table = pane->mTableView;
    auto rowCell = [&](long long row) { return std::dynamic_pointer_cast<HVCommmonTableViewCell>(table->cellForRowAtIndexPath({ 0, row })); };
    const long long rowA = nameOf(pane->tableData()[0]) == "A.txt" ? 0 : 1;
    // With two rows, B's row is whichever row A's is not.
    const long long rowB = 1 - rowA;

    // Opening B's row by swipe must close A's, so only one row is open at a time.
    kit::testing::swipeRow(table, { 0, rowA }, -120);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(rowCell(rowA)->isOpen());
    kit::testing::swipeRow(table, { 0, rowB }, -120);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(rowCell(rowB)->isOpen());
    EXPECT_FALSE(rowCell(rowA)->isOpen());

    // B's row left the table elsewhere: its remove button keeps the row and the copy.
    ASSERT_TRUE(offline->deleteData(kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, kit::Value(records[1]) } }));
    // button2 is the row's remove button.
    ASSERT_TRUE(kit::testing::tap(rowCell(rowB)->button2()));
    ASSERT_TRUE(settled());
    EXPECT_EQ(pane->tableData().size(), 2u);
    EXPECT_TRUE(fs::exists(copies[1]));

    // A's row is swiped open again first, because opening B's closed it.
    kit::testing::swipeRow(table, { 0, rowA }, -120);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(kit::testing::tap(rowCell(rowA)->button2()));
    ASSERT_TRUE(settled());
    EXPECT_EQ(namesOf(pane->tableData()), std::vector<std::string> { "B.txt" });
    EXPECT_FALSE(fs::exists(copies[0]));
}

}

namespace {

// A tap on the face of a row slid open closes the row and does nothing else; on a closed row the
// same tap opens the file, as a tap on any row does.
TEST_F(CommonListsScreen, ATapOnAnOpenRowsFaceClosesItWithoutOpeningTheFile)
{
    const std::vector<std::shared_ptr<HVFileListModel>> records { fileRecord("/A.txt"), fileRecord("/B.txt") };
    // Both files exist on the server, so the check before opening can succeed.
    for (const auto& record : records)
        server.state().addFile("self", *record->fileName(), 10);
    ASSERT_TRUE(HVOffLineTableOperation::shardOffLineTable()->insertData(rowsRequest(records)));
    showList(HVCommonView::kOffline);
    ASSERT_TRUE(pumpUntil([&] { return pane->tableData().size() == 2; }));
    ASSERT_TRUE(settled());
    auto table = pane->mTableView;
    const long long rowA = nameOf(pane->tableData()[0]) == "A.txt" ? 0 : 1;
    auto cellA = std::dynamic_pointer_cast<HVCommmonTableViewCell>(table->cellForRowAtIndexPath({ 0, rowA }));
    ASSERT_NE(cellA, nullptr);

    kit::testing::swipeRow(table, { 0, rowA }, -120);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(cellA->isOpen());
    // The first tap lands on the face of the open row.
    ASSERT_TRUE(kit::testing::tap(cellA->carrierView()));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(cellA->isOpen());
    // The face slides back to x 0.
    EXPECT_EQ(cellA->carrierView()->frame().x(), 0);
    // Opening a row starts with its check at the server.
    EXPECT_EQ(requestsTo("/v2/metadata/nimbrel/A.txt"), 0u);
    // The closing tap selects nothing.
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());

    // On the now closed row the same tap checks the metadata once and selects the row.
    ASSERT_TRUE(kit::testing::tap(cellA->carrierView()));
    ASSERT_TRUE(settled());
    EXPECT_EQ(requestsTo("/v2/metadata/nimbrel/A.txt"), 1u);
    const std::vector<kit::IndexPath> selected { { 0, rowA } };
    EXPECT_EQ(table->indexPathsForSelectedRows(), selected);
}

// The common lists' rows over the fake server's picture previews, through the program's image
// loader and its cache.
class CommonListThumbnails : public CommonListsScreen {
protected:
    void SetUp() override
    {
        CommonListsScreen::SetUp();
        // Sets up the shared downloader and routes image views through the shared cache's loader;
        // TearDown clears that loader before the base teardown.
        HVWebImage::setUpSharedDownloader();
        kit::ui::ImageView::setLoader(kit::ui::ImageCache::shared().loader());
    }
    void TearDown() override
    {
        kit::ui::ImageView::setLoader({});
        CommonListsScreen::TearDown();
    }

    // The record carries the server node's neid and version and a hash built from its name, e.g.
    // "hash-of-beach.jpg"; these are expected in the preview request.
    std::shared_ptr<HVFileListModel> picture(const std::string& path)
    {
        auto record = fileRecord(path);
        auto node = server.state().addFile("self", path, 10);
        record->setNeid(std::to_string(node.neid));
        record->setFileVersion(std::to_string(node.version));
        record->setFilehash(std::string("hash-of-") + nameOf(record));
        return record;
    }
    std::vector<fake::ReceivedRequest> previewRequests() const
    {
        std::vector<fake::ReceivedRequest> found;
        for (const auto& request : server.received()) {
            if (request.path == "/v2/preview_router")
                found.push_back(request);
        }
        return found;
    }
    // A request without a path parameter never matches.
    std::size_t previewRequestsFor(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : previewRequests())
            count += request.param("path") == path;
        return count;
    }
    // The cell at the row named name, or null when no row has that name.
    std::shared_ptr<HVCommmonTableViewCell> rowOf(const std::string& name) const
    {
        const auto& rows = pane->tableData();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (nameOf(rows[i]) == name)
                return std::dynamic_pointer_cast<HVCommmonTableViewCell>(
                    pane->mTableView->cellForRowAtIndexPath({ 0, static_cast<long long>(i) }));
        }
        return nullptr;
    }
    // A preview is told apart from an icon by having no image name and measuring 40 by 40 pixels.
    static bool showsPreview(const std::shared_ptr<HVCommmonTableViewCell>& row)
    {
        auto image = row ? row->thumbnail->image() : nullptr;
        return image && image->name().empty() && image->pixelSize().width == 40 && image->pixelSize().height == 40;
    }
    // The image's name, or "(none)" when there is no row or no image.
    static std::string iconOf(const std::shared_ptr<HVCommmonTableViewCell>& row)
    {
        auto image = row ? row->thumbnail->image() : nullptr;
        return image ? image->name() : std::string("(none)");
    }
};

// A picture's row asks the server for a 40 x 40 preview once and shows it when it comes; a picture
// the server cannot preview (404) keeps its type icon, and a document's row asks for nothing.
TEST_F(CommonListThumbnails, APictureRowShowsItsServerPreviewAndOtherRowsTheirTypeIcon)
{
    auto beach = picture("/Photos/beach.jpg");
    auto gone = fileRecord("/Photos/gone.png"); // not on the server: its preview answers 404
    auto report = fileRecord("/docs/report.txt");
    ASSERT_TRUE(HVOffLineTableOperation::shardOffLineTable()->insertData(rowsRequest({ beach, gone, report })));

    showList(HVCommonView::kOffline);
    ASSERT_TRUE(pumpUntil([&] { return pane->tableData().size() == 3; }));
    pane->mTableView->layoutIfNeeded(); // the screen is drawn: the rows are made
    // Waits for beach.jpg's preview; on failure the message shows the icon the row has instead.
    ASSERT_TRUE(pumpUntil([&] { return showsPreview(rowOf("beach.jpg")); })) << iconOf(rowOf("beach.jpg"));
    ASSERT_TRUE(pumpUntil([&] { return previewRequestsFor("/Photos/gone.png") == 1; }));
    ASSERT_TRUE(settled());

    EXPECT_EQ(previewRequestsFor("/Photos/beach.jpg"), 1u);
    EXPECT_EQ(previewRequestsFor("/docs/report.txt"), 0u);
    const auto requests = previewRequests();
    // Two preview requests, for beach.jpg and gone.png; report.txt asks for none.
    EXPECT_EQ(requests.size(), 2u);
    // The two rows ask side by side: the server may get either request first.
    auto request = std::find_if(requests.begin(), requests.end(),
        [](const fake::ReceivedRequest& each) { return each.param("path") == "/Photos/beach.jpg"; });
    ASSERT_NE(request, requests.end());
    // The beach.jpg request must carry type pic, root nimbrel, its path and space, the record's
    // version and hash, and a size of 40 by 40.
    const std::vector<std::pair<const char*, std::string>> expected {
        { "type", "pic" }, { "root", "nimbrel" }, { "path", "/Photos/beach.jpg" }, { "path_type", "self" },
        { "rev", *beach->fileVersion() }, { "hash", "hash-of-beach.jpg" }, { "width", "40" }, { "height", "40" },
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(request->param(name).value_or("(missing)"), value) << name;
    // gone.png keeps the picture icon after its 404, and report.txt shows its own type icon, which
    // differs from the picture icon.
    EXPECT_EQ(iconOf(rowOf("gone.png")), "pic_80.png");
    EXPECT_EQ(iconOf(rowOf("report.txt")), *report->fileIcon());
    EXPECT_NE(*report->fileIcon(), "pic_80.png");
}

// Rows handed to other files while their pictures are still on the way show the new files: a
// document's icon, or the new picture, never the old one, also once the old one has come.
TEST_F(CommonListThumbnails, RowsReusedWhileTheirPicturesAreOnTheWayShowOnlyTheNewFiles)
{
    // The offline list starts with two pictures, while favourites holds a document and another
    // picture, so switching lists hands the same two cells to new files.
    const std::vector<std::shared_ptr<HVFileListModel>> old { picture("/Photos/one.jpg"), picture("/Photos/two.jpg") };
    ASSERT_TRUE(HVOffLineTableOperation::shardOffLineTable()->insertData(rowsRequest(old)));
    auto other = picture("/Photos/other.png");
    auto report = server.state().addFile("self", "/docs/report.txt", 10);
    bookmark_test::BookmarkRoutes bookmarks(server);
    bookmarks.add(std::to_string(report.neid), kit::Dict { { "path", "/docs/report.txt" }, { "path_type", "self" }, { "rev", "1" } });
    bookmarks.add(*other->neid(), kit::Dict { { "path", "/Photos/other.png" }, { "path_type", "self" }, { "rev", *other->fileVersion() },
        { "hash", *other->filehash() } });
    // Holds two preview requests, the ones the two old pictures make.
    server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/preview_router", .times = 2 });

    showList(HVCommonView::kOffline);
    ASSERT_TRUE(pumpUntil([&] { return pane->tableData().size() == 2; }));
    pane->mTableView->layoutIfNeeded(); // the screen is drawn: the rows are made
    ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == 2; }));
    std::set<std::shared_ptr<HVCommmonTableViewCell>> rows;
    std::vector<std::string> oldAddresses;
    for (const auto& record : old) {
        auto row = rowOf(nameOf(record));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(iconOf(row), "pic_80.png");
        rows.insert(row);
        // Keeps each old cell's image address, to check later that the late images never show in
        // the reused cells.
        oldAddresses.push_back(row->thumbnail->imageURL());
    }

    showList(HVCommonView::kFavourites);
    ASSERT_TRUE(pumpUntil([&] { return pane->favouriteRequestsInFlight() == 0 && pane->tableData().size() == 2; }));
    pane->mTableView->layoutIfNeeded();
    ASSERT_EQ((std::set<std::shared_ptr<HVCommmonTableViewCell>> { rowOf("report.txt"), rowOf("other.png") }), rows)
        << "the table made new rows instead of reusing the old ones";
    // other.png's preview arrives, since the two holds were used by the old pictures.
    ASSERT_TRUE(pumpUntil([&] { return showsPreview(rowOf("other.png")); }));

    server.releaseHeld();
    // The old pictures come after all.
    ASSERT_TRUE(pumpUntil([&] {
        // After release the old images land in the memory cache.
        return kit::ui::ImageCache::shared().imageFromMemory(oldAddresses[0]) && kit::ui::ImageCache::shared().imageFromMemory(oldAddresses[1]);
    }));
    ASSERT_TRUE(settled());
    // The reused document row still shows the document's icon, and the picture row shows its own
    // cached image and neither old one.
    EXPECT_EQ(iconOf(rowOf("report.txt")), *fileRecord("/docs/report.txt")->fileIcon());
    auto shown = rowOf("other.png")->thumbnail->image();
    EXPECT_EQ(shown, kit::ui::ImageCache::shared().imageFromMemory(rowOf("other.png")->thumbnail->imageURL()));
    for (const auto& address : oldAddresses)
        EXPECT_NE(shown, kit::ui::ImageCache::shared().imageFromMemory(address));
    EXPECT_EQ(previewRequestsFor("/docs/report.txt"), 0u);
}

// The main window after a sign-in typed into the sign-in screen, with the real left bar and
// master column, before anything else was shown in the master column.
class CommonListsAfterSignIn : public CommonListsWindow {
protected:
    void SetUp() override
    {
        CommonListsWindow::SetUp();
        auto& state = server.state();
        // /Projects holding plan.txt, notes.txt at the top level, and a bookmark on /Projects
        // under its node's neid.
        state.addFolder("self", "/Projects");
        state.addFile("self", "/Projects/plan.txt", 10);
        state.addFile("self", "/notes.txt", 10);
        bookmarks.add(std::to_string(state.node("self", "/Projects")->neid),
            kit::Dict { { "path", kit::Value("/Projects") }, { "path_type", kit::Value("self") }, { "is_dir", kit::Value(true) },
                { "access_mode", kit::Value("2047") }, { "from", kit::Value("") } });

        // Signs in through the real screen; success is judged by the main controller having become
        // root.
        auto signIn = HVLoginViewController::create();
        window->setRootViewController(signIn);
        kit::testing::typeText(signIn->userName, "demo");
        kit::testing::typeText(signIn->password, sign_in_test::kDemoPassword);
        ASSERT_TRUE(kit::testing::tap(signIn->loginBtn));
        main = std::dynamic_pointer_cast<HVMainViewController>(window->rootViewController());
        ASSERT_NE(main, nullptr) << kit::testing::dumpScreen();
        ASSERT_TRUE(settled());
        ASSERT_TRUE(AppDelegate::checkDataBaseVersion());
        // After the database check, one recently seen row and one offline row are added.
        ASSERT_TRUE(HVRecentSawTableOperation::shardRecentSawTable()->insertData(rowsRequest({ fileRecord("/notes.txt") })));
        ASSERT_TRUE(HVOffLineTableOperation::shardOffLineTable()->insertData(rowsRequest({ fileRecord("/kept.txt") })));
        // The process-wide pane the main window is already showing.
        pane = HVCommonView::commonViewInstance();
    }
    void TearDown() override
    {
        main = nullptr;
        CommonListsWindow::TearDown();
    }

    void press(const std::string& button)
    {
        // Looks for the button by identifier inside the left bar only, then taps it and waits for
        // the run loop and animations.
        ASSERT_TRUE(kit::testing::tap(kit::testing::findViewByIdentifier(button, main->leftView))) << button;
        ASSERT_TRUE(settled());
    }
    // The title and the names the pane shows.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> texts { pane->mTitleLabel->text().value_or("") };
        for (const auto& name : namesOf(pane->tableData()))
            texts.push_back(name);
        return texts;
    }

    // Built with the fixture on the base's server, before SetUp adds the bookmark.
    bookmark_test::BookmarkRoutes bookmarks { server };
    std::shared_ptr<HVMainViewController> main;
};

// The first list shown after signing in is filled, and a folder in it opens in the master
// column; each list button then shows its own list whichever list was in front.
TEST_F(CommonListsAfterSignIn, TheFavouritesButtonShowsTheFavouritesAndAFolderOfThemOpens)
{
    press("collect");
    const std::string favourites = HVUnity::getLocalizedString("Favorites");
    // The favourites list shows its title and the one bookmarked folder.
    ASSERT_EQ(shown(), (std::vector<std::string> { favourites, "Projects" })) << kit::testing::dumpScreen();
    ASSERT_TRUE(kit::testing::selectRow(pane->mTableView, { 0, 0 }));
    auto master = HVUIApplication::shardStance()->masterNavigationController.lock();
    ASSERT_NE(master, nullptr);
    std::shared_ptr<HVFileListViewController> opened;
    // Waits until a file list controller is on top of master and has rows.
    ASSERT_TRUE(pumpUntil([&] {
        opened = std::dynamic_pointer_cast<HVFileListViewController>(master->topViewController());
        return opened && opened->tableDataSource()->count() > 0;
    })) << kit::testing::dumpScreen();
    ASSERT_TRUE(settled());
    EXPECT_EQ(opened->title(), kit::Text("Projects"));
    EXPECT_EQ(nameOf(opened->tableDataSource()->array()[std::size_t { 0 }].objectAs<HVFileListModel>()), "plan.txt");

    struct Step {
        const char* button;
        std::vector<std::string> shows;
    };
    // Each press must show its own list whatever came before, and leave master with only its root,
    // so the opened Projects page is gone after the first press.
    const Step steps[] = {
        { "recent", { HVUnity::getLocalizedString("Browsing History"), "notes.txt" } },
        { "offline", { HVUnity::getLocalizedString("Offline"), "kept.txt" } },
        { "collect", { favourites, "Projects" } },
        { "offline", { HVUnity::getLocalizedString("Offline"), "kept.txt" } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button);
        press(step.button);
        EXPECT_EQ(shown(), step.shows);
        EXPECT_EQ(master->viewControllers().size(), 1u);
    }
}

TEST_F(CommonListsAfterSignIn, TheRecentlySeenButtonShowsTheRecentlySeenFiles)
{
    press("recent");
    EXPECT_EQ(shown(), (std::vector<std::string> { HVUnity::getLocalizedString("Browsing History"), "notes.txt" }))
        << kit::testing::dumpScreen();
    // The segmented control follows the button as well.
    EXPECT_EQ(pane->segmentedControl->selectedSegmentIndex(), HVCommonView::kRecent);
}

}
