#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/ui/application.h"

namespace kit::media {
class AudioPlayer;
}
namespace kit::ui {
class ViewController;
class Window;
}

// The application delegate: the start-up, the life-cycle events, the database version check,
// files handed in by other applications and the background keep-alive.
class AppDelegate final : public kit::Object, public kit::ui::ApplicationDelegate {
    struct Passkey {};

public:
    static constexpr const char* kDataBaseVersionKey = "kDataBaseVersionKey";
    static constexpr int kDataBaseVersion = 3;
    static constexpr const char* kOtherAppEditInfoKey = "kIpadOtherAppEditInfo";
    static constexpr const char* kVersionFilePath = "/client/apple/ios/public/tolvarnet_ipad_version.plist";
    static constexpr const char* kSignInScreen = "HVLoginViewController";
    // Every orientation.
    static constexpr unsigned kSupportedOrientations = 30;
    static constexpr unsigned kBadgeNotificationType = 1;
    // The launch option that carries the remote notification the application was opened from.
    static constexpr const char* kLaunchOptionsRemoteNotificationKey = "remoteNotification";

    static std::shared_ptr<AppDelegate> create();
    explicit AppDelegate(Passkey) { }

    // The application's delegate when it is an AppDelegate.
    static std::shared_ptr<AppDelegate> shared();
    // The delegate's window, else the key window.
    static std::shared_ptr<kit::ui::Window> applicationWindow();
    // A new sign-in screen from its layout; nullptr while no such screen class is registered.
    static std::shared_ptr<kit::ui::ViewController> makeSignInScreen();

    std::string className() const override { return "AppDelegate"; }
    const kit::SelectorTable& selectors() const override;

    // Life cycle.
    bool didFinishLaunching(kit::ui::Application& application, const kit::Dict& options) override;
    std::optional<bool> openURL(kit::ui::Application& application, const std::string& url, const kit::Text& sourceApplication,
        const kit::Value& annotation) override;
    bool didEnterBackground(kit::ui::Application& application) override;
    bool willEnterForeground(kit::ui::Application& application) override;
    bool willTerminate(kit::ui::Application& application) override;
    // The push part (push_notifications.cpp).
    bool didRegisterForRemoteNotifications(kit::ui::Application& application, const kit::Data& deviceToken) override;
    bool didFailToRegisterForRemoteNotifications(kit::ui::Application& application, const kit::Error& error) override;
    bool didReceiveRemoteNotification(kit::ui::Application& application, const kit::Dict& payload) override;
    unsigned supportedInterfaceOrientations() const { return kSupportedOrientations; }

    // Drops and creates again the offline, transfer-task, recently-seen and favourites tables
    // unless the stored schema version is 3; stores 3 only when every statement succeeded, so
    // that a failed rebuild is tried again at the next launch. True when the tables are current.
    static bool checkDataBaseVersion();

    // Makes the sign-in screen the window's root (or hands the one there the path); the path
    // is that of a handed-in file, "" for none.
    void loadWindowRootViewController(const std::string& path);
    void closeFreshGuideAction();
    void startBackgroundTask();
    // Starts the upload of a handed-in file (already in the inbox).
    void uploadFileByOtherApp(const std::string& url);

    // Handed-in files. A file handed in is accepted only when it is a regular file (not a link,
    // not a folder); it is copied into the inbox and the copy is used from then on. A name the
    // inbox already holds gets "-2", "-3"... before its extension. The copy's path, or nullopt.
    static std::optional<std::string> takeIntoInbox(const std::string& url);
    static std::string inboxPath();
    // Whether the incoming name N stands for the local name L: L equals N, or L equals the name
    // N had before a "-<n>" (or a copy marker) was added to it.
    static bool fileNameMatch(const std::string& localName, const std::string& incomingName);
    // Whether `version` appears in the incoming name as a whole token (between characters
    // that are not letters or digits).
    static bool versionMatch(const kit::Text& version, const kit::Text& incomingName);

    std::shared_ptr<kit::ui::Window> window;
    kit::Text download_Preview_Task_Id;
    std::shared_ptr<kit::media::AudioPlayer> audioPlayer;

    // Written by the transfer engine from its threads as well.
    bool isTaskRunning() const { return m_isTaskRunning.load(); }
    void setIsTaskRunning(bool running) { m_isTaskRunning.store(running); }
    bool isAudioPreviewing() const { return m_isAudioPreviewing.load(); }
    void setIsAudioPreviewing(bool previewing) { m_isAudioPreviewing.store(previewing); }

private:
    void playSound();

    std::atomic<bool> m_isTaskRunning { false };
    std::atomic<bool> m_isAudioPreviewing { false };
};
