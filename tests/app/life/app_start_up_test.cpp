/*
 * Exercises AppDelegate's start-up and life-cycle behaviour through kit::ui::Application. It
 * covers the launch order of push start, launch handling, the pending-notification action and the
 * update check, and the database version check that rebuilds four tables. It also covers matching
 * of handed-in names and versions, how file URLs become inbox copies and upload requests, the
 * background keep-alive player, and termination. The fixture registers the app layer and a
 * recording sign-in screen and installs a fresh delegate. TearDown drains the run loop briefly,
 * dismisses alerts and resets every seam and registration it touched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "api/hv_facade_services.h"
#include "api/hv_net_work.h"
#include "app/app_test_support.h"
#include "app/life/app_delegate.h"
#include "app/life/app_registration.h"
#include "app/life/app_seams.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/media/players.h"
#include "kit/net/operation.h"
#include "kit/services/messaging_kit.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "kit/ui/window.h"
#include "store/sqlite_database.h"
#include "store/store_context.h"

namespace {

namespace fs = std::filesystem;
using app_test::RecordingScreen;

// Records the push calls the start-up makes.
struct RecordingPush final : HVRemoteNotiService {
    // Each override passes its own name, so the test sees which push calls happen and when. It
    // must be set before the delegate calls it, because calling an empty std::function throws.
    std::function<void(const char*)> onCall;
    void startXG() override { onCall("startXG"); }
    void setAccont() override { onCall("setAccont"); }
    void registeDevice() override { onCall("registeDevice"); }
    void unReregisteDevice() override { onCall("unReregisteDevice"); }
};

class AppStartUp : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        HVRegisterAppLayer();
        // Holds the recording sign-in screens the delegate creates by class name, so tests can
        // count them and read their calls.
        signInScreens = app_test::registerSignInScreen();
        delegate = AppDelegate::create();
        kit::ui::Application::shared().setDelegate(delegate);
    }
    void TearDown() override
    {
        // The predicate never holds, so queued main-loop work runs for the full 0.1 limit before
        // shared state is reset.
        kit::testing::pumpUntil([] { return false; }, 0.1);
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        HVFacadeServices::setRemoteNoti(nullptr);
        HVUIApplication::shardStance()->removeAllHandlers();
        HVAppSeams::reset();
        // Empties the sign-in registration whether registerSignInScreen set it or a test already
        // cleared it.
        kit::ClassRegistry::registerClass("HVLoginViewController", {});
        // The delegate is detached from the application before it is released, so nothing reaches
        // it during teardown.
        kit::ui::Application::shared().setDelegate(nullptr);
        delegate.reset();
        kit::net::closeIdleConnections();
        KitTest::TearDown();
    }

    std::string databasePath() const { return store::context::databaseFilePath(); }

    std::shared_ptr<AppDelegate> delegate;
    std::shared_ptr<std::vector<std::shared_ptr<RecordingScreen>>> signInScreens;
};

TEST_F(AppStartUp, LaunchRunsItsStepsInOrderAgainstTheServer)
{
    fake::FakeServer server;
    server.state().seedDemo();
    ASSERT_TRUE(server.start());
    // The launch reads its server address from this setting; the host check below compares against
    // the fake server's address.
    kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(server.baseUrl()));

    // Each step notes what the steps before it have left behind.
    struct Step {
        std::string name;
        bool tablesCurrent;
        bool badgeRegistered;
        bool signInAtRoot;
        bool imagesFolder;
        kit::Text host;
        std::size_t serverRequests;
    };
    std::vector<Step> steps;
    auto& application = kit::ui::Application::shared();
    // Snapshots launch state under a step name: whether the stored database version is 3, whether
    // notification types are registered, whether the sign-in screen is the window root, whether
    // the cache Images folder exists, the network host, and how many requests the server has seen.
    auto note = [&](std::string name) {
        auto window = AppDelegate::applicationWindow();
        auto root = window ? window->rootViewController() : nullptr;
        steps.push_back({ std::move(name), kit::intValue(kit::UserDefaults::standard().object(AppDelegate::kDataBaseVersionKey)) == 3,
            application.registeredUserNotificationTypes().has_value(), root && root->className() == "HVLoginViewController",
            fs::is_directory(kit::AppHome::caches() + "/Images"), HVNetWork::shardstance()->hostUrl(), server.received().size() });
    };
    auto push = std::make_shared<RecordingPush>();
    // Routing push calls through note puts startXG into the same ordered list as the seams. The
    // expected list therefore also proves that no other push call happens during launch.
    push->onCall = note;
    HVFacadeServices::setRemoteNoti(push);
    auto& seams = HVAppSeams::shared();
    seams.handleLaunching = [&](const kit::Dict&) { note("handleLaunching"); };
    std::string versionPath;
    seams.checkNewVersion = [&](const kit::Text&, const std::string& path) {
        versionPath = path;
        note("checkNewVersion");
    };
    // Launching with this dictionary as the remote-notification option should make action 2801 run
    // with the same dictionary.
    kit::Dict payload { { "nd", "42" } };
    kit::Dict received2801;
    HVUIApplication::shardStance()->setActionHandler(2801, [&](const kit::Dict& params) {
        received2801 = params;
        note("2801");
    });

    ASSERT_TRUE(application.launch(kit::Dict { { AppDelegate::kLaunchOptionsRemoteNotificationKey, kit::Value(payload) } }));
    note("launched");

    std::vector<std::string> names;
    for (auto& step : steps)
        names.push_back(step.name);
    ASSERT_EQ(names, (std::vector<std::string> { "startXG", "handleLaunching", "2801", "checkNewVersion", "launched" }));
    EXPECT_EQ(received2801, payload);
    // Push first, before the tables are looked at or a screen exists.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_FALSE(steps[i].tablesCurrent);
        EXPECT_FALSE(steps[i].signInAtRoot);
    }
    // By the update check: tables, badge registration, the sign-in screen, the image folder and
    // the server address are done, and the directory domains not yet asked for.
    const auto& update = steps[3];
    EXPECT_TRUE(update.tablesCurrent);
    EXPECT_TRUE(update.badgeRegistered);
    EXPECT_TRUE(update.signInAtRoot);
    EXPECT_TRUE(update.imagesFolder);
    EXPECT_EQ(update.host, kit::Text(server.baseUrl()));
    // Zero requests here places every server call after the update check.
    EXPECT_EQ(update.serverRequests, 0u);
    EXPECT_EQ(versionPath, "/client/apple/ios/public/tolvarnet_ipad_version.plist");
    // The domains last, before launch answers.
    EXPECT_GT(steps[4].serverRequests, 0u);
    // Either endpoint counts as a domain request.
    bool askedForDomains = false;
    for (auto& request : server.received())
        askedForDomains = askedForDomains || request.path == "/v2/config/get" || request.path == "/v2/ad/get_domains";
    EXPECT_TRUE(askedForDomains);
    // The sign-in screen was made once and given no file.
    ASSERT_EQ(signInScreens->size(), 1u);
    // The first recorded call's argument is the file given to the sign-in screen; an empty text
    // means none.
    EXPECT_EQ(signInScreens->front()->calls->front().argument, kit::Value(""));
    EXPECT_EQ(application.registeredUserNotificationTypes(), std::optional<unsigned>(AppDelegate::kBadgeNotificationType));
    server.stop();
}

TEST_F(AppStartUp, LaunchWithoutASignInScreenStillRuns)
{
    // With no factory for the sign-in class, no root screen can be made, yet launch must still
    // succeed and create the Images folder.
    kit::ClassRegistry::registerClass("HVLoginViewController", {});
    kit::UserDefaults::standard().setObject("SEVERURL", kit::Value("http://127.0.0.1:1"));
    EXPECT_TRUE(kit::ui::Application::shared().launch());
    EXPECT_EQ(delegate->window->rootViewController(), nullptr);
    EXPECT_TRUE(fs::is_directory(kit::AppHome::caches() + "/Images"));
}

// The tables as the version check finds them: each of the four with an old layout and a row,
// the stored sign-ins and a table of another kind with a row each.
void seedOldTables(const std::string& path)
{
    auto database = store::Database::open(path);
    // ASSERT failures end only this helper, not the calling test, which then fails on its own
    // checks.
    ASSERT_TRUE(database);
    // Every table gets one text column named old and one row. A rebuild therefore shows as a
    // missing column and zero rows, while untouched tables keep one row.
    for (const char* table : { "DownLoadInfo", "DownloadTable", "recentSaw", "myCollected", "UserLoginInfo", "Other" }) {
        // kit::format fills each %@ with the table name: once for the create, once for the insert.
        ASSERT_TRUE(database.value()->executeScript(kit::format("CREATE TABLE %@(old text); INSERT INTO %@ VALUES('kept')",
                                                        std::string(table), std::string(table)))
                        .ok());
    }
}

std::int64_t rowCount(store::Database& database, const std::string& table)
{
    // count(*) yields one row for any existing table, so -1 marks a table that could not be
    // prepared or stepped, kept apart from an empty one.
    auto statement = database.prepare("SELECT count(*) AS n FROM " + table);
    if (!statement || !statement.value().step().valueOr(false))
        return -1;
    return statement.value().integer("n");
}

bool hasColumn(store::Database& database, const std::string& table, const std::string& column)
{
    // A table that cannot be prepared gives false.
    auto statement = database.prepare("SELECT * FROM " + table);
    return statement && statement.value().hasColumn(column);
}

TEST_F(AppStartUp, VersionCheckRebuildsExactlyTheFourTablesUnlessTheVersionIs3)
{
    struct Case {
        const char* name;
        kit::Value stored;
        bool rebuilds;
    };
    // A stored text "3" counts like the number 3. Absent, lower and higher versions all trigger
    // the rebuild.
    const std::vector<Case> cases = {
        { "no version", {}, true },
        { "version 2", 2, true },
        { "version 4", 4, true },
        { "version 3", 3, false },
        { "version \"3\"", "3", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the database's directory gives each case a fresh file, so rows from an earlier
        // case cannot be counted.
        fs::remove_all(fs::path(databasePath()).parent_path());
        seedOldTables(databasePath());
        kit::UserDefaults::standard().setObject(AppDelegate::kDataBaseVersionKey, c.stored);

        EXPECT_TRUE(AppDelegate::checkDataBaseVersion());

        // Expected value is 3 after a rebuild; otherwise it is the stored value read as an
        // integer, which is also 3 in both cases that do not rebuild.
        EXPECT_EQ(kit::intValue(kit::UserDefaults::standard().object(AppDelegate::kDataBaseVersionKey)), c.rebuilds ? 3 : kit::intValue(c.stored));
        auto database = store::Database::open(databasePath());
        ASSERT_TRUE(database);
        for (const char* table : { "DownLoadInfo", "DownloadTable", "recentSaw", "myCollected" }) {
            SCOPED_TRACE(table);
            EXPECT_EQ(rowCount(*database.value(), table), c.rebuilds ? 0 : 1);
            EXPECT_EQ(hasColumn(*database.value(), table, "old"), !c.rebuilds);
        }
        // The sign-in table and the unrelated table keep their one row in every case.
        EXPECT_EQ(rowCount(*database.value(), "UserLoginInfo"), 1);
        EXPECT_EQ(rowCount(*database.value(), "Other"), 1);
        // The transfer table's create statement is a script: its index comes with it.
        auto index = database.value()->prepare(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'DownloadTable_userId_taskId'");
        ASSERT_TRUE(index);
        // The seeded tables carry no index, so the index exists exactly when the transfer table
        // was recreated.
        EXPECT_EQ(index.value().step().valueOr(false), c.rebuilds);
    }
}

TEST_F(AppStartUp, AFailedRebuildKeepsTheStoredVersionAndIsTriedAgain)
{
    seedOldTables(databasePath());
    {
        // A table in the way of the transfer table's index: that create fails.
        auto database = store::Database::open(databasePath());
        ASSERT_TRUE(database);
        // SQLite keeps tables and indexes in one namespace, so this table blocks CREATE INDEX
        // under the same name.
        ASSERT_TRUE(database.value()->execute("CREATE TABLE DownloadTable_userId_taskId(x)").ok());
    }
    kit::UserDefaults::standard().setObject(AppDelegate::kDataBaseVersionKey, 2);

    EXPECT_FALSE(AppDelegate::checkDataBaseVersion());
    // A failed check leaves the stored version at 2, so the next check runs the rebuild again.
    EXPECT_EQ(kit::UserDefaults::standard().object(AppDelegate::kDataBaseVersionKey), kit::Value(2));
    {
        auto database = store::Database::open(databasePath());
        ASSERT_TRUE(database);
        // The other tables were rebuilt all the same.
        EXPECT_FALSE(hasColumn(*database.value(), "recentSaw", "old"));
        // Dropping the blocker lets the second check complete and store 3.
        ASSERT_TRUE(database.value()->execute("DROP TABLE DownloadTable_userId_taskId").ok());
    }
    EXPECT_TRUE(AppDelegate::checkDataBaseVersion());
    EXPECT_EQ(kit::UserDefaults::standard().object(AppDelegate::kDataBaseVersionKey), kit::Value(3));
}

TEST_F(AppStartUp, HandedInNamesMatchTheFileHandedOut)
{
    struct Case {
        const char* local;
        const char* incoming;
        bool matches;
    };
    // A hyphen and a number after the local stem count as the same file, with or without a leading
    // part that ends in a hyphen. A bracketed number or a different stem does not match.
    const std::vector<Case> cases = {
        { "report.docx", "report.docx", true },
        { "report.docx", "report-2.docx", true },
        { "report.docx", "report (2).docx", false },
        { "report.docx", "副本-report-1.docx", true },
        { "my-report.docx", "my-report-3.docx", true },
        { "report.docx", "other-2.docx", false },
        { "a.docx", "a.b-cdef", false }, // a last part longer than the rest: no match, no crash
        { "报告.docx", "报告-2.docx", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.incoming);
        EXPECT_EQ(AppDelegate::fileNameMatch(c.local, c.incoming), c.matches);
    }

    struct VersionCase {
        kit::Text version;
        kit::Text incoming;
        bool matches;
    };
    // The version must stand as its own number after a space or underscore, so 17 and v7 do not
    // match. An absent name, an absent version or an empty version never match.
    const std::vector<VersionCase> versions = {
        { "7", "report 7.docx", true },
        { "7", "report_7.docx", true },
        { "7", "report 17.docx", false },
        { "7", "report v7.docx", false },
        { "7", std::nullopt, false },
        { "", "report.docx", false },
        { std::nullopt, "report 7.docx", false },
    };
    for (const auto& c : versions) {
        SCOPED_TRACE(kit::describe(kit::Value(c.incoming)));
        EXPECT_EQ(AppDelegate::versionMatch(c.version, c.incoming), c.matches);
    }
}

class HandedInFiles : public AppStartUp {
protected:
    void SetUp() override
    {
        AppStartUp::SetUp();
        // Action 2508 collects one dictionary per upload request the delegate issues.
        HVUIApplication::shardStance()->setActionHandler(2508, [this](const kit::Dict& params) { uploads.push_back(params); });
        delegate->window = kit::ui::Window::create();
        delegate->window->makeKeyAndVisible();
        // Files are written outside the inbox, so taking one means copying it in.
        outside = homePath() + "/elsewhere";
        fs::create_directories(outside);
    }
    std::string write(const std::string& name, const std::string& content)
    {
        std::string path = outside + "/" + name;
        std::ofstream(path) << content;
        return path;
    }
    std::vector<kit::Dict> uploads;
    std::string outside;
};

TEST_F(HandedInFiles, OnlyARegularFileIsTakenAndItIsCopied)
{
    auto& defaults = kit::UserDefaults::standard();
    // A stored user name and password count as signed in, so the file goes to the uploads rather
    // than to the sign-in screen.
    defaults.setObject("userName", kit::Value("demo"));
    defaults.setObject("password", kit::Value("sealed"));
    std::string original = write("notes.txt", "hello");
    fs::create_symlink(original, outside + "/link.txt");
    fs::create_directories(outside + "/folder.txt");

    struct Case {
        std::string url;
        bool taken;
    };
    // Only the last case, a regular file behind a file URL, is taken. The symbolic link, the
    // directory, the missing file and the web URL are all refused.
    const std::vector<Case> cases = {
        { "file://" + outside + "/link.txt", false },
        { outside + "/folder.txt", false },
        { "file://" + outside + "/missing.txt", false },
        { "https://example.com/notes.txt", false },
        { "file://" + original, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        uploads.clear();
        // receiveURL answers false even when the file is taken, so the upload count is the only
        // sign that it was.
        EXPECT_FALSE(kit::ui::Application::shared().receiveURL(c.url));
        EXPECT_EQ(uploads.size(), c.taken ? 1u : 0u);
    }
    ASSERT_EQ(uploads.size(), 1u);
    // A reply of the messaging application goes to the messaging kit, never to the uploads.
    ASSERT_TRUE(kit::services::MessagingKit::shared().registerApp("msgdemo"));
    kit::ui::Application::shared().receiveURL("msgdemo://reply?kind=send&code=0");
    EXPECT_EQ(uploads.size(), 1u);
    // The first model in sourceFileModels describes the inbox copy.
    auto source = uploads[0]["sourceFileModels"][0].objectAs<HVFileListModel>();
    ASSERT_TRUE(source);
    std::string copy = source->filePath().value_or("");
    EXPECT_EQ(copy, AppDelegate::inboxPath() + "/notes.txt");
    EXPECT_FALSE(fs::is_symlink(copy));
    EXPECT_FALSE(fs::equivalent(copy, original)); // neither moved nor linked
    EXPECT_TRUE(fs::exists(original));
    std::ifstream in(copy);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "hello");
    EXPECT_EQ(fs::directory_iterator(AppDelegate::inboxPath())->path().filename(), "notes.txt");
    EXPECT_EQ(uploads[0]["canBrowse"], kit::Value("1")); // no edit record: the user picks the folder
}

TEST_F(HandedInFiles, AClashingNameIsSentBackUnderTheNameHandedOut)
{
    auto& defaults = kit::UserDefaults::standard();
    defaults.setObject("userName", kit::Value("demo"));
    defaults.setObject("password", kit::Value("sealed"));
    // This edit record names the remote file /Docs/report.docx. A matching incoming name is sent
    // back to that file, with no folder choice.
    defaults.setObject(AppDelegate::kOtherAppEditInfoKey,
        kit::Value(kit::Dict { { "filename", "/Docs/report.docx" }, { "fileversion", "9" }, { "from", "" },
            { "prefix_neid", "" }, { "pathtype", "self" } }));
    std::string first = write("report.docx", "one");
    auto& application = kit::ui::Application::shared();
    application.receiveURL("file://" + first);
    // Handing the same file in twice makes the second copy clash with the first in the inbox. It
    // is stored as report-2.docx, which fileNameMatch still ties to report.docx.
    application.receiveURL("file://" + first);

    ASSERT_EQ(uploads.size(), 2u);
    auto second = uploads[1];
    auto destination = second["destinationFileModel"].objectAs<HVFileListModel>();
    auto source = second["sourceFileModels"][0].objectAs<HVFileListModel>();
    ASSERT_TRUE(destination && source);
    EXPECT_EQ(source->filePath(), kit::Text(AppDelegate::inboxPath() + "/report-2.docx"));
    // canBrowse 0 is the counterpart of the 1 seen when no edit record exists.
    EXPECT_EQ(second["canBrowse"], kit::Value("0"));
    EXPECT_EQ(destination->fileName(), kit::Text("/Docs/report.docx"));
    EXPECT_EQ(destination->pathType(), kit::Text("self"));
    EXPECT_EQ(destination->fileState(), HVFileStateUpload);
    EXPECT_EQ(source->fileName(), kit::Text("/Docs/report.docx"));
}

// A file the inbox already holds is taken where it is, whether named directly or through a
// path with dots: no copy of it appears beside it.
TEST_F(HandedInFiles, AFileAlreadyInTheInboxIsTakenAsItIs)
{
    auto& defaults = kit::UserDefaults::standard();
    defaults.setObject("userName", kit::Value("demo"));
    defaults.setObject("password", kit::Value("sealed"));
    fs::create_directories(AppDelegate::inboxPath());
    const std::string held = AppDelegate::inboxPath() + "/a.pdf";
    std::ofstream(held) << "pdf";
    // The second path leaves Inbox and re-enters it, naming the same file without the file scheme.
    const std::string urls[] = { "file://" + held, AppDelegate::inboxPath() + "/../Inbox/a.pdf" };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        uploads.clear();
        kit::ui::Application::shared().receiveURL(url);
        ASSERT_EQ(uploads.size(), 1u);
        auto source = uploads[0]["sourceFileModels"][0].objectAs<HVFileListModel>();
        ASSERT_TRUE(source);
        EXPECT_TRUE(fs::equivalent(source->filePath().value_or(""), held));
        EXPECT_EQ(std::distance(fs::directory_iterator(AppDelegate::inboxPath()), fs::directory_iterator()), 1);
    }
}

TEST_F(HandedInFiles, WithoutAStoredSignInTheSignInScreenKeepsTheFile)
{
    kit::UserDefaults::standard().setObject("userName", kit::Value("demo")); // no password
    std::string file = write("plan.xlsx", "x");
    // An empty file leaves the sign-in screen holding nothing; this is its first recorded call.
    delegate->loadWindowRootViewController("");
    ASSERT_EQ(signInScreens->size(), 1u);

    kit::ui::Application::shared().receiveURL("file://" + file);

    EXPECT_TRUE(uploads.empty());
    ASSERT_EQ(signInScreens->size(), 1u); // the screen at the root is reused
    auto calls = *signInScreens->front()->calls;
    ASSERT_EQ(calls.size(), 2u);
    // The second call gives that screen the inbox copy of the file.
    EXPECT_EQ(calls[1].argument, kit::Value(AppDelegate::inboxPath() + "/plan.xlsx"));
}

TEST_F(HandedInFiles, ReturningSignedOutClearsTheKeptFileAndPausesTheSound)
{
    kit::UserDefaults::standard().setObject("SEVERURL", kit::Value("http://127.0.0.1:1"));
    delegate->loadWindowRootViewController(write("kept.txt", "k"));
    ASSERT_EQ(signInScreens->size(), 1u);
    auto& application = kit::ui::Application::shared();
    // Badge 1 and a running task give the background entry work to keep, so the player starts.
    application.setApplicationIconBadgeNumber(1);
    delegate->setIsTaskRunning(true);
    application.enterBackground();
    ASSERT_TRUE(delegate->audioPlayer && delegate->audioPlayer->isPlaying());

    application.enterForeground();

    EXPECT_EQ(signInScreens->size(), 1u);
    // The same screen now receives an empty file, replacing the one it kept.
    EXPECT_EQ(signInScreens->front()->calls->back().argument, kit::Value(""));
    EXPECT_FALSE(delegate->audioPlayer->isPlaying());
}

TEST_F(AppStartUp, BackgroundKeepAlivePlaysOnlyWhenThereIsWorkToKeep)
{
    auto& application = kit::ui::Application::shared();
    struct Case {
        const char* name;
        long long badge;
        bool previewing;
        bool taskRunning;
        bool refused;
        bool playerMade;
        int plays;
    };
    // The player is made only by a non-zero badge with background time allowed, or by an audio
    // preview. A running task with badge 0 does not make it, and a refusal suppresses it even with
    // badge 3.
    const std::vector<Case> cases = {
        { "nothing to keep", 0, false, true, false, false, 0 },
        { "refused background time", 3, false, false, true, false, 0 },
        { "transfers waiting", 3, false, false, false, true, 1 },
        { "audio preview", 0, true, false, false, true, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the player first makes playerMade reflect this entry alone.
        delegate->audioPlayer.reset();
        application.setApplicationIconBadgeNumber(c.badge);
        application.setRefusesBackgroundTasks(c.refused);
        delegate->setIsAudioPreviewing(c.previewing);
        delegate->setIsTaskRunning(c.taskRunning);
        application.enterBackground();
        EXPECT_EQ(delegate->audioPlayer != nullptr, c.playerMade);
        // No background task started by the entry is still open when enterBackground returns.
        EXPECT_EQ(application.backgroundTasksInProgress(), 0u);
        if (delegate->audioPlayer) {
            EXPECT_EQ(delegate->audioPlayer->playCount(), c.plays);
            EXPECT_EQ(delegate->audioPlayer->numberOfLoops(), -1);
            EXPECT_EQ(kit::media::AudioSession::shared().category(), kit::media::AudioCategory::Playback);
        }
    }
    // A later entry with the player there plays it only while a transfer runs.
    application.setRefusesBackgroundTasks(false);
    application.setApplicationIconBadgeNumber(2);
    delegate->setIsAudioPreviewing(false);
    delegate->setIsTaskRunning(false);
    // The player from the last case remains. With badge 2 but no running task it is not played
    // again; the later entry with a running task adds the second play.
    application.enterBackground();
    EXPECT_EQ(delegate->audioPlayer->playCount(), 1);
    delegate->setIsTaskRunning(true);
    application.enterBackground();
    EXPECT_EQ(delegate->audioPlayer->playCount(), 2);
}

TEST_F(AppStartUp, TerminationClearsTheBadgeAndPausesUploadsDownloadsAndPreviews)
{
    std::vector<int> paused;
    HVAppSeams::shared().pauseAllTransfer = [&](int direction) { paused.push_back(direction); };
    kit::ui::Application::shared().setApplicationIconBadgeNumber(4);
    kit::ui::Application::shared().terminate();
    EXPECT_EQ(kit::ui::Application::shared().applicationIconBadgeNumber(), 0);
    // Three pauses, for codes 0, 1 and 2, in that order.
    EXPECT_EQ(paused, (std::vector<int> { 0, 1, 2 }));
}

}
