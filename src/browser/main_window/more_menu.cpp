/*
 * Builds and runs the file list's "more" popover menu. showPopOperationView fills `data` from the
 * folder's mask through loadData, wraps the controller in a navigation controller with a hidden
 * bar and presents it in the shared popover, sized to the item count. Rows hold localized text,
 * and icons and actions are found by comparing that text with each localized key. Choosing Sorting
 * pushes the sort page into the same popover and observes kFireSortResultNotification. SortTable,
 * the new-folder and multiple-choice rows, and popoverDidDismiss each drop that observation.
 */
#include "browser/main_window/more_menu.h"

#include <utility>

#include "browser/main_window/sort_menu.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_privilege.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/table_view_cell.h"
#include "kit/ui/view_controller.h"

namespace {

namespace ui = kit::ui;

// These are localization keys. A row is identified only by its translated text, so each comparison
// below localizes the key again.
constexpr const char* kUpload = "Upload image/video";
constexpr const char* kNewFolder = "new folder";
constexpr const char* kNewNote = "New Notes";
constexpr const char* kNewText = "New Text";
constexpr const char* kMultipleChoice = "Multiple choice";
constexpr const char* kSorting = "Sorting";

constexpr kit::Size kSortPageSize { 200, 145 };
// Colour components run from 0 to 1, which gives roughly (0.18, 0.45, 1.0).
const ui::Color kItemColor = ui::Color::rgb(45 / 255.0, 115 / 255.0, 1);

std::string localized(const char* key)
{
    return HVUnity::getLocalizedString(key);
}

// Localizes each key in turn and returns the icon of the first key whose text matches. If none
// matches it returns nullptr, and the cell's image is then cleared.
const char* imageOfItem(const std::string& item)
{
    static const std::pair<const char*, const char*> images[] = {
        { kUpload, "more_upload" },
        { kNewFolder, "more_create" },
        { kNewNote, "createnewnote_normal" },
        { kNewText, "more_create_text" },
        { kMultipleChoice, "more_select" },
        { kSorting, "more_orderby" },
    };
    for (const auto& [key, image] : images) {
        if (item == localized(key))
            return image;
    }
    return nullptr;
}

// A table filling a view; the popover shows as much of it as its content size allows.
template<typename Controller>
void buildTablePage(ui::LayoutBuilder& builder, kit::Rect frame)
{
    // If the owner is not a Controller, nothing is built and its tableView stays null, so the
    // controller's later uses of tableView check for null first.
    auto owner = std::dynamic_pointer_cast<Controller>(builder.owner());
    if (!owner)
        return;
    auto root = builder.make<ui::View>(frame);
    owner->tableView = builder.make<ui::TableView>(frame);
    // The table receives the controller as both data source and delegate, as a weak reference.
    owner->tableView->setDataSource(owner->template weakAs<Controller>());
    owner->tableView->setDelegate(owner->template weakAs<Controller>());
    owner->tableView->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    root->addSubview(owner->tableView);
    builder.addTopLevel(root);
}

}

std::shared_ptr<HVMoreOperationViewController> HVMoreOperationViewController::create()
{
    return ui::makeController<HVMoreOperationViewController>(kNibName);
}

void HVMoreOperationViewController::showPopOperationView(const kit::Text& accessMode, const std::shared_ptr<ui::View>& anchor,
    unsigned arrowDirections)
{
    // The mask must be stored before loadData reads it.
    access_mode = accessMode;
    loadData();

    // The navigation controller lets openSortPage push the sort page inside the same popover. Its
    // bar stays hidden while the menu shows.
    auto navigation = ui::NavigationController::create(sharedAs<ui::ViewController>());
    navigation->setNavigationBarHidden(true);

    HVPopoverController::Clear();
    auto popover = HVPopoverController::popoverController();
    popover->setDelegate(weakAs<HVMoreOperationViewController>());
    // The height is the item count times 50. With both rights there are 6 items, giving 200×300.
    // With neither right there are 2, giving 200×100.
    popover->setPopoverContentSize(kit::Size { kWidth, kHeightPerItem * static_cast<double>(data.size()) }, false);
    kit::Rect from;
    // The popover points at the anchor's centre in the anchor's own coordinates, so a 40×30 button
    // gives (20, 15, 0, 0). Without an anchor, a default Rect is used.
    if (anchor)
        from = kit::Rect(anchor->frame().size.width * 0.5, anchor->frame().size.height * 0.5, 0, 0);
    popover->popViewController(navigation, from, anchor, arrowDirections, true);
}

void HVMoreOperationViewController::loadData()
{
    data.clear();
    // The mask text is read as an integer and checked for two rights. Multiple choice and Sorting
    // are always added, so `data` ends with 2 to 6 items.
    const std::int32_t mask = kit::intValue(access_mode);
    const bool upload = HVPrivilege::canUpload(mask);
    const bool createFolder = HVPrivilege::canCreateFolder(mask);
    if (upload)
        data.push_back(localized(kUpload));
    if (createFolder)
        data.push_back(localized(kNewFolder));
    // Notes and text files are uploaded new files in a new place: they need both rights.
    if (upload && createFolder) {
        data.push_back(localized(kNewNote));
        data.push_back(localized(kNewText));
    }
    data.push_back(localized(kMultipleChoice));
    data.push_back(localized(kSorting));
}

void HVMoreOperationViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    if (tableView) {
        tableView->setRowHeight(kRowHeight);
        // Scrolling is turned off because the popover is sized to the whole list.
        tableView->setScrollEnabled(false);
    }
}

void HVMoreOperationViewController::viewWillAppear(bool animated)
{
    HVBaseViewController::viewWillAppear(animated);
    // This hides the bar again when the user returns from the sort page, since openSortPage shows
    // it.
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
    // Reloading picks up items that loadData rebuilt for a new mask.
    if (tableView)
        tableView->reloadData();
}

long long HVMoreOperationViewController::tableViewNumberOfRowsInSection(ui::TableView&, long long)
{
    return static_cast<long long>(data.size());
}

std::shared_ptr<ui::TableViewCell> HVMoreOperationViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kCellIdentifier);
    // A row outside `data` gets the dequeued or new cell as it is.
    if (path.row < 0 || path.row >= static_cast<long long>(data.size()))
        return cell;
    const std::string& item = data[path.row];
    // Cells are reused, so text, colour and image are all set on every call. A missing icon clears
    // the image, so a reused cell does not keep an old icon.
    cell->textLabel()->setText(item);
    cell->textLabel()->setTextColor(kItemColor);
    const char* image = imageOfItem(item);
    cell->imageView()->setImage(image ? ui::Image::named(image) : nullptr);
    return cell;
}

bool HVMoreOperationViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    // The row is deselected at once so it does not stay highlighted.
    table.deselectRowAtIndexPath(path, false);
    if (path.row < 0 || path.row >= static_cast<long long>(data.size()))
        return true;
    // The item is copied, so the comparisons below do not read `data` while the delegate calls
    // run.
    const std::string item = data[path.row];
    auto delegate = morePopoverOperationViewDelegate.lock();
    auto self = sharedAs<HVMoreOperationViewController>(); // the delegate may replace the popover holding us

    // Upload, note and text leave the popover open, because the delegate takes it over. New folder
    // and multiple choice drop the sort observation and close it without animation.
    if (item == localized(kUpload)) {
        if (delegate)
            delegate->morePopUploadFile(currentSelecteModel);
    } else if (item == localized(kNewFolder)) {
        if (delegate)
            delegate->marePopCreateFolder(currentSelecteModel);
        stopObservingSortResult();
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
    } else if (item == localized(kNewNote)) {
        if (delegate)
            delegate->marePopCreateNewNote(currentSelecteModel);
    } else if (item == localized(kNewText)) {
        if (delegate)
            delegate->morePopCreateNewText(currentSelecteModel);
    } else if (item == localized(kMultipleChoice)) {
        if (delegate)
            delegate->morePopSelectMore();
        stopObservingSortResult();
        HVPopoverController::popoverController()->dismissPopoverAnimated(false);
    } else if (item == localized(kSorting)) {
        // Sorting keeps the popover open and pushes the sort page into it.
        openSortPage();
    }
    return true;
}

void HVMoreOperationViewController::openSortPage()
{
    auto sortPage = SortTableViewController::create();
    // The sort page is given the menu's current row count.
    sortPage->OnNavigateFrom(static_cast<long long>(data.size()));
    auto navigation = navigationController();
    if (navigation)
        navigation->setNavigationBarHidden(false);

    // Replacing the observation keeps it single however often the page is opened.
    std::weak_ptr<HVMoreOperationViewController> weak = weakAs<HVMoreOperationViewController>();
    // Assigning replaces any earlier token, so only one observation is active. The block holds the
    // menu weakly, so a post after the menu is gone does nothing.
    m_sortResultObservation = kit::NotificationCenter::defaultCenter().addObserver(kFireSortResultNotification,
        [weak](const kit::Notification&) {
            if (auto self = weak.lock())
                self->SortTable();
        });
    m_observingSortResult = true;

    // The popover is resized to the sort page's 200×145 layout before the push.
    HVPopoverController::popoverController()->setPopoverContentSize(kSortPageSize, false);
    if (navigation)
        navigation->pushViewController(sortPage, true);
}

void HVMoreOperationViewController::SortTable()
{
    auto self = sharedAs<HVMoreOperationViewController>(); // dismissing may release the popover holding us
    // The observation is dropped before dismissing, so a second post cannot run SortTable again.
    stopObservingSortResult();
    HVPopoverController::popoverController()->dismissPopoverAnimated(true);
    if (auto delegate = morePopoverOperationViewDelegate.lock())
        delegate->morePopSort();
}

bool HVMoreOperationViewController::popoverDidDismiss(ui::Popover&)
{
    auto self = sharedAs<HVMoreOperationViewController>();
    // A menu closed from outside after a visit to the sort page waits for nothing any more.
    stopObservingSortResult();
    if (auto delegate = morePopoverOperationViewDelegate.lock())
        delegate->morePopDismiss();
    return true;
}

void HVMoreOperationViewController::stopObservingSortResult()
{
    // This runs on every close path, so after any close the menu no longer hears the sort page.
    m_sortResultObservation.remove();
    m_observingSortResult = false;
}

void HVRegisterMoreAndSortMenus()
{
    ui::LayoutFactory::registerLayout(HVMoreOperationViewController::kNibName, [](ui::LayoutBuilder& builder) {
        // 6 rows × 51 = 306 fits the largest menu. The popover's content size decides how much of
        // it shows.
        buildTablePage<HVMoreOperationViewController>(builder, kit::Rect(0, 0, HVMoreOperationViewController::kWidth, 6 * 51));
    });
    ui::LayoutFactory::registerLayout(SortTableViewController::kNibName, [](ui::LayoutBuilder& builder) {
        // This matches kSortPageSize, which openSortPage applies to the popover.
        buildTablePage<SortTableViewController>(builder, kit::Rect(0, 0, 200, 145));
    });
    ui::registerControllerClass<HVMoreOperationViewController>("HVMoreOperationViewController");
    ui::registerControllerClass<SortTableViewController>("SortTableViewController");
}
