/*
 * Implements the application delegate: start-up, life-cycle events, the database schema check, the
 * sign-in root screen, and background keep-alive with a silent looping sound. It also takes in
 * files handed over by other applications. Such URLs go through takeIntoInbox, which copies them
 * into Documents/Inbox under a free name. With a stored user name and password, the copy goes to
 * uploadFileByOtherApp; otherwise it becomes the sign-in screen's transmission path.
 * uploadFileByOtherApp matches the incoming name against the stored edit info to choose the
 * destination, then raises controller action 2508. Other objects reach the delegate's methods and
 * flags by selector name through its selector table.
 */
#include "app/life/app_delegate.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <string_view>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_domain_manager.h"
#include "api/hv_facade_services.h"
#include "api/hv_net_work.h"
#include "api/hv_web_image.h"
#include "app/life/app_seams.h"
#include "core/helpers/string_helpers.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/media/players.h"
#include "kit/services/messaging_kit.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"
#include "store/hv_download_table_operation.h"
#include "store/hv_my_collect_table_operation.h"
#include "store/hv_offline_table_operation.h"
#include "store/hv_recent_saw_table_operation.h"
#include "store/sqlite_database.h"
#include "store/store_context.h"

namespace {

// The first dash-separated part of a copied name holds this marker; fileNameMatch strips that part
// from the prefix.
constexpr const char* kCopyMarker = "副本";

std::string lastPathComponent(std::string_view path)
{
    // Trailing slashes are dropped first, so "/a/b/" gives "b". A lone "/" stays "/", and a path
    // without a slash is returned whole.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

// The extension of a file name: after its last ".", unless that dot starts the name.
std::string pathExtension(std::string_view name)
{
    // Examples: "a.tar.gz" gives "gz"; ".profile" gives "", as its dot starts the name; "a." also
    // gives "".
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(name.substr(dot + 1));
}

std::string withoutExtension(std::string_view name)
{
    auto extension = pathExtension(name);
    // "a.tar.gz" gives "a.tar". "a." comes back as "a.", since its extension is empty and nothing
    // is cut.
    return std::string(extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1));
}

// The local path of a "file://" URL or of a plain absolute path; nullopt for anything else.
std::optional<std::string> localPathOfURL(const std::string& url)
{
    std::string_view rest = url;
    if (rest.starts_with("file://")) {
        rest.remove_prefix(7);
        if (rest.starts_with("localhost"))
            rest.remove_prefix(9);
        // A failed decode refuses the URL.
        auto decoded = hv_URLDecode(std::string(rest));
        if (!decoded)
            return std::nullopt;
        if (decoded->starts_with("/"))
            return *decoded;
        return std::nullopt;
    }
    // A plain absolute path is taken as it is, without decoding.
    if (rest.starts_with("/"))
        return std::string(rest);
    return std::nullopt;
}

bool isWordCharacter(char c)
{
    // Bytes of multi-byte characters count as word characters, so a version never matches
    // inside a longer word of another script.
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

}

std::shared_ptr<AppDelegate> AppDelegate::create()
{
    // The passkey argument keeps construction to this factory.
    return std::make_shared<AppDelegate>(Passkey {});
}

std::shared_ptr<AppDelegate> AppDelegate::shared()
{
    // nullptr when the application's delegate is not an AppDelegate.
    return std::dynamic_pointer_cast<AppDelegate>(kit::ui::Application::shared().delegate());
}

std::shared_ptr<kit::ui::Window> AppDelegate::applicationWindow()
{
    // Prefers the delegate's own window and falls back to the key window, for example before
    // didFinishLaunching has made one.
    if (auto delegate = shared(); delegate && delegate->window)
        return delegate->window;
    return kit::ui::Application::shared().keyWindow();
}

std::shared_ptr<kit::ui::ViewController> AppDelegate::makeSignInScreen()
{
    // The sign-in screen's class and its view file are both named kSignInScreen.
    return kit::ui::makeController(kSignInScreen, kSignInScreen);
}

const kit::SelectorTable& AppDelegate::selectors() const
{
    // Built once, with Object's table as its parent.
    static const kit::SelectorTable table(&Object::selectors(),
        {
            { "loadWindowRootViewController:",
                [](Object& self, const kit::Value& path) {
                    static_cast<AppDelegate&>(self).loadWindowRootViewController(path.textOr());
                    return kit::Value();
                } },
            { "closeFreshGuideAction", kit::SelectorTable::method(&AppDelegate::closeFreshGuideAction) },
            { "startBackgroundTask", kit::SelectorTable::method(&AppDelegate::startBackgroundTask) },
            { "uploadFileByOtherApp:",
                [](Object& self, const kit::Value& url) {
                    // A non-text argument is ignored.
                    if (const std::string* text = url.text())
                        static_cast<AppDelegate&>(self).uploadFileByOtherApp(*text);
                    return kit::Value();
                } },
            { "isTaskRunning", [](Object& self, const kit::Value&) { return kit::Value(static_cast<AppDelegate&>(self).isTaskRunning()); } },
            { "setIsTaskRunning:",
                [](Object& self, const kit::Value& flag) {
                    static_cast<AppDelegate&>(self).setIsTaskRunning(kit::boolValue(flag));
                    return kit::Value();
                } },
            { "isAudioPreviewing",
                [](Object& self, const kit::Value&) { return kit::Value(static_cast<AppDelegate&>(self).isAudioPreviewing()); } },
            { "setIsAudioPreviewing:",
                [](Object& self, const kit::Value& flag) {
                    static_cast<AppDelegate&>(self).setIsAudioPreviewing(kit::boolValue(flag));
                    return kit::Value();
                } },
            { "download_Preview_Task_Id",
                [](Object& self, const kit::Value&) { return kit::Value(static_cast<AppDelegate&>(self).download_Preview_Task_Id); } },
            { "setDownload_Preview_Task_Id:",
                [](Object& self, const kit::Value& id) {
                    // The id is kept as optional text.
                    static_cast<AppDelegate&>(self).download_Preview_Task_Id = id.optionalText();
                    return kit::Value();
                } },
        });
    return table;
}

// --- Start-up and life cycle ------------------------------------------------------------------

bool AppDelegate::didFinishLaunching(kit::ui::Application& application, const kit::Dict& options)
{
    // The window is made only once; a second launch callback reuses it.
    if (!window) {
        window = kit::ui::Window::create();
        window->makeKeyAndVisible();
    }
    auto& seams = HVAppSeams::shared();
    HVFacadeServices::startXG();
    // The launch seam runs before any remote-notification payload is handed to the controller as
    // action 2801.
    if (seams.handleLaunching)
        seams.handleLaunching(options);
    if (const kit::Dict* payload = options[kLaunchOptionsRemoteNotificationKey].dict())
        HVUIApplication::shardStance()->onAction(2801, *payload);
    // The schema check runs before the root screen, the image downloader and the domain manager
    // are set up.
    checkDataBaseVersion();
    // Badge permission is asked only when the system version reads as 8 or above.
    if (kit::intValue(application.systemVersion()) >= 8)
        application.registerUserNotificationSettings(kBadgeNotificationType);
    loadWindowRootViewController("");
    auto images = kit::AppHome::caches() + "/Images";
    // The image cache folder is owner-only (0700); a failure is logged, but launch goes on.
    if (auto made = kit::FileSystem::current().createDirectories(images, 0700); !made)
        kit::Log::error(kit::format("Cannot make the image folder: %@", made.error().message));
    auto facade = HVNetWork::shardstance();
    facade->isSetSeverInfo();
    // Thumbnails are the first downloads, and need the server address set just above.
    HVWebImage::setUpSharedDownloader();
    // The version check runs only when its seam is supplied, and only after the server address has
    // been set.
    if (seams.checkNewVersion)
        seams.checkNewVersion(facade->hostUrl(), kVersionFilePath);
    HVDomainManager::manager()->initialize();
    return true;
}

std::optional<bool> AppDelegate::openURL(kit::ui::Application&, const std::string& url, const kit::Text&, const kit::Value&)
{
    auto& messaging = kit::services::MessagingKit::shared();
    kit::Text appId = messaging.registeredAppId();
    auto colon = url.find(':');
    // A URL whose scheme equals the messaging app id is a messaging callback. It goes to the
    // messaging kit with the share manager from the seam, or none, and its answer is returned.
    if (appId && colon != std::string::npos && url.substr(0, colon) == *appId) {
        std::shared_ptr<kit::services::MessagingDelegate> shareManager;
        if (auto& seam = HVAppSeams::shared().shareManager)
            shareManager = seam();
        return messaging.handleOpenURL(url, shareManager);
    }
    // Any other URL must name a local regular file. It is copied into the inbox, and false is
    // returned whichever way the copy is then used.
    auto copy = takeIntoInbox(url);
    if (!copy)
        return false;
    auto& defaults = kit::UserDefaults::standard();
    // Only with both a stored user name and a stored password does the copy go straight to upload;
    // otherwise the sign-in screen is shown holding its path.
    if (defaults.object("userName").hasValue() && defaults.object("password").hasValue())
        uploadFileByOtherApp(*copy);
    else
        loadWindowRootViewController(*copy);
    return false;
}

bool AppDelegate::didEnterBackground(kit::ui::Application&)
{
    startBackgroundTask();
    return true;
}

bool AppDelegate::willEnterForeground(kit::ui::Application&)
{
    // With no session, closing the guide resets the root to the sign-in screen.
    if (!HVLoginModel::shardStance()->sessionId())
        closeFreshGuideAction();
    // A fixed usage record is sent on every return to the foreground.
    HVNewSeverApi::recordAction("ios登陆", "登陆", "点击按钮/自动登录");
    // The silent background player, if it is playing, is paused once the app is in front again.
    if (audioPlayer && audioPlayer->isPlaying())
        audioPlayer->pause();
    HVDomainManager::manager()->reloadData();
    return true;
}

bool AppDelegate::willTerminate(kit::ui::Application& application)
{
    application.setApplicationIconBadgeNumber(0);
    if (auto& pause = HVAppSeams::shared().pauseAllTransfer) {
        // pauseAllTransfer is called for directions 0, 1 and 2 in turn, and only when its seam is
        // supplied.
        for (int direction : { 0, 1, 2 })
            pause(direction);
    }
    return true;
}

// --- The database version ---------------------------------------------------------------------

bool AppDelegate::checkDataBaseVersion()
{
    auto& defaults = kit::UserDefaults::standard();
    kit::Value stored = defaults.object(kDataBaseVersionKey);
    // A stored version equal to kDataBaseVersion means the tables are current. Anything else,
    // including no stored value, rebuilds all four tables and drops their rows.
    if (stored.hasValue() && kit::intValue(stored) == kDataBaseVersion)
        return true;
    struct Table {
        const char* drop;
        std::string create;
    };
    const Table tables[] = {
        { "DROP TABLE IF EXISTS DownLoadInfo", HVOffLineTableOperation::getCreateSql() },
        { "DROP TABLE IF EXISTS DownloadTable", HVDownloadTableOperation::getCreateSql() },
        { "DROP TABLE IF EXISTS recentSaw", HVRecentSawTableOperation::getCreateSql() },
        { "DROP TABLE IF EXISTS myCollected", HVMyCollectTableOperation::getCreateSql() },
    };
    const std::string path = store::context::databaseFilePath();
    // Each statement on a connection of its own, as the tables' queue may not be set up yet.
    auto run = [&path](const std::string& sql) {
        auto database = store::Database::open(path);
        if (!database) {
            kit::Log::error(kit::format("Cannot open the database to update its tables: %@", database.error().message));
            return false;
        }
        if (auto done = database.value()->executeScript(sql); !done) {
            kit::Log::error(kit::format("Updating the tables failed: %@", done.error().message));
            return false;
        }
        return true;
    };
    bool allDone = true;
    for (const auto& table : tables) {
        // run comes first in each && so every statement is tried even after a failure; allDone
        // records whether all of them succeeded.
        allDone = run(table.drop) && allDone;
        allDone = run(table.create) && allDone;
    }
    // The version is stored only when all eight statements succeeded, so a failed rebuild is tried
    // again on the next launch.
    if (!allDone)
        return false;
    defaults.setObject(kDataBaseVersionKey, kit::Value(kDataBaseVersion));
    defaults.synchronize();
    return true;
}

// --- The root screen --------------------------------------------------------------------------

void AppDelegate::loadWindowRootViewController(const std::string& path)
{
    auto target = window ? window : kit::ui::Application::shared().keyWindow();
    if (!target)
        return;
    auto root = target->rootViewController();
    // When the sign-in screen is already the root, it only gets the new path instead of being
    // replaced.
    if (root && root->className() == kSignInScreen) {
        root->perform("setTransmissionFilePath:", kit::Value(path));
        return;
    }
    auto screen = makeSignInScreen();
    if (!screen) {
        kit::Log::warning("No sign-in screen to show");
        return;
    }
    screen->perform("setTransmissionFilePath:", kit::Value(path));
    // The path is set before the screen becomes the root.
    target->setRootViewController(screen);
}

void AppDelegate::closeFreshGuideAction()
{
    // Closing the guide shows the sign-in screen with no handed-in path.
    loadWindowRootViewController("");
}

// --- Background -------------------------------------------------------------------------------

void AppDelegate::startBackgroundTask()
{
    auto& application = kit::ui::Application::shared();
    // The app keeps running in the background only while audio is previewing or the icon badge is
    // at least 1.
    if (!isAudioPreviewing() && application.applicationIconBadgeNumber() < 1)
        return;
    application.beginReceivingRemoteControlEvents();
    auto task = application.beginBackgroundTask();
    // When no background task can be begun, nothing else is started.
    if (task == kit::ui::Application::kInvalidBackgroundTask)
        return;
    // The silent player is made once and reused on later entries to the background.
    if (!audioPlayer) {
        auto& session = kit::media::AudioSession::shared();
        (void)session.setActive(true);
        (void)session.setCategory(kit::media::AudioCategory::Playback, kit::media::kAudioMixWithOthers);
        playSound();
    }
    // An existing player resumes only while a task is running; a player just made is already
    // playing.
    if (isTaskRunning() && audioPlayer)
        audioPlayer->play();
    // The background task ends before this returns, so it covers only the setup above.
    application.endBackgroundTask(task);
}

void AppDelegate::playSound()
{
    kit::Text path = kit::Bundle::main().pathForResource("background", "mp3");
    if (!path) {
        kit::Log::error("The background sound is missing");
        return;
    }
    auto player = kit::media::AudioPlayer::withContentsOfFile(*path);
    if (!player) {
        kit::Log::error(kit::format("Cannot load the background sound: %@", player.error().message));
        return;
    }
    audioPlayer = player.value();
    // Loops indefinitely (-1) at zero volume, so nothing is heard while playback continues.
    audioPlayer->setNumberOfLoops(-1);
    audioPlayer->setVolume(0);
    audioPlayer->prepareToPlay();
    audioPlayer->play();
}

// --- Handed-in files --------------------------------------------------------------------------

std::string AppDelegate::inboxPath()
{
    return kit::AppHome::documents() + "/Inbox";
}

namespace {

// The file's path with its folder's links and dots resolved, when that folder is `folder` or
// lies below it; nullopt otherwise.
std::optional<std::string> pathInsideFolder(const std::string& path, const std::string& folder)
{
    std::error_code error;
    const std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error)
        return std::nullopt;
    const std::filesystem::path file(path);
    const std::filesystem::path parent = std::filesystem::canonical(file.parent_path(), error);
    // Compares path elements one by one: the canonical inbox must prefix the file's canonical
    // parent. So /Inbox/sub/f passes and /InboxOld/f does not.
    if (error || std::mismatch(root.begin(), root.end(), parent.begin(), parent.end()).first != root.end())
        return std::nullopt;
    // Only the folder is resolved; the file's own name is kept as it was given.
    return (parent / file.filename()).string();
}

}

std::optional<std::string> AppDelegate::takeIntoInbox(const std::string& url)
{
    auto path = localPathOfURL(url);
    if (!path) {
        kit::Log::warning("Refused a handed-in address that is not a local file");
        return std::nullopt;
    }
    auto& files = kit::FileSystem::current();
    auto status = files.status(*path, false);
    // Only regular files pass; folders and paths that cannot be read are refused.
    if (!status || !status.value().isRegular()) {
        kit::Log::warning(kit::format("Refused a handed-in file that is not a regular file: %@", *path));
        return std::nullopt;
    }
    const std::string inbox = inboxPath();
    // The inbox is owner-only (0700), like the image cache.
    if (auto made = files.createDirectories(inbox, 0700); !made) {
        kit::Log::error(kit::format("Cannot make the inbox: %@", made.error().message));
        return std::nullopt;
    }
    // A file the inbox already holds (handed in again, or put there by the platform) is taken
    // as it is: a copy beside it would be a duplicate under another name.
    if (auto held = pathInsideFolder(*path, inbox))
        return held;
    const std::string name = lastPathComponent(*path);
    const std::string stem = withoutExtension(name);
    const std::string extension = pathExtension(name);
    // Names are tried in order: report.pdf, then report-2.pdf, report-3.pdf and so on up to
    // report-999.pdf. A name without an extension gets no dot.
    for (int n = 1; n < 1000; ++n) {
        std::string candidate = n == 1 ? name : kit::format("%@-%d", stem, n) + (extension.empty() ? "" : "." + extension);
        std::string target = inbox + "/" + candidate;
        auto copied = kit::FileSystem::current().copyFile(*path, target);
        if (copied)
            return target;
        // Only an already-exists error moves on to the next name; any other copy error stops the
        // take-in.
        if (!copied.error().isAlreadyExists()) {
            kit::Log::error(kit::format("Cannot copy a handed-in file into the inbox: %@", copied.error().message));
            return std::nullopt;
        }
    }
    kit::Log::error("The inbox holds too many files of one name");
    return std::nullopt;
}

bool AppDelegate::versionMatch(const kit::Text& version, const kit::Text& incomingName)
{
    if (!version || version->empty() || !incomingName)
        return false;
    const std::string& name = *incomingName;
    // Every occurrence is tried, overlapping ones included. For version "1.2", "notes1.2.pdf"
    // fails because "s" comes before it, while "v1.20-1.2.pdf" matches at its second occurrence.
    for (auto at = name.find(*version); at != std::string::npos; at = name.find(*version, at + 1)) {
        auto end = at + version->size();
        bool startsToken = at == 0 || !isWordCharacter(name[at - 1]);
        bool endsToken = end == name.size() || !isWordCharacter(name[end]);
        if (startsToken && endsToken)
            return true;
    }
    return false;
}

bool AppDelegate::fileNameMatch(const std::string& localName, const std::string& incomingName)
{
    // Example: "report-2.pdf" splits into ["report", "2.pdf"], and its stem "report-2" loses "-2",
    // leaving the prefix "report". The candidate "report.pdf" then matches a local "report.pdf".
    if (localName == incomingName)
        return true;
    const std::string extension = pathExtension(incomingName);
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        auto dash = incomingName.find('-', start);
        parts.push_back(incomingName.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    std::string candidate;
    if (parts.size() < 2) {
        candidate = incomingName + "." + extension;
    } else {
        const std::string stem = withoutExtension(incomingName);
        const std::string last = withoutExtension(parts.back());
        // A last part longer than the rest of the name leaves no prefix: no match.
        if (stem.size() < last.size() + 1)
            return false;
        std::string prefix = stem.substr(0, stem.size() - 1 - last.size());
        // A first part holding kCopyMarker, as in M-report-2.pdf where M contains it, loses every
        // "M-" from the prefix, giving report.pdf.
        if (parts.front().find(kCopyMarker) != std::string::npos) {
            const std::string marker = parts.front() + "-";
            for (auto at = prefix.find(marker); at != std::string::npos; at = prefix.find(marker, at))
                prefix.erase(at, marker.size());
        }
        candidate = prefix + "." + extension;
    }
    return localName == candidate;
}

void AppDelegate::uploadFileByOtherApp(const std::string& url)
{
    // An address that is not a local-file form is used as it was given.
    auto path = localPathOfURL(url).value_or(url);
    kit::Dict editInfo = kit::UserDefaults::standard().object(kOtherAppEditInfoKey).dictOrEmpty();
    const std::string incomingName = lastPathComponent(path);
    bool matched = false;
    if (!editInfo.empty()) {
        const std::string localName = lastPathComponent(editInfo["filename"].textOr());
        const kit::Value& version = editInfo["fileversion"];
        // A numeric version is turned into text first. Either a version token in the incoming name
        // or a name that reduces to the stored file name counts as a match.
        matched = versionMatch(version.isNumber() ? kit::Text(kit::describe(version)) : version.optionalText(), incomingName)
            || (!localName.empty() && fileNameMatch(localName, incomingName));
    }
    // An unmatched upload reads an empty source, so the destination falls back to "/" in the "ent"
    // path type.
    const kit::Dict& source = matched ? editInfo : kit::Dict();
    auto destination = HVFileListModel::create();
    destination->setFileState(HVFileStateUpload);
    destination->setFileName(source["filename"].optionalText().value_or("/"));
    destination->setFrom(source["from"].optionalText().value_or(""));
    destination->setPrefix_neid(source["prefix_neid"].optionalText().value_or(""));
    destination->setPathType(source["pathtype"].optionalText().value_or("ent"));
    // The destination carries the handed-in local path, and the source record copies it.
    destination->setFilePath(path);

    auto sourceRecord = HVFileListModel::create();
    sourceRecord->setFilePath(destination->filePath());
    // A matched upload keeps the stored name being edited; otherwise the incoming file's own name
    // is used.
    sourceRecord->setFileName(matched ? destination->fileName() : kit::Text(incomingName));

    // "canBrowse" is "1" only when nothing matched.
    HVUIApplication::shardStance()->onAction(2508,
        kit::Dict { { "canBrowse", matched ? "0" : "1" }, { "sourceFileModels", kit::Array { kit::Value(sourceRecord) } },
            { "destinationFileModel", kit::Value(destination) } });
}
