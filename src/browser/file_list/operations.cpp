// The file list's operations on files: taps on rows and row buttons, the pop-up operation list's
// answers, the folder's "more" menu, the name dialogs, deleting, share links, search and the
// photo and video upload.

#include <map>
#include <string>
#include <vector>

#include "api/hv_net_work.h"
#include "api/records/error_info.h"
#include "api/records/http_response.h"
#include "browser/file_list/file_list.h"
#include "browser/main_window/hv_main_view_controller.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_path_components.h"
#include "core/record/hv_util_file_lists.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/image.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"

namespace {

namespace ui = kit::ui;

// The dialog controller and its layout name are passed together to the rename, new-folder and
// new-text dialogs.
constexpr const char* kDialogController = "HVFileDialogViewController";
constexpr const char* kDialogNib = "HVFileDialogView";
// The folder's "more" menu opens with its arrow up, while a row's pop-up list opens with its arrow
// to the left.
constexpr unsigned kArrowUp = ui::PopoverArrowDirection::Up;
constexpr unsigned kArrowLeft = ui::PopoverArrowDirection::Left;
// Unknown assets (neither photo nor video) are taken only when they last this long.
constexpr double kShortestUnknownAsset = 5;

// The record whose single delete awaits the user's answer, shared by every list. The record
// itself is kept, not its row: a reload while the question is up may bind the row to another
// record, and the user must lose only the file they were asked about.
std::shared_ptr<HVFileListModel>& pendingDeleteRecord()
{
    // One function-local static serves every list controller, created on first use.
    static std::shared_ptr<HVFileListModel> record;
    return record;
}

std::string localized(const char* key)
{
    return HVUnity::getLocalizedString(key);
}

void showMessage(const kit::Text& message)
{
    // A message with a single button and no delegate, so nothing is told when it closes.
    ui::AlertView::create(localized("Message"), message, {}, localized("determine"))->show();
}

// The picture a search page starts from: as wide as the view, `height` high, at the screen's
// scale (headless, so nothing is drawn into it).
std::shared_ptr<ui::Image> imageFromView(const std::shared_ptr<ui::View>& view, double height)
{
    // A missing view gives a zero-wide image.
    const double width = view ? view->frame().width() : 0;
    return ui::Image::blank(kit::Size { width, height }, ui::Screen::main().scale());
}

// "name.ext" becomes "name_1.ext" for n = 1; a name without extension takes the suffix at its end.
std::string withSuffix(const std::string& name, int n)
{
    // Only the last dot counts: "a.b.png" with n = 2 gives "a.b_2.png".
    const auto dot = name.find_last_of('.');
    std::string suffix = "_";
    suffix += std::to_string(n);
    if (dot == std::string::npos)
        return name + suffix;
    // The suffix goes before the dot, and the dot stays with the extension.
    return name.substr(0, dot) + suffix + name.substr(dot);
}

}

// --- Rows ---------------------------------------------------------------------------------------

void HVFileListViewController::operationTableViewSelected(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    // Buttons are recomputed on every tap, even outside multi-select mode.
    privilegeCheck();
    // While the table is editing a tap only changes the selection, so the title is updated and
    // nothing is opened. Without a table the same path is taken.
    if (!m_tableView || m_tableView->isEditing()) {
        setEidtingTitle();
        return;
    }
    if (!cell || !cell->model())
        return;
    // Folders are entered; any other record is previewed.
    if (cell->model()->isDir())
        entToDir(cell->model());
    else
        filePreview(cell->model());
}

void HVFileListViewController::operationTableViewDeselect(const std::shared_ptr<HVOperationTableViewCell>&)
{
    privilegeCheck();
    setEidtingTitle();
}

void HVFileListViewController::filePreview(const std::shared_ptr<HVFileListModel>& record)
{
    if (!record)
        return;
    kit::Dict params;
    params.set("kDetailPreviewModel", kit::Value(record));
    // The preview receives every record in the list, not only the tapped one.
    params.set("kDetailPreviewImageModels", kit::Value(m_tableDataSource->array()));
    params.set("currentModel", kit::Value(record));
    params.set("isEnable", kit::Value(true));
    params.set("parentModel", kit::Value(m_currentFolderModel));
    HVUIApplication::shardStance()->onAction(2061, params);
}

bool HVFileListViewController::clickDelete(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    auto record = cell ? cell->model() : nullptr;
    if (!record)
        return true;
    // The record is stored before the question is asked; alertViewClickedButtonAtIndex takes it
    // back.
    pendingDeleteRecord() = record;
    const std::string name = HVPath::lastPathComponent(record->fileName().value_or(""));
    // The question names the last path component of the file name, with a wording for folders and
    // another for files.
    const char* format = record->isDir() ? "Do you want to delete the folder%@" : "Do you want to delete the file%@";
    showDeleteConfirmation(kit::format(localized(format), kit::Value(name)));
    return true;
}

void HVFileListViewController::showDeleteConfirmation(const kit::Text& message)
{
    // No cancel button of the alert's own, so that "delete" is index 0 and "cancel" index 1.
    auto alert = ui::AlertView::create(localized("Message"), message,
        std::static_pointer_cast<ui::AlertViewDelegate>(sharedAs<HVFileListViewController>()), std::nullopt,
        { localized("delete"), localized("cancel") });
    // The answer arrives in alertViewClickedButtonAtIndex, because the controller is the alert's
    // delegate.
    alert->show();
}

bool HVFileListViewController::alertViewClickedButtonAtIndex(ui::AlertView&, long long index)
{
    // A shared pointer to the controller is passed to onAction as the target for
    // ReceiveDeleteFolderResult.
    auto self = sharedAs<HVFileListViewController>();
    // Both the single record and the multi-select array are taken and cleared before the index is
    // checked, so "cancel" drops both and a later question starts from nothing.
    std::shared_ptr<HVFileListModel> single = std::move(pendingDeleteRecord());
    pendingDeleteRecord() = nullptr;
    const kit::Array many = currentArray->array();
    currentArray->removeAll();
    // Index 0 is "delete"; any other index, "cancel" included, ends here.
    if (index != 0)
        return true;
    auto app = HVUIApplication::shardStance();
    // A single record and a multi-select batch are sent separately, and both are sent when both
    // were pending.
    if (single) {
        app->onAction("deleteFolder:", kit::Value(kit::Dict { { "share", kit::Value(false) }, { "model", kit::Value(single) } }),
            self, std::string("ReceiveDeleteFolderResult:"));
    }
    if (!many.empty()) {
        app->onAction("deleteManyFolder:", kit::Value(kit::Dict { { "share", kit::Value(false) }, { "array", kit::Value(many) } }),
            self, std::string("ReceiveDeleteFolderResult:"));
    }
    return true;
}

void HVFileListViewController::ReceiveDeleteFolderResult(const kit::Value& answer)
{
    // Only a true "result" in a dictionary answer goes on; an answer that is not a dictionary is
    // read as an empty one.
    if (!kit::boolValue(answer.dictOrEmpty().get("result"))) {
        kit::Log::info("no");
        return;
    }
    kit::Log::info("yes");
    // On success action 2062 is sent before the list reloads from its header.
    HVUIApplication::shardStance()->onAction(2062);
    headerRefresh();
}

bool HVFileListViewController::clickShare(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    auto record = cell ? cell->model() : nullptr;
    // Nothing happens without a record or without the row's operation space.
    if (!record || !cell->operationSpace)
        return true;
    // The share popup is anchored at the operation space's subview with tag 1. Without one, an
    // empty rect and no view are passed.
    auto anchor = cell->operationSpace->viewWithTag(1);
    const kit::Rect frame = anchor ? anchor->frame() : kit::Rect();
    kit::Dict params;
    params.set("FileInfo", kit::Value(record));
    params.set("InView", anchor ? kit::Value(std::static_pointer_cast<kit::Object>(anchor)) : kit::Value());
    // The anchor's frame is passed as its text description, not as a rect value.
    params.set("Rect", kit::Value(kit::describe(kit::Value(frame))));
    params.set("direction", kit::Value(4));
    std::weak_ptr<HVOperationTableViewCell> weakCell = cell;
    // The record keeps the returned code even if the row is gone; the row is relaid out only while
    // it still exists.
    HVUIApplication::shardStance()->onAction("createLink:", kit::Value(params), [record, weakCell](const kit::Value& code) {
        record->setDelivery_code(code.optionalText());
        if (auto row = weakCell.lock())
            row->setNeedsLayout();
    });
    return true;
}

bool HVFileListViewController::clickCancelShare(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    cancelShareLink(cell ? cell->model() : nullptr);
    return true;
}

bool HVFileListViewController::popCancelShare(const std::shared_ptr<HVFileListModel>& record)
{
    cancelShareLink(record);
    return true;
}

void HVFileListViewController::cancelShareLink(const std::shared_ptr<HVFileListModel>& record)
{
    auto facade = HVNetWork::shardstance();
    // With no record or no connection the request is not made and no message is shown.
    if (!record || !facade->isConnectionAvailable())
        return;
    std::weak_ptr<HVFileListViewController> weakSelf = sharedAs<HVFileListViewController>();
    // The record's single delivery code is sent as a one-item batch.
    facade->batchDeleteDelivery(kit::Value(kit::Array { kit::Value(record->delivery_code()) }),
        [weakSelf, record] {
            // On success the code is emptied before the controller is checked, so the record loses
            // its link even if the list has closed.
            record->setDelivery_code(std::string());
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (self->m_tableView)
                self->m_tableView->reloadData();
            HVUnity::showAlertView(localized("Cancel success"), self->view());
        },
        [weakSelf] {
            if (auto self = weakSelf.lock())
                HVUnity::showAlertView(localized("Cancel Failed"), self->view());
        });
}

bool HVFileListViewController::clickMore(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    if (!cell || !cell->model())
        return true;
    // A list that cannot be created is only logged.
    auto list = HVPopOperationView::create();
    if (!list) {
        kit::Log::warning("The pop-up operation list is not available");
        return true;
    }
    // This controller receives the list's answers, the pop… methods below.
    list->setPopOperationViewDelegate(std::static_pointer_cast<PopOperationViewDelegate>(sharedAs<HVFileListViewController>()));
    list->showPopOperationView(cell->model(), cell->buttonMore, kArrowLeft);
    return true;
}

bool HVFileListViewController::clickDownload(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    auto record = cell ? cell->model() : nullptr;
    if (!record)
        return true;
    // The same marking and action 1951 as the multi-select download, for this row alone.
    record->setFileState(6);
    HVUIApplication::shardStance()->onAction(1951,
        kit::Dict { { "path", kit::Value(std::string()) }, { "model", kit::Value(record) }, { "type", kit::Value(std::string("0")) } });
    HVUnity::showAlertView(localized("It has been added to the transfer list"));
    if (m_tableView)
        m_tableView->cancelEditing();
    return true;
}

bool HVFileListViewController::clickSetCurrentVersion(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    // Without a record the tap is ignored.
    if (cell && cell->model())
        popHistoryVesion(cell->model());
    return true;
}

// --- The pop-up operation list's answers ---------------------------------------------------------

bool HVFileListViewController::popCollect(const std::shared_ptr<HVFileListModel>&)
{
    // Each answer leaves editing; a favourite change also reloads the list, while move and copy do
    // not.
    if (m_tableView)
        m_tableView->cancelEditing();
    headerRefresh();
    return true;
}

bool HVFileListViewController::popMove(const std::shared_ptr<HVFileListModel>&)
{
    if (m_tableView)
        m_tableView->cancelEditing();
    return true;
}

bool HVFileListViewController::popCopy(const std::shared_ptr<HVFileListModel>&)
{
    if (m_tableView)
        m_tableView->cancelEditing();
    return true;
}

bool HVFileListViewController::popReName(const std::shared_ptr<HVFileListModel>& record)
{
    if (!record)
        return true;
    HVUIApplication::shardStance()->onAction("DisplayFolderDialog:",
        kit::Value(kit::Dict { { "fileListModel", kit::Value(record) }, { "fileName", kit::Value(record->fileName()) },
            { "folderType", kit::Value(0) } }),
        std::string(kDialogController), std::string(kDialogNib), sharedAs<kit::Object>(), std::string("NewAndReNameFolderResult:"));
    return true;
}

bool HVFileListViewController::popHistoryVesion(const std::shared_ptr<HVFileListModel>& record)
{
    HVUIApplication::shardStance()->onAction(2003,
        kit::Dict { { "model", kit::Value(record) }, { "viewController", kit::Value(sharedAs<kit::Object>()) } });
    return true;
}

bool HVFileListViewController::popDismiss()
{
    // Editing is cancelled only when it is on.
    if (m_tableView && m_tableView->isEditing())
        m_tableView->cancelEditing();
    return true;
}

// --- The folder's "more" menu ------------------------------------------------------------------

void HVFileListViewController::MoreButtonClick(const std::shared_ptr<ui::View>& button)
{
    // Without a current folder the menu is not shown.
    if (!m_currentFolderModel)
        return;
    auto menu = HVMoreOperationViewController::create();
    menu->currentSelecteModel = m_currentFolderModel;
    menu->currentFolder = m_currentFolderModel->fileName();
    menu->morePopoverOperationViewDelegate = std::static_pointer_cast<MorePopoverOperationViewDelegate>(sharedAs<HVFileListViewController>());
    // The menu's items are drawn from the folder's access mode.
    menu->showPopOperationView(m_currentFolderModel->access_mode(), button, kArrowUp);
}

bool HVFileListViewController::morePopUploadFile(const std::shared_ptr<HVFileListModel>&)
{
    auto picker = PMVAssetPicker::create();
    if (!picker) {
        kit::Log::warning("The photo-album picker is not available");
        return true;
    }
    // The selection count is capped at 9999, and every asset kind is listed, empty groups
    // included.
    picker->maximumNumberOfSelection = 9999;
    picker->assetsFilter = kit::media::AssetsFilter::AllAssets;
    picker->showEmptyGroups = true;
    picker->setDelegate(std::static_pointer_cast<PMVAssetPickerControllerDelegate>(sharedAs<HVFileListViewController>()));
    picker->selectionFilter = [](const std::shared_ptr<kit::media::Asset>& asset) {
        // Photos and videos always pass. An asset of unknown type passes only if it lasts at least
        // kShortestUnknownAsset seconds, so a 3-second one is refused. A null asset never passes.
        return asset && (asset->type() != kit::media::AssetType::Unknown || asset->duration() >= kShortestUnknownAsset);
    };

    // Any popover still showing is closed and cleared before the one that shows the picker is
    // obtained.
    HVPopoverController::popoverController()->dismissPopoverAnimated(false);
    HVPopoverController::Clear();
    auto popover = HVPopoverController::popoverController();
    popover->setDelegate(std::static_pointer_cast<ui::PopoverDelegate>(sharedAs<HVFileListViewController>()));
    popover->setPopoverContentSize(kit::Size { PMVAssetPicker::kContentWidth, PMVAssetPicker::kContentHeight }, false);
    std::shared_ptr<ui::View> mainView;
    // The picker is centred on the main controller's mainView if it has one, on that controller's
    // view if not, and on this list's view as a last choice.
    if (auto main = std::dynamic_pointer_cast<HVMainViewController>(HVUIApplication::shardStance()->mainViewController.lock()))
        mainView = main->mainView ? main->mainView : main->view();
    if (!mainView)
        mainView = view();
    // A zero-size rect at the centre: an area 1024 by 768 gives the point (512, 384).
    const kit::Rect centre(mainView->frame().width() / 2, mainView->frame().height() / 2, 0, 0);
    popover->popViewController(picker->viewController(), centre, mainView, 0, true);
    return true;
}

bool HVFileListViewController::marePopCreateFolder(const std::shared_ptr<HVFileListModel>& folder)
{
    // folderType 1 opens the dialog for a new folder inside `folder`; renaming uses 0 and new text
    // 2.
    HVUIApplication::shardStance()->onAction("DisplayFolderDialog:",
        kit::Value(kit::Dict { { "fileListModel", kit::Value(folder) }, { "folderType", kit::Value(1) } }), std::string(kDialogController),
        std::string(kDialogNib), sharedAs<kit::Object>(), std::string("NewAndReNameFolderResult:"));
    return true;
}

bool HVFileListViewController::marePopCreateNewNote(const std::shared_ptr<HVFileListModel>&)
{
    // The new note's content is the current time in the pattern yyyyMMddHHmmss.
    HVUIApplication::shardStance()->onAction(6001,
        kit::Dict { { "delegate", kit::Value(sharedAs<kit::Object>()) }, { "title", kit::Value(localized("New Notes")) },
            { "content", kit::Value(HVUtil::convertDateToString(kit::Clock::now(), "yyyyMMddHHmmss")) } });
    return true;
}

bool HVFileListViewController::morePopCreateNewText(const std::shared_ptr<HVFileListModel>& folder)
{
    HVUIApplication::shardStance()->onAction("displayNewText:",
        kit::Value(kit::Dict { { "fileListModel", kit::Value(folder) }, { "folderType", kit::Value(2) } }), std::string(kDialogController),
        std::string(kDialogNib), sharedAs<kit::Object>(), std::string("NewAndReNameFolderResult:"));
    return true;
}

bool HVFileListViewController::morePopSelectMore()
{
    // The menu is closed and the search title hidden before multi-select mode opens.
    HVPopoverController::popoverController()->dismissPopoverAnimated(true);
    if (m_searchTitleView)
        m_searchTitleView->setHidden(true);
    isShowTabBar(true);
    return true;
}

bool HVFileListViewController::morePopSort()
{
    setOrderBy();
    headerRefresh();
    return true;
}

void HVFileListViewController::actionMore()
{
    // Toggles editing with animation, without showing or hiding the action bar.
    if (m_tableView)
        m_tableView->setEditing(!m_tableView->isEditing(), true);
}

// --- Name dialogs ------------------------------------------------------------------------------

void HVFileListViewController::NewAndReNameFolderResult(const kit::Dict& result)
{
    auto self = sharedAs<HVFileListViewController>();
    // Only an "OK" answer acts; the popover is closed in every case.
    if (result.get("ButtonType").textOr() == "OK") {
        const std::string code = result.get("FolderActionCode").textOr();
        // A new folder is entered only when the result is true; a rename sends action 2062 and
        // reloads, whatever its result.
        if (code == "NewFolder" && kit::boolValue(result.get("Result"))) {
            toEntToDir(result.get("FileListModel").objectAs<HVFileListModel>());
        } else if (code == "RenameFolder") {
            HVUIApplication::shardStance()->onAction(2062);
            headerRefresh();
        }
    }
    HVPopoverController::popoverController()->dismissPopoverAnimated(true);
}

void HVFileListViewController::renamedFromRow(const kit::Notification& notification)
{
    // A row of this list renamed its record: the rows and the detail area name the old path.
    if (!m_tableView || notification.object.object() != std::static_pointer_cast<kit::Object>(m_tableView))
        return;
    HVUIApplication::shardStance()->onAction(2062);
    headerRefresh();
}

void HVFileListViewController::confirmAction(const kit::Text& noteName)
{
    kit::Dict params;
    params.set("notename", kit::Value(noteName));
    params.set("parentModel", kit::Value(m_currentFolderModel));
    HVUIApplication::shardStance()->onAction(4000, params);
}

// --- Search ------------------------------------------------------------------------------------

void HVFileListViewController::searchButton_Click()
{
    if (!m_currentFolderModel)
        return;
    // The top image is as wide as the navigation controller's view, or as this view without one,
    // and 65 high.
    std::shared_ptr<ui::View> top;
    if (auto navigation = navigationController())
        top = navigation->view();
    kit::Dict params;
    params.set("path", kit::Value(m_currentFolderModel->fileName()));
    params.set("pathtype", kit::Value(m_currentFolderModel->pathType()));
    params.set("from", kit::Value(m_currentFolderModel->from()));
    params.set("prefix_neid", kit::Value(m_currentFolderModel->prefix_neid()));
    params.set("topImage", kit::Value(std::static_pointer_cast<kit::Object>(imageFromView(top ? top : view(), 65))));
    // The table image is sent only when a table exists, at the table's full height.
    if (m_tableView)
        params.set("tableImage",
            kit::Value(std::static_pointer_cast<kit::Object>(imageFromView(m_tableView, m_tableView->frame().height()))));
    HVUIApplication::shardStance()->onAction("NavigateToSearchPage:", kit::Value(params), std::string("HVSearchFileViewController"),
        std::string("HVSearchFileView"), sharedAs<kit::Object>(), std::string("HVsearchFileResult:"));
}

void HVFileListViewController::HVsearchFileResult(const kit::Dict& answer)
{
    // Image records are gathered before the chosen record is checked; a missing choice drops them
    // too.
    auto chosen = answer.get("model").objectAs<HVFileListModel>();
    kit::Array images;
    for (const auto& item : answer.get("array").arrayOrEmpty()) {
        auto record = item.objectAs<HVFileListModel>();
        // Only records whose name is an image type go to the preview list.
        if (record && HVUnity::isImageType(record->fileName()))
            images.append(item);
    }
    if (!chosen)
        return;
    // A folder is entered; anything else is previewed with the image list.
    if (chosen->isDir())
        toEntToDir(chosen);
    else
        searchFilePreview(chosen, images);
}

void HVFileListViewController::searchFilePreview(const std::shared_ptr<HVFileListModel>& record, const kit::Array& imageRecords)
{
    HVUIApplication::shardStance()->onAction(2061, kit::Dict { { "kDetailPreviewModel", kit::Value(record) },
                                                       { "kDetailPreviewImageModels", kit::Value(imageRecords) },
                                                       { "currentModel", kit::Value(record) } });
}

// --- Photo and video upload ----------------------------------------------------------------------

std::string HVFileListViewController::uploadNameOfAsset(const std::string& address, kit::Date date)
{
    // Splits the address at each '='. For example, "x?id=A&ext=JPG" gives the three parts "x?id",
    // "A&ext" and "JPG".
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto equals = address.find('=', start);
        parts.push_back(address.substr(start, equals == std::string::npos ? std::string::npos : equals - start));
        if (equals == std::string::npos)
            break;
        start = equals + 1;
    }
    std::string extension = "png";
    // Only an address with exactly three parts supplies its own extension, lower-cased ("JPG"
    // becomes "jpg"); any other count keeps "png".
    if (parts.size() == 3) {
        extension = parts[2];
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The name is the date in the pattern yyyyMMdd HHmmss, a dot and the extension, so assets from
    // the same second get the same name.
    return HVUtil::convertDateToString(date, "yyyyMMdd HHmmss") + "." + extension;
}

void HVFileListViewController::assetPickerControllerDidFinishPickingAssets(PMVAssetPicker&, const PMVAssets& assets)
{
    auto folder = m_currentFolderModel;
    // Nothing is uploaded without a current folder.
    if (!folder)
        return;
    // Assets taken within the same second share a date name: each repeat in this batch gets a
    // counter ("_1", "_2") before its extension, so no upload lands on another's name.
    std::map<std::string, int> repeats;
    for (const auto& asset : assets) {
        // A null asset gives an empty address and is treated like an asset without a URL.
        const auto representation = asset ? std::optional(asset->defaultRepresentation()) : std::nullopt;
        const std::string address = representation ? representation->url() : std::string();
        // An asset without an address ends the whole batch: the assets before it have already been
        // sent and those after it are not.
        if (address.empty()) {
            showMessage(localized("The picture does not exist."));
            return;
        }
        std::string name = uploadNameOfAsset(address, asset->date());
        // The first use of a name counts 0 and keeps it. A second "X.png" becomes "X_1.png" and a
        // third "X_2.png".
        if (const int seen = repeats[name]++; seen > 0)
            name = withSuffix(name, seen);
        // The folder's origin and prefix are passed as their text form; the size comes from the
        // asset's representation.
        HVNetWork::shardstance()->authUpload(kit::Value(folder->fileName()), kit::Value(folder->pathType()),
            kit::Value(kit::format("%@", kit::Value(folder->from()))), kit::Value(kit::format("%@", kit::Value(folder->prefix_neid()))),
            static_cast<std::int64_t>(representation->size()), [folder, address, name](std::shared_ptr<EntryResponse> reply) {
                // A null reply is dropped without a message, and an error reply shows its message
                // and queues nothing.
                if (!reply)
                    return;
                if (reply->errorInfo) {
                    showMessage(reply->errorInfo->message());
                    return;
                }
                // The upload goes into the folder the photos were chosen for, whether or not its
                // list is still open (the user may have moved on since "Upload").
                kit::dispatch::main().async([folder, address, name] { queuePhotoUpload(folder, address, name); });
            });
    }
}

void HVFileListViewController::gotoTransportListViewController(const std::string& address, const std::string& imageName)
{
    // Without a current folder nothing is queued.
    if (m_currentFolderModel)
        queuePhotoUpload(m_currentFolderModel, address, imageName);
}

void HVFileListViewController::queuePhotoUpload(
    const std::shared_ptr<HVFileListModel>& folder, const std::string& address, const std::string& imageName)
{
    // A new record carries the asset's name and address and takes its origin, prefix, neid and
    // path type from the folder.
    auto record = HVFileListModel::create();
    record->setFileName(imageName);
    record->setFilePath(address);
    record->setFileState(7);
    record->setFrom(folder->from());
    record->setPrefix_neid(folder->prefix_neid());
    record->setNeid(folder->neid());
    record->setPathType(folder->pathType());
    const std::string folderPath = folder->fileName().value_or("");
    // The folder path loses its first character: "/docs" with "a.png" gives "docs/a.png", and an
    // empty folder path gives "/a.png".
    const std::string path = (folderPath.empty() ? std::string() : folderPath.substr(1)) + "/" + imageName;
    // Sent with type "1", where a download is sent with "0".
    HVUIApplication::shardStance()->onAction(1950,
        kit::Dict { { "path", kit::Value(path) }, { "model", kit::Value(record) }, { "type", kit::Value(std::string("1")) } });
}
