#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/observation.h"
#include "kit/foundation/value.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/text_view.h"

// Told by the preview pane once the shown file is on the device.
class TextLoadingDelegate {
public:
    virtual ~TextLoadingDelegate() = default;
    virtual void textFinish() = 0;
};

// The text of a file's bytes: a Unicode encoding the content shows (a byte-order mark, or
// bytes that are valid as that encoding), else GB 18030, else GBK. nullopt when none of them
// reads the bytes whole.
std::optional<std::string> HVDecodeTextFile(std::string_view bytes);

// Shows and edits one plain-text file of the preview pane, or a new text to be created in a
// folder. Saving writes the text as UTF-8 into the file's local copy and uploads it; the
// finished upload asks the controller to list the folder again.
//
// Two modes: a new text when `parentModel` is set (the working record is the folder),
// editing an existing file otherwise (the working record is the file). The save button's
// enabled state is the only record of unsaved changes, enabled on every change of the text by
// the text view's delegate: the editor itself unless the pane takes that part.
class HVNewTextView : public kit::ui::TextView,
                      public TextLoadingDelegate,
                      public kit::ui::AlertViewDelegate,
                      public kit::ui::TextViewDelegate {
public:
    // The name is not kept: the pane sets `textTitle` itself.
    static std::shared_ptr<HVNewTextView> initWithTextName(const kit::Text& name, const std::shared_ptr<kit::Object>& pane = nullptr);
    HVNewTextView() = default; // use initWithTextName()
    ~HVNewTextView() override;

    std::string className() const override { return "HVNewTextView"; }
    const kit::SelectorTable& selectors() const override;

    // Hides or shows the save button with the editor.
    void setHidden(bool hidden) override;
    bool textViewDidChange(kit::ui::TextView&) override;

    // Properties. The getters of the save button and the indicator make them on first use.
    std::shared_ptr<kit::ui::Button> saveButton();
    std::shared_ptr<HVFileListModel> fileListModel;
    std::shared_ptr<HVFileListModel> parentModel;
    kit::Text textTitle;
    std::shared_ptr<kit::ui::ActivityIndicator> indicatorView();
    std::shared_ptr<kit::ui::View> operationView;

    void textFinish() override;
    void restText();
    void reloadContentFile() { restText(); }

    // Writes and uploads the text; the sender is not used.
    void saveNote(const kit::Value& sender = {});
    // Queues the upload of the working record's file; the task id lands in its fileTaskId.
    // False when the engine refused it.
    bool uploadFile(const std::string& localPath, const std::string& remotePath);
    void saveFinished();

    // Whether the pane may leave the editor now: yes with nothing to save; otherwise no, and
    // the question whether to save comes up a moment later.
    bool dispose();
    void disShowAlert();
    bool alertViewClickedButtonAtIndex(kit::ui::AlertView& alert, long long index) override;
    void deleteAllTask();

    // Layout.
    void setupUI(const std::shared_ptr<kit::Object>& pane = nullptr);
    void keyboardWillShow(const kit::Notification& notification);
    void keyboardWillHide(const kit::Notification& notification);
    void screenRotation(const kit::Notification& notification);
    void fullScreenRotation(const kit::Notification& notification);
    void operationButtonReset(bool isFullScreen, bool andIsPortrait);
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    void touchesBegan(kit::Point location) override;

private:
    void registerObservers();
    std::shared_ptr<HVFileListModel> workingRecord() const { return parentModel ? parentModel : fileListModel; }
    void transferChanged(const kit::Value& report);
    double topBarHeight() const;

    std::shared_ptr<kit::ui::Button> m_saveButton;
    std::shared_ptr<kit::ui::ActivityIndicator> m_indicatorView;
    kit::ObservationToken m_transferObservation;
    bool m_scrollEnabled { true };
};

// Registers the editor with the preview pane's viewers: made with "textName" (not kept) and
// "pane" (the pane view, whose "viewTop" bar takes the save button).
void HVRegisterTextEditor();
