/*
 * Runs the sort page. LoadData reads the saved key and direction from the configuration into
 * listOrderBy, sortAsc and currentSortState, and the table shows its two rows from that state. A
 * tap saves the new order, updates the same three fields, redraws both rows and posts
 * kFireSortResultNotification.
 */
#include "browser/main_window/sort_menu.h"

#include "core/interface/hv_unity_interface.h"
#include "core/settings/hv_config.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/notification_center.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/table_view_cell.h"

namespace {

namespace ui = kit::ui;

// These are the values saved as listOrderBy: row 0 stands for kNameKey and any other row for
// kTimeKey.
constexpr const char* kNameKey = "name";
constexpr const char* kTimeKey = "mtime";
// The menu's geometry, restored when the page goes away.
constexpr double kMenuWidth = 200;
constexpr double kMenuHeightPerItem = 50;

const char* keyOfRow(long long row)
{
    return row == 0 ? kNameKey : kTimeKey;
}

}

std::shared_ptr<SortTableViewController> SortTableViewController::create()
{
    return ui::makeController<SortTableViewController>(kNibName);
}

void SortTableViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    setTitle(HVUnity::getLocalizedString("Sorting"));
    LoadData();
}

void SortTableViewController::LoadData()
{
    // Without a readable configuration the fields keep what they held.
    if (auto config = HVConfig::getInfoFromXMLConfig()) {
        listOrderBy = config->listOrderBy();
        sortAsc = config->sortAsc();
    }
    // Any saved key other than "name" is shown as a time order.
    if (listOrderBy == kNameKey)
        currentSortState = sortAsc ? NameAscending : NameDescending;
    else
        currentSortState = sortAsc ? TimeAscending : TimeDescending;
    data = { HVUnity::getLocalizedString("Sort by Name"), HVUnity::getLocalizedString("Chronological") };
    if (tableView) {
        tableView->setRowHeight(kRowHeight);
        tableView->setScrollEnabled(false);
        tableView->reloadData();
    }
}

void SortTableViewController::viewWillDisappear(bool animated)
{
    HVBaseViewController::viewWillDisappear(animated);
    // Example: a menu below with 3 items gets a size of 200 by 50 × 3 = 150 back.
    HVPopoverController::popoverController()->setPopoverContentSize(
        kit::Size { kMenuWidth, kMenuHeightPerItem * static_cast<double>(parentTableCount) }, animated);
}

long long SortTableViewController::tableViewNumberOfRowsInSection(ui::TableView&, long long)
{
    return static_cast<long long>(data.size());
}

std::shared_ptr<ui::TableViewCell> SortTableViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kCellIdentifier);
    const long long row = path.row;
    // A row past data gets no text.
    cell->textLabel()->setText(row < static_cast<long long>(data.size()) ? kit::Text(data[row]) : std::nullopt);
    const bool byName = currentSortState == NameAscending || currentSortState == NameDescending;
    // Row 0 is current when sorting by name and row 1 when sorting by time. Only the current row
    // gets the arrow for its direction; the other gets the neutral image.
    const bool current = (row == 0) == byName;
    if (current) {
        const bool ascending = currentSortState == NameAscending || currentSortState == TimeAscending;
        cell->textLabel()->setTextColor(selectedColor);
        cell->imageView()->setImage(ui::Image::named(ascending ? "upSort" : "downSort"));
    } else {
        cell->textLabel()->setTextColor(no_selectedColor);
        cell->imageView()->setImage(ui::Image::named("noSort"));
    }
    return cell;
}

bool SortTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    const std::string key = keyOfRow(path.row);
    const kit::Text loadedKey = listOrderBy;
    bool ascending = true;
    // Example: with name ascending loaded, a tap on row 0 saves descending, and a tap on row 1
    // saves "mtime" ascending. The key compared is the page's own copy, but the direction flipped
    // is the one in the configuration.
    HVConfig::updateConfigInfo([&](HVConfigInfoModel& config) {
        if (loadedKey == key) {
            config.setSortAsc(!config.sortAsc());
        } else {
            config.setListOrderBy(key);
            config.setSortAsc(true);
        }
        ascending = config.sortAsc();
    });
    // The page shows, and a second tap starts from, what was saved.
    listOrderBy = key;
    sortAsc = ascending;
    if (key == kNameKey)
        currentSortState = ascending ? NameAscending : NameDescending;
    else
        currentSortState = ascending ? TimeAscending : TimeDescending;
    // The row is not left highlighted, and reloadData redraws both rows with their new arrows.
    table.deselectRowAtIndexPath(path, false);
    table.reloadData();
    kit::NotificationCenter::defaultCenter().post(kFireSortResultNotification);
    return true;
}
