/*
 * Tests the settings pane's cache section, its Wi-Fi switch, and its update and about buttons,
 * over the real transfer engine and the fake server. SetUp registers the pane, shows a key window,
 * loads the pane from its nib and adds it to the root view. TearDown closes alerts and the popover
 * before it drops the views, and it removes any folder a test made outside the home. Helpers seed
 * offline rows together with their downloaded copies, list the offline rows that are left, and tap
 * pane buttons by identifier. Each test acts by tapping and pressing alert buttons, then pumps the
 * run loop until the expected state appears.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/main_window/settings_pane.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/settings/hv_config.h"
#include "core/util/hv_util_sizes.h"
#include "core/widgets/hv_popover_controller.h"
#include "engine/transfer_manager_test_support.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/text_values.h"
#include "kit/testing/faulty_file_system.h"
#include "kit/testing/screen_driver.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/switch.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"
#include "store/hv_offline_table_operation.h"

namespace {

using kit::testing::pumpUntil;
namespace fs = std::filesystem;

// The settings pane in a window over the real engine, signed in as "demo" on the fake server.
class SettingsCache : public TransferManagerTest {
protected:
    // Registration runs before the nib is loaded. The dynamic cast gives nullptr when the nib's
    // last view is not an HVSettingsView, and the assertion then ends setup.
    void SetUp() override
    {
        TransferManagerTest::SetUp();
        HVRegisterSettingsPane();
        window = kit::ui::Window::create();
        window->setRootViewController(kit::ui::ViewController::create());
        window->makeKeyAndVisible();
        pane = std::dynamic_pointer_cast<HVSettingsView>(kit::ui::LayoutFactory::loadLastView(HVSettingsView::kNibName));
        ASSERT_NE(pane, nullptr);
        window->rootViewController()->view()->addSubview(pane);
    }
    void TearDown() override
    {
        // Each alert still showing is dismissed through its first button without animation, and
        // the shared popover is dismissed and cleared, before the pane and window are released.
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
        HVPopoverController::Clear();
        pane = nullptr;
        window = nullptr;
        // Only the first test sets outside. Errors go into ignored, so a folder that is already
        // missing does not make teardown throw.
        std::error_code ignored;
        if (!outside.empty())
            fs::remove_all(outside, ignored);
        TransferManagerTest::TearDown();
    }

    // The pane measures and clears this "File" folder under the documents directory.
    static std::string cache() { return kit::AppHome::documents() + "/File"; }
    // Parent folders are created first, then size bytes of 'x' are written. A file written with
    // 5000 therefore adds exactly 5000 to folderSizeAtPath.
    static void write(const std::string& path, std::size_t size)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }
    // An offline file of the signed-in user: its row and its downloaded copy.
    static void addOfflineFile(const std::string& serverPath, std::size_t size)
    {
        // The row uses path type "self", an empty from field and version "1", and it is inserted
        // with the single-record method. Its copy goes where localFileCopyPath places ("self",
        // serverPath), so that copy lies inside the cache.
        auto record = HVFileListModel::create();
        record->setFileName(serverPath);
        record->setPathType(std::string("self"));
        record->setFrom(std::string(""));
        record->setFileVersion(std::string("1"));
        ASSERT_TRUE(HVOffLineTableOperation::shardOffLineTable()->insertData(
            { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, kit::Value(record) } }));
        write(*HVUnity::localFileCopyPath(std::string("self"), serverPath), size);
    }
    static std::vector<std::string> offlineRows()
    {
        std::vector<std::string> names;
        // All rows are queried. A null result gives an empty list, and a row without a file name
        // gives "".
        auto rows = HVOffLineTableOperation::shardOffLineTable()->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } });
        for (std::size_t i = 0; rows && i < rows->size(); ++i)
            names.push_back((*rows)[i].objectAs<HVFileListModel>()->fileName().value_or(""));
        return names;
    }
    static std::shared_ptr<kit::ui::AlertView> frontAlert()
    {
        // The last visible alert is taken as the front one. The result is nullptr when no alert is
        // up.
        auto alerts = kit::ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    // The search is limited to the pane's own view tree. Callers assert on the result, so a
    // missing button fails the test.
    bool tapButton(const char* identifier) { return kit::testing::tap(kit::testing::findViewByIdentifier(identifier, pane)); }
    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<HVSettingsView> pane;
    std::string outside;
};

// Creates two offline files and a paused-able download, adds a home file and a symlinked outside
// folder, then clears the cache through the confirm alert. It checks what is removed and what
// survives, and that the download later resumes from its partial file.
TEST_F(SettingsCache, ClearingPausesTheDownloadAndRemovesCachedFilesAndTheirRowsOnlyInsideTheHome)
{
    addOfflineFile("/docs/kept.txt", 5000);
    addOfflineFile("/docs/photo.png", 7000);
    // A download of four blocks whose first block is held while the others are written. Its
    // partial file is not in the cache: clearing leaves it, and the download goes on from it.
    const std::string path = "/big.bin";
    // The file is four blocks long. One GET of its download route is held, so three blocks finish
    // and one waits, and the test waits for exactly 3 * kDownloadBlock done bytes.
    m_server.state().addFile("self", path, 4 * kDownloadBlock);
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/dl_router/nimbrel" + path, .times = 1 });
    kit::Text task = HVTransferManager::addFile(downloadRequest(path));
    ASSERT_TRUE(pumpUntil([&] { return HVTaskHelper::doneBytes(*HVTransferManager::getTaskInfo(task)) == 3 * kDownloadBlock; }, 30));
    const std::string partial = HVTaskHelper::partialFilePath(localTarget(path));
    ASSERT_TRUE(fs::exists(partial));
    // Only the two offline copies are counted, 5000 + 7000 = 12000, which shows the partial
    // download file lies outside the cache.
    EXPECT_EQ(HVSettingsView::folderSizeAtPath(cache()), 12000);

    // Beside the cache: a file of the home, and a folder outside the home reached by a link.
    const std::string homeFile = kit::AppHome::documents() + "/notes.txt";
    write(homeFile, 10);
    // The folder sits beside the home, not inside it. The link in cache/self points to it, so
    // clearing the cache must not follow the link.
    outside = homePath() + "-outside";
    write(outside + "/precious.txt", 10);
    fs::create_symlink(outside, cache() + "/self/link");

    // The download's other blocks may still be landing: fill the pane when the size holds still
    // across the fill, so that what it shows is the size measured here.
    std::int64_t bytes = 0;
    // Each round measures, fills the pane, then measures again, and it succeeds only if both sizes
    // match. A block that lands during the fill just forces another round.
    ASSERT_TRUE(pumpUntil([&] {
        const std::int64_t before = HVSettingsView::folderSizeAtPath(cache());
        pane->InitHVSettingsViewFormLocalData();
        bytes = HVSettingsView::folderSizeAtPath(cache());
        return before == bytes;
    }));
    EXPECT_EQ(pane->CacheContentLabel->text(), HVUtil::resultSizeForBytes(bytes));
    ASSERT_TRUE(tapButton("cacheButton"));
    auto confirm = frontAlert();
    ASSERT_NE(confirm, nullptr);
    // The confirm message embeds the same formatted size that the label shows.
    EXPECT_EQ(confirm->message(), kit::format(HVUnity::getLocalizedString("Cache%@clear"), kit::Value(HVUtil::resultSizeForBytes(bytes))));
    ASSERT_TRUE(kit::testing::pressAlertButton(HVUnity::getLocalizedString("Clear")));

    // Waits until the whole cache folder is gone and the pane's cacheSize reads as the size for 0
    // bytes.
    ASSERT_TRUE(pumpUntil([&] { return !kit::FileSystem::current().exists(cache()) && pane->cacheSize == HVUtil::resultSizeForBytes(0); }));
    EXPECT_EQ(pane->CacheContentLabel->text(), HVUtil::resultSizeForBytes(0));
    EXPECT_EQ(stateOf(task), HVTaskStatePaused);
    EXPECT_TRUE(offlineRows().empty());
    EXPECT_TRUE(fs::exists(outside + "/precious.txt"));
    EXPECT_TRUE(fs::exists(homeFile));

    // The held block, let go now, writes nothing into the removed folder.
    m_server.clearFaults();
    m_server.releaseHeld();
    // The predicate is never true, so this only runs the loop for the 0.3 span and lets the
    // released block finish.
    pumpUntil([] { return false; }, 0.3);
    EXPECT_FALSE(fs::exists(cache()));
    EXPECT_EQ(stateOf(task), HVTaskStatePaused);

    // Resumed, it fetches only the block it lacked, and puts the whole file back in place.
    ASSERT_TRUE(fs::exists(partial));
    // The request log is cleared so that the next count covers only the resumed transfer. A count
    // of 1 means one block request, the missing fourth.
    m_server.clearReceived();
    HVTransferManager::resumeTransfer(task);
    ASSERT_TRUE(waitForState(task, HVTaskStateFinished));
    EXPECT_EQ(downloadRequestsOf(path), 1u);
    EXPECT_TRUE(readFile(localTarget(path)) == serverBytes(path));
}

// Runs each case on the same pane, refilling it every time. The case decides whether tapping the
// cache button asks for confirmation or only reports the cache as cleared.
TEST_F(SettingsCache, TheCacheButtonDecidesOnTheByteCount)
{
    struct Case {
        const char* name;
        // A size of 0 leaves the folder removed.
        std::size_t bytes; // 0: no cache folder
        bool asks;
    };
    const Case cases[] = {
        { "no folder", 0, false },
        { "a few bytes", 5, true },
        { "a megabyte", 1 << 20, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all does not throw on a missing folder, so the first case starts clean.
        fs::remove_all(cache());
        if (c.bytes)
            write(cache() + "/self/a.txt", c.bytes);
        // Refills the pane so that cacheSize and the button's decision follow the folder as it is
        // now.
        pane->InitHVSettingsViewFormLocalData();
        ASSERT_TRUE(tapButton("cacheButton"));
        auto alert = frontAlert();
        ASSERT_NE(alert, nullptr);
        if (c.asks) {
            EXPECT_EQ(alert->numberOfButtons(), 2);
            EXPECT_EQ(alert->message(), kit::format(HVUnity::getLocalizedString("Cache%@clear"), kit::Value(pane->cacheSize)));
            ASSERT_TRUE(kit::testing::pressAlertButton(HVUnity::getLocalizedString("cancel")));
            EXPECT_TRUE(fs::exists(cache() + "/self/a.txt")) << "cancel clears nothing";
        } else {
            EXPECT_EQ(alert->message(), kit::Text(HVUnity::getLocalizedString("Local cache has been cleared.")));
            EXPECT_EQ(alert->numberOfButtons(), 1);
            ASSERT_TRUE(kit::testing::pressAlertButton(0));
        }
    }
}

// Removes one chosen file of the cache, then fails, as a folder that cannot be emptied would.
class PartlyRemovingFileSystem final : public kit::FileSystemWrapper {
public:
    // Wraps the real file system. Only removeAll of m_folder is changed.
    PartlyRemovingFileSystem(std::string folder, std::string removable)
        : FileSystemWrapper(kit::FileSystem::real())
        , m_folder(std::move(folder))
        , m_removable(std::move(removable))
    {
    }
    // Any other path passes straight through. For m_folder, only m_removable is deleted, its
    // result is ignored, and a PermissionDenied error is always returned, so the rest of the
    // folder stays.
    kit::Status removeAll(const std::string& path) override
    {
        if (path != m_folder)
            return target().removeAll(path);
        [[maybe_unused]] auto removed = target().remove(m_removable);
        return kit::makeError(kit::ErrorKind::PermissionDenied, 13, "cannot remove " + path);
    }

private:
    std::string m_folder;
    std::string m_removable;
};

// With the wrapper installed, clearing deletes gone.txt's copy and then reports failure. The test
// checks the failure alert, the size that is left, and the rows that are left.
TEST_F(SettingsCache, AFailedClearingSaysSoAndDropsOnlyTheRowsOfFilesThatWent)
{
    addOfflineFile("/docs/gone.txt", 3000);
    addOfflineFile("/docs/left.txt", 4000);
    // The pane is filled before the wrapper is installed, so the size is read through the real
    // file system.
    pane->InitHVSettingsViewFormLocalData();
    kit::testing::ScopedFileSystem faulty(
        std::make_shared<PartlyRemovingFileSystem>(cache(), *HVUnity::localFileCopyPath(std::string("self"), std::string("/docs/gone.txt"))));

    ASSERT_TRUE(tapButton("cacheButton"));
    ASSERT_TRUE(kit::testing::pressAlertButton(HVUnity::getLocalizedString("Clear")));
    // After the failure only left.txt's copy remains, 3000 + 4000 - 3000 = 4000, and the pane has
    // to show exactly that size.
    ASSERT_TRUE(pumpUntil([&] {
        auto alert = frontAlert();
        return alert && alert->message() == kit::Text(HVUnity::getLocalizedString("Cache cleanup failed, please try again later"))
            && pane->cacheSize == HVUtil::resultSizeForBytes(4000);
    }));
    EXPECT_EQ(offlineRows(), std::vector<std::string> { "/docs/left.txt" });
}

TEST_F(SettingsCache, WifiSwitchUpdateAndAboutButtons)
{
    // Wi-Fi is enabled in the stored config first, so the pane should load with the switch on.
    ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& config) { config.setEnabledWifi(true); }));
    pane->InitHVSettingsViewFormLocalData();
    EXPECT_TRUE(pane->WifiSwitch->isOn());
    EXPECT_TRUE(pane->viewAboutBox->isHidden());

    // Each tap flips the stored setting, which is read back from the XML config after each tap.
    ASSERT_TRUE(kit::testing::tap(pane->WifiSwitch));
    EXPECT_FALSE(HVConfig::getInfoFromXMLConfig()->enabledWifi());
    ASSERT_TRUE(kit::testing::tap(pane->WifiSwitch));
    EXPECT_TRUE(HVConfig::getInfoFromXMLConfig()->enabledWifi()) << "two taps leave the setting as it was";

    ASSERT_TRUE(tapButton("updateButton"));
    ASSERT_NE(frontAlert(), nullptr);
    EXPECT_EQ(frontAlert()->message(), kit::Text(HVUnity::getLocalizedString("The current version to the latest version")));
    ASSERT_TRUE(kit::testing::pressAlertButton(0));

    kit::Dict aboutRequest;
    // The handler copies the request the about button sends instead of opening the dialog.
    HVUIApplication::shardStance()->setNamedActionHandler("DisplayAboutDialog:", [&](const kit::Dict& request) { aboutRequest = request; });
    ASSERT_TRUE(tapButton("aboutButton"));
    ASSERT_TRUE(pumpUntil([&] { return !aboutRequest.empty(); }));
    EXPECT_EQ(aboutRequest.get("viewControllerName").textOr(), "HVAboutDialogViewController");
    EXPECT_EQ(aboutRequest.get("viewNibName").textOr(), "HVAboutDialogView");
    auto params = aboutRequest.get("params").dictOrEmpty();
    // The about request anchors its params view on the pane's AboutButton and names the popover
    // controller as its callback.
    EXPECT_EQ(params.get("view").object(), pane->AboutButton);
    EXPECT_EQ(aboutRequest.get("callbackViewController").object(), HVPopoverController::popoverController());
    // The handler captures the local aboutRequest by reference, so it is reset before that
    // variable goes out of scope.
    HVUIApplication::shardStance()->setNamedActionHandler("DisplayAboutDialog:", {});
}

}
