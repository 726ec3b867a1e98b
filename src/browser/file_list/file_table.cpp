/*
 * Serves as its own data source and delegate: rows come from the owner's array `m_data`, and each
 * HVOperationTableViewCell reports its swipes and button taps back here as its
 * OperationTableCellDelegate. Most row messages go on to the owner, held weakly in `m_owner`. A
 * swipe that opens a row is handled here, and a delete first passes a lock check. Selection is
 * kept on the records through `markSelected`, with `m_allSelected` following it. The ends of
 * scrolls snap the header's offset.
 */
#include "browser/file_list/file_table.h"

#include <vector>

#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/text_values.h"

namespace {

// The text after the last '/', or the whole string when it has none: "a/b/c.txt" gives "c.txt" and
// "dir/" gives "".
std::string lastComponent(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}

std::shared_ptr<HVOperationTableView> HVOperationTableView::create(kit::Rect frame)
{
    return kit::ui::makeView<HVOperationTableView>(frame);
}

void HVOperationTableView::initWithFrame(kit::Rect frame)
{
    TableView::initWithFrame(frame);
    // Registering the table as both data source and delegate makes the overrides below answer its
    // own queries.
    auto self = sharedAs<HVOperationTableView>();
    setDataSource(std::static_pointer_cast<kit::ui::TableViewDataSource>(self));
    setDelegate(std::static_pointer_cast<kit::ui::TableViewDelegate>(self));
    setEstimatedRowHeight(0);
    // Editing is multi-select here: rows show check circles and taps select several.
    setAllowsSelectionDuringEditing(true);
    setAllowsMultipleSelectionDuringEditing(true);
    // `rowHeightForName` uses the literal 219, not this field.
    fileNameTextWidth = 219;
}

HVOperationTableView::~HVOperationTableView() = default;

std::shared_ptr<HVFileListModel> HVOperationTableView::recordAt(long long index) const
{
    // A missing array or a negative or out-of-range index gives nullptr, so callers can pass any
    // row number.
    if (!m_data || index < 0 || static_cast<std::size_t>(index) >= m_data->count())
        return nullptr;
    return m_data->objectAt(static_cast<std::size_t>(index)).objectAs<HVFileListModel>();
}

long long HVOperationTableView::recordCount() const
{
    return m_data ? static_cast<long long>(m_data->count()) : 0;
}

double HVOperationTableView::rowHeightForName(const std::string& name)
{
    // An empty name keeps the base 56 points; otherwise the name's measured height at font 16,
    // width 219 and line height 15 is added.
    if (name.empty())
        return kRowHeight;
    return kRowHeight + HVUnity::fileNameFontHeight(name, kNameFontSize, 219, kNameLineHeight);
}

long long HVOperationTableView::tableViewNumberOfRowsInSection(kit::ui::TableView&, long long)
{
    return recordCount();
}

std::shared_ptr<kit::ui::TableViewCell> HVOperationTableView::tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    // On the first miss the row's layout is registered and the dequeue is tried once more; if that
    // also fails, no cell is returned.
    auto cell = std::dynamic_pointer_cast<HVOperationTableViewCell>(dequeueReusableCellWithIdentifier(kReuseIdentifier));
    if (!cell) {
        registerNib(HVOperationTableViewCell::kLayoutName, kReuseIdentifier);
        cell = std::dynamic_pointer_cast<HVOperationTableViewCell>(dequeueReusableCellWithIdentifier(kReuseIdentifier));
    }
    if (!cell)
        return nullptr;
    auto record = recordAt(path.row);
    // Set on every pass because a reused cell may have served another table.
    cell->operationTableCellDelegate = std::static_pointer_cast<OperationTableCellDelegate>(sharedAs<HVOperationTableView>());
    cell->setModel(record);
    // Restoring selection from the record lets multi-select survive reuse and reloads.
    if (isEditing() && record)
        cell->setSelected(record->isSelected(), false);
    // For version lists only row 0 shows the current label and has its record marked current; this
    // path never clears that mark.
    if (record && record->version()) {
        // The first version row is the current one.
        cell->currentVersionLabel->setHidden(path.row != 0);
        if (path.row == 0)
            record->setIsCurrentVersion(true);
    } else {
        cell->currentVersionLabel->setHidden(true);
    }
    return cell;
}

std::optional<double> HVOperationTableView::tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    auto record = recordAt(path.row);
    if (!record)
        return kRowHeight;
    // A record without a name measures as "" and gets 56 points.
    return rowHeightForName(lastComponent(record->fileName().value_or("")));
}

std::shared_ptr<HVOperationTableViewCell> HVOperationTableView::cellAt(long long index)
{
    return std::dynamic_pointer_cast<HVOperationTableViewCell>(cellForRowAtIndexPath({ 0, index }));
}

std::shared_ptr<HVOperationTableViewCell> HVOperationTableView::cellOfRecord(const std::shared_ptr<HVFileListModel>& model)
{
    // Compares pointers, so only the same record object matches, and the first match wins.
    for (long long i = 0; i < recordCount(); ++i) {
        if (recordAt(i) == model)
            return cellAt(i);
    }
    return nullptr;
}

void HVOperationTableView::markSelected(long long index, bool selected)
{
    // Outside editing mode nothing is recorded. A deselect clears the all-selected flag at once,
    // while a select rescans: with three records, two already selected, selecting the third sets
    // it.
    if (!isEditing())
        return;
    auto record = recordAt(index);
    if (!record)
        return;
    record->setIsSelected(selected);
    if (!selected) {
        m_allSelected = false;
        return;
    }
    bool all = m_data != nullptr;
    for (long long i = 0; all && i < recordCount(); ++i) {
        if (auto other = recordAt(i); other && !other->isSelected())
            all = false;
    }
    m_allSelected = all;
}

bool HVOperationTableView::tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    // With one or two rows open (and the last of them on screen) a tap only closes them.
    std::vector<long long> open;
    // Open rows are found from the records' `isEditing` flags, not from the cells.
    for (long long i = 0; i < recordCount(); ++i) {
        if (auto record = recordAt(i); record && record->isEditing())
            open.push_back(i);
    }
    // With three or more open rows, or the last one's cell missing, the tap falls through to a
    // normal selection.
    if ((open.size() == 1 || open.size() == 2) && cellAt(open.back())) {
        deselectRowAtIndexPath(path, false);
        cancelEditing();
        return true;
    }
    // The owner gets the cell, which can be nullptr.
    markSelected(path.row, true);
    if (auto owner = m_owner.lock())
        owner->operationTableViewSelected(cellAt(path.row));
    return true;
}

bool HVOperationTableView::tableViewDidDeselectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    markSelected(path.row, false);
    if (auto owner = m_owner.lock())
        owner->operationTableViewDeselect(cellAt(path.row));
    return true;
}

void HVOperationTableView::selectAllCell(bool selected)
{
    // The flag is set first; each record and row is then changed, animated and without scrolling.
    m_allSelected = selected;
    for (long long i = 0; i < recordCount(); ++i) {
        if (auto record = recordAt(i))
            record->setIsSelected(selected);
        if (selected)
            selectRowAtIndexPath({ 0, i }, true, kit::ui::TableViewScrollPosition::None);
        else
            deselectRowAtIndexPath({ 0, i }, true);
    }
}

void HVOperationTableView::cancelEditing()
{
    // Only rows whose cell `cellAt` returns are closed; other records keep their open flag here.
    for (long long i = 0; i < recordCount(); ++i) {
        if (auto cell = cellAt(i))
            cell->showEditing(false);
    }
}

bool HVOperationTableView::checkFileLocked(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model)
        return false;
    // No lock, or a lock held by the signed-in user, leaves the file usable.
    kit::Text lock = model->lock_uid();
    if (!lock)
        return false;
    if (lock == HVLoginModel::shardStance()->usedId())
        return false;
    HVUnity::showAlertView(HVUnity::getLocalizedString("The file has been locked"));
    cancelEditing();
    return true;
}

bool HVOperationTableView::leftSwip(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    // Closes every other visible open row so the swiped one stays the only open row; the owner is
    // not told, and the answer is always true.
    for (const auto& visible : visibleCells()) {
        auto row = std::dynamic_pointer_cast<HVOperationTableViewCell>(visible);
        if (row && row != cell && row->model() && row->model()->isEditing())
            row->showEditing(false);
    }
    return true;
}

bool HVOperationTableView::rightSwip(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    auto owner = m_owner.lock();
    // Each forwarder answers false once the owner is gone.
    return owner && owner->rightSwip(cell);
}

bool HVOperationTableView::clickShare(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    auto owner = m_owner.lock();
    return owner && owner->clickShare(cell);
}

bool HVOperationTableView::clickDownload(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    auto owner = m_owner.lock();
    return owner && owner->clickDownload(cell);
}

bool HVOperationTableView::clickDelete(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    // A null cell or a locked file counts as handled, so the owner never sees it.
    if (!cell || checkFileLocked(cell->model()))
        return true;
    auto owner = m_owner.lock();
    return owner && owner->clickDelete(cell);
}

bool HVOperationTableView::clickSetCurrentVersion(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    auto owner = m_owner.lock();
    return owner && owner->clickSetCurrentVersion(cell);
}

bool HVOperationTableView::clickMore(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    auto owner = m_owner.lock();
    return owner && owner->clickMore(cell);
}

bool HVOperationTableView::clickCancelShare(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    auto owner = m_owner.lock();
    return owner && owner->clickCancelShare(cell);
}

void HVOperationTableView::snapHeader()
{
    const kit::Point offset = contentOffset();
    // Offsets from 0 to 22 snap to 0 and those above 22 up to 44 snap to 44; y = 30 goes to 44.
    // Negative offsets and those past 44 are left alone.
    if (offset.y >= 0 && offset.y <= kHeaderHeight / 2)
        setContentOffset({ offset.x, 0 }, true);
    else if (offset.y > kHeaderHeight / 2 && offset.y <= kHeaderHeight)
        setContentOffset({ offset.x, kHeaderHeight }, true);
}

// Snapping runs at the end of a drag even when deceleration follows, and again when that ends.
bool HVOperationTableView::scrollViewDidEndDragging(kit::ui::ScrollView&, bool)
{
    snapHeader();
    return true;
}

bool HVOperationTableView::scrollViewDidEndDecelerating(kit::ui::ScrollView&)
{
    snapHeader();
    return true;
}

bool HVOperationTableView::scrollViewDidEndScrollingAnimation(kit::ui::ScrollView&)
{
    snapHeader();
    return true;
}
