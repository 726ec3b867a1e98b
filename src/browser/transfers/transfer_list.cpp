/*
 * Builds the transfer pane: one shared view that shows a list of uploads, with an embedded
 * download-list controller, and switches between the two with a pair of segment buttons. Each list
 * is an HVTransferRows that owns its table and row arrays, and the view and controller feed it
 * rows rebuilt from the transfer engine's task list, new requests, and progress reports that
 * arrive through the "transChange:" selector. Upload reports go to the view's own rows and
 * download reports go to the controller, and both lists report count changes back so the combined
 * badge can be recomputed. Selection mode, select-all and clear act on whichever list is shown,
 * and a reachability observer in each part passes network status on to its rows.
 */
#include "browser/transfers/transfer_list.h"

#include <filesystem>
#include <system_error>

#include "api/hv_facade_services.h"
#include "api/hv_net_work.h"
#include "browser/transfers/transfer_rows.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/net/reachability.h"
#include "kit/ui/animation.h"
#include "kit/ui/application.h"
#include "kit/ui/button.h"
#include "kit/ui/font.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_offline_table_operation.h"
#include "store/hv_task_info.h"

using kit::Rect;
using kit::ui::Color;

namespace {

// The pause, resume and delete requests both lists answer, handed to their rows.
template<typename List>
kit::SelectorTable::Handler forwardToRows(void (HVTransferRows::*request)(const kit::Dict&))
{
    // The returned handler casts the receiver to List and calls the member on that object's
    // rows(). Arguments that are not a dictionary are ignored, and the handler always returns an
    // empty Value.
    return [request](kit::Object& self, const kit::Value& argument) {
        if (const kit::Dict* params = argument.dict())
            (*static_cast<List&>(self).rows().*request)(*params);
        return kit::Value();
    };
}

// Width of the pane and of every table and bar laid out in it.
constexpr double kWidth = 324;
// The lists start under the 64-point title strip and the 40-point segment header: 64 + 40 = 104.
constexpr double kListTop = 104;

bool contains(const kit::Text& text, std::string_view part)
{
    // An empty text never contains anything, so a missing name or path makes every check false.
    return text && text->find(part) != std::string::npos;
}

std::string lastPathComponent(const std::string& path)
{
    // Trailing slashes are dropped first, so "/a/b/" gives "b" rather than an empty name. A lone
    // "/" is kept as it is, a text without a slash comes back whole, and "" comes back as "".
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Each separator ends one part, and the text after the last separator is always added. So
    // "a+b" gives ["a", "b"], "a+" gives ["a", ""], and "" gives one empty part.
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Where downloads and upload copies are kept; made when missing.
std::string transferFolder()
{
    // The folder path ends in a slash, so callers can append a file name to it directly.
    std::string folder = kit::AppHome::documents() + "/tolvarnet/";
    std::error_code error;
    // The error_code overload reports failure through `error` instead of throwing. The folder path
    // is returned whether or not it could be made.
    std::filesystem::create_directories(folder, error);
    return folder;
}

std::shared_ptr<HVFileListModel> rowFromTask(const HVTaskInfo& task)
{
    // Fills in only what upload and download rows share. Callers then set path, name and local
    // path in their own way.
    auto row = HVFileListModel::create();
    row->setFileTaskId(task.taskId);
    row->setPathType(task.path_type);
    row->setFileVersion(task.rev);
    row->setPrefix_neid(task.prefix_neid);
    row->setNeid(task.neid);
    row->setFileSize(HVUnity::fileSizeFormat(std::to_string(task.fileSize)));
    // Task states are mapped one to one onto row states. Any other state leaves the row's
    // transmission state as the model creates it.
    switch (task.task_state) {
    case HVTaskStateWaiting: row->setTransmissionState(HVTransmissionStateWaiting); break;
    case HVTaskStateTransferring: row->setTransmissionState(HVTransmissionStateTransferring); break;
    case HVTaskStatePaused: row->setTransmissionState(HVTransmissionStatePaused); break;
    case HVTaskStateFailed: row->setTransmissionState(HVTransmissionStateFailed); break;
    case HVTaskStateFinished: row->setTransmissionState(HVTransmissionStateFinished); break;
    default: break;
    }
    return row;
}

// A transfer the engine refused (its row could not be stored) shows as failed at once, never as
// waiting for a task that does not exist.
void markRefused(const std::shared_ptr<HVFileListModel>& row, const std::shared_ptr<HVTransferRows>& rows)
{
    // With rows given, the list is recounted and reloaded so the failed row shows at once. The
    // upload path passes null because it appends and reloads the row itself right afterwards.
    kit::Log::error("The transfer of " + kit::describe(row->filePath()) + " was refused");
    row->setTransmissionState(HVTransmissionStateFailed);
    if (rows) {
        rows->recount();
        rows->table->reloadData();
    }
}

std::shared_ptr<HVFileListModel> firstRecord(const kit::Value& argument)
{
    // An array argument carries the record as its first element, and any other argument is taken
    // as the record itself.
    if (const kit::Array* array = argument.array())
        return (*array)[0].objectAs<HVFileListModel>();
    return argument.objectAs<HVFileListModel>();
}

class TransferListService final : public HVTransferListService {
public:
    // Facade entry point that rebuilds both lists on the shared pane.
    void transData() override { HVTransformView::transformViewInstance()->transData(); }
};

}

// Download list

const kit::SelectorTable& HVTransDownLoadViewController::selectors() const
{
    using Me = HVTransDownLoadViewController;
    // The table is built once and chained to the base controller's table, so selectors not listed
    // here fall through to it. The three task selectors go straight to this controller's rows.
    static const kit::SelectorTable table(&ViewController::selectors(), {
        { "transChange:", kit::SelectorTable::method(&Me::transChange) },
        { "transTaskPauseData:", forwardToRows<Me>(&HVTransferRows::pauseRows) },
        { "transTaskStartData:", forwardToRows<Me>(&HVTransferRows::resumeRows) },
        { "transTaskDeleateData:", forwardToRows<Me>(&HVTransferRows::deleteRows) },
    });
    return table;
}

void HVTransDownLoadViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    setTitle(std::string("Transfer list"));
    view()->setBackgroundColor(Color::white());
    // The rows are created with true here and with false for the pane's upload rows. They are
    // handed this controller as their owner object.
    m_rows = HVTransferRows::create(true, sharedAs<kit::Object>(), Rect(0, 0, kWidth, view()->frame().height()));
    view()->addSubview(m_rows->table);
    m_rows->isStart = false;
    // Notes and text files are previewed by their full path, with the prefix cleared.
    m_rows->onPreview = [](const std::shared_ptr<HVFileListModel>& row) {
        row->setFileState(HVFileStateOffline);
        if (HVUnity::isNotePage(row->fileName()) || HVUnity::isTextType(row->fileName())) {
            row->setFileName(row->filePath());
            row->setPrefix_neid(std::string());
        }
        auto app = HVUIApplication::shardStance();
        app->onAction(2061, kit::Dict { { "kDetailPreviewModel", kit::Value(row) }, { "currentModel", kit::Value(row) },
                                { "isEnable", kit::Value(false) }, { "kDetailPreviewImageModels", kit::Value(kit::Array { kit::Value(row) }) },
                                { "nav", kit::Value(std::static_pointer_cast<kit::Object>(app->masterNavigationController.lock())) } });
    };
    m_rows->onNetworkBack = [] {
        // Without a session the transfers cannot go on: sign in again silently.
        if (!HVLoginModel::shardStance()->sessionId())
            HVUIApplication::shardStance()->onAction(1902, kit::Dict {});
    };
    // The reachability notifier has to run for the changed notification to fire. Before any change
    // arrives, the network flag is whatever the rows start with.
    m_reachability = kit::net::Reachability::forInternetConnection();
    m_reachability->startNotifier();
    std::weak_ptr<HVTransDownLoadViewController> weakSelf = sharedAs<HVTransDownLoadViewController>();
    // Only a weak reference is captured, so the observer does not keep the controller alive, and a
    // notification that arrives after it is gone does nothing.
    m_networkToken = kit::NotificationCenter::defaultCenter().addObserver(kit::net::kReachabilityChangedNotification, [weakSelf](const kit::Notification&) {
        if (auto self = weakSelf.lock())
            self->checkNetwork();
    });
}

void HVTransDownLoadViewController::checkNetwork()
{
    m_rows->networkStatusChanged(m_reachability->currentReachabilityStatus());
}

int HVTransDownLoadViewController::downLoadBageNum() const
{
    // Stays 0 until viewDidLoad has created the rows.
    return m_rows ? m_rows->badgeCount : 0;
}

void HVTransDownLoadViewController::downTransData()
{
    // The list is always rebuilt from scratch from the engine's task list. It is still recounted
    // when empty, so the count matches the cleared rows.
    m_rows->clearRows();
    auto tasks = HVTransferManager::getTranferList(HVTransferDirectionDownload);
    if (tasks.empty()) {
        m_rows->recount();
        return;
    }
    // Paused downloads are resumed first, and then the list is fetched again so the rebuilt rows
    // carry the states that resuming produced.
    for (const auto& task : tasks) {
        if (task->task_state == HVTaskStatePaused)
            HVTransferManager::resumeTransfer(task->taskId);
    }
    for (const auto& task : HVTransferManager::getTranferList(HVTransferDirectionDownload)) {
        auto row = rowFromTask(*task);
        row->setFilePath(task->path);
        row->setFilehash(task->fileHash);
        row->setLocalPath(task->downloadPath);
        row->setIsDir(task->isDir);
        row->setAccess_mode(std::string("2047"));
        // The shown name is the last part of the remote path, so "/docs/a.pdf" shows as "a.pdf".
        row->setFileName(lastPathComponent(task->path.value_or("")));
        m_rows->append(row);
    }
    m_rows->recount();
    m_rows->table->reloadData();
}

void HVTransDownLoadViewController::addTransformDownLoadModel(const std::shared_ptr<HVFileListModel>& request)
{
    // A fresh row is built from the request, so the caller's record is never placed in the list.
    auto row = HVFileListModel::create();
    row->setFileName(request->fileName());
    row->setIsDir(request->isDir());
    row->setFilePath(request->filePath());
    row->setFrom(request->from());
    row->setPathType(request->pathType());
    row->setPrefix_neid(request->prefix_neid());
    row->setNeid(request->neid());
    row->setFileVersion(request->fileVersion());
    row->setFilehash(request->filehash());
    row->setAccess_mode(request->access_mode());
    row->setFileState(HVFileStateDownload);
    m_rows->table->reloadData();
    // The table is reloaded and the rows marked started even when there is no network. The new row
    // is then neither started nor listed.
    m_rows->isStart = true;
    if (!m_rows->isNetWork)
        return;
    // A second request for a file already on its way is dropped. The file is known by its space
    // and full path: two files of one name in different folders are different downloads.
    for (const auto& existing : m_rows->dataArray) {
        int state = existing->transmissionState();
        bool pending = state == HVTransmissionStateWaiting || state == HVTransmissionStateTransferring || state == HVTransmissionStatePaused;
        if (pending && existing->pathType() == row->pathType() && existing->filePath() == row->filePath())
            return;
    }
    std::weak_ptr<HVTransferRows> weakRows = m_rows;
    // The engine call runs later on the main queue, after the row has been appended below, so the
    // row is already listed when its task id or refusal arrives. The weak reference lets the block
    // run safely after the rows are gone: markRefused then only marks the row.
    kit::dispatch::main().async([row, weakRows] {
        row->setFileTaskId(HVNetWork::shardstance()->downloadFileWithFileModel(row));
        // A task id of zero or empty means the engine refused the download.
        if (!row->fileTaskId()) {
            markRefused(row, weakRows.lock());
            return;
        }
        // The row names the file where the engine writes it.
        if (auto task = HVTransferManager::getTaskInfo(row->fileTaskId()); task && task->downloadPath && !task->downloadPath->empty())
            row->setLocalPath(task->downloadPath);
    });
    m_rows->append(row);
    m_rows->recount();
    m_rows->table->reloadData();
}

void HVTransDownLoadViewController::transChange(const kit::Value& params)
{
    const kit::Dict* dict = params.dict();
    // The report must carry an HVTaskInfo under "HVTaskInfo". Anything else is ignored.
    auto task = dict ? (*dict)["HVTaskInfo"].objectAs<HVTaskInfo>() : nullptr;
    // Reports are applied whatever the network flag says: it only holds back new actions.
    if (!task || task->direction != HVTransferDirectionDownload)
        return;
    // applyReport returns null when the report matches no row, and then nothing below runs.
    auto row = m_rows->applyReport(*task);
    if (!row)
        return;
    row->setTotal_transferred_bytes(task->total_transferred_bytes);
    m_rows->recount();
    // The duplicate is removed before finish(row) moves the new row on, so the older entry for the
    // same file is gone by the time the new one lands.
    deleteSameFileName(row);
    m_rows->finish(row);
    m_rows->table->reloadData();
    // The table gets a copy as it is now: the row itself stays the list's and may change
    // before the insert runs.
    auto snapshot = row->copy();
    // Only rows still marked as downloads are written to the offline table.
    if (snapshot->fileState() != HVFileStateDownload)
        return;
    // The insert runs on a background queue, so it may run after later reports have already
    // changed the row. This is why the copy is made above.
    kit::dispatch::global().async([snapshot] {
        HVOffLineTableOperation::shardOffLineTable()->insertData(
            kit::Dict { { kDBOperationMethodKey, kit::Value(kDBOperationMethodValueSingle) }, { kDBOperationParamsKey, kit::Value(snapshot) } });
    });
}

void HVTransDownLoadViewController::deleteSameFileName(const std::shared_ptr<HVFileListModel>& row)
{
    std::string name = lastPathComponent(row->fileName().value_or(""));
    // The loop runs over a separate Rows built from the finished list, so remove can change that
    // list while the loop runs. Only the first match is removed.
    for (const auto& older : HVTransferRows::Rows(m_rows->dataFinshArray)) {
        if (older == row || older->transmissionState() != HVTransmissionStateFinished)
            continue;
        // Two rows match only when both the last name part and the full path are equal. For
        // example, "/a/x.txt" and "/b/x.txt" are not a match.
        if (lastPathComponent(older->fileName().value_or("")) != name || older->filePath() != row->filePath())
            continue;
        m_rows->remove(older);
        // The new download has just written the same file: keep it on disk.
        HVTransferManager::deleteTransfer(older->fileTaskId(), false);
        return;
    }
}

// The pane

std::shared_ptr<HVTransformView> HVTransformView::transformViewInstance()
{
    // The pointer is never freed, so the instance stays valid for the whole process. It is created
    // on first use, with an empty frame that initWithFrame replaces.
    static auto* instance = new std::shared_ptr<HVTransformView>(kit::ui::makeView<HVTransformView>(Rect {}));
    return *instance;
}

const kit::SelectorTable& HVTransformView::selectors() const
{
    using Me = HVTransformView;
    // Parsed arguments for "addToTransformModel:withPath:userOperType:" are the record (or the
    // first array element), the path text at index 1, and an integer at index 2 that defaults to
    // 0. Without both a record and a path, the call is dropped.
    static const kit::SelectorTable table(&View::selectors(), {
        { "transData", kit::SelectorTable::method(&Me::transData) },
        { "transChange:", kit::SelectorTable::method(&Me::transChange) },
        { "addToTransformModel:withPath:userOperType:", [](kit::Object& self, const kit::Value& argument) {
             const kit::Array* args = argument.array();
             auto row = firstRecord(argument);
             const std::string* path = args ? (*args)[1].text() : nullptr;
             if (row && path)
                 static_cast<Me&>(self).addToTransformModel(row, *path, args ? (*args)[2].integer().value_or(0) : 0);
             return kit::Value();
         } },
        { "transTaskPauseData:", forwardToRows<Me>(&HVTransferRows::pauseRows) },
        { "transTaskStartData:", forwardToRows<Me>(&HVTransferRows::resumeRows) },
        { "transTaskDeleateData:", forwardToRows<Me>(&HVTransferRows::deleteRows) },
        { "uploadBageNum", [](kit::Object& self, const kit::Value&) { return kit::Value(static_cast<Me&>(self).uploadBageNum()); } },
    });
    return table;
}

void HVTransformView::initWithFrame(Rect frame)
{
    // The passed frame is ignored: the pane is always kWidth wide and as tall as the main screen.
    const double H = kit::ui::Screen::main().bounds().height();
    View::initWithFrame(Rect(0, 0, kWidth, H));
    auto titleStrip = kit::ui::View::create(Rect(0, 0, kWidth, 64));
    titleStrip->setBackgroundColor(Color::grey(246 / 255.0));
    auto title = kit::ui::Label::create(Rect(97, 20, 125, 40));
    title->setText(HVUnity::getLocalizedString("Transfer list"));
    title->setFont(kit::ui::Font::system(18));
    title->setTextAlignment(kit::ui::TextAlignment::Center);
    titleStrip->addSubview(title);
    selectBtn = kit::ui::Button::create(kit::ui::ButtonType::System, Rect(224, 20, 90, 40));
    selectBtn->setTitle(HVUnity::getLocalizedString("Multiple choice"));
    selectBtn->setHidden(true);
    titleStrip->addSubview(selectBtn);
    selectLeftBtn = kit::ui::Button::create(kit::ui::ButtonType::System, Rect(0, 22, 90, 40));
    selectLeftBtn->setTitle(HVUnity::getLocalizedString("select all"));
    selectLeftBtn->setHidden(true);
    titleStrip->addSubview(selectLeftBtn);
    addSubview(titleStrip);

    // headView holds the segment buttons. headbackView covers the same strip and is added last,
    // above them, to dim the header while in selection mode.
    auto headView = kit::ui::View::create(Rect(0, 64, kWidth, 40));
    headView->setBackgroundColor(Color::white());
    addSubview(headView);
    headbackView = kit::ui::View::create(Rect(0, 64, kWidth, 40));
    headbackView->setBackgroundColor(Color::grey(241 / 255.0));
    headbackView->setAlpha(0.6);
    headbackView->setHidden(true);

    backImage = kit::ui::ImageView::create(Rect(102, 214, 100, 140));
    backImage->setImage(kit::ui::Image::named("transfer_empty"));
    addSubview(backImage);

    // The download controller's view and the upload table share one frame under the header. Which
    // one shows is decided by hiding the other.
    m_downLoadTrans = kit::ui::makeController<HVTransDownLoadViewController>("HVTransDownLoadViewController");
    m_downLoadTrans->view()->setFrame(Rect(0, kListTop, kWidth, H - kListTop));
    m_downLoadTrans->view()->setNeedsLayout();
    m_downLoadTrans->view()->layoutIfNeeded();
    addSubview(m_downLoadTrans->view());

    m_rows = HVTransferRows::create(false, sharedAs<kit::Object>(), Rect(0, kListTop, kWidth, H - kListTop));
    addSubview(m_rows->table);

    std::weak_ptr<HVTransformView> weakSelf = sharedAs<HVTransformView>();
    // The bottom bar starts one point tall at the bottom edge and hidden. actionSelectAll slides
    // it up to 40 points.
    lowBarView = kit::ui::View::create(Rect(0, H, kWidth, 1));
    lowBarView->setBackgroundColor(Color::grey(246 / 255.0));
    lowBarView->setHidden(true);
    clearBtn = kit::ui::Button::create(kit::ui::ButtonType::System, Rect(112, 2, 100, 40));
    clearBtn->setTitle(HVUnity::getLocalizedString("Clear"));
    lowBarView->addSubview(clearBtn);
    addSubview(lowBarView);
    const std::pair<std::shared_ptr<kit::ui::Button>, void (HVTransformView::*)()> actions[] = {
        { selectBtn, &HVTransformView::actionSelectAll },
        { selectLeftBtn, &HVTransformView::actionLeftSelect },
        { clearBtn, &HVTransformView::actionClear },
    };
    // Every button calls its action through a weak reference, so the handlers stored on subviews
    // do not keep the pane alive.
    for (const auto& [button, action] : actions) {
        button->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf, action = action](const std::shared_ptr<kit::ui::Control>&) {
            if (auto self = weakSelf.lock())
                ((*self).*action)();
        });
    }
    // Both lists share one count callback, so a change in either recomputes the combined badge.
    auto recount = [weakSelf] {
        if (auto self = weakSelf.lock())
            self->showTransmissionNews();
    };
    m_rows->onCountChanged = recount;
    m_downLoadTrans->rows()->onCountChanged = recount;
    m_rows->onPreview = [](const std::shared_ptr<HVFileListModel>& row) {
        row->setFileState(HVFileStateOffline);
        // A photo-album row carries its asset address, "+" and the remote path.
        auto parts = split(row->filePath().value_or(""), '+');
        if (parts.size() == 2) {
            if (parts[1].find("assets-library") != std::string::npos)
                row->setFilePath(parts[1]);
        } else if (parts[0].find("assets-library") != std::string::npos) {
            row->setFilePath(parts[0]);
        } else if (contains(row->fileName(), "assets-library")) {
            row->setFilePath(row->fileName());
        }
        if (HVUnity::isNotePage(row->fileName()))
            row->setPrefix_neid(std::string());
        // Upload previews carry no access mode.
        row->setAccess_mode(std::nullopt);
        HVUIApplication::shardStance()->onAction(2061, kit::Dict { { "kDetailPreviewModel", kit::Value(row) }, { "isEnable", kit::Value(false) },
                                                           { "currentModel", kit::Value(row) },
                                                           { "kDetailPreviewImageModels", kit::Value(kit::Array { kit::Value(row) }) } });
    };

    m_downloadSegment = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(20, 5, 142, 30));
    m_downloadSegment->setTitle(HVUnity::getLocalizedString("Download list"));
    m_downloadSegment->setTag(kDownloadSegmentTag);
    m_uploadSegment = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(162, 5, 142, 30));
    m_uploadSegment->setTitle(HVUnity::getLocalizedString("Upload List"));
    m_uploadSegment->setTag(kUploadSegmentTag);
    for (const auto& segment : { m_downloadSegment, m_uploadSegment }) {
        segment->setTitleColor(Color::black());
        segment->setTitleColor(Color::white(), kit::ui::ControlState::Selected);
        // Each handler captures its button's tag, so changeSelectedIndex knows which list was
        // picked.
        long long tag = segment->tag();
        segment->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf, tag](const std::shared_ptr<kit::ui::Control>&) {
            if (auto self = weakSelf.lock())
                self->changeSelectedIndex(tag);
        });
        headView->addSubview(segment);
    }
    addSubview(headbackView);
    // The download button is marked selected, and then changeSelectedIndex is called with the
    // upload tag, which sets both buttons' selected states again.
    m_downloadSegment->setSelected(true);
    changeSelectedIndex(kUploadSegmentTag);

    m_reachability = kit::net::Reachability::forInternetConnection();
    m_reachability->startNotifier();
    // Same weak-capture pattern as the download controller. Status changes reach only the upload
    // rows here, and the controller handles its own.
    m_networkToken = kit::NotificationCenter::defaultCenter().addObserver(kit::net::kReachabilityChangedNotification, [weakSelf](const kit::Notification&) {
        if (auto self = weakSelf.lock())
            self->checkNetwork();
    });
}

void HVTransformView::checkNetwork()
{
    m_rows->networkStatusChanged(m_reachability->currentReachabilityStatus());
}

void HVTransformView::changeSelectedIndex(long long tag)
{
    // Exactly one button is selected when the tag is one of the two segment tags.
    m_downloadSegment->setSelected(tag == kDownloadSegmentTag);
    m_uploadSegment->setSelected(tag == kUploadSegmentTag);
    m_rows->isEdit = true;
    m_rows->isStart = true;
    showBackImage();
    // Only the download branch hides the upload table. On the upload branch the table's visibility
    // is left as showBackImage set it.
    if (tag == kUploadSegmentTag) {
        isUpload = true;
        m_rows->table->reloadData();
    } else {
        isUpload = false;
        m_rows->table->setHidden(true);
        m_downLoadTrans->rows()->table->reloadData();
    }
}

const std::shared_ptr<HVTransferRows>& HVTransformView::shownRows() const
{
    // Upload rows while the upload segment is chosen, and the download controller's rows
    // otherwise.
    return isUpload ? m_rows : m_downLoadTrans->rows();
}

void HVTransformView::actionSelectAll()
{
    // The same button both enters and leaves selection mode, and isAll records which it does next.
    if (isAll) {
        selectBtn->setTitle(HVUnity::getLocalizedString("Multiple choice"));
        isAll = false;
        actioncancelSelectFile();
        return;
    }
    // Editing on the download table is turned off first, even when the upload list is shown.
    m_downLoadTrans->rows()->table->setEditing(false);
    iscancel = false;
    isAll = true;
    headbackView->setHidden(false);
    selectLeftBtn->setHidden(false);
    lowBarView->setHidden(false);
    selectLeftBtn->setTitle(HVUnity::getLocalizedString("select all"));
    selectBtn->setTitle(HVUnity::getLocalizedString("cancel"));
    auto bar = lowBarView;
    // The bar's final position is taken from the upload table's bottom edge, for either list.
    double bottom = m_rows->table->frame().maxY();
    kit::ui::Animation::animate(0.5, [bar, bottom] { bar->setFrame(Rect(0, bottom - 40, kWidth, 40)); });
    auto rows = shownRows();
    rows->table->setEditing(false);
    // The shown list's unfinished rows are sent under action 1952 before multiple selection is
    // turned on. actioncancelSelectFile sends them under 1953 when leaving.
    rows->send(1952, rows->unfinishedRows());
    rows->isEdit = false;
    rows->table->setAllowsMultipleSelectionDuringEditing(true);
    rows->table->setEditing(true, true);
}

void HVTransformView::actionLeftSelect()
{
    auto rows = shownRows();
    rows->isEdit = false;
    auto table = rows->table;
    // Visits every row of every section, last section first, with rows in order inside each
    // section.
    auto eachRow = [&](const std::function<void(kit::IndexPath)>& apply) {
        for (long long section = table->numberOfSections() - 1; section >= 0; --section) {
            for (long long row = 0; row < table->numberOfRowsInSection(section); ++row)
                apply({ section, row });
        }
    };
    // iscancel flips between select-all and unselect-all on each press.
    if (iscancel) {
        selectLeftBtn->setTitle(HVUnity::getLocalizedString("select all"));
        iscancel = false;
        eachRow([&](kit::IndexPath path) { table->deselectRowAtIndexPath(path, false); });
    } else {
        iscancel = true;
        selectLeftBtn->setTitle(HVUnity::getLocalizedString("unselect all"));
        table->setAllowsMultipleSelectionDuringEditing(true);
        eachRow([&](kit::IndexPath path) { table->selectRowAtIndexPath(path, false, kit::ui::TableViewScrollPosition::None); });
    }
}

void HVTransformView::actionClear()
{
    // Selection mode is left only when clearSelected reports true. Otherwise the bar and selection
    // stay as they are.
    if (shownRows()->clearSelected())
        actioncancelSelectFile();
}

void HVTransformView::actioncancelSelectFile()
{
    headbackView->setHidden(true);
    isAll = false;
    selectLeftBtn->setHidden(true);
    selectBtn->setTitle(HVUnity::getLocalizedString("Multiple choice"));
    auto bar = lowBarView;
    double bottom = m_rows->table->frame().maxY();
    // The bar is hidden only in the completion block, after it has shrunk back to one point.
    kit::ui::Animation::animate(0.5, [bar, bottom] { bar->setFrame(Rect(0, bottom, kWidth, 1)); }, [bar](bool) { bar->setHidden(true); });
    auto rows = shownRows();
    rows->isEdit = true;
    rows->send(1953, rows->unfinishedRows());
    rows->table->setEditing(false);
}

void HVTransformView::showBackImage()
{
    // The list area shows when there are upload rows or isBackImage is set. This hides or shows
    // the upload table and the download view together.
    bool shown = !m_rows->dataArray.empty() || isBackImage;
    selectBtn->setHidden(!shown);
    m_rows->table->setHidden(!shown);
    m_downLoadTrans->view()->setHidden(!shown);
    m_rows->isEdit = true;
    m_rows->isStart = true;
}

void HVTransformView::transData()
{
    // isBackImage first reflects only the downloads, and it is set to true again below if there
    // are uploads.
    auto downloads = HVTransferManager::getTranferList(HVTransferDirectionDownload);
    isBackImage = !downloads.empty();
    if (isBackImage)
        changeSelectedIndex(kDownloadSegmentTag);
    m_downLoadTrans->view()->setHidden(!isBackImage);
    selectBtn->setHidden(!isBackImage);
    // The download list is rebuilt before the uploads, so when both exist the upload segment ends
    // up chosen.
    m_downLoadTrans->downTransData();

    m_rows->clearRows();
    auto uploads = HVTransferManager::getTranferList(HVTransferDirectionUpload);
    // With no uploads, the badge is still recomputed so it reflects the download list alone.
    if (uploads.empty()) {
        m_rows->table->setHidden(true);
        showTransmissionNews();
        return;
    }
    isBackImage = true;
    changeSelectedIndex(kUploadSegmentTag);
    selectBtn->setHidden(false);
    m_rows->table->setHidden(false);
    for (const auto& task : uploads) {
        // Paused uploads are resumed, then the list is fetched again so the rows carry the new
        // states, like downTransData.
        if (task->task_state == HVTaskStatePaused)
            HVTransferManager::resumeTransfer(task->taskId);
    }
    for (const auto& task : HVTransferManager::getTranferList(HVTransferDirectionUpload)) {
        auto row = rowFromTask(*task);
        row->setFilePath(task->localPath);
        row->setLocalPath(task->localPath);
        row->setFileName(task->path);
        row->setFileState(9); // rebuilt: an upload row until its first report
        m_rows->append(row);
    }
    // After the rows are built, waiting uploads are resumed as well. The loop runs over a separate
    // Rows built from the list.
    for (const auto& row : HVTransferRows::Rows(m_rows->dataArray)) {
        if (row->transmissionState() == HVTransmissionStateWaiting)
            HVTransferManager::resumeTransfer(row->fileTaskId());
    }
    m_rows->recount();
    m_rows->table->reloadData();
}

void HVTransformView::addToTransformModel(const std::shared_ptr<HVFileListModel>& row, const std::string& path, long long)
{
    // The upload table leaves editing and is shown, and the pane is marked as having transfers,
    // before the network check. So without network the pane changes but nothing is queued.
    m_rows->table->setEditing(false, true);
    m_rows->table->reloadData();
    m_rows->table->setHidden(false);
    m_rows->isStart = true;
    isBackImage = true;
    if (!m_rows->isNetWork)
        return;
    // Only makes sure the folder exists, and the path it returns is not used here.
    transferFolder();
    // Download requests are handed to the controller. Only upload requests continue past the next
    // check, and other states are dropped.
    if (row->fileState() == HVFileStateDownload) {
        isUpload = false;
        changeSelectedIndex(kDownloadSegmentTag);
        m_downLoadTrans->addTransformDownLoadModel(row);
        return;
    }
    if (row->fileState() != HVFileStateUpload)
        return;
    isUpload = true;
    changeSelectedIndex(kUploadSegmentTag);
    kit::Text source = row->filePath();
    // A path that is missing or already joined with "+" is not a readable source, so the name is
    // used instead.
    if (!source || contains(source, "+"))
        source = row->fileName();
    row->setFileName(path);
    row->setLocalPath(source);
    // The name becomes the remote path and the local path becomes the source before the engine
    // call, so a refused row still shows both.
    row->setFileTaskId(HVNetWork::shardstance()->uploadFile(source, path, row->pathType(), row->from(), row->prefix_neid(), row->fileVersion()));
    if (!row->fileTaskId())
        markRefused(row, nullptr);
    // Photo-album and camera items keep their asset address and the remote path in one text.
    if (!row->filePath() || contains(row->filePath(), "assets-library") || !row->fileName() || contains(row->fileName(), "cameraImage"))
        row->setFileName(row->filePath().value_or("") + "+" + path);
    m_rows->append(row);
    m_rows->recount();
    m_rows->table->reloadData();
}

void HVTransformView::transChange(const kit::Value& params)
{
    const kit::Dict* dict = params.dict();
    auto task = dict ? (*dict)["HVTaskInfo"].objectAs<HVTaskInfo>() : nullptr;
    if (!task)
        return;
    // Download reports are passed on whole to the controller, and only upload reports touch the
    // rows here.
    if (task->direction == HVTransferDirectionDownload) {
        m_downLoadTrans->transChange(params);
        return;
    }
    if (task->direction != HVTransferDirectionUpload)
        return;
    auto row = m_rows->applyReport(*task);
    if (!row)
        return;
    m_rows->recount();
    // The remote folder is refreshed before finish(row) moves the row on.
    reshFile(row);
    m_rows->finish(row);
    m_rows->table->reloadData();
}

void HVTransformView::reshFile(const std::shared_ptr<HVFileListModel>& row)
{
    std::string remote = row->fileName().value_or("");
    // Only the text after the first "+" is the remote path, so "asset+/up/a.jpg" gives
    // "/up/a.jpg".
    if (auto plus = remote.find('+'); plus != std::string::npos)
        remote = remote.substr(plus + 1);
    std::string parent = remote;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    auto slash = parent.rfind('/');
    // The parent is everything before the last slash. For example, "/dir/sub/f.txt" gives
    // "/dir/sub", and then "/dir/sub/" once the slash is added below. "/f.txt" gives "/", and a
    // name without a slash gives "".
    parent = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : parent.substr(0, slash);
    if (parent != "/" && parent.find('/') != std::string::npos)
        parent += "/";
    HVUIApplication::shardStance()->onAction(2001, kit::Dict { { "source", kit::Value("source") }, { "pathtype", kit::Value(row->pathType()) },
                                                       { "pageindex", kit::Value("1") }, { "isPush", kit::Value(false) },
                                                       { "parentpath", kit::Value(parent) }, { "orderby", kit::Value("mtime") },
                                                       { "sortby", kit::Value("desc") }, { "from", kit::Value(row->from()) } });
}

int HVTransformView::uploadBageNum() const
{
    // The value is computed by showTransmissionNews, not counted here.
    return m_rows->badgeCount;
}

void HVTransformView::showTransmissionNews()
{
    // The upload badge is the number of unfinished upload rows, and the total adds the download
    // controller's count. So a pane with 2 unfinished uploads and 3 download badges shows 5 on
    // both the tab and the app icon.
    m_rows->badgeCount = static_cast<int>(m_rows->unfinishedRows().size());
    int total = m_rows->badgeCount + m_downLoadTrans->downLoadBageNum();
    HVUIApplication::shardStance()->setTransferBadgeValue(total);
    kit::ui::Application::shared().setApplicationIconBadgeNumber(total);
}

void HVRegisterTransferList()
{
    // The registered factory returns the shared instance, so every lookup by this name gets the
    // same view.
    kit::ClassRegistry::registerClass("HVTransformView.transformViewInstance",
        [] { return std::static_pointer_cast<kit::Object>(HVTransformView::transformViewInstance()); });
    // The facade's transData then rebuilds both lists on that same instance.
    HVFacadeServices::setTransferList(std::make_shared<TransferListService>());
}
