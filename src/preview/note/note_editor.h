#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/interface/pmv_asset_picker.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/observation.h"
#include "kit/foundation/value.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/popover.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/web_view.h"
#include "preview/note/format.h"

class HVFileListModel;
class HVTaskInfo;

// One formatting panel, shown in a popover.
class PopoverViewController final : public kit::ui::ViewController {
public:
    static std::shared_ptr<PopoverViewController> createWithContentView(const std::shared_ptr<kit::ui::View>& showView);
    std::string className() const override { return "PopoverViewController"; }
    void viewDidLoad() override;

    std::shared_ptr<kit::ui::View> showView;
};

// A round colour sample of the colour panel.
class ColorButton final : public kit::ui::Button {
public:
    // 0xRRGGBB.
    static std::shared_ptr<ColorButton> createWithColor(std::int64_t rgb);
    std::string className() const override { return "ColorButton"; }
    kit::ui::Color currentColor;
};

// The note editor: a web view showing our own editor page, with a toolbar below it and a save
// button in the preview pane's title bar. A note is kept as the page's markup in a
// ".riradozuz" file; its pictures are separate files in a picture folder beside it (see
// format.h). The preview pane makes one editor and keeps it. Main thread only.
//
// The page is our own: a stored note's content is sanitised into it (nothing of a note runs),
// every value handed to the page's scripts goes as a JSON string, and the page may navigate
// nowhere: its change message is noted and refused.
class NotePageView final : public kit::ui::WebView,
                           public kit::ui::WebViewDelegate,
                           public kit::ui::AlertViewDelegate,
                           public kit::ui::PopoverDelegate,
                           public PMVAssetPickerControllerDelegate {
public:
    static constexpr long long kInsertAlertTag = 4001;
    static constexpr long long kLeaveAlertTag = 4002;

    // `pane`: the preview pane the editor works in (its title bar takes the save button, it
    // takes the toolbar); without one, the view of the controller's detail controller.
    static std::shared_ptr<NotePageView> createWithNoteName(const kit::Text& name, const std::shared_ptr<kit::ui::View>& pane = nullptr);
    ~NotePageView() override;

    std::string className() const override { return "NotePageView"; }
    const kit::SelectorTable& selectors() const override;

    void initWithNoteName(const kit::Text& name, const std::shared_ptr<kit::ui::View>& pane = nullptr);
    void initView(const std::shared_ptr<kit::ui::View>& pane = nullptr);

    // --- Opening and new notes ---
    void createNotePage(const kit::Text& name);
    // The opened note's download has finished: shows it and, once the page has loaded, reads
    // its pictures and fetches them.
    void loadingFinish();
    // The empty editor page.
    void viewDidLoad();
    void reloadContentFile();
    void loadFileImages();
    static NoteFormat::PictureRecords getModelsWithImageMetas(const std::string& metas);

    // --- Leaving ---
    // True when the editor may be left; false (and the leave question 0.1 s later) when it
    // holds unsaved changes.
    bool dispose();
    void hidden(bool flag);
    void disposeShowAlert();
    void doAlertViewDispose(long long index);
    // Cancels the picture transfers started since the last save; a save's upload goes on.
    void deleteAllTask();

    // --- Formatting ---
    void BoldAction(const std::shared_ptr<kit::ui::Control>& sender);
    void operatoinAction(const std::shared_ptr<kit::ui::Control>& sender);
    void showPop(const std::shared_ptr<kit::ui::View>& button, const std::shared_ptr<kit::ui::View>& panel);

    // --- Saving ---
    void saveNote();
    void doSaveNote();
    kit::Text uploadFile(const std::string& localPath, const std::string& remotePath, const kit::Text& revision);
    void startloading(bool flag);
    void saveFinished();

    // --- Layout ---
    void keyboardWillShow(const kit::Dict& userInfo);
    void keyboardWillHide();
    void fullScreenRotation(bool isFullScreen);
    void operationButtonReset(bool fullScreen, bool isPortrait);
    void resetOperationButtonFrame(double width);

    // --- Transfers and pictures ---
    void transferReported(const HVTaskInfo& task);
    std::optional<std::string> localImagePathWithImageName(const std::string& name) const;
    static std::string imageMateDatawithTask(const HVTaskInfo& task);
    std::string getImageIdWithTaskId(const kit::Text& taskId) const;
    void insertImageView();
    void doAlertViewInserImage(long long index);
    // Shows the album picker (one photo at most) in the shared popover, centred over the main
    // window; nothing when the browser layer has registered no picker.
    void OpenAlbum();
    // Which album assets may be ticked: an asset of unknown kind only when it lasts 5 s or more.
    static bool isPickableAsset(const std::shared_ptr<kit::media::Asset>& asset);
    void insertAlbumAsset(const std::shared_ptr<kit::media::Asset>& asset);
    // The destination picker's answer {"model": record}: a picture of the network disk.
    void SelectImageFinished(const kit::Dict& answer);
    void insertDefaultImage();
    void createFolderWithCallBack(std::function<void()> callback);
    void downloadFile(const std::shared_ptr<HVFileListModel>& model, int direction);
    void startDownloadImage();
    void uploadImage(const std::string& localPath);

    // --- Properties ---
    kit::Text noteName;
    kit::Text notename;
    bool isEnable { true };
    std::shared_ptr<HVFileListModel> parentModel;
    std::shared_ptr<HVFileListModel> currentModel;
    std::shared_ptr<kit::ui::Popover> popover;
    std::vector<std::string> taskArray;
    NoteFormat::PictureRecords htmlImagesDic;
    long long insertingImageIndex { 0 };

    std::shared_ptr<kit::ui::View> operationView;
    std::shared_ptr<kit::ui::Button> saveButton;
    std::shared_ptr<kit::ui::Button> buttonInsertImage;
    std::shared_ptr<kit::ui::View> viewFontSize;
    std::shared_ptr<kit::ui::View> viewFontColor;
    std::shared_ptr<kit::ui::View> viewTypeSetting;
    std::shared_ptr<kit::ui::ActivityIndicator> indicatorView;

    // WebViewDelegate, AlertViewDelegate, PopoverDelegate.
    std::optional<bool> webViewShouldStartLoad(kit::ui::WebView&, const std::string& url, kit::ui::WebViewNavigationType) override;
    bool webViewDidFinishLoad(kit::ui::WebView&) override;
    bool alertViewClickedButtonAtIndex(kit::ui::AlertView& alertView, long long buttonIndex) override;

    // PMVAssetPickerControllerDelegate: the first picked photo is inserted; the picker offers
    // no "select all" for a note.
    void assetPickerControllerDidFinishPickingAssets(PMVAssetPicker& picker, const PMVAssets& assets) override;
    bool assetPickerControllerDidCancel(PMVAssetPicker& picker) override;
    bool willShowViewController(kit::ui::NavigationController&, kit::ui::ViewController& screen, bool animated) override;

private:
    NoteFormat::Records records() const { return { parentModel, currentModel }; }
    std::string baseName() const { return NoteFormat::baseName(noteName.value_or("")); }
    // Loads our editor page, with a stored note's content when given.
    void loadPage(const std::optional<std::string>& noteMarkup);
    std::string evaluate(const std::string& script) { return stringByEvaluatingJavaScript(script); }
    std::string call(std::string_view function, const std::vector<kit::ui::ScriptValue>& arguments);
    void forget(const std::string& taskId);
    bool isTracked(const std::string& taskId) const;
    void afterDelay(double seconds, std::function<void(NotePageView&)> work);
    // Whether `name` is the name of a picture already in the local picture folder or the page.
    bool isPictureNameTaken(const std::string& name) const;

    kit::ObservationToken m_reportObservation;
    std::vector<kit::NotificationToken> m_notifications;
    std::string m_expectedLoad; // the one load the page may start
    bool m_openingNote { false };
    bool m_isNewNote { true };
    kit::Text m_noteRevision;
    std::string m_noteUploadTaskId; // the running upload of a save
    bool m_changedDuringUpload { false };
    std::set<std::string> m_picturesSinceSave; // picture transfers a "do not save" cancels
    std::vector<std::pair<std::string, std::string>> m_pictureIdByTask; // task id, picture id
    std::unordered_map<std::string, std::string> m_openedPictureByTask; // the opened note's: task id, picture id
    std::vector<std::string> m_reservedPictureNames; // album names given in this session
    std::shared_ptr<PMVAssetPicker> m_albumPicker; // the open album picker
};

// Registers the editor's class name, so the preview pane can make it by name.
void HVRegisterNoteEditor();
