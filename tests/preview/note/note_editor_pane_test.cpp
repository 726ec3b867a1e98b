/*
 * Opens a note through the application's actions in the real preview pane and follows it until it
 * is saved on the fake server. SetUp points the network facade at that server, registers the
 * engine and preview handlers, and shows a window whose root is the detail view controller, so the
 * pane exists before the first action arrives. `open` sends action 2061 with the record, its
 * folder and a one-item image list, and the pane builds the note page view that `editor()` reads
 * back. The handler for action 2001 appends every parentpath it receives to `listings`, which the
 * test compares after the save.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/hv_net_work.h"
#include "app/handlers/hv_ui_application_engine.h"
#include "app/handlers/support.h"
#include "app/life/app_delegate.h"
#include "core/record/hv_file_list_model.h"
#include "engine/transfer_manager_test_support.h"
#include "kit/testing/screen_driver.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "kit/ui/window.h"
#include "preview/note/note_editor.h"
#include "preview/note/page_bridge.h"
#include "preview/pane/preview_pane.h"
#include "preview/preview_registration.h"

namespace {

using kit::testing::pumpUntil;

// The preview pane with the real note editor, over the engine and the fake server.
class NoteEditorInPane : public TransferManagerTest {
protected:
    void SetUp() override
    {
        TransferManagerTest::SetUp();
        // Both the API host and the file host go to the one fake server, with the session of the
        // test's engine parameters.
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(m_server.baseUrl());
        facade->setFileHostUrl(m_server.baseUrl());
        facade->setSessionid(m_param->sessionId());
        // These registrations come before the handlers below and before the controller, so the
        // preview actions find their handlers when the pane is built.
        HVTransferManagerInstallFacadeServices();
        HVRegisterEngineActions();
        HVHandlers::registerPreviewHandlers();
        HVRegisterPreviewLayer();
        auto app = HVUIApplication::shardStance();
        // Keeps every parentpath in order, so a duplicate or an unexpected folder shows up in the
        // final comparison.
        app->setActionHandler(2001, [this](const kit::Dict& params) { listings.push_back(params.get("parentpath").textOr()); });
        // Action 2112 gets a handler that does nothing, so it is answered without effect during
        // the test.
        app->setActionHandler(2112, [](const kit::Dict&) {});
        delegate = AppDelegate::create();
        kit::ui::Application::shared().setDelegate(delegate);
        window = kit::ui::Window::create();
        window->makeKeyAndVisible();
        // The controller is built by class and view name. The assertion stops the test if the cast
        // does not yield an HVDetailViewController.
        controller = std::dynamic_pointer_cast<HVDetailViewController>(kit::ui::makeController("HVDetailViewController", "HVDetailView"));
        ASSERT_TRUE(controller);
        window->setRootViewController(controller);
        // The preview handlers reach the pane through this field, so it must be set before the
        // first `open`.
        app->detailViewController = controller;
        pane = controller->detailView;
        ASSERT_TRUE(pane);
        // The folder both notes live in.
        m_server.state().addFolder("self", "/docs");
    }
    void TearDown() override
    {
        // Views go first and the delegate is detached before the engine is torn down. The handlers
        // are removed last, so none of them carries over into the next test.
        pane.reset();
        controller.reset();
        window.reset();
        kit::ui::Application::shared().setDelegate(nullptr);
        TransferManagerTest::TearDown();
        HVUIApplication::shardStance()->removeAllHandlers();
    }
    // Builds a listing row in the "self" space. The full path is used as its file name too.
    static std::shared_ptr<HVFileListModel> record(const std::string& path)
    {
        auto model = HVFileListModel::create();
        model->setFileName(path);
        model->setFilePath(path);
        model->setPathType(std::string("self"));
        model->setFrom(std::string(""));
        model->setAccess_mode(std::string("1111111"));
        return model;
    }
    // Sends the pane a request to preview `model` inside `folder`, with the model as its only
    // image.
    static void open(const std::shared_ptr<HVFileListModel>& model, const std::shared_ptr<HVFileListModel>& folder)
    {
        HVUIApplication::shardStance()->onAction(2061, kit::Dict { { "kDetailPreviewModel", kit::Value(model) },
                                                           { "parentModel", kit::Value(folder) }, { "isEnable", true },
                                                           { "kDetailPreviewImageModels", kit::Value(kit::Array { kit::Value(model) }) } });
    }
    // Returns null until the pane has made its note page view, or when that view is not a
    // NotePageView.
    std::shared_ptr<NotePageView> editor() const { return std::dynamic_pointer_cast<NotePageView>(pane->notePageView); }
    // Returns "" for a path the server does not hold. Otherwise it reads the node's whole size,
    // starting at offset 0.
    std::string serverText(const std::string& path)
    {
        auto node = m_server.state().node("self", path);
        if (!node)
            return {};
        std::string bytes(std::size_t(node->size), '\0');
        m_server.state().readContent(*node, 0, bytes.data(), bytes.size());
        return bytes;
    }

    std::shared_ptr<AppDelegate> delegate;
    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<HVDetailViewController> controller;
    std::shared_ptr<HVDetailView> pane;
    std::vector<std::string> listings;
};

// A note another user wrote: fetched, shown without its script, edited, and saved through the
// leave question when the user opens another file.
TEST_F(NoteEditorInPane, AnOpenedNoteIsEditedAndSavedWhenTheUserMovesOn)
{
    // The note on the server is what another client uploaded.
    std::string stored = "<head><script>steal()</script></head><body><div id=\"content\" contenteditable=\"true\">"
                         "<p onclick=\"steal()\">Agenda</p></div></body>";
    // The stored page is written to a spool file under the test home and uploaded from there.
    std::string spool = homePath() + "/spool";
    writeFile(spool, stored);
    // An empty refusal means the server accepted the put. Without it there is nothing to open.
    ASSERT_FALSE(m_server.state().putFile("self", "/docs/agenda.riradozuz", spool, "", "other").refusal.has_value());
    // A plain 10-byte file to switch to once the note has changes.
    m_server.state().addFile("self", "/docs/other.txt", 10);

    auto folder = record("/docs");
    auto note = record("/docs/agenda.riradozuz");
    note->setFileVersion(std::to_string(m_server.state().node("self", "/docs/agenda.riradozuz")->version)); // as its listing row has it
    open(note, folder);
    // Waits up to 30 for the editor to exist and for the bridge to report "Agenda" in the content
    // area.
    ASSERT_TRUE(pumpUntil([&] { return editor() && NotePageBridge::contentText(*editor()).find("Agenda") != std::string::npos; }, 30));
    auto shown = editor()->page().documentInnerHTML();
    // Neither the head script nor the onclick attribute may reach the shown page.
    EXPECT_EQ(shown.find("steal"), std::string::npos) << shown;
    EXPECT_FALSE(editor()->saveButton->isHidden());
    // The save button sits inside the pane's view tree, not in a separate window.
    EXPECT_TRUE(editor()->saveButton->isDescendantOf(*pane));

    // The typed text makes the note dirty, which enables saving.
    editor()->typeText(" and minutes");
    EXPECT_TRUE(editor()->saveButton->isEnabled());

    // Choosing another file while there are unsaved changes must raise the alert, not switch
    // files.
    open(record("/docs/other.txt"), folder);
    ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
    EXPECT_FALSE(editor()->isHidden()) << "the pane stays on the note while the question is open";
    EXPECT_TRUE(kit::testing::pressAlertButton(2)); // save
    // Waits for both an empty task list and the new text on the server. The text alone could
    // arrive while the editor still has a task running.
    ASSERT_TRUE(pumpUntil([&] { return editor()->taskArray.empty() && serverText("/docs/agenda.riradozuz").find("and minutes") != std::string::npos; }, 60));
    std::string saved = serverText("/docs/agenda.riradozuz");
    EXPECT_EQ(saved.find("steal"), std::string::npos) << saved;
    // The paragraph survives without its handler attribute.
    EXPECT_NE(saved.find("<p>Agenda</p>"), std::string::npos) << saved;
    // The save leads to exactly one listing request, for the note's folder.
    EXPECT_EQ(listings, std::vector<std::string> { "/docs" });
    // The question was answered: the next choice of a file goes through.
    EXPECT_TRUE(editor()->dispose());
}

}
