#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/ui/table_view.h"
#include "kit/ui/table_view_cell.h"

namespace kit::ui {
class Button;
class ImageView;
class Label;
class View;
}

// One row of the destination picker: an icon, the name and, on folder pages, the time.
class CopyMoveTableViewCell final : public kit::ui::TableViewCell {
public:
    static constexpr const char* kNibName = "CopyMoveTableViewCell";
    static constexpr const char* kReuseIdentifier = "cell";

    std::string className() const override { return "CopyMoveTableViewCell"; }

    bool isHome() const { return m_isHome; }
    // A row of the first page shows no time; its icon and name move into the space left.
    void setIsHome(bool isHome);

    std::shared_ptr<kit::ui::ImageView> mImageView;
    std::shared_ptr<kit::ui::Label> mTextLabel;
    std::shared_ptr<kit::ui::Label> mDetailLabel;

private:
    bool m_isHome { false };
};

// The destination picker: a stack of folder pages in which the user walks down the spaces and
// folders of the server and chooses where files are copied, moved or uploaded, or picks an
// image file for a note. It shows one folder's listing and sends every step to the action
// controller, whose handlers open it, push the next page, list and fill pages, and carry out
// the job. Made from the layout "CopyMoveViewController". Main thread.
class CopyMoveViewController final : public HVBaseViewController,
                                     public kit::ui::TableViewDataSource,
                                     public kit::ui::TableViewDelegate {
public:
    static constexpr const char* kNibName = "CopyMoveViewController";
    static constexpr double kRowHeight = 50;
    enum ActionType : std::int64_t { Copy = 0, Move = 1, Upload = 2, Select = 3 };

    std::string className() const override { return "CopyMoveViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void initSubViews();
    void reloadTableView();
    void back();
    void cancel();
    void newFolder();
    void copyMove();

    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override { return kRowHeight; }
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;

    // The folder kinds that are placed only inside the top-level folder they come from.
    static bool isCloudKind(const kit::Value& dirType);

    bool isHome { false };
    bool canBrowse { true };
    bool isCloudFile { false };
    std::shared_ptr<kit::ui::View> mHeaderView;
    std::shared_ptr<kit::ui::Label> mPathLabel;
    std::shared_ptr<kit::ui::Button> mBackLabel;
    std::shared_ptr<kit::ui::Label> mCancelLabel;
    std::shared_ptr<kit::ui::Button> mCancelButton;
    std::shared_ptr<kit::ui::TableView> mTableView;
    std::shared_ptr<kit::ui::View> mFooterView;
    std::shared_ptr<kit::ui::Button> mCreateNewFolder;
    std::shared_ptr<kit::ui::Button> mCopyMoveButton;
    std::int64_t actionType { Copy };
    HVFileListModels sourceModels;
    std::shared_ptr<HVFileListModel> fileListModel;

private:
    kit::Array sourceArray() const;
    std::vector<std::shared_ptr<HVFileListModel>> rows() const;
};

// Registers the picker's class and the layouts of the page and its rows.
void HVRegisterDestinationPicker();
