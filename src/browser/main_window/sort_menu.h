#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/value.h"
#include "kit/ui/color.h"
#include "kit/ui/table_view.h"

// Posted (without object or user information) each time the sort page saves a new order.
inline constexpr const char* kFireSortResultNotification = "FireSortResult";

// The sort page of the "more" menu: sort folder listings by name or by time. Tapping the
// current key turns its direction round; tapping the other key sorts by it ascending. The
// choice is saved to the configuration ("listOrderBy", "sortAsc"). Made from the layout
// "SortTableView"; main thread.
class SortTableViewController final : public HVBaseViewController,
                                      public kit::ui::TableViewDataSource,
                                      public kit::ui::TableViewDelegate {
public:
    static constexpr const char* kNibName = "SortTableView";
    static constexpr double kRowHeight = 51;
    static constexpr const char* kCellIdentifier = "cellmorekey1";
    enum SortState : long long { NameAscending = 0, NameDescending = 1, TimeAscending = 2, TimeDescending = 3 };

    static std::shared_ptr<SortTableViewController> create();

    std::string className() const override { return "SortTableViewController"; }

    using HVBaseViewController::OnNavigateFrom;
    // The number of items of the menu below, whose height is restored on the way back.
    void OnNavigateFrom(long long parentItemCount) { parentTableCount = parentItemCount; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void LoadData();

    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override { return kRowHeight; }
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;

    std::vector<std::string> data;
    kit::ui::Color selectedColor { kit::ui::Color::rgb(45 / 255.0, 115 / 255.0, 1) };
    kit::ui::Color no_selectedColor { kit::ui::Color::gray() };
    kit::Text listOrderBy;
    bool sortAsc { false };
    long long currentSortState { NameAscending };
    long long parentTableCount { 0 };
    std::shared_ptr<kit::ui::TableView> tableView;

};
