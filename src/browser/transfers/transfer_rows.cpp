/*
 * Keeps one transfer list, either uploads or downloads, and acts as its table's data source and
 * delegate, its rows' delegate and its alert delegate. dataArray holds every row in order; section
 * 0 shows its unfinished rows, and section 1 reads dataFinshArray, where finished rows are kept
 * newest first. Engine reports arrive through applyReport. User actions leave through send as a
 * numbered action tagged with the sender, and pauseRows, resumeRows and deleteRows act only on
 * dictionaries whose "view" is that same sender. A lost network pauses transferring rows as
 * network-lost, and a returning one resumes them, asking first on cellular when Wi-Fi only is
 * configured.
 */
#include "browser/transfers/transfer_rows.h"

#include <algorithm>

#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/settings/hv_config.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/text_values.h"
#include "kit/net/reachability.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/font.h"
#include "kit/ui/label.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_offline_table_operation.h"
#include "store/hv_task_info.h"

using kit::IndexPath;
using kit::Rect;
using kit::ui::Color;

namespace {

constexpr double kWidth = 324;

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

// The title is the localized key followed by the count in parentheses, for example the localized
// "uploading" with "(3)" after it.
std::shared_ptr<kit::ui::Label> headerLabel(const std::string& key, std::size_t count)
{
    auto label = kit::ui::Label::create(Rect(15, 0, 309, 16));
    label->setFont(kit::ui::Font::system(12));
    label->setTextColor(Color::grey(105 / 255.0));
    label->setText(kit::format("%@(%d)", HVUnity::getLocalizedString(key), static_cast<int>(count)));
    return label;
}

}

// The rows object becomes the table's data source and delegate, and every dequeued cell falls back
// to a new HVTransTableViewCell.
std::shared_ptr<HVTransferRows> HVTransferRows::create(bool download, std::weak_ptr<kit::Object> sender, Rect tableFrame)
{
    auto rows = std::make_shared<HVTransferRows>(download, std::move(sender));
    rows->table = kit::ui::TableView::create(tableFrame, kit::ui::TableViewStyle::Plain);
    rows->table->setSeparatorStyle(kit::ui::TableViewSeparatorStyle::None);
    rows->table->registerCell(HVTransTableViewCell::kReuseIdentifier, [] { return HVTransTableViewCell::create(); });
    rows->table->setDataSource(rows);
    rows->table->setDelegate(rows);
    return rows;
}

HVTransferRows::HVTransferRows(bool download, std::weak_ptr<kit::Object> sender)
    : m_download(download)
    , m_sender(std::move(sender))
{
}

// The unfinished rows are rebuilt from dataArray at each call and keep its order. Section 0
// indexes into this copy.
HVTransferRows::Rows HVTransferRows::unfinishedRows() const
{
    Rows rows;
    std::copy_if(dataArray.begin(), dataArray.end(), std::back_inserter(rows),
        [](const auto& row) { return row->transmissionState() != HVTransmissionStateFinished; });
    return rows;
}

std::size_t HVTransferRows::finishedCount() const
{
    return dataArray.size() - unfinishedRows().size();
}

// The finished section exists only while at least one row is finished.
long long HVTransferRows::numberOfSectionsInTableView(kit::ui::TableView&)
{
    return finishedCount() > 0 ? 2 : 1;
}

long long HVTransferRows::tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section)
{
    return static_cast<long long>(section == 0 ? unfinishedRows().size() : finishedCount());
}

std::shared_ptr<HVFileListModel> HVTransferRows::rowAt(IndexPath path) const
{
    if (path.section == 0) {
        auto rows = unfinishedRows();
        return path.row >= 0 && static_cast<std::size_t>(path.row) < rows.size() ? rows[static_cast<std::size_t>(path.row)] : nullptr;
    }
    return path.row >= 0 && static_cast<std::size_t>(path.row) < dataFinshArray.size() ? dataFinshArray[static_cast<std::size_t>(path.row)] : nullptr;
}

std::shared_ptr<kit::ui::TableViewCell> HVTransferRows::tableViewCellForRowAtIndexPath(kit::ui::TableView& tableView, IndexPath path)
{
    // Each cell gets a new grey selection background and this list as its delegate, so a tap on
    // its state button reaches updateCellofState.
    auto cell = std::dynamic_pointer_cast<HVTransTableViewCell>(tableView.dequeueReusableCellWithIdentifier(HVTransTableViewCell::kReuseIdentifier));
    if (!cell)
        cell = HVTransTableViewCell::create();
    auto background = kit::ui::View::create();
    background->setBackgroundColor(Color::grey(246 / 255.0));
    cell->setSelectedBackgroundView(background);
    cell->delegate = std::static_pointer_cast<HVTransTableViewCellDelegate>(shared_from_this());
    cell->currentFileModel(rowAt(path));
    return cell;
}

// A swipe delete only sends action 1954 with the row. The row stays in this list until a
// deleteRows for this sender removes it.
bool HVTransferRows::tableViewCommitEditingStyle(kit::ui::TableView&, kit::ui::TableViewCellEditingStyle style, IndexPath path)
{
    if (style != kit::ui::TableViewCellEditingStyle::Delete)
        return false;
    if (auto row = rowAt(path))
        send(1954, { row });
    return true;
}

// Section 0 gets the tall header, with its pause/start band, only while it has rows. Every other
// header is 16 points high.
std::optional<double> HVTransferRows::tableViewHeightForHeaderInSection(kit::ui::TableView&, long long section)
{
    if (section == 0 && !unfinishedRows().empty())
        return 67;
    return 16;
}

std::shared_ptr<kit::ui::View> HVTransferRows::tableViewViewForHeaderInSection(kit::ui::TableView&, long long section)
{
    if (section == 0) {
        auto unfinished = unfinishedRows();
        if (unfinished.empty())
            return nullptr;
        auto header = kit::ui::View::create(Rect(0, 0, kWidth, 67));
        header->setBackgroundColor(Color::grey(230 / 255.0));
        header->addSubview(headerLabel(m_download ? "downloading" : "uploading", unfinished.size()));
        auto band = kit::ui::View::create(Rect(0, 17, kWidth, 49));
        band->setBackgroundColor(Color::white());
        header->addSubview(band);
        // The header is rebuilt at each reload, so cellSateBtn always points at the latest
        // header's button. Its title follows isStart.
        cellSateBtn = kit::ui::Button::create(kit::ui::ButtonType::System, Rect(10, 4, 304, 40));
        cellSateBtn->setBackgroundImage(kit::ui::Image::named("trans_head_back"));
        cellSateBtn->setTitleColor(Color::black());
        cellSateBtn->setTitle(HVUnity::getLocalizedString(isStart ? "All Pause" : "All Start"));
        std::weak_ptr<HVTransferRows> weakSelf = shared_from_this();
        cellSateBtn->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf](const std::shared_ptr<kit::ui::Control>&) {
            if (auto self = weakSelf.lock())
                self->headerButtonTapped();
        });
        band->addSubview(cellSateBtn);
        auto line = kit::ui::View::create(Rect(0, 66, kWidth, 1));
        line->setBackgroundColor(Color::lightGray());
        header->addSubview(line);
        return header;
    }
    std::size_t finished = finishedCount();
    if (finished == 0)
        return nullptr;
    auto header = kit::ui::View::create(Rect(0, 0, kWidth, 16));
    header->addSubview(headerLabel(m_download ? "Download completed" : "Upload Complete", finished));
    return header;
}

// Only finished rows outside editing mode open a preview. Every other tap is accepted and ignored.
bool HVTransferRows::tableViewDidSelectRowAtIndexPath(kit::ui::TableView& tableView, IndexPath path)
{
    auto row = rowAt(path);
    if (!row || row->transmissionState() != HVTransmissionStateFinished || tableView.isEditing())
        return true;
    if (onPreview)
        onPreview(row);
    return true;
}

// With isEdit set, rows offer swipe delete; otherwise the table shows multi-select marks.
std::optional<kit::ui::TableViewCellEditingStyle> HVTransferRows::tableViewEditingStyleForRowAtIndexPath(kit::ui::TableView&, IndexPath)
{
    return isEdit ? kit::ui::TableViewCellEditingStyle::Delete : kit::ui::TableViewCellEditingStyle::MultipleSelection;
}

kit::Text HVTransferRows::tableViewTitleForDeleteConfirmationButton(kit::ui::TableView&, IndexPath)
{
    return HVUnity::getLocalizedString("delete");
}

// Taps are ignored while isNetWork is false. A transferring row sends 1952 and is marked paused. A
// waiting, paused, failed or network-lost row sends 1953 and is marked transferring. Finished rows
// do nothing. The state is set locally right away, so the row's restyle that follows already shows
// it.
void HVTransferRows::updateCellofState(HVTransTableViewCell& cell)
{
    auto row = cell.fileModel;
    if (!isNetWork || !row)
        return;
    switch (row->transmissionState()) {
    case HVTransmissionStateTransferring:
        send(1952, { row });
        row->setTransmissionState(HVTransmissionStatePaused);
        break;
    case HVTransmissionStateWaiting:
    case HVTransmissionStatePaused:
    case HVTransmissionStateFailed:
    case HVTransmissionStateNetworkLost:
        send(1953, { row });
        row->setTransmissionState(HVTransmissionStateTransferring);
        break;
    default:
        break;
    }
}

// A null id matches nothing; otherwise the first row in dataArray with that task id is returned.
std::shared_ptr<HVFileListModel> HVTransferRows::rowOfTask(const kit::Text& taskId) const
{
    if (!taskId)
        return nullptr;
    for (const auto& row : dataArray) {
        if (row->fileTaskId() == taskId)
            return row;
    }
    return nullptr;
}

// Only cells on screen are searched; a row scrolled away gets its new values at its next layout.
std::shared_ptr<HVTransTableViewCell> HVTransferRows::visibleCellOfTask(const kit::Text& taskId) const
{
    for (const auto& cell : table->visibleCells()) {
        auto row = std::dynamic_pointer_cast<HVTransTableViewCell>(cell);
        if (row && row->fileModel && row->fileModel->fileTaskId() == taskId)
            return row;
    }
    return nullptr;
}

// A row that is already finished also goes to the front of dataFinshArray, so the last one
// appended leads the finished section.
void HVTransferRows::append(const std::shared_ptr<HVFileListModel>& row)
{
    dataArray.push_back(row);
    if (row->transmissionState() == HVTransmissionStateFinished)
        dataFinshArray.insert(dataFinshArray.begin(), row);
}

// std::erase drops every copy of the pointer from both arrays.
void HVTransferRows::remove(const std::shared_ptr<HVFileListModel>& row)
{
    std::erase(dataArray, row);
    std::erase(dataFinshArray, row);
}

void HVTransferRows::clearRows()
{
    dataArray.clear();
    dataFinshArray.clear();
    table->reloadData();
}

void HVTransferRows::finish(const std::shared_ptr<HVFileListModel>& row)
{
    // Finished rows go to the end of the list, keeping their order; the newest leads the
    // finished section.
    std::stable_partition(dataArray.begin(), dataArray.end(),
        [](const auto& r) { return r->transmissionState() != HVTransmissionStateFinished; });
    // The row is erased before it is put back at the front, so finishing it twice never lists it
    // twice.
    std::erase(dataFinshArray, row);
    dataFinshArray.insert(dataFinshArray.begin(), row);
}

// Returns the row only when this report finishes it, and then without reloading the table. Any
// other report it applies reloads the table and returns null. An unknown task, or a row already
// finished, returns null and changes nothing.
std::shared_ptr<HVFileListModel> HVTransferRows::applyReport(const HVTaskInfo& task)
{
    auto row = rowOfTask(task.taskId);
    if (!row || row->transmissionState() == HVTransmissionStateFinished)
        return nullptr;
    auto cell = visibleCellOfTask(task.taskId);
    if (cell) {
        // The ring is reset here. When the report carries a size, the row is asked to lay out
        // again, which recomputes the ring from the new finishSize over transFileSize.
        cell->stateBtnImage->setProgress(0);
        if (task.fileSize != 0) {
            cell->setNeedsLayout();
            row->setFinishSize(decimal(task.total_transferred_bytes));
        }
    }
    row->setPathType(task.path_type);
    row->setFrom(task.from);
    row->setPrefix_neid(task.prefix_neid);
    row->setNeid(task.neid);
    // The file state is forced to this list's side, so a row rebuilt with another state is styled
    // as an upload or a download from its first report on.
    row->setFileState(m_download ? HVFileStateDownload : HVFileStateUpload);
    if (m_download) {
        row->setFilePath(task.path);
        if (task.downloadPath && !task.downloadPath->empty())
            row->setLocalPath(task.downloadPath);
    }
    // A row paused because the network went away keeps saying so until the network is back,
    // whatever late reports of the pause or of blocks in flight say; only the end counts.
    if (row->transmissionState() == HVTransmissionStateNetworkLost && task.task_state != HVTaskStateFinished
        && task.task_state != HVTaskStateFailed) {
        table->reloadData();
        return nullptr;
    }
    switch (task.task_state) {
    case HVTaskStateWaiting:
        row->setTransmissionState(HVTransmissionStateWaiting);
        break;
    case HVTaskStateTransferring:
        row->setTransmissionState(HVTransmissionStateTransferring);
        // fileSize and transFileSize both get the reported size; they are the total the row's
        // progress ring divides by.
        row->setFileSize(decimal(task.fileSize));
        row->setTransFileSize(decimal(task.fileSize));
        row->setFinishSize(decimal(task.total_transferred_bytes));
        break;
    case HVTaskStatePaused:
        row->setTransmissionState(HVTransmissionStatePaused);
        break;
    case HVTaskStateFailed:
        row->setTransmissionState(HVTransmissionStateFailed);
        break;
    case HVTaskStateFinished:
        row->setFileSize(decimal(task.fileSize));
        row->setInComplete(task.inComplete);
        row->setTransmissionState(HVTransmissionStateFinished);
        return row;
    default:
        break;
    }
    table->reloadData();
    return nullptr;
}

namespace {

// Values in "dataArray" that are not HVFileListModel records are skipped, and a missing array
// gives no rows.
HVTransferRows::Rows rowsOf(const kit::Dict& params)
{
    HVTransferRows::Rows rows;
    if (const kit::Array* array = params["dataArray"].array()) {
        for (const auto& value : *array) {
            if (auto row = value.objectAs<HVFileListModel>())
                rows.push_back(row);
        }
    }
    return rows;
}

}

void HVTransferRows::pauseRows(const kit::Dict& params)
{
    // Only dictionaries whose "view" is this list's sender are handled, so the other list ignores
    // actions it did not send.
    if (params["view"].object() != m_sender.lock())
        return;
    for (const auto& row : rowsOf(params))
        HVTransferManager::pauseTransfer(row->fileTaskId());
    table->reloadData();
}

void HVTransferRows::resumeRows(const kit::Dict& params)
{
    if (params["view"].object() != m_sender.lock())
        return;
    for (const auto& row : rowsOf(params))
        HVTransferManager::resumeTransfer(row->fileTaskId());
    table->reloadData();
}

void HVTransferRows::deleteRows(const kit::Dict& params)
{
    if (params["view"].object() != m_sender.lock())
        return;
    for (const auto& row : rowsOf(params)) {
        deleteTransferWithFile(row);
        remove(row);
    }
    // The recount and reload are queued on the main queue, and the rows object is held weakly, so
    // a list torn down in between is skipped.
    std::weak_ptr<HVTransferRows> weakSelf = shared_from_this();
    kit::dispatch::main().async([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->recount();
            self->table->reloadData();
        }
    });
}

// Upload rows have a fixed height. Download rows add the height their name needs in 16-point text
// within kNameWidth, and an empty or missing name adds nothing.
std::optional<double> HVTransferRows::tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    if (!m_download)
        return kRowHeight;
    auto row = rowAt(path);
    if (!row || !row->fileName() || row->fileName()->empty())
        return kRowHeight;
    return kRowHeight + HVUnity::fileNameFontHeight(row->fileName(), 16, kNameWidth, 16);
}

void HVTransferRows::headerButtonTapped()
{
    // The flag turns before the request goes out: the engine reports the change at once, and a
    // header rebuilt for that report must already offer the other action.
    bool pausing = isStart;
    isStart = !pausing;
    if (cellSateBtn)
        cellSateBtn->setTitle(HVUnity::getLocalizedString(isStart ? "All Pause" : "All Start"));
    // When the flag was set, 1952 is sent; otherwise 1953. Either way, every unfinished row goes
    // out in one action.
    send(pausing ? 1952 : 1953, unfinishedRows());
}

// With nothing selected, an alert is shown and false is returned.
bool HVTransferRows::clearSelected()
{
    auto selected = table->indexPathsForSelectedRows();
    if (selected.empty()) {
        kit::ui::AlertView::create(HVUnity::getLocalizedString("Select a document"), std::nullopt, {},
            HVUnity::getLocalizedString("determine"), {})
            ->show();
        return false;
    }
    // Exactly the rows the user picked: another row that merely shares a file name is a
    // different transfer and stays.
    Rows chosen;
    // The rows are collected before any are removed: rowAt reads the arrays that remove shrinks,
    // so later index paths would otherwise point at other rows.
    for (const auto& path : selected) {
        if (auto row = rowAt(path))
            chosen.push_back(row);
    }
    for (const auto& row : chosen) {
        deleteTransferWithFile(row);
        remove(row);
    }
    table->reloadData();
    // The badge count is refreshed after the reload, and onCountChanged is called with the new
    // count.
    recount();
    return true;
}

// A lost network pauses the transferring rows and then clears isNetWork, so row taps are ignored
// until the network returns. A returning network sets isNetWork before any resume.
void HVTransferRows::networkStatusChanged(int status)
{
    // Every started monitor posts each change; one change is one pause or one resume.
    if (status == m_lastStatus)
        return;
    m_lastStatus = status;
    if (status == kit::net::Reachability::kNotReachable) {
        HVUnity::showAlertView(HVUnity::getLocalizedString("Disconnected from the network."));
        pauseForNetworkLoss();
        isNetWork = false;
    } else {
        HVUnity::showAlertView(HVUnity::getLocalizedString("The current network is connected to the Internet"));
        if (onNetworkBack)
            onNetworkBack();
        isNetWork = true;
        auto config = HVConfig::getInfoFromXMLConfig();
        bool wifiOnly = config && config->enabledWifi();
        // On cellular with Wi-Fi only configured, this list is the alert's delegate. The resume
        // then waits for alertViewClickedButtonAtIndex.
        if (status == kit::net::Reachability::kReachableViaCellular && wifiOnly) {
            // The user chose Wi-Fi only: ask before spending cellular data.
            kit::ui::AlertView::create(HVUnity::getLocalizedString("Message"),
                HVUnity::getLocalizedString("Wifi is not currently in use at, whether to continue transmission"),
                weak_from_this(), HVUnity::getLocalizedString("carry on"), { HVUnity::getLocalizedString("cancel") })
                ->show();
        } else {
            resumeNetworkLostRows();
        }
    }
    table->reloadData();
}

// Button 0 ("carry on") resumes the network-lost rows. Any other button pauses the rows that are
// transferring, and rows still network-lost stay so.
bool HVTransferRows::alertViewClickedButtonAtIndex(kit::ui::AlertView&, long long index)
{
    if (index == 0)
        resumeNetworkLostRows();
    else
        pauseForNetworkLoss();
    table->reloadData();
    return true;
}

void HVTransferRows::pauseForNetworkLoss()
{
    // The pause is sent first, so the engine's report of it finds the flag still set; the row
    // then keeps "network lost" until the network returns.
    for (const auto& row : Rows(dataArray)) {
        if (row->transmissionState() != HVTransmissionStateTransferring)
            continue;
        send(1952, { row });
        row->setTransmissionState(HVTransmissionStateNetworkLost);
    }
}

void HVTransferRows::resumeNetworkLostRows()
{
    // Each row is marked transferring before its resume goes out. This lifts the network-lost
    // guard in applyReport before the engine's report of the resume arrives.
    for (const auto& row : Rows(dataArray)) {
        if (row->transmissionState() != HVTransmissionStateNetworkLost)
            continue;
        row->setTransmissionState(HVTransmissionStateTransferring);
        send(1953, { row });
    }
}

void HVTransferRows::deleteTransferWithFile(const std::shared_ptr<HVFileListModel>& row)
{
    // The state is read before the engine's delete, and only finished downloads also lose their
    // offline row.
    bool finishedDownload = m_download && row->transmissionState() == HVTransmissionStateFinished;
    HVTransferManager::deleteTransfer(row->fileTaskId(), true);
    if (!finishedDownload)
        return;
    // The offline row is keyed by the name the download list stored it under; a row rebuilt
    // from the engine's tasks carries only the file's path, which is that name for a download
    // started from a listing.
    kit::Array keys;
    // Up to two keys are built, one from the name and one from the path, and a null value is
    // skipped. Both go to the offline table in a single multi delete.
    for (const kit::Text& name : { row->fileName(), row->filePath() }) {
        if (!name)
            continue;
        auto key = row->copy();
        key->setFileName(name);
        keys.append(kit::Value(key));
    }
    HVOffLineTableOperation::shardOffLineTable()->deleteData(
        kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueMulti }, { kDBOperationParamsKey, kit::Value(std::move(keys)) } });
}

// Every action carries the rows under "dataArray" and this list's sender under "view"; the pause,
// resume and delete handlers match on that sender.
void HVTransferRows::send(int code, const Rows& rows)
{
    kit::Array array;
    for (const auto& row : rows)
        array.append(kit::Value(row));
    HVUIApplication::shardStance()->onAction(code, kit::Dict { { "dataArray", kit::Value(array) }, { "view", kit::Value(m_sender.lock()) } });
}

// badgeCount always equals the number of unfinished rows when this returns.
int HVTransferRows::recount()
{
    badgeCount = static_cast<int>(unfinishedRows().size());
    if (onCountChanged)
        onCountChanged();
    return badgeCount;
}
