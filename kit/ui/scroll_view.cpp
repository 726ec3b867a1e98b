/*
 * Scrolls without rendering: the content offset is the bounds' origin, moved directly by drags or
 * setContentOffset and pulled back into range by settle() on a later run-loop turn. The pan
 * recogniser feeds handlePan, which turns its translation into beginDragging, dragTo and
 * endDragging. A settle generation counter voids pending settles when a new drag or release
 * happens. Zooming resizes the delegate's zooming view and the content size together.
 */
#include "kit/ui/scroll_view.h"

#include <algorithm>

#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/ui_thread.h"

namespace kit::ui {

void ScrollView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    // Clipping hides content lying outside the visible rectangle.
    setClipsToBounds(true);
    m_pan = PanGestureRecognizer::create();
    // Captured weakly because the view owns the recogniser that holds this handler, so a strong
    // capture would form a cycle.
    std::weak_ptr<ScrollView> weakSelf = sharedAs<ScrollView>();
    m_pan->addHandler([weakSelf](const std::shared_ptr<GestureRecognizer>& recognizer) {
        if (auto self = weakSelf.lock())
            self->handlePan(static_cast<PanGestureRecognizer&>(*recognizer));
    });
    addGestureRecognizer(m_pan);
}

void ScrollView::setContentOffset(Point offset, bool animated)
{
    assertMainThread();
    auto self = sharedAs<ScrollView>(); // observers and the delegate may drop the last owner
    // Compared before the bounds move; only a real move schedules the end-of-animation notice.
    bool moved = offset != contentOffset();
    setBounds(Rect(offset, bounds().size));
    // The order is the subclass hook first, then the observers, then the delegate.
    contentOffsetDidChange();
    m_offsetChanges.set(offset);
    if (auto d = delegate())
        d->scrollViewDidScroll(*this);
    if (animated && moved) {
        std::weak_ptr<ScrollView> weakSelf = self;
        // The offset has already changed. The end notice follows kScrollAnimationDuration (0.3)
        // later on the run loop, and a destroyed view skips it.
        runLater([weakSelf] {
            if (auto scroll = weakSelf.lock()) {
                if (auto d = scroll->delegate())
                    d->scrollViewDidEndScrollingAnimation(*scroll);
            }
        }, kScrollAnimationDuration);
    }
}

void ScrollView::setScrollEnabled(bool enabled)
{
    m_scrollEnabled = enabled;
    // m_pan is created in initWithFrame, so this needs initialisation to have run.
    m_pan->setEnabled(enabled);
}

void ScrollView::setContentSize(Size size)
{
    m_contentSize.set(size);
}

void ScrollView::setContentInset(EdgeInsets inset)
{
    m_contentInset = inset;
}

Point ScrollView::minimumContentOffset() const
{
    return { -m_contentInset.left, -m_contentInset.top };
}

Point ScrollView::maximumContentOffset() const
{
    // Example: content 1000 tall, visible 400, insets top 20 and bottom 30 give a y range of −20
    // to 630. Content 300 tall gives 300 + 30 − 400 = −70, which is lifted to −20.
    Size content = contentSize();
    Size visible = visibleSize();
    Point minimum = minimumContentOffset();
    return { std::max(minimum.x, content.width + m_contentInset.right - visible.width),
        std::max(minimum.y, content.height + m_contentInset.bottom - visible.height) };
}

void ScrollView::setZoomScale(double scale, bool)
{
    // The upper bound is max(minimum, maximum), so an inverted pair clamps to the minimum instead
    // of breaking std::clamp's precondition. With minimum 1 and maximum 4, a request of 6 becomes
    // 4.
    scale = std::clamp(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    auto d = delegate();
    // The view's size is divided by the old scale to get its size at scale 1; this is skipped when
    // the old scale is not positive. Example: 200 wide at scale 2, new scale 3 → 300 wide.
    if (auto zoomed = d ? d->viewForZoomingInScrollView(*this) : nullptr; zoomed && m_zoomScale > 0) {
        Rect frame = zoomed->frame();
        frame.size = { frame.width() / m_zoomScale * scale, frame.height() / m_zoomScale * scale };
        zoomed->setFrame(frame);
        setContentSize(frame.size);
    }
    m_zoomScale = scale;
    if (d)
        d->scrollViewDidZoom(*this);
}

bool ScrollView::pinch(double factor)
{
    auto d = delegate();
    // Without a zooming view the scale is left unchanged and the pinch reports false.
    if (!d || !d->viewForZoomingInScrollView(*this))
        return false;
    setZoomScale(m_zoomScale * factor);
    return true;
}

ObservationToken ScrollView::observeContentOffset(std::function<void(Point, Point)> onChange)
{
    return m_offsetChanges.observe(std::move(onChange));
}

ObservationToken ScrollView::observeDragging(std::function<void(bool)> onChange)
{
    // The old value is dropped; the callback receives only the new dragging state.
    return m_draggingChanges.observe([onChange = std::move(onChange)](bool, bool dragging) { onChange(dragging); });
}

ObservationToken ScrollView::observeContentSize(std::function<void(Size, Size)> onChange)
{
    return m_contentSize.observe(std::move(onChange));
}

bool ScrollView::beginDragging()
{
    assertMainThread();
    if (!m_scrollEnabled)
        return false;
    auto self = sharedAs<ScrollView>();
    // Bumping the generation makes a settle scheduled by an earlier release find a mismatch and do
    // nothing.
    ++m_settleGeneration; // a finger stops any movement in progress
    m_decelerating = false;
    m_dragging = true;
    m_dragStartOffset = contentOffset();
    m_draggingChanges.set(true);
    if (auto d = delegate())
        d->scrollViewWillBeginDragging(*this);
    return true;
}

void ScrollView::dragTo(Point offset)
{
    if (!m_dragging)
        return;
    setContentOffset(offset);
}

void ScrollView::endDragging(bool decelerate)
{
    if (!m_dragging)
        return;
    auto self = sharedAs<ScrollView>();
    m_dragging = false;
    m_draggingChanges.set(false);
    Point offset = contentOffset();
    Point minimum = minimumContentOffset();
    Point maximum = maximumContentOffset();
    // A release outside the range forces a deceleration, which is how the offset bounces back.
    bool outside = offset.x < minimum.x || offset.y < minimum.y || offset.x > maximum.x || offset.y > maximum.y;
    bool willDecelerate = decelerate || outside;
    if (auto d = delegate())
        d->scrollViewDidEndDragging(*this, willDecelerate);
    // m_dragging is read again because the delegate's did-end-dragging call may have started a new
    // drag, which now owns the offset.
    if (!willDecelerate || m_dragging)
        return;
    m_decelerating = true;
    if (auto d = delegate())
        d->scrollViewWillBeginDecelerating(*this);
    // Only the most recently scheduled settle runs; any later beginDragging or decelerating
    // release raises the counter past it.
    unsigned long long generation = ++m_settleGeneration;
    std::weak_ptr<ScrollView> weakSelf = self;
    runLater([weakSelf, generation] {
        auto scroll = weakSelf.lock();
        if (scroll && scroll->m_settleGeneration == generation)
            scroll->settle();
    });
}

void ScrollView::settle()
{
    auto self = sharedAs<ScrollView>();
    // The range is read now: the delegate may have changed the insets when the drag ended.
    Point minimum = minimumContentOffset();
    Point maximum = maximumContentOffset();
    Point offset = contentOffset();
    // Example: offset y 700 with range −20 to 630 settles at 630. Within range nothing moves, yet
    // deceleration still ends and the delegate is told.
    Point settled { std::clamp(offset.x, minimum.x, maximum.x), std::clamp(offset.y, minimum.y, maximum.y) };
    if (settled != offset)
        setContentOffset(settled);
    m_decelerating = false;
    if (auto d = delegate())
        d->scrollViewDidEndDecelerating(*this);
}

void ScrollView::handlePan(PanGestureRecognizer& pan)
{
    switch (pan.state()) {
    case GestureState::Began:
        if (!beginDragging())
            return;
        // Began falls through so the first movement is applied at once.
        [[fallthrough]];
    case GestureState::Changed: {
        Point translation = pan.translationInView(sharedAs<View>());
        Size content = contentSize();
        Size visible = visibleSize();
        // An axis moves only when the content overflows it or bouncing on it is forced. Otherwise
        // the translation on that axis is ignored.
        bool horizontal = content.width > visible.width || m_alwaysBounceHorizontal;
        bool vertical = content.height > visible.height || m_alwaysBounceVertical;
        // Rebuilt from the start offset at every change, treating the translation as movement
        // since the drag began.
        Point offset = m_dragStartOffset;
        if (horizontal)
            offset.x -= translation.x;
        if (vertical)
            offset.y -= translation.y;
        dragTo(offset);
        break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled:
        // Both end states release without a flick, so only an overscroll leads to a settle.
        endDragging(false);
        break;
    default:
        break;
    }
}

}
