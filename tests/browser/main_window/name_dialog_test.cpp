/*
 * Tests the name dialog used for renaming, new folders, new text files and note names against a
 * fake file server. SetUp seeds the server, logs in as the demo user and points the shared network
 * facade at the server with that session. It then registers the dialog handlers and installs an
 * Opener as the main view controller to collect what the dialog reports. open() reaches the dialog
 * through the application's action dispatch, as the file list does, and waits for it in the shared
 * popover. openNote() presents a note dialog directly with the Opener as its delegate. The cases
 * check validation alerts, the requests sent to the server, and the result dictionaries or names
 * the Opener receives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_net_work.h"
#include "app/life/push_notifications.h"
#include "browser/main_window/name_dialog.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_base_view_controller.h"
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
#include "kit/ui/window.h"

namespace {

// Compared verbatim against the alert message, including its typographic quotes.
constexpr const char* kSpecialMessage = "File names can not contain any of the following characters /: *? \u201c<> | \u201d";
// Shown for every over-long name, whatever that mode's limit is.
constexpr const char* kLengthMessage = "Character can not be longer than 255 bytes.";

// The screen that opens the dialog and takes its result dictionaries.
class Opener final : public HVBaseViewController {
public:
    std::string className() const override { return "NameDialogOpener"; }
    const kit::SelectorTable& selectors() const override
    {
        // Built once and chained to the base table. "NewAndReNameFolderResult:" is the result
        // selector that open() passes, and it appends the result as a dictionary, empty for a
        // non-dictionary value. "confirmAction:" receives a note's name.
        static const kit::SelectorTable table(&HVBaseViewController::selectors(),
            { { "NewAndReNameFolderResult:",
                  [](kit::Object& self, const kit::Value& result) {
                      static_cast<Opener&>(self).results.push_back(result.dictOrEmpty());
                      return kit::Value();
                  } },
                { "confirmAction:", [](kit::Object& self, const kit::Value& name) {
                     static_cast<Opener&>(self).confirmedNames.push_back(name.textOr());
                     return kit::Value();
                 } } });
        return table;
    }
    std::vector<kit::Dict> results;
    std::vector<std::string> confirmedNames;
};

// pathType "self" matches the space the fake server's node lookups use below.
std::shared_ptr<HVFileListModel> item(const std::string& path, bool isDir)
{
    auto model = HVFileListModel::create();
    model->setFileName(path);
    model->setPathType(std::string("self"));
    model->setIsDir(isDir);
    return model;
}

class NameDialog : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        // Seeds the demo user and the /Documents tree the cases rename and create under.
        server.state().seedDemo();
        ASSERT_TRUE(server.start());
        auto signer = HVNewSeverApi::createWithServer(server.baseUrl(), server.baseUrl(), std::nullopt);
        auto reply = signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt);
        // A null errorInfo means the login succeeded and signer->sessionid holds a session.
        ASSERT_EQ(reply->errorInfo, nullptr);
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(server.baseUrl());
        facade->setFileHostUrl(server.baseUrl());
        // The dialog's requests go through this shared facade, so host and session must be set
        // before any dialog opens.
        facade->setSessionid(signer->sessionid);
        HVRegisterPushAndDialogs();
        HVRegisterNameDialog();
        opener = kit::ui::makeController<Opener>();
        window = kit::ui::Window::create();
        window->setRootViewController(opener);
        window->makeKeyAndVisible();
        // The dialog reports through the application, which is given the opener as its main
        // controller.
        HVUIApplication::shardStance()->mainViewController = opener;
        // Drops the login traffic, so checks such as server.received().empty() see only the
        // dialog's requests.
        server.clearReceived();
    }
    void TearDown() override
    {
        // Alerts from a failed case would otherwise outlive the test.
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
        HVPopoverController::Clear();
        // Lets pending network replies and queued work finish before handlers and controllers are
        // released.
        settle();
        HVUIApplication::shardStance()->removeAllHandlers();
        HVUIApplication::shardStance()->mainViewController.reset();
        window.reset();
        opener.reset();
        // Idle connections are closed before the server stops so none points at a stopped server.
        kit::net::closeIdleConnections();
        server.stop();
        KitTest::TearDown();
    }

    static bool settle()
    {
        auto& loop = kit::RunLoop::main();
        // Idle means no outside work, such as network requests, in flight and nothing queued on
        // the loop.
        return kit::testing::pumpUntil([&] { return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0; });
    }

    // Opens the dialog as the file list does, in the shared popover.
    std::shared_ptr<HVFileDialogViewController> open(int mode, const std::shared_ptr<HVFileListModel>& record)
    {
        kit::Dict params { { "fileListModel", kit::Value(record) }, { "folderType", mode } };
        // Any previous popover is closed and cleared so the dialog found below is the new one.
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
        HVPopoverController::Clear();
        // Only a rename (mode 0) is given the current name to prefill.
        if (mode == 0)
            params.set("fileName", kit::Value(record->fileName()));
        // Mode 2 uses the new-text action, and modes 0 and 1 the folder dialog action. The result
        // selector makes the dialog answer the opener.
        HVUIApplication::shardStance()->onAction(mode == 2 ? "displayNewText:" : "DisplayFolderDialog:", kit::Value(params),
            std::string("HVFileDialogViewController"), std::string("HVFileDialogView"), opener, std::string("NewAndReNameFolderResult:"));
        std::shared_ptr<HVFileDialogViewController> dialog;
        // The pump's result is ignored; on timeout dialog stays null and callers assert.
        kit::testing::pumpUntil([&] {
            dialog = std::dynamic_pointer_cast<HVFileDialogViewController>(HVPopoverController::popoverController()->contentViewController());
            return dialog != nullptr;
        });
        return dialog;
    }

    // A note-name dialog, presented by the opener with itself as delegate.
    std::shared_ptr<HVFileDialogViewController> openNote()
    {
        auto dialog = kit::ui::makeController<HVFileDialogViewController>(HVFileDialogViewController::kNibName);
        // Mode 3 is set through performed selectors because the note dialog does not go through
        // the action dispatch.
        dialog->perform("setFolderType:", kit::Value(3));
        dialog->perform("setDialogTitle:", kit::Value("New Note"));
        dialog->perform("setDialogContent:", kit::Value("note"));
        dialog->perform("setFileDialogViewDelegate:", kit::Value(std::static_pointer_cast<kit::Object>(opener)));
        opener->presentViewController(dialog, false);
        return dialog;
    }

    static void enter(const std::shared_ptr<HVFileDialogViewController>& dialog, const std::string& name)
    {
        // Cleared first so the prefilled name does not mix with the typed one.
        kit::testing::clearText(dialog->FileNameTextField);
        dialog->FileNameTextField->setText(name);
        ASSERT_TRUE(kit::testing::tap(dialog->confirmButton));
    }

    std::size_t moves() const
    {
        std::size_t n = 0;
        for (auto& request : server.received())
            n += request.path == "/v2/fileops/move";
        return n;
    }

    fake::FakeServer server;
    std::shared_ptr<Opener> opener;
    std::shared_ptr<kit::ui::Window> window;
};

// Validation runs before any request. Empty names ask for a folder or file name depending on the
// record, and most refusals offer cancel and determine. Length refusals and the empty note offer
// only determine. The limit is 255 bytes, so 256 is refused, and notes refuse 126 (125 is accepted
// further down).
TEST_F(NameDialog, EachModeRefusesEmptyIllegalAndTooLongNames)
{
    struct Case {
        const char* name;
        int mode;
        bool folder; // the record of a rename is a folder
        std::string typed;
        const char* message;
        std::vector<std::string> buttons;
    };
    const std::vector<std::string> two { "cancel", "determine" };
    const std::vector<std::string> one { "determine" };
    const std::string long256(256, 'x');
    const std::string long126(126, 'x');
    const Case cases[] = {
        { "new folder, empty", 1, true, "", "Please enter the folder name.", two },
        { "new folder, blanks only", 1, true, " \t ", "Please enter the folder name.", two },
        { "new folder, colon", 1, true, "a:b", kSpecialMessage, two },
        { "new folder, 256 long", 1, true, long256, kLengthMessage, one },
        { "rename folder, empty", 0, true, "", "Please enter the folder name.", two },
        { "rename file, empty", 0, false, "", "Please enter the file name", two },
        { "rename file, name ..", 0, false, "..", kSpecialMessage, two },
        { "rename file, name .", 0, false, ".", kSpecialMessage, two },
        { "rename file, pipe", 0, false, "a|b", kSpecialMessage, two },
        { "rename file, 256 long", 0, false, long256, kLengthMessage, one },
        { "new text, empty", 2, false, "", "Please enter the file name", two },
        { "new text, question mark", 2, false, "why?", kSpecialMessage, two },
        { "new text, 256 long", 2, false, long256, kLengthMessage, one },
        { "note, colon", 3, false, "a:b", kSpecialMessage, two },
        { "note, 126 long", 3, false, long126, kLengthMessage, one },
        { "note, empty", 3, false, "  ", "Please enter the file name", one },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Renames use either a file or a folder record; the other modes use /Documents as the
        // parent.
        auto record = c.mode == 0 ? item(c.folder ? "/Documents" : "/Documents/report.pdf", c.folder) : item("/Documents", true);
        auto dialog = c.mode == 3 ? openNote() : open(c.mode, record);
        ASSERT_NE(dialog, nullptr);
        enter(dialog, c.typed);
        settle();
        auto alerts = kit::ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), kit::Text("Message"));
        EXPECT_EQ(alerts[0]->message(), kit::Text(c.message));
        std::vector<std::string> buttons;
        for (long long i = 0; i < alerts[0]->numberOfButtons(); ++i)
            buttons.push_back(alerts[0]->buttonTitleAtIndex(i).value_or(""));
        EXPECT_EQ(buttons, c.buttons);
        alerts[0]->dismissWithClickedButtonIndex(0, false);
        // Nothing reaches the server, and the dialog neither answers nor closes.
        EXPECT_TRUE(server.received().empty());
        EXPECT_TRUE(opener->results.empty()) << "the dialog stays open";
        EXPECT_TRUE(opener->confirmedNames.empty());
        if (c.mode == 3)
            opener->dismissViewController(false);
    }
}

TEST_F(NameDialog, RenameKeepsTheExtensionAndAnUnchangedNameSendsNothing)
{
    auto record = item("/Documents/report.pdf", false);
    auto dialog = open(0, record);
    ASSERT_NE(dialog, nullptr);
    // The field shows only the stem "report"; the ".pdf" extension is added back on save, hence
    // summary.pdf below.
    EXPECT_EQ(dialog->FileNameTextField->text(), "report");
    EXPECT_EQ(dialog->TitleLabel->text(), kit::Text("Renaming files"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return dialog->FileNameTextField->isAllSelected(); }));

    ASSERT_TRUE(kit::testing::tap(dialog->confirmButton));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return opener->results.size() == 1; }));
    // Confirming the unchanged name sends no move but still answers with a RenameFolder result.
    EXPECT_EQ(moves(), 0u);
    EXPECT_EQ(opener->results[0].get("FolderActionCode"), kit::Value("RenameFolder"));

    enter(dialog, "summary");
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return opener->results.size() == 2; }));
    auto result = opener->results[1];
    EXPECT_EQ(result.get("ButtonType"), kit::Value("OK"));
    EXPECT_EQ(result.get("FolderActionCode"), kit::Value("RenameFolder"));
    EXPECT_EQ(result.get("Result"), kit::Value(true));
    EXPECT_EQ(result.get("ViewController").object(), dialog);
    EXPECT_TRUE(server.state().node("self", "/Documents/summary.pdf").has_value());
    EXPECT_FALSE(server.state().node("self", "/Documents/report.pdf").has_value());
}

TEST_F(NameDialog, RenamingASharedItemAsksAndSendsAgainIgnoringTheShare)
{
    // A shared folder makes the plain move request get refused.
    server.state().setShared("self", "/Documents", true);
    auto dialog = open(0, item("/Documents", true));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->FileNameTextField->text(), "Documents");
    enter(dialog, "Papers");
    ASSERT_TRUE(kit::testing::pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
    auto ask = kit::ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(ask->buttonTitleAtIndex(0), kit::Text("cancel"));
    EXPECT_EQ(ask->buttonTitleAtIndex(1), kit::Text("determine"));
    // The first move did not succeed and is not answered; the alert asks whether to go on.
    EXPECT_TRUE(opener->results.empty()) << "a refused rename is not answered";

    ASSERT_TRUE(ask->tapButton(1));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return opener->results.size() == 1; }));
    std::vector<std::string> sent;
    for (auto& request : server.received()) {
        if (request.path == "/v2/fileops/move")
            sent.push_back(request.param("ignore_share").value_or("") + " " + request.param("to_path").value_or(""));
    }
    // The same target is sent twice: first with ignore_share false, then, after "determine", with
    // true. The target is /Papers because /Documents sits at the root.
    EXPECT_EQ(sent, (std::vector<std::string> { "false /Papers", "true /Papers" }));
    EXPECT_TRUE(server.state().node("self", "/Papers").has_value());
}

TEST_F(NameDialog, NewFolderAnswersTheNewRecordAndCancelAnswersTheParent)
{
    auto parent = item("/Documents", true);
    auto dialog = open(1, parent);
    ASSERT_NE(dialog, nullptr);
    // The dialog prefills a default name, which confirming unchanged creates under the parent.
    const std::string defaultName = dialog->FileNameTextField->text();
    EXPECT_FALSE(defaultName.empty());
    ASSERT_TRUE(kit::testing::tap(dialog->confirmButton));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return opener->results.size() == 1; }));
    auto created = opener->results[0];
    EXPECT_EQ(created.get("FolderActionCode"), kit::Value("NewFolder"));
    auto record = created.get("FileListModel").objectAs<HVFileListModel>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->fileName(), kit::Text("/Documents/" + defaultName));
    EXPECT_TRUE(server.state().node("self", "/Documents/" + defaultName).has_value());

    auto again = open(1, parent);
    ASSERT_NE(again, nullptr);
    // 255 bytes is the limit, so this name is created and answered.
    enter(again, std::string(255, 'y')); // the longest name taken
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return opener->results.size() == 2; }));
    // The same dialog is cancelled afterwards and answers a third time.
    ASSERT_TRUE(kit::testing::tap(again->cancelButton));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return opener->results.size() == 3; }));
    auto cancelled = opener->results[2];
    // A cancel reports the values shown, with Result false.
    EXPECT_EQ(cancelled.get("ButtonType"), kit::Value("Cancle"));
    EXPECT_EQ(cancelled.get("FolderActionCode"), kit::Value("null"));
    EXPECT_EQ(cancelled.get("Result"), kit::Value(false));
}

}

namespace {

// The note's name is trimmed of surrounding blanks and tabs before it is passed on. A
// 125-character name plus padding passes the note limit. The name reaches confirmAction: only
// after the presented dialog has been dismissed, and no result dictionary is sent.
TEST_F(NameDialog, NoteNameGoesToTheDelegateOnceTheDialogHasClosed)
{
    auto dialog = openNote();
    EXPECT_EQ(dialog->TitleLabel->text(), kit::Text("New Note"));
    EXPECT_EQ(dialog->FileNameTextField->text(), "note");
    const std::string longest(125, 'n');
    enter(dialog, "  " + longest + "\t");
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !opener->confirmedNames.empty(); }));
    EXPECT_EQ(opener->confirmedNames, (std::vector<std::string> { longest }));
    EXPECT_EQ(opener->presentedViewController(), nullptr);
    EXPECT_TRUE(opener->results.empty()) << "a note's name is no result dictionary";
}

}
