#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kit/ui/view_controller.h"

namespace kit::ui {

class PageViewController;

enum class PageViewControllerTransitionStyle { PageCurl = 0, Scroll = 1 };
enum class PageViewControllerNavigationOrientation { Horizontal = 0, Vertical = 1 };
enum class PageViewControllerSpineLocation { None = 0, Min = 1, Mid = 2, Max = 3 };
enum class PageViewControllerNavigationDirection { Forward = 0, Reverse = 1 };

// Gives the pages on either side of a shown one; nullptr: there is none.
class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual std::shared_ptr<ViewController> pageViewControllerViewControllerBeforeViewController(
        PageViewController&, const std::shared_ptr<ViewController>& shown) = 0;
    virtual std::shared_ptr<ViewController> pageViewControllerViewControllerAfterViewController(
        PageViewController&, const std::shared_ptr<ViewController>& shown) = 0;
};

// Notices answer whether they were handled.
class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    virtual bool pageViewControllerWillTransitionToViewControllers(PageViewController&, const std::vector<std::shared_ptr<ViewController>>&)
    {
        return false;
    }
    virtual bool pageViewControllerDidFinishAnimating(PageViewController&, bool /*finished*/,
        const std::vector<std::shared_ptr<ViewController>>& /*previous*/, bool /*completed*/)
    {
        return false;
    }
};

// A container that shows one page (a child controller) at a time and turns to its neighbours
// as the user swipes. Headless: a swipe asks the data source for the neighbour and, when there
// is one, starts a turn that lasts until completeTransition() (the end of the turn's
// animation, which a test drives). A swipe during a turn asks for the neighbour of the page
// being turned to; when there is one, the running turn ends, completed, and the new one starts. Pages set by the program are shown at once, without a turn.
class PageViewController : public ViewController {
public:
    static std::shared_ptr<PageViewController> create(PageViewControllerTransitionStyle style,
        PageViewControllerNavigationOrientation orientation, PageViewControllerSpineLocation spine);

    std::string className() const override { return "PageViewController"; }

    PageViewControllerTransitionStyle transitionStyle() const { return m_style; }
    PageViewControllerNavigationOrientation navigationOrientation() const { return m_orientation; }
    PageViewControllerSpineLocation spineLocation() const { return m_spine; }

    std::shared_ptr<PageViewControllerDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<PageViewControllerDataSource> dataSource) { m_dataSource = std::move(dataSource); }
    std::shared_ptr<PageViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<PageViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // The page shown (one, in this container).
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_shown; }
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
        PageViewControllerNavigationDirection direction, bool animated, std::function<void(bool)> completion = {});

    // The user's finger. False when no turn starts (no neighbour, or nothing shown).
    bool swipeForward();
    bool swipeBack();
    bool isTransitioning() const { return m_pending != nullptr; }
    // The running turn ends: completed shows the neighbour, otherwise the shown page stays.
    // False when no turn runs.
    bool completeTransition(bool completed = true);

private:
    bool swipe(bool forward);
    void show(const std::shared_ptr<ViewController>& page);

    PageViewControllerTransitionStyle m_style { PageViewControllerTransitionStyle::PageCurl };
    PageViewControllerNavigationOrientation m_orientation { PageViewControllerNavigationOrientation::Horizontal };
    PageViewControllerSpineLocation m_spine { PageViewControllerSpineLocation::Min };
    std::weak_ptr<PageViewControllerDataSource> m_dataSource;
    std::weak_ptr<PageViewControllerDelegate> m_delegate;
    std::vector<std::shared_ptr<ViewController>> m_shown;
    std::shared_ptr<ViewController> m_pending; // the neighbour of the running turn
};

}
