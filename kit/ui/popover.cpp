/*
 * Positions a content controller's view as a popover inside the window of an anchor view, and
 * tracks every visible popover in a process-wide list that keeps them alive. presentFromRect()
 * records the anchor and arrow directions, joins the list once, and calls place(). place()
 * computes the frame, clamps it into the window, and adds the content view with appearance calls.
 * Resizing or swapping content while visible calls place() again. dismiss() reverses all this, and
 * tapOutside() does so after asking the delegate.
 */
#include "kit/ui/popover.h"

#include <algorithm>

#include "kit/ui/ui_thread.h"
#include "kit/ui/window.h"

namespace kit::ui {

namespace {

std::vector<std::shared_ptr<Popover>>& shown()
{
    // The heap list is never destroyed, so it stays usable during static destruction at exit.
    static auto* list = new std::vector<std::shared_ptr<Popover>>();
    return *list;
}

}

std::shared_ptr<Popover> Popover::create(const std::shared_ptr<ViewController>& content)
{
    auto popover = std::make_shared<Popover>();
    popover->m_content = content;
    return popover;
}

void Popover::setContentViewController(const std::shared_ptr<ViewController>& content, bool)
{
    // The same content causes no appearance calls and no placement.
    if (content == m_content)
        return;
    auto old = m_content;
    bool visible = m_visible;
    // The old content hears disappear calls only while the popover is visible.
    if (visible && old) {
        old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded())
            old->viewIfLoaded()->removeFromSuperview();
        old->endAppearanceTransition();
    }
    m_content = content;
    if (visible)
        place();
}

Size Popover::popoverContentSize() const
{
    // Size order: the explicit size, then the content's preferred size if both sides are positive,
    // else 320 by 480. For example, a preferred size of 0 by 200 gives 320 by 480.
    if (m_size)
        return *m_size;
    if (m_content) {
        Size preferred = m_content->preferredContentSize();
        if (preferred.width > 0 && preferred.height > 0)
            return preferred;
    }
    return { 320, 480 };
}

void Popover::setPopoverContentSize(Size size, bool)
{
    m_size = size;
    if (m_visible)
        place();
}

void Popover::presentFromRect(Rect rect, const std::shared_ptr<View>& view, unsigned permittedArrowDirections, bool)
{
    assertMainThread();
    // Without an anchor view or content, nothing is recorded and the popover stays as it was.
    if (!view || !m_content)
        return;
    m_rect = rect;
    m_view = view;
    m_arrows = permittedArrowDirections;
    // Presenting again while visible moves the popover without adding it to the list twice.
    if (!m_visible) {
        m_visible = true;
        shown().push_back(sharedAs<Popover>());
    }
    place();
}

void Popover::place()
{
    auto view = m_view.lock();
    // m_view is weak; if the anchor is gone, the frame stays unchanged.
    if (!view || !m_content)
        return;
    Size size = popoverContentSize();
    Rect anchor = view->convertRect(m_rect, nullptr);
    Point origin;
    // Up wins, and is also used when no direction is given. Anchor (100, 100, 40, 20) with size
    // 320 by 480 gives origin (-40, 120), and the clamp below turns x into 0.
    if (m_arrows & PopoverArrowDirection::Up || m_arrows == 0)
        origin = { anchor.midX() - size.width / 2, anchor.maxY() };
    else if (m_arrows & PopoverArrowDirection::Down)
        origin = { anchor.midX() - size.width / 2, anchor.minY() - size.height };
    else if (m_arrows & PopoverArrowDirection::Left)
        origin = { anchor.maxX(), anchor.midY() - size.height / 2 };
    else
        origin = { anchor.minX() - size.width, anchor.midY() - size.height / 2 };
    auto window = view->window();
    if (window) {
        Rect bounds = window->bounds();
        // The upper bound is floored at 0, so a popover larger than the window pins to the
        // top-left corner and std::clamp never gets a high bound below its low one.
        origin.x = std::clamp(origin.x, 0.0, std::max(0.0, bounds.width() - size.width));
        origin.y = std::clamp(origin.y, 0.0, std::max(0.0, bounds.height() - size.height));
    }
    m_frame = Rect(origin, size);

    auto content = m_content;
    auto contentView = content->view();
    contentView->setFrame(m_frame);
    // Already in this window: only the frame changes, with no appearance calls.
    if (contentView->superview() && contentView->window() == window)
        return;
    // Appearance calls go out only for an existing, unhidden window; without a window the view is
    // not added at all.
    bool appears = window && !window->isHidden();
    if (appears)
        content->beginAppearanceTransition(true, false);
    if (window)
        window->addSubview(contentView);
    if (appears)
        content->endAppearanceTransition();
}

void Popover::dismiss(bool animated)
{
    assertMainThread();
    if (!m_visible)
        return;
    auto self = sharedAs<Popover>(); // the shown list may hold the last reference
    // Cleared first, so a dismiss reached again from the appearance calls returns at once.
    m_visible = false;
    if (auto content = m_content) {
        content->beginAppearanceTransition(false, animated);
        if (content->isViewLoaded()) {
            // Editing ends before the view leaves the window.
            content->viewIfLoaded()->endEditing(true);
            content->viewIfLoaded()->removeFromSuperview();
        }
        content->endAppearanceTransition();
    }
    auto& list = shown();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
}

bool Popover::tapOutside()
{
    if (!m_visible)
        return false;
    auto self = sharedAs<Popover>();
    auto popoverDelegate = delegate();
    // An empty answer allows dismissal; only an explicit false keeps the popover shown.
    if (popoverDelegate && !popoverDelegate->popoverShouldDismiss(*this).value_or(true))
        return false;
    dismiss(true);
    if (popoverDelegate)
        popoverDelegate->popoverDidDismiss(*this);
    return true;
}

std::vector<std::shared_ptr<Popover>> Popover::visiblePopovers()
{
    // Returns a copy, so dismissing popovers while looping over it leaves the caller's list
    // unchanged.
    return shown();
}

}
