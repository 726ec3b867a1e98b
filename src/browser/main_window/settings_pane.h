#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/foundation/notification_center.h"
#include "kit/foundation/value.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/view.h"

class SessionResponse;
namespace kit::ui {
class Button;
class ImageView;
class Label;
class ProgressView;
class Switch;
}

// The settings pane of the master column: the account and its quota, the Wi-Fi-only switch,
// the size of the local file cache with a button to clear it, the update and about buttons,
// and the quit button, which signs out. It also answers an expired session with the
// "please login again" alert, whose button signs out. Made from the layout "HVSettingsView";
// its controller forwards the fills. Main thread, except the cache clearing.
class HVSettingsView final : public kit::ui::View, public kit::ui::AlertViewDelegate {
public:
    static constexpr const char* kNibName = "HVSettingsView";
    static constexpr long long kSessionExpiredAlertTag = 20151014;

    std::string className() const override { return "HVSettingsView"; }
    const kit::SelectorTable& selectors() const override;

    // Hides the about box and starts listening for an expired session.
    void awakeFromNib() override;

    // The cache size and the Wi-Fi-only setting, read from disk and the configuration.
    void InitHVSettingsViewFormLocalData();
    // The account's e-mail address and quota from the user-information reply.
    void InitHVSettingsViewFormNetData(const std::shared_ptr<SessionResponse>& reply);

    void CacheButtonClick();
    void WifiSwitchClick();
    void UpdateButtonClick();
    void AboutButtonClick();
    void QuitButtonClick();
    // Signs the user out, in a fixed order: the local sign-in keys go first, then the session,
    // the screens, the transfers and badges, the server, and last the file list's registration.
    void exit();
    void updateLable() { }
    void SessionExpired();

    bool alertViewClickedButtonAtIndex(kit::ui::AlertView& alert, long long index) override;

    // Bytes of the files below `path` at any depth; 0 when it does not exist.
    static std::int64_t folderSizeAtPath(const std::string& path);
    // One item's size; 0 when it does not exist.
    static std::int64_t fileSizeAtPath(const std::string& path);
    // "Documents/File" of the app home: downloaded and offline files.
    static std::string cacheFolderPath();

    std::string cacheSize;
    bool enabledWifi { false };

    std::shared_ptr<kit::ui::ImageView> UserImage;
    std::shared_ptr<kit::ui::Label> UsernameLabel;
    std::shared_ptr<kit::ui::Label> UserAccountLabel;
    std::shared_ptr<kit::ui::Label> CapacitySizeLabel;
    std::shared_ptr<kit::ui::ProgressView> CapacityProgress;
    std::shared_ptr<kit::ui::Label> CacheContentLabel;
    std::shared_ptr<kit::ui::Switch> WifiSwitch;
    std::shared_ptr<kit::ui::Button> AboutButton;
    std::shared_ptr<kit::ui::View> viewAboutBox;

private:
    void showCacheSize(std::int64_t bytes);
    void clearCache();
    void clearCacheDone();
    void observeSessionExpiry();

    // The byte count behind cacheSize: whether there is anything to clear is decided on it,
    // not on the rounded text.
    std::int64_t m_cacheBytes { 0 };
    kit::NotificationToken m_sessionExpiredObservation;
    bool m_expiryAlertShown { false };
};

// Registers the pane's layout.
void HVRegisterSettingsPane();
// The menus of the file list and the settings pane.
void HVRegisterMenusAndSettings();
