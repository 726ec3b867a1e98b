/*
 * Runs the settings pane: builds its layout in code, fills it from local state and from the
 * user-information reply, and answers its buttons through the selector table. Clearing the cache
 * pauses transfers on the main thread, removes the cache folder and empties the matching database
 * rows on a background queue, then shows the new size on the main thread. The quit button and the
 * session-expired alert both sign out through exit. While that alert is up, the expiry observer is
 * removed and m_expiryAlertShown blocks a second alert; answering the alert sets the observer
 * again.
 */
#include "browser/main_window/settings_pane.h"

#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "api/records/server_model_records.h"
#include "browser/main_window/more_menu.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/settings/hv_config.h"
#include "core/settings/hv_user_defaults.h"
#include "core/settings/hv_user_security_manager.h"
#include "core/util/hv_util_sizes.h"
#include "core/widgets/hv_popover_controller.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/application.h"
#include "kit/ui/button.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/progress_view.h"
#include "kit/ui/switch.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_download_table_operation.h"
#include "store/hv_offline_table_operation.h"
#include "store/hv_user_table_operation.h"

namespace {

namespace ui = kit::ui;
using kit::Rect;

// The sign-in keys of the user defaults, removed in this order at sign-out.
constexpr const char* kSignInKeys[] = { "userName", "password", "role", "userId", "domainLoginEnable", "domainTimeSid" };

// Looks the key up in the app's localized strings.
std::string localized(const char* key)
{
    return HVUnity::getLocalizedString(key);
}

// A one-button alert with no delegate: the empty braces leave no one to hear which button was
// pressed.
void showAlert(const char* messageKey)
{
    ui::AlertView::create(localized("Message"), localized(messageKey), {}, localized("determine"))->show();
}

// The request that makes a table operation act on every row; dropOfflineRows also reads every row
// with it.
kit::Dict deleteAllRequest()
{
    return kit::Dict { { kDBOperationMethodKey, kit::Value(kDBOperationMethodValueAll) } };
}

// A database an earlier generation of the client kept in the Library folder; when one is
// there, its tables are emptied along with the cache.
void clearLegacyTables()
{
    const std::string legacy = kit::AppHome::library() + "/Documents/sqlfile/appsqlite.sqlite";
    if (!kit::FileSystem::current().exists(legacy))
        return;
    // One request serves all four tables; each delete empties its table.
    const kit::Dict all = deleteAllRequest();
    HVUserTableOperation::shardUserTable()->deleteData(all);
    HVDownloadTableOperation::shardDownloadTable()->deleteData(all);
    HVUploadTableOperation::create()->deleteData(all);
    HVShareTableOperation::create()->deleteData(all);
}

// No offline row may name a file the clearing removed. After a whole removal every offline
// file is gone; after a partial one, only the rows whose file is gone are dropped.
void dropOfflineRows(bool removedAll)
{
    auto table = HVOffLineTableOperation::shardOffLineTable();
    if (removedAll) {
        table->deleteData(deleteAllRequest());
        return;
    }
    // The delete-all request doubles as a read of every row; a null result leaves the table as it
    // is.
    auto rows = table->queryData(deleteAllRequest());
    if (!rows)
        return;
    kit::Array missing;
    for (const kit::Value& row : *rows) {
        auto record = row.objectAs<HVFileListModel>();
        if (!record)
            continue;
        // A row counts as missing when no local path can be made for it or nothing is at that
        // path.
        auto local = HVUnity::localFileCopyPath(record->pathType(), record->fileName());
        if (!local || !kit::FileSystem::current().exists(*local))
            missing.append(row);
    }
    // All missing rows go in one multi-row delete that carries them as its parameters; none is
    // sent when every file is still there.
    if (!missing.empty())
        table->deleteData(kit::Dict { { kDBOperationMethodKey, kit::Value(kDBOperationMethodValueMulti) },
            { kDBOperationParamsKey, kit::Value(missing) } });
}

void buildPane(ui::LayoutBuilder& builder)
{
    // The pane is 324 by 768, and each subview below is placed by a fixed frame within it.
    auto pane = builder.make<HVSettingsView>(Rect(0, 0, 324, 768));
    // Gives a view its accessibility identifier and puts it on the pane; the Wi-Fi caption is
    // added without one.
    auto add = [&](const std::shared_ptr<ui::View>& view, const char* identifier) {
        view->setAccessibilityIdentifier(identifier);
        pane->addSubview(view);
    };
    // Makes a titled button whose touch-up calls the pane selector named by action. It is returned
    // so the about button can be kept as an outlet.
    auto button = [&](Rect frame, const char* titleKey, const char* identifier, const char* action) {
        auto made = builder.make<ui::Button>(frame);
        made->setTitle(localized(titleKey));
        builder.action(made, ui::ControlEvent::TouchUpInside, pane, action);
        add(made, identifier);
        return made;
    };

    pane->UserImage = builder.make<ui::ImageView>(Rect(20, 30, 60, 60));
    add(pane->UserImage, "userImage");
    pane->UsernameLabel = builder.make<ui::Label>(Rect(95, 30, 210, 25));
    add(pane->UsernameLabel, "userName");
    pane->UserAccountLabel = builder.make<ui::Label>(Rect(95, 60, 210, 25));
    add(pane->UserAccountLabel, "userAccount");
    pane->CapacitySizeLabel = builder.make<ui::Label>(Rect(20, 110, 284, 25));
    add(pane->CapacitySizeLabel, "capacity");
    pane->CapacityProgress = builder.make<ui::ProgressView>(Rect(20, 140, 284, 4));
    add(pane->CapacityProgress, "capacityProgress");

    auto wifiLabel = builder.make<ui::Label>(Rect(20, 170, 200, 31));
    wifiLabel->setText(localized("Transfer only under Wi-Fi"));
    pane->addSubview(wifiLabel);
    pane->WifiSwitch = builder.make<ui::Switch>(Rect(250, 170, 51, 31));
    // The switch reports each change to WifiSwitchClick:, which flips the stored flag.
    builder.action(pane->WifiSwitch, ui::ControlEvent::ValueChanged, pane, "WifiSwitchClick:");
    add(pane->WifiSwitch, "wifiSwitch");

    button(Rect(20, 220, 200, 40), "Clear cache", "cacheButton", "CacheButtonClick:");
    pane->CacheContentLabel = builder.make<ui::Label>(Rect(220, 220, 84, 40));
    add(pane->CacheContentLabel, "cacheSize");
    button(Rect(20, 270, 284, 40), "Check for updates", "updateButton", "UpdateButtonClick:");
    pane->AboutButton = button(Rect(20, 320, 284, 40), "About", "aboutButton", "AboutButtonClick:");
    pane->viewAboutBox = builder.make<ui::View>(Rect(20, 370, 284, 120));
    add(pane->viewAboutBox, "aboutBox");
    button(Rect(20, 680, 284, 44), "Quit", "quitButton", "QuitButtonClick:");
    builder.addTopLevel(pane);
}

// Turns a no-argument member function into a selector handler that ignores the argument and
// returns an empty value. The receiver is cast to HVSettingsView, so the handler belongs only in
// this class's table.
template<void (HVSettingsView::*Action)()>
kit::SelectorTable::Handler action()
{
    return [](kit::Object& self, const kit::Value&) {
        (static_cast<HVSettingsView&>(self).*Action)();
        return kit::Value();
    };
}

}

const kit::SelectorTable& HVSettingsView::selectors() const
{
    // Built once on first use, with the View table given as its parent for selectors not listed
    // here.
    static const kit::SelectorTable table(&ui::View::selectors(),
        {
            { "InitHVSettingsViewFormLocalData", action<&HVSettingsView::InitHVSettingsViewFormLocalData>() },
            { "InitHVSettingsViewFormNetData:",
                [](kit::Object& self, const kit::Value& reply) {
                    // The reply arrives wrapped in a Value, and what it unwraps to may be null;
                    // InitHVSettingsViewFormNetData then clears both labels.
                    static_cast<HVSettingsView&>(self).InitHVSettingsViewFormNetData(reply.objectAs<SessionResponse>());
                    return kit::Value();
                } },
            { "CacheButtonClick:", action<&HVSettingsView::CacheButtonClick>() },
            { "WifiSwitchClick:", action<&HVSettingsView::WifiSwitchClick>() },
            { "UpdateButtonClick:", action<&HVSettingsView::UpdateButtonClick>() },
            { "AboutButtonClick:", action<&HVSettingsView::AboutButtonClick>() },
            { "QuitButtonClick:", action<&HVSettingsView::QuitButtonClick>() },
            { "exit", action<&HVSettingsView::exit>() },
            { "updateLable", action<&HVSettingsView::updateLable>() },
        });
    return table;
}

void HVSettingsView::awakeFromNib()
{
    ui::View::awakeFromNib();
    // The about box starts hidden; the about button opens a popover rather than showing it.
    if (viewAboutBox)
        viewAboutBox->setHidden(true);
    // The pane listens from the moment it is made from the layout, before any fill.
    observeSessionExpiry();
}

void HVSettingsView::observeSessionExpiry()
{
    // The observer holds the pane weakly, so the registration does not keep a released pane alive,
    // and a notice after release does nothing.
    std::weak_ptr<HVSettingsView> weak = weakAs<HVSettingsView>();
    // The token is kept so SessionExpired can remove it; each call assigns a fresh one.
    m_sessionExpiredObservation = kit::NotificationCenter::defaultCenter().addObserver(HVNewSeverApi::kNotificationSessionExpired,
        [weak](const kit::Notification&) {
            // Requests may end on any thread; the alert belongs to the main one.
            auto answer = [weak] {
                if (auto self = weak.lock())
                    self->SessionExpired();
            };
            if (kit::RunLoop::isMainThread())
                answer();
            else
                kit::dispatch::main().async(answer);
        });
}

std::string HVSettingsView::cacheFolderPath()
{
    return kit::AppHome::documents() + "/File";
}

std::int64_t HVSettingsView::fileSizeAtPath(const std::string& path)
{
    auto status = kit::FileSystem::current().status(path, false);
    // A missing path or a failed status gives 0.
    return status ? static_cast<std::int64_t>(status.value().size) : 0;
}

std::int64_t HVSettingsView::folderSizeAtPath(const std::string& path)
{
    // Links are not followed: what they point at is not the cache's. Folders add nothing of
    // their own; their size attribute here is disk allocation, not content.
    auto& files = kit::FileSystem::current();
    auto status = files.status(path, false);
    if (!status)
        return 0;
    if (status.value().isRegular())
        return static_cast<std::int64_t>(status.value().size);
    if (!status.value().isDirectory())
        return 0;
    // Example: a folder holding a.txt of 100 bytes and sub/b.bin of 50 bytes gives 100 + 50 = 150.
    // A listing that cannot be read adds 0 for that folder.
    std::int64_t total = 0;
    auto names = files.list(path);
    if (!names)
        return 0;
    for (const std::string& name : names.value())
        total += folderSizeAtPath(path + "/" + name);
    return total;
}

void HVSettingsView::showCacheSize(std::int64_t bytes)
{
    // The exact count decides CacheButtonClick; the text from resultSizeForBytes is what the label
    // and the clear prompt show.
    m_cacheBytes = bytes;
    cacheSize = HVUtil::resultSizeForBytes(bytes);
    if (CacheContentLabel)
        CacheContentLabel->setText(cacheSize);
}

void HVSettingsView::InitHVSettingsViewFormLocalData()
{
    // The folder is walked on the calling thread before the label changes.
    showCacheSize(folderSizeAtPath(cacheFolderPath()));
    auto config = HVConfig::getInfoFromXMLConfig();
    // Without a readable configuration the switch shows off.
    enabledWifi = config && config->enabledWifi();
    if (WifiSwitch)
        WifiSwitch->setOn(enabledWifi);
}

void HVSettingsView::InitHVSettingsViewFormNetData(const std::shared_ptr<SessionResponse>& reply)
{
    // Each text is worked out on the calling thread and captured by value. A missing reply or user
    // leaves both empty, which clears the labels.
    auto user = reply ? reply->userInfo : nullptr;
    kit::Text email = user ? user->email() : kit::Text();
    kit::Text capacity = user ? kit::Text(HVUtil::capacityWithAll(user->quota(), user->used())) : kit::Text();
    std::weak_ptr<HVSettingsView> weak = weakAs<HVSettingsView>();
    // The labels are touched only on the main thread: directly when already there, otherwise
    // queued. A pane released by then is skipped.
    auto fill = [weak, email, capacity] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->UserAccountLabel)
            self->UserAccountLabel->setText(email);
        if (self->CapacitySizeLabel)
            self->CapacitySizeLabel->setText(kit::format("%@", kit::Value(capacity)));
    };
    if (kit::RunLoop::isMainThread())
        fill();
    else
        kit::dispatch::main().async(fill);
}

void HVSettingsView::CacheButtonClick()
{
    // A count of 0 means there is nothing to clear, so the user is told so instead of being asked.
    if (m_cacheBytes == 0) {
        showAlert("Local cache has been cleared.");
        return;
    }
    // The pane is the delegate, and alertViewClickedButtonAtIndex clears on index 1, the "Clear"
    // button.
    auto alert = ui::AlertView::create(localized("Message"), kit::format(localized("Cache%@clear"), kit::Value(cacheSize)),
        weakAs<HVSettingsView>(), localized("cancel"), { localized("Clear") });
    alert->show();
}

bool HVSettingsView::alertViewClickedButtonAtIndex(ui::AlertView& alert, long long index)
{
    // Both of the pane's alerts come here. The tag marks the session alert, whose one button signs
    // out, as opposed to the clear prompt.
    if (alert.tag() == kSessionExpiredAlertTag) {
        m_expiryAlertShown = false;
        exit();
        // Armed again for the next session; a second notice while the alert was up was not heard.
        observeSessionExpiry();
        return true;
    }
    // Any other index, including cancel, leaves the cache as it is.
    if (index == 1)
        clearCache();
    return true;
}

void HVSettingsView::clearCache()
{
    // Nothing may write into the folder while it goes: running and waiting transfers stop
    // first, and stay paused (their partial files are kept outside it, so they go on from there).
    for (int direction : { HVTransferDirectionUpload, HVTransferDirectionDownload, HVTransferDirectionPreview, HVTransferDirectionFolderFile })
        HVTransferManager::pauseAllTransfer(direction);

    std::weak_ptr<HVSettingsView> weak = weakAs<HVSettingsView>();
    // Removal and the database work run on a background queue, and the pane is held weakly so it
    // can go away meanwhile.
    kit::dispatch::global().async([weak] {
        const std::string folder = cacheFolderPath();
        auto& files = kit::FileSystem::current();
        bool removedAll = true;
        // The folder is removed when either check finds something at the path; status is asked not
        // to follow links.
        if (files.exists(folder) || files.status(folder, false)) {
            if (auto removed = files.removeAll(folder); !removed) {
                // A failed removal is logged and reported on the main thread. dropOfflineRows then
                // checks row by row instead of emptying the offline table.
                removedAll = false;
                kit::Log::warning("The cache could not be cleared: " + removed.error().message);
                kit::dispatch::main().async([] { showAlert("Cache cleanup failed, please try again later"); });
            }
        }
        // Runs whether or not the removal succeeded.
        clearLegacyTables();
        dropOfflineRows(removedAll);
        // The background task waits until the main thread has shown the new size. The size is read
        // again from disk, so after a partial removal it shows what is left.
        kit::dispatch::main().sync([weak] {
            if (auto self = weak.lock())
                self->clearCacheDone();
        });
    });
}

void HVSettingsView::clearCacheDone()
{
    showCacheSize(folderSizeAtPath(cacheFolderPath()));
}

void HVSettingsView::WifiSwitchClick()
{
    // InitHVSettingsViewFormLocalData set the flag to match the switch; here the flag is flipped
    // rather than the switch read. The copy gives the updater closure a plain bool.
    enabledWifi = !enabledWifi;
    const bool value = enabledWifi;
    HVConfig::updateConfigInfo([value](HVConfigInfoModel& config) { config.setEnabledWifi(value); });
}

void HVSettingsView::UpdateButtonClick()
{
    // No request is made; the button only shows this message.
    showAlert("The current version to the latest version");
}

void HVSettingsView::AboutButtonClick()
{
    if (!AboutButton)
        return;
    // The button's frame and the button itself go as "rect" and "view" with the action, which
    // shows the about dialog through the shared popover controller.
    kit::Dict params { { "rect", kit::Value(AboutButton->frame()) }, { "view", kit::Value(AboutButton) } };
    HVUIApplication::shardStance()->onAction("DisplayAboutDialog:", kit::Value(params), kit::Text("HVAboutDialogViewController"),
        kit::Text("HVAboutDialogView"), HVPopoverController::popoverController(), kit::Text());
}

void HVSettingsView::QuitButtonClick()
{
    exit();
}

void HVSettingsView::exit()
{
    // Putting the sign-in screen in the window may release the window holding this pane.
    auto self = sharedAs<HVSettingsView>();
    if (UserAccountLabel)
        UserAccountLabel->setText(std::string());
    for (const char* key : kSignInKeys)
        HVUserDefaults::hv_removeObjectForKey(key);
    HVUserSecurityManager::manager()->reset();

    auto user = HVLoginModel::shardStance();
    // The login model is marked signed out, its session dropped and isExit set; SessionExpired
    // reads isExit to ignore late notices.
    user->setIsLogin(std::string("0"));
    user->setSessionId(std::nullopt);
    user->setIsExit(true);

    auto controller = HVUIApplication::shardStance();
    controller->onAction(2203);
    // Uploads and downloads are only paused, while preview transfers are deleted.
    HVTransferManager::pauseAllTransfer(HVTransferDirectionUpload);
    HVTransferManager::pauseAllTransfer(HVTransferDirectionDownload);
    HVTransferManager::deleteAllTransfer(HVTransferDirectionPreview);
    // Both the transfer badge and the app icon badge go to 0.
    controller->setTransferBadgeValue(0);
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    HVNetWork::shardstance()->logout();
    controller->fileListViewController.reset();
}

void HVSettingsView::SessionExpired()
{
    // A signed-out client has no session to lose: a late reply of the old one says nothing.
    // Notices posted off the main thread may already be queued when the first one is answered.
    if (m_expiryAlertShown || HVLoginModel::shardStance()->isExit())
        return;
    m_expiryAlertShown = true;
    // No further notice is heard until the alert is answered and observeSessionExpiry runs again.
    m_sessionExpiredObservation.remove();
    auto alert = ui::AlertView::create(localized("Message"), localized("please login again"), weakAs<HVSettingsView>(),
        localized("determine"));
    alert->setTag(kSessionExpiredAlertTag);
    alert->show();
}

void HVRegisterSettingsPane()
{
    // The layout name maps to buildPane, which the factory calls to make the pane.
    ui::LayoutFactory::registerLayout(HVSettingsView::kNibName, buildPane);
}

void HVRegisterMenusAndSettings()
{
    // The more and sort menus are registered before the pane.
    HVRegisterMoreAndSortMenus();
    HVRegisterSettingsPane();
}
