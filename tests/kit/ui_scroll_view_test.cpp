/*
 * Tests a scroll view's drag, release, deceleration, animated offsets and observers. Notices, as
 * the delegate, logs each callback with the content offset at that moment. It can also set a top
 * inset when a release is pulled past its threshold. The fixture gives a 300 × 400 view 1000
 * points of content, so offsets from 0 to 600 lie inside it. Tests drive the view through the
 * testing helpers and the main run loop, then compare the logs with expected sequences.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/clock.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/scroll_view.h"

namespace {

using kit::Point;
using kit::ui::ScrollView;

std::string point(Point p)
{
    // Truncates each coordinate to an int, so (0.0, -80.0) prints as "(0,-80)".
    return "(" + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)) + ")";
}

// Logs the delegate's notices with the offset each one sees.
class Notices : public kit::ui::ScrollViewDelegate {
public:
    std::vector<std::string> log;
    // Pulling past this offset when letting go keeps the content down by a top inset, as a
    // pull-to-refresh header does.
    double refreshThreshold = -1e9;

    bool scrollViewWillBeginDragging(ScrollView& s) override { return add("willBeginDragging", s); }
    bool scrollViewDidEndDragging(ScrollView& s, bool decelerate) override
    {
        // Runs during the release, before deceleration starts, so the springback already targets
        // the new inset. A release at -80 with threshold -70 sets a 60-point top inset, and the
        // view settles at -60 instead of 0.
        if (s.contentOffset().y <= refreshThreshold)
            s.setContentInset({ 60, 0, 0, 0 });
        return add(decelerate ? "didEndDragging decelerating" : "didEndDragging", s);
    }
    bool scrollViewWillBeginDecelerating(ScrollView& s) override { return add("willBeginDecelerating", s); }
    bool scrollViewDidEndDecelerating(ScrollView& s) override { return add("didEndDecelerating", s); }
    bool scrollViewDidEndScrollingAnimation(ScrollView& s) override { return add("didEndScrollingAnimation", s); }

    bool add(const std::string& what, ScrollView& s)
    {
        log.push_back(what + " " + point(s.contentOffset()));
        return true;
    }
};

class UiScrollView : public kit::testing::KitTest {
protected:
    std::shared_ptr<Notices> notices = std::make_shared<Notices>();
    // Built as a member, so it exists before SetUp gives it content and a delegate.
    std::shared_ptr<ScrollView> scroll = ScrollView::create({ 0, 0, 300, 400 });

    void SetUp() override
    {
        KitTest::SetUp();
        scroll->setContentSize({ 300, 1000 });
        scroll->setDelegate(notices);
    }
};

TEST_F(UiScrollView, DragAndReleaseReportsItsPhasesAndSettlesInsideTheContent)
{
    struct Case {
        const char* what;
        Point to;
        bool flick;
        double threshold;
        std::vector<std::string> log;
        Point settled;
    };
    // The bottom limit is 1000 - 400 = 600, so a release at 700 springs back to 600. A release
    // outside the content decelerates even without a flick, which is why those cases log
    // deceleration.
    const std::vector<Case> cases {
        { "inside the content", { 0, 250 }, false, -1e9, { "willBeginDragging (0,0)", "didEndDragging (0,250)" }, { 0, 250 } },
        { "a flick keeps moving until a later turn", { 0, 250 }, true, -1e9,
            { "willBeginDragging (0,0)", "didEndDragging decelerating (0,250)", "willBeginDecelerating (0,250)",
                "didEndDecelerating (0,250)" },
            { 0, 250 } },
        { "past the bottom bounces back", { 0, 700 }, false, -1e9,
            { "willBeginDragging (0,0)", "didEndDragging decelerating (0,700)", "willBeginDecelerating (0,700)",
                "didEndDecelerating (0,600)" },
            { 0, 600 } },
        { "pulled down bounces back to the top", { 0, -80 }, false, -1e9,
            { "willBeginDragging (0,0)", "didEndDragging decelerating (0,-80)", "willBeginDecelerating (0,-80)",
                "didEndDecelerating (0,0)" },
            { 0, 0 } },
        { "pulled down far enough to refresh: stops at the new inset", { 0, -80 }, false, -70,
            { "willBeginDragging (0,0)", "didEndDragging decelerating (0,-80)", "willBeginDecelerating (0,-80)",
                "didEndDecelerating (0,-60)" },
            { 0, -60 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The offset and inset are reset for every case, since the refresh case leaves a 60-point
        // inset behind.
        scroll->setContentOffset({ 0, 0 });
        scroll->setContentInset({});
        notices->log.clear();
        notices->refreshThreshold = c.threshold;
        std::vector<Point> seen;
        // The token keeps the observer registered until the end of the iteration; seen gets every
        // new offset, from the drag through the settling.
        auto token = scroll->observeContentOffset([&](Point, Point now) { seen.push_back(now); });

        ASSERT_TRUE(kit::testing::dragScrollView(scroll, c.to, false));
        EXPECT_TRUE(scroll->isDragging());
        kit::testing::releaseScrollView(scroll, c.flick);
        EXPECT_FALSE(scroll->isDragging());
        // A log of more than two entries means deceleration started; only the plain release inside
        // the content skips it.
        EXPECT_EQ(scroll->isDecelerating(), c.log.size() > 2);
        EXPECT_EQ(scroll->contentOffset(), c.to); // nothing moves within the release itself
        // Deceleration runs over later run loop turns, so the test pumps until it stops, then
        // drains any remaining work before reading the log.
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return !scroll->isDecelerating(); }));
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(notices->log, c.log);
        EXPECT_EQ(scroll->contentOffset(), c.settled);
        EXPECT_EQ(seen.front(), c.to);
        EXPECT_EQ(seen.back(), c.settled);
    }
    scroll->setScrollEnabled(false);
    EXPECT_FALSE(kit::testing::dragScrollView(scroll, { 0, 100 }));
}

TEST_F(UiScrollView, AnimatedOffsetAppliesAtOnceAndReportsTheEndAfterTheAnimation)
{
    useManualClock();
    std::vector<std::pair<Point, Point>> changes;
    auto token = scroll->observeContentOffset([&](Point before, Point now) { changes.push_back({ before, now }); });
    // An animated set moves the offset and notifies observers at once. didEndScrollingAnimation
    // waits until kScrollAnimationDuration has passed on the manual clock.
    scroll->setContentOffset({ 0, 300 }, true);
    EXPECT_EQ(scroll->contentOffset(), (Point { 0, 300 }));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, (Point { 0, 0 }));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(notices->log.empty());
    kit::Clock::advance(ScrollView::kScrollAnimationDuration);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(notices->log, std::vector<std::string> { "didEndScrollingAnimation (0,300)" });

    // No movement, no animation; a plain set reports nothing but the change.
    notices->log.clear();
    // An animated set to the current offset starts no animation. A plain set never sends
    // didEndScrollingAnimation, so the log stays empty even after a full second.
    scroll->setContentOffset({ 0, 300 }, true);
    scroll->setContentOffset({ 0, 10 });
    kit::Clock::advance(1);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(notices->log.empty());
    EXPECT_EQ(changes.size(), 3u);

    // Observers of the content size see old and new; a removed token hears nothing more.
    std::vector<double> heights;
    {
        auto sizeToken = scroll->observeContentSize([&](kit::Size before, kit::Size now) {
            heights.push_back(before.height);
            heights.push_back(now.height);
        });
        // sizeToken is destroyed at the end of this block, so the later change to 1300 goes
        // unheard; heights holds only 1000 and 1200.
        scroll->setContentSize({ 300, 1200 });
    }
    scroll->setContentSize({ 300, 1300 });
    EXPECT_EQ(heights, (std::vector<double> { 1000, 1200 }));
}

}

TEST_F(UiScrollView, DraggingObserversHearTouchDownAndReleaseBeforeTheDelegate)
{
    std::vector<std::string> heard;
    // Each entry records the offset and how many delegate notices had arrived, to pin the
    // ordering. On touch down the log is empty, before willBeginDragging. On release it holds only
    // willBeginDragging, so didEndDragging comes after the observer.
    auto token = scroll->observeDragging([&](bool dragging) {
        heard.push_back(std::string(dragging ? "down " : "up ") + point(scroll->contentOffset()) + " log " + std::to_string(notices->log.size()));
    });
    ASSERT_TRUE(kit::testing::dragScrollView(scroll, { 0, -80 }, false));
    kit::testing::releaseScrollView(scroll, false);
    // The release is heard at the offset where the finger let go, before the table springs back.
    EXPECT_EQ(heard, (std::vector<std::string> { "down (0,0) log 0", "up (0,-80) log 1" }));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !scroll->isDecelerating(); }));
    EXPECT_EQ(heard.size(), 2u);

    // Assigning an empty token unregisters the observer, so the second drag adds nothing.
    token = {};
    ASSERT_TRUE(kit::testing::dragScrollView(scroll, { 0, 100 }, false));
    kit::testing::releaseScrollView(scroll, false);
    EXPECT_EQ(heard.size(), 2u);
}
