/*
 * Builds a table on top of the scroll view. It caches the positions of each section's header, rows
 * and footer, keeps only the cells that meet the bounds as subviews, and recycles the rest into
 * per-identifier queues that dequeueReusableCellWithIdentifier draws from. ensureGeometry rebuilds
 * the positions lazily after invalidateGeometry, and updateVisibleCells runs on each layout and
 * offset change. Batched deletions and reloads are checked against the data source's new counts
 * and remap selection, the delete confirmation and the visible cells; a full reload runs when the
 * counts disagree. A second pan recogniser, gated by SwipeToDeleteArbiter, opens a row's delete
 * confirmation.
 */
#include "kit/ui/table_view.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/log.h"
#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/ui_thread.h"

namespace kit::ui {

namespace {

// Cells kept for reuse per identifier: at least this many, and at least as many as are on
// screen, so that a jump of a whole screen reuses every cell.
constexpr std::size_t kMinimumQueuedCells = 16;

// Decides whether a pan on the table opens a row's delete button: a leftward, mostly
// horizontal movement on a row that offers it.
class SwipeToDeleteArbiter final : public GestureRecognizerDelegate {
public:
    // Holds the table weakly because the table owns this arbiter.
    explicit SwipeToDeleteArbiter(std::weak_ptr<TableView> table) : m_table(std::move(table)) { }

    std::optional<bool> gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override
    {
        auto table = m_table.lock();
        auto* pan = dynamic_cast<PanGestureRecognizer*>(&recognizer);
        // No swipe starts once the table is gone, when the recogniser is not a pan, or while the
        // table is editing.
        if (!table || !pan || table->isEditing())
            return false;
        Point t = pan->translationInView(table);
        // Example: a translation of (−30, 10) passes; (−10, 20) is mostly vertical and fails; any
        // rightward or zero x fails.
        if (t.x >= 0 || std::abs(t.x) < std::abs(t.y))
            return false;
        auto path = table->indexPathForRowAtPoint(pan->locationInView(table));
        // The row under the pan's location decides, through the table's own test for deletion.
        return path && table->offersSwipeToDelete(*path);
    }

private:
    std::weak_ptr<TableView> m_table;
};

}

std::shared_ptr<TableView> TableView::create(Rect frame, TableViewStyle style)
{
    auto table = std::make_shared<TableView>();
    table->m_style = style;
    table->initWithFrame(frame);
    return table;
}

void TableView::initWithFrame(Rect frame)
{
    ScrollView::initWithFrame(frame);
    // Vertical bounce is always on, so even a short table can be dragged and bounces back when
    // released.
    setAlwaysBounceVertical(true);
    std::weak_ptr<TableView> weakSelf = sharedAs<TableView>();
    auto swipe = PanGestureRecognizer::create();
    swipe->setMaximumNumberOfTouches(1);
    // Stored on the table so the arbiter lives as long as the table does.
    m_swipeArbiter = std::make_shared<SwipeToDeleteArbiter>(weakSelf);
    swipe->setDelegate(m_swipeArbiter);
    swipe->addHandler([weakSelf](const std::shared_ptr<GestureRecognizer>& recognizer) {
        auto self = weakSelf.lock();
        // Acts only at Began, by which point the arbiter has already accepted a delete swipe.
        if (!self || recognizer->state() != GestureState::Began)
            return;
        if (auto path = self->indexPathForRowAtPoint(recognizer->locationInView(self)))
            self->showDeleteConfirmation(*path);
    });
    // Scrolling waits for the swipe to fail, so a sideways swipe never scrolls the rows.
    panGestureRecognizer()->requireGestureRecognizerToFail(swipe);
    addGestureRecognizer(swipe);
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource)
{
    m_dataSource = std::move(dataSource);
    // Setting a data source reloads at once, discarding cells, selection and pending updates.
    reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate)
{
    // Kept in its own typed field and also handed to the scroll view, so both the table's and the
    // scroll view's delegate calls reach the same object.
    m_tableDelegate = delegate;
    ScrollView::setDelegate(std::move(delegate));
    // Delegate heights may differ from the old ones, so the positions are rebuilt.
    invalidateGeometry();
}

void TableView::setRowHeight(double height)
{
    m_rowHeight = height;
    invalidateGeometry();
}

void TableView::setSectionHeaderHeight(double height)
{
    m_sectionHeaderHeight = height;
    invalidateGeometry();
}

void TableView::setSectionFooterHeight(double height)
{
    m_sectionFooterHeight = height;
    invalidateGeometry();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view)
{
    setSlotView(m_tableHeaderView, std::move(view), SlotPlace::Front);
    invalidateGeometry();
}

void TableView::setTableFooterView(std::shared_ptr<View> view)
{
    setSlotView(m_tableFooterView, std::move(view), SlotPlace::Front);
    invalidateGeometry();
}

void TableView::setBackgroundView(std::shared_ptr<View> view)
{
    // Sized to the current bounds before being installed at the back.
    if (view)
        view->setFrame(bounds());
    setSlotView(m_backgroundView, std::move(view), SlotPlace::Back);
}

void TableView::setFrame(Rect frame)
{
    // Only a size change rebuilds the positions, since the rows take the table's width; a plain
    // move keeps them.
    bool resized = frame.size != this->frame().size;
    ScrollView::setFrame(frame);
    if (resized)
        invalidateGeometry();
}

void TableView::invalidateGeometry()
{
    m_geometryValid = false;
    setNeedsLayout();
}

void TableView::ensureGeometry()
{
    if (m_geometryValid)
        return;
    // Marked valid before the data source is asked, so a query made from inside a data source call
    // returns the partial cache instead of recursing into another rebuild.
    m_geometryValid = true;
    auto source = dataSource();
    auto d = tableDelegate();
    auto self = sharedAs<TableView>(); // the data source may drop its owner's last reference
    double width = bounds().width();
    double y = 0;
    if (m_tableHeaderView) {
        // The table header keeps its own height, is stretched to the table's width and sits at the
        // top.
        m_tableHeaderView->setFrame({ 0, 0, width, m_tableHeaderView->frame().height() });
        y = m_tableHeaderView->frame().height();
    }
    m_sections.clear();
    // A negative section count counts as zero, as do negative row counts below.
    long long sections = source ? std::max(0LL, source->numberOfSectionsInTableView(*this)) : 0;
    for (long long s = 0; s < sections; ++s) {
        Section section;
        section.title = source->tableViewTitleForHeaderInSection(*this, s);
        section.headerY = y;
        std::optional<double> header = d ? d->tableViewHeightForHeaderInSection(*this, s) : std::nullopt;
        // The height is the delegate's answer if given, else the default header height for a
        // titled section, else 0; negatives become 0. With no answer and a default of 22, a titled
        // section gets 22 and an untitled one 0.
        section.headerHeight = std::max(0.0, header.value_or(section.title ? m_sectionHeaderHeight : 0));
        y += section.headerHeight;
        long long rows = std::max(0LL, source->tableViewNumberOfRowsInSection(*this, s));
        // rowY holds rows + 1 edges: rowY[r] is row r's top and rowY[r + 1] its bottom, and the
        // last edge is where the footer starts. A section starting at 50 with two 44-point rows
        // gives {50, 94, 138}.
        section.rowY.reserve(static_cast<std::size_t>(rows) + 1);
        section.rowY.push_back(y);
        for (long long r = 0; r < rows; ++r) {
            std::optional<double> height = d ? d->tableViewHeightForRowAtIndexPath(*this, { s, r }) : std::nullopt;
            // A row the delegate gives no height for takes the table's row height.
            y += std::max(0.0, height.value_or(m_rowHeight));
            section.rowY.push_back(y);
        }
        std::optional<double> footer = d ? d->tableViewHeightForFooterInSection(*this, s) : std::nullopt;
        section.footerHeight = std::max(0.0, footer.value_or(m_sectionFooterHeight));
        y += section.footerHeight;
        m_sections.push_back(std::move(section));
    }
    if (m_tableFooterView) {
        m_tableFooterView->setFrame({ 0, y, width, m_tableFooterView->frame().height() });
        y += m_tableFooterView->frame().height();
    }
    // The content is as wide as the table and as tall as everything stacked. It is set only on a
    // real change because observers are told every set.
    Size content { width, y };
    if (content != contentSize())
        setContentSize(content);
}

bool TableView::isValid(IndexPath path) const
{
    // Reads the cached sections without rebuilding them; callers run ensureGeometry first.
    return path.section >= 0 && path.section < static_cast<long long>(m_sections.size()) && path.row >= 0
        && path.row < m_sections[static_cast<std::size_t>(path.section)].rows();
}

long long TableView::numberOfSections()
{
    ensureGeometry();
    return static_cast<long long>(m_sections.size());
}

long long TableView::numberOfRowsInSection(long long section)
{
    ensureGeometry();
    if (section < 0 || section >= static_cast<long long>(m_sections.size()))
        return 0;
    return m_sections[static_cast<std::size_t>(section)].rows();
}

Rect TableView::rectForRowAtIndexPath(IndexPath path)
{
    ensureGeometry();
    if (!isValid(path))
        return {};
    auto& section = m_sections[static_cast<std::size_t>(path.section)];
    auto row = static_cast<std::size_t>(path.row);
    // The row's height is the gap between its two edges.
    return { 0, section.rowY[row], bounds().width(), section.rowY[row + 1] - section.rowY[row] };
}

Rect TableView::rectForHeaderInSection(long long s)
{
    ensureGeometry();
    if (s < 0 || s >= static_cast<long long>(m_sections.size()))
        return {};
    auto& section = m_sections[static_cast<std::size_t>(s)];
    return { 0, section.headerY, bounds().width(), section.headerHeight };
}

Rect TableView::rectForFooterInSection(long long s)
{
    ensureGeometry();
    if (s < 0 || s >= static_cast<long long>(m_sections.size()))
        return {};
    auto& section = m_sections[static_cast<std::size_t>(s)];
    // The footer starts at the section's last row edge.
    return { 0, section.rowY.back(), bounds().width(), section.footerHeight };
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(Rect rect)
{
    ensureGeometry();
    std::vector<IndexPath> paths;
    if (rect.isEmpty())
        return paths;
    double width = bounds().width();
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        auto& rows = m_sections[s].rowY;
        // Skips sections with no rows (a single edge) and sections lying wholly above or below the
        // rectangle.
        if (rows.size() < 2 || rows.front() >= rect.maxY() || rows.back() <= rect.minY())
            continue;
        // The first row whose bottom lies below the rectangle's top.
        auto first = std::upper_bound(rows.begin() + 1, rows.end(), rect.minY());
        // Walks from the first row reaching past the rectangle's top until a row's top passes its
        // bottom. With edges {0, 44, 88, 132} and a rectangle from y 50 to 100, the walk starts at
        // edge 88 and checks rows 1 (44–88) and 2 (88–132).
        for (auto it = first; it != rows.end() && *(it - 1) < rect.maxY(); ++it) {
            Rect row { 0, *(it - 1), width, *it - *(it - 1) };
            // The row index is the edge's position less one, since edge i is the bottom of row i −
            // 1.
            if (row.intersects(rect))
                paths.push_back({ static_cast<long long>(s), static_cast<long long>(it - rows.begin() - 1) });
        }
    }
    return paths;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point)
{
    // A tiny rectangle at the point serves as a point test; points left of 0 or beyond the table's
    // width find nothing.
    auto paths = indexPathsForRowsInRect({ point.x, point.y, 1e-6, 1e-6 });
    if (paths.empty() || point.x < 0 || point.x >= bounds().width())
        return std::nullopt;
    return paths.front();
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    updateVisibleCells();
}

void TableView::contentOffsetDidChange()
{
    updateVisibleCells();
}

void TableView::updateVisibleCells()
{
    // Guards against reentry, since placing cells, setting frames and delegate calls can lead back
    // here through layout or offset changes.
    if (m_updatingCells)
        return;
    m_updatingCells = true;
    auto self = sharedAs<TableView>();
    ensureGeometry();
    Rect visible = bounds();
    auto wanted = indexPathsForRowsInRect(visible);
    std::set<IndexPath> wantedSet(wanted.begin(), wanted.end());
    // The queue limit grows with the number of cells on screen, so a whole screen of recycled
    // cells fits; it is never below 16.
    m_queueLimit = std::max({ kMinimumQueuedCells, m_visibleCells.size(), wanted.size() });
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (wantedSet.count(it->first)) {
            ++it;
            continue;
        }
        auto cell = it->second;
        it = m_visibleCells.erase(it);
        // A delete confirmation whose row is leaving the screen is dismissed before the cell is
        // recycled.
        if (m_deleteConfirmation && !wantedSet.count(*m_deleteConfirmation))
            hideDeleteConfirmation();
        recycle(cell);
    }
    auto source = dataSource();
    for (auto& path : wanted) {
        auto found = m_visibleCells.find(path);
        if (found != m_visibleCells.end()) {
            // A cell already shown keeps its place but takes the row's current rectangle.
            found->second->setFrame(rectForRowAtIndexPath(path));
            continue;
        }
        std::shared_ptr<TableViewCell> cell = source ? source->tableViewCellForRowAtIndexPath(*this, path) : nullptr;
        if (!cell)
            cell = TableViewCell::create(TableViewCellStyle::Default, {});
        placeCell(path, cell);
    }
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        auto section = static_cast<long long>(s);
        Rect header = rectForHeaderInSection(section);
        // Header and footer views exist only while their rectangles meet the visible bounds.
        updateSectionViews(section, true, header, header.intersects(visible));
        Rect footer = rectForFooterInSection(section);
        updateSectionViews(section, false, footer, footer.intersects(visible));
    }
    std::erase_if(m_headerViews, [&](auto& entry) { return entry.first >= static_cast<long long>(m_sections.size()); });
    std::erase_if(m_footerViews, [&](auto& entry) { return entry.first >= static_cast<long long>(m_sections.size()); });
    if (m_backgroundView)
        m_backgroundView->setFrame(visible);
    m_updatingCells = false;
}

void TableView::placeCell(IndexPath path, const std::shared_ptr<TableViewCell>& cell)
{
    // Drop it from the queue if the data source took it without dequeuing it.
    auto& queue = m_reusableCells[cell->reuseIdentifier()];
    std::erase(queue, cell);
    cell->setFrame(rectForRowAtIndexPath(path));
    // Selection and editing state come from the table, since a reused cell may still carry another
    // row's state.
    bool selected = m_selected.count(path) > 0;
    if (cell->isSelected() != selected)
        cell->setSelected(selected, false);
    if (cell->isEditing() != m_editing)
        cell->setEditing(m_editing, false);
    // Keep cells in row order among the table's subviews: after the nearest earlier row.
    auto after = m_visibleCells.lower_bound(path);
    if (after != m_visibleCells.begin()) {
        // Example: placing (0, 3) while (0, 1) and (0, 5) are shown puts it directly above (0,
        // 1)'s cell.
        insertSubviewAbove(cell, std::prev(after)->second);
    } else if (after != m_visibleCells.end()) {
        insertSubviewBelow(cell, after->second);
    } else {
        bool background = m_backgroundView && m_backgroundView->superview().get() == this;
        // With no cells shown, the cell goes to index 0, or to index 1 when the table's own
        // background view sits at the back.
        insertSubview(cell, background ? 1 : 0);
    }
    m_visibleCells[path] = cell;
    // Laid out before the delegate's will-display call sees it.
    cell->layoutIfNeeded();
    if (auto d = tableDelegate())
        d->tableViewWillDisplayCell(*this, *cell, path);
}

void TableView::updateSectionViews(long long section, bool header, Rect rect, bool visible)
{
    auto& views = header ? m_headerViews : m_footerViews;
    auto found = views.find(section);
    if (!visible) {
        if (found != views.end()) {
            found->second->removeFromSuperview();
            views.erase(found);
        }
        return;
    }
    if (found != views.end()) {
        found->second->setFrame(rect);
        return;
    }
    std::shared_ptr<View> view;
    if (auto d = tableDelegate())
        view = header ? d->tableViewViewForHeaderInSection(*this, section) : d->tableViewViewForFooterInSection(*this, section);
    // Without a delegate view, a titled section gets a bold 15-point label as its header; footers
    // get no fallback.
    if (!view && header) {
        auto& title = m_sections[static_cast<std::size_t>(section)].title;
        if (title) {
            auto label = Label::create();
            label->setText(title);
            label->setFont(Font::boldSystem(15));
            view = label;
        }
    }
    if (!view)
        return;
    view->setFrame(rect);
    addSubview(view); // above the rows
    views[section] = view;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell)
{
    // Cleared so a reused cell never shows a stale delete button.
    cell->setShowingDeleteConfirmation(false);
    cell->removeFromSuperview();
    const auto& identifier = cell->reuseIdentifier();
    // Cells without an identifier are dropped instead of queued.
    if (identifier.empty())
        return;
    auto& queue = m_reusableCells[identifier];
    // Beyond the limit the cell is not kept.
    if (queue.size() < std::max(kMinimumQueuedCells, m_queueLimit))
        queue.push_back(cell);
}

void TableView::dropAllCells()
{
    hideDeleteConfirmation();
    auto cells = std::move(m_visibleCells);
    // Clearing makes the moved-from map certainly empty, since a move leaves it valid but
    // unspecified.
    m_visibleCells.clear();
    for (auto& [path, cell] : cells)
        recycle(cell);
    for (auto* views : { &m_headerViews, &m_footerViews }) {
        for (auto& [section, view] : *views)
            view->removeFromSuperview();
        views->clear();
    }
}

void TableView::reloadData()
{
    assertMainThread();
    auto self = sharedAs<TableView>();
    // Drops cells and section views, wipes selection and pending updates, rebuilds positions from
    // the data source, then pulls the offset back if the content shrank.
    dropAllCells();
    m_selected.clear();
    m_pendingDeletions.clear();
    m_pendingReloads.clear();
    m_geometryValid = false;
    ensureGeometry();
    clampOffsetToContent();
    setNeedsLayout();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation)
{
    beginUpdates();
    m_pendingReloads.insert(m_pendingReloads.end(), paths.begin(), paths.end());
    endUpdates();
}

void TableView::beginUpdates()
{
    // Only the outermost begin snapshots the positions and clears the lists; nested calls just
    // raise the depth.
    if (m_updateDepth++ == 0) {
        ensureGeometry(); // the index paths of the updates refer to the rows as they are now
        m_pendingDeletions.clear();
        m_pendingReloads.clear();
    }
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation)
{
    beginUpdates();
    m_pendingDeletions.insert(m_pendingDeletions.end(), paths.begin(), paths.end());
    endUpdates();
}

void TableView::endUpdates()
{
    // An unmatched end is ignored, and only the end that closes the outermost begin applies the
    // batch.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    // std::exchange hands the lists over and leaves them empty, so an update started during the
    // apply begins clean.
    applyUpdates(std::exchange(m_pendingDeletions, {}), std::exchange(m_pendingReloads, {}));
}

void TableView::applyUpdates(std::vector<IndexPath> deletions, std::vector<IndexPath> reloads)
{
    assertMainThread();
    auto self = sharedAs<TableView>();
    // Paths outside the old positions are dropped, and duplicates collapse in the per-section
    // sets.
    std::erase_if(deletions, [&](IndexPath p) { return !isValid(p); });
    std::map<long long, std::set<long long>> deleted;
    for (auto& path : deletions)
        deleted[path.section].insert(path.row);

    // The data source must already answer the new counts.
    std::vector<long long> expected;
    for (std::size_t s = 0; s < m_sections.size(); ++s)
        expected.push_back(m_sections[s].rows() - static_cast<long long>(deleted[static_cast<long long>(s)].size()));
    auto source = dataSource();
    bool consistent = source && source->numberOfSectionsInTableView(*this) == static_cast<long long>(expected.size());
    for (std::size_t s = 0; consistent && s < expected.size(); ++s)
        consistent = source->tableViewNumberOfRowsInSection(*this, static_cast<long long>(s)) == expected[s];
    // A missing data source or any mismatch falls back to reloadData. The warning appears only
    // when deletions were asked for, so a reload-only batch with changed counts acts as a quiet
    // full reload.
    if (!consistent) {
        if (!deletions.empty())
            Log::warning("table: the row counts after an update do not match the deletions; reloading all rows");
        reloadData();
        return;
    }

    // Maps an old path to its new one: a deleted row maps to nothing, and others move up by the
    // number of deleted rows before them in their section. Deleting rows 1 and 3 turns row 4 into
    // row 2 and leaves row 0 in place.
    auto moved = [&](IndexPath path) -> std::optional<IndexPath> {
        auto found = deleted.find(path.section);
        if (found == deleted.end())
            return path;
        if (found->second.count(path.row))
            return std::nullopt;
        auto before = std::distance(found->second.begin(), found->second.lower_bound(path.row));
        return IndexPath { path.section, path.row - before };
    };

    std::set<IndexPath> selected;
    for (auto& path : m_selected) {
        if (auto now = moved(path))
            selected.insert(*now);
    }
    m_selected = std::move(selected);

    if (m_deleteConfirmation) {
        auto now = moved(*m_deleteConfirmation);
        if (now)
            m_deleteConfirmation = now;
        else
            hideDeleteConfirmation();
    }

    std::set<IndexPath> reloaded;
    for (auto& path : reloads) {
        if (auto now = moved(path))
            reloaded.insert(*now);
    }
    auto cells = std::move(m_visibleCells);
    m_visibleCells.clear();
    for (auto& [path, cell] : cells) {
        auto now = moved(path);
        // Deleted and reloaded rows give their cells back to the queue. The others are re-keyed to
        // their new paths and keep their views, while reloaded rows are asked for afresh when
        // updateVisibleCells runs.
        if (!now || reloaded.count(*now)) {
            // The confirmation has already been remapped, so it is hidden here only if it sits on
            // a reloaded row.
            if (m_deleteConfirmation && now && *m_deleteConfirmation == *now)
                hideDeleteConfirmation();
            recycle(cell);
        } else {
            m_visibleCells[*now] = cell;
        }
    }
    // Every section view is dropped and rebuilt, since the section rectangles may have shifted.
    for (auto* views : { &m_headerViews, &m_footerViews }) {
        for (auto& [section, view] : *views)
            view->removeFromSuperview();
        views->clear();
    }
    m_geometryValid = false;
    ensureGeometry();
    clampOffsetToContent();
    updateVisibleCells();
}

void TableView::clampOffsetToContent()
{
    // Skipped during a drag or deceleration, where settle() owns the offset. Only an offset past
    // the bottom is pulled back.
    if (isDragging() || isDecelerating())
        return;
    Point offset = contentOffset();
    Point maximum = maximumContentOffset();
    if (offset.y > maximum.y)
        setContentOffset({ offset.x, maximum.y });
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath path)
{
    // Brings the cells up to date first so the answer matches the current offset; a row off screen
    // gives nullptr.
    updateVisibleCells();
    auto found = m_visibleCells.find(path);
    return found == m_visibleCells.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells()
{
    updateVisibleCells();
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (auto& [path, cell] : m_visibleCells)
        cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows()
{
    updateVisibleCells();
    std::vector<IndexPath> paths;
    for (auto& [path, cell] : m_visibleCells)
        paths.push_back(path);
    return paths;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell)
{
    // No refresh here: only cells already in the map are found.
    for (auto& [path, visible] : m_visibleCells) {
        if (visible.get() == &cell)
            return path;
    }
    return std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(long long section)
{
    updateVisibleCells();
    auto found = m_headerViews.find(section);
    return found == m_headerViews.end() ? nullptr : found->second;
}

std::shared_ptr<View> TableView::footerViewForSection(long long section)
{
    updateVisibleCells();
    auto found = m_footerViews.find(section);
    return found == m_footerViews.end() ? nullptr : found->second;
}

void TableView::registerCell(std::string identifier, CellBuilder builder)
{
    m_builders[std::move(identifier)] = std::move(builder);
}

void TableView::registerNib(std::string layoutName, std::string identifier)
{
    registerCell(std::move(identifier), [layoutName = std::move(layoutName)] {
        // The builder yields the layout's last view when it is a cell, otherwise nullptr.
        return std::dynamic_pointer_cast<TableViewCell>(LayoutFactory::loadLastView(layoutName));
    });
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    auto queued = m_reusableCells.find(identifier);
    if (queued != m_reusableCells.end() && !queued->second.empty()) {
        // Queued cells are handed out last in, first out, after prepareForReuse.
        auto cell = queued->second.back();
        queued->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto builder = m_builders.find(identifier);
    if (builder == m_builders.end() || !builder->second)
        return nullptr;
    auto cell = builder->second();
    // A built cell without an identifier takes the requested one, so it can be queued when it
    // leaves the screen.
    if (cell && cell->reuseIdentifier().empty())
        cell->setReuseIdentifier(identifier);
    return cell;
}

bool TableView::allowsMultipleNow() const
{
    return m_editing ? m_allowsMultipleSelectionDuringEditing : m_allowsMultipleSelection;
}

void TableView::setCellSelected(IndexPath path, bool selected)
{
    auto found = m_visibleCells.find(path);
    // Only visible cells are touched; other rows pick up their selection in placeCell.
    if (found != m_visibleCells.end() && found->second->isSelected() != selected)
        found->second->setSelected(selected, false);
}

void TableView::selectRowAtIndexPath(IndexPath path, bool animated, TableViewScrollPosition position)
{
    ensureGeometry();
    if (!isValid(path))
        return;
    // With single selection, other rows are deselected here without any delegate notice.
    if (!allowsMultipleNow()) {
        for (auto& other : std::set<IndexPath>(m_selected)) {
            if (other != path) {
                m_selected.erase(other);
                setCellSelected(other, false);
            }
        }
    }
    m_selected.insert(path);
    setCellSelected(path, true);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(path, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath path, bool)
{
    if (m_selected.erase(path))
        setCellSelected(path, false);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const
{
    if (m_selected.empty())
        return std::nullopt;
    // The lowest selected path by the set's order.
    return *m_selected.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const
{
    return { m_selected.begin(), m_selected.end() };
}

void TableView::setEditing(bool editing, bool animated)
{
    if (editing == m_editing)
        return;
    auto self = sharedAs<TableView>();
    // Entering or leaving editing hides any delete button and clears every selection.
    hideDeleteConfirmation();
    m_editing = editing;
    for (auto& path : std::set<IndexPath>(m_selected))
        deselectRowAtIndexPath(path, false);
    // Loops over a copy, since a cell's setEditing could reach back into the table and change the
    // map.
    for (auto& [path, cell] : std::map<IndexPath, std::shared_ptr<TableViewCell>>(m_visibleCells))
        cell->setEditing(editing, animated);
    setNeedsLayout();
}

void TableView::scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position, bool animated)
{
    ensureGeometry();
    if (!isValid(path))
        return;
    Rect row = rectForRowAtIndexPath(path);
    EdgeInsets inset = contentInset();
    double height = bounds().height();
    double y = contentOffset().y;
    // top places the row just under the top inset and bottom just above the bottom inset. A row
    // spanning 440–484 in a 400-point table with no insets gives top 440 and bottom 84.
    double top = row.minY() - inset.top;
    double bottom = row.maxY() - height + inset.bottom;
    switch (position) {
    case TableViewScrollPosition::Top: y = top; break;
    case TableViewScrollPosition::Bottom: y = bottom; break;
    case TableViewScrollPosition::Middle: y = row.midY() - (height - inset.top - inset.bottom) / 2 - inset.top; break;
    case TableViewScrollPosition::None:
        // None scrolls only as far as needed to bring the row fully inside the area within the
        // insets; a row already inside leaves y unchanged.
        if (row.minY() < y + inset.top)
            y = top;
        else if (row.maxY() > y + height - inset.bottom)
            y = bottom;
        break;
    }
    // Clamping keeps a row near either end from pushing the offset past the content's range.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({ contentOffset().x, y }, animated);
}

bool TableView::tapRow(IndexPath path)
{
    assertMainThread();
    ensureGeometry();
    if (!isValid(path))
        return false;
    auto self = sharedAs<TableView>();
    // While a delete button is showing, a tap only hides it and selects nothing.
    if (m_deleteConfirmation) {
        hideDeleteConfirmation();
        return true;
    }
    // While editing, either editing flag makes rows selectable.
    bool selectable = m_editing ? (m_allowsSelectionDuringEditing || m_allowsMultipleSelectionDuringEditing) : m_allowsSelection;
    if (!selectable)
        return false;
    auto d = tableDelegate();
    // With multiple selection, tapping a selected row toggles it off and reports the deselection.
    if (allowsMultipleNow() && m_selected.count(path)) {
        deselectRowAtIndexPath(path, false);
        if (d)
            d->tableViewDidDeselectRowAtIndexPath(*this, path);
        return true;
    }
    if (auto cell = cellForRowAtIndexPath(path)) {
        // A brief highlight and unhighlight stand in for the flash of a tap.
        cell->setHighlighted(true, false);
        cell->setHighlighted(false, false);
    }
    if (!allowsMultipleNow()) {
        // Unlike selectRowAtIndexPath, the user's tap reports each row it deselects to the
        // delegate.
        for (auto& other : std::set<IndexPath>(m_selected)) {
            if (other == path)
                continue;
            deselectRowAtIndexPath(other, false);
            if (d)
                d->tableViewDidDeselectRowAtIndexPath(*this, other);
        }
    }
    selectRowAtIndexPath(path, false, TableViewScrollPosition::None);
    if (d)
        d->tableViewDidSelectRowAtIndexPath(*this, path);
    return true;
}

void TableView::tapRowOfCell(const TableViewCell& cell)
{
    if (auto path = indexPathForCell(cell))
        tapRow(*path);
}

bool TableView::userDeselectRow(IndexPath path)
{
    if (!m_selected.count(path))
        return false;
    auto self = sharedAs<TableView>();
    deselectRowAtIndexPath(path, false);
    if (auto d = tableDelegate())
        d->tableViewDidDeselectRowAtIndexPath(*this, path);
    return true;
}

bool TableView::offersSwipeToDelete(IndexPath path)
{
    ensureGeometry();
    auto source = dataSource();
    // Deletion is offered only outside editing, for an existing row, and when the data source
    // commits edits.
    if (m_editing || !source || !isValid(path) || !source->tableViewCommitsEditing(*this))
        return false;
    // A missing answer counts as editable, and a missing style counts as Delete.
    if (!source->tableViewCanEditRowAtIndexPath(*this, path).value_or(true))
        return false;
    auto d = tableDelegate();
    auto style = d ? d->tableViewEditingStyleForRowAtIndexPath(*this, path) : std::nullopt;
    return style.value_or(TableViewCellEditingStyle::Delete) == TableViewCellEditingStyle::Delete;
}

bool TableView::showDeleteConfirmation(IndexPath path)
{
    if (!offersSwipeToDelete(path))
        return false;
    // Only one confirmation shows at a time.
    hideDeleteConfirmation();
    m_deleteConfirmation = path;
    Text title;
    if (auto d = tableDelegate())
        title = d->tableViewTitleForDeleteConfirmationButton(*this, path);
    // "Delete" is used when the delegate gives no title.
    m_deleteConfirmationTitle = title.value_or("Delete");
    if (auto cell = cellForRowAtIndexPath(path))
        cell->setShowingDeleteConfirmation(true);
    return true;
}

void TableView::hideDeleteConfirmation()
{
    if (!m_deleteConfirmation)
        return;
    auto found = m_visibleCells.find(*m_deleteConfirmation);
    if (found != m_visibleCells.end())
        found->second->setShowingDeleteConfirmation(false);
    m_deleteConfirmation.reset();
    m_deleteConfirmationTitle.clear();
}

bool TableView::tapDeleteConfirmation()
{
    if (!m_deleteConfirmation)
        return false;
    auto self = sharedAs<TableView>();
    IndexPath path = *m_deleteConfirmation;
    // Hidden before the commit, so the data source sees no pending confirmation while it deletes
    // rows.
    hideDeleteConfirmation();
    if (auto source = dataSource())
        source->tableViewCommitEditingStyle(*this, TableViewCellEditingStyle::Delete, path);
    return true;
}

}
