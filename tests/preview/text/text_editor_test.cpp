/*
 * Tests the text editor viewer end to end. The areas covered are decoding file bytes, loading a
 * local copy, saving (writing the copy, queuing an upload on the real transfer engine, then asking
 * for a folder listing), failed writes, uploads and names, the leave-with-changes question,
 * selector-driven setup and layout. The TextEditor fixture builds the editor through
 * HVPreviewViewers, with a DetailStandIn pane whose top bar receives the save button. It forwards
 * each transfer report into currentPreviewTransferTask and records the listing requests made
 * through action 2001. Tests then drive the editor and pump the run loop until the server or the
 * listings answer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "engine/transfer_manager_test_support.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/text_values.h"
#include "kit/testing/faulty_file_system.h"
#include "kit/testing/screen_driver.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/animation.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/window.h"
#include "preview/pane/viewers.h"
#include "preview/text/text_editor.h"

namespace {

using kit::testing::pumpUntil;

// The preview pane's part: the top bar the editor puts its save button in.
class DetailStandIn : public kit::ui::ViewController {
public:
    std::string className() const override { return "HVDetailViewController"; }
    const kit::SelectorTable& selectors() const override
    {
        // Chained to ViewController's table so inherited selectors still resolve; the only
        // addition is viewTop, which returns the top bar view.
        static const kit::SelectorTable table(&ViewController::selectors(),
            { { "viewTop", [](kit::Object& self, const kit::Value&) { return kit::Value(static_cast<DetailStandIn&>(self).top); } } });
        return table;
    }
    // 64 points high; the editor's frame starts right below it in the layout test.
    std::shared_ptr<kit::ui::View> top = kit::ui::View::create(kit::Rect(0, 0, 630, 64));
};

// Every open for writing fails as a folder the user may not write to would.
class ReadOnlyFileSystem : public kit::FileSystemWrapper {
public:
    ReadOnlyFileSystem() : FileSystemWrapper(kit::FileSystem::real()) { }
    // Only opens with write set are refused, with error code 13; reads pass through to the real
    // file system, so the earlier copy stays readable.
    kit::Result<std::unique_ptr<kit::File>> open(const std::string& path, const kit::OpenOptions& options) override
    {
        if (options.write)
            return kit::makeError(kit::ErrorKind::PermissionDenied, 13, "permission denied");
        return target().open(path, options);
    }
};

// The editor over the real transfer engine and the fake server, signed in as "demo", with the
// controller's copy of every transfer report and the listings it is asked for.
class TextEditor : public TransferManagerTest {
protected:
    void SetUp() override
    {
        TransferManagerTest::SetUp();
        HVTransferManagerInstallFacadeServices();
        // Every test reads or saves under /a, so the fake server has that folder from the start.
        m_server.state().addFolder("self", "/a");
        auto app = HVUIApplication::shardStance();
        // Each transfer report is stored as a copy in currentPreviewTransferTask, the value the
        // editor reacts to when its upload ends (see OnlyItsOwnFinishedUploadEndsTheSave).
        m_onReport = [](const HVTaskInfo& record) {
            HVUIApplication::shardStance()->currentPreviewTransferTask.set(kit::Value(record.copy()));
        };
        // Action 2001 is where the editor's folder-listing request lands; each call's parameters
        // are kept so tests can compare them.
        app->setActionHandler(2001, [this](const kit::Dict& params) { listings.push_back(params); });
        detail = kit::ui::makeController<DetailStandIn>();
        // The editor's save button ends up in this controller's top bar, as the save test checks.
        app->detailViewController = detail;
        window = kit::ui::Window::create();
        window->addSubview(detail->top);
        window->makeKeyAndVisible();

        // Registers the viewer kind so make() below can build it; TearDown unregisters it.
        HVRegisterTextEditor();
        editor = std::dynamic_pointer_cast<HVNewTextView>(
            HVPreviewViewers::make(kHVViewerTextEditor, kit::Dict { { "textName", "ignored" }, { "pane", kit::Value(detail) } }));
        // dynamic_pointer_cast gives null if make returned nothing or another viewer type, and the
        // ASSERT then stops the test.
        ASSERT_TRUE(editor);
        window->addSubview(editor);
    }
    void TearDown() override
    {
        // Guarded because SetUp may have stopped at its ASSERT before an editor existed.
        if (editor)
            editor->removeFromSuperview();
        editor = nullptr;
        HVPreviewViewers::unregisterViewer(kHVViewerTextEditor);
        // Waits for pending animations, then pumps a short fixed while (the condition never holds)
        // so delayed work runs out before the base tears the engine down.
        pumpUntil([] { return kit::ui::Animation::pending() == 0; }, 3);
        pumpUntil([] { return false; }, 0.2);
        // Clears the listing handler and the last report so the next test's editor sees neither.
        HVUIApplication::shardStance()->setActionHandler(2001, {});
        HVUIApplication::shardStance()->currentPreviewTransferTask.set({});
        TransferManagerTest::TearDown();
    }

    static std::shared_ptr<HVFileListModel> record(const std::string& path, const std::string& space = "self")
    {
        auto model = HVFileListModel::create();
        model->setFileName(path);
        model->setFilePath(path);
        model->setPathType(space);
        model->setFrom(std::string(""));
        return model;
    }
    // As the pane starts a new text in `folder`.
    void startNewText(const std::shared_ptr<HVFileListModel>& folder, const std::string& name)
    {
        // A null file record with a parent folder is how a new file to be created in that folder
        // is set up.
        editor->fileListModel = nullptr;
        editor->parentModel = folder;
        editor->textTitle = name;
        // Empty and editable, so the typing a test does afterwards is the only change.
        editor->setText({});
        editor->setEditable(true);
    }
    std::string copyPath(const std::string& space, const std::string& path) const
    {
        // Local copies live under Documents/File/<space><path>, e.g. ("self", "/a/b.txt") gives
        // .../File/self/a/b.txt.
        return kit::AppHome::documents() + "/File/" + space + path;
    }
    bool toastShows(const std::string& key) const
    {
        // Looks the localized text up among views, so it finds a toast only while it is on screen.
        return kit::testing::findViewByText(HVUnity::getLocalizedString(key)) != nullptr;
    }
    // Both must hold: a spinner that animates while hidden does not count.
    bool indicatorTurns() { return editor->indicatorView()->isAnimating() && !editor->indicatorView()->isHidden(); }
    std::optional<std::string> commitParentRevision(const std::string& remote) const
    {
        // The commit request's path is the fixed prefix plus the remote path; when there were
        // several commits the last one is used, and nullopt means none was made.
        auto commits = receivedUnder("/v2/commit_chunked_upload/commit/nimbrel" + remote);
        if (commits.empty())
            return std::nullopt;
        return commits.back().param("parent_rev");
    }

    std::shared_ptr<DetailStandIn> detail;
    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<HVNewTextView> editor;
    std::vector<kit::Dict> listings;
};

TEST(TextDecoding, ReadsUnicodeAndTheChineseNationalEncodings)
{
    // Each case pairs input bytes with the expected UTF-8 text, or nullopt where decoding must
    // fail.
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> text;
    };
    const std::string chinese = "\xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf\x95"; // 中文测试 in UTF-8
    const std::vector<Case> cases = {
        { "empty", "", "" },
        { "ASCII", "plain words\n", "plain words\n" },
        { "UTF-8", "caf\xc3\xa9 " + chinese, "caf\xc3\xa9 " + chinese },
        { "UTF-8 with its mark", "\xef\xbb\xbf" + chinese, chinese },
        { "UTF-16LE with its mark", std::string("\xff\xfe\x2d\x4e\x87\x65", 6), "\xe4\xb8\xad\xe6\x96\x87" },
        { "UTF-16BE with its mark", std::string("\xfe\xff\x4e\x2d\x65\x87", 6), "\xe4\xb8\xad\xe6\x96\x87" },
        { "GB 18030 two-byte", "\xd6\xd0\xce\xc4\xb2\xe2\xca\xd4", chinese },
        // U+20000, a character only GB 18030's four-byte form carries, beside two-byte text.
        { "GB 18030 four-byte", "\x95\x32\x82\x36\xd6\xd0", "\xf0\xa0\x80\x80\xe4\xb8\xad" },
        { "nothing reads it", "\xff\xff\xff", std::nullopt },
        { "cut inside a character", "\xd6\xd0\xce", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empty input decodes to an empty string, not nullopt, so "could not decode" stays
        // distinct from "empty file".
        EXPECT_EQ(HVDecodeTextFile(c.bytes), c.text);
    }
}

TEST_F(TextEditor, ShowsAFileInItsEncodingOnceItIsOnTheDevice)
{
    auto file = record("/a/gb.txt");
    editor->fileListModel = file;
    editor->setText(std::string("earlier"));
    editor->textFinish(); // no local copy yet: the text stays
    EXPECT_EQ(editor->text(), "earlier");

    // Once a copy exists at the local path, textFinish reads it and decodes non-UTF-8 bytes to the
    // UTF-8 text checked below.
    ASSERT_TRUE(kit::FileSystem::current().createDirectories(copyPath("self", "/a"), 0700).ok());
    ASSERT_TRUE(kit::FileSystem::current().writeFileAtomically(copyPath("self", "/a/gb.txt"), "\xd6\xd0\xce\xc4").ok());
    editor->textFinish();
    EXPECT_EQ(editor->text(), "\xe4\xb8\xad\xe6\x96\x87");
    // Loading also sets the title from the record's name without its folder.
    EXPECT_EQ(editor->textTitle, std::string("gb.txt"));

    // Bytes no encoding reads leave the editor empty instead of keeping the previous text.
    ASSERT_TRUE(kit::FileSystem::current().writeFileAtomically(copyPath("self", "/a/gb.txt"), "\xff\xff\xff").ok());
    editor->textFinish();
    EXPECT_EQ(editor->text(), "");
}

TEST_F(TextEditor, SavingANewTextWritesItsCopyUploadsItAndListsItsFolder)
{
    auto folder = record("/a");
    // Set so the test can show that the folder's version is not sent as the new file's parent
    // revision.
    folder->setFileVersion(std::string("7"));
    startNewText(folder, "plan");
    const std::string text = "first line\n\xe4\xb8\xad\xe6\x96\x87";
    // typeText counts as a user edit, and that edit is what enables saving.
    kit::testing::typeText(editor, text);
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->saveButton()->superview(), detail->top);

    // The tap writes the local copy and queues the upload at once; with no file record, the task
    // id is stored on the folder record.
    ASSERT_TRUE(kit::testing::tap(editor->saveButton()));
    EXPECT_TRUE(indicatorTurns());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    ASSERT_TRUE(folder->fileTaskId());
    auto task = HVTransferManager::getTaskInfo(folder->fileTaskId());
    ASSERT_TRUE(task);
    EXPECT_EQ(task->path, std::string("/a/plan.txt"));
    EXPECT_EQ(task->localPath, copyPath("self", "/a/plan.txt"));
    EXPECT_EQ(EngineTest::readFile(copyPath("self", "/a/plan.txt")), text);

    // The listing request comes only after the upload finishes, so waiting for it waits for the
    // whole save.
    ASSERT_TRUE(pumpUntil([&] { return !listings.empty(); }, 30));
    EXPECT_FALSE(indicatorTurns());
    // The button stays disabled after success because nothing is unsaved.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    auto node = m_server.state().node("self", "/a/plan.txt");
    ASSERT_TRUE(node);
    // The server size equals the UTF-8 byte count, so the text went up unconverted.
    EXPECT_EQ(node->size, std::int64_t(text.size()));
    // A new file has no earlier revision; the folder's version is not sent as one.
    EXPECT_EQ(commitParentRevision("/a/plan.txt"), std::string(""));

    ASSERT_EQ(listings.size(), 1u);
    const kit::Dict expected { { "pathtype", "self" }, { "pageindex", "1" }, { "parentpath", "/a" }, { "orderby", "mtime" },
        { "sortby", "desc" }, { "from", "" } }; // no prefix_neid: the pair is left out, "from" still sent
    EXPECT_EQ(listings[0], expected);
    EXPECT_EQ(listings[0].keys(), expected.keys());
}

TEST_F(TextEditor, SavingAnExistingFileUploadsOverItsOwnRevision)
{
    auto node = m_server.state().addFile("self", "/a/b.txt", 10);
    auto file = record("/a/b.txt");
    // The record carries the server's version, which the upload must send as its parent revision.
    file->setFileVersion(std::to_string(node.version));
    editor->fileListModel = file;
    // With no parent model the existing file is saved in place, and the listing's folder comes
    // from the file's own path.
    editor->parentModel = nullptr;
    kit::testing::typeText(editor, "edited");

    ASSERT_TRUE(kit::testing::tap(editor->saveButton()));
    // Here the task id lands on the file record itself.
    ASSERT_TRUE(file->fileTaskId());
    EXPECT_EQ(EngineTest::readFile(copyPath("self", "/a/b.txt")), "edited");
    ASSERT_TRUE(pumpUntil([&] { return !listings.empty(); }, 30));
    EXPECT_EQ(commitParentRevision("/a/b.txt"), std::to_string(node.version));
    EXPECT_EQ(listings[0]["parentpath"], kit::Value("/a"));
}

TEST_F(TextEditor, AFailedWriteIsReportedUploadsNothingAndKeepsTheText)
{
    struct Case {
        const char* what;
        std::function<std::shared_ptr<kit::FileSystem>()> make;
    };
    const std::vector<Case> cases = {
        { "full disk", [] {
             auto files = std::make_shared<kit::testing::FaultyFileSystem>();
             // Room for only 3 bytes, fewer than the 9 of "new words", so the write cannot
             // complete.
             files->setSpaceLeft(3);
             return files;
         } },
        { "full folder", [] {
             auto files = std::make_shared<kit::testing::FaultyFileSystem>();
             // Renames fail, so a write that ends by renaming into place fails at its last step.
             files->failRenames(true);
             return files;
         } },
        { "read-only folder", [] { return std::make_shared<ReadOnlyFileSystem>(); } },
    };
    // An earlier copy of the text must survive a failed save whole.
    ASSERT_TRUE(kit::FileSystem::current().createDirectories(copyPath("self", "/a"), 0700).ok());
    ASSERT_TRUE(kit::FileSystem::current().writeFileAtomically(copyPath("self", "/a/plan.txt"), "saved before").ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startNewText(record("/a"), "plan");
        kit::testing::typeText(editor, "new words");
        {
            // The faulty file system is current only inside this block; the checks below read
            // through the real one again.
            kit::testing::ScopedFileSystem scoped(c.make());
            editor->saveNote();
        }
        EXPECT_TRUE(toastShows("Save failed"));
        EXPECT_EQ(editor->text(), "new words");
        EXPECT_TRUE(editor->saveButton()->isEnabled()) << "the changes are still unsaved";
        EXPECT_FALSE(indicatorTurns());
        // No task id on the folder record and an empty transfer list: the failed write queued
        // nothing.
        EXPECT_FALSE(editor->parentModel->fileTaskId());
        EXPECT_TRUE(HVTransferManager::getTranferList(0).empty());
        // The earlier copy is still whole after each of the three failures.
        EXPECT_EQ(EngineTest::readFile(copyPath("self", "/a/plan.txt")), "saved before");
    }
}

TEST_F(TextEditor, AFailedUploadIsReportedAndLeavesNoSpinner)
{
    // Every commit for this path (times -1) answers 500, so the copy is written but the upload
    // fails.
    m_server.addFault({ .kind = fake::Fault::Kind::Status, .method = "POST", .path = "/v2/commit_chunked_upload/commit/nimbrel/a/plan.txt",
        .times = -1, .status = 500 });
    startNewText(record("/a"), "plan");
    kit::testing::typeText(editor, "words");
    ASSERT_TRUE(kit::testing::tap(editor->saveButton()));
    ASSERT_TRUE(indicatorTurns());

    // The spinner stopping marks the end of the attempt; the task's state then shows it failed.
    ASSERT_TRUE(pumpUntil([&] { return !indicatorTurns(); }, 30));
    EXPECT_EQ(stateOf(editor->parentModel->fileTaskId()), HVTaskStateFailed);
    EXPECT_TRUE(toastShows("Upload failed"));
    // Saving stays enabled because the change never reached the server, and no listing is asked
    // for.
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(listings.empty());
}

TEST_F(TextEditor, TypedNamesThatLeaveTheFolderAreRefused)
{
    // Empty and dot names, parent steps and either slash would give the file no name or place it
    // outside /a.
    for (const char* name : { "", ".", "..", "../plan", "a/b", "a\\b" }) {
        SCOPED_TRACE(name);
        startNewText(record("/a"), name);
        kit::testing::typeText(editor, "x");
        editor->saveNote();
        EXPECT_TRUE(toastShows("The file name is invalid"));
        EXPECT_FALSE(editor->parentModel->fileTaskId());
        EXPECT_TRUE(editor->saveButton()->isEnabled());
    }
    EXPECT_TRUE(HVTransferManager::getTranferList(0).empty());
    // Neither /a's parent nor the File root got a copy, so the name is refused before anything is
    // written.
    EXPECT_FALSE(kit::FileSystem::current().exists(copyPath("self", "/plan.txt")));
    EXPECT_FALSE(kit::FileSystem::current().exists(kit::AppHome::documents() + "/File/plan.txt"));
}

TEST_F(TextEditor, OnlyItsOwnFinishedUploadEndsTheSave)
{
    struct Case {
        const char* what;
        bool ownTask;
        HVTaskState state;
        const char* path;
        bool turnsAfter;
        bool lists;
        bool saveEnabledAfter;
    };
    // A finished report for TASK-1 stops the spinner, and a listing follows only when the path
    // ends in lower-case .txt. Failed or paused reports stop it and re-enable saving, while
    // another task's report or a running one changes nothing.
    const std::vector<Case> cases = {
        { "another task finished", false, HVTaskStateFinished, "/a/plan.txt", true, false, false },
        { "still running", true, HVTaskStateTransferring, "/a/plan.txt", true, false, false },
        { "finished", true, HVTaskStateFinished, "/a/plan.txt", false, true, false },
        { "finished, upper-case extension", true, HVTaskStateFinished, "/a/B.TXT", false, false, false },
        { "failed", true, HVTaskStateFailed, "/a/plan.txt", false, false, true },
        { "paused", true, HVTaskStatePaused, "/a/plan.txt", false, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listings.clear();
        editor->fileListModel = record("/a/plan.txt");
        // Sets up a save in progress: the record holds TASK-1, the spinner turns and saving is
        // disabled.
        editor->fileListModel->setFileTaskId(std::string("TASK-1"));
        editor->indicatorView()->startAnimating();
        editor->saveButton()->setEnabled(false);

        auto report = HVTaskInfo::create();
        report->taskId = std::string(c.ownTask ? "TASK-1" : "TASK-2");
        report->task_state = c.state;
        report->path = std::string(c.path);
        // Setting the value is what delivers the report, as the fixture's m_onReport does for real
        // transfers.
        HVUIApplication::shardStance()->currentPreviewTransferTask.set(kit::Value(report));

        EXPECT_EQ(indicatorTurns(), c.turnsAfter);
        EXPECT_EQ(listings.size(), c.lists ? 1u : 0u);
        EXPECT_EQ(editor->saveButton()->isEnabled(), c.saveEnabledAfter);
        // Stopped so the next case starts from the state it sets up itself.
        editor->indicatorView()->stopAnimating();
    }
}

TEST_F(TextEditor, LeavingWithChangesAsksFirstAndEachAnswerDoesWhatItSays)
{
    startNewText(record("/a"), "plan");
    // dispose returns true when the editor may go now; with nothing typed it asks nothing.
    EXPECT_TRUE(editor->dispose()) << "nothing to save";
    pumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(kit::ui::AlertView::visibleAlerts().empty());

    kit::testing::typeText(editor, "draft");
    // false means leaving is held back while the question is asked.
    EXPECT_FALSE(editor->dispose());
    EXPECT_TRUE(kit::ui::AlertView::visibleAlerts().empty()) << "the question comes a moment later";
    ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
    auto alert = kit::ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), HVUnity::getLocalizedString("Message"));
    EXPECT_EQ(alert->message(), HVUnity::getLocalizedString("File has been modified, whether to save the file."));
    // The buttons are cancel, do not save and save at indexes 0, 1 and 2, which pressAlertButton
    // uses below.
    ASSERT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), HVUnity::getLocalizedString("cancel"));
    EXPECT_EQ(alert->buttonTitleAtIndex(1), HVUnity::getLocalizedString("do not save"));
    EXPECT_EQ(alert->buttonTitleAtIndex(2), HVUnity::getLocalizedString("save"));

    // Cancel: still unsaved, so the next leave asks again.
    ASSERT_TRUE(kit::testing::pressAlertButton(0));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_FALSE(editor->dispose());
    ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));

    // Save: written and queued; then the editor may be left.
    ASSERT_TRUE(kit::testing::pressAlertButton(2));
    // After Save the copy holds the draft and the upload is queued, so dispose lets go without
    // asking.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    ASSERT_TRUE(editor->parentModel->fileTaskId());
    EXPECT_EQ(EngineTest::readFile(copyPath("self", "/a/plan.txt")), "draft");
    EXPECT_TRUE(editor->dispose());
    // Waits for the upload and the listing so nothing is left running at teardown.
    ASSERT_TRUE(pumpUntil([&] { return !listings.empty(); }, 30));
}

TEST_F(TextEditor, DoNotSaveKeepsAnEarlierSaveStillUploading)
{
    // Hold keeps the commit from answering, so the first save's upload stays in flight for the
    // whole test.
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "POST", .path = "/v2/commit_chunked_upload/commit/nimbrel/a/plan.txt",
        .times = -1 });
    startNewText(record("/a"), "plan");
    kit::testing::typeText(editor, "saved words");
    ASSERT_TRUE(kit::testing::tap(editor->saveButton()));
    kit::Text taskId = editor->parentModel->fileTaskId();
    ASSERT_TRUE(taskId);

    // Typing after the save makes the editor unsaved again.
    kit::testing::typeText(editor, " and more");
    EXPECT_FALSE(editor->dispose());
    ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
    // Do not save drops only the later words: the button goes disabled and dispose lets go.
    ASSERT_TRUE(kit::testing::pressAlertButton(1));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->dispose());

    EXPECT_TRUE(HVTransferManager::getTaskInfo(taskId)) << "the earlier save's upload was dropped";
    // The local copy keeps the saved text, not the dropped words.
    EXPECT_EQ(EngineTest::readFile(copyPath("self", "/a/plan.txt")), "saved words");
}

TEST_F(TextEditor, ThePaneSetsItUpThroughSelectorsAndHidesItsSaveButtonWithIt)
{
    auto folder = record("/a");
    // The pane sets the editor up by selector names; each must reach the same member the direct
    // setter does.
    editor->perform("setParentModel:", kit::Value(folder));
    editor->perform("setTextTitle:", kit::Value("plan"));
    editor->perform("setText:", kit::Value(""));
    editor->perform("setEditable:", kit::Value(true));
    EXPECT_EQ(editor->parentModel, folder);
    EXPECT_EQ(editor->textTitle, std::string("plan"));
    EXPECT_TRUE(editor->isEditable());
    // perform returns a Value; dispose answers true because nothing has been typed yet.
    EXPECT_TRUE(kit::boolValue(editor->perform("dispose")));

    kit::testing::typeText(editor, "x");
    EXPECT_TRUE(editor->saveButton()->isEnabled()) << "a change enables saving";
    // Hiding the editor by selector also hides its save button in the top bar, and showing it
    // brings the button back.
    editor->perform("setHidden:", kit::Value(true));
    EXPECT_TRUE(editor->isHidden());
    EXPECT_TRUE(editor->saveButton()->isHidden());
    editor->perform("setHidden:", kit::Value(false));
    EXPECT_FALSE(editor->saveButton()->isHidden());
    editor->saveButton()->setEnabled(false);
}

TEST_F(TextEditor, LayoutFollowsKeyboardAndFullScreenAndScrollingComesBackOnATouch)
{
    // Starts below the 64-point top bar with a 15-point font.
    EXPECT_EQ(editor->frame(), kit::Rect(0, 64, 1024 - 394, 768));
    EXPECT_EQ(editor->font().pointSize(), 15);
    auto& center = kit::NotificationCenter::defaultCenter();

    // A 352-high keyboard leaves the editor the room above it: 768 − 352 − 64 = 352.
    center.post(kit::ui::kKeyboardWillShowNotification, {}, { { kit::ui::kKeyboardFrameEndKey, kit::Rect(0, 416, 1024, 352) } });
    EXPECT_DOUBLE_EQ(editor->frame().height(), 768 - 352 - 64);
    center.post(kit::ui::kKeyboardWillHideNotification);
    // When the keyboard hides, the height returns to 768 − 64 = 704.
    EXPECT_DOUBLE_EQ(editor->frame().height(), 768 - 64);

    // Full screen makes the editor cover the whole 1024 by 768 window and turns scrolling off.
    center.post("kFullScreenNotification", {}, { { "isfullscreen", "1" } });
    EXPECT_DOUBLE_EQ(editor->frame().width(), 1024);
    EXPECT_DOUBLE_EQ(editor->frame().height(), 768);
    EXPECT_FALSE(editor->isScrollEnabled());
    center.post("kFullScreenNotification", {}, { { "isfullscreen", "0" } });
    EXPECT_DOUBLE_EQ(editor->frame().width(), 1024 - 394);
    // Leaving full screen restores the width but not scrolling.
    EXPECT_FALSE(editor->isScrollEnabled());

    // A touch is what turns scrolling back on.
    editor->touchesBegan({ 10, 10 });
    EXPECT_TRUE(editor->isScrollEnabled());
}

}
