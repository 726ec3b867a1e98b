/*
 * Tests the search handlers reached through the "Search:" and "NavigateToSearchPage:" actions,
 * against the logged-in fake server. search() passes the page and the callback selector
 * selfInitreponse:. The handler later calls that selector on the page with the server's
 * EntryResponse, or with "noNetWork" when reachability reports no connection. searches() filters
 * the server log to requests under /v2/search/. TearDown clears any forced reachability status so
 * that it cannot carry into later tests.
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
#include "kit/net/operation.h"
#include "kit/net/reachability.h"
#include "kit/testing/testing.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"
#include "test_support.h"

namespace {

using handlers_test::RecordingScreen;

class SearchHandlers : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        server.state().seedDemo();
        ASSERT_TRUE(server.start());
        auto signer = HVNewSeverApi::createWithServer(server.baseUrl(), server.baseUrl(), std::nullopt);
        auto reply = signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt);
        ASSERT_EQ(reply->errorInfo, nullptr);
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(server.baseUrl());
        facade->setFileHostUrl(server.baseUrl());
        facade->setSessionid(signer->sessionid);
        server.clearReceived();
        HVRegisterFileListHandlers();
    }
    void TearDown() override
    {
        kit::net::Reachability::setStatusForTesting(std::nullopt);
        handlers_test::resetController();
        kit::net::closeIdleConnections();
        server.stop();
        KitTest::TearDown();
    }

    static kit::Dict query(const char* path, const char* content)
    {
        return { { "pathtype", "self" }, { "path", path }, { "from", "" }, { "prefix_neid", "" }, { "name", "name" },
            { "content", content } };
    }
    static void search(const kit::Dict& params, const std::shared_ptr<RecordingScreen>& page)
    {
        HVUIApplication::shardStance()->onAction("Search:", kit::Value(params), page, kit::Text("selfInitreponse:"));
    }
    static std::vector<std::string> hitsOf(const kit::Value& answer)
    {
        std::vector<std::string> paths;
        auto reply = answer.objectAs<EntryResponse>();
        if (reply && reply->entry && reply->entry->entryArray) {
            for (const auto& entry : *reply->entry->entryArray)
                paths.push_back(entry->path.textOr());
        }
        return paths;
    }
    std::vector<fake::ReceivedRequest> searches() const
    {
        std::vector<fake::ReceivedRequest> found;
        for (auto& request : server.received()) {
            if (request.path.rfind("/v2/search/", 0) == 0)
                found.push_back(request);
        }
        return found;
    }

    fake::FakeServer server;
};

// The reply reaches the page as it came from the server, error information included. "REPORT"
// finds report.pdf, so the match ignores case. A missing folder answers with the error code
// nameentry_not_exist and no hits.
TEST_F(SearchHandlers, ASearchAnswersItsPageWithTheReplyAsItCame)
{
    struct Case {
        const char* name;
        const char* path;
        const char* content;
        std::vector<std::string> hits;
        const char* errorCode; // nullptr: a reply without an error
    };
    const Case cases[] = {
        { "hits below the folder", "/", "REPORT", { "/Documents/report.pdf" }, nullptr },
        { "no hits", "/Documents", "beach", {}, nullptr },
        { "a folder that is gone", "/Gone", "x", {}, "nameentry_not_exist" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearReceived();
        auto page = RecordingScreen::make("HVSearchFileViewController");
        search(query(c.path, c.content), page);
        EXPECT_TRUE(page->calls.empty()) << "the answer comes after the request returned";
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return page->count("selfInitreponse:") == 1; }));

        auto reply = page->lastArgument("selfInitreponse:").objectAs<EntryResponse>();
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(hitsOf(kit::Value(reply)), c.hits);
        if (c.errorCode) {
            ASSERT_NE(reply->errorInfo, nullptr);
            EXPECT_EQ(reply->errorInfo->code(), kit::Text(c.errorCode));
        } else {
            EXPECT_EQ(reply->errorInfo, nullptr);
        }
        auto sent = searches();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].param("query"), c.content);
        EXPECT_EQ(sent[0].param("orderby"), "name");
        EXPECT_EQ(sent[0].param("path_type"), "self");
    }
}

// Replies are delivered in the order they arrive, not the order the searches were sent. The held
// Documents reply therefore lands second, in calls[1].
TEST_F(SearchHandlers, TwoSearchesEachAnswerWithTheirOwnReplyAsTheyArrive)
{
    // The first query's reply is held back until the second one's has arrived.
    fake::Fault held;
    held.kind = fake::Fault::Kind::Hold;
    held.path = "/v2/search/nimbrel/Documents";
    server.addFault(held);

    auto page = RecordingScreen::make("HVSearchFileViewController");
    search(query("/Documents", "notes"), page);
    search(query("/Photos", "beach"), page);
    // Only the unheld Photos reply can arrive before the release. Waiting for one call first fixes
    // the order the test then checks.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return page->count("selfInitreponse:") == 1; }, 30));
    server.releaseHeld();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return page->count("selfInitreponse:") == 2; }, 30));

    ASSERT_EQ(page->calls.size(), 2u);
    EXPECT_TRUE(page->allOnMainThread());
    EXPECT_EQ(hitsOf(page->calls[0].argument), (std::vector<std::string> { "/Photos/beach.jpg" }));
    EXPECT_EQ(hitsOf(page->calls[1].argument), (std::vector<std::string> { "/Documents/notes.txt" }));
}

// With reachability forced to not reachable, no request reaches the server. The page still gets
// its answer, but only after the call has returned.
TEST_F(SearchHandlers, WithoutNetworkASearchAnswersNoNetWorkOnTheNextTurn)
{
    kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kNotReachable);
    auto page = RecordingScreen::make("HVSearchFileViewController");
    search(query("/", "report"), page);
    EXPECT_TRUE(page->calls.empty());
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !page->calls.empty(); }));

    EXPECT_EQ(page->selectorsCalled(), (std::vector<std::string> { "selfInitreponse:" }));
    EXPECT_EQ(page->lastArgument("selfInitreponse:"), kit::Value("noNetWork"));
    EXPECT_TRUE(searches().empty());
}

// The search page is created on a later turn and presented from the list inside a navigation
// controller. That controller shows over the current context with its bar hidden, 324 points wide
// and the full screen height. The opener and its selector must be set on the page before
// OnNavigateFrom: receives the parameters.
TEST_F(SearchHandlers, TheSearchPageOpensOverTheFileColumn)
{
    handlers_test::ScreenDoubles doubles({ "HVSearchFileViewController" });
    auto list = RecordingScreen::make("HVFileListViewController");
    const kit::Dict params { { "path", "/Documents" }, { "pathtype", "self" }, { "from", "" }, { "prefix_neid", "" } };

    HVUIApplication::shardStance()->onAction("NavigateToSearchPage:", kit::Value(params), kit::Text("HVSearchFileViewController"),
        kit::Text("HVSearchFileView"), list, kit::Text("HVsearchFileResult:"));
    EXPECT_TRUE(doubles.made.empty()) << "the page opens on a later turn";
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return list->presentedViewController() != nullptr; }));

    ASSERT_EQ(doubles.made.size(), 1u);
    auto page = doubles.made[0];
    auto navigation = std::dynamic_pointer_cast<kit::ui::NavigationController>(list->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<kit::ui::ViewController>> { page }));
    EXPECT_EQ(navigation->modalPresentationStyle(), kit::ui::ModalPresentationStyle::OverCurrentContext);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    const kit::Rect column(0, 0, 324, kit::ui::Screen::main().bounds().height());
    EXPECT_EQ(navigation->view()->frame(), column);
    // The page's frame is checked only after layout, because the navigation controller sizes its
    // child then.
    navigation->view()->layoutIfNeeded();
    EXPECT_EQ(page->view()->frame(), column) << "the page fills the column";
    EXPECT_EQ(page->nibName(), "HVSearchFileView");

    EXPECT_EQ(page->lastArgument("OnNavigateFrom:"), kit::Value(params));
    EXPECT_EQ(page->parentWhenNavigated, list) << "the opener is set before the parameters";
    EXPECT_EQ(page->parentSELWhenNavigated, kit::Text("HVsearchFileResult:"));
    EXPECT_EQ(page->ParentSEL(), kit::Text("HVsearchFileResult:"));

    // Dismisses the page and waits until nothing is presented and no work is queued, so no page is
    // still open when the next test starts.
    list->dismissViewController(false);
    auto& loop = kit::RunLoop::main();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !list->presentedViewController() && loop.pendingWorkCount() == 0; }));
}

}
