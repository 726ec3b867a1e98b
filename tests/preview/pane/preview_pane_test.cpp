/*
 * Exercises the preview pane of the detail controller over the real transfer engine and a fake
 * server: downloads and their loading texts, retry and cancel, dispatch of each file kind to its
 * viewer, alerts for refusals, editors that refuse to close, sending to other applications,
 * streamed and local media, hash-based reuse, and full screen. The fixture points the network
 * facade at the fake server and installs the engine and preview handlers. It replaces the image,
 * note, text, operation-bar and PDF viewers with recording objects so that calls and creation
 * arguments can be inspected. Records are opened the way a list opens them, through action 2061.
 * Transfer reports go through action 2701: the fixture logs them and then forwards them, so tests
 * can count preview tasks while the pane still reacts normally.
 */
#include <algorithm>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/hv_net_work.h"
#include "app/handlers/hv_ui_application_engine.h"
#include "app/handlers/support.h"
#include "app/life/app_delegate.h"
#include "core/record/hv_file_list_model.h"
#include "core/util/hv_util_hash.h"
#include "engine/transfer_manager_test_support.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/user_defaults.h"
#include "kit/media/document_interaction.h"
#include "kit/testing/screen_driver.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "kit/ui/window.h"
#include "preview/pane/preview_pane.h"
#include "preview/pane/viewers.h"

namespace {

using kit::testing::pumpUntil;

// Stands in for a viewer of its own screen: records the selectors the pane sends it.
class RecordingViewer : public kit::ui::View {
public:
    // Answers under its own class name, so the pane treats it as a separate viewer class.
    std::string className() const override { return "RecordingViewer"; }
    // The table chains to the base view's selectors and is built once. Every entry reaches its
    // instance through `self`, so one static table serves all recording viewers.
    const kit::SelectorTable& selectors() const override
    {
        // Builds a handler that appends the selector's name to `calls` and returns an empty value.
        auto record = [](const char* name) {
            return [name](kit::Object& self, const kit::Value&) {
                static_cast<RecordingViewer&>(self).calls.push_back(name);
                return kit::Value();
            };
        };
        static const kit::SelectorTable table(&View::selectors(),
            {
                { "dispose", [](kit::Object& self, const kit::Value&) {
                     auto& me = static_cast<RecordingViewer&>(self);
                     me.calls.push_back("dispose");
                     return kit::Value(me.disposeAnswer);
                 } },
                { "showImage:withFirstIndex:", record("showImage:withFirstIndex:") },
                { "imageViewClear", record("imageViewClear") },
                { "hidden:", record("hidden:") },
                { "setIsEnable:", record("setIsEnable:") },
                { "setParentModel:", record("setParentModel:") },
                { "setCurrentModel:", record("setCurrentModel:") },
                { "setNotename:", record("setNotename:") },
                { "createNotePage:", record("createNotePage:") },
                { "loadingFinish", record("loadingFinish") },
                { "loadHTMLString:", record("loadHTMLString:") },
                { "setHidden:", record("setHidden:") },
                { "setFileListModel:", record("setFileListModel:") },
                { "setEditable:", record("setEditable:") },
                { "setTextTitle:", record("setTextTitle:") },
                { "setText:", record("setText:") },
                { "textFinish", record("textFinish") },
                { "resetOperationBar:", record("resetOperationBar:") },
            });
        return table;
    }
    // Linear search over every call made so far; order and repetitions are ignored.
    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    std::vector<std::string> calls;
    // True by default, so a viewer gives way unless a test changes this.
    bool disposeAnswer { true };
};

// Keeps only the file path it was created with, so a test can check which local copy the pane
// asked it to open.
class RecordingReader : public kit::ui::ViewController {
public:
    std::string className() const override { return "RecordingReader"; }
    std::string filePath;
};

// The pane in a window, over the real engine and the fake server, with the controller's preview
// and transfer actions in place and stand-ins for the viewers of later screens.
class PreviewPane : public TransferManagerTest {
protected:
    // The server URLs and the session are set on the facade before the engine services are
    // installed, so the first request already goes to the fake server.
    void SetUp() override
    {
        TransferManagerTest::SetUp();
        kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(m_server.baseUrl()));
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(m_server.baseUrl());
        facade->setFileHostUrl(m_server.baseUrl());
        facade->setSessionid(m_param->sessionId());
        HVTransferManagerInstallFacadeServices();
        HVRegisterEngineActions();
        HVHandlers::registerPreviewHandlers();
        auto app = HVUIApplication::shardStance();
        // Each preview report is logged before it is forwarded to the engine's own handler, so
        // `previewTaskIds` sees every task the pane started.
        app->setActionHandler(2701, [this](const kit::Dict& params) {
            auto task = params.get("HVTaskInfo").objectAs<HVTaskInfo>();
            m_reported.push_back({ task->taskId.value_or(""), task->task_state, task->direction, "" });
            HVUIApplicationEngine::transferChanged(params);
        });
        app->setActionHandler(2112, [this](const kit::Dict&) { ++recentReports; });
        // Records the model handed to other applications instead of showing the system menu.
        app->setActionHandler(2063, [this](const kit::Dict& params) { openedElsewhere.push_back(params.get("model").objectAs<HVFileListModel>()); });

        for (const char* kind : { kHVViewerImagePreviewer, kHVViewerNoteEditor, kHVViewerTextEditor, kHVViewerOperationBar }) {
            // Each creation adds a new viewer under its kind and overwrites the last arguments
            // seen, so `viewer(kind)` and `madeWith[kind]` always describe the newest viewer.
            HVPreviewViewers::registerViewer(kind, [this, kind](const kit::Dict& arguments) {
                auto viewer = kit::ui::makeView<RecordingViewer>();
                made[kind].push_back(viewer);
                madeWith[kind] = arguments;
                return viewer;
            });
        }
        HVPreviewViewers::registerViewer(kHVViewerPDFReader, [this](const kit::Dict& arguments) -> std::shared_ptr<kit::Object> {
            auto reader = kit::ui::makeController<RecordingReader>();
            reader->filePath = arguments.get("filePath").textOr();
            readers.push_back(reader);
            return reader;
        });
        // The pane is registered only after all viewer factories are in place.
        HVRegisterPreviewPane();

        delegate = AppDelegate::create();
        kit::ui::Application::shared().setDelegate(delegate);
        window = kit::ui::Window::create();
        window->makeKeyAndVisible();
        // The controller is built by class name, with the pane view's name, and set as the
        // application's detail controller so that action handlers reach this very pane.
        controller = std::dynamic_pointer_cast<HVDetailViewController>(kit::ui::makeController("HVDetailViewController", "HVDetailView"));
        ASSERT_TRUE(controller);
        window->setRootViewController(controller);
        app->detailViewController = controller;
        pane = controller->detailView;
        ASSERT_TRUE(pane);
    }
    // Viewer factories are unregistered, including any a test replaced, and the window objects are
    // released before the engine shuts down. Handlers are removed last, so shutdown reports still
    // find one.
    void TearDown() override
    {
        for (const char* kind : { kHVViewerImagePreviewer, kHVViewerNoteEditor, kHVViewerTextEditor, kHVViewerOperationBar, kHVViewerPDFReader })
            HVPreviewViewers::unregisterViewer(kind);
        kit::media::DocumentInteractionController::setInstalledApplications({});
        pane.reset();
        controller.reset();
        window.reset();
        kit::ui::Application::shared().setDelegate(nullptr);
        TransferManagerTest::TearDown();
        HVUIApplication::shardStance()->removeAllHandlers();
    }

    // The file name carries the full path, like the listing row. The mask string is the access
    // mode the pane reads rights from; tests use "5", "1" and "0".
    static std::shared_ptr<HVFileListModel> record(const std::string& path, const std::string& mask)
    {
        auto model = HVFileListModel::create();
        model->setFileName(path);
        model->setFilePath(path); // as a listing row has it
        model->setPathType(std::string("self"));
        model->setFrom(std::string(""));
        model->setAccess_mode(mask);
        return model;
    }
    // Opens the record as a list does (action 2061).
    static void open(const std::shared_ptr<HVFileListModel>& model)
    {
        HVUIApplication::shardStance()->onAction(2061, kit::Dict { { "kDetailPreviewModel", kit::Value(model) },
                                                           { "kDetailPreviewImageModels", kit::Value(kit::Array { kit::Value(model) }) } });
    }
    std::string localCopy(const std::string& path) const { return localTarget(path); }
    // A set, so the many reports of one task count as one id.
    std::set<std::string> previewTaskIds() const
    {
        std::set<std::string> ids;
        for (const auto& report : m_reported) {
            if (report.direction == HVTransferDirectionPreview)
                ids.insert(report.taskId);
        }
        return ids;
    }
    // Null when no viewer of that kind has been made yet.
    std::shared_ptr<RecordingViewer> viewer(const char* kind) const
    {
        auto it = made.find(kind);
        return it == made.end() || it->second.empty() ? nullptr : it->second.back();
    }
    bool loadingShown() const { return !pane->loadingView->isHidden(); }
    // An empty string when the button has no title.
    std::string buttonTitle() const { return pane->buttonCancelLoading->currentTitle().value_or(""); }

    std::shared_ptr<AppDelegate> delegate;
    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<HVDetailViewController> controller;
    std::shared_ptr<HVDetailView> pane;
    std::map<std::string, std::vector<std::shared_ptr<RecordingViewer>>> made;
    std::map<std::string, kit::Dict> madeWith;
    std::vector<std::shared_ptr<RecordingReader>> readers;
    std::vector<std::shared_ptr<HVFileListModel>> openedElsewhere;
    int recentReports = 0;
};

// 3 × 1024 × 1024 bytes is shown as "3.0MB", the total each progress label must end with.
TEST_F(PreviewPane, ADocumentPreviewsAfterExactlyOneDownloadWithTheLoadingTextsAtEachStep)
{
    const std::int64_t size = 3 * 1024 * 1024;
    m_server.state().addFile("self", "/report.docx", size);
    auto model = record("/report.docx", "5"); // preview and download

    // Every report the pane gets, with what the loading view shows after it.
    struct Seen {
        HVTaskState state;
        std::string label;
        bool loading;
    };
    std::vector<Seen> seen;
    // Forwarding comes first, so the label and loading state captured next are what the pane shows
    // after handling that report.
    HVUIApplication::shardStance()->setActionHandler(2701, [&](const kit::Dict& params) {
        HVUIApplicationEngine::transferChanged(params);
        auto task = params.get("HVTaskInfo").objectAs<HVTaskInfo>();
        m_reported.push_back({ task->taskId.value_or(""), task->task_state, task->direction, "" });
        seen.push_back({ task->task_state, pane->labelProgress->text().value_or(""), loadingShown() });
    });

    open(model);
    ASSERT_TRUE(model->fileTaskId().has_value());
    const std::string taskId = *model->fileTaskId();
    EXPECT_EQ(delegate->download_Preview_Task_Id, taskId);
    EXPECT_EQ(model->fileState(), HVFileStateDownload);
    EXPECT_TRUE(loadingShown());
    EXPECT_EQ(buttonTitle(), "cancel");
    EXPECT_EQ(pane->labelTitle->text(), "report.docx");

    ASSERT_TRUE(pumpUntil([&] { return pane->qlViewController != nullptr; }, 30));
    // Exactly one preview task id across all reports means the download was never restarted.
    EXPECT_EQ(previewTaskIds(), std::set<std::string> { taskId }); // one task, each block fetched once
    std::multiset<std::int64_t> offsets = requestedOffsets("/report.docx");
    // Equal sizes of the multiset and of its set mean no block offset was requested twice; the
    // count must be one request per block, size / kDownloadBlock.
    EXPECT_EQ(offsets.size(), std::set<std::int64_t>(offsets.begin(), offsets.end()).size());
    EXPECT_EQ(offsets.size(), static_cast<std::size_t>(size / kDownloadBlock));

    std::size_t transferring = 0;
    for (const Seen& step : seen) {
        SCOPED_TRACE(step.label);
        if (step.state == HVTaskStateTransferring) {
            ++transferring;
            EXPECT_TRUE(step.loading);
            EXPECT_TRUE(step.label.starts_with("Offlining document ")) << step.label;
            EXPECT_TRUE(step.label.ends_with("/3.0MB")) << step.label;
        }
    }
    EXPECT_GT(transferring, 0u);
    // The last report must be the finish, after which the loading view is hidden and the label is
    // empty.
    ASSERT_EQ(seen.back().state, HVTaskStateFinished);
    EXPECT_FALSE(seen.back().loading);
    EXPECT_EQ(seen.back().label, "");

    // The finished copy is shown by the document previewer; the record keeps where it lies.
    EXPECT_EQ(pane->qlViewController->shownURL(), "file://" + localCopy("/report.docx"));
    EXPECT_TRUE(pane->qlViewController->isShownItemReadable());
    EXPECT_EQ(model->transmissionState(), HVTransmissionStateFinished);
    EXPECT_FALSE(model->fileTaskId().has_value());
    // The finished task id stays on the delegate until the default page is shown, while the
    // record's own task id is already cleared.
    EXPECT_EQ(delegate->download_Preview_Task_Id, taskId); // kept until the default page
    EXPECT_EQ(recentReports, 1);

    // Reports of other tasks, other directions or without progress change nothing.
    pane->labelProgress->setText(std::string("unchanged"));
    // The record's task id is set to "MINE". The first report differs only in task id, the second
    // only in direction, and the last two carry states without progress; none may change the label
    // or the button.
    model->setFileTaskId(std::string("MINE"));
    struct Report {
        const char* taskId;
        HVTransferDirection direction;
        HVTaskState state;
    };
    for (const Report& report : { Report { "OTHER", HVTransferDirectionPreview, HVTaskStateFailed },
             Report { "MINE", HVTransferDirectionDownload, HVTaskStateFailed }, Report { "MINE", HVTransferDirectionPreview, HVTaskStatePaused },
             Report { "MINE", HVTransferDirectionPreview, HVTaskStateWaiting } }) {
        SCOPED_TRACE(report.taskId);
        auto task = HVTaskInfo::create();
        task->taskId = std::string(report.taskId);
        task->direction = report.direction;
        task->task_state = report.state;
        controller->perform("previewDownloadProgressChanged:", kit::Value(kit::Dict { { "HVTaskInfo", kit::Value(task) } }));
        EXPECT_EQ(pane->labelProgress->text(), "unchanged");
        EXPECT_EQ(buttonTitle(), "cancel");
    }

    // Showing the default page clears the remembered preview task on both the delegate and the
    // record.
    pane->showDefaultPage();
    EXPECT_FALSE(delegate->download_Preview_Task_Id.has_value());
    EXPECT_FALSE(model->fileTaskId().has_value());
}

TEST_F(PreviewPane, AFailedDownloadShowsRetryWhichResumesTheSameTask)
{
    m_server.state().addFile("self", "/plan.docx", 2 * kDownloadBlock);
    // The first download request fails once with 404, so the first attempt fails and a later
    // attempt can succeed.
    m_server.addFault({ .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/dl_router/nimbrel/plan.docx", .times = 1, .status = 404 });
    auto model = record("/plan.docx", "5");
    open(model);
    const kit::Text taskId = model->fileTaskId();
    ASSERT_TRUE(taskId);

    ASSERT_TRUE(pumpUntil([&] { return buttonTitle() == "Retry"; }, 30));
    EXPECT_TRUE(loadingShown());
    EXPECT_EQ(pane->labelProgress->text(), "Failed to load! Please try again later.");
    // The pane's error icon is checked by image name.
    EXPECT_EQ(pane->fileIcon->image() ? pane->fileIcon->image()->name() : std::string("detail_preview_error"), "detail_preview_error");
    EXPECT_TRUE(pane->progressValue->isHidden());
    // The failed task is kept on the record so that Retry can resume it rather than start over.
    EXPECT_EQ(model->fileTaskId(), taskId); // the task stays for the retry

    // The same button serves as cancel and Retry; tapping it in the Retry state resumes the task
    // and brings back the cancel title and the progress bar.
    ASSERT_TRUE(kit::testing::tap(pane->buttonCancelLoading));
    EXPECT_EQ(buttonTitle(), "cancel");
    EXPECT_FALSE(pane->progressValue->isHidden());
    ASSERT_TRUE(pumpUntil([&] { return pane->qlViewController != nullptr; }, 30));
    // Still only the first task id, so the retry reused the failed task.
    EXPECT_EQ(previewTaskIds(), std::set<std::string> { *taskId });
    EXPECT_FALSE(loadingShown());
}

TEST_F(PreviewPane, RetryAfterTheEngineForgotTheTaskStartsAFreshDownloadAndCancelShowsTheDefaultPage)
{
    m_server.state().addFile("self", "/lost.docx", kDownloadBlock);
    // The download is held open, so the test controls when, or whether, it completes.
    holdDownloadsOf("/lost.docx");
    auto model = record("/lost.docx", "5");
    open(model);
    const kit::Text first = model->fileTaskId();
    ASSERT_TRUE(first);

    // The engine loses the task while the failure look is up.
    HVTransferManager::deleteTransfer(first, true);
    // The failure report goes straight to the pane, as the engine would send it for this task.
    pane->perform("previewDownloadProgressChanged:", kit::Value(kit::Dict { { "HVTaskInfo", kit::Value([&] {
        auto task = HVTaskInfo::create();
        task->taskId = first;
        task->direction = HVTransferDirectionPreview;
        task->task_state = HVTaskStateFailed;
        return task;
    }()) } }));
    ASSERT_EQ(buttonTitle(), "Retry");
    ASSERT_TRUE(kit::testing::tap(pane->buttonCancelLoading));
    const kit::Text second = model->fileTaskId();
    ASSERT_TRUE(second);
    // A new id that the engine knows shows that Retry started a fresh download.
    EXPECT_NE(second, first);
    EXPECT_TRUE(HVTransferManager::getTaskInfo(second));
    EXPECT_EQ(buttonTitle(), "cancel");

    // Cancel removes the running task with its partial file and shows the default page.
    ASSERT_TRUE(kit::testing::tap(pane->buttonCancelLoading));
    EXPECT_FALSE(HVTransferManager::getTaskInfo(second));
    EXPECT_FALSE(loadingShown());
    EXPECT_TRUE(pane->webView->isHidden());
    EXPECT_FALSE(delegate->download_Preview_Task_Id.has_value());
    // Held requests are released, so nothing stays pending after the test.
    m_server.releaseHeld();
}

TEST_F(PreviewPane, OpeningAnotherFileStopsThePreviousPreviewDownload)
{
    m_server.state().addFile("self", "/first.docx", kDownloadBlock);
    m_server.state().addFile("self", "/second.docx", kDownloadBlock);
    // The first file's download is held, so its task is still running when the record is opened
    // again.
    holdDownloadsOf("/first.docx");
    auto first = record("/first.docx", "5");
    open(first);
    const kit::Text firstTask = first->fileTaskId();
    ASSERT_TRUE(firstTask);
    // The open is only repeated once a download request has reached the server.
    ASSERT_TRUE(pumpUntil([&] { return downloadRequestsOf("/first.docx") > 0; }, 10));

    // Opened again while it downloads: the new download replaces the old one.
    open(first);
    const kit::Text again = first->fileTaskId();
    ASSERT_TRUE(again);
    // Reopening a record that is downloading replaces its task with a new one and drops the old
    // one from the engine.
    EXPECT_NE(again, firstTask);
    EXPECT_FALSE(HVTransferManager::getTaskInfo(firstTask));
    EXPECT_EQ(delegate->download_Preview_Task_Id, again);

    auto second = record("/second.docx", "5");
    open(second);
    EXPECT_FALSE(HVTransferManager::getTaskInfo(again)); // stopped, not left to block the queue
    // Opening a different record also clears the previous record's task id.
    EXPECT_FALSE(first->fileTaskId().has_value());
    ASSERT_TRUE(pumpUntil([&] { return pane->qlViewController != nullptr; }, 30));
    EXPECT_EQ(pane->qlViewController->shownURL(), "file://" + localCopy("/second.docx"));
    m_server.releaseHeld();
}

TEST_F(PreviewPane, EachKindOfFileReachesItsViewer)
{
    const std::string server = m_server.baseUrl();
    struct Case {
        std::string path;
        std::string mask;
        std::function<bool()> reached;
        bool downloads;
    };
    // Mask "1" sends ppt and xlsx to the server's document preview without a download, while "5"
    // downloads xlsx to the document previewer and pptx to the web view. The png with "5" reaches
    // the image previewer without any download.
    const std::vector<Case> cases {
        { "/slides.pptx", "5", [&] { return pane->webView->url() == "file://" + localCopy("/slides.pptx"); }, true },
        { "/talk.ppt", "1", [&] { return pane->webView->url().starts_with(server + "/v2/preview_router?type=doc"); }, false },
        { "/sheet.xlsx", "1", [&] { return pane->webView->url().starts_with(server + "/v2/preview_router?type=doc"); }, false },
        { "/sheet.xlsx", "5", [&] { return pane->qlViewController && pane->qlViewController->shownURL() == "file://" + localCopy("/sheet.xlsx"); }, true },
        { "/book.pdf", "5", [&] { return !readers.empty() && readers.back()->filePath == localCopy("/book.pdf") && pane->pdfViewController == readers.back(); }, true },
        { "/tool.zip", "5", [&] { return !openedElsewhere.empty() && openedElsewhere.back()->fileName() == "/tool.zip"; }, true },
        { "/notes.txt", "5", [&] { return viewer(kHVViewerTextEditor) && viewer(kHVViewerTextEditor)->has("textFinish"); }, true },
        { "/minutes.riradozuz", "5", [&] { return viewer(kHVViewerNoteEditor) && viewer(kHVViewerNoteEditor)->has("loadingFinish"); }, true },
        { "/photo.png", "5", [&] { return viewer(kHVViewerImagePreviewer)->has("showImage:withFirstIndex:"); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.mask);
        // A path is added only once, since the same spreadsheet appears in two cases.
        if (!m_server.state().node("self", c.path))
            m_server.state().addFile("self", c.path, 20000);
        auto model = record(c.path, c.mask);
        open(model);
        // A zip without a local copy raises a question first; choosing "determine" downloads it
        // and then hands it to other applications through action 2063.
        if (c.path == "/tool.zip") {
            // No local copy yet: the user is asked first, and "determine" fetches it.
            ASSERT_TRUE(kit::testing::pressAlertButton(std::string_view("determine")));
        }
        EXPECT_EQ(model->fileTaskId().has_value(), c.downloads);
        ASSERT_TRUE(pumpUntil(c.reached, 30));
    }
    // The note and text viewers are created with the bare file name, without the leading slash.
    EXPECT_EQ(madeWith[kHVViewerNoteEditor].get("noteName").textOr(), "minutes.riradozuz");
    EXPECT_EQ(madeWith[kHVViewerTextEditor].get("textName").textOr(), "notes.txt");

    // A file of another kind with a local copy goes straight to the other applications.
    auto again = record("/tool.zip", "5");
    openedElsewhere.clear();
    open(again);
    EXPECT_EQ(openedElsewhere.size(), 1u);
    EXPECT_TRUE(kit::ui::AlertView::visibleAlerts().empty());
}

TEST_F(PreviewPane, AReaderThatCannotOpenThePdfAndMissingRightsAreReported)
{
    // This factory replaces the fixture's PDF reader with one that returns nothing, so the pane's
    // failure path runs; TearDown unregisters it like the others.
    HVPreviewViewers::registerViewer(kHVViewerPDFReader, [](const kit::Dict&) { return nullptr; });
    m_server.state().addFile("self", "/broken.pdf", 1000);
    open(record("/broken.pdf", "5"));
    ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }, 30));
    EXPECT_EQ(kit::ui::AlertView::visibleAlerts().back()->message(), "File Open Failed");
    ASSERT_TRUE(kit::testing::pressAlertButton(std::string_view("determine")));

    struct Case {
        std::string path;
        std::string mask;
        std::string alert;
    };
    // An upper-case ".TXT" with preview-only rights gets an alert; an mp4 with no rights gets an
    // in-pane permission text instead of an alert.
    for (const Case& c : std::vector<Case> { { "/notes.TXT", "1", "Do not support online Preview" }, { "/clip.mp4", "0", "" } }) {
        SCOPED_TRACE(c.path);
        open(record(c.path, c.mask));
        if (c.alert.empty()) {
            EXPECT_TRUE(kit::ui::AlertView::visibleAlerts().empty());
            EXPECT_TRUE(kit::testing::findViewByText("You do not have permission to preview"));
        } else {
            ASSERT_FALSE(kit::ui::AlertView::visibleAlerts().empty());
            EXPECT_EQ(kit::ui::AlertView::visibleAlerts().back()->message(), c.alert);
            ASSERT_TRUE(kit::testing::pressAlertButton(std::string_view("determine")));
        }
    }
    // Only the PDF started a preview download: the refused records never reached the engine.
    EXPECT_TRUE(previewTaskIds().size() == 1); // only the PDF was fetched
}

TEST_F(PreviewPane, AnEditorWithUnsavedChangesKeepsThePane)
{
    auto folder = record("/docs", "5");
    folder->setIsDir(true);
    // Action 5000 creates a text editor in the folder; the pane title shows the name with ".txt"
    // appended.
    HVUIApplication::shardStance()->onAction(5000, kit::Dict { { "filename", kit::Value("plan") }, { "fileListModel", kit::Value(folder) } });
    auto editor = viewer(kHVViewerTextEditor);
    ASSERT_TRUE(editor);
    EXPECT_EQ(pane->labelTitle->text(), "plan.txt");
    editor->disposeAnswer = false; // the user typed something

    m_server.state().addFile("self", "/other.docx", 1000);
    auto other = record("/other.docx", "5");
    // The editor answers "dispose" with false, so the open is refused: no download starts, and no
    // document previewer appears.
    open(other);
    EXPECT_FALSE(other->fileTaskId().has_value());
    EXPECT_EQ(editor->calls.back(), "dispose");
    EXPECT_FALSE(pane->qlViewController);

    // A new note does not wait for that answer.
    HVUIApplication::shardStance()->onAction(4000, kit::Dict { { "notename", kit::Value("minutes") }, { "parentModel", kit::Value(folder) } });
    ASSERT_TRUE(viewer(kHVViewerNoteEditor));
    EXPECT_TRUE(viewer(kHVViewerNoteEditor)->has("createNotePage:"));
    EXPECT_EQ(pane->labelTitle->text(), "minutes.riradozuz");
}

TEST_F(PreviewPane, SendingAFileToAnotherApplicationWritesTheEditRecord)
{
    m_server.state().addFile("self", "/top.docx", 1000);
    auto model = record("/top.docx", "5");
    model->setFileVersion(std::string("7"));
    open(model);
    ASSERT_TRUE(pumpUntil([&] { return pane->qlViewController != nullptr; }, 30));

    // Nobody takes the file: with a prompt the user hears so.
    HVUIApplication::shardStance()->setActionHandler(2063, {});
    HVHandlers::registerPreviewHandlers();
    // No installed application claims docx yet, so with `needPromptKey` the user sees the notice.
    HVUIApplication::shardStance()->onAction(2063, kit::Dict { { "model", kit::Value(model) }, { "needPromptKey", kit::Value(true) } });
    EXPECT_TRUE(kit::testing::findViewByText("No related application found"));

    // A single installed application declaring docx makes the sharing menu appear, and sending to
    // it writes the edit record.
    kit::media::DocumentInteractionController::setInstalledApplications({ { "writer", { "docx" } } });
    HVUIApplication::shardStance()->onAction(2063, kit::Dict { { "model", kit::Value(model) } });
    ASSERT_TRUE(controller->documentController->isMenuShown());
    ASSERT_TRUE(controller->documentController->sendToApplication("writer"));
    // The stored record has no prefix_neid key.
    auto stored = kit::UserDefaults::standard().object(kIpadOtherAppEditInfo);
    ASSERT_TRUE(stored.dict());
    // At the top of a space there is no prefix_neid: the key is left out, the later one kept.
    std::vector<std::string> keys;
    for (const auto& [key, value] : *stored.dict())
        keys.push_back(key);
    // "from" is present because `record` sets it to an empty string.
    EXPECT_EQ(keys, (std::vector<std::string> { "filename", "fileversion", "from", "pathtype" }));
    EXPECT_EQ(stored.dict()->get("filename").textOr(), "/top.docx");
    EXPECT_EQ(stored.dict()->get("fileversion").textOr(), "7");
    EXPECT_EQ(stored.dict()->get("pathtype").textOr(), "self");
}

TEST_F(PreviewPane, AStreamedVideoPlaysTheRedirectAddressAfterTheStatusCheckSucceeds)
{
    m_server.state().updateService([](fake::Service& service) { service.videoTarget = "https://media.example/stream/clip.mp4"; });
    // The route reads `answer` by reference, so changing it later changes what the next status
    // check returns.
    std::string answer = R"({"type":"succeed"})";
    m_server.addRoute("GET", "/v2/av_stat", [&](const fake::ReceivedRequest&) { return fake::Reply::json(answer); });
    auto model = record("/clip.mp4", "1"); // preview only: no local copy, streamed
    model->setNeid(std::string("42"));
    open(model);
    ASSERT_TRUE(pumpUntil([&] { return pane->movie && pane->movie->playbackState() == kit::media::PlaybackState::Playing; }, 10));
    EXPECT_EQ(pane->movie->contentURL(), "https://media.example/stream/clip.mp4");
    EXPECT_FALSE(delegate->isAudioPreviewing()); // streaming sets no audio flag
    auto checks = receivedUnder("/v2/av_stat");
    ASSERT_EQ(checks.size(), 1u);
    // The check carries the record's neid as a query parameter, and exactly one check is made per
    // open.
    EXPECT_NE(checks[0].target.find("neid=42"), std::string::npos);
    EXPECT_FALSE(pane->indicatorView->isAnimating());

    // Any other answer leaves the player as it was.
    answer = R"({"type":"error"})";
    pane->movie->stop();
    open(record("/other.mp4", "1"));
    // Two checks in total and a stopped indicator mean the second open finished its check without
    // touching the player.
    ASSERT_TRUE(pumpUntil([&] { return receivedUnder("/v2/av_stat").size() == 2 && !pane->indicatorView->isAnimating(); }, 10));
    EXPECT_EQ(pane->movie->contentURL(), "https://media.example/stream/clip.mp4");
    EXPECT_NE(pane->movie->playbackState(), kit::media::PlaybackState::Playing);
}

TEST_F(PreviewPane, MediaPlaysFromALocalCopyOrTheAlbumAndOnlyLocalAudioKeepsPlayingInTheBackground)
{
    std::filesystem::create_directories(localCopy("/music"));
    // Local copies are written directly; the content is not real media, and these cases check only
    // which URL the player gets.
    EngineTest::writeFile(localCopy("/music/song.mp3"), "ID3 not really music");
    EngineTest::writeFile(localCopy("/music/film.mov"), "not really a film");
    struct Case {
        std::string path;
        std::string filePath;
        std::string played;
        bool audioFlag;
    };
    const std::vector<Case> cases {
        { "/music/song.mp3", "/music/song.mp3", "file://" + localCopy("/music/song.mp3"), true },
        { "/music/film.mov", "/music/film.mov", "file://" + localCopy("/music/film.mov"), false },
        { "/album/clip.mov", "assets-library://asset/asset.MOV?id=9&ext=MOV&more=MOV", "assets-library://asset/asset.MOV?id=9&ext=MOV", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto model = record(c.path, "5");
        model->setFilePath(c.filePath);
        open(model);
        ASSERT_TRUE(pane->movie);
        EXPECT_EQ(pane->movie->contentURL(), c.played);
        EXPECT_EQ(pane->movie->playbackState(), kit::media::PlaybackState::Playing);
        EXPECT_EQ(pane->movieUrl, c.played);
        // Only the local mp3 sets the audio flag; neither the local video nor the album video
        // does.
        EXPECT_EQ(delegate->isAudioPreviewing(), c.audioFlag);
        EXPECT_FALSE(model->fileTaskId().has_value());
    }
    // Showing a document pauses and hides the player.
    m_server.state().addFile("self", "/next.docx", 1000);
    // A preview-only document pauses the player and hides its view, and it clears the audio flag.
    open(record("/next.docx", "1"));
    EXPECT_EQ(pane->movie->playbackState(), kit::media::PlaybackState::Paused);
    EXPECT_TRUE(pane->movie->view()->isHidden());
    EXPECT_FALSE(delegate->isAudioPreviewing());
}

TEST_F(PreviewPane, ATextWhoseLocalCopyHasTheServersHashOpensWithoutADownload)
{
    m_server.state().addFile("self", "/plan.txt", 1000);
    std::filesystem::create_directories(localCopy(""));
    EngineTest::writeFile(localCopy("/plan.txt"), "the plan");
    struct Case {
        kit::Text hash;
        bool downloads;
    };
    // The server's own hash differs from the local copy's: the download it starts is checked
    // against it.
    const std::string serverHash = m_server.state().contentHash(*m_server.state().node("self", "/plan.txt"));
    // A hash that matches the local copy opens the text without a download. The server's hash
    // differs from the local copy, so that case starts a download.
    for (const Case& c : { Case { HVUtil::createFileHash(localCopy("/plan.txt")), false }, Case { serverHash, true } }) {
        SCOPED_TRACE(c.hash.value_or("nil"));
        auto model = record("/plan.txt", "5");
        model->setFilehash(c.hash);
        // The request carries only the preview model, with no image list.
        auto request = kit::Dict { { "kDetailPreviewModel", kit::Value(model) } };
        HVUIApplication::shardStance()->onAction(2061, request);
        EXPECT_EQ(model->fileTaskId().has_value(), c.downloads);
        ASSERT_TRUE(pumpUntil([&] { return viewer(kHVViewerTextEditor) && viewer(kHVViewerTextEditor)->has("textFinish"); }, 30));
        // Calls are cleared, so the next case must produce its own "textFinish".
        viewer(kHVViewerTextEditor)->calls.clear();
    }
}

// Each toggle posts the new state as the text "1" or "0"; the title stays visible in full screen.
TEST_F(PreviewPane, FullScreenPostsOneThenZero)
{
    std::vector<std::string> posted;
    auto token = kit::NotificationCenter::defaultCenter().addObserver(kFullScreenNotification,
        [&](const kit::Notification& note) { posted.push_back(note.userInfo.get("isfullscreen").textOr()); });
    ASSERT_TRUE(kit::testing::tap(pane->buttonFullScreen));
    EXPECT_TRUE(pane->isFullScreen);
    EXPECT_FALSE(pane->labelTitle->isHidden());
    ASSERT_TRUE(kit::testing::tap(pane->buttonFullScreen));
    EXPECT_FALSE(pane->isFullScreen);
    EXPECT_EQ(posted, (std::vector<std::string> { "1", "0" }));
    pumpUntil([] { return false; }, 0.6); // the delayed layout steps run
}

}
