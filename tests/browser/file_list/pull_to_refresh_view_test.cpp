/*
 * Exercises the pull-to-refresh strips on a bare 324 by 500 scroll view with 1000 points of
 * content. attach creates a header or footer strip, hangs it on the table and installs an action
 * that counts refreshes and records the table's inset at the moment the action runs. pull drags
 * through a series of offsets and optionally releases, waiting for deceleration to end. Every
 * threshold follows from the 70-point strip height together with the table's own insets and
 * content size.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/file_list/pull_to_refresh_view.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/scroll_view.h"

namespace {

using kit::EdgeInsets;
using kit::Point;
using kit::testing::pumpUntil;
using kit::ui::ScrollView;

class PullToRefresh : public kit::testing::KitTest {
protected:
    // Some tests replace the table with one of another size or inset; attach always uses the
    // current table.
    std::shared_ptr<ScrollView> table = ScrollView::create({ 0, 0, 324, 500 });
    int refreshes = 0;
    EdgeInsets insetDuringAction;

    void SetUp() override
    {
        KitTest::SetUp();
        table->setContentSize({ 324, 1000 });
        table->setAlwaysBounceVertical(true);
    }

    template<typename Strip>
    std::shared_ptr<Strip> attach()
    {
        auto strip = QFRefreshView::refreshView<Strip>();
        strip->addToScrollView(table);
        strip->beginRefreshingOperation = [this] {
            ++refreshes;
            // The inset is read inside the action, which shows whether the strip's height was
            // added before the action ran.
            insetDuringAction = table->contentInset();
        };
        table->layoutIfNeeded();
        strip->layoutIfNeeded();
        return strip;
    }

    // Drags from the current offset to each offset in turn, then lets go unless told not to.
    void pull(const std::vector<double>& offsets, bool release = true)
    {
        for (double y : offsets)
            ASSERT_TRUE(kit::testing::dragScrollView(table, { 0, y }, false));
        if (!release)
            return;
        kit::testing::releaseScrollView(table);
        ASSERT_TRUE(pumpUntil([&] { return !table->isDecelerating(); }));
    }
};

TEST_F(PullToRefresh, HeaderRefreshesOnceOnlyWhenLetGoPastTheThreshold)
{
    struct Case {
        const char* what;
        double topInset;
        std::vector<double> offsets;
        int refreshes;
    };
    // The line sits 70 points above the content's top, plus the table's own top inset, so with an
    // inset of 20 it is at -90: -80 falls short and -95 passes. An offset exactly on the line does
    // not count, and only the offset at release matters.
    const Case cases[] = {
        { "past 70 points", 0, { -40, -75 }, 1 },
        { "exactly at the line arms nothing", 0, { -70 }, 0 },
        { "short of it", 0, { -40, -69 }, 0 },
        { "past it, then back above it while dragging", 0, { -90, -30 }, 0 },
        { "the table's own top inset moves the line", 20, { -80 }, 0 },
        { "past the line with the inset", 20, { -95 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refreshes = 0;
        // A fresh table for each case keeps insets from an earlier refresh out of the next case.
        table = ScrollView::create({ 0, 0, 324, 500 });
        table->setContentSize({ 324, 1000 });
        table->setContentInset({ c.topInset, 0, 0, 0 });
        auto header = attach<QFRefreshHeaderView>();
        EXPECT_EQ(header->bounds().size, (kit::Size { 324, 70 }));
        // The 70-point strip is centred 35 points above the content's top.
        EXPECT_EQ(header->center(), (Point { 162, -35 }));
        pull(c.offsets);
        // runUntilIdle lets any work queued by the release run before refreshes is read.
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(refreshes, c.refreshes);
        if (c.refreshes) {
            EXPECT_EQ(header->refreshState(), QFRefreshView::Refreshing);
            EXPECT_EQ(header->textIndicator()->text(), "Refreshing...");
            // The inset grew by the strip's height before the action ran, so the released table
            // stops with the strip in view.
            EXPECT_EQ(insetDuringAction.top, c.topInset + 70);
            EXPECT_EQ(table->contentOffset().y, -c.topInset - 70);
        } else {
            EXPECT_EQ(header->refreshState(), QFRefreshView::Normal);
            EXPECT_EQ(table->contentInset().top, c.topInset);
        }
    }
}

TEST_F(PullToRefresh, HeaderShowsEachStateAndEndingReturnsToTheFirstInset)
{
    table->setContentInset({ 10, 0, 0, 0 });
    auto header = attach<QFRefreshHeaderView>();
    EXPECT_EQ(header->textIndicator()->text(), "Drop down to load more data");
    EXPECT_NE(header->timeIndicator()->text()->find("latest update"), std::string::npos);

    pull({ -100 }, false);
    EXPECT_EQ(header->refreshState(), QFRefreshView::WillRefresh);
    EXPECT_EQ(header->textIndicator()->text(), "Release immediately to load more data");
    kit::testing::releaseScrollView(table);
    EXPECT_EQ(refreshes, 1);

    // Scrolling while refreshing changes nothing, and a second refresh before the end keeps
    // the inset captured first.
    pull({ -200, -10 });
    EXPECT_EQ(header->refreshState(), QFRefreshView::Refreshing);
    // The action runs a second time, but the inset stays at 10 + 70 = 80 rather than growing to
    // 150.
    header->setRefreshState(QFRefreshView::Refreshing);
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(table->contentInset().top, 80);

    header->endRefreshing();
    // The inset comes back as soon as endRefreshing is called, while the state reaches Normal only
    // later, hence the wait.
    EXPECT_EQ(table->contentInset().top, 10);
    ASSERT_TRUE(pumpUntil([&] { return header->refreshState() == QFRefreshView::Normal; }));
    EXPECT_EQ(header->textIndicator()->text(), "Drop down to load more data");
    EXPECT_TRUE(header->activityIndicatorView()->isHidden());
    EXPECT_FALSE(header->stateIndicatorView()->isHidden());
}

TEST_F(PullToRefresh, FooterLoadsMoreOnlyBelowRowsThatFillTheTable)
{
    auto footer = attach<QFRefreshFooterView>();
    // The footer sits below the content, centred at 1000 + 35 = 1035.
    EXPECT_EQ(footer->center(), (Point { 162, 1035 }));
    EXPECT_FALSE(footer->isHidden());

    // Threshold: content 1000 - height 500 + strip 70 = 570.
    pull({ 400, 560 });
    EXPECT_EQ(refreshes, 0);
    // 600 passes the 570 line, while 560 did not.
    pull({ 400, 600 });
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(footer->refreshState(), QFRefreshView::Refreshing);
    EXPECT_EQ(insetDuringAction.bottom, 70);
    footer->endRefreshing();
    ASSERT_TRUE(pumpUntil([&] { return footer->refreshState() == QFRefreshView::Normal; }));

    // A page arrives: the next offset change moves the strip below the new last row first.
    table->setContentSize({ 324, 1500 });
    pull({ 900 }, false);
    EXPECT_EQ(footer->center(), (Point { 162, 1535 }));
    kit::testing::releaseScrollView(table);
    ASSERT_TRUE(pumpUntil([&] { return !table->isDecelerating(); }));

    // Rows that do not fill the visible height (less the bar) hide the strip; a pull then never
    // arms it.
    table->setContentSize({ 324, 300 });
    table->setContentOffset({ 0, 0 });
    pull({ 200 }, false);
    EXPECT_TRUE(footer->isHidden());
    EXPECT_EQ(footer->refreshState(), QFRefreshView::Normal);
    kit::testing::releaseScrollView(table);
    ASSERT_TRUE(pumpUntil([&] { return !table->isDecelerating(); }));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(PullToRefresh, ZeroHeightTableIgnoresPulls)
{
    // A table of zero height: even a pull of 200 points must not arm the header.
    table = ScrollView::create({ 0, 0, 324, 0 });
    table->setContentSize({ 324, 1000 });
    table->setAlwaysBounceVertical(true);
    auto header = attach<QFRefreshHeaderView>();
    pull({ -200 });
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(header->refreshState(), QFRefreshView::Normal);
}

TEST_F(PullToRefresh, EndingAStripThatNeverRefreshedLeavesTheTablesInset)
{
    table->setContentInset({ 30, 0, 12, 0 });
    auto header = attach<QFRefreshHeaderView>();
    auto footer = attach<QFRefreshFooterView>();
    footer->isManuallyRefreshing = true; // cleared when the ending has run
    footer->endRefreshing();
    ASSERT_TRUE(pumpUntil([&] { return !footer->isManuallyRefreshing; }));
    EXPECT_EQ(table->contentInset(), (EdgeInsets { 30, 0, 12, 0 }));
    EXPECT_EQ(footer->refreshState(), QFRefreshView::Normal);

    // After a real refresh, ending it gives back the inset it found.
    pull({ -60, -130 });
    ASSERT_EQ(refreshes, 1);
    header->endRefreshing();
    ASSERT_TRUE(pumpUntil([&] { return header->refreshState() == QFRefreshView::Normal; }));
    EXPECT_EQ(table->contentInset(), (EdgeInsets { 30, 0, 12, 0 }));
}

}
