/*
 * Tests a page turner's swipes and a scroll view's pinch zoom. NumberedPages serves as both data
 * source and delegate of a PageViewController. It records the page number behind every neighbour
 * question and a line for every transition event, and the test compares those records with the
 * expected turns. ZoomTarget, as a scroll view delegate, names the view that zooming scales and
 * records each scale it is told about.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/testing/testing.h"
#include "kit/ui/page_view_controller.h"
#include "kit/ui/scroll_view.h"

namespace {

using namespace kit::ui;

// Pages numbered by their title; the data source answers neighbours within 1 to `count`, and
// the delegate records what it is told.
class NumberedPages : public PageViewControllerDataSource, public PageViewControllerDelegate {
public:
    explicit NumberedPages(int count) : m_count(count) { }

    static std::shared_ptr<ViewController> page(int number)
    {
        auto controller = ViewController::create();
        controller->setTitle(std::to_string(number));
        return controller;
    }
    // Reads the page number back from the title; a controller without a title counts as 0, which
    // no page uses.
    static int numberOf(const std::shared_ptr<ViewController>& controller) { return std::stoi(controller->title().value_or("0")); }

    std::shared_ptr<ViewController> pageViewControllerViewControllerBeforeViewController(
        PageViewController&, const std::shared_ptr<ViewController>& shown) override
    {
        asked.push_back(numberOf(shown));
        // Returning nullptr below page 1 (and above m_count after) tells the turner there is no
        // neighbour in that direction.
        return numberOf(shown) > 1 ? page(numberOf(shown) - 1) : nullptr;
    }
    std::shared_ptr<ViewController> pageViewControllerViewControllerAfterViewController(
        PageViewController&, const std::shared_ptr<ViewController>& shown) override
    {
        asked.push_back(numberOf(shown));
        return numberOf(shown) < m_count ? page(numberOf(shown) + 1) : nullptr;
    }
    bool pageViewControllerWillTransitionToViewControllers(PageViewController&, const std::vector<std::shared_ptr<ViewController>>& to) override
    {
        // Records the page being turned to, taken from the first controller of the target set.
        events.push_back("will " + std::to_string(numberOf(to.front())));
        return true;
    }
    bool pageViewControllerDidFinishAnimating(PageViewController&, bool, const std::vector<std::shared_ptr<ViewController>>& previous,
        bool completed) override
    {
        // Records the page being left and whether the turn completed or was abandoned.
        events.push_back("did " + std::to_string(numberOf(previous.front())) + (completed ? " completed" : " given up"));
        return true;
    }

    std::vector<int> asked;
    std::vector<std::string> events;

private:
    int m_count;
};

class PageTurner : public kit::testing::KitTest { };

TEST_F(PageTurner, ASwipeTurnsOnlyWhenTheDataSourceGivesANeighbourAndEndsWithItsAnimation)
{
    auto pages = std::make_shared<NumberedPages>(3);
    auto turner = PageViewController::create(PageViewControllerTransitionStyle::PageCurl,
        PageViewControllerNavigationOrientation::Horizontal, PageViewControllerSpineLocation::Min);
    turner->setDataSource(pages);
    turner->setDelegate(pages);
    // The frame is set before the first page is shown; the check below expects the page's view to
    // fill it exactly.
    turner->view()->setFrame(kit::Rect(0, 0, 300, 400));
    turner->setViewControllers({ NumberedPages::page(1) }, PageViewControllerNavigationDirection::Forward, false);
    ASSERT_EQ(turner->viewControllers().size(), 1u);
    EXPECT_EQ(turner->viewControllers().front()->view()->frame(), kit::Rect(0, 0, 300, 400));

    // Page 1 has no page before it, so the back swipe is refused and no transition starts. The
    // data source is still asked about page 1, which is the first entry in asked.
    EXPECT_FALSE(turner->swipeBack());
    EXPECT_FALSE(turner->isTransitioning());
    EXPECT_TRUE(turner->swipeForward());
    EXPECT_TRUE(turner->isTransitioning());
    EXPECT_EQ(NumberedPages::numberOf(turner->viewControllers().front()), 1) << "the page changes when the turn ends";
    // A second swipe asks about the page being turned to, ending the first turn.
    EXPECT_TRUE(turner->swipeForward());
    // The second swipe is expected to have finished the first turn, so page 2 is now shown, and to
    // have started a turn toward page 3.
    EXPECT_EQ(NumberedPages::numberOf(turner->viewControllers().front()), 2);
    // Passing false abandons the turn to page 3, so page 2 stays. A second call finds no turn in
    // progress and returns false.
    EXPECT_TRUE(turner->completeTransition(false));
    EXPECT_EQ(NumberedPages::numberOf(turner->viewControllers().front()), 2);
    EXPECT_FALSE(turner->completeTransition());
    EXPECT_EQ(turner->childViewControllers().size(), 1u);

    // The three entries are 1 from the refused back swipe, 1 from the first forward swipe, and 2
    // from the second.
    EXPECT_EQ(pages->asked, (std::vector<int> { 1, 1, 2 }));
    EXPECT_EQ(pages->events, (std::vector<std::string> { "will 2", "did 1 completed", "will 3", "did 2 given up" }));
}

class ZoomTarget : public ScrollViewDelegate {
public:
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return zoomed; }
    bool scrollViewDidZoom(ScrollView& scroll) override
    {
        told.push_back(scroll.zoomScale());
        return true;
    }
    std::shared_ptr<View> zoomed;
    std::vector<double> told;
};

TEST_F(PageTurner, ZoomStaysInItsRangeAndScalesTheDelegatesView)
{
    auto scroll = ScrollView::create(kit::Rect(0, 0, 200, 100));
    auto target = std::make_shared<ZoomTarget>();
    target->zoomed = View::create(kit::Rect(0, 0, 200, 100));
    scroll->addSubview(target->zoomed);
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(4);
    // Zooming needs a delegate that names a view, so before setDelegate the pinch reports false.
    EXPECT_FALSE(scroll->pinch(2)) << "no delegate: nothing zooms";
    scroll->setDelegate(target);

    struct Case {
        double factor;
        double zoom;
    };
    // Each factor multiplies the current scale, and the result is clamped to 1..4. So 1 × 2 = 2; 2
    // × 3 = 6, clamped to 4; 4 × 0.5 = 2; 2 × 0.1 = 0.2, clamped to 1. The zoomed view and the
    // content size both follow: at scale 4 the 200 × 100 view becomes 800 × 400.
    for (const auto& c : std::vector<Case> { { 2, 2 }, { 3, 4 }, { 0.5, 2 }, { 0.1, 1 } }) {
        SCOPED_TRACE(c.factor);
        ASSERT_TRUE(scroll->pinch(c.factor));
        EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.zoom);
        EXPECT_EQ(target->zoomed->frame().size, (kit::Size { 200 * c.zoom, 100 * c.zoom }));
        EXPECT_EQ(scroll->contentSize(), (kit::Size { 200 * c.zoom, 100 * c.zoom }));
    }
    // The delegate hears the clamped scale after every pinch, never the raw product.
    EXPECT_EQ(target->told, (std::vector<double> { 2, 4, 2, 1 }));
}

}
