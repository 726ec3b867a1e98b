#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/value.h"
#include "kit/ui/popover.h"
#include "kit/ui/table_view.h"

class HVFileListModel;

// Told what the user chose in the file list's "more" menu. Every notice is optional and
// answers whether it was handled.
class MorePopoverOperationViewDelegate {
public:
    virtual ~MorePopoverOperationViewDelegate() = default;
    // The delegate takes the popover over (it puts the album picker or a name dialog in it).
    virtual bool morePopUploadFile(const std::shared_ptr<HVFileListModel>&) { return false; }
    virtual bool marePopCreateNewNote(const std::shared_ptr<HVFileListModel>&) { return false; }
    virtual bool morePopCreateNewText(const std::shared_ptr<HVFileListModel>&) { return false; }
    // The menu closes the popover after these.
    virtual bool marePopCreateFolder(const std::shared_ptr<HVFileListModel>&) { return false; }
    virtual bool morePopSelectMore() { return false; }
    // A new sort order has been saved to the configuration.
    virtual bool morePopSort() { return false; }
    // The user closed the popover by tapping outside it.
    virtual bool morePopDismiss() { return false; }
};

// The file list's "more" menu of folder-level operations, shown in the shared popover: upload,
// new folder, note or text file (as the folder's mask allows), multiple choice and sorting.
// Sorting pushes the sort page inside the same popover. Made from the layout
// "HVMoreOperatioinView"; main thread.
class HVMoreOperationViewController final : public HVBaseViewController,
                                            public kit::ui::TableViewDataSource,
                                            public kit::ui::TableViewDelegate,
                                            public kit::ui::PopoverDelegate {
public:
    static constexpr const char* kNibName = "HVMoreOperatioinView";
    static constexpr double kWidth = 200;
    static constexpr double kHeightPerItem = 50;
    static constexpr double kRowHeight = 51;
    static constexpr const char* kCellIdentifier = "cellmorekey";

    static std::shared_ptr<HVMoreOperationViewController> create();

    std::string className() const override { return "HVMoreOperationViewController"; }

    // Builds the items for the mask text and presents the menu from the centre of `anchor`.
    void showPopOperationView(const kit::Text& accessMode, const std::shared_ptr<kit::ui::View>& anchor, unsigned arrowDirections);
    void loadData();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override { return kRowHeight; }
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    bool popoverDidDismiss(kit::ui::Popover&) override;

    // The sort page told that a new order was saved.
    void SortTable();
    // Whether the menu waits for the sort page's result.
    bool isObservingSortResult() const { return m_observingSortResult; }

    std::vector<std::string> data;
    kit::Text access_mode;
    std::shared_ptr<kit::ui::TableView> tableView;
    std::weak_ptr<MorePopoverOperationViewDelegate> morePopoverOperationViewDelegate;
    kit::Text currentFolder;
    std::shared_ptr<HVFileListModel> currentSelecteModel;

private:
    void openSortPage();
    void stopObservingSortResult();

    // Held while the sort page may post its result; dropping it (or the menu) stops the
    // observation, so a menu that went away never hears a later sort page.
    kit::NotificationToken m_sortResultObservation;
    bool m_observingSortResult { false };
};

// Registers the menu, the sort page and their layouts.
void HVRegisterMoreAndSortMenus();
