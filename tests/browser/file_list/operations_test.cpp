/*
 * Drives the file list's row operations against the fake server: deleting, cancelling a share
 * link, uploading photo-library assets, sorting, the pop-up operation list and renaming. Each test
 * seeds a folder and opens it through the shared fixture. It clears the server's received log just
 * before the action, then checks both server state and requests, so counts cover only the action
 * under test. PhotoUpload installs a photo-library fixture and opens the picker from the more
 * menu, and the pop-up list is swapped for PopListDouble through the class registry.
 */
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "browser/file_list/operations_support.h"
#include "browser/main_window/sort_menu.h"
#include "browser/pickers/photo_album_picker.h"
#include "core/record/hv_util_file_lists.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/text_values.h"
#include "kit/media/photo_library.h"
#include "kit/ui/alert_view.h"

namespace {

using namespace file_list_test;
namespace media = kit::media;

class FileListOps : public FileListOperations {
protected:
    // Opens the row's buttons and taps `button` of it.
    void tapRowButton(const std::shared_ptr<HVFileListViewController>& list, const std::string& name,
        std::shared_ptr<kit::ui::Button> HVOperationTableViewCell::*button)
    {
        auto table = list->tableView();
        const long long index = rowIndex(table, name);
        ASSERT_GE(index, 0) << name;
        // A leftward swipe of 200 points opens the row's buttons.
        kit::testing::swipeRow(table, { 0, index }, -200);
        auto cell = table->cellOfRecord(table->recordAt(index));
        ASSERT_NE(cell, nullptr);
        // The buttons can be tapped only once the model reports editing and the reveal animation
        // has finished.
        ASSERT_TRUE(pumpUntil([&] { return cell->model()->isEditing() && kit::ui::Animation::pending() == 0; }));
        // `button` is a pointer to a member of the cell, so one helper can tap delete, more or any
        // other row button.
        ASSERT_TRUE(kit::testing::tap((*cell).*button)) << name;
    }
    // With an empty folder this is the listing of the space's root, which the rename test uses to
    // check that the list underneath did not reload.
    std::size_t listingsOf(const std::string& folder) const { return requestsOf("/v2/metadata/nimbrel" + folder).size(); }
};

TEST_F(FileListOps, AConfirmedDeleteRemovesTheFileTheUserWasAskedAboutAfterTheListReloaded)
{
    addFiles("/Del", { "a.txt", "c.txt" });
    auto list = openPersonalSpaceFolder("Del");
    ASSERT_NE(list, nullptr);
    auto table = list->tableView();
    // The record is taken before the reload, so the test can tell the record the alert asked about
    // from whatever later sits in its row.
    auto asked = table->recordAt(rowIndex(table, "c.txt"));
    tapRowButton(list, "c.txt", &HVOperationTableViewCell::buttonDelete);
    auto alerts = kit::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.back()->message(), kit::Text(kit::format(HVUnity::getLocalizedString("Do you want to delete the file%@"), kit::Value(std::string("c.txt")))));

    // While the question is up the list reloads, and another file now sits in that row.
    server.state().addFile("self", "/Del/b.txt", 10);
    server.state().setAccessMode("self", "/Del/b.txt", kAllRights);
    // c.txt is at row 1 of a.txt, c.txt. Once b.txt arrives, the reload puts b.txt in row 1, which
    // the next asserts confirm.
    const long long askedRow = rowIndex(table, "c.txt");
    list->headerRefresh();
    ASSERT_TRUE(settled(list));
    ASSERT_EQ(rowNames(list), (std::vector<std::string> { "a.txt", "b.txt", "c.txt" }));
    ASSERT_NE(table->recordAt(askedRow), asked);
    ASSERT_NE(nameOf(table->recordAt(askedRow)), "c.txt");

    server.clearReceived();
    // Button 0 is delete. The deletion must hit c.txt, the record the question named, and leave
    // b.txt, which now occupies that row.
    ASSERT_TRUE(kit::testing::pressAlertButton(0));
    ASSERT_TRUE(pumpUntil([&] { return !server.state().node("self", "/Del/c.txt").has_value(); }));
    ASSERT_TRUE(settled(list));
    ASSERT_EQ(requestsOf("/v2/fileops/batch_delete").size(), 1u);
    EXPECT_TRUE(server.state().node("self", "/Del/b.txt").has_value());
    // Success: the first page again.
    EXPECT_EQ(listingsOf("/Del"), 1u);
    EXPECT_EQ(rowNames(list), (std::vector<std::string> { "a.txt", "b.txt" }));
}

TEST_F(FileListOps, TheDeleteQuestionNamesTheItemAndOnlyItsFirstButtonOnASuccessChangesTheList)
{
    addFiles("/team", { "a.txt" });
    server.state().addFolder("self", "/team/docs");
    server.state().setAccessMode("self", "/team/docs", kAllRights);
    auto list = openPersonalSpaceFolder("team");
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* name;
        const char* format;
        long long button;
        bool serverRefuses;
        std::size_t batches;
    };
    const Case cases[] = {
        { "docs", "Do you want to delete the folder%@", 1, false, 0 },
        { "a.txt", "Do you want to delete the file%@", 0, true, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearReceived();
        // The fault is queued before the tap, so the confirmed delete of a.txt is answered with a
        // 403.
        if (c.serverRefuses)
            server.addFault({ .kind = fake::Fault::Kind::Status, .method = "POST", .path = "/v2/fileops/batch_delete", .status = 403, .errorCode = "forbidden" });
        auto table = list->tableView();
        auto cell = table->cellOfRecord(table->recordAt(rowIndex(table, c.name)));
        ASSERT_NE(cell, nullptr);
        // clickDelete raises the same question as the row's delete button, without swiping the row
        // open.
        table->clickDelete(cell);
        auto alerts = kit::ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts.back()->message(), kit::Text(kit::format(HVUnity::getLocalizedString(c.format), kit::Value(std::string(c.name)))));
        EXPECT_EQ(alerts.back()->buttonTitleAtIndex(0), kit::Text(HVUnity::getLocalizedString("delete")));
        EXPECT_EQ(alerts.back()->buttonTitleAtIndex(1), kit::Text(HVUnity::getLocalizedString("cancel")));
        ASSERT_TRUE(kit::testing::pressAlertButton(c.button));
        ASSERT_TRUE(settled(list));
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false); // the server's refusal
        // A cancel sends no request and a refused delete sends one. Neither reloads the folder,
        // and the item stays both on the server and in the rows.
        EXPECT_EQ(requestsOf("/v2/fileops/batch_delete").size(), c.batches);
        EXPECT_EQ(listingsOf("/team"), 0u);
        EXPECT_TRUE(server.state().node("self", std::string("/team/") + c.name).has_value());
        EXPECT_EQ(rowIndex(list->tableView(), c.name) >= 0, true);
    }
}

TEST_F(FileListOps, CancellingAShareLinkClearsTheRowsCodeOnlyWhenTheServerDidIt)
{
    addFiles("/Links", { "s.txt" });
    const std::int64_t neid = server.state().node("self", "/Links/s.txt")->neid;
    auto list = openPersonalSpaceFolder("Links");
    ASSERT_NE(list, nullptr);
    auto table = list->tableView();
    auto record = table->recordAt(rowIndex(table, "s.txt"));
    auto cell = table->cellOfRecord(record);
    ASSERT_NE(cell, nullptr);
    // codeAfter is the delivery code the record should hold once the toast has appeared.
    struct Case {
        const char* name;
        bool serverRefuses;
        const char* toast;
        std::string codeAfter;
    };
    const Case cases[] = {
        { "refused", true, "Cancel Failed", "c0de" },
        { "done", false, "Cancel success", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same link on the server and the same code on the record, so
        // the refused case leaves nothing behind for the next one.
        server.state().updateService([neid](fake::Service& service) {
            service.shareLinks.clear();
            service.shareLinks.push_back({ .code = "c0de", .pathType = "self", .path = "/Links/s.txt", .neid = neid });
        });
        record->setDelivery_code(std::string("c0de"));
        if (c.serverRefuses)
            server.addFault({ .kind = fake::Fault::Kind::Status, .method = "POST", .path = "/v2/delivery/batch_delete", .status = 500, .errorCode = "internal" });
        server.clearReceived();
        table->clickCancelShare(cell);
        // The toast signals that the cancel's answer came back, so the record's code is checked
        // only after it appears.
        ASSERT_TRUE(pumpUntil([&] { return toasts(c.toast) == 1; }));
        EXPECT_EQ(record->delivery_code(), kit::Text(c.codeAfter));
        const auto sent = requestsOf("/v2/delivery/batch_delete");
        ASSERT_EQ(sent.size(), 1u);
        // The code may travel in the request target or the body, so both are searched.
        EXPECT_NE((sent[0].target + " " + sent[0].body).find("c0de"), std::string::npos);
        ASSERT_TRUE(settled(list));
    }
}

// Photos and videos of the fixture library, all taken at one moment.
class PhotoUpload : public FileListOps {
protected:
    static constexpr double kTaken = 1420070398; // 31 December 2014, 23:59:58 UTC

    void SetUp() override
    {
        FileListOps::SetUp();
        const std::string resources = TOLVAR_RESOURCES_DIR;
        const std::string clip = homePath() + "/clip.mov";
        // The video asset's file is a copy of a bundled audio resource, written under a .mov name
        // in the home directory. copy_file with default options throws if that file already
        // exists.
        std::filesystem::copy_file(resources + "/background.mp3", clip);
        media::PhotoLibraryFixture fixture;
        // Every asset gets the same date, so all names built from the date collide. Only videos
        // get a 12-second duration and a thumbnail.
        auto asset = [&](const char* id, media::AssetType type, const std::string& file) {
            media::AssetFixture made;
            made.id = id;
            made.type = type;
            made.date = kit::Date::fromSeconds(kTaken);
            made.duration = type == media::AssetType::Video ? 12 : 0;
            made.file = file;
            made.thumbnailFile = type == media::AssetType::Video ? resources + "/video_80.png" : "";
            fixture.assets.push_back(made);
        };
        asset("p1", media::AssetType::Photo, resources + "/pic_80.png");
        asset("p2", media::AssetType::Photo, resources + "/pic_80.png");
        asset("v1", media::AssetType::Video, clip);
        // All three assets sit in one saved-photos album.
        fixture.albums.push_back({ "Camera", media::kGroupSavedPhotos, { "p1", "p2", "v1" } });
        ASSERT_TRUE(media::PhotoLibrary::installFixture(fixture));
        // An empty names list creates only the folder, so uploads land in an empty folder.
        addFiles("/Photos", {});
        list = openPersonalSpaceFolder("Photos");
        ASSERT_NE(list, nullptr);
    }
    static std::shared_ptr<media::Asset> libraryAsset(const char* id, const char* extension)
    {
        // A failed lookup gives nullptr, which the tests assert against before using the asset.
        auto found = media::PhotoLibrary::lookUpAsset(media::PhotoLibrary::assetURL(id, extension));
        return found.ok() ? found.value() : nullptr;
    }
    // "Upload image/video" from the more menu: the picker, shown as the file list shows it.
    std::shared_ptr<PMVAssetPickerController> openPicker()
    {
        EXPECT_TRUE(chooseFromMoreMenu(list, "Upload image/video"));
        auto popover = HVPopoverController::popoverController();
        auto picker = std::dynamic_pointer_cast<PMVAssetPickerController>(popover->contentViewController());
        EXPECT_NE(picker, nullptr);
        EXPECT_TRUE(popover->isPopoverVisible());
        // The picker's popover is 460 by 565 with no arrow directions permitted, and its delegate
        // is the list, so finishing the picker calls back into the list.
        EXPECT_EQ(popover->popoverContentSize(), (kit::Size { 460, 565 }));
        EXPECT_EQ(popover->popover()->permittedArrowDirections(), 0u);
        if (picker) {
            EXPECT_EQ(picker->maximumNumberOfSelection, 9999);
            EXPECT_TRUE(picker->showEmptyGroups);
            EXPECT_EQ(picker->delegate(), std::static_pointer_cast<PMVAssetPickerControllerDelegate>(list));
        }
        return picker;
    }
    // Uses the same format as the upload names, so tests can build the expected paths from it.
    static std::string dateName() { return HVUtil::convertDateToString(kit::Date::fromSeconds(kTaken), "yyyyMMdd HHmmss"); }

    std::shared_ptr<HVFileListViewController> list;
};

TEST_F(PhotoUpload, TwoPhotosTakenInTheSameSecondUploadUnderDistinctNames)
{
    auto picker = openPicker();
    ASSERT_NE(picker, nullptr);
    const PMVAssets assets { libraryAsset("p1", "png"), libraryAsset("p2", "png"), libraryAsset("v1", "mov") };
    for (const auto& asset : assets)
        ASSERT_NE(asset, nullptr);
    // Calling the delegate method directly finishes the selection without tapping through the
    // picker.
    list->assetPickerControllerDidFinishPickingAssets(*picker, assets);

    // Both photos format to the same name, so the second takes a _1 suffix. The video has a
    // different extension and keeps the plain date name.
    const std::vector<std::string> expected { "/Photos/" + dateName() + ".png", "/Photos/" + dateName() + "_1.png",
        "/Photos/" + dateName() + ".mov" };
    // Uploads complete asynchronously, so pumpUntil is given a limit of 30 to see all three nodes;
    // the screen dump explains a timeout.
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& path : expected) {
            if (!server.state().node("self", path))
                return false;
        }
        return true;
    }, 30)) << kit::testing::dumpScreen();
    settle();
    // One authorisation per asset, each for the folder.
    const auto authorisations = requestsOf("/v2/fileops/auth_upload/nimbrel/Photos");
    // Three assets lead to three authorisation requests, all for the same folder path.
    EXPECT_EQ(authorisations.size(), 3u);
    EXPECT_EQ(dateName().substr(0, 4), "2014");
}

TEST_F(PhotoUpload, AnAssetWithoutAnAddressStopsTheBatchAfterTheOnesBeforeIt)
{
    auto picker = openPicker();
    ASSERT_NE(picker, nullptr);
    media::AssetFixture lostFixture;
    lostFixture.id = "lost";
    // An asset built from an empty address cannot be resolved, and the alert is already up when
    // the delegate call returns.
    auto lost = media::Asset::make(lostFixture, "");
    list->assetPickerControllerDidFinishPickingAssets(*picker, { libraryAsset("p1", "png"), lost, libraryAsset("p2", "png") });
    auto alerts = kit::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.back()->message(), kit::Text(HVUnity::getLocalizedString("The picture does not exist.")));
    alerts.back()->dismissWithClickedButtonIndex(0, false);
    // p1, which comes before the lost asset, still uploads. p2, which comes after it, never does,
    // and only one authorisation is requested.
    ASSERT_TRUE(pumpUntil([&] { return server.state().node("self", "/Photos/" + dateName() + ".png").has_value(); }, 30));
    settle();
    EXPECT_EQ(requestsOf("/v2/fileops/auth_upload/nimbrel/Photos").size(), 1u);
    EXPECT_FALSE(server.state().node("self", "/Photos/" + dateName() + "_1.png").has_value());
}

TEST(UploadName, TheDateNameTakesTheExtensionTheAddressNames)
{
    const kit::Date taken = kit::Date::fromSeconds(1420070398);
    const std::string date = HVUtil::convertDateToString(taken, "yyyyMMdd HHmmss");
    struct Case {
        const char* address;
        std::string expected;
    };
    // The extension comes from the address's ext parameter, lower-cased. With no ext parameter, or
    // an address that does not parse as a query, the name falls back to .png.
    const Case cases[] = {
        { "assets-library://asset/asset.MOV?id=v1&ext=MOV", date + ".mov" },
        { "assets-library://asset/asset.JPG?id=p1&ext=JPG", date + ".jpg" },
        { "assets-library://asset/asset.JPG?id=p1", date + ".png" },
        { "a=b=c=d", date + ".png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(HVFileListViewController::uploadNameOfAsset(c.address, taken), c.expected);
    }
    // "yyyyMMdd HHmmss" gives 8 digits, a space and 6 digits: 15 characters, with the space at
    // index 8.
    EXPECT_EQ(date.size(), 15u);
    EXPECT_EQ(date[8], ' ');
}

TEST_F(FileListOps, ChoosingASortReloadsTheListFromPageOneInTheNewOrder)
{
    addFiles("/Sort", { "a.txt", "b.txt", "c.txt" });
    // The modified times 1000, 2000 and 3000 order the files c, a, b from oldest, which differs
    // from their name order, so each sort shows a distinct row order.
    server.state().setModified("self", "/Sort/c.txt", 1000);
    server.state().setModified("self", "/Sort/a.txt", 2000);
    server.state().setModified("self", "/Sort/b.txt", 3000);
    auto list = openPersonalSpaceFolder("Sort");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(rowNames(list), (std::vector<std::string> { "a.txt", "b.txt", "c.txt" }));
    struct Case {
        long long row; // of the sort page
        std::string orderBy;
        std::string sortBy;
        std::vector<std::string> rows;
    };
    // Picking row 1 of the sort page twice in a row gives ascending, then descending, modification
    // time. Row 0 then returns to names ascending.
    const Case cases[] = {
        { 1, "mtime", "asc", { "c.txt", "a.txt", "b.txt" } },
        { 1, "mtime", "desc", { "b.txt", "a.txt", "c.txt" } },
        { 0, "name", "asc", { "a.txt", "b.txt", "c.txt" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orderBy + " " + c.sortBy);
        ASSERT_TRUE(chooseFromMoreMenu(list, "Sorting"));
        auto menu = std::dynamic_pointer_cast<kit::ui::NavigationController>(HVPopoverController::popoverController()->contentViewController());
        ASSERT_NE(menu, nullptr);
        // The sort page is pushed into the menu's navigation controller, so the test waits until
        // it is on top before tapping.
        ASSERT_TRUE(pumpUntil([&] { return std::dynamic_pointer_cast<SortTableViewController>(menu->topViewController()) != nullptr; }));
        auto page = std::dynamic_pointer_cast<SortTableViewController>(menu->topViewController());
        // Clearing here leaves only the listing the sort caused. It must be a single request for
        // page 1 carrying the new orderby and sort.
        server.clearReceived();
        ASSERT_TRUE(kit::testing::selectRow(page->tableView, { 0, c.row }));
        ASSERT_TRUE(settled(list));
        const auto listings = requestsOf("/v2/metadata/nimbrel/Sort");
        ASSERT_EQ(listings.size(), 1u);
        EXPECT_EQ(listings[0].param("orderby"), c.orderBy);
        EXPECT_EQ(listings[0].param("sort"), c.sortBy);
        EXPECT_EQ(list->orderBy, c.orderBy);
        EXPECT_EQ(list->sortBy, c.sortBy);
        EXPECT_EQ(list->currentPageIndex(), 1);
        EXPECT_EQ(rowNames(list), c.rows);
    }
}

// Stands in for the pop-up operation list, which another layer provides.
class PopListDouble final : public kit::Object, public HVPopOperationView {
public:
    std::string className() const override { return "PopListDouble"; }
    // The delegate is kept in a static weak_ptr because the registry creates the instance and the
    // test has no other handle to it. The weak_ptr does not keep the list alive.
    void setPopOperationViewDelegate(std::weak_ptr<PopOperationViewDelegate> owner) override { delegate = std::move(owner); }
    // Shows nothing; it only records the model, anchor and permitted arrows of each call.
    void showPopOperationView(const std::shared_ptr<HVFileListModel>& model, const std::shared_ptr<kit::ui::View>& anchor, unsigned arrows) override
    {
        shown.push_back({ model, anchor, arrows });
    }

    struct Showing {
        std::shared_ptr<HVFileListModel> model;
        std::shared_ptr<kit::ui::View> anchor;
        unsigned arrows;
    };
    static inline std::weak_ptr<PopOperationViewDelegate> delegate;
    static inline std::vector<Showing> shown;
};

TEST_F(FileListOps, ARowsMoreButtonOpensThePopUpListWhoseAnswersTheListTakes)
{
    // Registering this factory under the pop-up list's class name makes the file list build
    // PopListDouble instead.
    kit::ClassRegistry::registerClass(HVPopOperationView::kClassName, [] { return std::make_shared<PopListDouble>(); });
    addFiles("/More", { "a.txt" });
    auto list = openPersonalSpaceFolder("More");
    ASSERT_NE(list, nullptr);
    tapRowButton(list, "a.txt", &HVOperationTableViewCell::buttonMore);
    auto table = list->tableView();
    auto record = table->recordAt(rowIndex(table, "a.txt"));
    auto cell = table->cellOfRecord(record);
    ASSERT_EQ(PopListDouble::shown.size(), 1u);
    EXPECT_EQ(PopListDouble::shown[0].model, record);
    EXPECT_EQ(PopListDouble::shown[0].anchor, std::static_pointer_cast<kit::ui::View>(cell->buttonMore));
    // The pop-up is anchored on the row's more button, with its arrow on the left.
    EXPECT_EQ(PopListDouble::shown[0].arrows, kit::ui::PopoverArrowDirection::Left);
    auto owner = PopListDouble::delegate.lock();
    ASSERT_EQ(owner, std::static_pointer_cast<PopOperationViewDelegate>(list));

    // A favourite made from the list: the row closes and the first page comes again.
    server.clearReceived();
    EXPECT_TRUE(owner->popCollect(record));
    ASSERT_TRUE(settled(list));
    EXPECT_EQ(listingsOf("/More"), 1u);
    EXPECT_FALSE(record->isEditing());
    // The list leaves deleting to the one who opened it from elsewhere.
    EXPECT_FALSE(owner->popDelete());
    // Static members outlive the test, so they and the factory registration are reset for later
    // tests.
    PopListDouble::shown.clear();
    PopListDouble::delegate.reset();
    kit::ClassRegistry::registerClass(HVPopOperationView::kClassName, {});
}

TEST_F(FileListOps, ARenameFromARowReloadsTheListShowingIt)
{
    addFiles("/Ren", { "old.txt" });
    auto list = openPersonalSpaceFolder("Ren");
    ASSERT_NE(list, nullptr);
    auto table = list->tableView();
    auto cell = table->cellOfRecord(table->recordAt(rowIndex(table, "old.txt")));
    ASSERT_NE(cell, nullptr);
    // The server renames the file first, so the reload the result triggers lists new.txt.
    ASSERT_TRUE(server.state().move("self", "/Ren/old.txt", "self", "/Ren/new.txt", false));
    server.clearReceived();
    // An OK result with the RenameFolder action code is handed straight to the cell, and the list
    // holding the cell reloads.
    cell->NewAndReNameFolderResult(kit::Dict { { "ButtonType", kit::Value(std::string("OK")) },
        { "FolderActionCode", kit::Value(std::string("RenameFolder")) } });
    ASSERT_TRUE(settled(list));
    EXPECT_EQ(rowNames(list), std::vector<std::string> { "new.txt" });
    // Only the list holding the row reloads, not the one under it.
    EXPECT_EQ(listingsOf("/Ren"), 1u);
    EXPECT_EQ(listingsOf(""), 0u);
}

}
