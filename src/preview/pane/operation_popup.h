#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/interface/hv_pop_operation_view.h"
#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/value.h"
#include "kit/ui/popover.h"
#include "kit/ui/table_view.h"

class HVPopoverController;

// The "More" list of one file record: the further operations the operation filter allows,
// shown in the shared popover, 180 points wide and 50 points per item. The list carries out
// favourites, move and copy itself; every choice is then told to its owner
// (PopOperationViewDelegate). Owners in other layers make it by class name through
// HVPopOperationView. One instance per showing; main thread.
class HVPopOperationViewController final : public HVBaseViewController,
                                           public kit::ui::TableViewDataSource,
                                           public kit::ui::TableViewDelegate,
                                           public kit::ui::PopoverDelegate,
                                           public HVPopOperationView {
public:
    static constexpr double kWidth = 180;
    static constexpr double kHeightPerItem = 50;
    static constexpr double kRowHeight = 51;
    static constexpr const char* kCellIdentifier = "cellKey";

    static std::shared_ptr<HVPopOperationViewController> create();

    std::string className() const override { return kClassName; }
    void viewDidLoad() override;

    void setPopOperationViewDelegate(std::weak_ptr<PopOperationViewDelegate> owner) override { popOperationViewDelegate = std::move(owner); }
    void showPopOperationView(const std::shared_ptr<HVFileListModel>& model, const std::shared_ptr<kit::ui::View>& anchor,
        unsigned arrows) override;
    void showPortraitPopOperationView(const std::shared_ptr<HVFileListModel>& model, const std::shared_ptr<kit::ui::View>& anchor,
        unsigned arrows);
    void loadData();
    void loadPortraitData();

    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override { return kRowHeight; }
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    bool popoverDidDismiss(kit::ui::Popover&) override;
    // The list closes as the screen turns (its anchor moves); the owner is not told.
    void willAnimateRotationToInterfaceOrientation(kit::ui::InterfaceOrientation orientation, double duration) override;

    // Favourites from the list.
    void addBookmarkWithFileModel(const std::shared_ptr<HVFileListModel>& model);
    void deleteBookmark(const std::shared_ptr<HVFileListModel>& model);

    std::shared_ptr<HVFileListModel> popOperationViewModel;
    std::vector<std::string> data;
    std::shared_ptr<kit::ui::TableView> tableView;
    std::weak_ptr<PopOperationViewDelegate> popOperationViewDelegate;
    std::weak_ptr<HVPopoverController> popController; // the popover holds us as its content

private:
    void show(const std::shared_ptr<kit::ui::View>& anchor, unsigned arrows);
    bool checkFileLocked(const std::string& item);
};

// Registers the list's class name and layout.
void HVRegisterPopOperationList();
