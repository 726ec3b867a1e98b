#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/handlers/hv_ui_application_engine.h"
#include "browser/file_list/file_list.h"
#include "browser/file_list/file_table.h"
#include "browser/file_list/multi_select.h"
#include "browser/main_window/more_menu.h"
#include "browser/pickers/photo_album_picker.h"
#include "browser/pickers/photo_asset_grid.h"
#include "browser/transfers/transfer_list.h"
#include "browser/transfers/transfer_rows.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_popover_controller.h"
#include "engine/hv_transfer_manager.h"
#include "kit/media/photo_library.h"
#include "kit/ui/button.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/view_dump.h"
#include "program/program_test_support.h"
#include "store/hv_task_info.h"

namespace {

using kit::testing::pumpUntil;
namespace media = kit::media;

// The signed-in program as a user works with it: transfers started from the file list, the
// transfer list opened from the left bar, and its screen read as it would be drawn, after each
// tap and at every report of the engine that reaches the screens.
class TransferListInTheWindow : public program_test::StartedProgram {
protected:
    static constexpr std::int64_t kAllRights = 4095;

    void SetUp() override
    {
        StartedProgram::SetUp();
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(signInThroughTheScreen("demo", "demo123"));
        window = delegate->window;
        // Reports reach the screens as the program passes them on. While the test watches, the
        // window is drawn after each one, as it may be at any moment: whatever a report leaves
        // on the screen must already be right.
        HVUIApplication::shardStance()->setActionHandler(2701, [this](const kit::Dict& params) {
            HVUIApplicationEngine::transferChanged(params);
            if (watching)
                titlesDuringReports.push_back(headerTitle());
        });
    }
    void TearDown() override
    {
        watching = false;
        EXPECT_TRUE(media::PhotoLibrary::installFixture({}));
        StartedProgram::TearDown();
    }

    static std::string nameOf(const std::shared_ptr<HVFileListModel>& record)
    {
        const std::string path = record ? record->fileName().value_or("") : std::string();
        return path.substr(path.find_last_of('/') + 1);
    }
    static long long rowIndex(const std::shared_ptr<HVFileListViewController>& list, const std::string& name)
    {
        for (long long i = 0; i < list->tableView()->recordCount(); ++i) {
            if (nameOf(list->tableView()->recordAt(i)) == name)
                return i;
        }
        return -1;
    }
    static void press(const std::string& identifier)
    {
        ASSERT_TRUE(kit::testing::tap(kit::testing::findViewByIdentifier(identifier))) << identifier;
    }
    // A folder of the personal space with every right, shown in the file list as a user opens
    // it: the space's button on the left bar, then the folder's row.
    std::shared_ptr<HVFileListViewController> openFolder(const std::string& folder)
    {
        server.state().addFolder("self", "/" + folder);
        server.state().setAccessMode("self", "/" + folder, kAllRights);
        press("self");
        settle();
        auto top = std::dynamic_pointer_cast<HVFileListViewController>(HVUIApplication::shardStance()->fileListViewController.lock());
        EXPECT_NE(top, nullptr);
        const long long index = top ? rowIndex(top, folder) : -1;
        EXPECT_GE(index, 0) << kit::testing::dumpScreen();
        if (index < 0)
            return nullptr;
        EXPECT_TRUE(kit::testing::selectRow(top->tableView(), { 0, index }));
        settle();
        auto opened = std::dynamic_pointer_cast<HVFileListViewController>(top->navigationController()->topViewController());
        EXPECT_NE(opened, top);
        return opened == top ? nullptr : opened;
    }

    // Taps the file list's "more" button, then the menu's item `key`.
    static void chooseFromMoreMenu(const std::shared_ptr<HVFileListViewController>& list, const char* key)
    {
        auto more = list->navigationItem()->rightBarButtonItem();
        ASSERT_TRUE(more && kit::testing::tap(more->customView()));
        settle();
        auto navigation = std::dynamic_pointer_cast<kit::ui::NavigationController>(HVPopoverController::popoverController()->contentViewController());
        auto menu = navigation ? std::dynamic_pointer_cast<HVMoreOperationViewController>(navigation->topViewController()) : nullptr;
        ASSERT_TRUE(menu && menu->tableView);
        auto item = std::find(menu->data.begin(), menu->data.end(), HVUnity::getLocalizedString(key));
        ASSERT_NE(item, menu->data.end()) << key;
        ASSERT_TRUE(kit::testing::selectRow(menu->tableView, { 0, item - menu->data.begin() }));
        settle();
    }

    // Downloads files of a folder together: "Multiple choice" from the file list's menu, their
    // rows selected, then the bar's download button. The server answers the first block of each
    // file, which shows it transferring, and holds back the next two requests for it: the rest
    // of the file until a pause drops them.
    void downloadFromTheFileList(const std::vector<std::string>& names)
    {
        for (const auto& name : names) {
            server.state().addFile("self", "/Held/" + name, 3 * 1024 * 1024);
            server.state().setAccessMode("self", "/Held/" + name, kAllRights);
            server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/dl_router/nimbrel/Held/" + name,
                .skip = 1, .times = 2 });
        }
        auto list = openFolder("Held");
        ASSERT_NE(list, nullptr);
        ASSERT_NO_FATAL_FAILURE(chooseFromMoreMenu(list, "Multiple choice"));
        for (const auto& name : names) {
            const long long index = rowIndex(list, name);
            ASSERT_GE(index, 0) << name;
            ASSERT_TRUE(kit::testing::selectRow(list->tableView(), { 0, index })) << name;
        }
        ASSERT_TRUE(kit::testing::tap(list->tabBarView()->button(HVTabBarView::Download)));
    }

    // Uploads photos of the camera roll into a folder of the personal space (its top when
    // `folder` is empty): the file list's "more" menu, "Upload
    // image/video", the album, a tick on each thumbnail and "Upload". The server keeps every
    // chunk back until the test lets it go. Ends inside the tap on "Upload".
    void uploadFromThePhotoAlbums(const std::vector<std::string>& images, const std::string& folder = "Pictures")
    {
        const std::string resources = TOLVAR_RESOURCES_DIR;
        media::PhotoLibraryFixture fixture;
        media::AlbumFixture album { "Camera", media::kGroupSavedPhotos, {} };
        for (const auto& image : images) {
            media::AssetFixture asset;
            asset.id = "photo-" + std::to_string(fixture.assets.size() + 1);
            asset.type = media::AssetType::Photo;
            asset.file = resources + "/" + image;
            fixture.assets.push_back(asset);
            album.assetIds.push_back(asset.id);
        }
        fixture.albums.push_back(album);
        ASSERT_TRUE(media::PhotoLibrary::installFixture(fixture));
        server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "POST", .path = "/v2/chunked_upload", .times = -1 });

        std::shared_ptr<HVFileListViewController> list;
        if (folder.empty()) {
            server.state().setAccessMode("self", "/", kAllRights);
            press("self");
            settle();
            list = std::dynamic_pointer_cast<HVFileListViewController>(HVUIApplication::shardStance()->fileListViewController.lock());
        } else {
            list = openFolder(folder);
        }
        ASSERT_NE(list, nullptr);
        ASSERT_NO_FATAL_FAILURE(chooseFromMoreMenu(list, "Upload image/video"));
        auto picker = std::dynamic_pointer_cast<PMVAssetPickerController>(HVPopoverController::popoverController()->contentViewController());
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(kit::testing::selectRow(std::dynamic_pointer_cast<PMVAssetGroupViewController>(picker->viewControllers().front())->tableView(), { 0, 0 }));
        settle();
        auto grid = std::dynamic_pointer_cast<PMVAssetViewController>(picker->topViewController());
        ASSERT_NE(grid, nullptr);
        auto cell = std::dynamic_pointer_cast<PMVAssetViewCell>(grid->tableView()->cellForRowAtIndexPath({ 0, 0 }));
        ASSERT_NE(cell, nullptr);
        for (const auto& thumbnail : cell->assetViews())
            ASSERT_TRUE(kit::testing::tap(thumbnail->tapAssetView));
        ASSERT_TRUE(kit::testing::tap(kit::testing::findViewByText("Upload", grid->uploadBar())));
    }

    // Each row's name and state, for failure messages.
    static std::string rowStates(const std::shared_ptr<HVTransferRows>& rows)
    {
        std::string states;
        for (const auto& row : rows->dataArray)
            states += nameOf(row) + " " + std::to_string(row->transmissionState()) + "\n";
        return states;
    }

    // The header button of the list in front as the window shows it when drawn; nullptr when
    // none shows.
    std::shared_ptr<kit::ui::Button> shownHeaderButton() const
    {
        const std::string screen = kit::testing::dumpScreen(); // lays the window out first
        std::shared_ptr<kit::ui::Button> shown;
        for (const auto& button : kit::testing::findViews<kit::ui::Button>(window)) {
            auto text = kit::ui::displayedText(*button);
            if (!text || (*text != pauseAll && *text != startAll) || !button->isEffectivelyVisible())
                continue;
            EXPECT_EQ(shown, nullptr) << "two header buttons show\n" << screen;
            shown = button;
        }
        return shown;
    }
    std::string headerTitle() const
    {
        auto button = shownHeaderButton();
        return button ? kit::ui::displayedText(*button).value_or("") : "(no header button)";
    }
    // A finger on the header button where the screen shows it.
    bool tapHeaderButton() const
    {
        auto button = shownHeaderButton();
        if (!button)
            return false;
        kit::Rect frame = button->convertRect(button->bounds(), nullptr);
        return kit::testing::tapAt({ frame.midX(), frame.midY() }, window);
    }

    const std::string pauseAll = HVUnity::getLocalizedString("All Pause");
    const std::string startAll = HVUnity::getLocalizedString("All Start");
    std::shared_ptr<kit::ui::Window> window;
    bool watching { false };
    std::vector<std::string> titlesDuringReports;
};

// Each tap of the header button pauses or resumes every unfinished row, and from the tap on
// the button offers the other: after the tap, and on every screen drawn while the engine
// reports the change (at once, inside the tap) and afterwards. Rows transferring and rows
// waiting behind them, in both lists.
TEST_F(TransferListInTheWindow, TheHeaderButtonOffersTheOppositeOfItsLastTapOnEveryScreenAfterIt)
{
    struct Case {
        const char* name;
        bool uploads;
        std::vector<std::string> files; // names on the server, or images of the camera roll
    };
    const Case cases[] = {
        { "downloads from the file list's rows", false, { "one.bin", "two.bin", "three.bin" } },
        { "uploads from the photo albums", true, { "cloud_80.png", "clouds_80.png", "excel_80.png" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.uploads)
            ASSERT_NO_FATAL_FAILURE(uploadFromThePhotoAlbums(c.files));
        else
            ASSERT_NO_FATAL_FAILURE(downloadFromTheFileList(c.files));
        auto pane = HVTransformView::transformViewInstance();
        auto rows = c.uploads ? pane->rows() : pane->downLoadTrans()->rows();
        // The first transfer under way, the others waiting for it; then the user turns to the
        // transfer list.
        ASSERT_TRUE(pumpUntil([&] {
            auto unfinished = rows->unfinishedRows();
            return unfinished.size() == 3 && unfinished[2]->fileTaskId()
                && unfinished[0]->transmissionState() == HVTransmissionStateTransferring
                && unfinished[2]->transmissionState() == HVTransmissionStateWaiting;
        })) << rowStates(rows) << kit::testing::dumpScreen();
        press("transfers");
        const auto shown = rows->unfinishedRows();
        ASSERT_EQ(headerTitle(), pauseAll) << kit::testing::dumpScreen();

        struct Step {
            const char* name;
            bool paused;
            const std::string& offers;
        };
        const Step steps[] = { { "the first tap pauses", true, startAll }, { "the second tap resumes", false, pauseAll } };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            titlesDuringReports.clear();
            watching = true;
            ASSERT_TRUE(tapHeaderButton());
            EXPECT_TRUE(pumpUntil([&] {
                return std::all_of(shown.begin(), shown.end(), [&](const auto& row) {
                    auto task = HVTransferManager::getTaskInfo(row->fileTaskId());
                    return task && (task->task_state == HVTaskStatePaused) == step.paused;
                });
            }));
            kit::RunLoop::main().runUntilIdle();
            EXPECT_EQ(headerTitle(), step.offers) << kit::testing::dumpScreen();
            watching = false;
            EXPECT_FALSE(titlesDuringReports.empty());
            EXPECT_EQ(titlesDuringReports, std::vector<std::string>(titlesDuringReports.size(), step.offers));
        }

        server.clearFaults();
        server.releaseHeld();
        ASSERT_TRUE(pumpUntil([&] { return rows->unfinishedRows().empty(); }, 60)) << kit::testing::dumpScreen();
        settle();
        EXPECT_EQ(shownHeaderButton(), nullptr);
    }
}

// "All Start" resumes every paused row, and the transfer that runs at once shows transferring
// from the tap on, while its blocks are still on their way (held at the server); the one
// behind it shows waiting. Neither shows paused.
TEST_F(TransferListInTheWindow, AllStartShowsTheTransferThatRunsAtOnceAsTransferringBeforeItsBlocksArrive)
{
    const std::vector<std::string> names { "first.bin", "second.bin" };
    ASSERT_NO_FATAL_FAILURE(downloadFromTheFileList(names));
    auto rows = HVTransformView::transformViewInstance()->downLoadTrans()->rows();
    ASSERT_TRUE(pumpUntil([&] {
        auto unfinished = rows->unfinishedRows();
        return unfinished.size() == 2 && unfinished[1]->fileTaskId()
            && unfinished[0]->transmissionState() == HVTransmissionStateTransferring;
    })) << rowStates(rows) << kit::testing::dumpScreen();
    press("transfers");
    const auto shown = rows->unfinishedRows();
    ASSERT_EQ(headerTitle(), pauseAll) << kit::testing::dumpScreen();
    ASSERT_TRUE(tapHeaderButton());
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(shown.begin(), shown.end(), [](const auto& row) { return row->transmissionState() == HVTransmissionStatePaused; });
    })) << rowStates(rows);
    // From here on the server keeps every block of both files back.
    for (const auto& name : names)
        server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/dl_router/nimbrel/Held/" + name, .times = -1 });
    const std::size_t heldBefore = server.heldCount();

    ASSERT_EQ(headerTitle(), startAll) << kit::testing::dumpScreen();
    ASSERT_TRUE(tapHeaderButton());
    struct Moment {
        const char* name;
        std::function<bool()> reached;
    };
    const Moment moments[] = {
        { "right after the tap", [] { return true; } },
        { "while its blocks are held", [&] { return server.heldCount() > heldBefore; } },
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        ASSERT_TRUE(pumpUntil(moment.reached));
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(shown[0]->transmissionState(), HVTransmissionStateTransferring) << rowStates(rows) << kit::testing::dumpScreen();
        EXPECT_EQ(shown[1]->transmissionState(), HVTransmissionStateWaiting) << rowStates(rows);
    }

    // Paused again before the test ends, so that no download finishes (and stores its offline
    // copy on a thread of its own) while the program is taken down.
    ASSERT_TRUE(tapHeaderButton());
    EXPECT_TRUE(pumpUntil([&] {
        return std::all_of(shown.begin(), shown.end(), [](const auto& row) { return row->transmissionState() == HVTransmissionStatePaused; });
    })) << rowStates(rows);
}

// Photos confirmed with "Upload" are queued into the folder they were chosen for, even when the
// user moves on at once. "transfers" on the left bar takes the file list back to the top of its
// space, which closes the folder's list: in the same turn of the run loop as "Upload", or later,
// while the upload authorisations are still on their way. Another space's button shows that
// space in the list the photos were chosen in.
TEST_F(TransferListInTheWindow, PhotosConfirmedForUploadAreQueuedIntoTheirFolderWhenTheUserMovesOnAtOnce)
{
    struct Case {
        const char* name;
        const char* folder; // "" for the top of the personal space
        bool afterTheRequestsWentOut;
        const char* movesOnTo;
    };
    const Case cases[] = {
        { "transfers, in the same turn as Upload", "Pictures", false, "transfers" },
        { "transfers, while the authorisations are on their way", "Holiday", true, "transfers" },
        { "another space, while the authorisations are on their way", "", true, "ent" },
    };
    const std::vector<std::string> images { "cloud_80.png", "clouds_80.png", "excel_80.png" };
    auto rows = HVTransformView::transformViewInstance()->rows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.folder;
        const std::size_t before = rows->dataArray.size();
        if (c.afterTheRequestsWentOut)
            server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/fileops/auth_upload/*", .times = -1 });
        ASSERT_NO_FATAL_FAILURE(uploadFromThePhotoAlbums(images, folder));
        if (c.afterTheRequestsWentOut) {
            ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == images.size(); })) << server.heldCount();
        }
        press(c.movesOnTo);
        if (std::string(c.movesOnTo) == "ent") {
            // The list in front shows the other space before the answers come.
            ASSERT_TRUE(pumpUntil([] {
                auto top = std::dynamic_pointer_cast<HVFileListViewController>(HVUIApplication::shardStance()->fileListViewController.lock());
                return top && top->currentFolderModel() && top->currentFolderModel()->pathType() == "ent";
            })) << kit::testing::dumpScreen();
        }
        if (c.afterTheRequestsWentOut) {
            server.clearFaults();
            server.releaseHeld();
        }

        EXPECT_TRUE(pumpUntil([&] {
            return rows->dataArray.size() == before + images.size() && rows->dataArray.back()->fileTaskId();
        })) << rowStates(rows) << kit::testing::dumpScreen();
        EXPECT_TRUE(kit::ui::AlertView::visibleAlerts().empty());
        const std::string place = folder.empty() ? "/" : "/" + folder + "/";
        for (std::size_t i = before; i < rows->dataArray.size(); ++i) {
            auto task = HVTransferManager::getTaskInfo(rows->dataArray[i]->fileTaskId());
            ASSERT_TRUE(task) << i;
            EXPECT_EQ(task->path_type, "self");
            EXPECT_EQ(task->path.value_or("").rfind(place, 0), 0u) << task->path.value_or("");
        }

        server.clearFaults();
        server.releaseHeld();
        ASSERT_TRUE(pumpUntil([&] { return rows->unfinishedRows().empty(); }, 60)) << rowStates(rows) << kit::testing::dumpScreen();
        settle();
    }
}

}
