/*
 * Tests the photo album picker against an installed photo library fixture. The fixture holds
 * albums of generated photo and video assets and an authorization status, and an Owner delegate
 * logs every callback the picker makes. open() creates the picker, applies the test's options and
 * shows it in the shared popover centred over the root view. The album list is the first page;
 * tapping an album pushes a thumbnail grid, and ticking thumbnails drives the selection, the
 * titles and the delegate events. Several picker steps and the final hand-over run on later turns,
 * so actions are followed by settle() or pumpUntil before checks. TearDown closes the popover and
 * installs an empty fixture so no library carries over.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/pickers/photo_album_picker.h"
#include "browser/pickers/photo_asset_grid.h"
#include "core/interface/pmv_asset_picker.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/media/photo_library.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/popover.h"
#include "kit/ui/view_dump.h"
#include "kit/ui/window.h"

namespace {

namespace ui = kit::ui;
namespace media = kit::media;
using kit::testing::pumpUntil;

// The picker's owner: records every answer, and, like the note editor, may take the "select
// all" button away from each screen before it shows.
class Owner final : public PMVAssetPickerControllerDelegate {
public:
    // Logs the ids in the order they were handed over and whether the popover was still visible at
    // that moment; the upload test expects it closed.
    void assetPickerControllerDidFinishPickingAssets(PMVAssetPicker& picker, const PMVAssets& assets) override
    {
        finished.push_back(ids(assets));
        finishedWhilePopoverShown = HVPopoverController::popoverController()->isPopoverVisible();
        (void)picker;
    }
    bool assetPickerControllerDidCancel(PMVAssetPicker&) override
    {
        // Visibility is captured before anything else, so the cancel test can see the owner is
        // told while the popover is still up.
        cancelledWhilePopoverShown = HVPopoverController::popoverController()->isPopoverVisible();
        ++cancels;
        return true;
    }
    bool assetPickerControllerDidSelectAsset(PMVAssetPicker&, const std::shared_ptr<media::Asset>& asset) override
    {
        events.push_back("+" + asset->id());
        return true;
    }
    bool assetPickerControllerDidDeselectAsset(PMVAssetPicker&, const std::shared_ptr<media::Asset>& asset) override
    {
        events.push_back("-" + asset->id());
        return true;
    }
    bool assetPickerControllerDidMaximum(PMVAssetPicker&) override
    {
        ++maximums;
        return true;
    }
    bool assetPickerControllerDidMinimum(PMVAssetPicker&) override
    {
        ++minimums;
        return true;
    }
    bool willShowViewController(ui::NavigationController&, ui::ViewController& screen, bool) override
    {
        // Returns false when the test leaves screens alone. Otherwise it removes the right item
        // only when its title is "select all", so a cancel button on the album list survives.
        if (!removeSelectAll)
            return false;
        auto item = screen.navigationItem()->rightBarButtonItem();
        if (item && item->title() == kit::Text("select all"))
            screen.navigationItem()->setRightBarButtonItem(nullptr);
        return true;
    }

    static std::vector<std::string> ids(const PMVAssets& assets)
    {
        std::vector<std::string> out;
        for (const auto& asset : assets)
            out.push_back(asset->id());
        return out;
    }

    std::vector<std::vector<std::string>> finished;
    std::vector<std::string> events;
    int cancels { 0 };
    int maximums { 0 };
    int minimums { 0 };
    // The defaults are the opposite of what a passing test expects (shown for finish, hidden for
    // cancel), so a callback that never ran cannot satisfy the check.
    bool finishedWhilePopoverShown { true };
    bool cancelledWhilePopoverShown { false };
    bool removeSelectAll { false };
};

// `photos` and `videos` are counts; install() creates the photos first and then the videos.
struct AlbumSpec {
    std::string name;
    media::AssetsGroupType type;
    int photos;
    int videos;
};

class PhotoAlbumPicker : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Bundled images and strings are resolved from the test resource directory.
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        // Registration precedes every open(), whose create() result is checked for null.
        HVRegisterPhotoAlbumPicker();
        root = ui::ViewController::create();
        window = ui::Window::create();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        owner = std::make_shared<Owner>();
    }
    void TearDown() override
    {
        // The popover is shared across tests, so it is closed and cleared before the window goes;
        // the empty fixture then replaces the library for the next test.
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
        HVPopoverController::Clear();
        settle();
        window.reset();
        root.reset();
        EXPECT_TRUE(media::PhotoLibrary::installFixture({}));
        KitTest::TearDown();
    }

    static bool settle()
    {
        auto& loop = kit::RunLoop::main();
        // Counts only pending main-loop work; the picker tests start no external work to wait for.
        return pumpUntil([&] { return loop.pendingWorkCount() == 0; });
    }

    // Albums of photos ("<album>-p<i>") then videos ("<album>-v<i>", 75 s long), in that order.
    static void install(const std::vector<AlbumSpec>& albums, media::AuthorizationStatus status = media::AuthorizationStatus::Authorized)
    {
        const std::string resources = TOLVAR_RESOURCES_DIR;
        media::PhotoLibraryFixture fixture;
        fixture.status = status;
        for (const auto& album : albums) {
            media::AlbumFixture made { album.name, album.type, {} };
            // Indices below `photos` give "<album>-p<i>" and the rest "<album>-v<i - photos>";
            // e.g. 5 photos and 2 videos give p0 to p4, then v0 and v1.
            for (int i = 0; i < album.photos + album.videos; ++i) {
                bool video = i >= album.photos;
                std::string id = album.name + (video ? "-v" : "-p") + std::to_string(video ? i - album.photos : i);
                media::AssetFixture asset;
                asset.id = id;
                asset.type = video ? media::AssetType::Video : media::AssetType::Photo;
                // Videos last 75 seconds, which the grid shows as "01:15"; photos have no
                // duration.
                asset.duration = video ? 75 : 0;
                asset.file = resources + (video ? "/background.mp3" : "/pic_80.png");
                // Only videos get a separate thumbnail file; photos keep an empty one.
                asset.thumbnailFile = video ? resources + "/video_80.png" : "";
                fixture.assets.push_back(asset);
                made.assetIds.push_back(id);
            }
            fixture.albums.push_back(made);
        }
        ASSERT_TRUE(media::PhotoLibrary::installFixture(fixture));
    }

    // Shows the picker as the file list does: made by class name, in the shared popover,
    // centred over the window, without arrow.
    std::shared_ptr<PMVAssetPickerController> open(const std::function<void(PMVAssetPicker&)>& configure = {})
    {
        auto made = PMVAssetPicker::create();
        EXPECT_NE(made, nullptr);
        // A failed create() has already been recorded by EXPECT_NE, and callers assert on the
        // null.
        if (!made)
            return nullptr;
        made->setDelegate(owner);
        // Options are applied after the delegate is set and before the picker is shown, so they
        // are in place when the first page loads.
        if (configure)
            configure(*made);
        auto popover = HVPopoverController::popoverController();
        // Closing, clearing and fetching again gives each open() a fresh popover instead of the
        // one holding the previous picker.
        popover->dismissPopoverAnimated(false);
        HVPopoverController::Clear();
        popover = HVPopoverController::popoverController();
        popover->setPopoverContentSize({ PMVAssetPicker::kContentWidth, PMVAssetPicker::kContentHeight }, false);
        auto area = root->view()->bounds();
        // A zero-size rect at the centre of the root view's bounds, with arrow value 0, places the
        // popover centred without an arrow.
        popover->popViewController(made->viewController(), kit::Rect(area.midX(), area.midY(), 0, 0), root->view(), 0, true);
        settle();
        return std::dynamic_pointer_cast<PMVAssetPickerController>(made);
    }

    static std::shared_ptr<PMVAssetGroupViewController> albumList(const std::shared_ptr<PMVAssetPickerController>& picker)
    {
        // The album list stays the first screen of the navigation stack even after an album grid
        // has been pushed.
        return std::dynamic_pointer_cast<PMVAssetGroupViewController>(picker->viewControllers().front());
    }

    static std::vector<std::string> albumRows(const std::shared_ptr<PMVAssetPickerController>& picker)
    {
        auto list = albumList(picker);
        auto table = list->tableView();
        std::vector<std::string> rows;
        for (long long row = 0; row < table->numberOfRowsInSection(0); ++row) {
            // Each row is scrolled to the top before its cell is read; a missing cell returns {"no
            // cell"} so the comparison fails visibly.
            table->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::Top, false);
            auto cell = std::dynamic_pointer_cast<PMVAssetGroupViewCell>(table->cellForRowAtIndexPath({ 0, row }));
            if (!cell)
                return { "no cell" };
            // Row text is the album name, a space and the detail label, e.g. "Holiday 7".
            rows.push_back(cell->textLabel()->text().value_or("") + " " + cell->detailTextLabel()->text().value_or(""));
        }
        return rows;
    }

    // Taps the album named `name` and answers its grid.
    static std::shared_ptr<PMVAssetViewController> openAlbum(const std::shared_ptr<PMVAssetPickerController>& picker, const std::string& name)
    {
        auto list = albumList(picker);
        auto table = list->tableView();
        // The position in `groups` is used as the row index, so names are matched in list order
        // and the first match is tapped.
        for (std::size_t row = 0; row < list->groups.size(); ++row) {
            if (list->groups[row]->name() == name) {
                EXPECT_TRUE(kit::testing::selectRow(table, { 0, static_cast<long long>(row) }));
                settle();
                return std::dynamic_pointer_cast<PMVAssetViewController>(picker->topViewController());
            }
        }
        ADD_FAILURE() << "no album " << name;
        return nullptr;
    }

    // The thumbnail showing the asset `id`, scrolled into view.
    static std::shared_ptr<PMVAssetView> thumbnail(const std::shared_ptr<PMVAssetViewController>& grid, const std::string& id)
    {
        auto found = std::find_if(grid->assets.begin(), grid->assets.end(), [&](const auto& asset) { return asset->id() == id; });
        if (found == grid->assets.end())
            return nullptr;
        // The table row is the asset's index divided by the column count, e.g. index 5 with 4
        // columns is row 1; the matching view is then looked up by id inside that row's cell.
        long long row = (found - grid->assets.begin()) / grid->columns;
        auto table = grid->tableView();
        table->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::Top, false);
        auto cell = std::dynamic_pointer_cast<PMVAssetViewCell>(table->cellForRowAtIndexPath({ 0, row }));
        if (!cell)
            return nullptr;
        for (const auto& view : cell->assetViews()) {
            if (view->asset && view->asset->id() == id)
                return view;
        }
        return nullptr;
    }

    static bool tick(const std::shared_ptr<PMVAssetViewController>& grid, const std::string& id)
    {
        auto view = thumbnail(grid, id);
        // False when the thumbnail cannot be found, so callers that assert on it catch a wrong id.
        return view && kit::testing::tap(view->tapAssetView);
    }

    static bool pressRightButton(const std::shared_ptr<ui::ViewController>& screen)
    {
        auto item = screen->navigationItem()->rightBarButtonItem();
        // False when the screen has no right item or the press is not handled.
        return item && item->press();
    }

    static bool tapUpload(const std::shared_ptr<PMVAssetViewController>& grid)
    {
        // Finds the button by its "Upload" text inside the upload bar rather than through a field.
        auto button = std::dynamic_pointer_cast<ui::Button>(kit::testing::findViewByText("Upload", grid->uploadBar()));
        return button && kit::testing::tap(button);
    }

    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Owner> owner;
};

TEST_F(PhotoAlbumPicker, ListsTheAlbumsThroughTheFilterLeavingEmptyOnesOutByDefault)
{
    // Camera Roll and Faces are empty, Holiday has 5 photos and 2 videos, and Clips has 3 videos.
    install({ { "Camera Roll", media::kGroupSavedPhotos, 0, 0 }, { "Holiday", media::kGroupAlbum, 5, 2 },
        { "Clips", media::kGroupPhotoStream, 0, 3 }, { "Faces", media::kGroupFaces, 0, 0 } });
    struct Case {
        const char* name;
        bool showEmptyGroups;
        media::AssetsFilter filter;
        std::vector<std::string> rows;
        bool noAssetsNotice; // the first enumeration (the camera roll) brought no album
    };
    // By default empty albums are left out. With the photo filter Clips drops out, having no
    // photos, and with the video filter Holiday counts only its 2 videos; counts follow the
    // filter.
    const Case cases[] = {
        { "defaults", false, media::AssetsFilter::AllAssets, { "Holiday 7", "Clips 3" }, true },
        { "empty albums listed", true, media::AssetsFilter::AllAssets, { "Camera Roll 0", "Holiday 7", "Clips 3", "Faces 0" }, false },
        { "photos only", false, media::AssetsFilter::AllPhotos, { "Holiday 5" }, true },
        { "videos only", false, media::AssetsFilter::AllVideos, { "Holiday 2", "Clips 3" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = open([&](PMVAssetPicker& p) {
            p.showEmptyGroups = c.showEmptyGroups;
            p.assetsFilter = c.filter;
        });
        ASSERT_NE(picker, nullptr);
        auto list = albumList(picker);
        EXPECT_EQ(list->title(), kit::Text("Album"));
        EXPECT_EQ(albumRows(picker), c.rows);
        // Album rows are 110 tall.
        EXPECT_EQ(list->tableView()->rectForRowAtIndexPath({ 0, 0 }).height(), 110);
        auto notice = list->tableView()->backgroundView();
        EXPECT_EQ(notice != nullptr, c.noAssetsNotice);
        if (notice) {
            // The notice is found by its exact text inside the background view.
            EXPECT_NE(kit::testing::findViewByText("没有照片或视频。", notice), nullptr);
        }
        auto cell = std::dynamic_pointer_cast<PMVAssetGroupViewCell>(list->tableView()->cellForRowAtIndexPath({ 0, 0 }));
        ASSERT_NE(cell, nullptr);
        // The label joins the album name, its filtered count and a fixed suffix, with no space
        // between name and count.
        EXPECT_EQ(cell->accessibilityLabel(), cell->assetsGroup->name() + std::to_string(cell->assetsGroup->numberOfAssets()) + " 张照片");
    }
}

TEST_F(PhotoAlbumPicker, RefusedAccessShowsTheNoAccessNoticeAndNoAlbums)
{
    // Denied access gives no rows, an empty title and a notice with two fixed lines, whatever
    // albums the library holds.
    install({ { "Holiday", media::kGroupAlbum, 3, 0 } }, media::AuthorizationStatus::Denied);
    auto picker = open();
    ASSERT_NE(picker, nullptr);
    auto list = albumList(picker);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(list->title(), kit::Text(""));
    auto notice = list->tableView()->backgroundView();
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(kit::testing::findViewByText("此应用无法使用您的照片或视频。", notice), nullptr);
    EXPECT_NE(kit::testing::findViewByText("您可以在「隐私设置」中启用存取。", notice), nullptr);
}

TEST_F(PhotoAlbumPicker, CancelTellsTheOwnerThenClosesThePopoverAndIsShownOnlyWhenAsked)
{
    install({ { "Holiday", media::kGroupAlbum, 3, 0 } });
    // With showCancelButton false the album list gets no right item at all.
    auto hidden = open([](PMVAssetPicker& p) { p.showCancelButton = false; });
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(albumList(hidden)->navigationItem()->rightBarButtonItem(), nullptr);

    auto picker = open();
    ASSERT_NE(picker, nullptr);
    auto cancel = albumList(picker)->navigationItem()->rightBarButtonItem();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->title(), kit::Text("cancel"));
    // Pressing cancel tells the owner first, while the popover is still shown, then hides it, and
    // no finish callback follows.
    ASSERT_TRUE(cancel->press());
    EXPECT_EQ(owner->cancels, 1);
    EXPECT_TRUE(owner->cancelledWhilePopoverShown);
    EXPECT_FALSE(HVPopoverController::popoverController()->isPopoverVisible());
    settle();
    EXPECT_TRUE(owner->finished.empty());
}

TEST_F(PhotoAlbumPicker, TheGridLaysOutCentredRowsOfFourASummaryRowAndTheUploadBar)
{
    install({ { "Nine", media::kGroupAlbum, 9, 0 }, { "Nineteen", media::kGroupAlbum, 19, 0 }, { "Twenty", media::kGroupAlbum, 20, 0 },
        { "Thirty", media::kGroupAlbum, 24, 6 }, { "Reels", media::kGroupAlbum, 0, 2 } });
    struct Case {
        const char* album;
        std::vector<std::size_t> rowSizes;
        std::string summary;
        bool barInFooter;
    };
    // Rows hold at most 4 thumbnails, so 9 assets give 4, 4 and 1, and 30 give seven full rows and
    // one of 2; the summary row follows the last of them.
    const Case cases[] = {
        { "Nine", { 4, 4, 1 }, "9 张照片", false },
        { "Nineteen", { 4, 4, 4, 4, 3 }, "19 张照片", false },
        { "Twenty", { 4, 4, 4, 4, 4 }, "20 张照片", true },
        { "Thirty", { 4, 4, 4, 4, 4, 4, 4, 2 }, "24 张照片, 6 部视频", true },
        { "Reels", { 2 }, "2 部视频", false },
    };
    auto picker = open();
    ASSERT_NE(picker, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.album);
        auto grid = openAlbum(picker, c.album);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->title(), kit::Text(c.album));
        EXPECT_EQ(grid->columns, 4);
        auto table = grid->tableView();
        // One extra row holds the summary text.
        ASSERT_EQ(table->numberOfRowsInSection(0), static_cast<long long>(c.rowSizes.size()) + 1);
        double spacing = grid->minimumInteritemSpacing;
        for (std::size_t row = 0; row < c.rowSizes.size(); ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            kit::IndexPath path { 0, static_cast<long long>(row) };
            // Thumbnail rows are 70 tall plus the grid's line spacing.
            EXPECT_EQ(table->rectForRowAtIndexPath(path).height(), 70 + grid->minimumLineSpacing);
            table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Top, false);
            auto cell = std::dynamic_pointer_cast<PMVAssetViewCell>(table->cellForRowAtIndexPath(path));
            ASSERT_NE(cell, nullptr);
            auto views = cell->assetViews();
            ASSERT_EQ(views.size(), c.rowSizes[row]);
            double n = static_cast<double>(views.size());
            // The row is centred in a 460-wide table, e.g. one 100-wide thumbnail starts at (460 -
            // 100) / 2 = 180 whatever the spacing.
            double x = (460 - 100 * n - spacing * (n - 1)) / 2;
            for (std::size_t i = 0; i < views.size(); ++i) {
                // Each thumbnail is 100 by 70, placed one line spacing less 1 from the row's top.
                EXPECT_EQ(views[i]->frame(), kit::Rect(x + static_cast<double>(i) * (spacing + 100), grid->minimumLineSpacing - 1, 100, 70));
                // Row r, slot i shows asset 4r + i, so the grid keeps the album's asset order.
                EXPECT_EQ(views[i]->asset, grid->assets[row * 4 + i]);
            }
        }
        kit::IndexPath summary { 0, static_cast<long long>(c.rowSizes.size()) };
        EXPECT_EQ(table->rectForRowAtIndexPath(summary).height(), 44);
        table->scrollToRowAtIndexPath(summary, ui::TableViewScrollPosition::Top, false);
        auto summaryCell = table->cellForRowAtIndexPath(summary);
        ASSERT_NE(summaryCell, nullptr);
        EXPECT_EQ(summaryCell->textLabel()->text(), kit::Text(c.summary));

        auto bar = grid->uploadBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->frame().size, (kit::Size { 460, 50 }));
        EXPECT_NE(kit::testing::findViewByText("Upload", bar), nullptr);
        // In these cases albums of 20 or more assets carry the bar as the 50-tall section footer;
        // smaller ones have no footer and the bar sits inside the table at y 510.
        if (c.barInFooter) {
            EXPECT_EQ(table->rectForFooterInSection(0).height(), 50);
            EXPECT_EQ(table->footerViewForSection(0), bar);
        } else {
            EXPECT_EQ(table->rectForFooterInSection(0).height(), 0);
            EXPECT_EQ(bar->superview(), table);
            EXPECT_EQ(bar->frame().origin.y, 510);
        }
        // Pops back to the album list so the next case opens its album from there.
        picker->popViewController(false);
    }
}

TEST_F(PhotoAlbumPicker, VideoThumbnailsCarryTheirDurationAndANarrowViewKeepsOneColumn)
{
    install({ { "Mixed", media::kGroupAlbum, 1, 1 } });
    auto picker = open();
    ASSERT_NE(picker, nullptr);
    auto grid = openAlbum(picker, "Mixed");
    ASSERT_NE(grid, nullptr);
    auto photo = thumbnail(grid, "Mixed-p0");
    auto video = thumbnail(grid, "Mixed-v0");
    ASSERT_NE(photo, nullptr);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(photo->videoTitle->isHidden());
    EXPECT_FALSE(video->videoTitle->isHidden());
    EXPECT_EQ(video->videoTitle->text(), kit::Text("01:15"));

    // A 60-wide view is narrower than one 100-wide thumbnail, yet the grid keeps one column, so 2
    // assets become 2 rows plus the summary row, 3 in all.
    grid->view()->setFrame(kit::Rect(0, 0, 60, 565));
    grid->willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation::Portrait, 0);
    EXPECT_EQ(grid->columns, 1);
    EXPECT_EQ(grid->tableView()->numberOfRowsInSection(0), 3);
}

TEST_F(PhotoAlbumPicker, TickingRespectsTheFilterAndTheMaximumAndUntickingIsAlwaysAllowed)
{
    install({ { "Holiday", media::kGroupAlbum, 5, 1 } });
    auto picker = open([](PMVAssetPicker& p) {
        // At most 2 ticks, and the filter refuses Holiday-p4.
        p.maximumNumberOfSelection = 2;
        p.selectionFilter = [](const std::shared_ptr<media::Asset>& asset) { return asset->id() != "Holiday-p4"; };
    });
    ASSERT_NE(picker, nullptr);
    auto grid = openAlbum(picker, "Holiday");
    ASSERT_NE(grid, nullptr);

    auto rejected = thumbnail(grid, "Holiday-p4");
    ASSERT_NE(rejected, nullptr);
    // A thumbnail the filter refuses is disabled and tinted from the start; tapping it selects
    // nothing and raises no event.
    EXPECT_TRUE(rejected->tapAssetView->disabled());
    EXPECT_EQ(rejected->tapAssetView->backgroundColor(), PMVTapAssetView::disabledTint());
    tick(grid, "Holiday-p4");
    EXPECT_FALSE(rejected->tapAssetView->selected());
    EXPECT_TRUE(owner->events.empty());

    struct Step {
        const char* id;
        bool selectedAfter;
        const char* title;
        std::vector<std::string> selection;
        int maximums;
    };
    // The title tracks the selection and turns back into the album name once nothing is ticked;
    // the trailing spaces in some titles are part of the expected text.
    const Step steps[] = {
        { "Holiday-p0", true, "已选择 1 张照片 ", { "Holiday-p0" }, 0 },
        { "Holiday-v0", true, "已选择 2 项", { "Holiday-p0", "Holiday-v0" }, 0 },
        { "Holiday-p1", false, "已选择 2 项", { "Holiday-p0", "Holiday-v0" }, 1 }, // full: refused and reported
        { "Holiday-p0", false, "已选择 1 部视频 ", { "Holiday-v0" }, 1 }, // unticking needs no room
        { "Holiday-p1", true, "已选择 2 项", { "Holiday-v0", "Holiday-p1" }, 1 },
        { "Holiday-v0", false, "已选择 1 张照片 ", { "Holiday-p1" }, 1 },
        { "Holiday-p1", false, "Holiday", {}, 1 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.id) + " to " + s.title);
        ASSERT_TRUE(tick(grid, s.id));
        auto view = thumbnail(grid, s.id);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->tapAssetView->selected(), s.selectedAfter);
        EXPECT_EQ(view->tapAssetView->selectView->isHidden(), !s.selectedAfter);
        EXPECT_EQ(view->tapAssetView->backgroundColor(), s.selectedAfter ? PMVTapAssetView::selectedTint() : ui::Color::clear());
        EXPECT_EQ(grid->title(), kit::Text(s.title));
        // The grid and the picker keep the same selection, in tick order.
        EXPECT_EQ(Owner::ids(grid->indexPathsForSelectedItems), s.selection);
        EXPECT_EQ(Owner::ids(picker->indexPathsForSelectedItems), s.selection);
        EXPECT_EQ(owner->maximums, s.maximums);
    }
    // The refused tick of Holiday-p1 raises only the maximum report, with no select event.
    EXPECT_EQ(owner->events, (std::vector<std::string> { "+Holiday-p0", "+Holiday-v0", "-Holiday-p0", "+Holiday-p1", "-Holiday-v0", "-Holiday-p1" }));
    // The check mark sits in the thumbnail's bottom-right corner.
    EXPECT_EQ(rejected->tapAssetView->selectView->frame(), kit::Rect(76, 46, 24, 24));
}

TEST_F(PhotoAlbumPicker, UploadHandsTheTickedAssetsInTickOrderAfterClosingThePicker)
{
    install({ { "Holiday", media::kGroupAlbum, 4, 0 } });
    struct Case {
        const char* name;
        std::vector<std::string> taps;
        long minimum;
        std::vector<std::string> handed;
        int minimums;
    };
    // Tapping p0, p1, p2, p0, p0 unticks p0 and ticks it again, so it is handed last: p1, p2, p0.
    // With a minimum of 1 and nothing ticked, the owner hears the minimum once and still gets an
    // empty list.
    const Case cases[] = {
        { "untick and tick again moves to the end", { "Holiday-p0", "Holiday-p1", "Holiday-p2", "Holiday-p0", "Holiday-p0" }, 0,
            { "Holiday-p1", "Holiday-p2", "Holiday-p0" }, 0 },
        { "nothing ticked, below the minimum", {}, 1, {}, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new owner per case keeps counts at zero; open() passes this owner to the new picker.
        owner = std::make_shared<Owner>();
        auto picker = open([&](PMVAssetPicker& p) { p.minimumNumberOfSelection = c.minimum; });
        ASSERT_NE(picker, nullptr);
        auto grid = openAlbum(picker, "Holiday");
        ASSERT_NE(grid, nullptr);
        for (const auto& id : c.taps)
            ASSERT_TRUE(tick(grid, id));
        ASSERT_TRUE(tapUpload(grid));
        EXPECT_EQ(owner->minimums, c.minimums);
        EXPECT_FALSE(HVPopoverController::popoverController()->isPopoverVisible());
        EXPECT_TRUE(owner->finished.empty()); // handed over on a later turn
        ASSERT_TRUE(pumpUntil([&] { return !owner->finished.empty(); }));
        ASSERT_EQ(owner->finished.size(), 1u);
        EXPECT_EQ(owner->finished[0], c.handed);
        // The hand-over comes after the popover has closed.
        EXPECT_FALSE(owner->finishedWhilePopoverShown);
    }
}

TEST_F(PhotoAlbumPicker, SelectAllTakesOnlyWhatTicksCouldAndUnselectAllGivesTheAlbumNameBack)
{
    install({ { "Holiday", media::kGroupAlbum, 6, 0 } });
    auto picker = open([](PMVAssetPicker& p) {
        p.maximumNumberOfSelection = 3;
        p.selectionFilter = [](const std::shared_ptr<media::Asset>& asset) { return asset->id() != "Holiday-p1"; };
    });
    ASSERT_NE(picker, nullptr);
    auto grid = openAlbum(picker, "Holiday");
    ASSERT_NE(grid, nullptr);
    // Holiday-p5 is ticked before select all and clearing the events leaves only what select all
    // itself reports.
    ASSERT_TRUE(tick(grid, "Holiday-p5"));
    owner->events.clear();

    ASSERT_TRUE(pressRightButton(grid));
    EXPECT_EQ(grid->navigationItem()->rightBarButtonItem()->title(), kit::Text("unselect all"));
    EXPECT_TRUE(owner->events.empty()); // the steps run after the tap
    settle();
    // Select all starts from the first asset, skips Holiday-p1, which the filter refuses, and
    // stops at the maximum of 3; the earlier tick of Holiday-p5 is dropped without a deselect
    // event, and the maximum is reported once.
    const std::vector<std::string> taken { "Holiday-p0", "Holiday-p2", "Holiday-p3" };
    EXPECT_EQ(Owner::ids(grid->indexPathsForSelectedItems), taken);
    EXPECT_EQ(Owner::ids(picker->indexPathsForSelectedItems), taken);
    EXPECT_EQ(owner->events, (std::vector<std::string> { "+Holiday-p0", "+Holiday-p2", "+Holiday-p3" }));
    EXPECT_EQ(owner->maximums, 1);
    // After select all the title shows the selected count instead of the album name.
    EXPECT_EQ(grid->title(), kit::Text("已选中3项"));
    EXPECT_TRUE(thumbnail(grid, "Holiday-p0")->tapAssetView->selected());
    EXPECT_FALSE(thumbnail(grid, "Holiday-p5")->tapAssetView->selected());
    EXPECT_FALSE(thumbnail(grid, "Holiday-p1")->tapAssetView->selected());

    owner->events.clear();
    ASSERT_TRUE(pressRightButton(grid));
    EXPECT_EQ(grid->navigationItem()->rightBarButtonItem()->title(), kit::Text("select all"));
    // The title is empty right after unselect all is pressed and returns to the album name once
    // the deselect steps have run.
    EXPECT_EQ(grid->title(), kit::Text(""));
    settle();
    EXPECT_TRUE(grid->indexPathsForSelectedItems.empty());
    EXPECT_TRUE(picker->indexPathsForSelectedItems.empty());
    EXPECT_EQ(owner->events, (std::vector<std::string> { "-Holiday-p0", "-Holiday-p2", "-Holiday-p3" }));
    EXPECT_EQ(grid->title(), kit::Text("Holiday"));
    EXPECT_FALSE(thumbnail(grid, "Holiday-p0")->tapAssetView->selected());
}

TEST_F(PhotoAlbumPicker, TheOwnerSeesEachScreenBeforeItShowsAndMayTakeSelectAllAway)
{
    install({ { "Holiday", media::kGroupAlbum, 2, 0 } });
    owner->removeSelectAll = true;
    auto picker = open([](PMVAssetPicker& p) { p.maximumNumberOfSelection = 1; });
    ASSERT_NE(picker, nullptr);
    auto grid = openAlbum(picker, "Holiday");
    ASSERT_NE(grid, nullptr);
    // The owner removed "select all" before the grid showed, so it has no right item.
    EXPECT_EQ(grid->navigationItem()->rightBarButtonItem(), nullptr);
    ASSERT_TRUE(tick(grid, "Holiday-p0"));
    // With a maximum of 1 this second tick is refused and reported once.
    tick(grid, "Holiday-p1");
    EXPECT_EQ(Owner::ids(picker->indexPathsForSelectedItems), (std::vector<std::string> { "Holiday-p0" }));
    EXPECT_EQ(owner->maximums, 1);
}

TEST(PhotoAssetGrid, DurationsReadAsMinutesAndSecondsOrWithHours)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are dropped (59.9 gives "00:59"). Under an hour the text is minutes and seconds;
    // from 3600 an hour field is added, e.g. 3725 is 1 h 2 min 5 s. A negative duration reads as
    // zero.
    const Case cases[] = { { 0, "00:00" }, { 75, "01:15" }, { 59.9, "00:59" }, { 3599, "59:59" }, { 3600, "01:00:00" }, { 3725, "01:02:05" },
        { -4, "00:00" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formateDuration(c.seconds), c.text);
    }
}

}
