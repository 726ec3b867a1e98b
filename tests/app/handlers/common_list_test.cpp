/*
 * Tests the common-list handlers installed by HVRegisterCommonListHandlers, which cover
 * favourites, recently seen files, the offline list and deletes, sent to HVUIApplication by number
 * or by name. SetUp signs in to a seeded fake server and points the HVNetWork facade and the login
 * model at it. It also adds BookmarkRoutes, gives HVUnity a window source and registers a Recorder
 * as the common-lists controller instance. Results are read from the Recorder, from toast labels
 * in the window, from alerts, notifications and local tables, and from the requests the server
 * received. TearDown settles the main loop before and after closing alerts, so no answer arrives
 * after the fixture is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_net_work.h"
#include "api/records/error_info.h"
#include "app/bookmark_routes.h"
#include "app/handlers/common_list.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/json.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/label.h"
#include "kit/ui/window.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_my_collect_table_operation.h"
#include "store/hv_recent_saw_table_operation.h"

namespace {

using kit::testing::pumpUntil;

// Stands in for the common-lists controller and for a screen that takes named-action answers:
// records what it is handed, in order.
class Recorder final : public kit::Object {
public:
    std::string className() const override { return "Recorder"; }
    // Only these five selectors are answered. Each appends its name and argument to `calls`, in
    // the order received.
    const kit::SelectorTable& selectors() const override
    {
        static const kit::SelectorTable table(&kit::Object::selectors(),
            { recorded("showRecentSawView:"), recorded("showMyCollectView:"), recorded("showOffLineView:"),
                recorded("mutableSelect:"), recorded("deleteAnswer:") });
        return table;
    }
    std::vector<std::pair<std::string, kit::Value>> calls;
    std::size_t count(const std::string& selector) const
    {
        std::size_t n = 0;
        for (const auto& call : calls)
            n += call.first == selector;
        return n;
    }
    // Returns the latest argument recorded for `selector`, or an empty Value if that selector
    // never arrived.
    kit::Value last(const std::string& selector) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->first == selector)
                return it->second;
        }
        return {};
    }

private:
    // Builds one table entry. The name is copied into the lambda because the static table outlives
    // the caller's text.
    static std::pair<const std::string, kit::SelectorTable::Handler> recorded(const char* selector)
    {
        return { selector, [name = std::string(selector)](kit::Object& self, const kit::Value& argument) {
                    static_cast<Recorder&>(self).calls.emplace_back(name, argument);
                    return kit::Value();
                } };
    }
};

// Builds the parameters that a table operation takes for one record.
kit::Dict single(const std::shared_ptr<HVFileListModel>& record)
{
    return kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, kit::Value(record) } };
}

class CommonListHandlers : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        // Shared database state is reset so that each test starts with empty local tables.
        HVDBOperationBase::resetSharedStateForTesting();
        server.state().seedDemo();
        bookmarks = std::make_unique<bookmark_test::BookmarkRoutes>(server);
        ASSERT_TRUE(server.start());
        kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(server.baseUrl()));
        // A separate API client signs in, and its session id is copied into the facade, so the
        // handlers' requests go out signed in as "demo".
        auto signer = HVNewSeverApi::createWithServer(server.baseUrl(), server.baseUrl(), std::nullopt);
        ASSERT_EQ(signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt)->errorInfo, nullptr);
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(server.baseUrl());
        facade->setFileHostUrl(server.baseUrl());
        facade->setSessionid(signer->sessionid);
        HVLoginModel::shardStance()->setUserName(std::string("demo"));
        HVLoginModel::shardStance()->setUsedId(std::string("1"));

        window = kit::ui::Window::create();
        window->makeKeyAndVisible();
        std::weak_ptr<kit::ui::Window> weakWindow = window;
        // The window is held weakly, so the source gives null once TearDown drops the window.
        HVUnity::setApplicationWindowSource([weakWindow] { return weakWindow.lock(); });
        // The factory captures `this`, so TearDown clears it before the fixture is destroyed.
        kit::ClassRegistry::registerClass("HVCommonViewController.commonViewControllerInstance", [this] { return controller; });
        HVRegisterCommonListHandlers();
        // The sign-in requests are forgotten, so each test counts only its own.
        server.clearReceived();
    }
    void TearDown() override
    {
        settle();
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        settle();
        kit::ClassRegistry::registerClass("HVCommonViewController.commonViewControllerInstance", {});
        HVUnity::setApplicationWindowSource({});
        HVUIApplication::shardStance()->removeAllHandlers();
        window = nullptr;
        kit::net::closeIdleConnections();
        server.stop();
        KitTest::TearDown();
    }

    // Pumps the main loop until no outside work is in flight and nothing is queued, within
    // pumpUntil's default time. Returns whether that state was reached.
    static bool settle()
    {
        auto& loop = kit::RunLoop::main();
        return pumpUntil([&] { return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0; });
    }

    // Toasts and other labels in the window that show exactly `text`.
    std::size_t shown(const std::string& text) const
    {
        std::size_t n = 0;
        // Counts every label under the window with this exact text, so two toasts showing the same
        // text count as 2.
        for (const auto& label : kit::testing::findViews<kit::ui::Label>(window))
            n += label->text() == kit::Text(text);
        return n;
    }

    std::shared_ptr<HVFileListModel> serverRecord(const std::string& path, const std::string& space = "self")
    {
        // The record is built from the fake server's node at `path`. A missing node fails the test
        // but still yields a record with an empty neid and isDir false.
        auto node = server.state().node(space, path);
        EXPECT_TRUE(node) << path;
        auto record = HVFileListModel::create();
        record->setFileName(path);
        record->setFilePath(path);
        record->setPathType(space);
        record->setFrom(std::string(""));
        record->setNeid(node ? std::to_string(node->neid) : std::string());
        record->setIsDir(node && node->isDir);
        return record;
    }

    std::vector<fake::ReceivedRequest> requestsTo(const std::string& path) const
    {
        // Requests are matched by path only and kept in the order the server received them.
        std::vector<fake::ReceivedRequest> found;
        for (auto& request : server.received()) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }

    fake::FakeServer server;
    std::unique_ptr<bookmark_test::BookmarkRoutes> bookmarks;
    std::shared_ptr<kit::ui::Window> window;
    // Created before SetUp runs, so the registered factory already has a Recorder to return.
    std::shared_ptr<Recorder> controller = std::make_shared<Recorder>();
};

TEST_F(CommonListHandlers, AddingSeveralFavouritesShowsOneToastOnceEveryRequestHasAnswered)
{
    struct Case {
        const char* name;
        bool firstAlreadyBookmarked;
        int failingCreates; // the first creations the server refuses
        std::size_t creates;
        std::size_t bookmarksAfter;
        const char* toast;
    };
    // With one failing creation, the first creation the server receives is refused with 500,
    // leaving 2 new bookmarks and the failure toast. A record already marked "1" is skipped, so
    // only 2 creations are sent.
    const Case cases[] = {
        { "three new favourites", false, 0, 3, 3, "Bookmarked" },
        { "one already a favourite", true, 0, 2, 2, "Bookmarked" },
        { "one refused", false, 1, 3, 2, "Favorite Failed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.clearReceived();
        const std::size_t before = bookmarks->bookmarks().size();
        // `times` limits the injected status to the first c.failingCreates matching requests.
        if (c.failingCreates)
            server.addFault({ .kind = fake::Fault::Kind::Status, .method = "POST", .path = "/v2/user/bookmark/create", .times = c.failingCreates, .status = 500 });
        std::vector<std::shared_ptr<HVFileListModel>> records { serverRecord("/Documents/notes.txt"),
            serverRecord("/Documents/report.pdf"), serverRecord("/readme.txt") };
        if (c.firstAlreadyBookmarked)
            records[0]->setIs_bookmark(std::string("1"));
        int refreshes = 0;
        // The token keeps the observer registered until the case ends.
        auto token = kit::NotificationCenter::defaultCenter().addObserver(kHVCollectRefreshNotification, [&](const kit::Notification&) { ++refreshes; });

        kit::Array list;
        for (const auto& record : records)
            list.append(kit::Value(record));
        HVUIApplication::shardStance()->onAction(2113, kit::Dict { { "FileListModels", kit::Value(list) } });
        // The waiting alert is up as soon as onAction returns, before any reply.
        ASSERT_EQ(kit::ui::AlertView::visibleAlerts().size(), 1u);
        EXPECT_EQ(kit::ui::AlertView::visibleAlerts()[0]->message(), "Waiting");

        // One refresh notification is expected for the whole batch, after every request has been
        // answered.
        ASSERT_TRUE(pumpUntil([&] { return refreshes == 1; }));
        settle();
        EXPECT_EQ(shown(c.toast), 1u);
        EXPECT_EQ(refreshes, 1);
        EXPECT_TRUE(kit::ui::AlertView::visibleAlerts().empty()) << "the waiting alert closes with the toast";
        EXPECT_EQ(requestsTo("/v2/user/bookmark/create").size(), c.creates);
        EXPECT_EQ(bookmarks->bookmarks().size() - before, c.bookmarksAfter);
        EXPECT_FALSE(records[1]->is_bookmark().has_value()) << "the records themselves are left as they were";
        // Waits up to 3 seconds for the toast to leave, so the next case counts only its own.
        pumpUntil([&] { return shown(c.toast) == 0; }, 3);
    }

    // The favourites list then shows every bookmark, each made from its snapshot.
    HVUIApplication::shardStance()->onAction(2102, {});
    ASSERT_TRUE(pumpUntil([&] { return controller->count("showMyCollectView:") == 1; }));
    const kit::Value data = controller->last("showMyCollectView:");
    const auto& rows = data["TableViewData"].arrayOrEmpty();
    // The three rounds stored 3 + 2 + 2 = 7 bookmarks. All of them are listed, since 7 is under
    // the default page size of 50.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(data["totalDataCount"], kit::Value(7));
    EXPECT_FALSE(data.dict()->contains("currentPageIndex")) << "the left bar sends no page";
    // The requests run at the same time, so the server's order is the order they arrived in.
    const auto stored = bookmarks->bookmarks();
    std::multiset<std::string> paths;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto record = rows[i].objectAs<HVFileListModel>();
        ASSERT_TRUE(record);
        // The rows follow the server's stored order, so the i-th row matches the i-th stored
        // bookmark.
        EXPECT_EQ(record->bookmarkId(), std::to_string(stored[i].id));
        EXPECT_EQ(record->neid(), stored[i].neid);
        EXPECT_EQ(record->pathType(), "self");
        EXPECT_FALSE(record->isDir());
        // notes.txt is created in round one, skipped in round two and either created or refused in
        // round three, so it appears at least once. The other two files appear at least twice.
        paths.insert(record->fileName().value_or(""));
    }
    // Which creation the server refused in the last round depends on arrival.
    EXPECT_GE(paths.count("/Documents/notes.txt"), 1u);
    EXPECT_GE(paths.count("/Documents/report.pdf"), 2u);
    EXPECT_GE(paths.count("/readme.txt"), 2u);
    auto sent = requestsTo("/v2/user/bookmark/list");
    ASSERT_EQ(sent.size(), 1u);
    // The single list request uses the defaults, n "50" and p "0".
    EXPECT_EQ(sent[0].param("n"), "50");
    EXPECT_EQ(sent[0].param("p"), "0");
}

TEST_F(CommonListHandlers, AFavouriteWithoutSnapshotIsListedByItsTitleAndThePageIsPassedBack)
{
    bookmarks->addWithoutSnapshot("77");
    // Here "page" 10 becomes the request's n, and the answer carries a currentPageIndex, unlike
    // the left bar's call in the test above.
    HVUIApplication::shardStance()->onAction(2102, kit::Dict { { "index", 0 }, { "page", 10 } });
    ASSERT_TRUE(pumpUntil([&] { return controller->count("showMyCollectView:") == 1; }));
    const kit::Value data = controller->last("showMyCollectView:");
    EXPECT_EQ(data["currentPageIndex"], kit::Value(0));
    auto record = data["TableViewData"][0].objectAs<HVFileListModel>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fileName(), "/untitled.txt");
    EXPECT_EQ(record->neid(), "77");
    // A bookmark without a snapshot gets no path type. Its neid comes from the stored bookmark.
    EXPECT_FALSE(record->pathType().has_value());
    EXPECT_EQ(requestsTo("/v2/user/bookmark/list")[0].param("n"), "10");
}

TEST_F(CommonListHandlers, RemovingOneFavouriteTakesTheLocalRowOnlyOnceTheServerHasRemovedIt)
{
    struct Case {
        const char* name;
        bool serverFails;
        bool answer;
        bool rowKept;
        const char* toast;
        int refreshes;
    };
    // On success, the row leaves the local favourites table, the answer is true and one refresh is
    // posted. When the server fails, the row stays, the answer is false and nothing is posted.
    const Case cases[] = {
        { "server removes it", false, true, false, "Cancelled collection", 1 },
        { "server fails", true, false, true, "Favorite Failed", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        auto record = serverRecord("/readme.txt");
        record->setBookmarkId(std::string("5"));
        record->setIs_bookmark(std::string("1"));
        auto table = HVMyCollectTableOperation::shardmyCollectTable();
        // The row is stored locally first, so its removal can be observed afterwards.
        ASSERT_TRUE(table->insertData(single(record)));
        if (c.serverFails)
            server.addFault({ .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/user/bookmark/delete", .status = 500 });
        int refreshes = 0;
        auto token = kit::NotificationCenter::defaultCenter().addObserver(kHVCollectRefreshNotification, [&](const kit::Notification&) { ++refreshes; });

        std::optional<kit::Value> answer;
        HVUIApplication::shardStance()->onAction("deleteCollect:", kit::Value(record), [&](const kit::Value& value) { answer = value; });
        EXPECT_FALSE(answer) << "the answer waits for the server";
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, kit::Value(c.answer));
        EXPECT_EQ(shown(c.toast), 1u);
        EXPECT_EQ(refreshes, c.refreshes);
        auto rows = table->queryData(single(record));
        EXPECT_EQ(rows && !rows->empty(), c.rowKept);
        // The delete request carries the record's bookmarkId, "5".
        EXPECT_EQ(requestsTo("/v2/user/bookmark/delete").back().param("id"), "5");
        // Whatever row is left is removed, so the next case starts from an empty table.
        table->deleteData(single(record));
        pumpUntil([&] { return shown(c.toast) == 0; }, 3);
    }
}

TEST_F(CommonListHandlers, RemovingSelectedFavouritesSendsTheirIdsAtOnceAndAnswersWithNullsForTheRest)
{
    auto a = serverRecord("/readme.txt");
    a->setBookmarkId(std::string("3"));
    a->setIs_bookmark(std::string("1"));
    auto notBookmarked = serverRecord("/Documents/notes.txt");
    notBookmarked->setBookmarkId(std::string("4"));
    notBookmarked->setIs_bookmark(std::string("0"));
    auto b = serverRecord("/Documents/report.pdf");
    b->setBookmarkId(std::string("9"));
    b->setIs_bookmark(std::string("1"));

    std::vector<kit::Value> answers;
    // One callback box receives every answer in order, so answers[i] belongs to the i-th call.
    auto block = kit::Value(std::make_shared<HVActionCallbackBox>([&](const kit::Value& value) { answers.push_back(value); }));
    auto app = HVUIApplication::shardStance();

    // Nothing to remove: answered at once, every key present and null.
    app->onAction(2114, kit::Dict { { "FileListModels", kit::Value(kit::Array { kit::Value(notBookmarked) }) }, { "callbackBlock", block } });
    ASSERT_EQ(answers.size(), 1u);
    for (const char* key : { "resp", "error", "result" }) {
        ASSERT_TRUE(answers[0].dict()->contains(key)) << key;
        EXPECT_TRUE(answers[0][key].isNull()) << key;
    }
    // No delete request goes out when no record is marked "1".
    EXPECT_TRUE(requestsTo("/v2/user/bookmark/delete").empty());

    app->onAction(2114, kit::Dict { { "FileListModels", kit::Value(kit::Array { kit::Value(a), kit::Value(notBookmarked), kit::Value(b) }) },
                            { "callbackBlock", block } });
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers[1]["error"].isNull());
    EXPECT_FALSE(answers[1]["resp"].isNull());
    auto sent = requestsTo("/v2/user/bookmark/delete");
    ASSERT_EQ(sent.size(), 1u);
    // The ids of the two marked records go in one request, joined by a comma, while the unmarked
    // record's id 4 is left out.
    EXPECT_EQ(sent[0].param("id"), "3,9");

    // With the server failing the delete, the answer carries an error and a null resp.
    server.addFault({ .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/user/bookmark/delete", .status = 500 });
    app->onAction(2114, kit::Dict { { "FileListModels", kit::Value(kit::Array { kit::Value(a) }) }, { "callbackBlock", block } });
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 3; }));
    EXPECT_FALSE(answers[2]["error"].isNull());
    EXPECT_TRUE(answers[2]["resp"].isNull());
}

TEST_F(CommonListHandlers, TheRecentListIsShownAtOnceThenCheckedRowByRowAgainstTheServer)
{
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> left; // rows of the notification
    };
    const Case cases[] = {
        { "empty table", {}, {} },
        { "one gone from the server", { "/readme.txt", "/gone.txt", "/Documents/notes.txt" }, { "/readme.txt", "/Documents/notes.txt" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->calls.clear();
        auto table = HVRecentSawTableOperation::shardRecentSawTable();
        for (const auto& path : c.paths) {
            auto record = HVFileListModel::create();
            record->setFileName(path);
            record->setPathType(std::string("self"));
            // Rows are stored at version "0", and the check is expected to bring them to the
            // server's "1".
            record->setFileVersion(std::string("0"));
            ASSERT_TRUE(table->insertData(single(record)));
        }
        std::optional<kit::Value> posted;
        auto token = kit::NotificationCenter::defaultCenter().addObserver(kHVCheckDataNotification,
            [&](const kit::Notification& notification) { posted = notification.object; });

        HVUIApplication::shardStance()->onAction(2101, {});
        // The stored rows are shown synchronously, before any server check.
        ASSERT_EQ(controller->count("showRecentSawView:"), 1u) << "the rows are shown before the check";
        const auto shownRows = controller->last("showRecentSawView:")["TableViewData"].arrayOrEmpty();
        ASSERT_EQ(shownRows.size(), c.paths.size());
        EXPECT_FALSE(posted);

        ASSERT_TRUE(pumpUntil([&] { return posted.has_value(); }));
        // The notification's "Type" is 2, and its "Data" holds only the rows still on the server.
        // /gone.txt has no node, so it is dropped.
        EXPECT_EQ((*posted)["Type"], kit::Value(2));
        std::vector<std::string> left;
        for (const auto& row : (*posted)["Data"].arrayOrEmpty()) {
            auto record = row.objectAs<HVFileListModel>();
            left.push_back(record->fileName().value_or(""));
            EXPECT_EQ(record->fileVersion(), "1") << "the stored version follows the server's";
        }
        EXPECT_EQ(left, c.left);
        // The records on screen were updated in place.
        for (const auto& row : shownRows) {
            auto record = row.objectAs<HVFileListModel>();
            // Only /gone.txt, which has no node on the server, is flagged as deleted.
            EXPECT_EQ(record->isDeleted(), record->fileName() == kit::Text("/gone.txt")) << *record->fileName();
        }
        table->deleteData(kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueAll } });
    }
}

TEST_F(CommonListHandlers, AddingOneFavouriteAnswersTheMarkedRecordOrTheError)
{
    struct Case {
        const char* name;
        bool serverFails;
    };
    for (const Case& c : { Case { "made", false }, Case { "refused", true } }) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        if (c.serverFails)
            server.addFault({ .kind = fake::Fault::Kind::Status, .method = "POST", .path = "/v2/user/bookmark/create", .status = 500 });
        auto record = serverRecord("/readme.txt");
        std::optional<kit::Value> answer;
        HVUIApplication::shardStance()->onAction("addMyCollect:", kit::Value(record), [&](const kit::Value& value) { answer = value; });
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        if (c.serverFails) {
            // When the server refuses, the answer is an ErrorInfo object and the record is not
            // marked.
            EXPECT_TRUE(answer->objectAs<ErrorInfo>()) << "an error object, told apart from a record by its type";
            EXPECT_FALSE(record->is_bookmark().has_value());
            continue;
        }
        EXPECT_EQ(answer->objectAs<HVFileListModel>(), record);
        // On success, the answer is the same record, marked "1" and given the id the server
        // created.
        EXPECT_EQ(record->is_bookmark(), "1");
        ASSERT_FALSE(bookmarks->bookmarks().empty());
        EXPECT_EQ(record->bookmarkId(), std::to_string(bookmarks->bookmarks().back().id));
    }
}

TEST_F(CommonListHandlers, ASeenFileIsStoredOnceAndTheLocalListsAreHandedOver)
{
    auto app = HVUIApplication::shardStance();
    auto seen = serverRecord("/readme.txt");
    auto folder = serverRecord("/Documents");
    // Each record is sent twice. The file yields one row and the folder none.
    for (int i = 0; i < 2; ++i) {
        app->onAction(2112, kit::Dict { { "FileListModels", kit::Value(kit::Array { kit::Value(seen) }) } });
        app->onAction(2112, kit::Dict { { "FileListModels", kit::Value(kit::Array { kit::Value(folder) }) } });
    }
    auto rows = HVRecentSawTableOperation::shardRecentSawTable()->queryData(kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueAll } });
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u) << "one row per file, none for a folder";
    EXPECT_EQ((*rows)[0].objectAs<HVFileListModel>()->fileName(), "/readme.txt");

    // Without a row in the favourites table a record counts as not collected.
    std::optional<kit::Value> none;
    // The answer comes back before onAction returns.
    app->onAction("hasNoCollects:", kit::Value(kit::Array { kit::Value(seen) }), [&](const kit::Value& value) { none = value; });
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, kit::Value(true));

    // 2103 hands over the offline list. With no offline rows, it is an empty array, not a missing
    // one.
    app->onAction(2103, {});
    ASSERT_EQ(controller->count("showOffLineView:"), 1u);
    EXPECT_TRUE(controller->last("showOffLineView:")["TableViewData"].arrayOrEmpty().empty());
    EXPECT_TRUE(controller->last("showOffLineView:")["TableViewData"].array()) << "an empty list, not a missing one";
}

// Answers of "deleteFolder:" and "deleteManyFolder:" reach the screen's operation.
class DeleteHandlers : public CommonListHandlers {
protected:
    void send(const char* name, const kit::Dict& params)
    {
        // Sends a named action whose answer is performed on the Recorder as "deleteAnswer:".
        HVUIApplication::shardStance()->onAction(name, kit::Value(params), controller, std::string("deleteAnswer:"));
    }
    // Lists the "ignore_share" flag of each batch delete in order, with "-" where the body has
    // none. {"-","true","true"}, for example, means a first try without the flag and two retries
    // with it.
    std::vector<std::string> ignoreShareSent() const
    {
        std::vector<std::string> flags;
        for (const auto& request : requestsTo("/v2/fileops/batch_delete")) {
            auto body = kit::parseJson(request.param("json").value_or("{}"));
            const kit::Value flag = body.ok() ? body.value()["ignore_share"] : kit::Value();
            flags.push_back(flag.isAbsent() ? "-" : kit::describe(flag));
        }
        return flags;
    }
    // The record is selected and given access mode `mask`. The default "127" is one the handlers
    // accept.
    std::shared_ptr<HVFileListModel> deletable(const std::string& path, const char* mask = "127")
    {
        auto record = serverRecord(path);
        record->setAccess_mode(std::string(mask));
        record->setIsSelected(true);
        return record;
    }
};

TEST_F(DeleteHandlers, ASelectionWithOneItemWithoutTheRightDeletesNothing)
{
    auto allowed = deletable("/readme.txt");
    // A mask of "63" is one the handlers refuse, as the expected alert shows.
    auto refused = deletable("/Documents/notes.txt", "63");
    send("deleteManyFolder:", kit::Dict { { "array", kit::Value(kit::Array { kit::Value(allowed), kit::Value(refused) }) } });
    ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
    auto alert = kit::ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), "Message");
    EXPECT_EQ(alert->message(), "You do not have permission to delete");
    settle();
    // One refused item stops the whole selection, so no request is sent and no answer is given.
    EXPECT_TRUE(requestsTo("/v2/fileops/batch_delete").empty());
    EXPECT_TRUE(controller->calls.empty());
    EXPECT_TRUE(server.state().node("self", "/readme.txt"));
}

TEST_F(DeleteHandlers, AConfirmationRequestAsksUntilTheUserDecides)
{
    struct Case {
        const char* name;
        const char* action;
        std::vector<const char*> buttons; // tapped at each question, in order
        std::vector<std::string> ignoreShare;
        std::optional<bool> answer; // nullopt: none
        bool deleted;
    };
    // Each 412 "share_confirm" reply asks the user. "determine" retries with ignore_share true,
    // and "cancel" stops. A single item that is cancelled gets no answer, while a cancelled
    // selection is answered false.
    const Case cases[] = {
        { "one item, asked twice", "deleteFolder:", { "determine", "determine" }, { "-", "true", "true" }, true, true },
        { "one item, cancelled", "deleteFolder:", { "cancel" }, { "-" }, std::nullopt, false },
        { "a selection, cancelled", "deleteManyFolder:", { "cancel" }, { "-" }, false, false },
        { "a selection, confirmed", "deleteManyFolder:", { "determine" }, { "-", "true" }, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearReceived();
        server.clearFaults();
        controller->calls.clear();
        server.state().addFile("self", "/victim.txt", 10);
        // `times` equals the number of taps, so the request after the last confirmation goes
        // through.
        server.addFault({ .kind = fake::Fault::Kind::Status, .method = "POST", .path = "/v2/fileops/batch_delete",
            .times = static_cast<int>(c.buttons.size()), .status = 412, .errorCode = "share_confirm" });
        auto record = deletable("/victim.txt");
        if (std::string(c.action) == "deleteFolder:")
            send(c.action, kit::Dict { { "model", kit::Value(record) } });
        else
            send(c.action, kit::Dict { { "array", kit::Value(kit::Array { kit::Value(record) }) }, { "share", false } });
        for (const char* button : c.buttons) {
            ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
            EXPECT_EQ(kit::ui::AlertView::visibleAlerts().back()->title(), "Message");
            ASSERT_TRUE(kit::testing::pressAlertButton(std::string_view(button)));
        }
        settle();
        EXPECT_EQ(ignoreShareSent(), c.ignoreShare);
        if (c.answer) {
            ASSERT_EQ(controller->count("deleteAnswer:"), 1u);
            EXPECT_EQ(controller->last("deleteAnswer:")["result"], kit::Value(*c.answer));
        } else {
            EXPECT_EQ(controller->count("deleteAnswer:"), 0u);
        }
        // The file is gone from the server exactly when the case expects a delete.
        EXPECT_EQ(!server.state().node("self", "/victim.txt"), c.deleted);
    }
}

TEST_F(DeleteHandlers, ARefusalAnswersNoAndShowsTheServersMessage)
{
    struct Case {
        const char* name;
        bool withErrorBody;
    };
    // A 403 with an error body and one without it both answer false and show a "Message" alert.
    for (const Case& c : { Case { "with an error object", true }, Case { "a bare failure status", false } }) {
        SCOPED_TRACE(c.name);
        controller->calls.clear();
        server.clearFaults();
        server.addFault({ .kind = fake::Fault::Kind::Status, .method = "POST", .path = "/v2/fileops/batch_delete", .status = 403,
            .withErrorBody = c.withErrorBody, .errorCode = "forbidden" });
        send("deleteFolder:", kit::Dict { { "model", kit::Value(deletable("/readme.txt")) } });
        ASSERT_TRUE(pumpUntil([&] { return controller->count("deleteAnswer:") == 1; }));
        EXPECT_EQ(controller->last("deleteAnswer:")["result"], kit::Value(false));
        ASSERT_FALSE(kit::ui::AlertView::visibleAlerts().empty());
        EXPECT_EQ(kit::ui::AlertView::visibleAlerts().back()->title(), "Message");
        kit::ui::AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0, false);
        // The refused file is still on the server.
        EXPECT_TRUE(server.state().node("self", "/readme.txt"));
    }
}

}
