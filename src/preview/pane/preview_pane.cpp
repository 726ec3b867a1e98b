// The pane's spine: setting up, the shown record, rights, the preview download and the dispatch
// to a display (displays.cpp), full screen and the controller.

#include "preview/pane/preview_pane.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "api/hv_net_work.h"
#include "api/network_tools.h"
#include "core/helpers/string_helpers.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_privilege.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/util/hv_util_hash.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"
#include "kit/ui/animation.h"
#include "kit/ui/application.h"
#include "kit/ui/image.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/screen.h"
#include "kit/ui/ui_thread.h"
#include "preview/pane/pane_support.h"
#include "preview/pane/viewers.h"
#include "store/hv_task_info.h"
#include "store/hv_transfer_info.h"

namespace {

using namespace preview_pane;

// The placeholder image view and any previewer that replaces it in awakeFromNib both carry this
// tag, so a lookup by tag finds whichever one is current.
constexpr int kImagePreviewTag = 102;

// The id of the running preview download lives on the application delegate, not on the pane, and
// is reached by selector. With no delegate it reads as absent.
kit::Text previewTaskId()
{
    if (auto delegate = appDelegate())
        return delegate->perform("download_Preview_Task_Id").optionalText();
    return std::nullopt;
}

// An absent id is stored as an empty Value, which clears the delegate's slot.
void setPreviewTaskId(const kit::Text& taskId)
{
    if (auto delegate = appDelegate())
        delegate->perform("setDownload_Preview_Task_Id:", taskId ? kit::Value(*taskId) : kit::Value());
}

// A reply with no value counts as agreement, so an editor whose dispose returns nothing does not
// block the switch. Only an explicit false refuses it.
bool answersYes(const kit::Value& answer)
{
    return answer.isAbsent() || kit::boolValue(answer);
}

// The address of the server's rendering of a document.
kit::Text serverPreview(const Record& model)
{
    // The model must be non-null; both callers check this first. The request is for the "doc"
    // rendering, with nothing passed as the last argument.
    return HVNetWork::previewImage(model->fileName(), model->pathType(), model->from(), model->prefix_neid(), model->neid(),
        model->filehash(), model->fileVersion(), std::string("doc"), std::nullopt);
}

}

// --- Setting up ----------------------------------------------------------------------------------

void HVDetailView::initWithFrame(kit::Rect frame)
{
    View::initWithFrame(frame);
    // Everything built below is sized from the frame given here; awakeFromNib then finishes wiring
    // it.
    const double width = frame.width();
    const double height = frame.height();

    viewTop = kit::ui::View::create(kit::Rect(0, 0, width, kTitleBarHeight));
    // The width is cut by 400 to leave room for the full-screen button on the left and the
    // 320-wide operation bar on the right. A 630-wide pane gives a 230-wide title; a pane narrower
    // than 400 gives 0.
    labelTitle = kit::ui::makeView<kit::ui::Label>(kit::Rect(60, 20, std::max(0.0, width - 400), 44));
    buttonFullScreen = kit::ui::Button::create(kit::ui::ButtonType::Custom, kit::Rect(10, 20, 44, 44));
    buttonFullScreen->setImage(kit::ui::Image::named("button_fullscreen_selected"));
    viewTop->addSubview(labelTitle);
    viewTop->addSubview(buttonFullScreen);

    // The web view fills everything under the 64-high title bar, and the image preview copies that
    // frame exactly.
    webView = kit::ui::WebView::create(kit::Rect(0, kTitleBarHeight, width, std::max(0.0, height - kTitleBarHeight)));
    imagePreview = kit::ui::View::create(webView->frame());
    imagePreview->setTag(kImagePreviewTag);

    // This centres a 300x240 panel. For a 1024x704 frame the origin is (362, 232); small frames
    // clamp the origin to 0.
    loadingView = kit::ui::View::create(kit::Rect(std::max(0.0, width / 2 - 150), std::max(0.0, height / 2 - 120), 300, 240));
    fileIcon = kit::ui::makeView<kit::ui::ImageView>(kit::Rect(110, 0, 80, 80));
    labelProgress = kit::ui::makeView<kit::ui::Label>(kit::Rect(0, 90, 300, 30));
    progressValue = kit::ui::makeView<kit::ui::ProgressView>(kit::Rect(0, 130, 300, 4));
    buttonCancelLoading = kit::ui::Button::create(kit::ui::ButtonType::Custom, kit::Rect(100, 150, 100, 36));
    // The icon, progress text, progress bar and cancel button are stacked at y 0, 90, 130 and 150
    // inside the panel.
    for (const auto& part : std::initializer_list<std::shared_ptr<kit::ui::View>> { fileIcon, labelProgress, progressValue, buttonCancelLoading })
        loadingView->addSubview(part);

    // The order of insertion sets the stacking: web view at the bottom, then image preview, then
    // loading panel, with the title bar on top.
    addSubview(webView);
    addSubview(imagePreview);
    addSubview(loadingView);
    addSubview(viewTop);
}

void HVDetailView::awakeFromNib()
{
    // This step needs the subviews from initWithFrame. When no layout is loaded, loadView calls it
    // by hand.
    View::awakeFromNib();
    auto self = sharedAs<HVDetailView>();
    webView->setDelegate(self);
    // The observer and animation closures hold only this weak reference, so they never keep the
    // pane alive.
    std::weak_ptr<HVDetailView> weakSelf = self;
    buttonFullScreen->addTarget(self, "actionFullScreen:", kit::ui::ControlEvent::TouchUpInside);
    buttonCancelLoading->addTarget(self, "actionCancelLoading:", kit::ui::ControlEvent::TouchUpInside);

    // A registered image previewer takes the placeholder's frame and tag and its place below the
    // loading panel. Without one, the plain placeholder view stays.
    if (auto previewer = std::dynamic_pointer_cast<kit::ui::View>(HVPreviewViewers::make(kHVViewerImagePreviewer))) {
        previewer->setFrame(imagePreview->frame());
        previewer->setTag(kImagePreviewTag);
        imagePreview->removeFromSuperview();
        insertSubviewBelow(previewer, loadingView);
        imagePreview = previewer;
    }
    // The operation bar comes from its layout when one is registered, else from its factory.
    auto bar = kit::ui::LayoutFactory::loadLastView("HVPreviewOperationBar");
    if (!bar)
        bar = std::dynamic_pointer_cast<kit::ui::View>(HVPreviewViewers::make(kHVViewerOperationBar));
    if (bar) {
        // The bar is right-aligned in the title bar: 320 wide, ending at the bar's right edge.
        bar->setFrame(kit::Rect(viewTop->frame().maxX() - 320, 20, 320, 44));
        viewTop->addSubview(bar);
        previewOperationBar = bar;
    }
    // The indicator is sized to the current bounds here and resized again each time a load starts.
    indicatorView = kit::ui::makeView<kit::ui::ActivityIndicator>(bounds());
    indicatorView->setStyle(kit::ui::ActivityIndicator::Style::Gray);
    addSubview(indicatorView);
    // initView puts the title bar colour and the hidden, empty loading panel in place.
    initView();

    auto& center = kit::NotificationCenter::defaultCenter();
    // Each handler runs only while the pane still exists. The tokens from addObserver are kept in
    // m_observations.
    auto observe = [&](const char* name, std::function<void(HVDetailView&)> act) {
        m_observations.push_back(center.addObserver(name, [weakSelf, act](const kit::Notification&) {
            if (auto pane = weakSelf.lock())
                act(*pane);
        }));
    };
    // The generic rotation notice resizes a full-screen movie; the other two notices report the
    // new orientation to rotated.
    observe("kScreenRotation", [](HVDetailView& pane) { pane.rotationScreenMovie(); });
    observe("kScreenRotationLandscape", [](HVDetailView& pane) { pane.rotated(false); });
    observe("kScreenRotationPortrait", [](HVDetailView& pane) { pane.rotated(true); });
}

HVDetailView::~HVDetailView() = default;

// This is the reset of the loading panel and title bar. It runs once at setup and again each time
// a download finishes, in taskFinish.
void HVDetailView::initView()
{
    viewTop->setBackgroundColor(kit::ui::Color::rgb(248 / 255.0, 248 / 255.0, 248 / 255.0, 1));
    loadingView->setHidden(true);
    progressValue->setProgress(0);
    labelProgress->setText(std::string());
    buttonCancelLoading->layer().cornerRadius = 3;
    buttonCancelLoading->layer().borderWidth = 1;
    buttonCancelLoading->layer().borderColor = kit::ui::Color::lightGray();
}

// Returns the web view's area under the title bar, with x forced to 0.
kit::Rect HVDetailView::contentFrame() const
{
    kit::Rect web = webView->frame();
    return kit::Rect(0, web.minY(), web.width(), web.height());
}

std::shared_ptr<kit::ui::ViewController> HVDetailView::owningController() const
{
    // The controller link is weak and is set in viewDidLoad, so this can return null before that
    // or after the controller is gone.
    return controller.lock();
}

void HVDetailView::resetOperationBar(const Record& model)
{
    // Does nothing without a bar or a record.
    if (previewOperationBar && model)
        previewOperationBar->perform("resetOperationBar:", kit::Value(model));
}

// --- The current record --------------------------------------------------------------------------

void HVDetailView::setPreviewFileModel(const Record& model)
{
    // A null record changes nothing. The title is refreshed even for the record already shown.
    if (!model)
        return;
    labelTitle->setText(lastComponent(model->fileName()));
    // Choosing the same record again stops here, so the bar is not reset and the record is not
    // logged as recent a second time.
    if (model == previewFileModel)
        return;
    previewFileModel = model;
    resetOperationBar(model);
    saveRecent();
}

void HVDetailView::saveRecent()
{
    if (!previewFileModel)
        return;
    // Hands the shown record to the application as action 2112.
    HVUIApplication::shardStance()->onAction(2112, kit::Dict { { "FileListModels", kit::Array { kit::Value(previewFileModel) } } });
}

// Prepares the pane to show a record. It returns false, leaving the display as it was, when an
// open note or text editor refuses to be disposed. The record and operation bar are already
// switched by then.
bool HVDetailView::resetUIType(const Record& model)
{
    // Holds a strong reference to the pane for the whole call.
    auto self = sharedAs<HVDetailView>();
    resetOperationBar(model);
    setPreviewFileModel(model);
    if (notePageView) {
        // The editor is hidden only after it has agreed to dispose.
        if (!answersYes(notePageView->perform("dispose")))
            return false;
        notePageView->perform("hidden:", kit::Value(true));
    }
    if (previewOperationBar)
        previewOperationBar->setHidden(false);
    if (newTextView) {
        if (!answersYes(newTextView->perform("dispose")))
            return false;
        newTextView->perform("setHidden:", kit::Value(true));
    }

    // A null record gives an absent name, which falls through every type test to the last branch.
    const kit::Text name = model ? model->fileName() : kit::Text();
    // Branches are tested in order, so a name matching several type tests takes the first branch
    // that matches.
    if (HVUnity::isImageType(name)) {
        if (movie) {
            movie->view()->setHidden(true);
            movie->stop();
        }
        webView->setHidden(true);
        imagePreview->setHidden(false);
        loadingView->setHidden(true);
    } else if (HVUnity::isDocumentType(name)) {
        imagePreview->setHidden(true);
        loadingView->setHidden(true);
        hiddenMovie();
        webView->setHidden(false);
    } else if (HVUnity::isMovType(name) || HVUnity::isMp3Type(name) || HVUnity::isPreviewMovieType(name)) {
        imagePreview->setHidden(true);
        loadingView->setHidden(true);
        webView->setHidden(true);
        if (movie)
            movie->view()->setHidden(false);
    } else if (HVUnity::isNotePage(name)) {
        hiddenMovie();
        if (notePageView)
            notePageView->perform("hidden:", kit::Value(false));
    } else if (HVUnity::isTextType(labelTitle->text())) {
        hiddenMovie();
        imagePreview->setHidden(true);
        loadingView->setHidden(true);
        webView->setHidden(true);
        if (newTextView)
            newTextView->perform("setHidden:", kit::Value(false));
    } else {
        imagePreview->setHidden(true);
        loadingView->setHidden(true);
        webView->setHidden(true);
        hiddenMovie();
    }

    // The audio-previewing flag is cleared on every switch, whatever the new type.
    if (auto delegate = appDelegate())
        delegate->perform("setIsAudioPreviewing:", kit::Value(false));
    progressValue->setProgress(0);
    labelProgress->setText(std::string());
    // Loading a one-space page blanks whatever the web view showed before.
    webView->loadHTMLString(" ");
    return true;
}

// --- Rights --------------------------------------------------------------------------------------

bool HVDetailView::previewPrivilege(const Record& model)
{
    // The record is kept as the current one even when preview is refused.
    previewFileModel = model;
    const bool allowed = HVPrivilege::canPreview(maskOf(model));
    if (!allowed)
        HVUnity::showAlertView(text("You do not have permission to preview"));
    return allowed;
}

bool HVDetailView::canPreviewOnLine(const Record& model)
{
    const std::int32_t mask = maskOf(model);
    // An offline copy passes whatever its mask, and either a download or a preview right is
    // enough. A null record has mask 0 and is not offline, so it is refused with a message.
    if (isOffline(model) || HVPrivilege::canDownload(mask) || HVPrivilege::canPreview(mask))
        return true;
    showMessage("Do not support online Preview");
    return false;
}

// The source is picked in this order. A presentation in full screen always uses the server
// rendering. Next comes the local copy, as a file URL, when download is allowed. Then a document
// with preview but not download rights uses the server rendering. Anything else gets none.
kit::Text HVDetailView::getPreviewRequest(const Record& model)
{
    if (!model)
        return std::nullopt;
    const std::int32_t mask = maskOf(model);
    if (HVUnity::isPPTDocumentType(model->fileName()) && isFullScreen)
        return serverPreview(model);
    if (auto local = HVUnity::getLocalFilePath(model); local && HVPrivilege::canDownload(mask))
        return fileURL(*local);
    // This tests the type of the pane's current record, not the record passed in. A .docx with
    // preview-only rights and no local copy gets the server address.
    if (previewFileModel && HVUnity::isDocumentType(previewFileModel->fileName()) && HVPrivilege::canPreview(mask)
        && !HVPrivilege::canDownload(mask))
        return serverPreview(model);
    return std::nullopt;
}

// --- The preview download ------------------------------------------------------------------------

// The engine runs one preview download at a time, so a download left running for a record
// no longer shown would hold up the next one: it is removed with its partial file, and its
// record forgets it.
void HVDetailView::stopOtherPreviewDownload(const Record& model)
{
    const kit::Text running = previewTaskId();
    // With no recorded download there is nothing to stop.
    if (!running || running->empty())
        return;
    // A download that belongs to the record passed in is left running.
    if (model && model->fileTaskId() == running)
        return;
    auto task = HVTransferManager::getTaskInfo(running);
    // A task the engine no longer has, or one that has finished, is left alone.
    if (!task || task->task_state == HVTaskStateFinished)
        return;
    HVTransferManager::deleteTransfer(running, true);
    // The earlier record forgets its id only if that id is still the one recorded as running.
    if (auto previous = m_previewTaskModel.lock(); previous && previous->fileTaskId() == running)
        previous->setFileTaskId(std::nullopt);
    setPreviewTaskId(std::nullopt);
}

void HVDetailView::startDownloadPreviewFile(const Record& model)
{
    if (!model)
        return;
    // A new task is made below, so any unfinished one the pane started goes, this record's too.
    stopOtherPreviewDownload(nullptr);
    // The state is set to downloading and the task id is cleared, so downloadPriviewFile always
    // takes the new-task branch from here.
    model->setFileState(HVFileStateDownload);
    model->setFileTaskId(std::nullopt);
    fileIcon->setImage(kit::ui::Image::named(model->fileIcon().value_or("")));
    loadingView->setHidden(false);
    downloadPriviewFile(model);
}

void HVDetailView::downloadPriviewFile(const Record& model)
{
    // The record is marked waiting before the state check, even when the check then returns.
    model->setTransmissionState(HVTransmissionStateWaiting);
    if (model->fileState() != HVFileStateDownload)
        return;
    // A record that already has a task id resumes that task through startTask instead of adding a
    // second one.
    if (model->fileTaskId()) {
        setPreviewTaskId(model->fileTaskId());
        startTask(model->fileTaskId());
    } else {
        addDownloadTask(model);
    }
}

void HVDetailView::addDownloadTask(const Record& model)
{
    auto request = HVTransferInfo::create();
    request->direction = HVTransferDirectionPreview;
    request->path = model->fileName();
    request->path_type = model->pathType();
    request->prefix_neid = model->prefix_neid();
    request->neid = model->neid();
    request->from = model->from();
    request->rev = model->fileVersion();
    // A hash is sent only when it is non-empty.
    if (model->filehash() && !model->filehash()->empty())
        request->fileHash = model->filehash();
    // If addFile returns no id, the loading panel switches at once to its failed, retry state.
    const kit::Text taskId = HVTransferManager::addFile(request);
    model->setFileTaskId(taskId);
    setPreviewTaskId(taskId);
    // This weak link lets stopOtherPreviewDownload clear the id from this record later.
    m_previewTaskModel = model;
    transferingtIsError(!taskId);
}

void HVDetailView::startTask(const kit::Text& taskId)
{
    auto task = HVTransferManager::getTaskInfo(taskId);
    // startTask is reached both from downloadPriviewFile and from Retry.
    if (!task) {
        // The engine no longer knows the task (deleted, or lost with a sign-out): a new
        // download takes its place rather than a loading view that never moves.
        if (previewFileModel) {
            previewFileModel->setFileTaskId(std::nullopt);
            transferingtIsError(false);
            addDownloadTask(previewFileModel);
        }
        return;
    }
    // Failed tasks are resumed too, which is what Retry relies on. A transferring task is left
    // alone, because progress reports drive the panel.
    switch (task->task_state) {
    case HVTaskStateWaiting:
    case HVTaskStatePaused:
    case HVTaskStateFailed:
        transferingtIsError(false);
        HVTransferManager::resumeTransfer(taskId);
        break;
    case HVTaskStateFinished:
        if (previewFileModel)
            previewFileModel->setFilePath(task->path);
        taskFinish();
        break;
    case HVTaskStateTransferring:
        break;
    }
}

void HVDetailView::previewDownloadProgressChanged(const kit::Dict& report)
{
    auto task = report.get("HVTaskInfo").objectAs<HVTaskInfo>();
    // Reports for uploads or other transfer directions, for tasks without an id, or for any task
    // other than the shown record's are ignored. This keeps a stale download from moving the
    // panel.
    if (!task || task->direction != HVTransferDirectionPreview || !previewFileModel || !task->taskId
        || task->taskId != previewFileModel->fileTaskId())
        return;
    switch (task->task_state) {
    case HVTaskStateTransferring: {
        // For 3145728 of 12582912 bytes the bar shows 0.25. A size of 0 shows 0 instead of
        // dividing by zero.
        const double progress = task->fileSize > 0 ? static_cast<double>(task->total_transferred_bytes) / static_cast<double>(task->fileSize) : 0;
        progressValue->setProgress(progress);
        // Byte counts are passed to the size formatter as decimal strings.
        labelProgress->setText(kit::format("%@ %@/%@", text("Offlining document"),
            HVUnity::fileSizeFormat(std::to_string(task->total_transferred_bytes)), HVUnity::fileSizeFormat(std::to_string(task->fileSize))));
        break;
    }
    case HVTaskStateFailed:
        transferingtIsError(true);
        break;
    case HVTaskStateFinished:
        previewFileModel->setFilePath(task->path);
        taskFinish();
        break;
    default:
        break;
    }
}

void HVDetailView::downloadOriginalImageProgressChanged(const kit::Dict& report)
{
    // The whole report goes to the image preview, which tracks its own original-image download.
    if (imagePreview)
        imagePreview->perform("downloadImageProgressChange:", kit::Value(report));
}

// The cancel button's title doubles as the panel's state: "Retry" after a failure, "cancel"
// otherwise. actionCancelLoading reads it back.
void HVDetailView::transferingtIsError(bool failed)
{
    if (failed) {
        labelProgress->setText(text("Failed to load! Please try again later."));
        fileIcon->setImage(kit::ui::Image::named("detail_preview_error"));
        buttonCancelLoading->setTitle(text("Retry"));
        progressValue->setHidden(true);
    } else {
        fileIcon->setImage(kit::ui::Image::named(previewFileModel ? previewFileModel->fileIcon().value_or("") : std::string()));
        buttonCancelLoading->setTitle(text("cancel"));
        progressValue->setHidden(false);
    }
}

void HVDetailView::actionCancelLoading()
{
    auto self = sharedAs<HVDetailView>();
    const kit::Text title = buttonCancelLoading->currentTitle();
    // The comparison is against localized titles, so both sides must use the same keys as
    // transferingtIsError.
    if (title == text("cancel")) {
        const kit::Text running = previewTaskId();
        // The transfer is deleted with its partial file, but only if the engine still knows the
        // task.
        if (running && HVTransferManager::getTaskInfo(running))
            HVTransferManager::deleteTransfer(running, true);
        showDefaultPage();
    } else if (title == text("Retry") && previewFileModel) {
        // Retry goes through startTask, which adds a new download when the engine has lost the old
        // task.
        startTask(previewFileModel->fileTaskId());
    }
}

void HVDetailView::taskFinish()
{
    auto self = sharedAs<HVDetailView>();
    // initView hides the loading panel before the finished file is shown.
    initView();
    auto model = previewFileModel;
    if (!model)
        return;
    const kit::Text name = model->fileName();
    if (HVUnity::isDocumentType(name)) {
        // Presentations and PDFs go to loadDocument; other document types go to
        // initDocumentControl.
        if (isPresentationOrPdf(extensionOf(name.value_or(""))))
            loadDocument();
        else
            initDocumentControl();
    } else if (HVUnity::isMovType(name) || HVUnity::isMp3Type(name) || HVUnity::isPreviewMovieType(name)) {
        showMovie(model);
    } else if (HVUnity::isNotePage(name)) {
        showNotePageFromFinish();
    } else if (HVUnity::isTextType(name)) {
        showTextView();
    } else {
        // Types with no display here go to the application as action 2063, with the record.
        HVUIApplication::shardStance()->onAction(2063, kit::Dict { { "model", kit::Value(model) } });
    }
    // An editor that was waiting on the download is told it has finished, if it answers that
    // selector.
    if (notePageView) {
        if (auto editor = viewLoadingDelegate.lock(); editor && editor->respondsTo("loadingFinish"))
            editor->perform("loadingFinish");
    }
    if (newTextView) {
        if (auto editor = textLoadingDelegate.lock(); editor && editor->respondsTo("textFinish"))
            editor->perform("textFinish");
    }
    // The record is marked finished and its task id is dropped, so the next open starts afresh.
    // The operation bar is then redrawn for the new state.
    model->setTransmissionState(HVTransmissionStateFinished);
    model->setFileTaskId(std::nullopt);
    resetOperationBar(model);
}

// Returns the pane to its empty state. The task id is dropped on the record and the delegate, but
// the transfer itself is not deleted here.
void HVDetailView::showDefaultPage()
{
    loadingView->setHidden(true);
    if (previewFileModel)
        previewFileModel->setFileTaskId(std::nullopt);
    setPreviewTaskId(std::nullopt);
    webView->setHidden(true);
    imagePreview->setHidden(true);
    if (movie)
        movie->view()->setHidden(true);
    progressValue->setProgress(0);
    labelProgress->setText(std::string());
    if (previewOperationBar)
        previewOperationBar->setHidden(true);
    if (newTextView) {
        newTextView->perform("setHidden:", kit::Value(true));
        newTextView->perform("setText:", kit::Value(std::string()));
    }
    if (notePageView) {
        notePageView->perform("loadHTMLString:", kit::Value(std::string()));
        notePageView->perform("hidden:", kit::Value(true));
    }
}


// --- Full screen and rotation --------------------------------------------------------------------

void HVDetailView::actionFullScreen()
{
    auto self = sharedAs<HVDetailView>();
    // The flag flips first, so isPlayPPT's delayed showDocument reaches getPreviewRequest with the
    // new mode.
    isFullScreen = !isFullScreen;
    kit::NotificationCenter::defaultCenter().post(
        kFullScreenNotification, {}, kit::Dict { { "isfullscreen", kit::Value(std::string(isFullScreen ? "1" : "0")) } });
    // The title shows only in full screen.
    labelTitle->setHidden(!isFullScreen);
    buttonFullScreen->setImage(kit::ui::Image::named(isFullScreen ? "button_fullscreen_cancel" : "button_fullscreen_selected"));
    const kit::Rect screen = screenBounds();
    const bool document = previewFileModel && HVUnity::isDocumentType(previewFileModel->fileName());
    std::weak_ptr<HVDetailView> weakSelf = self;
    if (isFullScreen) {
        kit::Rect web = webView->frame();
        // The web view is resized at once, while the other views animate over 0.5 s. Full screen
        // uses the whole screen width.
        webView->setFrame(kit::Rect(web.minX(), web.minY(), screen.width(), web.height()));
        isPlayPPT();
        kit::ui::Animation::animate(
            0.5,
            [weakSelf, screen, document] {
                auto pane = weakSelf.lock();
                if (!pane)
                    return;
                kit::Rect image = pane->imagePreview->frame();
                pane->imagePreview->setFrame(kit::Rect(image.minX(), image.minY(), screen.width(), image.height()));
                if (pane->pdfViewController) {
                    kit::Rect pdf = pane->pdfViewController->view()->frame();
                    pane->pdfViewController->view()->setFrame(kit::Rect(pdf.minX(), 0, screen.width(), screen.height()));
                }
                pane->webView->scrollView()->setZoomScale(1.5, true);
                pane->setDocumentFrame();
                if (document)
                    pane->setDocumentFrame();
            },
            [weakSelf](bool) {
                auto pane = weakSelf.lock();
                if (pane && pane->pdfViewController && !pane->pdfViewController->view()->isHidden()) {
                    // Once a visible PDF view fills the screen, the title bar is brought forward
                    // and hidden. PDFPageCilckToHiddenTopView slides it back in later.
                    pane->bringSubviewToFront(pane->viewTop);
                    pane->viewTop->setHidden(true);
                }
            });
    } else {
        kit::Rect web = webView->frame();
        // Outside full screen the width is the screen's minus 394, so a 1024-wide screen gives
        // 630.
        webView->setFrame(kit::Rect(web.minX(), web.minY(), screen.width() - kDetailInset, web.height()));
        isPlayPPT();
        kit::ui::Animation::animate(0.5, [weakSelf, screen] {
            auto pane = weakSelf.lock();
            if (!pane)
                return;
            kit::Rect image = pane->imagePreview->frame();
            pane->imagePreview->setFrame(kit::Rect(image.minX(), image.minY(), screen.width() - kDetailInset, image.height()));
            if (pane->pdfViewController) {
                kit::Rect pdf = pane->pdfViewController->view()->frame();
                pane->pdfViewController->view()->setFrame(
                    kit::Rect(pdf.minX(), kTitleBarHeight, screen.width() - kDetailInset, screen.height() - kTitleBarHeight));
            }
        });
        // The document frame is reset after the 0.5 s resize has ended.
        if (document) {
            kit::ui::runLater(
                [weakSelf] {
                    if (auto pane = weakSelf.lock())
                        pane->setDocumentFrame();
                },
                0.5);
        }
        viewTop->setHidden(false);
        // This turns off the autoresizing that rotationScreenMovie switched on.
        if (movie)
            movie->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
}

// Redisplays a presentation after a mode change. The page is blanked, then shown again 0.8 s
// later. Neither the pane nor the record is kept alive while waiting.
void HVDetailView::isPlayPPT()
{
    if (!previewFileModel || !HVUnity::isPPTDocumentType(previewFileModel->fileName()))
        return;
    webView->loadHTMLString(" ");
    std::weak_ptr<HVDetailView> weakSelf = sharedAs<HVDetailView>();
    std::weak_ptr<HVFileListModel> weakModel = previewFileModel;
    kit::ui::runLater(
        [weakSelf, weakModel] {
            auto pane = weakSelf.lock();
            auto model = weakModel.lock();
            if (pane && model)
                pane->showDocument(model);
        },
        0.8);
}

void HVDetailView::PDFPageCilckToHiddenTopView(bool hide)
{
    // Works only in full screen. The bar is unhidden first so it can slide.
    if (!isFullScreen)
        return;
    viewTop->setHidden(false);
    std::weak_ptr<HVDetailView> weakSelf = sharedAs<HVDetailView>();
    kit::ui::Animation::animate(0.5, [weakSelf, hide] {
        auto pane = weakSelf.lock();
        if (!pane)
            return;
        kit::Rect bar = pane->viewTop->frame();
        // Hiding sets y to minus the bar's height, -64 for a 64-high bar; showing sets y to 0.
        pane->viewTop->setFrame(kit::Rect(bar.minX(), (hide ? 0 : kTitleBarHeight) - bar.height(), bar.width(), bar.height()));
    });
}

void HVDetailView::rotationScreenMovie()
{
    // Only a movie in full screen is resized. It fills everything below the title bar, with
    // autoresizing switched on.
    if (!isFullScreen || !movie)
        return;
    movie->view()->setTranslatesAutoresizingMaskIntoConstraints(true);
    movie->view()->setFrame(kit::Rect(0, kTitleBarHeight, frame().width(), frame().height() - kTitleBarHeight));
}

void HVDetailView::rotated(bool portrait)
{
    // Zoom is reset to 1.0 only when turning to landscape.
    if (!portrait)
        webView->scrollView()->setZoomScale(1.0, true);
    kit::Log::info(portrait ? "The preview pane turned to portrait" : "The preview pane turned to landscape");
    if (notePageView)
        notePageView->perform("operationButtonReset:andIsPortrait:", kit::Array { kit::Value(isFullScreen), kit::Value(portrait) });
    // Documents get their frame recomputed for the new orientation.
    if (previewFileModel && HVUnity::isDocumentType(previewFileModel->fileName()))
        setDocumentFrame();
}

// --- Web view ------------------------------------------------------------------------------------

bool HVDetailView::webViewDidStartLoad(kit::ui::WebView&)
{
    // The indicator is resized on each load because the pane may have changed size since setup.
    indicatorView->setFrame(bounds());
    indicatorView->startAnimating();
    return true;
}

bool HVDetailView::webViewDidFinishLoad(kit::ui::WebView&)
{
    indicatorView->stopAnimating();
    return true;
}

bool HVDetailView::webViewDidFailLoad(kit::ui::WebView&, const kit::Error&)
{
    indicatorView->stopAnimating();
    return true;
}

// --- Selectors -----------------------------------------------------------------------------------

const kit::SelectorTable& HVDetailView::selectors() const
{
    using Me = HVDetailView;
    // Adapts a record method to a selector. The argument is read as a record, which is null when
    // it holds none.
    auto record = [](void (Me::*fn)(const Record&)) {
        return [fn](kit::Object& self, const kit::Value& argument) {
            (static_cast<Me&>(self).*fn)(argument.objectAs<HVFileListModel>());
            return kit::Value();
        };
    };
    // Adapts a dictionary method. A non-dictionary argument arrives as an empty Dict.
    auto request = [](void (Me::*fn)(const kit::Dict&)) {
        return [fn](kit::Object& self, const kit::Value& argument) {
            (static_cast<Me&>(self).*fn)(argument.dict() ? *argument.dict() : kit::Dict());
            return kit::Value();
        };
    };
    // The table is built once, with View's selectors as its parent. "setTitle:" is another name
    // for setPreviewFileModel.
    static const kit::SelectorTable table(&View::selectors(), {
        { "showDocument:", record(&Me::showDocument) },
        { "showMovie:", record(&Me::showMovie) },
        { "showOtherTypeFile:", record(&Me::showOtherTypeFile) },
        { "setPreviewFileModel:", record(&Me::setPreviewFileModel) },
        { "setTitle:", record(&Me::setPreviewFileModel) },
        { "startDownloadPreviewFile:", record(&Me::startDownloadPreviewFile) },
        { "showNewText:", request(&Me::showNewText) },
        { "showNotePage:", request(&Me::showNotePage) },
        { "createNewNote:", request(&Me::createNewNote) },
        { "createNewText:", request(&Me::createNewText) },
        { "previewDownloadProgressChanged:", request(&Me::previewDownloadProgressChanged) },
        { "downloadOriginalImageProgressChanged:", request(&Me::downloadOriginalImageProgressChanged) },
        { "SelectImageFinished:", kit::SelectorTable::method(&Me::SelectImageFinished) },
        { "showDefaultPage:", [](kit::Object& self, const kit::Value&) {
             static_cast<Me&>(self).showDefaultPage();
             return kit::Value();
         } },
        { "showImage:withFirstIndex:", [](kit::Object& self, const kit::Value& argument) {
             const kit::Array* args = argument.array();
             // Needs exactly two elements, the first an array. A missing index arrives as -1.
             if (args && args->size() == 2 && (*args)[0].array())
                 static_cast<Me&>(self).showImage(*(*args)[0].array(), (*args)[1].integer().value_or(-1));
             return kit::Value();
         } },
        { "isPreviewing:", [](kit::Object& self, const kit::Value& argument) {
             return kit::Value(static_cast<Me&>(self).isPreviewing(argument.objectAs<HVFileListModel>()));
         } },
        { "resetUIType:", [](kit::Object& self, const kit::Value& argument) {
             return kit::Value(static_cast<Me&>(self).resetUIType(argument.objectAs<HVFileListModel>()));
         } },
        { "taskFinish", kit::SelectorTable::method(&Me::taskFinish) },
        { "actionFullScreen:", [](kit::Object& self, const kit::Value&) {
             static_cast<Me&>(self).actionFullScreen();
             return kit::Value();
         } },
        { "actionCancelLoading:", [](kit::Object& self, const kit::Value&) {
             static_cast<Me&>(self).actionCancelLoading();
             return kit::Value();
         } },
        { "viewTop", [](kit::Object& self, const kit::Value&) { return kit::Value(static_cast<Me&>(self).viewTop); } },
        { "isFullScreen", [](kit::Object& self, const kit::Value&) { return kit::Value(static_cast<Me&>(self).isFullScreen); } },
        { "PDFPageCilckToHiddenTopView:", [](kit::Object& self, const kit::Value& argument) {
             static_cast<Me&>(self).PDFPageCilckToHiddenTopView(kit::boolValue(argument));
             return kit::Value();
         } },
    });
    return table;
}

// --- The controller ------------------------------------------------------------------------------

void HVDetailViewController::loadView()
{
    ViewController::loadView();
    // With no layout loaded, the pane is built at the screen width minus 394 and wired by hand,
    // because nothing else calls awakeFromNib.
    if (!isViewLoaded()) {
        // Without its layout the pane still builds itself.
        auto pane = kit::ui::makeView<HVDetailView>(
            kit::Rect(0, 0, screenBounds().width() - kDetailInset, screenBounds().height()));
        pane->awakeFromNib();
        setView(pane);
    }
}

void HVDetailViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The pane's weak back-link to its controller is set here; before this, owningController
    // returns null.
    detailView = std::dynamic_pointer_cast<HVDetailView>(view());
    if (detailView)
        detailView->controller = std::static_pointer_cast<HVDetailViewController>(shared_from_this());
    documentController = kit::media::DocumentInteractionController::create();
    documentController->setDelegate(std::static_pointer_cast<HVDetailViewController>(shared_from_this()));
}

void HVDetailViewController::openFileByOtherApp(const std::shared_ptr<HVFileListModel>& model, bool needPrompt)
{
    // Calling view() forces the view to load, so detailView exists before it is used.
    view();
    modelForOtherApp = model;
    if (detailView)
        detailView->openFileByOtherApp(model, documentController, needPrompt);
}

std::shared_ptr<kit::ui::ViewController> HVDetailViewController::viewControllerForPreview(kit::media::DocumentInteractionController&)
{
    return sharedAs<kit::ui::ViewController>();
}

std::shared_ptr<kit::ui::View> HVDetailViewController::viewForPreview(kit::media::DocumentInteractionController&)
{
    return view();
}

void HVDetailViewController::didEndSendingToApplication(kit::media::DocumentInteractionController&, const std::string&)
{
    // After a hand-off to another app, the record's identifying fields are saved to user defaults
    // under kIpadOtherAppEditInfo.
    if (!modelForOtherApp)
        return;
    auto& defaults = kit::UserDefaults::standard();
    defaults.setObject(kIpadOtherAppEditInfo, kit::Value(HVOtherAppEditInfo(modelForOtherApp)));
    defaults.synchronize();
}

const kit::SelectorTable& HVDetailViewController::selectors() const
{
    using Me = HVDetailViewController;
    // Everything but open-in goes to the pane view as it came.
    auto forward = [](const char* selector) {
        return [selector](kit::Object& self, const kit::Value& argument) {
            auto& me = static_cast<Me&>(self);
            // Each forwarder loads the view first. Some outside names map to pane selectors with
            // different names: "showText:" goes to "showNewText:" and "showTextView:" goes to
            // "createNewText:".
            me.view();
            if (me.detailView)
                me.detailView->perform(selector, argument);
            return kit::Value();
        };
    };
    static const kit::SelectorTable table(&ViewController::selectors(), {
        { "showImages:withFirstIndex:", forward("showImage:withFirstIndex:") },
        { "showDocument:", forward("showDocument:") },
        { "showText:", forward("showNewText:") },
        { "showNotePage:", forward("showNotePage:") },
        { "showMovie:", forward("showMovie:") },
        { "showOtherTypeFile:", forward("showOtherTypeFile:") },
        { "setPreviewTitle:", forward("setTitle:") },
        { "showDefaultPage:", forward("showDefaultPage:") },
        { "createNewNote:", forward("createNewNote:") },
        { "SelectImageFinished:", forward("SelectImageFinished:") },
        { "createNewText:", forward("createNewText:") },
        { "showTextView:", forward("createNewText:") },
        { "previewDownloadProgressChanged:", forward("previewDownloadProgressChanged:") },
        { "downloadOriginalImageProgressChanged:", forward("downloadOriginalImageProgressChanged:") },
        { "openFileByOtherApp:needPrompt:", [](kit::Object& self, const kit::Value& argument) {
             const kit::Array* args = argument.array();
             // Element 0 is the record and element 1 is the prompt flag.
             if (args)
                 static_cast<Me&>(self).openFileByOtherApp((*args)[0].objectAs<HVFileListModel>(), kit::boolValue((*args)[1]));
             return kit::Value();
         } },
        { "detailView", [](kit::Object& self, const kit::Value&) {
             auto& me = static_cast<Me&>(self);
             me.view();
             return kit::Value(me.detailView);
         } },
    });
    return table;
}

kit::Dict HVOtherAppEditInfo(const std::shared_ptr<HVFileListModel>& model)
{
    kit::Dict info;
    // A null record gives an empty Dict; otherwise only the fields that are present are stored.
    if (!model)
        return info;
    auto put = [&](const char* key, const kit::Text& value) {
        if (value)
            info.set(key, kit::Value(*value));
    };
    put("filename", model->fileName());
    put("fileversion", model->fileVersion());
    put("from", model->from());
    put("prefix_neid", model->prefix_neid());
    put("pathtype", model->pathType());
    return info;
}

void HVRegisterPreviewPane()
{
    kit::ui::registerControllerClass<HVDetailViewController>("HVDetailViewController");
    kit::ui::LayoutFactory::registerLayout("HVDetailView", [](kit::ui::LayoutBuilder& builder) {
        const kit::Rect screen = screenBounds();
        // The registered layout builds the pane at the screen width minus 394, the same size
        // loadView uses.
        auto pane = builder.make<HVDetailView>(kit::Rect(0, 0, screen.width() - kDetailInset, screen.height()));
        builder.addTopLevel(pane);
    });
}
