#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/foundation/value.h"
#include "kit/ui/scroll_view.h"
#include "kit/ui/table_view_cell.h"

namespace kit::ui {

class GestureRecognizerDelegate;
class TableView;

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6, Automatic = 100 };
enum class TableViewSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long long numberOfSectionsInTableView(TableView&) { return 1; }
    virtual long long tableViewNumberOfRowsInSection(TableView&, long long section) = 0;
    // Usually a cell from dequeueReusableCellWithIdentifier(); nullptr shows an empty row.
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, IndexPath) = 0;
    virtual Text tableViewTitleForHeaderInSection(TableView&, long long) { return std::nullopt; }
    virtual std::optional<bool> tableViewCanEditRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    // Whether this data source commits edits; rows offer swipe-to-delete only when it does.
    virtual bool tableViewCommitsEditing(TableView&) { return false; }
    // The user deleted a row (through swipe-to-delete) or inserted one; the data source
    // changes its data and then the table.
    virtual bool tableViewCommitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) { return false; }
};

// Questions answer nullopt (or nullptr) when the delegate does not ask them; notices answer
// whether they were handled.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> tableViewHeightForHeaderInSection(TableView&, long long) { return std::nullopt; }
    virtual std::optional<double> tableViewHeightForFooterInSection(TableView&, long long) { return std::nullopt; }
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, long long) { return nullptr; }
    virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView&, long long) { return nullptr; }
    virtual bool tableViewWillDisplayCell(TableView&, TableViewCell&, IndexPath) { return false; }
    virtual bool tableViewDidSelectRowAtIndexPath(TableView&, IndexPath) { return false; }
    virtual bool tableViewDidDeselectRowAtIndexPath(TableView&, IndexPath) { return false; }
    virtual std::optional<TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(TableView&, IndexPath)
    {
        return std::nullopt;
    }
    virtual Text tableViewTitleForDeleteConfirmationButton(TableView&, IndexPath) { return std::nullopt; }
};

// A scroll view of rows in sections. It lays its rows out from the heights its delegate gives
// (or rowHeight), one below the other after the table header view, each section between its
// header and footer; the content size follows. Only rows whose rectangle intersects the
// visible bounds have cells: cells are asked of the data source as rows come into view, and
// cells leaving it are kept for reuse by their identifier. The cells follow every change of
// the offset at once, and any other change at the next layout pass or the next question
// about cells. Section headers scroll with their rows (they do not stay pinned at the top).
class TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kDefaultSectionHeaderHeight = 22;

    static std::shared_ptr<TableView> create(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);

    std::string className() const override { return "TableView"; }
    void initWithFrame(Rect frame) override;
    ~TableView() override;

    TableViewStyle style() const { return m_style; }
    // For layouts that build the table before they know its style.
    void setStyle(TableViewStyle style) { m_style = style; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return m_tableDelegate.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    double estimatedRowHeight() const { return m_estimatedRowHeight; }
    void setEstimatedRowHeight(double height) { m_estimatedRowHeight = height; } // not used for layout
    // Used for a section with a header title when the delegate gives no height.
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double height);
    TableViewSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewSeparatorStyle style) { m_separatorStyle = style; }

    const std::shared_ptr<View>& tableHeaderView() const { return m_tableHeaderView; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return m_tableFooterView; }
    void setTableFooterView(std::shared_ptr<View> view);
    // Fills the visible bounds behind the rows.
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);

    // Data.
    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation = TableViewRowAnimation::None);
    // Deletions between these are applied together at the outermost endUpdates(), with the
    // index paths as they were at beginUpdates(). The data source must then answer the old
    // counts less the deleted rows; when it does not, the table reloads everything instead.
    void beginUpdates();
    void endUpdates();
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation = TableViewRowAnimation::None);
    long long numberOfSections();
    long long numberOfRowsInSection(long long section);

    // Geometry, in the table's content coordinates.
    Rect rectForRowAtIndexPath(IndexPath path);
    Rect rectForHeaderInSection(long long section);
    Rect rectForFooterInSection(long long section);
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    std::vector<IndexPath> indexPathsForRowsInRect(Rect rect);

    // Cells of the rows on screen (none for rows off screen), in index-path order.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath path);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
    std::shared_ptr<View> headerViewForSection(long long section);
    std::shared_ptr<View> footerViewForSection(long long section);

    // Reuse: a queued cell of that identifier, else one made by the builder registered for it
    // (given that identifier when it has none), else nullptr.
    using CellBuilder = std::function<std::shared_ptr<TableViewCell>()>;
    void registerCell(std::string identifier, CellBuilder builder);
    // Cells for `identifier` come from the layout `layoutName` (its last top-level view).
    void registerNib(std::string layoutName, std::string identifier);
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    // Selection. The program's own selectRow/deselectRow tell the delegate nothing; in single
    // selection a new row replaces the selected one. Changing the editing mode or reloading
    // clears the selection.
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool allows) { m_allowsSelectionDuringEditing = allows; }
    bool allowsMultipleSelectionDuringEditing() const { return m_allowsMultipleSelectionDuringEditing; }
    void setAllowsMultipleSelectionDuringEditing(bool allows) { m_allowsMultipleSelectionDuringEditing = allows; }
    void selectRowAtIndexPath(IndexPath path, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(IndexPath path, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);

    void scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position, bool animated);

    // The user's touches, as the test driver delivers them. tapRow: highlights and selects
    // the row and tells the delegate (in multiple selection a selected row is deselected
    // instead); a tap while a delete button shows only hides it. Answers whether it acted.
    bool tapRow(IndexPath path);
    void tapRowOfCell(const TableViewCell& cell);
    // Deselects a selected row and tells the delegate.
    bool userDeselectRow(IndexPath path);
    // Swipe-to-delete: shows the delete button on a row that offers it (not editing, the data
    // source commits edits, the row may be edited and its style is Delete).
    bool showDeleteConfirmation(IndexPath path);
    std::optional<IndexPath> deleteConfirmationIndexPath() const { return m_deleteConfirmation; }
    const std::string& deleteConfirmationTitle() const { return m_deleteConfirmationTitle; }
    void hideDeleteConfirmation();
    // Taps the delete button: the data source commits the deletion.
    bool tapDeleteConfirmation();
    bool offersSwipeToDelete(IndexPath path);

    void layoutSubviews() override;
    void setFrame(Rect frame) override;

protected:
    void contentOffsetDidChange() override;

private:
    struct Section {
        double headerY { 0 };
        double headerHeight { 0 };
        double footerHeight { 0 };
        Text title;
        std::vector<double> rowY; // row i spans [rowY[i], rowY[i + 1])
        long long rows() const { return static_cast<long long>(rowY.size()) - 1; }
    };

    bool isValid(IndexPath path) const;
    bool allowsMultipleNow() const;
    void ensureGeometry();
    void invalidateGeometry();
    void updateVisibleCells();
    void placeCell(IndexPath path, const std::shared_ptr<TableViewCell>& cell);
    void updateSectionViews(long long section, bool header, Rect rect, bool visible);
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void dropAllCells();
    void applyUpdates(std::vector<IndexPath> deletions, std::vector<IndexPath> reloads);
    void clampOffsetToContent();
    void setCellSelected(IndexPath path, bool selected);

    TableViewStyle m_style { TableViewStyle::Plain };
    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_tableDelegate;
    double m_rowHeight { kDefaultRowHeight };
    double m_estimatedRowHeight { 0 };
    double m_sectionHeaderHeight { kDefaultSectionHeaderHeight };
    double m_sectionFooterHeight { 0 };
    TableViewSeparatorStyle m_separatorStyle { TableViewSeparatorStyle::SingleLine };
    std::shared_ptr<View> m_tableHeaderView;
    std::shared_ptr<View> m_tableFooterView;
    std::shared_ptr<View> m_backgroundView;

    std::vector<Section> m_sections;
    bool m_geometryValid { false };
    bool m_updatingCells { false };
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visibleCells;
    std::map<long long, std::shared_ptr<View>> m_headerViews;
    std::map<long long, std::shared_ptr<View>> m_footerViews;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_reusableCells;
    std::size_t m_queueLimit { 0 }; // cells kept per identifier
    std::map<std::string, CellBuilder> m_builders;

    std::set<IndexPath> m_selected;
    bool m_allowsSelection { true };
    bool m_allowsMultipleSelection { false };
    bool m_allowsSelectionDuringEditing { false };
    bool m_allowsMultipleSelectionDuringEditing { false };
    bool m_editing { false };

    int m_updateDepth { 0 };
    std::vector<IndexPath> m_pendingDeletions;
    std::vector<IndexPath> m_pendingReloads;

    std::optional<IndexPath> m_deleteConfirmation;
    std::string m_deleteConfirmationTitle;
    std::shared_ptr<GestureRecognizerDelegate> m_swipeArbiter;
};

}
