/*
 * Tests a table view against one object that is both its data source and its delegate. The tests
 * cover which rows get cells, cell reuse, batched deletions, selection, swipe-to-delete, section
 * layout, scrolling to a row, and cells from registered builders. Rows holds items per section,
 * optional heights and titles, and logs the display, selection and commit callbacks; take() hands
 * that log over and clears it. CountingCell moves static counters in its constructor and
 * destructor, and the fixture zeroes them, so a test can compare the cells made and alive with the
 * most rows ever visible. makeTable wires rows in as delegate and data source.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/table_view.h"

namespace {

using kit::IndexPath;
using kit::Rect;
using kit::ui::TableView;
using kit::ui::TableViewCell;
using kit::ui::TableViewCellStyle;

// Counts the cells in existence, so that a test can see reuse at work.
struct CellCount {
    // Inline statics shared by every CountingCell: made only grows, while live falls again
    // whenever a cell is destroyed.
    static inline int made = 0;
    static inline int live = 0;
};

class CountingCell : public TableViewCell {
public:
    CountingCell() { ++CellCount::made, ++CellCount::live; }
    ~CountingCell() override { --CellCount::live; }
    std::string className() const override { return "CountingCell"; }
};

std::string name(IndexPath p)
{
    // Section 1, row 2 becomes "1.2", the form used in every log entry.
    return std::to_string(p.section) + "." + std::to_string(p.row);
}

// Rows whose cells show their item's text; heights per row when given. Logs what the table
// tells it.
class Rows : public kit::ui::TableViewDataSource, public kit::ui::TableViewDelegate {
public:
    std::vector<std::vector<std::string>> items;
    std::vector<std::vector<double>> heights;
    std::vector<std::string> titles;
    std::vector<std::string> log;
    bool commits = false;

    long long numberOfSectionsInTableView(TableView&) override { return static_cast<long long>(items.size()); }
    long long tableViewNumberOfRowsInSection(TableView&, long long s) override
    {
        return static_cast<long long>(items[static_cast<std::size_t>(s)].size());
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath p) override
    {
        // Asks the table for a waiting cell with identifier "row" and makes a new CountingCell
        // only when none is waiting. The text is always set afterwards, so a reused cell never
        // keeps a previous row's text.
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell)
            cell = kit::ui::makeCell<CountingCell>(TableViewCellStyle::Default, "row");
        cell->textLabel()->setText(item(p));
        return cell;
    }
    kit::Text tableViewTitleForHeaderInSection(TableView&, long long s) override
    {
        // Sections past the end of titles get no header title.
        if (static_cast<std::size_t>(s) < titles.size())
            return titles[static_cast<std::size_t>(s)];
        return std::nullopt;
    }
    // commits decides whether the table offers swipe-to-delete at all; the swipe test toggles it
    // per case.
    bool tableViewCommitsEditing(TableView&) override { return commits; }
    bool tableViewCommitEditingStyle(TableView& table, kit::ui::TableViewCellEditingStyle, IndexPath p) override
    {
        // The data is removed before the table is told, so the row count the table asks for next
        // matches the deletion.
        log.push_back("commit " + name(p));
        remove(p);
        table.deleteRowsAtIndexPaths({ p });
        return true;
    }
    std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, IndexPath p) override
    {
        // Sections without heights fall back to the table's own row height, which these tests
        // expect to be 44.
        if (static_cast<std::size_t>(p.section) >= heights.size())
            return std::nullopt;
        // A section's heights must have one entry for every row in that section.
        return heights[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)];
    }
    bool tableViewWillDisplayCell(TableView&, TableViewCell&, IndexPath p) override
    {
        log.push_back("display " + name(p));
        return true;
    }
    bool tableViewDidSelectRowAtIndexPath(TableView&, IndexPath p) override
    {
        log.push_back("select " + name(p));
        return true;
    }
    bool tableViewDidDeselectRowAtIndexPath(TableView&, IndexPath p) override
    {
        log.push_back("deselect " + name(p));
        return true;
    }
    kit::Text tableViewTitleForDeleteConfirmationButton(TableView&, IndexPath) override { return std::string("Remove"); }

    // The section and row must both exist; the vectors are indexed directly.
    const std::string& item(IndexPath p) const { return items[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)]; }
    void remove(IndexPath p)
    {
        auto& section = items[static_cast<std::size_t>(p.section)];
        // Removes the row's height too, when its section has heights, so items and heights stay
        // aligned row for row.
        section.erase(section.begin() + p.row);
        if (static_cast<std::size_t>(p.section) < heights.size()) {
            auto& h = heights[static_cast<std::size_t>(p.section)];
            h.erase(h.begin() + p.row);
        }
    }
    // std::exchange returns the log and leaves it empty, so each take() sees only the entries
    // since the last call.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

// numbered(3, "a") gives "a0", "a1", "a2"; the default prefix gives "item 0", "item 1" and so on.
std::vector<std::string> numbered(int count, const std::string& prefix = "item ")
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

class UiTableView : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The counters are static and outlive each test, so they are zeroed before every test.
        CellCount::made = 0;
        CellCount::live = 0;
    }

    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<TableView> table;

    void makeTable(Rect frame)
    {
        table = TableView::create(frame);
        table->setDelegate(rows);
        table->setDataSource(rows);
    }

    // The texts the visible cells show, in row order.
    std::vector<std::string> shownTexts()
    {
        std::vector<std::string> out;
        for (auto& cell : table->visibleCells())
            out.push_back(cell->textLabel()->text().value_or("(nil)"));
        return out;
    }
};

TEST_F(UiTableView, OnlyRowsIntersectingTheVisibleBoundsHaveCellsAndReuseBoundsLiveCells)
{
    constexpr int kRows = 100;
    constexpr double kHeight = 400;
    std::vector<double> heights;
    for (int i = 0; i < kRows; ++i)
        heights.push_back(20 + (i * 37) % 61); // 20 to 80 points, mixed
    rows->items = { numbered(kRows) };
    rows->heights = { heights };
    makeTable({ 0, 0, 320, kHeight });

    // tops[i] is row i's top and tops[kRows] is the total height, so tops has kRows + 1 entries.
    std::vector<double> tops { 0 };
    for (double h : heights)
        tops.push_back(tops.back() + h);
    EXPECT_EQ(table->contentSize().height, tops.back());

    struct Case {
        const char* what;
        double offset;
    };
    // The largest offset inside the content: the total height minus the 400-point view.
    const double end = tops.back() - kHeight;
    const std::vector<Case> cases {
        { "top", 0 },
        { "middle, partial rows at both edges", 1234.5 },
        { "a row's top exactly at the bottom edge", tops[40] - kHeight },
        { "a row's bottom exactly at the top edge", tops[60] },
        { "the end", end },
        { "pulled down past the top", -50 },
        { "back to the middle", 2000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->setContentOffset({ 0, c.offset });
        std::vector<IndexPath> expected;
        for (int i = 0; i < kRows; ++i) {
            // A row counts as visible when it overlaps [offset, offset + 400) by a positive
            // amount. A row whose top sits exactly on the bottom edge, or whose bottom sits
            // exactly on the top edge, has no cell; the third and fourth cases pin this down.
            if (tops[i] < c.offset + kHeight && tops[i + 1] > c.offset)
                expected.push_back({ 0, i });
        }
        EXPECT_EQ(table->indexPathsForVisibleRows(), expected);
        auto cells = table->visibleCells();
        ASSERT_EQ(cells.size(), expected.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            IndexPath p = expected[i];
            EXPECT_EQ(table->cellForRowAtIndexPath(p), cells[i]);
            EXPECT_EQ(cells[i]->superview(), table);
            // Every cell must sit at its row's computed top with the row's own height and the
            // table's full width.
            EXPECT_EQ(cells[i]->frame(), Rect(0, tops[p.row], 320, heights[p.row]));
            EXPECT_EQ(cells[i]->textLabel()->text(), rows->item(p));
        }
        // Rows just outside have no cell.
        if (expected.front().row > 0) {
            EXPECT_EQ(table->cellForRowAtIndexPath({ 0, expected.front().row - 1 }), nullptr);
        }
        if (expected.back().row < kRows - 1) {
            EXPECT_EQ(table->cellForRowAtIndexPath({ 0, expected.back().row + 1 }), nullptr);
        }
    }

    // A slow scroll through the whole table and a few jumps reuse cells: no more are ever made
    // than fit on the screen at once (plus the one row that shows partly at each edge).
    std::size_t mostVisible = 0;
    // A 7-point step passes through many positions where rows are cut at both edges.
    for (double y = 0; y <= end; y += 7) {
        table->setContentOffset({ 0, y });
        mostVisible = std::max(mostVisible, table->visibleCells().size());
    }
    for (double y : { 0.0, end, 1500.0, 10.0 }) {
        table->setContentOffset({ 0, y });
        mostVisible = std::max(mostVisible, table->visibleCells().size());
    }
    // The bound allows one cell beyond the most ever visible at once, covering a cell that is
    // leaving while another enters.
    EXPECT_LE(CellCount::made, static_cast<int>(mostVisible) + 1);
    EXPECT_LE(CellCount::live, static_cast<int>(mostVisible) + 1);
    // Each row that came into view was announced, every time it did.
    auto log = rows->take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "display 0.99"), 3); // the end, the slow scroll's end, the jump
    // Destroying the table must free every cell, including those waiting for reuse.
    table.reset();
    EXPECT_EQ(CellCount::live, 0);
}

TEST_F(UiTableView, AJumpOfAWholeScreenReusesEveryCell)
{
    rows->items = { numbered(200) };
    rows->heights = { std::vector<double>(200, 10) };
    makeTable({ 0, 0, 320, 400 });
    // Rows 10 high in a 400-point view show exactly 40 rows, none partial. The jumps to 1000, back
    // to 0 and to 1600 share no rows with the previous position, so every cell is handed back and
    // reused, and only 40 are ever made.
    for (double y : { 0.0, 1000.0, 0.0, 1600.0 }) {
        table->setContentOffset({ 0, y });
        EXPECT_EQ(table->visibleCells().size(), 40u);
    }
    EXPECT_EQ(CellCount::made, 40);
    EXPECT_EQ(CellCount::live, 40);
}

TEST_F(UiTableView, DeletionInsideUpdatesKeepsSelectionAndLayout)
{
    struct Case {
        const char* what;
        std::vector<long long> deleted;
        std::vector<long long> selectedBefore;
        double offsetBefore;
        std::vector<long long> selectedAfter;
        double offsetAfter;
        std::vector<std::string> shownAfter;
    };
    // Rows are 44 high in a 220-point view, so five rows show. First case: deleting rows 0 and 3
    // shifts selected row 2 to 1 and row 7 to 5. Second: the deleted selected row 2 leaves the
    // selection and row 7 becomes 6. Third: at 20 * 44 - 220 = 660, the end; two deletions shrink
    // the content to 792, so the largest valid offset is 572 and the offset is pulled back to it.
    const std::vector<Case> cases {
        { "rows before and between the selected ones", { 0, 3 }, { 2, 7 }, 0, { 1, 5 }, 0,
            { "item 1", "item 2", "item 4", "item 5", "item 6" } },
        { "a selected row", { 2 }, { 2, 7 }, 0, { 6 }, 0, { "item 0", "item 1", "item 3", "item 4", "item 5" } },
        { "the last rows while scrolled to the end: the offset comes back", { 18, 19 }, { 17 }, 20 * 44 - 220, { 17 },
            18 * 44 - 220, { "item 13", "item 14", "item 15", "item 16", "item 17" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rows->items = { numbered(20) };
        makeTable({ 0, 0, 320, 220 });
        table->setAllowsMultipleSelection(true);
        for (long long row : c.selectedBefore)
            table->selectRowAtIndexPath({ 0, row }, false, kit::ui::TableViewScrollPosition::None);
        table->setContentOffset({ 0, c.offsetBefore });
        table->layoutIfNeeded();

        table->beginUpdates();
        // Removed from the data first, from the last one, as a program does.
        for (auto it = c.deleted.rbegin(); it != c.deleted.rend(); ++it)
            rows->remove({ 0, *it });
        // The paths use the numbering from before any deletion; the table applies them only at
        // endUpdates, as the check after this loop shows.
        for (long long row : c.deleted)
            table->deleteRowsAtIndexPaths({ { 0, row } });
        EXPECT_EQ(table->numberOfRowsInSection(0), 20); // nothing changes before the end
        table->endUpdates();

        std::vector<IndexPath> selected;
        for (long long row : c.selectedAfter)
            selected.push_back({ 0, row });
        EXPECT_EQ(table->indexPathsForSelectedRows(), selected);
        EXPECT_EQ(table->numberOfRowsInSection(0), 20 - static_cast<long long>(c.deleted.size()));
        // Every row here is 44 high, so the content height is 44 times the row count.
        EXPECT_EQ(table->contentSize().height, 44.0 * table->numberOfRowsInSection(0));
        EXPECT_EQ(table->contentOffset().y, c.offsetAfter);
        EXPECT_EQ(shownTexts(), c.shownAfter);
        for (auto& path : table->indexPathsForVisibleRows()) {
            auto cell = table->cellForRowAtIndexPath(path);
            EXPECT_EQ(cell->frame(), Rect(0, 44.0 * path.row, 320, 44));
            // A cell shows as selected exactly when its path is in the expected selection; the row
            // name is printed on failure.
            EXPECT_EQ(cell->isSelected(), std::count(selected.begin(), selected.end(), path) == 1) << name(path);
        }
    }
}

TEST_F(UiTableView, UpdateThatDoesNotMatchTheDataReloadsEverything)
{
    rows->items = { numbered(10) };
    makeTable({ 0, 0, 320, 220 });
    table->selectRowAtIndexPath({ 0, 4 }, false, kit::ui::TableViewScrollPosition::None);
    table->layoutIfNeeded();
    rows->remove({ 0, 0 });
    rows->remove({ 0, 0 });
    // The data lost two rows but only one deletion is reported, so 10 - 1 does not match the 8
    // rows left. The test expects the table to reload from the data source instead, dropping the
    // selection.
    table->deleteRowsAtIndexPaths({ { 0, 0 } }); // two rows went, one is deleted
    EXPECT_EQ(table->numberOfRowsInSection(0), 8);
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    // After the reload the first five rows show, starting from item 2, since items 0 and 1 were
    // removed.
    EXPECT_EQ(shownTexts(), (std::vector<std::string> { "item 2", "item 3", "item 4", "item 5", "item 6" }));
}

TEST_F(UiTableView, UserSelectionReportsSelectedRowsInSingleAndMultipleSelection)
{
    struct Case {
        const char* what;
        bool editing;
        std::vector<std::string> log;
        std::vector<IndexPath> selected;
    };
    // In single selection, each new selection first deselects the previous row, and the final
    // deselect of 0.8 comes from deselectRow. During editing with multiple selection allowed, all
    // three rows stay selected until 0.1 is deselected explicitly.
    const std::vector<Case> cases {
        { "single selection: each new row replaces the last", false,
            { "select 0.3", "deselect 0.3", "select 0.1", "deselect 0.1", "select 0.8", "deselect 0.8" },
            {} },
        { "multiple selection during editing", true, { "select 0.3", "select 0.1", "select 0.8", "deselect 0.1" },
            { { 0, 3 }, { 0, 8 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rows->items = { numbered(12) };
        makeTable({ 0, 0, 320, 220 }); // five rows on screen
        table->setAllowsMultipleSelectionDuringEditing(true);
        table->setEditing(c.editing);
        // Discards the entries logged while the table set up, so only the user's actions remain.
        rows->take();
        EXPECT_TRUE(kit::testing::selectRow(table, { 0, 3 }));
        EXPECT_TRUE(kit::testing::selectRow(table, { 0, 1 }));
        EXPECT_TRUE(kit::testing::selectRow(table, { 0, 8 })); // off screen: scrolled to first
        EXPECT_FALSE(kit::testing::selectRow(table, { 0, 8 })); // already selected
        EXPECT_NE(table->cellForRowAtIndexPath({ 0, 8 }), nullptr);
        EXPECT_TRUE(kit::testing::deselectRow(table, { 0, c.editing ? 1 : 8 }));
        auto log = rows->take();
        // Display entries depend on the scrolling that selecting row 8 caused, so they are dropped
        // before the comparison.
        std::erase_if(log, [](const std::string& line) { return line.starts_with("display"); });
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(table->indexPathsForSelectedRows(), c.selected);
        for (auto& cell : table->visibleCells()) {
            // Every visible cell is expected to have a path, so it is dereferenced without a
            // check.
            auto path = *table->indexPathForCell(*cell);
            EXPECT_EQ(cell->isSelected(), std::count(c.selected.begin(), c.selected.end(), path) == 1) << name(path);
            EXPECT_EQ(cell->isEditing(), c.editing);
        }
        // Leaving (or entering) editing clears the selection and tells the cells.
        table->setEditing(!c.editing);
        EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
        for (auto& cell : table->visibleCells()) {
            EXPECT_FALSE(cell->isSelected());
            EXPECT_EQ(cell->isEditing(), !c.editing);
        }
    }
}

TEST_F(UiTableView, SwipeToDeleteOffersTheButtonOnlyWhereTheDataSourceCommits)
{
    struct Case {
        const char* what;
        bool commits;
        bool editing;
        double dx;
        bool offered;
    };
    // The button is offered only for a leftward swipe, only when the data source commits, and only
    // outside editing mode.
    const std::vector<Case> cases {
        { "a leftward swipe", true, false, -80, true },
        { "a rightward swipe", true, false, 80, false },
        { "a data source that does not commit", false, false, -80, false },
        { "while editing", true, true, -80, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rows->items = { numbered(6) };
        rows->commits = c.commits;
        makeTable({ 0, 0, 320, 220 });
        table->setEditing(c.editing);
        rows->take();
        // A negative dx is a leftward swipe across row 2.
        kit::testing::swipeRow(table, { 0, 2 }, c.dx);
        EXPECT_EQ(table->contentOffset().y, 0); // a sideways swipe never scrolls
        EXPECT_EQ(table->deleteConfirmationIndexPath().has_value(), c.offered);
        EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 2 })->showingDeleteConfirmation(), c.offered);
        // tapDeleteButton reports whether there was a button to tap. Tapping it runs the commit,
        // which removes row 2 from the data and the table.
        EXPECT_EQ(kit::testing::tapDeleteButton(table), c.offered);
        if (c.offered) {
            auto log = rows->take();
            EXPECT_EQ(std::count(log.begin(), log.end(), "commit 0.2"), 1);
            EXPECT_EQ(log.back(), "display 0.4"); // the row that moved up into view
            EXPECT_EQ(shownTexts(), (std::vector<std::string> { "item 0", "item 1", "item 3", "item 4", "item 5" }));
        }
    }
    // The delegate names the button; a tap on another row only hides it.
    rows->commits = true;
    makeTable({ 0, 0, 320, 220 });
    // Opens the confirmation directly, without a swipe; the button's title comes from the
    // delegate.
    ASSERT_TRUE(table->showDeleteConfirmation({ 0, 1 }));
    EXPECT_EQ(table->deleteConfirmationTitle(), "Remove");
    rows->take();
    EXPECT_TRUE(kit::testing::selectRow(table, { 0, 3 }));
    EXPECT_FALSE(table->deleteConfirmationIndexPath());
    // Tapping another row only hides the button; the empty log shows that no select callback is
    // sent.
    EXPECT_TRUE(rows->take().empty());
}

TEST_F(UiTableView, SectionsHeadersAndFootersAreLaidOutAndScrollingToARowPlacesIt)
{
    // Two sections with titles, of 3 and 30 rows, plus a 50-point table header and a 30-point
    // footer; rows take the default 44.
    rows->items = { numbered(3, "a"), numbered(30, "b") };
    rows->titles = { "First", "Second" };
    makeTable({ 0, 0, 320, 300 });
    auto header = kit::ui::View::create({ 0, 0, 1, 50 });
    auto footer = kit::ui::View::create({ 0, 0, 1, 30 });
    table->setTableHeaderView(header);
    table->setTableFooterView(footer);
    table->layoutIfNeeded();

    // 50 header, 22 section title, 3 rows, 22 section title, 30 rows, 30 footer.
    EXPECT_EQ(table->rectForHeaderInSection(0), Rect(0, 50, 320, 22));
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 0 }), Rect(0, 72, 320, 44));
    // The second section's title starts after 72 + 3 * 44 = 204.
    EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 204, 320, 22));
    EXPECT_EQ(table->rectForRowAtIndexPath({ 1, 0 }), Rect(0, 226, 320, 44));
    // The header is stretched to the table's width even though it was created 1 point wide.
    EXPECT_EQ(header->frame(), Rect(0, 0, 320, 50));
    // The footer follows the last row, at 226 + 30 * 44 = 1546.
    EXPECT_EQ(footer->frame(), Rect(0, 226 + 30 * 44, 320, 30));
    EXPECT_EQ(table->contentSize().height, 226 + 30 * 44 + 30);
    auto title = std::dynamic_pointer_cast<kit::ui::Label>(table->headerViewForSection(1));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Second");
    // The point's y, 226 + 88 + 1 = 315, falls inside row 1.2, which spans 314 to 358.
    EXPECT_EQ(table->indexPathForRowAtPoint({ 10, 226 + 44 * 2 + 1 }), (IndexPath { 1, 2 }));

    struct Case {
        const char* what;
        IndexPath row;
        kit::ui::TableViewScrollPosition position;
        double offsetBefore;
        double offsetAfter;
    };
    using Position = kit::ui::TableViewScrollPosition;
    const double rowTop = 226 + 10 * 44; // row 1.10
    // The content height is 1576 and the view is 300 high, so the largest offset is 1276.
    const double maxOffset = 226 + 30 * 44 + 30 - 300;
    // rowTop is 666. Bottom puts the row's bottom at the view's bottom: 666 + 44 - 300 = 410.
    // Middle centres it: 666 + 22 - 150 = 538. None scrolls only when the row is off screen, and
    // only to the nearer edge; row 0.0 at 72 lies above offset 500, so the offset becomes 72. The
    // last row's top, 226 + 29 * 44 = 1502, exceeds 1276, so Top stops at 1276.
    const std::vector<Case> cases {
        { "top", { 1, 10 }, Position::Top, 0, rowTop },
        { "bottom", { 1, 10 }, Position::Bottom, 0, rowTop + 44 - 300 },
        { "middle", { 1, 10 }, Position::Middle, 0, rowTop + 22 - 150 },
        { "none, already visible: stays", { 1, 10 }, Position::None, rowTop - 100, rowTop - 100 },
        { "none, below: comes up to the bottom", { 1, 10 }, Position::None, 0, rowTop + 44 - 300 },
        { "none, above: comes down to the top", { 0, 0 }, Position::None, 500, 72 },
        { "top of the last row: no further than the end", { 1, 29 }, Position::Top, 0, maxOffset },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->setContentOffset({ 0, c.offsetBefore });
        table->scrollToRowAtIndexPath(c.row, c.position, false);
        EXPECT_EQ(table->contentOffset().y, c.offsetAfter);
        // Whatever the position, the row must have a cell once scrolling ends.
        EXPECT_NE(table->cellForRowAtIndexPath(c.row), nullptr);
    }
}

TEST_F(UiTableView, CellsComeFromRegisteredBuildersAndLayoutsAndAreReused)
{
    // The layout builds a CountingCell marked with an accessibility identifier; it is unregistered
    // before the test moves on, so later tests cannot find it.
    kit::ui::LayoutFactory::registerLayout("TestRowLayout", [](kit::ui::LayoutBuilder& builder) {
        auto cell = builder.make<CountingCell>();
        cell->setAccessibilityIdentifier("from layout");
        builder.addTopLevel(cell);
    });
    makeTable({ 0, 0, 320, 100 });
    // Ties the layout to the identifier "nib", so dequeuing "nib" with no cell waiting builds one
    // from the layout.
    table->registerNib("TestRowLayout", "nib");
    // The builder makes a cell with the subtitle style, so its cells have a detail label.
    table->registerCell("built", [] { return kit::ui::makeCell<CountingCell>(TableViewCellStyle::Subtitle, {}); });

    auto fromLayout = table->dequeueReusableCellWithIdentifier("nib");
    ASSERT_NE(fromLayout, nullptr);
    EXPECT_EQ(fromLayout->accessibilityIdentifier(), "from layout");
    EXPECT_EQ(fromLayout->reuseIdentifier(), "nib");
    auto built = table->dequeueReusableCellWithIdentifier("built");
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->reuseIdentifier(), "built");
    EXPECT_NE(built->detailTextLabel(), nullptr);
    EXPECT_EQ(fromLayout->detailTextLabel(), nullptr); // the default style has none
    // An unknown identifier yields nullptr, which is how the data source knows it must make its
    // own cell.
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("unknown"), nullptr);
    kit::ui::LayoutFactory::unregisterLayout("TestRowLayout");

    // A cell scrolled off is handed out again, reset, for a row coming into view.
    rows->items = { numbered(10) };
    // From here the table is expected to show the ten rows, with a cell for row 0 at offset 0.
    table->setDataSource(rows);
    auto first = table->cellForRowAtIndexPath({ 0, 0 });
    table->selectRowAtIndexPath({ 0, 0 }, false, kit::ui::TableViewScrollPosition::None);
    EXPECT_TRUE(first->isSelected());
    int made = CellCount::made;
    // With the view 100 high and rows 44 high, offset 220 shows rows 5, 6 and 7 (220 to 352). Row
    // 0's cell comes back for reuse, deselected, although the table still records row 0 as
    // selected, and no new cell is made.
    table->setContentOffset({ 0, 44 * 5 });
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 0 }), nullptr);
    auto cells = table->visibleCells();
    EXPECT_NE(std::find(cells.begin(), cells.end(), first), cells.end());
    EXPECT_FALSE(first->isSelected());
    EXPECT_EQ(shownTexts(), (std::vector<std::string> { "item 5", "item 6", "item 7" }));
    EXPECT_EQ(CellCount::made, made);
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath> { { 0, 0 } }));
}

}
