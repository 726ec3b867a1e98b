// The pane's displays: images, texts and notes, documents, audio and video, other files and
// the hand-over to another application. The spine (preview_pane.cpp) picks one.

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

// Set on the alert that showOtherTypeFile raises. alertViewClickedButtonAtIndex uses it to tell
// that alert's confirm button apart from other alerts this pane delegates.
constexpr long long kOtherTypeAlertTag = 1002;

std::string pathOfURL(const std::string& url)
{
    return url.starts_with("file://") ? url.substr(7) : url;
}

// Prefers "currentModel" and falls back to "kDetailPreviewModel". Returns null when neither key
// holds an HVFileListModel, and every caller then stops.
Record recordOfRequest(const kit::Dict& request)
{
    if (auto current = request.get("currentModel").objectAs<HVFileListModel>())
        return current;
    return request.get("kDetailPreviewModel").objectAs<HVFileListModel>();
}

}

// --- Images, texts and notes ---------------------------------------------------------------------

void HVDetailView::showImage(const kit::Array& images, long long index)
{
    // A negative index, or one past the end of the array, returns before anything in the pane
    // changes.
    if (index < 0 || static_cast<std::size_t>(index) >= images.size())
        return;
    auto model = images[static_cast<std::size_t>(index)].objectAs<HVFileListModel>();
    // A false from resetUIType ends the call before the previous content is cleared.
    if (!model || !resetUIType(model))
        return;
    // The old PDF, preview controller and image are cleared before the privilege check. A denied
    // image therefore leaves the pane empty instead of showing the last file.
    pdfClear();
    if (imagePreview)
        imagePreview->perform("imageViewClear");
    // Offline copies skip the privilege check. Online images must pass previewPrivilege.
    if (!isOffline(model) && !previewPrivilege(model))
        return;
    stopOtherPreviewDownload(model);
    indicatorView->setHidden(true);
    setPreviewFileModel(model);
    // The whole array goes over together with the index, so the image viewer can page through the
    // neighbouring images.
    if (imagePreview)
        imagePreview->perform("showImage:withFirstIndex:", kit::Array { kit::Value(images), kit::Value(index) });
}

void HVDetailView::showNewText(const kit::Dict& request)
{
    // Kept so showTextView can later find the same record through recordOfRequest.
    newTextPatams = request;
    auto model = recordOfRequest(request);
    if (!model)
        return;
    previewFileModel = model;
    // When the local copy's hash equals the record's filehash, the copy is current. taskFinish
    // runs at once and the download path in showDocument is skipped. A missing hash never counts
    // as a match.
    if (auto local = HVUnity::getLocalFilePath(model)) {
        auto hash = HVUtil::createFileHash(*local);
        if (hash && hash == model->filehash()) {
            taskFinish();
            return;
        }
    }
    showDocument(model);
}

void HVDetailView::showTextView()
{
    // Reads the request stored by showNewText; without a current record there nothing is shown.
    auto model = recordOfRequest(newTextPatams);
    if (!model)
        return;
    resetUIType(model);
    auto self = sharedAs<HVDetailView>();
    // The text editor is made once and reused. If the viewer factory returns nothing, or something
    // that is not a View, the call stops.
    if (!newTextView) {
        newTextView = std::dynamic_pointer_cast<kit::ui::View>(HVPreviewViewers::make(kHVViewerTextEditor,
            kit::Dict { { "textName", kit::Value(lastComponent(model->fileName())) }, { "pane", kit::Value(self) } }));
        if (!newTextView)
            return;
    }
    const kit::Rect screen = screenBounds();
    newTextView->setFrame(kit::Rect(0, kTitleBarHeight, screen.width() - kDetailInset, screen.height() - kTitleBarHeight));
    newTextView->perform("setFileListModel:", kit::Value(model));
    // An empty parent marks an existing file, replacing any folder left behind by createNewText.
    newTextView->perform("setParentModel:", kit::Value());
    // The editor is editable only when the privilege check allows text editing for this record.
    newTextView->perform("setEditable:", kit::Value(HVPrivilege::canTextEditWithFileModel(model)));
    textLoadingDelegate = newTextView;
    addSubview(newTextView);
    saveRecent();
}

void HVDetailView::createNewText(const kit::Dict& request)
{
    auto folder = request.get("fileListModel").objectAs<HVFileListModel>();
    // The stored request now holds only the folder under "parentModel", replacing whatever
    // showNewText kept.
    newTextPatams = kit::Dict { { "parentModel", request.get("fileListModel") } };
    const std::string name = request.get("filename").textOr();
    auto self = sharedAs<HVDetailView>();
    if (newTextView) {
        newTextView->perform("setHidden:", kit::Value(false));
    } else {
        newTextView = std::dynamic_pointer_cast<kit::ui::View>(
            HVPreviewViewers::make(kHVViewerTextEditor, kit::Dict { { "textName", kit::Value(name) }, { "pane", kit::Value(self) } }));
    }
    if (folder)
        resetUIType(folder);
    // The title is the name plus ".txt", so "plan" becomes "plan.txt". It is set even when no
    // editor view could be made.
    labelTitle->setText(kit::format("%@.txt", name));
    if (!newTextView)
        return;
    newTextView->perform("setHidden:", kit::Value(false));
    newTextView->perform("setTextTitle:", kit::Value(name));
    // A new file starts with empty text and is always editable.
    newTextView->perform("setText:", kit::Value(std::string()));
    newTextView->perform("setEditable:", kit::Value(true));
    const kit::Rect screen = screenBounds();
    newTextView->setFrame(kit::Rect(0, kTitleBarHeight, screen.width() - kDetailInset, screen.height() - 44));
    // The folder the new file belongs to, or an empty value when the request held none.
    newTextView->perform("setParentModel:", folder ? kit::Value(folder) : kit::Value());
    addSubview(newTextView);
    if (previewOperationBar)
        previewOperationBar->setHidden(true);
}

void HVDetailView::showNotePage(const kit::Dict& request)
{
    // Kept for showNotePageFromFinish, which reads the record, "isEnable" and "parentModel" from
    // it.
    newNoteParams = request;
    auto model = recordOfRequest(request);
    if (!model)
        return;
    previewFileModel = model;
    // loadDocument returns early for note pages, so here showDocument only stages the file. The
    // note view itself is built by showNotePageFromFinish.
    showDocument(model);
}

void HVDetailView::showNotePageFromFinish()
{
    auto model = recordOfRequest(newNoteParams);
    if (!model)
        return;
    resetUIType(model);
    if (previewOperationBar)
        previewOperationBar->setHidden(true);
    auto self = sharedAs<HVDetailView>();
    const std::string name = lastComponent(model->fileName());
    // The note editor is made once and reused. The call stops if the factory gives back no view.
    if (!notePageView) {
        notePageView = std::dynamic_pointer_cast<kit::ui::View>(
            HVPreviewViewers::make(kHVViewerNoteEditor, kit::Dict { { "noteName", kit::Value(name) }, { "pane", kit::Value(self) } }));
        if (!notePageView)
            return;
    }
    notePageView->perform("hidden:", kit::Value(false));
    // Whether the note can be edited comes from the stored request's "isEnable", not from a
    // privilege check.
    notePageView->perform("setIsEnable:", kit::Value(kit::boolValue(newNoteParams.get("isEnable"))));
    viewLoadingDelegate = notePageView;
    notePageView->perform("setParentModel:", newNoteParams.get("parentModel"));
    notePageView->perform("setCurrentModel:", kit::Value(model));
    kit::Log::info(kit::format("notepagename is %@", name));
    const kit::Rect screen = screenBounds();
    // The note view's height leaves 113 points below the screen height, against 44 for the
    // new-text editor.
    notePageView->setFrame(kit::Rect(0, kTitleBarHeight, screen.width() - kDetailInset, screen.height() - 113));
    addSubview(notePageView);
    saveRecent();
}

void HVDetailView::createNewNote(const kit::Dict& request)
{
    newNoteParams = request;
    // Notes take their folder from "parentModel", while createNewText reads "fileListModel".
    auto folder = request.get("parentModel").objectAs<HVFileListModel>();
    const std::string name = request.get("notename").textOr();
    if (folder)
        resetUIType(folder);
    auto self = sharedAs<HVDetailView>();
    if (notePageView) {
        notePageView->perform("hidden:", kit::Value(false));
    } else {
        notePageView = std::dynamic_pointer_cast<kit::ui::View>(
            HVPreviewViewers::make(kHVViewerNoteEditor, kit::Dict { { "noteName", kit::Value(name) }, { "pane", kit::Value(self) } }));
        if (!notePageView)
            return;
    }
    notePageView->perform("setNotename:", kit::Value(name));
    notePageView->perform("setParentModel:", request.get("parentModel"));
    const kit::Rect screen = screenBounds();
    notePageView->setFrame(kit::Rect(0, kTitleBarHeight, screen.width() - kDetailInset, screen.height() - 113));
    addSubview(notePageView);
    if (previewOperationBar)
        previewOperationBar->setHidden(true);
    labelTitle->setText(kit::format("%@.riradozuz", name));
    // Sent last, after the name, the parent and the frame are set and the view is in the pane.
    notePageView->perform("createNotePage:", kit::Value(name));
}

void HVDetailView::SelectImageFinished(const kit::Value& pictures)
{
    // Picture selections are forwarded to the note editor. When no note view exists they are
    // dropped.
    if (notePageView)
        notePageView->perform("SelectImageFinished:", pictures);
}

// --- Documents -----------------------------------------------------------------------------------

void HVDetailView::showDocument(const Record& model)
{
    if (!model || !resetUIType(model))
        return;
    pdfClear();
    const std::int32_t mask = maskOf(model);
    // Compared without regard to case: "TXT" is the same kind as "txt".
    std::string extension = extensionOf(model->fileName().value_or(""));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // loadDocument never shows text files, so an online text file that may be previewed but not
    // downloaded has no way to appear. The user gets a message instead.
    if (extension == "txt" && !isOffline(model) && HVPrivilege::canPreview(mask)
        && !HVPrivilege::canDownload(mask)) {
        showMessage("Do not support online Preview");
        return;
    }
    if (!isOffline(model) && !previewPrivilege(model))
        return;
    stopOtherPreviewDownload(model);
    setPreviewFileModel(model);
    // Files that may be downloaded, and offline copies, go through the download path. Preview-only
    // online files load their preview request directly.
    if (HVPrivilege::canDownload(mask) || isOffline(model))
        startDownloadPreviewFile(model);
    else
        loadDocument();
}

void HVDetailView::loadDocument()
{
    auto model = previewFileModel;
    const kit::Text source = getPreviewRequest(model);
    // Without a preview request there is nothing to load.
    if (!source)
        return;
    const kit::Text name = model->fileName();
    // Note pages and text files are shown by their own editor views, never by the PDF reader, web
    // view or preview controller.
    if (HVUnity::isNotePage(name) || HVUnity::isTextType(name))
        return;
    const std::string sourcePath = source->substr(0, source->find_first_of("?#"));
    const std::string sourceExtension = extensionOf(sourcePath);
    const kit::Rect frame = contentFrame();
    // Only exactly "pdf" or "PDF" opens the PDF reader; "Pdf" falls through to the checks below.
    if (sourceExtension == "pdf" || sourceExtension == "PDF") {
        auto reader = std::dynamic_pointer_cast<kit::ui::ViewController>(HVPreviewViewers::make(
            kHVViewerPDFReader, kit::Dict { { "filePath", kit::Value(pathOfURL(*source)) }, { "frame", kit::Value(frame) } }));
        if (!reader) {
            showMessage("File Open Failed");
            return;
        }
        // The reader is kept so pdfClear can remove it, added as a child of the owning controller,
        // and its view placed in the content frame.
        pdfViewController = reader;
        reader->perform("setPdfViewControllerDelegate:", kit::Value(sharedAs<HVDetailView>()));
        if (auto owner = owningController())
            owner->addChildViewController(reader);
        reader->view()->setFrame(frame);
        addSubview(reader->view());
        return;
    }
    const std::int32_t mask = maskOf(model);
    // Preview-only files and presentations (by the file name's extension, in the four listed
    // spellings) are shown by the web view, after any preview controller is removed.
    if ((HVPrivilege::canPreview(mask) && !HVPrivilege::canDownload(mask))
        || isOneOf(extensionOf(name.value_or("")), { "ppt", "pptx", "PPT", "PPTX" })) {
        clearQLViewController();
        webView->loadRequest(*source);
        return;
    }
    initDocumentControl();
}

void HVDetailView::initDocumentControl()
{
    // Presentations and PDFs are handled by loadDocument itself. A fresh preview controller is
    // made on each call, after the old one is removed.
    if (!previewFileModel || isPresentationOrPdf(extensionOf(previewFileModel->fileName().value_or(""))))
        return;
    clearQLViewController();
    qlViewController = kit::media::PreviewController::create();
    // The pane is the data source; previewItemURL supplies the file.
    qlViewController->setDataSource(sharedAs<HVDetailView>());
    if (auto owner = owningController())
        owner->addChildViewController(qlViewController);
    auto view = qlViewController->view();
    view->setUserInteractionEnabled(true);
    view->setFrame(contentFrame());
    addSubview(view);
}

void HVDetailView::setDocumentFrame()
{
    if (!qlViewController)
        return;
    qlViewController->view()->setFrame(contentFrame());
    // reloadData follows the frame change so the shown item is laid out again.
    qlViewController->reloadData();
}

void HVDetailView::clearQLViewController()
{
    if (!qlViewController)
        return;
    // viewIfLoaded avoids loading the controller's view just to remove it.
    if (auto view = qlViewController->viewIfLoaded())
        view->removeFromSuperview();
    qlViewController->removeFromParentViewController();
    qlViewController.reset();
}

void HVDetailView::pdfClear()
{
    if (pdfViewController) {
        if (auto view = pdfViewController->viewIfLoaded())
            view->removeFromSuperview();
        pdfViewController->removeFromParentViewController();
        pdfViewController.reset();
    }
    // Clearing the PDF also clears the preview controller, so one call empties both document
    // displays.
    clearQLViewController();
}

std::string HVDetailView::previewItemURL(kit::media::PreviewController&, long)
{
    // The index is ignored: the item is always the local copy of previewFileModel, and an empty
    // string when there is none.
    auto local = HVUnity::getLocalFilePath(previewFileModel);
    return local ? fileURL(*local) : std::string();
}

// --- Audio and video -----------------------------------------------------------------------------

void HVDetailView::showMovie(const Record& model)
{
    if (!model || !resetUIType(model))
        return;
    pdfClear();
    // Unlike documents and images, there is no offline bypass here: both privilege checks must
    // pass.
    if (!previewPrivilege(model) || !canPreviewOnLine(model))
        return;
    stopOtherPreviewDownload(model);
    setPreviewFileModel(model);

    std::string address;
    const std::string filePath = model->filePath().value_or("");
    if (filePath.find("assets-library://") != std::string::npos) {
        address = kit::format("%@=MOV", filePath.substr(0, filePath.find("=MOV")));
    } else {
        const kit::Text source = getPreviewRequest(model);
        if (!source) {
            // Without a preview request the address is fetched from the server, and playback
            // starts in its callback.
            playMovieOnline(model);
            return;
        }
        address = *source;
    }
    movieUrl = address;
    // One player is reused: an existing one only gets the new address.
    if (movie)
        movie->setContentURL(address);
    else
        makePlayer(address);
    movie->view()->setHidden(false);
    if (HVUnity::isMp3Type(model->fileName())) {
        if (auto delegate = appDelegate()) {
            // For mp3 files the app delegate is told that audio is previewing, and a background
            // task is started.
            delegate->perform("setIsAudioPreviewing:", kit::Value(true));
            delegate->perform("startBackgroundTask");
        }
    }
    movie->play();
}

void HVDetailView::makePlayer(const std::string& url)
{
    movie = kit::media::MoviePlayerController::create(url);
    movie->setControlStyle(2);
    movie->setInitialPlaybackTime(-1);
    const kit::Rect screen = screenBounds();
    // The player sits below viewTop and takes the web view's height.
    movie->view()->setFrame(kit::Rect(0, viewTop->frame().height(), screen.width() - kDetailInset, webView->frame().height()));
    addSubview(movie->view());
}

void HVDetailView::playMovieOnline(const Record& model)
{
    indicatorView->setFrame(bounds());
    indicatorView->startAnimating();
    auto network = HVNetWork::shardstance();
    // A missing token is set to an empty string on the shared network object before the query is
    // built.
    if (!network->csrfString())
        network->setCsrfString(std::string());
    // URL-encodes one query value; a missing value or a failed encoding gives an empty string.
    auto param = [](const kit::Text& value) { return hv_URLEncode(value.value_or("")).value_or(""); };
    const std::string url = NetworkTools::getBaseUrl() + "/v2/av_stat?neid=" + param(model->neid()) + "&hash=" + param(model->filehash())
        + "&S=" + param(network->csrfString()) + "&rev=" + param(model->fileVersion());
    kit::net::Request request(url);
    request.timeout = NetworkTools::kTimeout;
    auto operation = kit::net::Operation::create(std::move(request));
    // Weak references let the pane and the record go away while the request runs. Each callback
    // checks them before touching anything.
    std::weak_ptr<HVDetailView> weakSelf = sharedAs<HVDetailView>();
    std::weak_ptr<HVFileListModel> weakModel = model;
    operation->setCompletion(
        [weakSelf, weakModel](kit::net::Operation& done) {
            auto pane = weakSelf.lock();
            auto record = weakModel.lock();
            if (!pane)
                return;
            // Only a JSON "type" of "succeed" goes on to fetch the address. Any other answer, or a
            // record that has gone, just stops the spinner.
            if (!record || done.responseJson()["type"].textOr() != "succeed") {
                pane->indicatorView->stopAnimating();
                return;
            }
            HVNetWork::shardstance()->getMovieAdress(kit::Value(record->fileName()), kit::Value(record->pathType()),
                kit::Value(record->neid().value_or("")), kit::Value(record->fileVersion()), [weakSelf](const std::string& address) {
                    auto page = weakSelf.lock();
                    if (!page)
                        return;
                    page->indicatorView->stopAnimating();
                    // An empty address stops the spinner without touching the player.
                    if (!address.empty())
                        page->movePlayer(address);
                });
        },
        [weakSelf](kit::net::Operation&, const kit::Error&) {
            if (auto pane = weakSelf.lock())
                pane->indicatorView->stopAnimating();
        });
    operation->start();
}

void HVDetailView::movePlayer(const std::string& url)
{
    // A player is made with an empty address first, so the address below is set the same way in
    // both cases.
    if (!movie)
        makePlayer(std::string());
    movie->setContentURL(url);
    movie->view()->setHidden(false);
    movie->play();
}

void HVDetailView::hiddenMovie()
{
    if (!movie)
        return;
    movie->view()->setHidden(true);
    pauseMovie();
}

void HVDetailView::pauseMovie()
{
    // Pauses only a player that is currently playing.
    if (movie && movie->playbackState() == kit::media::PlaybackState::Playing)
        movie->pause();
}

// --- Other files and open-in ---------------------------------------------------------------------

void HVDetailView::showOtherTypeFile(const Record& model)
{
    if (!model || !resetUIType(model))
        return;
    pdfClear();
    if (!previewPrivilege(model) || !canPreviewOnLine(model))
        return;
    stopOtherPreviewDownload(model);
    setPreviewFileModel(model);
    // With a local copy the file goes straight to the open-in menu; only without one does the
    // user choose to fetch it first.
    if (getPreviewRequest(model)) {
        // The same action number the operation bar's send button uses, given the record directly.
        HVUIApplication::shardStance()->onAction(2063, kit::Dict { { "model", kit::Value(model) } });
        return;
    }
    m_otherTypeAlert = kit::ui::AlertView::create(text("prompt"),
        text("The file can not be previewed, but you can choose another application to open"), sharedAs<HVDetailView>(),
        text("determine"), { text("cancel") });
    m_otherTypeAlert->setTag(kOtherTypeAlertTag);
    m_otherTypeAlert->show();
}

bool HVDetailView::alertViewClickedButtonAtIndex(kit::ui::AlertView& alert, long long index)
{
    // Index 0 is the "determine" button, passed first at creation; it starts the download of the
    // current record.
    if (alert.tag() == kOtherTypeAlertTag && index == 0 && previewFileModel)
        startDownloadPreviewFile(previewFileModel);
    // The held alert is released once answered. True is returned for every alert.
    if (&alert == m_otherTypeAlert.get())
        m_otherTypeAlert.reset();
    return true;
}

void HVDetailView::openFileByOtherApp(const Record& model, const std::shared_ptr<kit::media::DocumentInteractionController>& documentController,
    bool needPrompt)
{
    if (!model || !resetUIType(model))
        return;
    // Both a preview request and a local copy are required. Without either, or without a
    // controller, nothing is presented.
    if (!getPreviewRequest(model))
        return;
    const kit::Text local = HVUnity::getLocalFilePath(model);
    if (!local || !documentController)
        return;
    documentController->setURL(fileURL(*local));
    // The menu is anchored on the bar's subview tagged 2. It falls back to the bar, then to the
    // pane itself.
    std::shared_ptr<kit::ui::View> anchor = previewOperationBar ? previewOperationBar->viewWithTag(2) : nullptr;
    if (!anchor)
        anchor = previewOperationBar ? previewOperationBar : sharedAs<kit::ui::View>();
    const bool shown = documentController->presentOpenInMenu(kit::Rect(30, 30, 0, 0), anchor, true);
    // Only when no menu could be shown, and the caller asked for a prompt, does the user see an
    // alert.
    if (!shown && needPrompt)
        HVUnity::showAlertView(text("No related application found"));
}
