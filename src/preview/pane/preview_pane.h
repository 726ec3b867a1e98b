#pragma once

#include <memory>
#include <string>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/value.h"
#include "kit/media/document_interaction.h"
#include "kit/media/players.h"
#include "kit/media/preview_controller.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/progress_view.h"
#include "kit/ui/view.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/web_view.h"

class HVDetailViewController;

// Posted when the pane enters or leaves full screen; "isfullscreen" is "1" or "0".
inline constexpr const char* kFullScreenNotification = "kFullScreenNotification";

// The preview pane: shows the one record last opened in a list. It checks the user's rights,
// fetches a local copy through the transfer engine as a preview download (direction 2) with
// its progress, failure, cancel and retry, and routes the copy to the display of its kind:
// the web view (server previews, presentation files), the PDF reader, the document
// previewer, the movie player, the editors, or another application. The viewers of their own
// screens are made through HVPreviewViewers.
class HVDetailView final : public kit::ui::View,
                           public kit::ui::WebViewDelegate,
                           public kit::ui::AlertViewDelegate,
                           public kit::media::PreviewControllerDataSource {
public:
    using Record = std::shared_ptr<HVFileListModel>;

    std::string className() const override { return "HVDetailView"; }
    void initWithFrame(kit::Rect frame) override;
    void awakeFromNib() override;
    const kit::SelectorTable& selectors() const override;
    ~HVDetailView() override;

    // Entries (forwarded by the controller).
    void showImage(const kit::Array& images, long long index);
    void showDocument(const Record& model);
    void showNewText(const kit::Dict& request);
    void showNotePage(const kit::Dict& request);
    void showMovie(const Record& model);
    void showOtherTypeFile(const Record& model);
    void showDefaultPage();
    void createNewNote(const kit::Dict& request);
    void createNewText(const kit::Dict& request);
    void SelectImageFinished(const kit::Value& pictures);
    void openFileByOtherApp(const Record& model, const std::shared_ptr<kit::media::DocumentInteractionController>& controller,
        bool needPrompt);
    void previewDownloadProgressChanged(const kit::Dict& report);
    void downloadOriginalImageProgressChanged(const kit::Dict& report);

    // The pane's spine.
    void setPreviewFileModel(const Record& model);
    void setTitle(const Record& model) { setPreviewFileModel(model); }
    bool isPreviewing(const Record& model) const { return model && model == previewFileModel; }
    bool resetUIType(const Record& model);
    bool previewPrivilege(const Record& model);
    bool canPreviewOnLine(const Record& model);
    kit::Text getPreviewRequest(const Record& model);
    void startDownloadPreviewFile(const Record& model);
    void taskFinish();
    void loadDocument();
    void initDocumentControl();
    void setDocumentFrame();
    void pdfClear();
    void clearQLViewController();
    void hiddenMovie();
    void pauseMovie();
    void actionFullScreen();
    void actionCancelLoading();
    void PDFPageCilckToHiddenTopView(bool hide);

    // Outlets and state, as the rest of the pane and its tests read them.
    bool isFullScreen { false };
    std::shared_ptr<kit::ui::View> previewOperationBar;
    std::shared_ptr<kit::ui::ActivityIndicator> indicatorView;
    std::shared_ptr<kit::media::MoviePlayerController> movie;
    std::shared_ptr<kit::ui::ViewController> pdfViewController;
    std::shared_ptr<kit::ui::View> notePageView;
    std::shared_ptr<kit::ui::View> newTextView;
    kit::Dict newNoteParams;
    kit::Dict newTextPatams;
    std::shared_ptr<kit::media::PreviewController> qlViewController;
    std::shared_ptr<kit::ui::View> viewTop;
    std::shared_ptr<kit::ui::WebView> webView;
    std::shared_ptr<kit::ui::Label> labelTitle;
    std::shared_ptr<kit::ui::Button> buttonFullScreen;
    std::shared_ptr<kit::ui::Button> buttonCancelLoading;
    std::shared_ptr<kit::ui::View> loadingView;
    std::shared_ptr<kit::ui::ImageView> fileIcon;
    std::shared_ptr<kit::ui::Label> labelProgress;
    std::shared_ptr<kit::ui::ProgressView> progressValue;
    std::shared_ptr<kit::ui::View> imagePreview;
    Record previewFileModel;
    std::weak_ptr<kit::Object> viewLoadingDelegate;
    std::weak_ptr<kit::Object> textLoadingDelegate;
    kit::Text movieUrl;
    std::weak_ptr<HVDetailViewController> controller;

    // WebViewDelegate, AlertViewDelegate, PreviewControllerDataSource.
    bool webViewDidStartLoad(kit::ui::WebView&) override;
    bool webViewDidFinishLoad(kit::ui::WebView&) override;
    bool webViewDidFailLoad(kit::ui::WebView&, const kit::Error&) override;
    bool alertViewClickedButtonAtIndex(kit::ui::AlertView& alert, long long index) override;
    long numberOfPreviewItems(kit::media::PreviewController&) override { return 1; }
    std::string previewItemURL(kit::media::PreviewController&, long index) override;

private:
    void initView();
    void transferingtIsError(bool failed);
    void downloadPriviewFile(const Record& model);
    void addDownloadTask(const Record& model);
    void startTask(const kit::Text& taskId);
    void saveRecent();
    void showTextView();
    void showNotePageFromFinish();
    void playMovieOnline(const Record& model);
    void movePlayer(const std::string& url);
    void makePlayer(const std::string& url);
    void isPlayPPT();
    void stopOtherPreviewDownload(const Record& model);
    void resetOperationBar(const Record& model);
    void rotated(bool portrait);
    void rotationScreenMovie();
    kit::Rect contentFrame() const;
    std::shared_ptr<kit::ui::ViewController> owningController() const;

    std::vector<kit::NotificationToken> m_observations;
    std::weak_ptr<HVFileListModel> m_previewTaskModel; // the record whose preview task the pane started last
    std::shared_ptr<kit::ui::AlertView> m_otherTypeAlert;
};

class HVDetailViewController final : public kit::ui::ViewController, public kit::media::DocumentInteractionDelegate {
public:
    std::string className() const override { return "HVDetailViewController"; }
    void loadView() override;
    void viewDidLoad() override;
    const kit::SelectorTable& selectors() const override;

    void openFileByOtherApp(const std::shared_ptr<HVFileListModel>& model, bool needPrompt);

    std::shared_ptr<kit::ui::ViewController> viewControllerForPreview(kit::media::DocumentInteractionController&) override;
    std::shared_ptr<kit::ui::View> viewForPreview(kit::media::DocumentInteractionController&) override;
    void didEndSendingToApplication(kit::media::DocumentInteractionController&, const std::string& application) override;

    std::shared_ptr<HVDetailView> detailView;
    std::shared_ptr<HVFileListModel> modelForOtherApp;
    std::shared_ptr<kit::media::DocumentInteractionController> documentController;
};

// The open-in edit record: "filename", "fileversion", "from", "prefix_neid", "pathtype" in this
// order, each only when the record has it.
kit::Dict HVOtherAppEditInfo(const std::shared_ptr<HVFileListModel>& model);
inline constexpr const char* kIpadOtherAppEditInfo = "kIpadOtherAppEditInfo";

// Registers the pane's controller ("HVDetailViewController") and layout ("HVDetailView").
void HVRegisterPreviewPane();
