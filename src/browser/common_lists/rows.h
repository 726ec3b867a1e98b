#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/table_view.h"
#include "kit/ui/table_view_cell.h"
#include "kit/ui/view.h"

class HVFileListModel;

namespace kit::ui {
class Button;
class ImageView;
class Label;
class PanGestureRecognizer;
class TapGestureRecognizer;
}

class HVMenuTableViewCell;

// The owner of swipeable rows: told which of a row's two buttons was tapped, and before a row
// starts to slide open (so that it may close the others).
class HVMenuTableViewCellDelegate {
public:
    virtual ~HVMenuTableViewCellDelegate() = default;
    virtual void menuTableCellClickedButtonIndex(const std::shared_ptr<HVMenuTableViewCell>& cell, long long index) = 0;
    virtual void willSwipToEditForTableViewCell(const std::shared_ptr<HVMenuTableViewCell>&) { }
};

// A row whose front face slides left under the finger, uncovering two buttons on a strip at
// its right edge. The strip is `canDragWidth` wide: 100 shows both buttons, 50 only the right
// one. Nothing slides while the row is in editing mode. Main thread.
class HVMenuTableViewCell : public kit::ui::TableViewCell, public kit::ui::GestureRecognizerDelegate {
public:
    static constexpr double kDefaultDragWidth = 100;
    static constexpr double kAnimationDuration = 0.3;

    std::string className() const override { return "HVMenuTableViewCell"; }
    void initWithStyle(kit::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
    void setFrame(kit::Rect frame) override;
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    void setEditing(bool editing, bool animated) override;

    double canDragWidth() const;
    // Moves the strip at once; the buttons follow at the next setFrame.
    void setCanDragWidth(double width);
    bool isOpen() const { return m_isOpen; }
    // Slides the front face back over the strip.
    void close(bool animated);

    std::shared_ptr<HVMenuTableViewCellDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<HVMenuTableViewCellDelegate> delegate) { m_delegate = std::move(delegate); }

    const std::shared_ptr<kit::ui::View>& carrierView() const { return m_carrierView; }
    const std::shared_ptr<kit::ui::View>& subsView() const { return m_subsView; }
    const std::shared_ptr<kit::ui::Button>& button1() const { return m_button1; }
    const std::shared_ptr<kit::ui::Button>& button2() const { return m_button2; }

    // A tap on the face of an open row closes it; on a closed row the tap is the table's.
    std::optional<bool> gestureRecognizerShouldBegin(kit::ui::GestureRecognizer& recognizer) override;
    std::optional<bool> gestureRecognizerShouldRecognizeSimultaneously(kit::ui::GestureRecognizer& recognizer,
        kit::ui::GestureRecognizer& other) override;

protected:
    virtual void faceColourChanged() { }

private:
    void buttonClicked(long long index);
    void swip(kit::ui::PanGestureRecognizer& pan);
    void tapOnCarrierView();
    void slideTo(bool open, bool animated);
    void updateFaceColour();

    bool m_isOpen { false };
    std::weak_ptr<HVMenuTableViewCellDelegate> m_delegate;
    std::shared_ptr<kit::ui::View> m_carrierView;
    std::shared_ptr<kit::ui::View> m_subsView;
    std::shared_ptr<kit::ui::Button> m_button1;
    std::shared_ptr<kit::ui::Button> m_button2;
    std::shared_ptr<kit::ui::PanGestureRecognizer> m_pan;
    std::shared_ptr<kit::ui::TapGestureRecognizer> m_tap;
};

// The row of one record in the offline (0), favourites (1) or recently seen (2) list: icon,
// name, date, size, share mark and the mark of an unfinished offline copy. The pane sets the
// list type before the record. Main thread.
class HVCommmonTableViewCell final : public HVMenuTableViewCell {
public:
    static constexpr double kRowWidth = 270;
    static constexpr double kRowHeight = 51;

    static std::shared_ptr<HVCommmonTableViewCell> create(std::string reuseIdentifier);

    std::string className() const override { return "HVCommmonTableViewCell"; }
    void initWithStyle(kit::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
    void layoutSubviews() override;
    void setSelected(bool selected, bool animated) override;
    void setEditing(bool editing, bool animated) override;

    long long cellType() const { return m_cellType; }
    // Picks the swipe buttons' pictures for the list; another type leaves them as they are.
    void setCellType(long long type);
    const std::shared_ptr<HVFileListModel>& fileInfo() const { return m_fileInfo; }
    void setFileInfo(std::shared_ptr<HVFileListModel> record);
    bool isDeleted() const;

    std::shared_ptr<kit::ui::ImageView> thumbnail;
    std::shared_ptr<kit::ui::Label> pathLabel;
    std::shared_ptr<kit::ui::Label> dateLabel;
    std::shared_ptr<kit::ui::Label> fileSizeLabel;
    std::shared_ptr<kit::ui::ImageView> deliveryImageView;
    std::shared_ptr<kit::ui::ImageView> offLineInCompleteImageVidw;

private:
    std::shared_ptr<HVFileListModel> m_fileInfo;
    long long m_cellType { -1 };
};

// The common lists' table: closes the rows slid open.
class HVMenuTableView final : public kit::ui::TableView {
public:
    static std::shared_ptr<HVMenuTableView> create(kit::Rect frame = {});
    std::string className() const override { return "HVMenuTableView"; }

    void setEditing(bool editing, bool animated);
    void closeAllOpenCell();
    void closeAllOtherCell(const std::shared_ptr<HVMenuTableViewCell>& keep);
};

class HVCommonBottomView;

class HVCommonBottomViewButtonClicked {
public:
    virtual ~HVCommonBottomViewButtonClicked() = default;
    virtual void bottomViewButtonClicked(const std::shared_ptr<kit::ui::Button>& button) = 0;
};

// The bar of three buttons (download, favourite or unfavourite, delete) at the bottom of the
// common lists pane in multi-select mode. Main thread.
class HVCommonBottomView final : public kit::ui::View {
public:
    static constexpr double kHeight = 40;

    static std::shared_ptr<HVCommonBottomView> create(kit::Rect frame = {});
    std::string className() const override { return "HVCommonBottomView"; }
    void initWithFrame(kit::Rect frame) override;

    // Shows the buttons whose flag is set, hides the others, and places them.
    void hasDownloadBtHasCollectBtHasDeleteBt(bool download, bool collect, bool remove);
    // Enables or disables one of the three and gives it the matching picture.
    void setBtEnable(const std::shared_ptr<kit::ui::Button>& button, bool enabled);
    // 1 unfavourite, 0 favourite.
    long long collectBtType() const { return m_collectBtType; }
    void setCollectBtType(long long type) { m_collectBtType = type; }
    static std::string collectBtImageWithType(long long type);

    std::shared_ptr<HVCommonBottomViewButtonClicked> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<HVCommonBottomViewButtonClicked> delegate) { m_delegate = std::move(delegate); }
    std::function<void(const std::shared_ptr<kit::ui::Button>&)> buttonClicked;

    std::shared_ptr<kit::ui::Button> mDownLoadButton;
    std::shared_ptr<kit::ui::Button> mCollectButton;
    std::shared_ptr<kit::ui::Button> mDeleteButton;

private:
    void pressed(const std::shared_ptr<kit::ui::Button>& button);
    void changeButtonsOrigin();

    long long m_collectBtType { 0 };
    std::weak_ptr<HVCommonBottomViewButtonClicked> m_delegate;
};
