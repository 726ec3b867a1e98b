/*
 * Tests the file-list handlers that the application's onAction reaches through actions 2001 to
 * 2004, against a fake server seeded with demo data and fifty extra files. Each test builds
 * RecordingScreen objects, which log every selector called on them with its argument and thread.
 * It sends a parameter dictionary, pumps the main run loop until the replies are handled, and then
 * checks both the recorded calls and the metadata requests the server received. SetUp logs in and
 * points the shared network facade at the server before it registers the handlers. TearDown resets
 * the controller, closes idle connections and stops the server.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "api/records/server_records.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"
#include "kit/ui/navigation_controller.h"
#include "test_support.h"

namespace {

using handlers_test::RecordingScreen;
using handlers_test::record;

class ListingHandlers : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        server.state().seedDemo();
        // Fifty files under /Big make three pages of twenty. Page 3 starts at offset 40 and holds
        // only f41 to f50, which is ten entries. The %02d padding keeps name order equal to number
        // order, so f09 sorts before f10.
        for (int i = 1; i <= 50; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/Big/f%02d.txt", i);
            server.state().addFile("self", name, 10);
        }
        // A fatal failure here skips the test body, so no case runs without a listening server.
        ASSERT_TRUE(server.start());
        auto signer = HVNewSeverApi::createWithServer(server.baseUrl(), server.baseUrl(), std::nullopt);
        // Logs in as the demo user to get a session id. A non-null errorInfo means later requests
        // would not be authenticated, so setup stops there.
        auto reply = signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt);
        ASSERT_EQ(reply->errorInfo, nullptr);
        // The handlers send through this shared facade, so both host URLs and the session must
        // point at the fake server before any action is sent.
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(server.baseUrl());
        facade->setFileHostUrl(server.baseUrl());
        facade->setSessionid(signer->sessionid);
        // Drops the login traffic so that listings() sees only requests the test itself caused.
        server.clearReceived();
        HVRegisterFileListHandlers();
    }
    void TearDown() override
    {
        handlers_test::resetController();
        kit::net::closeIdleConnections();
        server.stop();
        KitTest::TearDown();
    }

    // Action 2001 is the listing request that every listing test sends.
    static void send(const kit::Dict& params) { HVUIApplication::shardStance()->onAction(2001, params); }

    // Until every request sent is answered and its answer handled.
    static bool settle()
    {
        auto& loop = kit::RunLoop::main();
        return kit::testing::pumpUntil([&] { return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0; });
    }

    std::vector<fake::ReceivedRequest> listings() const
    {
        std::vector<fake::ReceivedRequest> found;
        for (auto& request : server.received()) {
            // rfind with position 0 tests only whether the path starts with the prefix, so this
            // keeps metadata listings and drops every other request.
            if (request.path.rfind("/v2/metadata/", 0) == 0)
                found.push_back(request);
        }
        return found;
    }

    // Returns an empty vector when the value is not an EntryResponse or has no entry or entry
    // array. Size assertions then fail cleanly instead of dereferencing null.
    static std::vector<std::string> pathsOf(const kit::Value& reply)
    {
        std::vector<std::string> paths;
        auto response = reply.objectAs<EntryResponse>();
        if (!response || !response->entry || !response->entry->entryArray)
            return paths;
        for (const auto& entry : *response->entry->entryArray)
            paths.push_back(entry->path.textOr());
        return paths;
    }

    fake::FakeServer server;
};

// The offset sent is (page − 1) × 20. For example, "3" gives 40, and number 2 gives 20. A missing
// page or page zero is treated as page 1 with offset 0, and the page used is reported back through
// setCurrentPageIndex:.
TEST_F(ListingHandlers, EachPageAsksForTwentyEntriesAtItsOffsetAndReachesItsList)
{
    struct Case {
        const char* name;
        kit::Value pageindex; // absent: not sent
        const char* offset;
        int page;
        std::size_t entries;
        const char* firstPath;
    };
    const Case cases[] = {
        { "first page", kit::Value("1"), "0", 1, 20, "/Big/f01.txt" },
        { "third page", kit::Value("3"), "40", 3, 10, "/Big/f41.txt" },
        { "page as a number", kit::Value(2), "20", 2, 20, "/Big/f21.txt" },
        // Without a page (or below the first) the first page is meant.
        { "no page", kit::Value(), "0", 1, 20, "/Big/f01.txt" },
        { "page zero", kit::Value("0"), "0", 1, 20, "/Big/f01.txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the server log and uses a fresh list, so counts of one refer to this
        // case only.
        server.clearReceived();
        auto list = RecordingScreen::make();
        kit::Dict params { { "pathtype", "self" }, { "parentpath", "/Big" }, { "orderby", "name" }, { "sortby", "asc" },
            { "filelistviewcontroller", kit::Value(list) } };
        params.set("pageindex", c.pageindex);
        send(params);
        EXPECT_TRUE(list->calls.empty()) << "the page is handed over later, not inside the request";
        // Pumps until the reply is handled, because the handler answers on a later turn of the
        // main loop.
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return list->count("reloadData:") == 1; }));

        // The page index must reach the list before reloadData:, and these must be the only two
        // calls.
        EXPECT_EQ(list->selectorsCalled(), (std::vector<std::string> { "setCurrentPageIndex:", "reloadData:" }));
        EXPECT_TRUE(list->allOnMainThread());
        EXPECT_EQ(list->lastArgument("setCurrentPageIndex:"), kit::Value(c.page));
        auto paths = pathsOf(list->lastArgument("reloadData:"));
        ASSERT_EQ(paths.size(), c.entries);
        EXPECT_EQ(paths.front(), c.firstPath);

        auto sent = listings();
        ASSERT_EQ(sent.size(), 1u);
        // The parent path /Big is appended as path segments after the fixed metadata prefix.
        EXPECT_EQ(sent[0].path, "/v2/metadata/nimbrel/Big");
        EXPECT_EQ(sent[0].param("offset"), c.offset);
        EXPECT_EQ(sent[0].param("limit"), "20");
        EXPECT_EQ(sent[0].param("orderby"), "name");
        EXPECT_EQ(sent[0].param("sort"), "asc");
        EXPECT_EQ(sent[0].param("path_type"), "self");
        EXPECT_EQ(sent[0].param("include_deleted"), "false");
        EXPECT_EQ(sent[0].param("list"), "true");
    }
}

// The front list shows /Documents. With source set to transfer, a request goes out only if the
// parent path matches that folder once repeated and trailing slashes are ignored. /Docs, a prefix
// of it, does not match. Without source, the request is sent whatever the folder.
TEST_F(ListingHandlers, AConditionalRequestGoesOutOnlyForTheFolderInFront)
{
    auto front = RecordingScreen::make();
    front->currentFolder = record("/Documents", true);
    HVUIApplication::shardStance()->fileListViewController = front;

    struct Case {
        const char* parentpath;
        bool conditional;
        bool sent;
    };
    const Case cases[] = {
        { "/Documents", true, true },
        { "/Documents/", true, true },
        { "//Documents//", true, true },
        { "/Photos", true, false },
        { "/Docs", true, false },
        { "/Photos", false, true },
    };
    std::vector<std::string> documents;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parentpath) + (c.conditional ? " with source" : " without source"));
        server.clearReceived();
        auto list = RecordingScreen::make();
        kit::Dict params { { "pathtype", "self" }, { "parentpath", c.parentpath }, { "pageindex", "1" },
            { "filelistviewcontroller", kit::Value(list) } };
        if (c.conditional)
            params.set("source", "transfer");
        send(params);
        ASSERT_TRUE(settle());

        EXPECT_EQ(listings().size(), c.sent ? 1u : 0u);
        EXPECT_EQ(list->count("reloadData:"), c.sent ? 1u : 0u);
        // Every variant that names Documents must return the same entries as the first one seen,
        // which shows that all slash forms reach the same folder.
        if (c.sent && std::string(c.parentpath).find("Documents") != std::string::npos) {
            auto paths = pathsOf(list->lastArgument("reloadData:"));
            if (documents.empty())
                documents = paths;
            EXPECT_FALSE(paths.empty());
            EXPECT_EQ(paths, documents) << "the same folder, however its path ends";
        }
    }
    // Each case names its own list, so the front list itself is never called.
    EXPECT_TRUE(front->calls.empty());
}

// Neither request names a list. Each reply must go to the list that was in front when its request
// was sent, even though the front list changes before either reply arrives.
TEST_F(ListingHandlers, EachReplyGoesToTheListInFrontWhenItsRequestWasMade)
{
    auto app = HVUIApplication::shardStance();
    auto first = RecordingScreen::make();
    auto second = RecordingScreen::make();
    app->fileListViewController = first;
    send({ { "pathtype", "self" }, { "parentpath", "/Documents" }, { "pageindex", "1" } });
    app->fileListViewController = second;
    send({ { "pathtype", "self" }, { "parentpath", "/Photos" }, { "pageindex", "1" } });
    ASSERT_TRUE(settle());

    ASSERT_EQ(first->count("reloadData:"), 1u);
    ASSERT_EQ(second->count("reloadData:"), 1u);
    EXPECT_EQ(pathsOf(first->lastArgument("reloadData:")), (std::vector<std::string> { "/Documents/notes.txt", "/Documents/report.pdf" }));
    EXPECT_EQ(pathsOf(second->lastArgument("reloadData:")), (std::vector<std::string> { "/Photos/beach.jpg" }));

    // With no list in front and none named, the request still goes out and its reply reaches nothing.
    app->fileListViewController.reset();
    server.clearReceived();
    send({ { "pathtype", "self" }, { "parentpath", "/Documents" }, { "pageindex", "1" } });
    ASSERT_TRUE(settle());
    EXPECT_EQ(listings().size(), 1u);
}

// A "for push" listing looks an entry up by neid. The request goes to the root path with
// include_deleted true and offset 0. If the entry is found, it is handed over as
// pushToDir:pushToEntry: with [true, entry]. An id the server does not know reaches the list as no
// call at all.
TEST_F(ListingHandlers, APushedEntryIsLookedUpByItsIdAndHandedToTheList)
{
    // A folder three levels deep, with one file in it, checks that the lookup does not depend on
    // depth.
    auto deep = server.state().addFolder("self", "/Projects/2026/Q4");
    server.state().addFile("self", "/Projects/2026/Q4/plan.txt", 10);

    struct Case {
        const char* name;
        std::string neid;
        const char* expectedPath; // nullptr: the list is told nothing
    };
    const Case cases[] = {
        { "three folders down", std::to_string(deep.neid), "/Projects/2026/Q4" },
        { "an id the server does not know", "987654", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearReceived();
        auto list = RecordingScreen::make();
        send({ { "pathtype", "self" }, { "parentpath", "for push" }, { "neid", c.neid }, { "pageindex", "1" },
            { "orderby", "mtime" }, { "sortby", "asc" }, { "filelistviewcontroller", kit::Value(list) } });
        ASSERT_TRUE(settle());

        auto sent = listings();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].path, "/v2/metadata/nimbrel/root");
        EXPECT_EQ(sent[0].param("path"), "for push");
        EXPECT_EQ(sent[0].param("neid"), c.neid);
        EXPECT_EQ(sent[0].param("include_deleted"), "true");
        EXPECT_EQ(sent[0].param("limit"), "20");
        EXPECT_EQ(sent[0].param("offset"), "0");
        EXPECT_EQ(sent[0].param("orderby"), "mtime");

        if (!c.expectedPath) {
            EXPECT_TRUE(list->calls.empty());
            continue;
        }
        ASSERT_EQ(list->selectorsCalled(), (std::vector<std::string> { "pushToDir:pushToEntry:" }));
        const kit::Array& arguments = list->lastArgument("pushToDir:pushToEntry:").arrayOrEmpty();
        ASSERT_EQ(arguments.size(), 2u);
        EXPECT_EQ(arguments[0], kit::Value(true));
        auto entry = arguments[1].objectAs<Entry>();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->path, kit::Value("/Projects/2026/Q4"));
        // The entry's neid must equal the id that was sent, compared as integers.
        EXPECT_EQ(kit::integerValue(entry->neid), std::stoll(c.neid));
    }
}

// Action 2002 always tells the master to show action view 0. It then gives the list, in this
// order, whether to auto-push, the entry to push to, and the index to show. isPush and index are
// accepted either as numbers and booleans or as text.
TEST_F(ListingHandlers, OpeningASpaceShowsTheFileColumnAndTellsTheListWhereToGo)
{
    auto app = HVUIApplication::shardStance();
    auto master = RecordingScreen::make();
    auto list = RecordingScreen::make();
    app->masterViewController = master;
    app->fileListViewController = list;
    auto entry = Entry::create();
    entry->path = "/Projects/2026";

    struct Case {
        const char* name;
        kit::Dict params;
        bool isPush;
        kit::Value pushEntry;
        int index;
    };
    const Case cases[] = {
        { "side-bar button", { { "index", "1" } }, false, kit::Value(), 1 },
        { "pushed entry", { { "index", "3" }, { "isPush", true }, { "pushEntry", kit::Value(entry) } }, true, kit::Value(entry), 3 },
        { "index as a number", { { "index", 2 }, { "isPush", "0" } }, false, kit::Value(), 2 },
        // The list falls back to the company space for any other index.
        { "unknown index", { { "index", "7" } }, false, kit::Value(), 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both recorders are cleared so that each case's call lists start empty.
        master->calls.clear();
        list->calls.clear();
        app->onAction(2002, c.params);
        EXPECT_EQ(master->selectorsCalled(), (std::vector<std::string> { "showActionViewByIndex:" }));
        EXPECT_EQ(master->lastArgument("showActionViewByIndex:"), kit::Value(0));
        EXPECT_EQ(list->selectorsCalled(), (std::vector<std::string> { "setIsAutoPush:", "setPushFinalEntry:", "showFileIndex:" }));
        EXPECT_EQ(list->lastArgument("setIsAutoPush:"), kit::Value(c.isPush));
        EXPECT_EQ(list->lastArgument("setPushFinalEntry:"), c.pushEntry);
        EXPECT_EQ(list->lastArgument("showFileIndex:"), kit::Value(c.index));
    }

    master->calls.clear();
    // An empty parameter dictionary must leave the master untouched.
    app->onAction(2002, {});
    EXPECT_TRUE(master->calls.empty()) << "a request without parameters does nothing";
}

// Action 2003 pushes a versions page onto the navigation stack that holds the given view
// controller, initialised with the file record. Action 2004 makes a version current on the
// versions page nearest the bottom of the front list's stack. doubles.made collects each page
// created of the named class, in creation order.
TEST_F(ListingHandlers, TheVersionsPageOpensOnTheFileListAndTheFirstOneMakesAVersionCurrent)
{
    handlers_test::ScreenDoubles doubles({ "HVRevisionsViewController" });
    auto app = HVUIApplication::shardStance();
    auto list = RecordingScreen::make("HVFileListViewController");
    // Wrapping the list in a navigation controller gives action 2003 a stack to push onto.
    auto navigation = kit::ui::NavigationController::create(list);
    app->fileListViewController = list;
    auto file = record("/Documents/report.pdf");
    auto version = record("/Documents/report.pdf");

    // Without a versions page on the front list's stack nothing is made current.
    app->onAction(2004, { { "model", kit::Value(version) } });
    EXPECT_TRUE(list->calls.empty());

    app->onAction(2003, { { "viewController", kit::Value(list) }, { "model", kit::Value(file) } });
    ASSERT_EQ(doubles.made.size(), 1u);
    auto page = doubles.made[0];
    EXPECT_EQ(navigation->topViewController(), page);
    EXPECT_EQ(page->selectorsCalled(), (std::vector<std::string> { "initWithFileModel:" }));
    EXPECT_EQ(page->lastArgument("initWithFileModel:"), kit::Value(file));

    // A second page above it: the one nearest the bottom of the stack is asked.
    app->onAction(2003, { { "viewController", kit::Value(page) }, { "model", kit::Value(file) } });
    ASSERT_EQ(doubles.made.size(), 2u);
    app->onAction(2004, { { "model", kit::Value(version) } });
    EXPECT_EQ(page->count("setCurrentVersion:"), 1u);
    EXPECT_EQ(page->lastArgument("setCurrentVersion:"), kit::Value(version));
    // The second, higher page must not be asked.
    EXPECT_EQ(doubles.made[1]->count("setCurrentVersion:"), 0u);
}

}
