#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/button.h"
#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/table_view_cell.h"

class HVFileListModel;
class HVOperationTableView;
class HVOperationTableViewCell;

// What a file row tells the table it sits in. Every message is optional: the answer says
// whether the receiver took it.
class OperationTableCellDelegate {
public:
    virtual ~OperationTableCellDelegate() = default;
    virtual bool leftSwip(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool rightSwip(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickShare(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickDownload(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickDelete(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickSetCurrentVersion(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickMore(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickCancelShare(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
};

// One row of the file table: the record's icon or thumbnail, name, time, size, version and
// marks on a sliding content view (`showSpace`), and behind it, along the right edge, a strip
// of operation buttons (`operationSpace`) that a leftward swipe uncovers. Which buttons the
// strip holds comes from the operation filter for a file row (at most four, 64 points each).
// The record is bound again at every layout pass, so a reused row shows its current record.
// Main thread.
class HVOperationTableViewCell : public kit::ui::TableViewCell, public kit::ui::GestureRecognizerDelegate {
public:
    static constexpr const char* kLayoutName = "HVOperationTableViewCell";
    static constexpr double kRowWidth = 324;
    static constexpr double kButtonWidth = 64;
    static constexpr double kButtonHeight = 44;
    static constexpr double kThumbnailSize = 38;
    static constexpr double kAnimationDuration = 0.3;
    // Beyond this many points to the right a swipe closes the row.
    static constexpr double kRightPullLimit = 30;

    std::string className() const override { return "HVOperationTableViewCell"; }
    const kit::SelectorTable& selectors() const override;
    void awakeFromNib() override;
    void layoutSubviews() override;
    void prepareForReuse() override;
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;

    const std::shared_ptr<HVFileListModel>& model() const { return m_model; }
    void setModel(std::shared_ptr<HVFileListModel> model);

    // Uncovers (YES) or covers the buttons, animated; the open flags change when it ends.
    void showEditing(bool editing);
    void resetOperaionButton();
    void dataBinding();
    // The table holding the row, nullptr when it is not in one.
    std::shared_ptr<HVOperationTableView> operationTable() const;
    static std::string historyOperation(const kit::Text& operation);
    // A local picture for the thumbnail, or "" when there is none.
    std::string preViewImagePath() const;
    void loadImage();
    // Closes every row when two or more are open.
    void checkEditing();

    // The pan gesture's changes.
    void swip(const std::shared_ptr<kit::ui::PanGestureRecognizer>& pan);
    std::optional<bool> gestureRecognizerShouldBegin(kit::ui::GestureRecognizer& recognizer) override;
    std::optional<bool> gestureRecognizerShouldRecognizeSimultaneously(kit::ui::GestureRecognizer& recognizer,
        kit::ui::GestureRecognizer& other) override;

    // The buttons that act on their own.
    void actionCollect();
    void actionCollectCancel();
    void actionCopy();
    void actionMove();
    void actionRename();
    // The name dialog's answer to a rename started here.
    void NewAndReNameFolderResult(const kit::Dict& result);

    // The buttons of the strip as placed by the last rebuild, in order.
    std::vector<std::shared_ptr<kit::ui::Button>> placedButtons() const;
    double operationWidth() const { return constraintOperatioinWidth; }
    bool isOpen() const { return isEditing; }

    bool isEditing { false };
    bool isCanTOperation { false };
    bool canLeftSwipe { true };
    double constraintOperatioinWidth { 0 };
    std::shared_ptr<kit::ui::Button> buttonCancelShare;
    std::shared_ptr<kit::ui::Button> buttonShare;
    std::shared_ptr<kit::ui::Button> buttonDownload;
    std::shared_ptr<kit::ui::Button> buttonDelete;
    std::shared_ptr<kit::ui::Button> buttonMore;
    std::shared_ptr<kit::ui::Button> buttonCollect;
    std::shared_ptr<kit::ui::Button> buttonCollectCancel;
    std::shared_ptr<kit::ui::Button> buttonMove;
    std::shared_ptr<kit::ui::Button> buttonCopy;
    std::shared_ptr<kit::ui::Button> buttonRename;
    std::shared_ptr<kit::ui::Button> buttonHistoryVesion;

    // Parts the layout makes.
    std::shared_ptr<kit::ui::View> operationSpace;
    std::shared_ptr<kit::ui::View> showSpace;
    std::shared_ptr<kit::ui::ImageView> imageType;
    std::shared_ptr<kit::ui::Label> labelFileName;
    std::shared_ptr<kit::ui::Label> labelFileDate;
    std::shared_ptr<kit::ui::Label> labelFileSize;
    std::shared_ptr<kit::ui::ImageView> imageViewDelivery;
    std::shared_ptr<kit::ui::Label> currentVersionLabel;
    std::shared_ptr<kit::ui::Label> revIndexLabel;
    std::shared_ptr<kit::ui::ImageView> lockImageView;
    std::shared_ptr<kit::ui::ImageView> editingOnlineImageView;
    std::shared_ptr<kit::ui::PanGestureRecognizer> panGesture;

    std::weak_ptr<OperationTableCellDelegate> operationTableCellDelegate;

private:
    struct Slot {
        const char* key;
        std::shared_ptr<kit::ui::Button> HVOperationTableViewCell::*button;
        const char* image;
    };
    static const std::vector<Slot>& slots();

    void initView();
    void addButtons();
    void resetSelectColor();
    bool inMultiSelect() const;
    void moveShowSpaceRightEdgeTo(double x);
    void tell(bool (OperationTableCellDelegate::*message)(const std::shared_ptr<HVOperationTableViewCell>&));
    void showThumbnail();

    std::shared_ptr<HVFileListModel> m_model;
    std::vector<std::shared_ptr<kit::ui::Button>> m_placed;
    std::shared_ptr<HVFileListModel> m_thumbnailFor; // the record whose thumbnail the icon shows
};

// Registers the row's layout ("HVOperationTableViewCell").
void HVRegisterFileRowLayout();
