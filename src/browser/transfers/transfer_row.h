#pragma once

#include <memory>
#include <string>

#include "kit/ui/button.h"
#include "kit/ui/color.h"
#include "kit/ui/table_view_cell.h"

class HVFileListModel;
class HVTransTableViewCell;

// The list that owns a row: told when the row's state button is tapped; it decides what the
// transfer does next.
class HVTransTableViewCellDelegate {
public:
    virtual ~HVTransTableViewCellDelegate() = default;
    virtual void updateCellofState(HVTransTableViewCell& cell) = 0;
};

// A button whose ring shows a fraction done, drawn clockwise from the top.
class CircularProgressButton : public kit::ui::Button {
public:
    static std::shared_ptr<CircularProgressButton> create(kit::Rect frame, kit::ui::Color backColor, kit::ui::Color progressColor, double lineWidth);

    std::string className() const override { return "CircularProgressButton"; }
    void draw(kit::Rect rect) override;

    double progress() const { return m_progress; }
    void setProgress(double progress);
    // The ring's radius for the row's 32-point-high button.
    double ringRadius() const { return (32 - lineWidth) / 2; }

    kit::ui::Color backColor;
    kit::ui::Color progressColor;
    double lineWidth { 0 };

private:
    double m_progress { 0 };
};

// One row of the transfer list: the file's name, icon, state text, size text and a state
// button whose ring shows the progress. Everything is drawn from the row's record at each
// layout. Main thread.
class HVTransTableViewCell : public kit::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "cell";

    static std::shared_ptr<HVTransTableViewCell> create();

    std::string className() const override { return "HVTransTableViewCell"; }
    void initWithStyle(kit::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
    void layoutSubviews() override;

    void currentFileModel(const std::shared_ptr<HVFileListModel>& model);
    // The state button's tap: the owning list changes the state, then the row restyles.
    void actionUpdateState();

    std::shared_ptr<kit::ui::Label> nameLable;
    std::shared_ptr<kit::ui::Label> stateLable;
    std::shared_ptr<kit::ui::Label> sizeLable;
    std::shared_ptr<kit::ui::ImageView> iconImage;
    std::shared_ptr<CircularProgressButton> stateBtnImage;
    std::shared_ptr<HVFileListModel> fileModel;
    std::weak_ptr<HVTransTableViewCellDelegate> delegate;
    kit::Text taskId;

private:
    void creatCellLableState();
    void actionSetFileState();
    void creatIconImage();
    void showAssetThumbnail();
    void loadServerPreview();
};
