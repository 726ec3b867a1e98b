/*
 * Checks, through the signed-in main window, that a note's insert-picture button leads to the
 * album picker and to the network-disk destination picker, and that a chosen image ends up in the
 * note and on the server. SetUp points the network facade at the fixture's server, registers the
 * app, handler, browser and preview layers, and puts a new main view controller into a fresh key
 * window. Each test makes a note with newNote, answers the source question with insertFrom, and
 * then drives whichever picker appears. Helpers find that picker through the shared popover or
 * through the navigation controller the file list presents, and they poll with pumpUntil until the
 * editor's task array empties. TearDown dismisses what a test left open and undoes the shared
 * state, so the next test starts from nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api/hv_net_work.h"
#include "app/handlers/support.h"
#include "app/life/app_registration.h"
#include "app/life/app_seams.h"
#include "browser/browser_registration.h"
#include "browser/main_window/hv_main_view_controller.h"
#include "browser/pickers/destination_picker.h"
#include "browser/pickers/photo_album_picker.h"
#include "browser/pickers/photo_asset_grid.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_popover_controller.h"
#include "engine/transfer_manager_test_support.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/user_defaults.h"
#include "kit/media/photo_library.h"
#include "kit/testing/screen_driver.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/image_encoding.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/window.h"
#include "preview/note/note_editor.h"
#include "preview/note/page_bridge.h"
#include "preview/pane/preview_pane.h"
#include "preview/preview_registration.h"

namespace {

using kit::testing::pumpUntil;

// Access mode given to /docs and /Pics on the fixture's server; the value is passed through
// unchanged.
constexpr std::int64_t kAllRights = 0x7ff;

// The signed-in main window with every layer registered, over the real engine and the fake
// server: a new note is made in the preview pane, and its insert button goes to the real
// pickers.
class NotePicturePickers : public TransferManagerTest {
protected:
    // The network facade gets the server's URLs and session before the layers register and the
    // main view controller is created, so everything those steps start already talks to the
    // fixture's server.
    void SetUp() override
    {
        TransferManagerTest::SetUp();
        // The main window stores settings: each test keeps them in its own home.
        kit::UserDefaults::resetStandardForTesting();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        kit::DateFormatter::setDefaultTimeZoneForTesting("UTC");
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(m_server.baseUrl());
        facade->setFileHostUrl(m_server.baseUrl());
        facade->setSessionid(m_param->sessionId());
        // /docs is the folder that newNote's parent record points at, and every picture folder
        // these tests expect lies under it.
        m_server.state().addFolder("self", "/docs");
        m_server.state().setAccessMode("self", "/docs", kAllRights);

        window = kit::ui::Window::create();
        window->makeKeyAndVisible();
        std::weak_ptr<kit::ui::Window> weakWindow = window;
        // Only a weak pointer is captured, so the source never keeps the window alive; once
        // TearDown resets the window, lock() yields null until the source is cleared.
        HVUnity::setApplicationWindowSource([weakWindow] { return weakWindow.lock(); });
        HVRegisterAppLayer();
        HVHandlers::registerPreviewHandlers();
        HVRegisterBrowserLayer();
        HVRegisterPreviewLayer();
        main = HVMainViewController::create();
        window->setRootViewController(main);
        auto app = HVUIApplication::shardStance();
        app->mainViewController = main;
        // Waits until the main run loop has no pending or external work, so the main view is fully
        // built before a test starts.
        settle();
    }
    // Alerts, the shared popover and any page presented over the file list are dismissed before
    // the root controller and window go, so no controller outlives its window. The photo library
    // is then emptied, and this must succeed, before the base TearDown runs and handlers and
    // defaults are reset.
    void TearDown() override
    {
        settle();
        // Any alert a test left open, such as the source question when an assertion stopped
        // insertFrom midway, is closed with button 0 and no animation.
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
        HVPopoverController::Clear();
        // The file list is held weakly; something it presents, such as the destination picker, is
        // dismissed only while the list is still alive.
        if (auto fileList = HVUIApplication::shardStance()->fileListViewController.lock(); fileList && fileList->presentedViewController())
            fileList->dismissViewController(false);
        window->setRootViewController(nullptr);
        main.reset();
        settle();
        window.reset();
        HVAppSeams::reset();
        HVUnity::setApplicationWindowSource({});
        EXPECT_TRUE(kit::media::PhotoLibrary::installFixture({}));
        kit::DateFormatter::setDefaultTimeZoneForTesting("");
        TransferManagerTest::TearDown();
        HVUIApplication::shardStance()->removeAllHandlers();
        kit::UserDefaults::resetStandardForTesting();
        kit::Bundle::main().setResourcePath("");
    }

    // Pumps the main run loop until it has neither pending nor external work, with 30 as the limit
    // given to pumpUntil. The result says whether the loop became idle, and tapDestinationRow
    // passes it on to its caller.
    static bool settle()
    {
        auto& loop = kit::RunLoop::main();
        return pumpUntil([&] { return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0; }, 30);
    }

    // Builds a directory record in the "self" space whose name and path are both `path`. newNote
    // passes it as the new note's parent, and the tests then expect the note's pictures under
    // /docs/riradozuz images.
    static std::shared_ptr<HVFileListModel> folderRecord(const std::string& path)
    {
        auto model = HVFileListModel::create();
        model->setFileName(path);
        model->setFilePath(path);
        model->setPathType(std::string("self"));
        model->setFrom(std::string(""));
        model->setIsDir(true);
        model->setAccess_mode(std::string("1111111"));
        return model;
    }

    // Reaches the editor through the application's weakly held detail view controller and its
    // pane. It yields null while no note is shown, which lets newNote poll it before the note
    // exists.
    std::shared_ptr<NotePageView> editor() const
    {
        auto detail = std::dynamic_pointer_cast<HVDetailViewController>(HVUIApplication::shardStance()->detailViewController.lock());
        auto pane = detail ? detail->detailView : nullptr;
        return pane ? std::dynamic_pointer_cast<NotePageView>(pane->notePageView) : nullptr;
    }

    // A new note "minutes" in /docs, as the file list asks for one.
    void newNote()
    {
        // The action number is passed as given; its parameters carry the parent folder record and
        // the typed name "minutes".
        HVUIApplication::shardStance()->onAction(4000, kit::Dict { { "parentModel", kit::Value(folderRecord("/docs")) }, { "notename", "minutes" } });
        // Waits until the editor exists and has finished loading, because insertFrom checks its
        // insert button straight after.
        ASSERT_TRUE(pumpUntil([&] { return editor() && !editor()->isLoading(); }, 30));
    }

    // Taps the insert button and answers the source question with `button`.
    void insertFrom(long long button)
    {
        ASSERT_TRUE(editor()->buttonInsertImage->isEnabled());
        ASSERT_TRUE(kit::testing::tap(editor()->buttonInsertImage));
        // The source question is an alert whose buttons are pressed by index: the tests below use
        // 1 for the network disk and 2 for the album.
        ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
        ASSERT_TRUE(kit::testing::pressAlertButton(button));
        settle();
    }

    // Reads the pictures from the editor's page through the bridge. Each has an id such as
    // IMAGE_0, a local source path and its metadata text.
    std::vector<NotePageBridge::Picture> pictures() const { return NotePageBridge::pictures(*editor()); }
    // The tests treat an empty task array, together with filled-in metadata, as the sign that an
    // upload or download has finished.
    bool idle() const { return editor()->taskArray.empty(); }
    // Copies a node's whole content from the fixture server's state into a string sized from the
    // node. A missing node yields an empty string.
    std::string serverText(const std::string& path)
    {
        auto node = m_server.state().node("self", path);
        if (!node)
            return {};
        std::string bytes(std::size_t(node->size), '\0');
        m_server.state().readContent(*node, 0, bytes.data(), bytes.size());
        return bytes;
    }
    // Maps a server path in the "self" space to its local copy; for example, /docs/a.png becomes
    // <documents>/File/self/docs/a.png.
    std::string local(const std::string& path) const { return kit::AppHome::documents() + "/File/self" + path; }

    // An album "Holiday" of photos, each `width` × 8 pixels in its own shade, taken at the
    // seconds given.
    void installAlbum(const std::vector<std::pair<std::string, double>>& photos)
    {
        kit::media::PhotoLibraryFixture fixture;
        kit::media::AlbumFixture album { "Holiday", kit::media::kGroupAlbum, {} };
        // Each photo's shade is 0x40 above the one before it (0x30, 0x70, 0xB0, 0xF0), so the PNG
        // bytes differ. The uint8 cast wraps, so a fifth photo would repeat 0x30.
        std::uint8_t shade = 0x30;
        for (const auto& [id, seconds] : photos) {
            kit::ui::Image::Pixels pixels { 12, 8, std::vector<std::uint8_t>(12 * 8 * 4, shade) };
            shade = static_cast<std::uint8_t>(shade + 0x40);
            auto png = kit::ui::pngRepresentation(*kit::ui::Image::fromPixels(pixels));
            // The PNG is written into the test's home and the asset points at it by path; the date
            // set from `seconds` is what the note later names the picture after.
            std::string file = homePath() + "/" + id + ".png";
            writeFile(file, std::string(png.value().view()));
            fixture.assets.push_back({ .id = id, .type = kit::media::AssetType::Photo, .date = kit::Date::fromSeconds(seconds), .duration = 0, .file = file, .thumbnailFile = {} });
            album.assetIds.push_back(id);
        }
        fixture.albums.push_back(album);
        ASSERT_TRUE(kit::media::PhotoLibrary::installFixture(fixture));
    }

    // Yields the album picker only while the shared popover is visible and holds it as content;
    // otherwise null.
    static std::shared_ptr<PMVAssetPickerController> shownAlbumPicker()
    {
        auto shared = HVPopoverController::popoverController();
        if (!shared->isPopoverVisible())
            return nullptr;
        return std::dynamic_pointer_cast<PMVAssetPickerController>(shared->contentViewController());
    }

    // Opens the album `name` in the picker and answers its grid.
    static std::shared_ptr<PMVAssetViewController> openAlbum(const std::shared_ptr<PMVAssetPickerController>& picker, const std::string& name)
    {
        // The picker's first page lists the albums. The album is opened by selecting the row at
        // its index in groups, and after settling, the pushed grid is the top page.
        auto list = std::dynamic_pointer_cast<PMVAssetGroupViewController>(picker->viewControllers().front());
        if (!list)
            return nullptr;
        auto group = std::find_if(list->groups.begin(), list->groups.end(), [&](const auto& g) { return g->name() == name; });
        if (group == list->groups.end() || !kit::testing::selectRow(list->tableView(), { 0, group - list->groups.begin() }))
            return nullptr;
        settle();
        return std::dynamic_pointer_cast<PMVAssetViewController>(picker->topViewController());
    }

    // Taps the thumbnail of the photo `id`.
    static bool tick(const std::shared_ptr<PMVAssetViewController>& grid, const std::string& id)
    {
        auto found = std::find_if(grid->assets.begin(), grid->assets.end(), [&](const auto& asset) { return asset->id() == id; });
        if (found == grid->assets.end())
            return false;
        // Thumbnails sit `columns` to a table row, so the asset's index divided by columns gives
        // its row; with 4 columns, for example, index 5 is row 1. The row is scrolled to first so
        // that its cell exists.
        long long row = (found - grid->assets.begin()) / grid->columns;
        grid->tableView()->scrollToRowAtIndexPath({ 0, row }, kit::ui::TableViewScrollPosition::Top, false);
        auto cell = std::dynamic_pointer_cast<PMVAssetViewCell>(grid->tableView()->cellForRowAtIndexPath({ 0, row }));
        if (!cell)
            return false;
        // A cell holds several asset views, and only the one showing this id is tapped.
        for (const auto& view : cell->assetViews()) {
            if (view->asset && view->asset->id() == id)
                return kit::testing::tap(view->tapAssetView);
        }
        return false;
    }

    // The destination picker's page on top, presented over the file list.
    static std::shared_ptr<CopyMoveViewController> destinationPage()
    {
        // Stays null until the file list presents a navigation controller topped by the
        // destination picker, so callers can poll it both for opening and for closing.
        auto fileList = HVUIApplication::shardStance()->fileListViewController.lock();
        auto navigation = fileList ? std::dynamic_pointer_cast<kit::ui::NavigationController>(fileList->presentedViewController()) : nullptr;
        return navigation ? std::dynamic_pointer_cast<CopyMoveViewController>(navigation->topViewController()) : nullptr;
    }

    static bool tapDestinationRow(const std::string& name)
    {
        auto page = destinationPage();
        if (!page)
            return false;
        auto& table = *page->mTableView;
        // Rows are matched by their label text. Selecting a folder row pushes that folder's page,
        // as the Pics row does after personal documents; a name not found fails the test and
        // returns false.
        for (long long row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto cell = std::dynamic_pointer_cast<CopyMoveTableViewCell>(table.cellForRowAtIndexPath({ 0, row }));
            if (cell && cell->mTextLabel && cell->mTextLabel->text() == kit::Text(name)) {
                kit::testing::selectRow(page->mTableView, { 0, row });
                // Returns whether the run loop settled after the selection.
                return settle();
            }
        }
        ADD_FAILURE() << "no row " << name;
        return false;
    }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<HVMainViewController> main;
};

TEST_F(NotePicturePickers, AnAlbumPhotoPickedInThePickerIsNamedAndUploadedIntoTheNotesPictureFolder)
{
    // 5 March 2014, 09:07:01 and 09:08:01 UTC.
    installAlbum({ { "first", 1394010421 }, { "second", 1394010481 } });
    newNote();
    insertFrom(2); // "From the album"

    // The album button (2) was pressed, so the picker now sits in the shared popover.
    auto picker = shownAlbumPicker();
    ASSERT_NE(picker, nullptr) << "the picker shows in the shared popover";
    EXPECT_EQ(HVPopoverController::popoverController()->popoverContentSize(), (kit::Size { 460, 565 }));
    EXPECT_EQ(picker->maximumNumberOfSelection, 1);
    EXPECT_EQ(picker->assetsFilter, kit::media::AssetsFilter::AllPhotos);
    EXPECT_FALSE(picker->showEmptyGroups);

    auto grid = openAlbum(picker, "Holiday");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->navigationItem()->rightBarButtonItem(), nullptr) << "a note offers no select all";
    ASSERT_TRUE(tick(grid, "second"));
    // One photo at a time: a second tick is refused.
    ASSERT_TRUE(tick(grid, "first"));
    // maximumNumberOfSelection is 1, so only the first tick, on "second", stays selected.
    ASSERT_EQ(picker->indexPathsForSelectedItems.size(), 1u);
    EXPECT_EQ(picker->indexPathsForSelectedItems[0]->id(), "second");

    auto upload = std::dynamic_pointer_cast<kit::ui::Button>(kit::testing::findViewByText("Upload", grid->uploadBar()));
    ASSERT_NE(upload, nullptr);
    // Upload closes the popover at once; the picture's transfer then runs in the editor's task
    // array.
    ASSERT_TRUE(kit::testing::tap(upload));
    EXPECT_FALSE(HVPopoverController::popoverController()->isPopoverVisible());

    // The folder comes from the note's base name under /docs. The name is the photo's time in UTC
    // as year, month, day, hour, minute and second, followed by the extension.
    const std::string folder = "/docs/riradozuz images/minutes.riradozuz images/";
    const std::string name = "20140305090801.png";
    ASSERT_TRUE(pumpUntil([&] {
        auto shown = pictures();
        // A picture first appears with at most one character of metadata. More than that, together
        // with an idle editor, means the upload has finished and its server details have been
        // written in.
        return idle() && shown.size() == 1 && shown[0].meta.size() > 1;
    }, 60));
    auto shown = pictures();
    // The first picture of a fresh note gets IMAGE_0.
    EXPECT_EQ(shown[0].id, "IMAGE_0");
    EXPECT_EQ(shown[0].source, local(folder + name));
    // The metadata holds the server path in the form encodeValue produces.
    EXPECT_NE(shown[0].meta.find("path=" + NoteFormat::encodeValue(folder + name)), std::string::npos) << shown[0].meta;
    std::string bytes = readFile(local(folder + name));
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(serverText(folder + name), bytes);
    // Making the picture folder also created its parent folder on the server.
    auto made = m_server.state().node("self", "/docs/riradozuz images");
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(made->isDir);
    // The picture changed the note, so saving is possible.
    EXPECT_TRUE(editor()->saveButton->isEnabled());
    EXPECT_TRUE(editor()->buttonInsertImage->isEnabled()) << "the finished upload enables inserting again";
}

TEST_F(NotePicturePickers, CancellingTheAlbumPickerInsertsNothing)
{
    installAlbum({ { "first", 1394010421 } });
    newNote();
    insertFrom(2);
    auto picker = shownAlbumPicker();
    ASSERT_NE(picker, nullptr);
    // The cancel button is the right bar button of the album list page.
    auto cancel = picker->viewControllers().front()->navigationItem()->rightBarButtonItem();
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->press());
    settle();
    EXPECT_FALSE(HVPopoverController::popoverController()->isPopoverVisible());
    EXPECT_TRUE(pictures().empty());
    EXPECT_TRUE(editor()->buttonInsertImage->isEnabled());
    // Nothing was taken, so no folder-creation request reached the server: picture folders are
    // made only for a picture.
    EXPECT_TRUE(receivedUnder("/v2/fileops/create_folder").empty());
}

TEST_F(NotePicturePickers, AnImagePickedOnTheNetworkDiskReachesTheNoteAndKeepsItsServerPath)
{
    m_server.state().addFolder("self", "/Pics");
    m_server.state().setAccessMode("self", "/Pics", kAllRights);
    // An image and a text file side by side, so the test can check that only the image is taken.
    m_server.state().addFile("self", "/Pics/cat.png", 3000);
    m_server.state().addFile("self", "/Pics/notes.txt", 10);
    newNote();
    insertFrom(1); // "From the network disk choose"

    // The network-disk answer presents the destination picker over the file list; the test opens
    // the personal space and then its Pics folder.
    ASSERT_TRUE(pumpUntil([] { return destinationPage() != nullptr; }));
    settle();
    ASSERT_TRUE(tapDestinationRow("personal documents"));
    ASSERT_TRUE(tapDestinationRow("Pics"));
    auto page = destinationPage();
    ASSERT_NE(page, nullptr);
    // Tapping the text file leaves the same page on top and inserts nothing.
    ASSERT_TRUE(tapDestinationRow("notes.txt"));
    EXPECT_EQ(destinationPage(), page) << "a document is not taken";
    EXPECT_TRUE(pictures().empty());
    ASSERT_TRUE(tapDestinationRow("cat.png"));
    // Tapping the image closes the picker.
    ASSERT_TRUE(pumpUntil([] { return destinationPage() == nullptr; }));

    ASSERT_TRUE(pumpUntil([&] {
        auto shown = pictures();
        return idle() && shown.size() == 1 && shown[0].meta.size() > 1;
    }, 60));
    auto shown = pictures();
    // The server image is copied into the note's picture folder under its own name. The metadata,
    // however, keeps the original /Pics/cat.png as its path.
    std::string copy = local("/docs/riradozuz images/minutes.riradozuz images/cat.png");
    EXPECT_EQ(shown[0].source, copy);
    EXPECT_NE(shown[0].meta.find("&path=/Pics/cat.png&"), std::string::npos) << shown[0].meta;
    EXPECT_EQ(readFile(copy), serverText("/Pics/cat.png"));
    EXPECT_TRUE(m_server.state().node("self", "/docs/riradozuz images/minutes.riradozuz images").has_value());
}

}
