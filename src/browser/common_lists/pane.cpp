/*
 * Runs one shared pane with three lists, offline, favourites and browsing history, chosen by a
 * segmented control; it also holds the pane's controller and the deletion of local copies.
 * Switching tab sends action 2103, 2102 or 2101. The answer comes back through the show… selectors
 * or the "CheckDataNotification" into receivedNewData(), which fills m_tableData and reloads the
 * table. Favourites arrive in pages: reaching the last row asks for the next page while no request
 * is pending, and m_favouriteRequests counts those on their way. Multi-select shows a bottom bar
 * whose buttons download, bookmark, unbookmark or delete the selected rows. The pane and its
 * controller each live in one static slot until discarded.
 */
#include "browser/common_lists/pane.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "api/network_tools.h"
#include "browser/common_lists/offline_folder_page.h"
#include "browser/common_lists/versions_page.h"
#include "browser/file_list/file_list.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "core/record/hv_privilege.h"
#include "core/record/hv_unity_local_copies.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"
#include "kit/ui/segmented_control.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_my_collect_table_operation.h"
#include "store/hv_offline_table_operation.h"
#include "store/hv_recent_saw_table_operation.h"

using kit::Rect;
using Records = std::vector<std::shared_ptr<HVFileListModel>>;

namespace {

// The single pane, made on first use by commonViewInstance and cleared by discardInstance.
std::shared_ptr<HVCommonView>& paneSlot()
{
    static std::shared_ptr<HVCommonView> pane;
    return pane;
}

// The single controller, made by commonViewControllerInstance and cleared by its discardInstance.
std::shared_ptr<HVCommonViewController>& controllerSlot()
{
    static std::shared_ptr<HVCommonViewController> controller;
    return controller;
}

std::string localized(std::string_view key)
{
    return HVUnity::getLocalizedString(key);
}

void toast(std::string_view key)
{
    HVUnity::showAlertView(localized(key));
}

// Builds the database layer's "multi" request: the method key holds the multi value and the params
// key holds an array of every record.
kit::Dict tableRequest(const Records& records)
{
    kit::Array rows;
    for (const auto& record : records)
        rows.append(kit::Value(record));
    return kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueMulti }, { kDBOperationParamsKey, kit::Value(std::move(rows)) } };
}

// Builds the same request shape for one record, with the single method value and the record itself
// as params.
kit::Dict singleRequest(const std::shared_ptr<HVFileListModel>& record)
{
    return kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, kit::Value(record) } };
}

kit::Value arrayOf(const Records& records)
{
    kit::Array rows;
    for (const auto& record : records)
        rows.append(kit::Value(record));
    return kit::Value(std::move(rows));
}

// The access mode text read as an integer is the permission mask that HVPrivilege checks; "64"
// gives 64.
std::int32_t maskOf(const std::shared_ptr<HVFileListModel>& record)
{
    return static_cast<std::int32_t>(kit::intValue(kit::Value(record->access_mode())));
}

// Only these four path types can have a local copy. A missing type or any other type returns
// false.
bool isSpaceName(const kit::Text& pathType)
{
    return pathType && (*pathType == "ent" || *pathType == "self" || *pathType == "share_out" || *pathType == "share_in");
}

}

// --- Local copies ---------------------------------------------------------------------------------

bool HVDeleteLocalCopy(const std::shared_ptr<HVFileListModel>& record)
{
    // A null record or another path type has nothing to delete, so it counts as success.
    if (!record || !isSpaceName(record->pathType()))
        return true;
    // Only a downloaded copy inside the download folder goes; a path that would lead elsewhere
    // names no copy, and an upload's source file is never one.
    const auto path = HVUnity::localFileCopyPath(record->pathType(), record->filePath());
    if (!path) {
        kit::Log::warning("A local copy outside the download folder is not deleted");
        return true;
    }
    std::error_code error;
    // symlink_status sees a link itself without following it. A path that is already gone, or
    // whose status fails, counts as deleted.
    if (!std::filesystem::exists(std::filesystem::symlink_status(*path, error)))
        return true;
    // remove_all takes a single file or a whole folder tree, and the result is false only when it
    // reports an error.
    std::filesystem::remove_all(*path, error);
    return !error;
}

// --- The pane ---------------------------------------------------------------------------------------

std::shared_ptr<HVCommonView> HVCommonView::commonViewInstance()
{
    // Made on first request with the screen's full height; later calls return the same pane
    // whatever frame it has since been given.
    auto& pane = paneSlot();
    if (!pane)
        pane = kit::ui::makeView<HVCommonView>(Rect(0, 0, 324, kit::ui::Screen::main().bounds().height()));
    return pane;
}

void HVCommonView::discardInstance()
{
    // The pane leaves its superview before the slot is cleared, so the old one is off screen; the
    // next commonViewInstance builds a fresh one.
    if (auto& pane = paneSlot()) {
        pane->removeFromSuperview();
        pane.reset();
    }
}

const kit::SelectorTable& HVCommonView::selectors() const
{
    using Self = HVCommonView;
    // Lets the application call the pane by selector name. "currentCommonType" returns the open
    // tab as an integer, and the integer setters convert their argument with kit::intValue.
    static const kit::SelectorTable table(&View::selectors(),
        {
            { "showRecentSawView:", [](kit::Object& self, const kit::Value& data) {
                 static_cast<Self&>(self).showRecentSawView(data.dictOrEmpty());
                 return kit::Value();
             } },
            { "showMyCollectView:", [](kit::Object& self, const kit::Value& data) {
                 static_cast<Self&>(self).showMyCollectView(data.dictOrEmpty());
                 return kit::Value();
             } },
            { "showOffLineView:", [](kit::Object& self, const kit::Value& data) {
                 static_cast<Self&>(self).showOffLineView(data.dictOrEmpty());
                 return kit::Value();
             } },
            { "myCollectViewFailed:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).myCollectViewFailed();
                 return kit::Value();
             } },
            { "mutableSelect:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).mutableSelect();
                 return kit::Value();
             } },
            { "currentCommonType", [](kit::Object& self, const kit::Value&) {
                 return kit::Value(static_cast<std::int64_t>(static_cast<Self&>(self).currentCommonType()));
             } },
            { "setCurrentCommonType:", [](kit::Object& self, const kit::Value& type) {
                 static_cast<Self&>(self).setCurrentCommonType(kit::intValue(type));
                 return kit::Value();
             } },
            { "showSelectCommonType:", [](kit::Object& self, const kit::Value& type) {
                 static_cast<Self&>(self).showSelectCommonType(kit::intValue(type));
                 return kit::Value();
             } },
            { "_refreshDataWhenAtPage:", [](kit::Object& self, const kit::Value& type) {
                 static_cast<Self&>(self).refreshDataWhenAtPage(kit::intValue(type));
                 return kit::Value();
             } },
        });
    return table;
}

void HVCommonView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    // The header holds the segmented control on top and the title row below it, with select-all on
    // the left and multiple choice on the right; both buttons start hidden.
    mHeaderView = kit::ui::View::create(Rect(0, 0, frame.width(), kHeaderHeight));
    segmentedControl = kit::ui::SegmentedControl::create({ localized("Offline"), localized("Favorites"), localized("Browsing History") },
        Rect(12, 24, frame.width() - 24, 30));
    // The segment index is used directly as the list type, both here and in takeList, so the
    // segment order must stay in step with kOffline, kFavourites and kRecent.
    segmentedControl->setSelectedSegmentIndex(kOffline);
    mTitleLabel = kit::ui::Label::create(Rect(60, 64, frame.width() - 120, 40));
    mLeftButton = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(0, 64, 60, 40));
    mLeftButton->setTitle(localized("select all"));
    mLeftButton->setHidden(true);
    mRightButton = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(frame.width() - 80, 64, 80, 40));
    mRightButton->setTitle(localized("Multiple choice"));
    mRightButton->setHidden(true);
    for (const std::shared_ptr<kit::ui::View>& part :
        std::initializer_list<std::shared_ptr<kit::ui::View>> { segmentedControl, mTitleLabel, mLeftButton, mRightButton })
        mHeaderView->addSubview(part);

    emptyIcon = kit::ui::ImageView::create(Rect((frame.width() - 100) / 2, 174, 100, 140));
    emptyIcon->setImage(kit::ui::Image::named("file_empty"));
    // The table starts hidden and shows only once reloadTable finds rows; multi-selection is
    // allowed while editing.
    mTableView = HVMenuTableView::create(Rect(0, kHeaderHeight, frame.width(), std::max(0.0, frame.height() - kHeaderHeight)));
    mTableView->setAllowsMultipleSelectionDuringEditing(true);
    mTableView->setDataSource(std::static_pointer_cast<kit::ui::TableViewDataSource>(sharedAs<HVCommonView>()));
    mTableView->setDelegate(std::static_pointer_cast<kit::ui::TableViewDelegate>(sharedAs<HVCommonView>()));
    mTableView->setHidden(true);
    addSubview(mHeaderView);
    addSubview(emptyIcon);
    addSubview(mTableView);

    // Each handler holds the pane weakly, so the controls it owns don't keep it alive.
    std::weak_ptr<HVCommonView> weakSelf = sharedAs<HVCommonView>();
    segmentedControl->addHandler(kit::ui::ControlEvent::ValueChanged, [weakSelf](const std::shared_ptr<kit::ui::Control>&) {
        if (auto self = weakSelf.lock())
            self->showSelectCommonType(self->segmentedControl->selectedSegmentIndex());
    });
    mLeftButton->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf](const std::shared_ptr<kit::ui::Control>&) {
        if (auto self = weakSelf.lock())
            self->leftButtonClicked();
    });
    mRightButton->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf](const std::shared_ptr<kit::ui::Control>&) {
        if (auto self = weakSelf.lock())
            self->rightButtonClicked();
    });
    // The notification may arrive on any thread. Its object is copied and handled on the main
    // thread, and only if the pane still exists.
    m_checkData = kit::NotificationCenter::defaultCenter().addObserver("CheckDataNotification", [weakSelf](const kit::Notification& note) {
        kit::Value object = note.object;
        kit::dispatch::performOnMainThread(
            [weakSelf, object] {
                if (auto self = weakSelf.lock())
                    self->didFinishCheckDataNotification(object);
            },
            true);
    });
    // setFrame runs last so the table gets its final frame, with the 30-point margin at the
    // bottom.
    setFrame(frame);
}

HVCommonView::~HVCommonView()
{
    // Removing the observer stops notifications from reaching a pane that is being destroyed.
    m_checkData.remove();
}

const std::shared_ptr<HVCommonBottomView>& HVCommonView::mBottomView()
{
    // The bottom bar is made on first use, starts hidden, and only becomes a subview in
    // showBottomView.
    if (!m_bottomView) {
        m_bottomView = HVCommonBottomView::create(Rect(0, frame().height() - HVCommonBottomView::kHeight, frame().width(), HVCommonBottomView::kHeight));
        m_bottomView->setDelegate(std::static_pointer_cast<HVCommonBottomViewButtonClicked>(sharedAs<HVCommonView>()));
        m_bottomView->setHidden(true);
    }
    return m_bottomView;
}

void HVCommonView::setFrame(Rect frame)
{
    View::setFrame(frame);
    if (mTableView)
        mTableView->setFrame(Rect(0, kHeaderHeight, frame.width(), std::max(0.0, frame.height() - kHeaderHeight - 30)));
    if (m_bottomView)
        m_bottomView->setFrame(Rect(0, frame.height() - HVCommonBottomView::kHeight, frame.width(), HVCommonBottomView::kHeight));
}

// --- Loading ----------------------------------------------------------------------------------------

void HVCommonView::requestFavourites(std::optional<long long> index)
{
    // The request is counted before it is sent. showMyCollectView and myCollectViewFailed count it
    // down again, and paging waits while the count is above zero.
    ++m_favouriteRequests;
    kit::Dict params;
    // With no index the action gets empty params; with one it gets the page index and the page
    // size.
    if (index)
        params = kit::Dict { { "index", static_cast<std::int64_t>(*index) }, { "page", static_cast<std::int64_t>(kPageCount) } };
    HVUIApplication::shardStance()->onAction(2102, params);
}

void HVCommonView::showSelectCommonType(long long type)
{
    // The tab is stored before asking, because takeList drops any answer whose type isn't the
    // current tab.
    m_currentCommonType = type;
    switch (type) {
    case kRecent: HVUIApplication::shardStance()->onAction(2101); break;
    case kFavourites:
        // Favourites restart at page 0, which makes receivedNewData replace the rows instead of
        // appending to them.
        m_pageIndex = 0;
        requestFavourites(0);
        break;
    case kOffline: HVUIApplication::shardStance()->onAction(2103); break;
    default: break;
    }
}

void HVCommonView::refreshDataWhenAtPage(long long type)
{
    // Only the tab on screen is reloaded. Favourites are asked for with no index, so their request
    // carries empty params.
    if (type != m_currentCommonType)
        return;
    switch (type) {
    case kOffline: HVUIApplication::shardStance()->onAction(2103); break;
    case kFavourites: requestFavourites(std::nullopt); break;
    case kRecent: HVUIApplication::shardStance()->onAction(2101); break;
    default: break;
    }
}

bool HVCommonView::takeList(long long type, const char* emptyImage, const char* titleKey)
{
    // An answer for a tab no longer shown is dropped. An accepted one pops the master navigation
    // to its root, sets the title and empty image, and leaves multi-select.
    if (type != m_currentCommonType)
        return false;
    if (auto navigation = HVUIApplication::shardStance()->masterNavigationController.lock()) {
        if (navigation->viewControllers().size() > 1)
            navigation->popToRootViewController(false);
    }
    segmentedControl->setSelectedSegmentIndex(type);
    m_title = localized(titleKey);
    mTitleLabel->setText(m_title);
    emptyIcon->setImage(kit::ui::Image::named(emptyImage));
    cancelMutableSelect();
    return true;
}

void HVCommonView::showRecentSawView(const kit::Dict& data)
{
    if (takeList(kRecent, "file_empty", "Browsing History"))
        receivedNewData(data.get("TableViewData"));
}

void HVCommonView::showOffLineView(const kit::Dict& data)
{
    if (takeList(kOffline, "file_empty", "Offline"))
        receivedNewData(data.get("TableViewData"));
}

void HVCommonView::showMyCollectView(const kit::Dict& data)
{
    // The count drops first, even when the answer is then dropped, so paging isn't blocked
    // forever; it never goes below zero.
    m_favouriteRequests = std::max(0, m_favouriteRequests - 1);
    if (!takeList(kFavourites, "collect_empty", "Favorites"))
        return;
    const kit::Value& rows = data.get("TableViewData");
    // A reply shorter than a page marks the last page. With kPageCount at 20, a reply of 12 rows
    // stops further paging.
    m_isLastPage = static_cast<long long>(rows.arrayOrEmpty().size()) < kPageCount;
    m_pageIndex = kit::intValue(data.get("currentPageIndex"));
    receivedNewData(rows);
}

void HVCommonView::myCollectViewFailed()
{
    // The list keeps its rows; the page may be asked for again.
    m_favouriteRequests = std::max(0, m_favouriteRequests - 1);
    // Steps the index back so the next scroll to the end asks for the same page again; page 0 and
    // the last page keep their index.
    if (m_pageIndex > 0 && !m_isLastPage)
        --m_pageIndex;
}

void HVCommonView::didFinishCheckDataNotification(const kit::Value& object)
{
    // Notifications for another tab are ignored.
    if (kit::intValue(object["Type"]) == m_currentCommonType)
        receivedNewData(object["Data"]);
}

void HVCommonView::receivedNewData(const kit::Value& rows)
{
    // Absent or null rows leave the list as it is, while an empty array clears it.
    if (rows.isAbsent() || rows.isNull())
        return;
    // Rows are appended only for favourites past page 0; every other reply replaces the list. A
    // favourites page 2 adds to the rows of pages 0 and 1.
    if (!(m_currentCommonType == kFavourites && m_pageIndex != 0))
        m_tableData.clear();
    for (const auto& item : rows.arrayOrEmpty()) {
        // Items that aren't file records are skipped.
        if (auto record = item.objectAs<HVFileListModel>())
            m_tableData.push_back(std::move(record));
    }
    reloadSubViews();
}

void HVCommonView::reloadSubViews()
{
    // An empty list leaves multi-select and hides the multiple-choice button.
    if (m_tableData.empty())
        cancelMutableSelect();
    mRightButton->setHidden(m_tableData.empty());
    reloadTable();
}

void HVCommonView::reloadTable()
{
    // Reloading drops the selection, so selected paths are saved and selected again, except rows
    // beyond the new count.
    if (mTableView->isEditing()) {
        const auto selected = mTableView->indexPathsForSelectedRows();
        mTableView->reloadData();
        for (const auto& path : selected) {
            if (path.row < static_cast<long long>(m_tableData.size()))
                mTableView->selectRowAtIndexPath(path, false, kit::ui::TableViewScrollPosition::None);
        }
    } else {
        mTableView->reloadData();
    }
    mTableView->setHidden(m_tableData.empty());
}

// --- Rows -------------------------------------------------------------------------------------------

long long HVCommonView::tableViewNumberOfRowsInSection(kit::ui::TableView&, long long)
{
    return static_cast<long long>(m_tableData.size());
}

std::shared_ptr<kit::ui::TableViewCell> HVCommonView::tableViewCellForRowAtIndexPath(kit::ui::TableView& table, kit::IndexPath path)
{
    // A reused cell may come from another tab, so its delegate and type are set on every call.
    auto cell = std::dynamic_pointer_cast<HVCommmonTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) {
        cell = HVCommmonTableViewCell::create(kCellIdentifier);
        cell->setFrame(Rect(0, 0, HVCommmonTableViewCell::kRowWidth, HVCommmonTableViewCell::kRowHeight));
    }
    cell->setDelegate(std::static_pointer_cast<HVMenuTableViewCellDelegate>(sharedAs<HVCommonView>()));
    cell->setCellType(m_currentCommonType);
    // An out-of-range row keeps whatever record the reused cell had.
    if (path.row >= 0 && path.row < static_cast<long long>(m_tableData.size()))
        cell->setFileInfo(m_tableData[static_cast<std::size_t>(path.row)]);
    return cell;
}

std::optional<double> HVCommonView::tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    // The base row height grows by the measured height of the name's last component, so long names
    // wrap without clipping.
    double height = HVCommmonTableViewCell::kRowHeight;
    if (path.row >= 0 && path.row < static_cast<long long>(m_tableData.size())) {
        const std::string name = HVPath::lastPathComponent(m_tableData[static_cast<std::size_t>(path.row)]->fileName().value_or(""));
        if (!name.empty())
            height += HVUnity::fileNameFontHeight(name, 16, 244, 16);
    }
    return height;
}

bool HVCommonView::tableViewWillDisplayCell(kit::ui::TableView&, kit::ui::TableViewCell&, kit::IndexPath path)
{
    // One favourites page at a time: a page asked for while another is on its way would come
    // back twice or out of order.
    if (m_currentCommonType == kFavourites && !m_isLastPage && m_favouriteRequests == 0
        && path.row == static_cast<long long>(m_tableData.size()) - 1) {
        // The index moves forward before the request, so showMyCollectView appends the reply and
        // myCollectViewFailed can step it back.
        ++m_pageIndex;
        requestFavourites(m_pageIndex);
    }
    return true;
}

bool HVCommonView::tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    // Any row with its swipe buttons open closes first.
    mTableView->closeAllOpenCell();
    // While editing, a tap marks the row as selected instead of opening it.
    if (mTableView->isEditing()) {
        m_hasSelected = true;
        setCellSelected(true, path);
        return true;
    }
    if (path.row < 0 || path.row >= static_cast<long long>(m_tableData.size()))
        return true;
    checkAndPreview(m_tableData[static_cast<std::size_t>(path.row)]);
    return true;
}

bool HVCommonView::tableViewDidDeselectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    setCellSelected(false, path);
    return true;
}

void HVCommonView::checkAndPreview(const std::shared_ptr<HVFileListModel>& record)
{
    // A waiting alert stays up until the metadata request answers, and the row opens only if the
    // server still has the file.
    auto alert = kit::ui::AlertView::create(std::string("prompt"), localized("Waiting"), {}, std::nullopt);
    alert->show();
    std::weak_ptr<HVCommonView> weakSelf = sharedAs<HVCommonView>();
    auto finish = [weakSelf, alert, record](const std::optional<kit::Error>& error) {
        alert->dismissWithClickedButtonIndex(0, true);
        if (error) {
            // Either the 404 code or that exact message counts as a missing file and shows the
            // localized message; any other error shows its own text.
            if (error->code == 404 || error->message == "Request failed: not found (404)")
                toast("File does not exist or has been deleted.");
            else
                HVUnity::showAlertView(error->message);
            return;
        }
        if (auto self = weakSelf.lock())
            self->preview(record);
    };
    // Only the record's name, path type and origin are sent, with fixed values for the rest. The
    // reply is not read; only success or failure matters.
    NetworkTools::shareNetworkTools()->getMetadataPath(record->fileName(), kit::Value(record->pathType()), kit::Value(record->from()),
        kit::Value(), false, kit::Value(), kit::Value(), false, true, kit::Value(), kit::Value(), kit::Value(), kit::Value(),
        [finish](kit::net::Operation&, const kit::Value&) { finish(std::nullopt); },
        [finish](kit::net::Operation*, const kit::Error& error) { finish(error); });
}

void HVCommonView::preview(const std::shared_ptr<HVFileListModel>& record)
{
    auto app = HVUIApplication::shardStance();
    // A record marked deleted opens only in the offline tab, where its local copy may still exist.
    if (record->isDeleted() && m_currentCommonType != kOffline)
        return;
    // A file goes to action 2061 with every row of the list. A folder opens an offline folder page
    // on the master navigation in the offline tab, and a type 1 file list on the current
    // navigation in the other tabs.
    if (!record->isDir()) {
        app->onAction(2061, kit::Dict { { "kDetailPreviewModel", kit::Value(record) }, { "currentModel", kit::Value(record) },
                                { "kDetailPreviewImageModels", arrayOf(m_tableData) } });
        return;
    }
    if (m_currentCommonType == kOffline) {
        auto navigation = app->masterNavigationController.lock();
        if (!navigation)
            return;
        navigation->pushViewController(HVOffLineViewController::create(record), true);
        return;
    }
    auto navigation = app->currentNavigationController.lock();
    if (!navigation)
        return;
    auto list = HVFileListViewController::fileListViewControllerWithType(1);
    list->setCurrentFolderModel(record);
    list->setTitle(HVPath::lastPathComponent(record->fileName().value_or("")));
    navigation->pushViewController(list, true);
}

// --- Multi-select -------------------------------------------------------------------------------------

void HVCommonView::mutableSelect()
{
    // Toggles editing: entering it shows select-all, the cancel title and the bottom bar, and
    // leaving it goes through cancelMutableSelect.
    if (!mTableView->isEditing()) {
        mTableView->setEditing(true, true);
        mLeftButton->setHidden(false);
        mRightButton->setTitle(localized("cancel"));
        showBottomView(true);
        checkPrivilegeForBottomView();
    } else {
        cancelMutableSelect();
    }
    showCountAtTitle(mTableView->isEditing());
}

void HVCommonView::cancelMutableSelect()
{
    mLeftButton->setHidden(true);
    mRightButton->setTitle(localized("Multiple choice"));
    mTableView->setEditing(false, true);
    showBottomView(false);
    // Each record's flag is cleared so isAllSelectedNow starts fresh; then every row is deselected
    // and the count and bar are updated.
    for (const auto& record : m_tableData)
        record->setIsSelected(false);
    setAllOrNoneSelected(false);
}

void HVCommonView::rightButtonClicked()
{
    // This button does not toggle editing itself; it sends action 2111 with empty params.
    HVUIApplication::shardStance()->onAction(2111, {});
}

void HVCommonView::leftButtonClicked()
{
    // Toggles between every row selected and none.
    setAllOrNoneSelected(!m_allSelected);
}

void HVCommonView::setAllSelected(bool all)
{
    m_allSelected = all;
    mLeftButton->setTitle(localized(all ? "unselect all" : "select all"));
}

void HVCommonView::setAllOrNoneSelected(bool selected)
{
    // Counts and the bottom bar read the table's selected rows, not the records' flags, so they
    // follow this loop.
    for (long long row = 0; row < static_cast<long long>(m_tableData.size()); ++row) {
        if (selected)
            mTableView->selectRowAtIndexPath({ 0, row }, false, kit::ui::TableViewScrollPosition::None);
        else
            mTableView->deselectRowAtIndexPath({ 0, row }, false);
    }
    setAllSelected(selected);
    showCountAtTitle(selected);
    checkPrivilegeForBottomView();
}

void HVCommonView::setCellSelected(bool selected, kit::IndexPath path)
{
    if (!mTableView->isEditing() || path.row < 0 || path.row >= static_cast<long long>(m_tableData.size()))
        return;
    m_tableData[static_cast<std::size_t>(path.row)]->setIsSelected(selected);
    // The select-all button says "unselect all" only while every record's flag is set; any
    // deselection resets it.
    setAllSelected(selected ? isAllSelectedNow() : false);
    checkPrivilegeForBottomView();
    showCountAtTitle(true);
}

bool HVCommonView::isAllSelectedNow() const
{
    return std::all_of(m_tableData.begin(), m_tableData.end(), [](const auto& record) { return record->isSelected(); });
}

Records HVCommonView::filelistModelsOfSelectRows()
{
    Records records;
    auto paths = mTableView->indexPathsForSelectedRows();
    // Sorted by row, so records come in list order whatever order they were tapped in.
    std::sort(paths.begin(), paths.end(), [](const kit::IndexPath& a, const kit::IndexPath& b) { return a.row < b.row; });
    for (const auto& path : paths) {
        if (path.row >= 0 && path.row < static_cast<long long>(m_tableData.size()))
            records.push_back(m_tableData[static_cast<std::size_t>(path.row)]);
    }
    return records;
}

void HVCommonView::showCountAtTitle(bool editing)
{
    mTitleLabel->setText(m_title);
    if (!editing)
        return;
    // The "%ld" in the localized text is replaced by the count. Untranslated with three rows
    // selected, this gives "Select3 items"; text without the marker is shown unchanged.
    std::string text = localized("Select%ld items");
    const std::string count = std::to_string(filelistModelsOfSelectRows().size());
    const auto at = text.find("%ld");
    if (at != std::string::npos)
        text.replace(at, 3, count);
    mTitleLabel->setText(text);
}

void HVCommonView::showBottomView(bool show)
{
    auto bar = mBottomView();
    if (show) {
        // The bar is added once and brought to the front on every show.
        if (bar->superview().get() != this)
            addSubview(bar);
        bringSubviewToFront(bar);
    }
    bar->setHidden(!show);
    // Download is offered in every tab, collect in favourites and history, and delete in offline
    // and history.
    bar->hasDownloadBtHasCollectBtHasDeleteBt(true, m_currentCommonType == kFavourites || m_currentCommonType == kRecent,
        m_currentCommonType == kOffline || m_currentCommonType == kRecent);
    // The table shrinks by the bar's height while the bar shows, keeping the 30-point margin.
    const double height = frame().height() - kHeaderHeight - (show ? HVCommonBottomView::kHeight : 0) - 30;
    mTableView->setFrame(Rect(0, kHeaderHeight, frame().width(), std::max(0.0, height)));
}

void HVCommonView::checkPrivilegeForBottomView()
{
    auto bar = mBottomView();
    const Records selected = filelistModelsOfSelectRows();
    const bool any = !selected.empty();
    // Nothing selected disables download. In the offline tab any selection can be downloaded;
    // elsewhere each selected record's mask must allow it.
    const bool download = any
        && (m_currentCommonType == kOffline
            || std::all_of(selected.begin(), selected.end(), [](const auto& record) { return HVPrivilege::canDownload(maskOf(record)); }));
    bool noneCollected = true;
    // noneCollected is read right after onAction returns, so it stays true unless the callback has
    // run by then.
    HVUIApplication::shardStance()->onAction("hasNoCollects:", any ? arrayOf(selected) : kit::Value(),
        [&noneCollected](const kit::Value& answer) { noneCollected = kit::boolValue(answer); });
    // Type 1 means remove bookmark: it is set in favourites or when a selected row is already
    // bookmarked. Type 0 means add, which bottomViewButtonClicked checks for.
    bar->setCollectBtType(m_currentCommonType == kFavourites || !noneCollected ? 1 : 0);
    bar->setBtEnable(bar->mDownLoadButton, download);
    bar->setBtEnable(bar->mCollectButton, any);
    bar->setBtEnable(bar->mDeleteButton, any);
}

// --- Operations ---------------------------------------------------------------------------------------

void HVCommonView::downloadRecords(const Records& records, bool keepName)
{
    for (const auto& record : records) {
        // Each record is marked as downloading and sent to action 1951. With keepName the path is
        // the name's last component; otherwise it is empty.
        record->setFileState(HVFileStateDownload);
        const std::string path = keepName ? HVPath::lastPathComponent(record->fileName().value_or("")) : std::string();
        HVUIApplication::shardStance()->onAction(1951, kit::Dict { { "path", path }, { "model", kit::Value(record) }, { "type", "0" } });
    }
    toast("It has been added to the transfer list");
}

Records HVCommonView::deleteOfflineRows(const Records& records)
{
    auto table = HVOffLineTableOperation::shardOffLineTable();
    auto hasRow = [&table](const std::shared_ptr<HVFileListModel>& record) {
        // A record counts as stored when a single query returns a non-empty result.
        auto rows = table->queryData(singleRequest(record));
        return rows && !rows->empty();
    };
    Records stored;
    for (const auto& record : records) {
        if (hasRow(record))
            stored.push_back(record);
    }
    Records deleted;
    // Only records found in the table are deleted, in one multi request. After a successful delete
    // each is queried again, and only those now gone are returned. With 3 selected, 2 stored and 1
    // still present afterwards, 1 is returned.
    if (stored.empty() || !table->deleteData(tableRequest(stored)))
        return deleted;
    for (const auto& record : stored) {
        if (!hasRow(record))
            deleted.push_back(record);
    }
    return deleted;
}

void HVCommonView::removeRecord(const std::shared_ptr<HVFileListModel>& record)
{
    // Removes every entry pointing at the same record.
    std::erase(m_tableData, record);
}

void HVCommonView::bottomViewButtonClicked(const std::shared_ptr<kit::ui::Button>& button)
{
    auto bar = mBottomView();
    const Records selected = filelistModelsOfSelectRows();
    if (button == bar->mDownLoadButton) {
        downloadRecords(selected, true);
    } else if (button == bar->mCollectButton) {
        if (bar->collectBtType() == 0) {
            std::weak_ptr<HVCommonView> weakSelf = sharedAs<HVCommonView>();
            // Bookmarks copies of the records. If any succeed, history is updated, favourites gain
            // those rows, and the history tab reloads if it is open.
            addOnlineBookmarks(selected, [weakSelf](Records bookmarked) {
                if (bookmarked.empty()) {
                    toast("Favorite Failed");
                    return;
                }
                HVRecentSawTableOperation::shardRecentSawTable()->updateData(tableRequest(bookmarked));
                HVMyCollectTableOperation::shardmyCollectTable()->insertData(tableRequest(bookmarked));
                auto self = weakSelf.lock();
                if (self && self->m_currentCommonType == kRecent)
                    HVUIApplication::shardStance()->onAction(2101);
                toast("Bookmarked");
            });
        } else {
            deleteOnlineBookmarks(selected);
        }
    } else if (button == bar->mDeleteButton) {
        if (m_currentCommonType == kRecent) {
            HVRecentSawTableOperation::shardRecentSawTable()->deleteData(tableRequest(selected));
            for (const auto& record : selected)
                removeRecord(record);
        } else if (m_currentCommonType == kOffline) {
            // Only the rows the table really deleted lose their copies and leave the list: a
            // row that stays must still find its files.
            const Records deleted = deleteOfflineRows(selected);
            // Every returned record has its copy deletion attempted, even after a failure, because
            // the call comes before the && in the expression.
            bool removedAll = true;
            for (const auto& record : deleted) {
                removedAll = HVDeleteLocalCopy(record) && removedAll;
                removeRecord(record);
            }
            // The failure message shows if any selected row stayed in the table or any local copy
            // couldn't be removed.
            if (deleted.size() != selected.size() || !removedAll)
                toast("Delete failed");
        }
    } else {
        return;
    }
    // All three buttons end here: action 2111 is sent and the views reload. Any other button
    // returned earlier.
    HVUIApplication::shardStance()->onAction(2111, {});
    reloadSubViews();
}

void HVCommonView::addOnlineBookmarks(const Records& records, std::function<void(Records)> completion)
{
    // With no records the completion runs at once with an empty list, which the caller reports as
    // a failure.
    if (records.empty()) {
        completion({});
        return;
    }
    // Shared by every callback of one batch. The mutex guards the list and the counter, and
    // pending counts down from the number of records.
    struct Group {
        std::mutex mutex;
        Records bookmarked;
        std::size_t pending { 0 };
        std::function<void(Records)> completion;
    };
    auto group = std::make_shared<Group>();
    group->pending = records.size();
    group->completion = std::move(completion);
    for (const auto& record : records) {
        // Each request works on a copy, so the listed records change only when the lists reload.
        auto copy = record->copy();
        NetworkTools::shareNetworkTools()->createBookMarkWithFileModel(copy,
            [group, copy](const kit::Value& bookmarkId, const std::optional<kit::Error>& error) {
                std::scoped_lock lock(group->mutex);
                if (!error) {
                    copy->setIs_bookmark(std::string("1"));
                    copy->setBookmarkId(kit::textOrNumberText(bookmarkId));
                    group->bookmarked.push_back(copy);
                }
                // Only the last callback, success or failure, passes the successes to the
                // completion on the main queue. With three requests and one failure, the
                // completion gets two copies.
                if (--group->pending > 0)
                    return;
                Records done = group->bookmarked;
                kit::dispatch::main().async([group, done] { group->completion(done); });
            });
    }
}

void HVCommonView::deleteOnlineBookmarks(const Records& records)
{
    // Bookmark ids are joined with commas, so ids 7 and 9 give "7,9".
    std::string ids;
    Records copies;
    for (const auto& record : records) {
        const kit::Text id = record->bookmarkId();
        // A record without a bookmark id has nothing to remove at the server.
        if (id && !id->empty()) {
            if (!ids.empty())
                ids += ",";
            ids += *id;
        }
        // Every record gets a cleared copy, with or without an id, for the local tables.
        auto copy = record->copy();
        copy->setIs_bookmark(std::string("0"));
        copy->setBookmarkId(std::string());
        copies.push_back(copy);
    }
    std::weak_ptr<HVCommonView> weakSelf = sharedAs<HVCommonView>();
    NetworkTools::shareNetworkTools()->deleteBookmark(
        kit::Value(ids),
        [weakSelf, copies](kit::net::Operation&, const kit::Value&) {
            // On success favourites lose the rows and history gets the cleared flags. On failure
            // the error is shown instead. In both cases the favourites tab reloads if it is open.
            HVMyCollectTableOperation::shardmyCollectTable()->deleteData(tableRequest(copies));
            HVRecentSawTableOperation::shardRecentSawTable()->updateData(tableRequest(copies));
            if (auto self = weakSelf.lock())
                self->refreshDataWhenAtPage(kFavourites);
            toast("Cancelled collection");
        },
        [weakSelf](kit::net::Operation*, const kit::Error& error) {
            HVUnity::showAlertView(error.message);
            if (auto self = weakSelf.lock())
                self->refreshDataWhenAtPage(kFavourites);
        });
}

void HVCommonView::willSwipToEditForTableViewCell(const std::shared_ptr<HVMenuTableViewCell>& cell)
{
    // Closes the other cells' swipe buttons so only one stays open.
    mTableView->closeAllOtherCell(cell);
}

void HVCommonView::menuTableCellClickedButtonIndex(const std::shared_ptr<HVMenuTableViewCell>& cell, long long index)
{
    auto row = std::dynamic_pointer_cast<HVCommmonTableViewCell>(cell);
    // Nothing happens outside the three tabs or for a cell without a record.
    if (!row || !row->fileInfo() || m_currentCommonType < kOffline || m_currentCommonType > kRecent)
        return;
    if (m_currentCommonType == kOffline) {
        // In offline, button 0 downloads with an empty path and closes the cell, and button 1
        // cancels offline.
        if (index == 0) {
            downloadRecords({ row->fileInfo() }, false);
            mTableView->closeAllOpenCell();
        } else if (index == 1) {
            cancelOffLine(row);
        }
        return;
    }
    if (index == 0)
        clickCellButton1(row);
    else if (index == 1)
        clickCellButton2(row);
}

void HVCommonView::clickCellButton1(const std::shared_ptr<HVCommmonTableViewCell>& cell)
{
    auto anchor = cell->button1();
    auto record = cell->fileInfo();
    const Rect r = anchor->frame();
    // The anchor's frame is written as "{{x, y}, {width, height}}", each number as kit::describe
    // writes it.
    const std::string rect = "{{" + kit::describe(kit::Value(r.x())) + ", " + kit::describe(kit::Value(r.y())) + "}, {"
        + kit::describe(kit::Value(r.width())) + ", " + kit::describe(kit::Value(r.height())) + "}}";
    std::weak_ptr<HVCommmonTableViewCell> weakCell = cell;
    HVUIApplication::shardStance()->onAction("createLink:",
        kit::Value(kit::Dict { { "FileInfo", kit::Value(record) }, { "InView", kit::Value(std::static_pointer_cast<kit::Object>(anchor)) },
            { "Rect", rect }, { "direction", static_cast<std::int64_t>(4) } }),
        [record, weakCell](const kit::Value& code) {
            // Stores the returned delivery code, and refreshes the cell only if it still shows
            // this record, since it may have been reused.
            record->setDelivery_code(kit::textOrNumberText(code));
            auto row = weakCell.lock();
            if (row && row->fileInfo() == record)
                row->setFileInfo(record);
        });
}

void HVCommonView::clickCellButton2(const std::shared_ptr<HVCommmonTableViewCell>& cell)
{
    auto record = cell->fileInfo();
    // Favourites are removed at the server and history only from the local table. The row leaves
    // the list right away, without waiting for the server.
    if (m_currentCommonType == kFavourites)
        deleteOnlineBookmarks({ record });
    else
        HVRecentSawTableOperation::shardRecentSawTable()->deleteData(singleRequest(record));
    auto it = std::find(m_tableData.begin(), m_tableData.end(), record);
    if (it == m_tableData.end())
        return;
    const long long row = it - m_tableData.begin();
    m_tableData.erase(it);
    mTableView->beginUpdates();
    mTableView->deleteRowsAtIndexPaths({ { 0, row } }, kit::ui::TableViewRowAnimation::Left);
    mTableView->endUpdates();
    reloadSubViews();
}

void HVCommonView::cancelOffLine(const std::shared_ptr<HVCommmonTableViewCell>& cell)
{
    auto record = cell->fileInfo();
    // If the table row couldn't be deleted, the row and its local copy both stay.
    if (deleteOfflineRows({ record }).empty())
        return;
    auto it = std::find(m_tableData.begin(), m_tableData.end(), record);
    if (it == m_tableData.end())
        return;
    const long long row = it - m_tableData.begin();
    m_tableData.erase(it);
    // The result of the copy deletion is not checked here; the row goes either way.
    HVDeleteLocalCopy(record);
    mTableView->beginUpdates();
    mTableView->deleteRowsAtIndexPaths({ { 0, row } }, kit::ui::TableViewRowAnimation::Fade);
    mTableView->endUpdates();
}

// --- The controller -----------------------------------------------------------------------------------

std::shared_ptr<HVCommonViewController> HVCommonViewController::commonViewControllerInstance()
{
    auto& controller = controllerSlot();
    if (!controller) {
        controller = kit::ui::makeController<HVCommonViewController>();
        // The controller's view is the shared pane, so both singletons show one view.
        controller->setView(HVCommonView::commonViewInstance());
    }
    return controller;
}

void HVCommonViewController::discardInstance()
{
    controllerSlot().reset();
}

const kit::SelectorTable& HVCommonViewController::selectors() const
{
    // Each selector forwards to the pane that commonViewInstance returns at call time, building a
    // new one if it was discarded.
    auto forward = [](const char* selector) {
        return [selector](kit::Object&, const kit::Value& data) {
            HVCommonView::commonViewInstance()->perform(selector, data);
            return kit::Value();
        };
    };
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        {
            { "showRecentSawView:", forward("showRecentSawView:") },
            { "showMyCollectView:", forward("showMyCollectView:") },
            { "showOffLineView:", forward("showOffLineView:") },
            { "myCollectViewFailed:", forward("myCollectViewFailed:") },
        });
    return table;
}

void HVRegisterCommonLists()
{
    // Both classes are registered under their plain names and their ".…Instance" names, and every
    // factory returns the singleton, so all four names give the same objects. The offline folder
    // and versions pages are registered after them.
    kit::ClassRegistry::registerClass("HVCommonView", [] { return HVCommonView::commonViewInstance(); });
    kit::ClassRegistry::registerClass("HVCommonView.commonViewInstance", [] { return HVCommonView::commonViewInstance(); });
    kit::ClassRegistry::registerClass("HVCommonViewController", [] { return HVCommonViewController::commonViewControllerInstance(); });
    kit::ClassRegistry::registerClass("HVCommonViewController.commonViewControllerInstance",
        [] { return HVCommonViewController::commonViewControllerInstance(); });
    HVRegisterOfflineFolderPage();
    HVRegisterVersionsPage();
}
