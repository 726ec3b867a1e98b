/*
 * Implements the "More" pop-up list for one file record. Each showing stores the record, fills
 * data with the item texts the operation privilege filter allows, sizes the view and the shared
 * popover to that count, and pops it from the anchor's centre. Rows are matched by their localized
 * text, so the table, the icon lookup and the lock check all compare against localized item keys.
 * A chosen row passes the lock check for move, rename and delete, runs favourite, unfavourite,
 * move or copy through the application controller, tells the weakly held owner, and dismisses the
 * popover.
 */
#include "preview/pane/operation_popup.h"

#include <utility>

#include "api/records/error_info.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_operation_privilege.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/table_view_cell.h"
#include "kit/ui/view_controller.h"

namespace {

namespace Key = HVOperationItemKey;
namespace ui = kit::ui;

const ui::Color kItemColor = ui::Color::rgb(45 / 255.0, 115 / 255.0, 1);

// Localizes an item key; data holds localized texts, so every key must pass through here before it
// is compared with a row.
std::string text(const char* key)
{
    return HVUnity::getLocalizedString(key);
}

// Finds a row's icon by localizing each of the eight keys and comparing the result with the row
// text; the first match wins, and nullptr means the row has no icon.
const char* imageOfItem(const std::string& item)
{
    static const std::pair<const char*, const char*> images[] = {
        { Key::kFavorite, "button_tab_collect_selected" },
        { Key::kUnfavorite, "button_collect_selected" },
        { Key::kMove, "button_move_selected" },
        { Key::kCopy, "button_copy_selected" },
        { Key::kRename, "more_rename" },
        { Key::kVersions, "setcurrentversion_normal" },
        { Key::kCancelLink, "button_cancelShare_selected" },
        { Key::kDelete, "button_delete_selected" },
    };
    for (const auto& [key, image] : images) {
        if (item == text(key))
            return image;
    }
    return nullptr;
}

}

std::shared_ptr<HVPopOperationViewController> HVPopOperationViewController::create()
{
    return ui::makeController<HVPopOperationViewController>();
}

void HVPopOperationViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    if (!tableView) {
        tableView = ui::TableView::create(view()->bounds());
        view()->addSubview(tableView);
    }
    // The controller hands itself to the table as weak references; scrolling is turned off because
    // show sizes the view to hold every row.
    tableView->setDataSource(weakAs<HVPopOperationViewController>());
    tableView->setDelegate(weakAs<HVPopOperationViewController>());
    tableView->setRowHeight(kRowHeight);
    tableView->setScrollEnabled(false);
}

void HVPopOperationViewController::loadData()
{
    data = HVOperationPrivilege::OperationPrivilegeInstance()->getOperationTableItems(popOperationViewModel, 0);
}

void HVPopOperationViewController::loadPortraitData()
{
    data = HVOperationPrivilege::OperationPrivilegeInstance()->getPortraitOperationTableItems(popOperationViewModel, 0);
}

void HVPopOperationViewController::showPopOperationView(const std::shared_ptr<HVFileListModel>& model,
    const std::shared_ptr<ui::View>& anchor, unsigned arrows)
{
    // The record must be set before loadData, because the filter reads it, and show reads the size
    // of data that loadData fills.
    popOperationViewModel = model;
    loadData();
    show(anchor, arrows);
}

void HVPopOperationViewController::showPortraitPopOperationView(const std::shared_ptr<HVFileListModel>& model,
    const std::shared_ptr<ui::View>& anchor, unsigned arrows)
{
    popOperationViewModel = model;
    loadPortraitData();
    show(anchor, arrows);
}

void HVPopOperationViewController::show(const std::shared_ptr<ui::View>& anchor, unsigned arrows)
{
    HVPopoverController::Clear();
    auto popover = HVPopoverController::popoverController();
    // Only a weak reference is kept, so the controller does not hold the popover that holds it.
    popController = popover;
    popover->setDelegate(weakAs<HVPopOperationViewController>());
    // Example: three items give a 180 by 150 frame, and the popover content gets the same size.
    view()->setFrame(kit::Rect(0, 0, kWidth, kHeightPerItem * static_cast<double>(data.size())));
    tableView->setFrame(view()->bounds());
    tableView->reloadData();
    popover->setPopoverContentSize(kit::Size { kWidth, kHeightPerItem * static_cast<double>(data.size()) }, false);
    // With an anchor frame 60 by 44, from becomes the zero-size rect (30, 22, 0, 0) in the
    // anchor's own coordinates; without an anchor it stays the default rect.
    kit::Rect from;
    if (anchor)
        from = kit::Rect(anchor->frame().width() / 2, anchor->frame().height() / 2, 0, 0);
    popover->popViewController(sharedAs<ui::ViewController>(), from, anchor, arrows, true);
}

long long HVPopOperationViewController::tableViewNumberOfRowsInSection(ui::TableView&, long long)
{
    return static_cast<long long>(data.size());
}

std::shared_ptr<ui::TableViewCell> HVPopOperationViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kCellIdentifier);
    // A row outside data gets a blank cell instead of an out-of-range index.
    if (path.row < 0 || path.row >= static_cast<long long>(data.size()))
        return cell;
    const std::string& item = data[static_cast<std::size_t>(path.row)];
    cell->textLabel()->setText(item);
    cell->textLabel()->setTextColor(kItemColor);
    const char* image = imageOfItem(item);
    // A null image clears the icon, so a reused cell does not keep the icon of an earlier row.
    cell->imageView()->setImage(image ? ui::Image::named(image) : nullptr);
    return cell;
}

bool HVPopOperationViewController::checkFileLocked(const std::string& item)
{
    // Only move, rename and delete are guarded; other items pass even on a locked record.
    if (item != text(Key::kMove) && item != text(Key::kRename) && item != text(Key::kDelete))
        return false;
    const kit::Text lock = popOperationViewModel ? popOperationViewModel->lock_uid() : kit::Text();
    // An empty lock, or one held by the logged-in user, is not a lock; otherwise the toast is
    // shown, the list closes, and true stops the selection.
    if (!lock || lock == HVLoginModel::shardStance()->usedId())
        return false;
    HVUnity::showAlertView(text("The file has been locked"));
    HVPopoverController::popoverController()->dismissPopoverAnimated(true);
    return true;
}

bool HVPopOperationViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    table.deselectRowAtIndexPath(path, false);
    if (path.row < 0 || path.row >= static_cast<long long>(data.size()))
        return true;
    auto self = sharedAs<HVPopOperationViewController>(); // dismissing releases the popover holding us
    const std::string item = data[static_cast<std::size_t>(path.row)];
    if (checkFileLocked(item))
        return true;
    auto model = popOperationViewModel;
    const kit::Value record(model);
    auto controller = HVUIApplication::shardStance();
    // The owner is locked once; if it is gone, favourites, move and copy still run and only the
    // owner calls are skipped.
    auto owner = popOperationViewDelegate.lock();
    if (item == text(Key::kFavorite)) {
        // Both favourite choices call popCollect right after the request is issued, without
        // waiting for the callback.
        addBookmarkWithFileModel(model);
        if (owner)
            owner->popCollect(model);
    } else if (item == text(Key::kUnfavorite)) {
        deleteBookmark(model);
        if (owner)
            owner->popCollect(model);
    } else if (item == text(Key::kMove)) {
        // Move and copy send the record as a one-element sourceFileModels array to the controller
        // before the owner is told.
        controller->onAction(2502, kit::Dict { { "sourceFileModels", kit::Value(kit::Array { record }) } });
        if (owner)
            owner->popMove(model);
    } else if (item == text(Key::kCopy)) {
        controller->onAction(2501, kit::Dict { { "sourceFileModels", kit::Value(kit::Array { record }) } });
        if (owner)
            owner->popCopy(model);
    } else if (item == text(Key::kRename)) {
        if (owner)
            owner->popReName(model);
    } else if (item == text(Key::kVersions)) {
        if (owner)
            owner->popHistoryVesion(model);
    } else if (item == text(Key::kCancelLink)) {
        if (owner)
            owner->popCancelShare(model);
    }
    // Delete sits outside the chain and passes no record; popDelete acts on the owner's own
    // record.
    if (item == text(Key::kDelete) && owner)
        owner->popDelete();
    // Every choice that gets this far ends by dismissing the shared popover, including unknown
    // items.
    HVPopoverController::popoverController()->dismissPopoverAnimated(true);
    return true;
}

bool HVPopOperationViewController::popoverDidDismiss(ui::Popover&)
{
    // Held so the controller stays alive while the owner reacts to popDismiss.
    auto self = sharedAs<HVPopOperationViewController>();
    if (auto owner = popOperationViewDelegate.lock())
        owner->popDismiss();
    return true;
}

void HVPopOperationViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration)
{
    HVBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (auto popover = popController.lock())
        popover->dismissPopoverAnimated(true);
}

void HVPopOperationViewController::addBookmarkWithFileModel(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model)
        return;
    // The answer is either an ErrorInfo or the record: the exact not-found message picks the "does
    // not exist" alert, any other error shows "Favorite Failed", and any other answer shows
    // nothing.
    HVUIApplication::shardStance()->onAction("addMyCollect:", kit::Value(model), [](const kit::Value& answer) {
        if (auto error = answer.objectAs<ErrorInfo>()) {
            const bool missing = error->message() == "Request failed: not found (404)";
            HVUnity::showAlertView(text(missing ? "File does not exist or has been deleted." : "Favorite Failed"));
        } else if (answer.objectAs<HVFileListModel>()) {
            HVUnity::showAlertView(text("Bookmarked"));
        }
    });
}

// Through the controller, as the bar does: the server's answer comes first, then the local
// favourites table and the lists follow, and a refusal is shown and leaves the record as it was.
void HVPopOperationViewController::deleteBookmark(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model)
        return;
    // The lambda holds the record by shared_ptr, so it outlives the list; is_bookmark becomes "0"
    // only when the answer is true.
    HVUIApplication::shardStance()->onAction("deleteCollect:", kit::Value(model), [model](const kit::Value& removed) {
        if (kit::boolValue(removed))
            model->setIs_bookmark(std::string("0"));
    });
}

void HVRegisterPopOperationList()
{
    // Owners that create the list by HVPopOperationView's class name get this controller.
    ui::registerControllerClass<HVPopOperationViewController>(HVPopOperationView::kClassName);
}
