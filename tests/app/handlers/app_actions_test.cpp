/*
 * Tests HVUIApplication's action dispatch once HVRegisterAppLayer has run. Numbered and named
 * actions go in through onAction, and their effects are read from recording screens, shared
 * instances in the class registry, HVAppSeams hooks, recorded animations and a fake server. The
 * fixture registers the transfer list under its shared-instance name. TearDown waits for
 * animations and for work left by closing screens, then removes handlers, resets the seams and
 * clears the registration, so one test's queued work cannot reach the next. AppSignIn adds a
 * seeded fake server, which the application finds through the "SEVERURL" user default, and a
 * manual clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "app/app_test_support.h"
#include "app/handlers/hv_screen_opening.h"
#include "app/life/app_delegate.h"
#include "app/life/app_registration.h"
#include "app/life/app_seams.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_base_view_controller.h"
#include "core/widgets/hv_popover_controller.h"
#include "engine/hv_transfer_manager.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/animation.h"
#include "kit/ui/application.h"
#include "kit/ui/window.h"
#include "store/hv_task_info.h"

namespace {

using app_test::RecordingScreen;

class AppActions : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        HVRegisterAppLayer();
        controller = HVUIApplication::shardStance();
        transferList = app_test::makeRecordingScreen("HVTransformView");
        app_test::registerSharedInstance("HVTransformView.transformViewInstance", transferList);
    }
    void TearDown() override
    {
        // Waits up to 2 seconds for running animations to end before the short pump below.
        kit::testing::pumpUntil([] { return kit::ui::Animation::pending() == 0; }, 2);
        kit::testing::pumpUntil([] { return false; }, 0.1); // screens closing finish their work
        // Handlers go before the seams are reset, so nothing this test installed can answer an
        // action of the next test.
        controller->removeAllHandlers();
        HVAppSeams::reset();
        // An empty factory drops the shared transfer list, and SetUp registers a new one for each
        // test.
        kit::ClassRegistry::registerClass("HVTransformView.transformViewInstance", {});
        KitTest::TearDown();
    }

    std::shared_ptr<HVUIApplication> controller;
    std::shared_ptr<RecordingScreen> transferList;
};

TEST_F(AppActions, CodesWithoutAHandlerDoNothing)
{
    auto main = app_test::makeRecordingScreen("HVMainViewController");
    auto detail = app_test::makeRecordingScreen("HVDetailViewController");
    auto leftView = kit::ui::makeView<app_test::RecordingView>();
    controller->mainViewController = main;
    controller->detailViewController = detail;
    controller->leftView = leftView;
    auto task = HVTaskInfo::create();
    task->direction = HVTransferDirectionPreview;
    const kit::Dict everything { { "HVTaskInfo", kit::Value(task) }, { "transferbadgevalue", "3" }, { "type", "0" },
        { "model", kit::Value(HVFileListModel::create()) }, { "path", "/a" }, { "view", kit::Value(transferList) } };

    // None of these codes has a handler. The parameters carry every key that the handled actions
    // read, so a handler that did run would leave a trace on one of the screens or on
    // currentPreviewTransferTask.
    for (int code : { 0, 1799, 1801, 1900, 1903, 1949, 1955, 2104, 2105, 2110, 2201, 2700, 2999, 3001, -1 }) {
        SCOPED_TRACE(code);
        controller->onAction(code, everything);
    }
    kit::testing::pumpUntil([] { return false; }, 0.05); // a queued add would run now
    EXPECT_TRUE(transferList->calls->empty());
    EXPECT_TRUE(main->calls->empty());
    EXPECT_TRUE(detail->calls->empty());
    EXPECT_TRUE(leftView->calls->empty());
    // No task was kept from "HVTaskInfo", as the transfer report 2701 would keep one.
    EXPECT_TRUE(controller->currentPreviewTransferTask.get().isAbsent());
}

TEST_F(AppActions, AddsReachTheTransferListWithOneLeadingSlash)
{
    auto record = HVFileListModel::create();
    struct Case {
        int code;
        kit::Value path;
        kit::Value type;
        const char* expectedPath; // nullptr: nothing added
        int operationType;
    };
    // In these cases, 1950 adds with operation type 1 whether or not "type" is given, while 1951
    // passes "type" through, reads a missing type as 0 and refuses "3". A missing path is refused.
    // The path gets one leading "/": one is dropped if present and one is put back, so "Docs" and
    // "/Docs" both give "/Docs", "//Docs" stays "//Docs", and "" gives "/".
    const std::vector<Case> cases = {
        { 1950, "/Docs", "1", "/Docs", 1 },
        { 1950, "Docs", {}, "/Docs", 1 },
        { 1950, "//Docs", "1", "//Docs", 1 }, // one "/" dropped, one put back
        { 1950, "", "1", "/", 1 },
        { 1951, "Docs/a.txt", "0", "/Docs/a.txt", 0 },
        { 1951, "Docs/a.txt", "8", "/Docs/a.txt", 8 },
        { 1951, "Docs/a.txt", "3", nullptr, 0 },
        { 1951, "Docs/a.txt", {}, "/Docs/a.txt", 0 }, // no type reads as 0
        { 1950, {}, "1", nullptr, 0 },                  // no destination: refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(kit::describe(c.path));
        // The transfer list's log is shared by every case, so it is emptied before each one.
        transferList->calls->clear();
        kit::Dict params { { "model", kit::Value(record) } };
        params.set("path", c.path);
        params.set("type", c.type);
        controller->onAction(c.code, params);
        // Uploads are queued to a later turn of the main loop; downloads go at once.
        if (c.code == 1950 && c.expectedPath) {
            EXPECT_TRUE(transferList->calls->empty());
        }
        // Waits up to 5 seconds when an add is expected. Otherwise it waits 0.05 seconds, enough
        // time for a queued upload to show up before the emptiness check below.
        kit::testing::pumpUntil([&] { return !transferList->calls->empty(); }, c.expectedPath ? 5 : 0.05);
        if (!c.expectedPath) {
            EXPECT_TRUE(transferList->calls->empty());
            continue;
        }
        ASSERT_EQ(transferList->calls->size(), 1u);
        const auto& args = transferList->calls->front().argument;
        EXPECT_EQ(transferList->calls->front().selector, "addToTransformModel:withPath:userOperType:");
        // The record arrives as the same object, compared by identity.
        EXPECT_EQ(args[0].object(), record);
        EXPECT_EQ(args[1], kit::Value(c.expectedPath));
        // The operation type arrives as an integer Value, not as the text sent under "type": "8",
        // for example, becomes 8.
        EXPECT_EQ(args[2], kit::Value(c.operationType));
    }
}

TEST_F(AppActions, PauseResumeAndDeleteGoToTheListThatSentThem)
{
    auto downloads = app_test::makeRecordingScreen("HVTransDownLoadViewController");
    auto stranger = app_test::makeRecordingScreen("HVFileListViewController");
    struct Case {
        int code;
        std::shared_ptr<RecordingScreen> sender;
        std::shared_ptr<RecordingScreen> receiver; // nullptr: nobody
        const char* selector;
    };
    // Actions 1952 to 1954 reach the screen under "view" when it is one of the two transfer list
    // classes used here. A file list sender, or no sender at all, reaches nobody.
    const std::vector<Case> cases = {
        { 1952, transferList, transferList, "transTaskPauseData:" },
        { 1953, transferList, transferList, "transTaskStartData:" },
        { 1954, downloads, downloads, "transTaskDeleateData:" },
        { 1952, stranger, nullptr, nullptr },
        { 1953, nullptr, nullptr, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        for (auto& screen : { transferList, downloads, stranger })
            screen->calls->clear();
        kit::Dict params { { "dataArray", kit::Array { "row" } } };
        if (c.sender)
            params.set("view", kit::Value(c.sender));
        controller->onAction(c.code, params);
        for (auto& screen : { transferList, downloads, stranger }) {
            if (screen != c.receiver) {
                EXPECT_TRUE(screen->calls->empty()) << screen->className();
                continue;
            }
            ASSERT_EQ(screen->calls->size(), 1u);
            EXPECT_EQ(screen->calls->front().selector, c.selector);
            // The whole parameter dictionary, "view" included, is passed on unchanged.
            EXPECT_EQ(screen->calls->front().argument, kit::Value(params));
        }
    }
}

TEST_F(AppActions, TransferReportsFanOutAndKeepACopyOfTheTask)
{
    auto detail = app_test::makeRecordingScreen("HVDetailViewController");
    controller->detailViewController = detail;
    std::vector<kit::Value> observed;
    // Every change of the kept task is collected, so each case can check that a report made
    // exactly one change.
    auto observation = controller->currentPreviewTransferTask.observe(
        [&](const kit::Value&, const kit::Value& newValue) { observed.push_back(newValue); });

    struct Case {
        const char* name;
        HVTransferDirection direction;
        bool originalImage;
        bool hasTask;
        std::vector<std::string> detailSelectors;
    };
    // A preview report goes to previewDownloadProgressChanged: whether or not the image is full
    // size. A full-size download goes to downloadOriginalImageProgressChanged:. A plain download
    // reaches only the transfer list.
    const std::vector<Case> cases = {
        { "preview", HVTransferDirectionPreview, false, true, { "previewDownloadProgressChanged:" } },
        { "preview of a full-size image", HVTransferDirectionPreview, true, true, { "previewDownloadProgressChanged:" } },
        { "full-size image", HVTransferDirectionDownload, true, true, { "downloadOriginalImageProgressChanged:" } },
        { "download", HVTransferDirectionDownload, false, true, {} },
        { "no task", HVTransferDirectionDownload, false, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transferList->calls->clear();
        detail->calls->clear();
        observed.clear();
        auto before = controller->currentPreviewTransferTask.get();
        auto task = HVTaskInfo::create();
        task->direction = c.direction;
        task->isOriginalImage = c.originalImage;
        task->taskId = std::string(c.name);
        kit::Dict params;
        if (c.hasTask)
            params.set("HVTaskInfo", kit::Value(task));

        // Report 2701 reaches the transfer list with transChange: even when no task is given.
        controller->onAction(2701, params);

        EXPECT_EQ(transferList->selectorsCalled(), std::vector<std::string> { "transChange:" });
        EXPECT_EQ(detail->selectorsCalled(), c.detailSelectors);
        auto current = controller->currentPreviewTransferTask.get();
        // Without "HVTaskInfo", the kept task stays the object it was before, and the observer is
        // not called.
        if (!c.hasTask) {
            EXPECT_EQ(current.object(), before.object());
            EXPECT_TRUE(observed.empty());
            continue;
        }
        auto kept = current.objectAs<HVTaskInfo>();
        ASSERT_TRUE(kept);
        EXPECT_NE(kept, task); // a copy: later changes of the engine's record do not leak in
        EXPECT_EQ(kept->taskId, task->taskId);
        EXPECT_EQ(observed.size(), 1u);
    }
}

TEST_F(AppActions, BadgeAndSideBarReachTheirScreens)
{
    auto main = app_test::makeRecordingScreen("HVMainViewController");
    auto leftView = kit::ui::makeView<app_test::RecordingView>();
    controller->mainViewController = main;
    controller->leftView = leftView;

    // Badge values reach the main screen as integers, zero included.
    controller->setTransferBadgeValue(0);
    controller->setTransferBadgeValue(12);
    ASSERT_EQ(main->calls->size(), 2u);
    EXPECT_EQ((*main->calls)[0].argument, kit::Value(0));
    EXPECT_EQ((*main->calls)[1].argument, kit::Value(12));

    kit::Dict push { { "pathType", "ent" }, { "isPush", true }, { "pushEntry", "entry" } };
    // Action 1800 hands its whole dictionary to the side bar's loadingRootData:.
    controller->onAction(1800, push);
    ASSERT_EQ(leftView->calls->size(), 1u);
    EXPECT_EQ(leftView->calls->front().argument, kit::Value(push));

    // Without the screens the same actions do nothing.
    main.reset();
    leftView.reset();
    controller->setTransferBadgeValue(1);
    controller->onAction(1800, push);
}

TEST_F(AppActions, SignOutPutsANewSignInScreenAtTheRootAndClearsTheSession)
{
    auto made = app_test::registerSignInScreen();
    int cleared = 0;
    // The seam counts session clears, so the test can check that sign-out clears the session
    // exactly once.
    HVAppSeams::shared().clearUserSession = [&] { ++cleared; };
    auto window = kit::ui::Window::create();
    window->makeKeyAndVisible();
    auto mainWindow = app_test::makeRecordingScreen("HVMainViewController");
    window->setRootViewController(mainWindow);
    // The old root gets a scaled transform so the test can see it carried to the new sign-in
    // screen. clearRecorded then leaves only the animations made by the sign-out.
    mainWindow->view()->layer().transform.m[0] = 0.5;
    kit::ui::Animation::clearRecorded();

    // 2203 is the sign-out action, sent here with no parameters.
    controller->onAction(2203, {});

    ASSERT_EQ(made->size(), 1u);
    auto signIn = made->front();
    EXPECT_EQ(window->rootViewController(), signIn);
    EXPECT_EQ(signIn->selectorsCalled(), std::vector<std::string> { "setIsExit:" });
    EXPECT_EQ(signIn->calls->front().argument, kit::Value(true));
    // The old root's 0.5 scale is expected on the new root's layer.
    EXPECT_EQ(signIn->view()->layer().transform.m[0], 0.5);
    EXPECT_FALSE(mainWindow->isViewLoaded()); // the old root let its view go
    auto animations = kit::ui::Animation::recorded();
    ASSERT_FALSE(animations.empty());
    // The root swap is animated over 0.618 seconds with a curl-down transition.
    EXPECT_EQ(animations.back().duration, 0.618);
    EXPECT_EQ(animations.back().options & kit::ui::AnimationOption::TransitionMask, kit::ui::AnimationOption::TransitionCurlDown);
    EXPECT_EQ(cleared, 1);
    // Dropping the sign-in factory keeps later tests from building recording sign-in screens.
    kit::ClassRegistry::registerClass("HVLoginViewController", {});
}

// A screen opened by name that answers its opener as soon as its view loads.
class AnsweringScreen : public HVBaseViewController {
public:
    std::string className() const override { return "AnsweringScreen"; }
    // Keeps the opener's parameters so they can be echoed back once the view loads.
    void OnNavigateFrom(const kit::Dict& params) override { m_params = params; }
    void viewDidLoad() override
    {
        HVBaseViewController::viewDidLoad();
        kit::Dict answer { { "echo", kit::Value(m_params) } };
        // A parent block, when one was given, receives the answer. Otherwise the answer goes
        // through the parent's function form.
        if (ParentBlock())
            CallParentViewControllerBlock(answer);
        else
            CallParentViewControllerFunction(answer);
    }

private:
    kit::Dict m_params;
};

// An opener that takes an answer by selector.
class Opener : public kit::ui::ViewController {
public:
    std::string className() const override { return "Opener"; }
    const kit::SelectorTable& selectors() const override
    {
        // answered: stores the answer and notes which thread it arrived on.
        static const kit::SelectorTable table(&ViewController::selectors(),
            { { "answered:", [](kit::Object& self, const kit::Value& answer) {
                   auto& opener = static_cast<Opener&>(self);
                   opener.answer = answer;
                   opener.onMainThread = kit::RunLoop::isMainThread();
                   return kit::Value();
               } } });
        return table;
    }
    kit::Value answer;
    bool onMainThread { false };
};

TEST_F(AppActions, AScreenOpenedByNameFromAnotherThreadAnswersOnTheMainThread)
{
    kit::ui::registerControllerClass<AnsweringScreen>("AnsweringScreen");
    auto window = kit::ui::Window::create();
    window->makeKeyAndVisible();
    auto opener = kit::ui::makeController<Opener>();
    window->setRootViewController(opener);
    auto main = app_test::makeRecordingScreen("HVMainViewController");
    main->view()->setFrame({ 0, 0, 1024, 768 });
    controller->mainViewController = main;
    // Each named action maps to one presentation: openCentred: shows a centred popover, and
    // openModal: a modal in the current context.
    controller->setNamedActionHandler("openCentred:", [](const kit::Dict& request) {
        HVScreenOpening::openScreen(request, HVScreenOpening::Presentation::CentredPopover);
    });
    controller->setNamedActionHandler("openModal:", [](const kit::Dict& request) {
        HVScreenOpening::openScreen(request, HVScreenOpening::Presentation::ModalCurrentContext);
    });

    // The block form, sent from a worker thread.
    std::atomic<bool> blockOnMain { false };
    std::atomic<bool> answered { false };
    kit::Value blockAnswer;
    // The action is sent from another thread, and that thread is joined before any pumping.
    // Main-thread work can therefore only be queued, and the answer has to come through the main
    // loop.
    std::thread sender([&] {
        controller->onAction("openCentred:", kit::Dict { { "title", "T" } }, kit::Text("AnsweringScreen"),
            kit::Text("AnsweringScreen"), opener, HVActionCallback([&](const kit::Value& answer) {
                blockOnMain = kit::RunLoop::isMainThread();
                blockAnswer = answer;
                answered = true;
            }));
    });
    sender.join();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answered.load(); }));
    EXPECT_TRUE(blockOnMain);
    // The answer echoes the dictionary the screen was opened with.
    EXPECT_EQ(blockAnswer["echo"], kit::Value(kit::Dict { { "title", "T" } }));
    auto popover = HVPopoverController::popoverController();
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->contentViewController()->className(), "AnsweringScreen");

    // The operation form: the answer is performed on the opener.
    std::thread second([&] {
        // Passing a selector text after the opener, instead of an HVActionCallback, makes the
        // answer be performed on the opener.
        controller->onAction("openModal:", kit::Dict { { "n", 1 } }, kit::Text("AnsweringScreen"), kit::Text("AnsweringScreen"),
            opener, kit::Text("answered:"));
    });
    second.join();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return opener->answer.hasValue(); }));
    EXPECT_TRUE(opener->onMainThread);
    EXPECT_EQ(opener->answer["echo"], kit::Value(kit::Dict { { "n", 1 } }));
    EXPECT_EQ(opener->presentedViewController()->className(), "AnsweringScreen");
    EXPECT_EQ(opener->presentedViewController()->modalPresentationStyle(), kit::ui::ModalPresentationStyle::CurrentContext);

    // A class nobody registered opens nothing.
    EXPECT_EQ(HVScreenOpening::openScreen(kit::Dict { { "viewControllerName", "Missing" } },
                  HVScreenOpening::Presentation::CentredPopover),
        nullptr);
    // Closes both presentations and waits until the opener has none left, so they are not still
    // closing during TearDown.
    popover->dismissPopoverAnimated(false);
    opener->dismissViewController(false);
    kit::testing::pumpUntil([&] { return !opener->presentedViewController(); });
    kit::ClassRegistry::registerClass("AnsweringScreen", {});
}

class AppSignIn : public AppActions {
protected:
    void SetUp() override
    {
        AppActions::SetUp();
        useManualClock(); // the pause after a sign-in costs no time
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
        // The application reads its server address from the "SEVERURL" user default, so sign-in
        // goes to the fake server.
        kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(m_server.baseUrl()));
    }
    void TearDown() override
    {
        kit::testing::pumpUntil([] { return false; }, 0.1);
        // Alerts left open, such as those from a refused sign-in, are closed before the server
        // stops.
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        // Idle connections are closed before the server stops, so none is carried into the next
        // test.
        kit::net::closeIdleConnections();
        m_server.stop();
        AppActions::TearDown();
    }
    fake::FakeServer m_server;
};

TEST_F(AppSignIn, SignInAnswersTheScreenThatAsked)
{
    struct Case {
        const char* password;
        const char* answer;
    };
    // A wrong password is answered with "0" and the right one with "1", both as text, sent to the
    // screen given under "viewcontroller".
    for (const auto& c : { Case { "wrong", "0" }, Case { "demo123", "1" } }) {
        SCOPED_TRACE(c.password);
        auto screen = app_test::makeRecordingScreen("HVLoginViewController");
        controller->onAction(1901, kit::Dict { { "username", "demo" }, { "password", c.password }, { "loginrole", "self" },
                                       { "viewcontroller", kit::Value(screen) } });
        ASSERT_EQ(screen->selectorsCalled(), std::vector<std::string> { "loginResponse:" });
        EXPECT_EQ(screen->calls->front().argument, kit::Value(c.answer));
    }
    // After the loop, the facade holds the session from the successful sign-in and the fake
    // server's address.
    EXPECT_TRUE(HVNetWork::shardstance()->sessionid().has_value());
    EXPECT_EQ(HVNetWork::shardstance()->hostUrl(), kit::Text(m_server.baseUrl()));
    // The sign-in goes on to hand the transfer managers the server's parameters.
    EXPECT_TRUE(kit::testing::pumpUntil([] { return HVTransferManager::manager(0)->networkParam() != nullptr; }, 20));
}

}

namespace {

TEST_F(AppSignIn, SettingsPaneIsFilledFromLocalDataThenFromTheServerOnTheMainThread)
{
    auto pane = app_test::makeRecordingScreen("HVSettingsViewController");
    app_test::registerSharedInstance("HVSettingsViewController.settingsViewControllerInstance", pane);
    auto screen = app_test::makeRecordingScreen("HVLoginViewController");
    controller->onAction(1901, kit::Dict { { "username", "demo" }, { "password", "demo123" }, { "viewcontroller", kit::Value(screen) } });
    // Waits up to 20 seconds for the sign-in's follow-up work to finish, so 2202 runs against a
    // signed-in session.
    ASSERT_TRUE(kit::testing::pumpUntil([] { return HVTransferManager::manager(0)->networkParam() != nullptr; }, 20));

    // 2202 fills the settings pane from local data at once, then from the server's reply later.
    controller->onAction(2202, {});
    // Right after the call, only the local fill has happened.
    EXPECT_EQ(pane->selectorsCalled(), std::vector<std::string> { "InitSettingDataFromLocalData" });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return pane->calls->size() == 2; }, 20));
    const auto& fromServer = pane->calls->back();
    EXPECT_EQ(fromServer.selector, "InitSettingDataFromNetData:");
    // The server's reply reaches the pane on the main thread, even though it was fetched off it.
    EXPECT_TRUE(fromServer.onMainThread);
    auto reply = fromServer.argument.objectAs<SessionResponse>();
    ASSERT_TRUE(reply);
    // The reply is a SessionResponse with no errorInfo.
    EXPECT_EQ(reply->errorInfo, nullptr);
    kit::ClassRegistry::registerClass("HVSettingsViewController.settingsViewControllerInstance", {});
}

}
