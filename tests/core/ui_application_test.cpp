/*
 * Checks how HVUIApplication dispatches actions, by numeric code and by name, to handlers
 * registered on the instance shardStance returns. A code action runs its handler before onAction
 * returns. A named action builds a request dictionary whose keys depend on which arguments are
 * given. It then runs the handler at once or queues it on the main run loop. TearDown removes all
 * handlers because the instance is shared between tests.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/models/hv_ui_application.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/testing.h"

namespace {

class HVUIApplicationTest : public kit::testing::KitTest {
protected:
    void TearDown() override
    {
        HVUIApplication::shardStance()->removeAllHandlers();
        KitTest::TearDown();
    }
};

// Serves as the screen passed as callback target; only its class name is defined.
class Screen : public kit::Object {
public:
    std::string className() const override { return "TestScreen"; }
};

TEST_F(HVUIApplicationTest, ActionCodeRunsItsHandlerBeforeReturningAndUnknownCodesDoNothing)
{
    auto app = HVUIApplication::shardStance();
    ASSERT_EQ(app, HVUIApplication::shardStance());
    std::vector<std::pair<int, kit::Dict>> calls;
    app->setActionHandler(2001, [&](const kit::Dict& params) { calls.emplace_back(2001, params); });
    app->setActionHandler(2802, [&](const kit::Dict& params) { calls.emplace_back(2802, params); });

    app->onAction(2001, kit::Dict { { "page", "1" } });
    // Code 2104 has no handler, so the call is dropped and calls stays at two.
    app->onAction(2104, kit::Dict { { "ignored", "1" } });
    app->onAction(2802);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].second, (kit::Dict { { "page", "1" } }));
    EXPECT_EQ(calls[1].first, 2802);
    EXPECT_TRUE(calls[1].second.empty());

    // An empty handler unregisters code 2001, so the following onAction does nothing.
    app->setActionHandler(2001, {});
    app->onAction(2001, {});
    EXPECT_EQ(calls.size(), 2u);

    app->setActionHandler(3000, [&](const kit::Dict& params) { calls.emplace_back(3000, params); });
    // setTransferBadgeValue goes through code 3000 and passes the value as text under
    // "transferbadgevalue".
    app->setTransferBadgeValue(-3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].second, (kit::Dict { { "transferbadgevalue", "-3" } }));
}

TEST_F(HVUIApplicationTest, NamedActionFormsBuildTheirRequestAndWaitOnlyForCallbackForms)
{
    auto app = HVUIApplication::shardStance();
    std::vector<kit::Dict> requests;
    app->setNamedActionHandler("handle:", [&](const kit::Dict& request) {
        EXPECT_TRUE(kit::RunLoop::isMainThread());
        requests.push_back(request);
    });
    auto screen = std::make_shared<Screen>();
    kit::Value answered;
    HVActionCallback block = [&](const kit::Value& answer) { answered = answer; };

    struct Case {
        const char* form;
        std::function<void()> send;
        bool waits;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        { "operation", [&] { app->onAction("handle:", kit::Dict { { "a", "1" } }, screen, kit::Text("done:")); }, true,
            { "params", "callbackViewController", "callbackSelName" } },
        // The dictionary ends at the first absent value: no screen, so no selector either.
        { "operation without screen", [&] { app->onAction("handle:", kit::Dict {}, nullptr, kit::Text("done:")); }, true,
            { "params" } },
        { "screen with operation",
            [&] { app->onAction("handle:", kit::Value("p"), kit::Text("NameDialog"), kit::Text("NameDialog"), screen, kit::Text("done:")); },
            false, { "params", "viewControllerName", "viewNibName", "callbackViewController", "callbackSelName" } },
        { "block", [&] { app->onAction("handle:", kit::Value("p"), block); }, true, { "callbackBlock", "params" } },
        { "screen with block",
            [&] { app->onAction("handle:", kit::Value("p"), kit::Text("Page"), std::nullopt, screen, block); }, false,
            { "callbackBlock", "params", "viewControllerName" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        requests.clear();
        c.send();
        // When waits is true the handler ran before onAction returned. Otherwise the request is
        // queued and only appears once pumpUntil runs the main loop. The keys are compared in
        // order, so "callbackBlock" must come before "params" for block forms.
        EXPECT_EQ(requests.size(), c.waits ? 1u : 0u);
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return requests.size() == 1; }));
        EXPECT_EQ(requests[0].keys(), c.keys);
    }

    // A handler answers through the block it was handed.
    requests.clear();
    app->onAction("handle:", kit::Value("p"), block);
    ASSERT_EQ(requests.size(), 1u);
    // The request carries the block boxed as an object, and calling the box hands the answer on to
    // the block.
    auto box = requests[0]["callbackBlock"].objectAs<HVActionCallbackBox>();
    ASSERT_TRUE(box);
    box->call(kit::Dict { { "result", true } });
    EXPECT_EQ(answered, kit::Value(kit::Dict { { "result", true } }));

    EXPECT_TRUE(app->GetActionFromActionName("handle:"));
    EXPECT_FALSE(app->GetActionFromActionName("missing:"));
    app->onAction("missing:", kit::Value("p"), block); // nothing to run, nothing breaks
}

TEST_F(HVUIApplicationTest, NamedActionFromAnotherThreadRunsOnTheMainThreadAndWaits)
{
    auto app = HVUIApplication::shardStance();
    std::atomic<bool> ranOnMain { false };
    app->setNamedActionHandler("work:", [&](const kit::Dict&) { ranOnMain = kit::RunLoop::isMainThread(); });
    std::atomic<bool> returned { false };
    bool sawHandlerBeforeReturn = false;
    // The caller thread calls onAction off the main thread, and onAction waits until the handler
    // has run on the main thread, so ranOnMain is already true when it returns. The test thread
    // must pump the main run loop meanwhile, or the handler could not run.
    std::thread caller([&] {
        app->onAction("work:", kit::Value(), HVActionCallback([](const kit::Value&) {}));
        sawHandlerBeforeReturn = ranOnMain.load();
        returned = true;
    });
    EXPECT_TRUE(kit::testing::pumpUntil([&] { return returned.load(); }));
    caller.join();
    EXPECT_TRUE(sawHandlerBeforeReturn);
}

}
