/*
 * Implements a one-page container whose turns run in two steps. swipe() asks the data source for
 * the neighbour and records it as pending, and completeTransition() later shows it or drops it.
 * show() is the only path that swaps the child page: it removes earlier pages' views and parent
 * links before adding the new page. setViewControllers() uses show() to display a page at once,
 * and drops any pending turn without telling the delegate.
 */
#include "kit/ui/page_view_controller.h"

namespace kit::ui {

std::shared_ptr<PageViewController> PageViewController::create(PageViewControllerTransitionStyle style,
    PageViewControllerNavigationOrientation orientation, PageViewControllerSpineLocation spine)
{
    auto controller = makeController<PageViewController>();
    controller->m_style = style;
    controller->m_orientation = orientation;
    controller->m_spine = spine;
    return controller;
}

void PageViewController::show(const std::shared_ptr<ViewController>& page)
{
    // A page shown again keeps its view and parent link.
    for (auto& old : m_shown) {
        if (old == page)
            continue;
        if (auto oldView = old->viewIfLoaded())
            oldView->removeFromSuperview();
        old->removeFromParentViewController();
    }
    m_shown.clear();
    if (!page)
        return;
    m_shown.push_back(page);
    // Skips adding the page as a child when it already belongs to this controller.
    if (page->parentViewController().get() != this)
        addChildViewController(page);
    auto pageView = page->view();
    pageView->setFrame(view()->bounds());
    // The same guard for the view, so it is not added twice.
    if (pageView->superview() != view())
        view()->addSubview(pageView);
}

void PageViewController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
    PageViewControllerNavigationDirection, bool, std::function<void(bool)> completion)
{
    // A running turn is dropped silently, and the delegate gets no finish call.
    m_pending = nullptr;
    // Only the first controller is shown; an empty list leaves no page.
    show(controllers.empty() ? nullptr : controllers.front());
    if (completion)
        completion(true);
}

bool PageViewController::swipeForward()
{
    return swipe(true);
}

bool PageViewController::swipeBack()
{
    return swipe(false);
}

bool PageViewController::swipe(bool forward)
{
    auto source = dataSource();
    if (!source || m_shown.empty())
        return false;
    auto self = sharedAs<PageViewController>(); // the delegate may let go of the turner
    // A swipe during a turn starts from the page being turned to; that turn ends first when
    // the data source gives another page.
    auto from = m_pending ? m_pending : m_shown.front();
    auto neighbour = forward ? source->pageViewControllerViewControllerAfterViewController(*this, from)
                             : source->pageViewControllerViewControllerBeforeViewController(*this, from);
    if (!neighbour)
        return false;
    // The earlier turn ends only after a neighbour is found, so a swipe with no neighbour leaves
    // that turn running.
    if (m_pending)
        completeTransition(true);
    m_pending = neighbour;
    if (auto d = delegate())
        d->pageViewControllerWillTransitionToViewControllers(*this, { neighbour });
    return true;
}

bool PageViewController::completeTransition(bool completed)
{
    if (!m_pending)
        return false;
    auto self = sharedAs<PageViewController>();
    // Copied before show() replaces m_shown, so the delegate receives the pages that were shown
    // before the turn.
    auto previous = m_shown;
    auto neighbour = std::exchange(m_pending, nullptr);
    if (completed)
        show(neighbour);
    // finished is always true here; completed tells whether the page changed.
    if (auto d = delegate())
        d->pageViewControllerDidFinishAnimating(*this, true, previous, completed);
    return true;
}

}
