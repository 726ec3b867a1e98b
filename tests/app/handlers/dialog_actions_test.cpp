/*
 * Tests two dialog actions sent through HVUIApplication's onAction against a fake server: renaming
 * a file record and showing the about popover. SetUp seeds the server with a /docs tree, logs in
 * through the signer API, and points the shared HVNetWork facade at the server with that session
 * id before registering the push and dialog handlers. TearDown dismisses any alerts and popovers
 * and waits for the main run loop to drain before stopping the server. Answers collects each
 * dictionary delivered to its ReceiveRenameNetResult: selector, so the rename test can wait for a
 * reply by counting them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_net_work.h"
#include "app/handlers/dialog_pages.h"
#include "app/life/push_notifications.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_popover_controller.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/net/operation.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/web_view.h"
#include "kit/ui/window.h"
#include "test_support.h"

namespace {

using handlers_test::RecordingScreen;

// Takes the answers of the rename and new-folder actions.
class Answers final : public HVBaseViewController {
public:
    std::string className() const override { return "DialogAnswers"; }
    const kit::SelectorTable& selectors() const override
    {
        // The table chains to the base controller's selectors, so inherited selectors still
        // resolve; as a function-local static it is built once and shared by every Answers
        // instance.
        static const kit::SelectorTable table(&HVBaseViewController::selectors(),
            { { "ReceiveRenameNetResult:", [](kit::Object& self, const kit::Value& answer) {
                   // dictOrEmpty still pushes an entry when the answer is not a dictionary, so the
                   // count rises once per reply.
                   static_cast<Answers&>(self).answers.push_back(answer.dictOrEmpty());
                   return kit::Value();
               } } });
        return table;
    }
    std::vector<kit::Dict> answers;
};

class DialogActions : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        server.state().seedDemo();
        // The three entries under /docs cover the rename cases: a file with an extension, a file
        // without one, and a folder whose name has a dot.
        server.state().addFolder("self", "/docs");
        server.state().addFile("self", "/docs/a.docx", 10);
        server.state().addFile("self", "/docs/plain", 10);
        server.state().addFolder("self", "/docs/f.old");
        ASSERT_TRUE(server.start());
        auto signer = HVNewSeverApi::createWithServer(server.baseUrl(), server.baseUrl(), std::nullopt);
        auto reply = signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt);
        ASSERT_EQ(reply->errorInfo, nullptr);
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(server.baseUrl());
        facade->setFileHostUrl(server.baseUrl());
        // The session id from this login is passed to the shared facade, so requests the actions
        // make through it carry the demo session.
        facade->setSessionid(signer->sessionid);
        HVRegisterPushAndDialogs();
        // Clearing here leaves only the test's own requests in received(), which the one-request
        // checks count.
        server.clearReceived();
    }
    void TearDown() override
    {
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
        HVPopoverController::Clear();
        auto& loop = kit::RunLoop::main();
        // Waiting until no external or queued work remains keeps late replies from arriving after
        // the controller reset and server stop below.
        kit::testing::pumpUntil([&] { return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0; });
        handlers_test::resetController();
        kit::net::closeIdleConnections();
        server.stop();
        KitTest::TearDown();
    }

    fake::FakeServer server;
};

TEST_F(DialogActions, RenameAddsTheOldExtensionToFilesOnly)
{
    struct Case {
        const char* name;
        const char* oldPath;
        bool isDir;
        const char* filename;
        const char* newPath;
    };
    // Example: old path /docs/a.docx with filename docs/b gives /docs/b.docx, with a leading slash
    // added and .docx carried over. The folder /docs/f.old gets no suffix, so it becomes /docs/b3.
    const Case cases[] = {
        { "file with an extension", "/docs/a.docx", false, "docs/b", "/docs/b.docx" },
        { "file without one", "/docs/plain", false, "docs/b2", "/docs/b2" },
        { "folder with a dot", "/docs/f.old", true, "docs/b3", "/docs/b3" },
    };
    auto screen = kit::ui::makeController<Answers>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so received()[0] is this case's rename request.
        server.clearReceived();
        auto record = handlers_test::record(c.oldPath, c.isDir);
        HVUIApplication::shardStance()->onAction("renameFileToNet:",
            kit::Value(kit::Dict { { "filename", c.filename }, { "fileListModel", kit::Value(record) } }), screen,
            std::string("ReceiveRenameNetResult:"));
        // The count is taken after onAction returns, so the wait below expects the answer to
        // arrive only while the loop is pumped.
        auto before = screen->answers.size();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return screen->answers.size() == before + 1; }));
        EXPECT_EQ(screen->answers.back().get("result"), kit::Value(true));
        ASSERT_EQ(server.received().size(), 1u);
        EXPECT_EQ(server.received()[0].param("from_path"), c.oldPath);
        EXPECT_EQ(server.received()[0].param("to_path"), c.newPath);
        EXPECT_EQ(server.received()[0].param("ignore_share"), "false");
        EXPECT_TRUE(server.state().node("self", c.newPath).has_value());
    }

    // Any refusal but the share confirmation is shown once and not answered.
    auto before = screen->answers.size();
    // /docs/gone.txt was never seeded, so the server refuses this rename.
    HVUIApplication::shardStance()->onAction("renameFileToNet:",
        kit::Value(kit::Dict { { "filename", "docs/b3" }, { "fileListModel", kit::Value(handlers_test::record("/docs/gone.txt")) } }),
        screen, std::string("ReceiveRenameNetResult:"));
    ASSERT_TRUE(kit::testing::pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
    auto alert = kit::ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->numberOfButtons(), 1);
    // The alert's only button dismisses it, and the screen receives no answer for this refusal.
    EXPECT_EQ(alert->buttonTitleAtIndex(0), kit::Text("determine"));
    EXPECT_EQ(screen->answers.size(), before);
}

TEST_F(DialogActions, AboutDialogShowsTheVersionAndOpensTheAgreement)
{
    auto window = kit::ui::Window::create();
    auto fileList = RecordingScreen::make("FileList");
    window->setRootViewController(fileList);
    window->makeKeyAndVisible();
    // The agreement page is checked as presented from this controller, so the application must
    // point at the on-screen file list.
    HVUIApplication::shardStance()->fileListViewController = fileList;

    kit::Dict params { { "view", kit::Value(fileList->view()) }, { "rect", kit::Value(kit::Rect(10, 10, 40, 40)) } };
    // The rect inside the file list's view anchors the popover that the about controller is shown
    // in.
    HVUIApplication::shardStance()->onAction("DisplayAboutDialog:", kit::Value(params), std::string("HVAboutDialogViewController"),
        std::string("HVAboutDialogView"), HVPopoverController::popoverController(), kit::Text());
    std::shared_ptr<HVAboutDialogViewController> about;
    ASSERT_TRUE(kit::testing::pumpUntil([&] {
        about = std::dynamic_pointer_cast<HVAboutDialogViewController>(HVPopoverController::popoverController()->contentViewController());
        return about != nullptr;
    }));
    const std::string build = kit::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").textOr();
    ASSERT_FALSE(build.empty());
    // The expected text is the localized "current version" string followed directly by the build
    // number, with no separator. The build must be nonempty so the prefix alone cannot satisfy the
    // check.
    EXPECT_EQ(about->VersionLabel->text(), kit::Text(HVUnity::getLocalizedString("current version") + build));
    EXPECT_EQ(about->protocolButton->layer().cornerRadius, 5);
    EXPECT_EQ(about->protocolButton->layer().borderWidth, 1);

    // Tapping the agreement button should close the popover and present a navigation controller
    // whose top page has a web view.
    ASSERT_TRUE(kit::testing::tap(about->protocolButton));
    std::shared_ptr<HVUserAgreeMentViewController> page;
    ASSERT_TRUE(kit::testing::pumpUntil([&] {
        auto navigation = std::dynamic_pointer_cast<kit::ui::NavigationController>(fileList->presentedViewController());
        page = navigation ? std::dynamic_pointer_cast<HVUserAgreeMentViewController>(navigation->topViewController()) : nullptr;
        return page != nullptr && page->webView;
    }));
    EXPECT_FALSE(HVPopoverController::popoverController()->isPopoverVisible()) << "the about dialog makes way";
    const std::string address = page->webView->url();
    EXPECT_EQ(address.rfind("https://", 0), 0u);
    EXPECT_TRUE(address.ends_with("/agreement.html"));
    ASSERT_TRUE(kit::testing::tap(page->closeButton));
    // The close button must dismiss the whole navigation controller, leaving nothing presented on
    // the file list.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return fileList->presentedViewController() == nullptr; }));
}

}
