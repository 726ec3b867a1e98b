/*
 * Tests HVUserSession against a fake HTTP server, with a recording task manager in place of the
 * real one. The fixture seeds the demo account and two extra "ent" folders, signs in through
 * HVNewSeverApi, and points the shared HVNetWork facade at the server with that session id. It
 * then clears the shared session and installs the recorder. Asynchronous session calls are driven
 * by pumping the main run loop until their completion fires. The server's log of received requests
 * is reduced to "list"/"search" lines so each test can check what actually went over the wire.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_net_work.h"
#include "core/models/hv_config_info_model.h"
#include "core/settings/hv_config.h"
#include "core/util/hv_util_password.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/net/operation.h"
#include "kit/net/reachability.h"
#include "kit/testing/testing.h"
#include "tasks/hv_user_session.h"

namespace {

// Stands in for the task manager: records what the session hands it.
class RecordingTaskManager final : public HVTaskManagerInterface {
public:
    // Ids are "T" plus the one-based count of tasks made so far, so the third call returns "T3";
    // numbering restarts only if a test clears made.
    kit::Text newTask(const std::shared_ptr<TaskParam>& param) override
    {
        made.push_back(param);
        return "T" + std::to_string(made.size());
    }
    // An absent id is recorded as an empty string; nothing is actually started, and the call
    // always reports success.
    bool startTask(const kit::Text& taskId) override
    {
        started.push_back(taskId.value_or(""));
        return true;
    }
    // Keeps each (id, delete-file flag) pair so a test could check which removals asked for file
    // deletion.
    bool removeTask(const kit::Text& taskId, bool isDeleteFile) override
    {
        removed.emplace_back(taskId.value_or(""), isDeleteFile);
        return true;
    }
    void stopAllTasks() override { ++stops; }
    // Ignores the parameter and answers with alreadyHas, letting a test force the session's
    // duplicate-task path.
    bool hasThisTask(const std::shared_ptr<TaskParam>&) override { return alreadyHas; }
    std::vector<kit::Text> taskIds() const override
    {
        // Rebuilds ids from made's size rather than storing them, so the list is T1..Tn in
        // creation order and matches what newTask returned.
        std::vector<kit::Text> ids;
        for (std::size_t i = 1; i <= made.size(); ++i)
            ids.emplace_back("T" + std::to_string(i));
        return ids;
    }

    // (source, destination) of every task made.
    std::vector<std::pair<std::string, std::string>> transfers() const
    {
        // Absent paths become empty strings, so a task built without a path still shows up as a
        // pair.
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& param : made)
            pairs.emplace_back(param->src_path().value_or(""), param->dst_path().value_or(""));
        return pairs;
    }

    // Holds the parameters the session built, so tests inspect them after the session has handed
    // them over.
    std::vector<std::shared_ptr<TaskParam>> made;
    std::vector<std::string> started;
    std::vector<std::pair<std::string, bool>> removed;
    int stops { 0 };
    bool alreadyHas { false };
};

}

// A signed-in facade on the fake server, a session reset as at sign-out, and a recording
// task manager.
class UserSessionTest : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The resource path is set before anything loads bundled resources such as the XML config
        // read in the transfer test.
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        m_server.state().seedDemo();
        // The history cases browse "/a/b" and "/c" in the "ent" space; without these folders those
        // listings would fail and add no history.
        for (const char* folder : { "/a/b", "/c" })
            m_server.state().addFolder("ent", folder);
        // An ASSERT in SetUp ends the test here, so no test runs against a server that did not
        // start.
        ASSERT_TRUE(m_server.start());
        // A separate API object is used only to sign in; the regular host and the file host are
        // both the fake server.
        auto signer = HVNewSeverApi::createWithServer(m_server.baseUrl(), m_server.baseUrl());
        auto reply = signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt);
        // A non-null errorInfo means the sign-in failed, and every later request would go out
        // without a valid session.
        ASSERT_EQ(reply->errorInfo, nullptr);
        // The session's requests go through this shared facade, so its hosts and session id must
        // point at the fake server.
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(m_server.baseUrl());
        facade->setFileHostUrl(m_server.baseUrl());
        facade->setSessionid(signer->sessionid);
        // The session is a shared instance that outlives each test, so clear() drops earlier
        // history first. The task manager is set after clear() because clear() drops it, as the
        // sign-out test checks.
        m_session = HVUserSession::shareUserSession();
        m_session->clear();
        m_session->setTaskManager(m_manager);
        // Forgets the sign-in requests so request logs in the tests start empty.
        m_server.clearReceived();
    }
    void TearDown() override
    {
        m_session->clear();
        // Reachability is reset so a forced status cannot leak into the next test.
        kit::net::Reachability::setStatusForTesting(std::nullopt);
        // Held replies are released and the run loop is pumped until external and then pending
        // work reach zero. Without this, an outstanding listing could complete after the server
        // stops.
        m_server.releaseHeld();
        kit::testing::pumpUntil([] { return kit::RunLoop::main().externalWorkInFlight() == 0; });
        kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }

    // Runs one history operation and waits for its answer.
    std::shared_ptr<EntryResponse> await(const std::function<void(HVUserSession::Completion)>& operation)
    {
        // The completion sets locals by reference. If pumpUntil gives up, the EXPECT fails and a
        // null answer is returned.
        bool answered = false;
        std::shared_ptr<EntryResponse> answer;
        operation([&](std::shared_ptr<EntryResponse> reply) {
            answered = true;
            answer = std::move(reply);
        });
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return answered; }));
        return answer;
    }

    // The listings and searches the server received, as "list ent /a" or "search ent /a q".
    std::vector<std::string> browsingRequests() const
    {
        // Example: path "/v2/metadata/nimbrel/a/b" with path_type "ent" gives "list ent /a/b". A
        // bare prefix or a trailing "/" left over from the root reads as "/", and a missing
        // path_type shows as "?".
        std::vector<std::string> sent;
        for (const auto& request : m_server.received()) {
            for (const auto& [prefix, kind] : { std::pair { "/v2/metadata/nimbrel", "list" }, std::pair { "/v2/search/nimbrel", "search" } }) {
                if (!request.path.starts_with(prefix))
                    continue;
                auto path = request.path.substr(std::string_view(prefix).size());
                auto line = std::string(kind) + " " + request.param("path_type").value_or("?") + " " + (path.empty() ? "/" : path);
                // Only searches carry a query, so only their lines get a fourth word.
                if (auto query = request.param("query"))
                    line += " " + *query;
                sent.push_back(line);
            }
        }
        return sent;
    }

    std::vector<std::string> historyText() const
    {
        // Each history entry becomes "space:path", e.g. "ent:/a". An absent field shows as "?".
        std::vector<std::string> entries;
        for (const auto& entry : m_session->browseHistory())
            entries.push_back(entry->path_type.value_or("?") + ":" + entry->path.value_or("?"));
        return entries;
    }

    fake::FakeServer m_server;
    std::shared_ptr<HVUserSession> m_session;
    // Made when the fixture is constructed, before SetUp hands it to the session.
    std::shared_ptr<RecordingTaskManager> m_manager { std::make_shared<RecordingTaskManager>() };
};

TEST_F(UserSessionTest, HistoryMovesWithoutChangingItsEntries)
{
    // history and index are the expected history and current index, with -1 when empty. sent is
    // the expected request lines. lastAnswerNil says whether the last awaited step got a null
    // answer.
    struct Case {
        const char* name;
        std::vector<std::string> steps; // "browse /p", "search /p words", "back", "forward", "refresh", "space s", "clear"
        std::vector<std::string> history;
        int index;
        std::vector<std::string> sent;
        bool lastAnswerNil;
    };
    // Trace of "a listing after back drops the entries ahead": browsing /a gives [a] at index 0,
    // and browsing /a/b gives [a, a/b] at index 1. Back moves to index 0 and lists /a again.
    // Browsing /c then drops a/b and appends c, giving [a, c] at index 1.
    const Case cases[] = {
        { "back lists the entry before and keeps both", { "browse /a", "browse /a/b", "back" }, { "ent:/a", "ent:/a/b" }, 0,
            { "list ent /a", "list ent /a/b", "list ent /a" }, false },
        { "forward after back", { "browse /a", "browse /a/b", "back", "forward" }, { "ent:/a", "ent:/a/b" }, 1,
            { "list ent /a", "list ent /a/b", "list ent /a", "list ent /a/b" }, false },
        { "a listing after back drops the entries ahead", { "browse /a", "browse /a/b", "back", "browse /c" },
            { "ent:/a", "ent:/c" }, 1, { "list ent /a", "list ent /a/b", "list ent /a", "list ent /c" }, false },
        { "a search adds no entry", { "browse /a", "browse /a/b", "search /a words", "back" }, { "ent:/a", "ent:/a/b" }, 0,
            { "list ent /a", "list ent /a/b", "search ent /a words", "list ent /a" }, false },
        { "a change of space starts anew", { "browse /a", "browse /a/b", "space self", "browse /Documents" },
            { "self:/Documents" }, 0, { "list ent /a", "list ent /a/b", "list self /Documents" }, false },
        { "forward on the last entry", { "browse /a", "forward" }, { "ent:/a" }, 0, { "list ent /a" }, true },
        { "back on the first entry", { "browse /a", "back" }, { "ent:/a" }, 0, { "list ent /a" }, true },
        { "back with no history", { "back" }, {}, -1, {}, true },
        { "forward with no history", { "forward" }, {}, -1, {}, true },
        { "refresh with no history lists the root", { "refresh" }, { "ent:/" }, 0, { "list ent /" }, false },
        { "refresh lists the current entry again", { "browse /a", "browse /a/b", "back", "refresh" },
            { "ent:/a", "ent:/a/b" }, 0, { "list ent /a", "list ent /a/b", "list ent /a", "list ent /a" }, false },
        { "a failed listing adds nothing", { "browse /a", "browse /missing" }, { "ent:/a" }, 0,
            { "list ent /a", "list ent /missing" }, false },
        { "after a sign-out the next listing starts anew", { "browse /a", "clear", "browse /c" }, { "ent:/c" }, 0,
            { "list ent /a", "list ent /c" }, false },
    };
    // Each case starts from a cleared session and an empty request log, so cases cannot see each
    // other's history.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_session->clear();
        m_server.clearReceived();
        std::shared_ptr<EntryResponse> last;
        for (const auto& step : c.steps) {
            // The verb is the text before the first space and the argument is the rest. For
            // "search /a words", the argument is split again into path "/a" and query "words".
            auto space = step.find(' ');
            auto verb = step.substr(0, space);
            auto argument = space == std::string::npos ? std::string() : step.substr(space + 1);
            if (verb == "browse") {
                // The cases use 0 with no query for a plain listing and 1 with a query for a
                // search.
                last = await([&](auto done) { m_session->browsePath(argument, 0, std::nullopt, done); });
            } else if (verb == "search") {
                auto words = argument.find(' ');
                last = await([&](auto done) {
                    m_session->browsePath(argument.substr(0, words), 1, argument.substr(words + 1), done);
                });
            } else if (verb == "back") {
                last = await([&](auto done) { m_session->goBack(done); });
            } else if (verb == "forward") {
                last = await([&](auto done) { m_session->goForword(done); });
            } else if (verb == "refresh") {
                last = await([&](auto done) { m_session->refresh(done); });
            } else if (verb == "space") {
                // Changing the space sends no request. The case expects the next listing to start
                // a fresh history in the new space.
                m_session->browsePathParameter()->path_type = argument;
            } else if (verb == "clear") {
                m_session->clear();
                EXPECT_EQ(m_session->getRemoteCurrentPath(), "");
                EXPECT_EQ(m_session->getCurrentBrowseObject(), nullptr);
            }
        }
        EXPECT_EQ(historyText(), c.history);
        EXPECT_EQ(m_session->currentBrowseIndex(), c.index);
        EXPECT_EQ(browsingRequests(), c.sent);
        // last keeps the answer of the last awaited step; "space" and "clear" leave it untouched.
        EXPECT_EQ(last == nullptr, c.lastAnswerNil);
        // The current remote path must be the path part of history[index], e.g. "/a" from
        // "ent:/a".
        if (c.index >= 0 && !c.history.empty()) {
            const auto& current = c.history[std::size_t(c.index)];
            EXPECT_EQ(m_session->getRemoteCurrentPath(), current.substr(current.find(':') + 1));
        }
    }
}

// The session's listing of a folder keeps the path as it names it: the root is listed as the
// prefix with its "/", a folder without a trailing "/" as it is.
TEST_F(UserSessionTest, TheRootIsListedWithItsSlash)
{
    struct Case {
        const char* path;
        const char* target;
    };
    // The root becomes the prefix with a trailing "/", while "/a/b" is appended without one.
    for (const Case& c : { Case { "/", "/v2/metadata/nimbrel/" }, Case { "/a/b", "/v2/metadata/nimbrel/a/b" } }) {
        SCOPED_TRACE(c.path);
        m_server.clearReceived();
        // Set explicitly so the listing goes to the "ent" space whatever an earlier iteration
        // left.
        m_session->browsePathParameter()->path_type = "ent";
        auto reply = await([&](auto done) { m_session->browsePath(std::string(c.path), 0, std::nullopt, done); });
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->errorInfo, nullptr);
        // One listing must send exactly one request, so a retry or an extra fetch would fail here.
        ASSERT_EQ(m_server.received().size(), 1u);
        EXPECT_EQ(m_server.received()[0].path, c.target);
    }
}

TEST_F(UserSessionTest, ClearPostsLogoutAndStopsThenDropsTheTaskManager)
{
    int logouts = 0;
    // Counts "Logout" notifications posted while the test runs.
    auto observation = kit::NotificationCenter::defaultCenter().addObserver("Logout", [&](const kit::Notification&) { ++logouts; });
    // A session id, a history entry and the "self" space give clear() state to reset.
    m_session->setSessionid(std::string("s"));
    await([&](auto done) { m_session->browsePath(std::string("/a"), 0, std::nullopt, done); });
    m_session->browsePathParameter()->path_type = std::string("self");

    // One clear() must post one Logout and call stopAllTasks once. It must also drop the manager,
    // the session id and the history, and return the space to "ent".
    m_session->clear();
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(m_manager->stops, 1);
    EXPECT_EQ(m_session->taskManager(), nullptr);
    EXPECT_EQ(m_session->sessionid(), std::nullopt);
    EXPECT_EQ(m_session->currentBrowseIndex(), -1);
    EXPECT_EQ(m_session->browsePathParameter()->path_type, kit::Text("ent"));
    // Without a manager the task operations make nothing.
    EXPECT_EQ(m_session->uploadFile(std::string("/l/a"), std::string("/r"), std::string("ent"), {}, {}, std::nullopt,
                  false, std::nullopt, 0, std::nullopt),
        std::nullopt);
}

TEST_F(UserSessionTest, SynchronousListingWorksFromAWorkerThreadAndGivesUpInTime)
{
    // The worker writes reply and the main thread reads it only after join, which orders the two.
    std::shared_ptr<EntryResponse> reply;
    std::atomic<bool> finished { false };
    // This browsePath overload returns the reply directly instead of calling back. The main thread
    // keeps pumping its run loop meanwhile, with a limit of 10.
    std::thread worker([&] {
        reply = m_session->browsePath(std::string("/Documents"), std::string("self"), {}, {}, std::nullopt);
        finished = true;
    });
    EXPECT_TRUE(kit::testing::pumpUntil([&] { return finished.load(); }, 10));
    worker.join();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->errorInfo, nullptr);
    ASSERT_TRUE(reply->entry && reply->entry->entryArray);
    // The demo seed's /Documents holds two entries.
    EXPECT_EQ(reply->entry->entryArray->size(), 2u);

    // A reply that never comes ends the wait with a time-out, not a hang.
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    // The wildcard holds every metadata request, so the server never answers the listing.
    hold.path = "/v2/metadata/nimbrel*";
    m_server.addFault(hold);
    // The shared session keeps this limit after the test, so it is set back to 70 at the end.
    m_session->synchronousListingTimeLimit = 0.5;
    finished = false;
    std::thread waiting([&] {
        reply = m_session->browsePath(std::string("/Documents"), std::string("self"), {}, {}, std::nullopt);
        finished = true;
    });
    EXPECT_TRUE(kit::testing::pumpUntil([&] { return finished.load(); }, 10));
    waiting.join();
    ASSERT_NE(reply, nullptr);
    ASSERT_NE(reply->errorInfo, nullptr);
    // The session reports the time-out as error code "-1001".
    EXPECT_EQ(reply->errorInfo->code(), kit::Text("-1001"));
    m_session->synchronousListingTimeLimit = 70;
}

TEST_F(UserSessionTest, TheFirstGoodNetworkCheckAfterMissesStartsEveryTaskOnce)
{
    useManualClock();
    // Three tasks are made directly on the recorder, so its taskIds lists T1, T2 and T3 for the
    // session.
    for (int i = 0; i < 3; ++i)
        m_manager->newTask(TaskParam::create());
    // A reachable check with no earlier misses must not start anything.
    m_session->isConnectNetwork(); // a good check without misses
    EXPECT_TRUE(m_manager->started.empty());

    kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kNotReachable);
    // A session id is set before the delayed checks begin. The end of this test shows the checks
    // stop without one.
    m_session->setSessionid(std::string("s"));
    m_session->testDispatch_after();
    // showCount counts the failed checks, so the test waits for three misses.
    ASSERT_TRUE(kit::testing::pumpUntil([] { return HVUserSession::showCount() == 3; }));
    EXPECT_TRUE(m_manager->started.empty());

    // The first good check after the misses starts each task once, in reverse order T3, T2, T1,
    // and sets the miss count back to 0.
    kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kReachableViaWiFi);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !m_manager->started.empty(); }));
    EXPECT_EQ(m_manager->started, (std::vector<std::string> { "T3", "T2", "T1" }));
    EXPECT_EQ(HVUserSession::showCount(), 0);
    // Later good checks start nothing more.
    kit::testing::pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(m_manager->started.size(), 3u);

    // Without a session id the checks end.
    m_session->setSessionid(std::nullopt);
    kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kNotReachable);
    kit::testing::pumpUntil([] { return false; }, 0.2);
    // At most one more miss may be counted before the checks stop.
    EXPECT_LE(HVUserSession::showCount(), 1);
}

TEST_F(UserSessionTest, TransfersAreHandedToTheManagerWithTheirParameters)
{
    auto config = HVConfig::getInfoFromXMLConfig();
    ASSERT_NE(config, nullptr);
    // The session must copy the configured thread count into every upload.
    auto threads = config->threadCount();

    // An empty password gives encryption 0 and no password. Absent dst_from and prefix neid are
    // stored as the text "(null)". The passed rev "r1" is not kept for an upload.
    auto id = m_session->uploadFile(std::string("/l/a.txt"), std::string("/Docs"), std::string("self"), {}, {},
        std::string(), false, std::string("r1"), 7, std::string("sync"));
    EXPECT_EQ(id, kit::Text("T1"));
    auto plain = m_manager->made.back();
    EXPECT_EQ(plain->encryption(), 0);
    EXPECT_EQ(plain->password(), std::nullopt);
    EXPECT_EQ(plain->dst_from(), kit::Text("(null)"));
    EXPECT_EQ(plain->dst_prefix_neid(), kit::Text("(null)"));
    EXPECT_EQ(plain->dst_path_type(), kit::Text("self"));
    EXPECT_EQ(plain->priority_level(), 7);
    EXPECT_EQ(plain->sync_id(), kit::Text("sync"));
    EXPECT_EQ(plain->max_thread_size(), threads);
    EXPECT_EQ(plain->block_size(), TaskParam::kUploadBlockSize);
    EXPECT_EQ(plain->rev(), std::nullopt);

    // A non-empty password gives encryption 1, and the stored password is the result of
    // rc4EncryptPassword. The number 12 is stored as the text "12".
    m_session->uploadFile(std::string("/l/b.txt"), std::string("/Docs"), std::string("ent"), 12, std::string("p9"),
        std::string("secret"), false, std::nullopt, 0, std::nullopt);
    auto sealed = m_manager->made.back();
    EXPECT_EQ(sealed->encryption(), 1);
    EXPECT_EQ(sealed->password(), HVUtil::rc4EncryptPassword(std::string("secret")));
    EXPECT_EQ(sealed->dst_from(), kit::Text("12"));
    EXPECT_EQ(sealed->dst_prefix_neid(), kit::Text("p9"));

    // Two tasks already exist, so this is "T3". A download keeps its rev, uses the session's
    // download block size and ignores the password argument.
    id = m_session->downloadFile(std::string("/l/c.txt"), std::string("/Docs/c.txt"), std::string("ent"), std::string("f"),
        {}, std::string("ignored"), false, std::string("r4"), 2, std::nullopt, 3);
    EXPECT_EQ(id, kit::Text("T3"));
    auto download = m_manager->made.back();
    EXPECT_EQ(download->direction(), 1);
    EXPECT_EQ(download->block_size(), HVUserSession::kSessionDownloadBlockSize);
    EXPECT_EQ(download->rev(), kit::Text("r4"));
    EXPECT_EQ(download->user_oper_type(), 3);
    EXPECT_EQ(download->src_path_type(), kit::Text("ent"));
    EXPECT_EQ(download->src_from(), kit::Text("f"));
    EXPECT_EQ(download->password(), std::nullopt);
    // The session starts each task as soon as it is made, in creation order.
    EXPECT_EQ(m_manager->started, (std::vector<std::string> { "T1", "T2", "T3" }));

    m_manager->alreadyHas = true;
    // When the manager already has the task, the session returns "EXIST" and makes nothing, so
    // made stays at three.
    EXPECT_EQ(m_session->downloadFile(std::string("/l/c.txt"), std::string("/Docs/c.txt"), std::string("ent"), {}, {},
                  std::nullopt, false, std::nullopt, 0, std::nullopt, 0),
        kit::Text("EXIST"));
    EXPECT_EQ(m_manager->made.size(), 3u);
}

TEST_F(UserSessionTest, LocalTreeUploadSkipsDotFilesAndLinkedFolders)
{
    namespace fs = std::filesystem;
    auto root = fs::path(homePath()) / "up";
    // The tree mixes a dot file, a dot folder holding a file, an empty folder and a symlinked
    // folder.
    fs::create_directories(root / "sub" / ".git");
    fs::create_directories(root / "empty");
    for (const auto& file : { root / "x.txt", root / ".hidden", root / "sub" / "y.txt", root / "sub" / ".git" / "z" })
        std::ofstream(file) << "data";
    // The link points back at the root, so a walk that followed it would never end.
    fs::create_directory_symlink(root, root / "sub" / "loop"); // would walk forever if followed

    m_session->searchLocalChildFile(root.string(), std::string("/R"), std::string("self"), {}, {});
    auto transfers = m_manager->transfers();
    // Compared as a set because the walk order is not fixed. Files named with a leading dot are
    // skipped, but a dot folder is still walked. The remote folder is "/R" plus the local root's
    // name and the relative path, e.g. "/R/up/sub".
    std::set<std::pair<std::string, std::string>> uploads(transfers.begin(), transfers.end());
    EXPECT_EQ(uploads, (std::set<std::pair<std::string, std::string>> {
                           { (root / "x.txt").string(), "/R/up" },
                           { (root / "sub" / "y.txt").string(), "/R/up/sub" },
                           { (root / "sub" / ".git" / "z").string(), "/R/up/sub/.git" },
                       }));

    // A single file goes straight into the remote folder; a missing path uploads nothing.
    m_manager->made.clear();
    // A single file goes into "/R" itself, without a folder name added. A missing path makes no
    // task.
    m_session->searchLocalChildFile((root / "x.txt").string(), std::string("/R"), std::string("self"), {}, {});
    m_session->searchLocalChildFile((root / "nothing").string(), std::string("/R"), std::string("self"), {}, {});
    EXPECT_EQ(m_manager->transfers(), (std::vector<std::pair<std::string, std::string>> { { (root / "x.txt").string(), "/R" } }));
    kit::testing::pumpUntil([] { return false; }, 0.1); // the not-found notice's animation
}

TEST_F(UserSessionTest, RemoteTreeDownloadMirrorsTheTreeInsideTheLocalFolder)
{
    namespace fs = std::filesystem;
    // The remote tree has files at two levels and an empty folder.
    m_server.state().addFile("self", "/Tree/a.txt", 10);
    m_server.state().addFile("self", "/Tree/sub/b.txt", 20);
    m_server.state().addFolder("self", "/Tree/empty");
    auto local = fs::path(homePath()) / "down";

    // Local paths are relative to /Tree, without adding the folder's own name. The empty remote
    // folder is created locally with no transfer.
    m_session->searchRemoteChildFile(std::string("/Tree"), local.string(), std::string("self"), {}, {});
    EXPECT_EQ(m_manager->transfers(), (std::vector<std::pair<std::string, std::string>> {
                                          { "/Tree/a.txt", (local / "a.txt").string() },
                                          { "/Tree/sub/b.txt", (local / "sub" / "b.txt").string() },
                                      }));
    EXPECT_TRUE(fs::is_directory(local / "empty"));
    // The first task carries the rev the listing reported for a.txt.
    EXPECT_EQ(m_manager->made.front()->rev(), kit::Text("1"));
}

TEST_F(UserSessionTest, RemoteNamesThatWouldLeaveTheLocalFolderAreRefused)
{
    namespace fs = std::filesystem;
    // A server whose listing names children outside the listed folder.
    m_server.addRoute("GET", "/v2/metadata/nimbrel/Evil*", [](const fake::ReceivedRequest& request) {
        if (request.path != "/v2/metadata/nimbrel/Evil")
            return fake::Reply::json(R"({"path": "/Evil/x", "path_type": "self", "content": []})");
        return fake::Reply::json(R"({"path": "/Evil", "path_type": "self", "is_dir": true, "content": [
            {"path": "../x", "is_dir": false, "rev": "1"},
            {"path": "/etc", "is_dir": true},
            {"path": "/etc/passwd", "is_dir": false},
            {"path": "/Evil/../../y", "is_dir": false},
            {"path": "/Evil/..", "is_dir": true},
            {"path": "/Evil/a\\b", "is_dir": false},
            {"path": "/Evil/", "is_dir": true},
            {"path": "/Evil/ok.txt", "is_dir": false, "rev": "2"},
            {"path": "/Evil/deeper", "is_dir": true}
        ]})");
    });
    auto base = fs::path(homePath()) / "base";
    // The target sits one level below base, so anything written outside it still lands under base
    // and shows up in the final walk.
    auto local = base / "in";
    fs::create_directories(local);

    // Of all the entries, only ok.txt becomes a transfer, into the local folder. The others are
    // relative, outside /Evil, the folder itself, climbing with "..", or holding a backslash.
    m_session->searchRemoteChildFile(std::string("/Evil"), local.string(), std::string("self"), {}, {});
    EXPECT_EQ(m_manager->transfers(), (std::vector<std::pair<std::string, std::string>> {
                                          { "/Evil/ok.txt", (local / "ok.txt").string() },
                                      }));
    // Only the folder itself and its one real sub-folder were listed; nothing was made outside.
    EXPECT_EQ(browsingRequests(), (std::vector<std::string> { "list self /Evil", "list self /Evil/deeper" }));
    std::set<std::string> made;
    // Walking all of base finds anything created outside "in". Only "in" and "in/deeper" may
    // exist.
    for (const auto& item : fs::recursive_directory_iterator(base))
        made.insert(fs::relative(item.path(), base).string());
    EXPECT_EQ(made, (std::set<std::string> { "in", "in/deeper" }));
}
