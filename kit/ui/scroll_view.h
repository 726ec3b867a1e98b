#pragma once

#include <functional>
#include <memory>

#include "kit/foundation/observable_property.h"
#include "kit/ui/view.h"

namespace kit::ui {

class PanGestureRecognizer;
class ScrollView;

// Notices answer whether they were handled.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual bool scrollViewDidScroll(ScrollView&) { return false; }
    virtual bool scrollViewWillBeginDragging(ScrollView&) { return false; }
    virtual bool scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) { return false; }
    virtual bool scrollViewWillBeginDecelerating(ScrollView&) { return false; }
    virtual bool scrollViewDidEndDecelerating(ScrollView&) { return false; }
    virtual bool scrollViewDidEndScrollingAnimation(ScrollView&) { return false; }
    virtual bool scrollViewDidZoom(ScrollView&) { return false; }
    // The view that zooming scales; nullptr (the default) leaves the scroll view unzoomable.
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
};

// A view whose bounds' origin is the content offset. Headless scrolling: a drag moves the
// offset as the finger moves (no axis lock when driven to an offset), a release beyond the
// content's edges bounces back on a later turn of the run loop, and an animated change of
// offset applies at once and reports its end after the animation's duration on the run
// loop's clock. Observers of the offset and the content size are told every set, with the
// old and the new value.
class ScrollView : public View {
public:
    static constexpr double kScrollAnimationDuration = 0.3;

    static std::shared_ptr<ScrollView> create(Rect frame = {}) { return makeView<ScrollView>(frame); }

    std::string className() const override { return "ScrollView"; }
    void initWithFrame(Rect frame) override;

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return m_contentSize.get(); }
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(EdgeInsets inset);
    // What of the content is on screen at once: the bounds' size.
    Size visibleSize() const { return bounds().size; }
    // The range the offset settles into after a drag: from (−left, −top) to the content's far
    // edges (with the insets) less the visible size, never below the start.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isDragging() const { return m_dragging; }
    bool isTracking() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    // Also enables or disables the pan recogniser, so that a disabled view never takes a pan.
    void setScrollEnabled(bool enabled);
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool bounce) { m_alwaysBounceVertical = bounce; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool bounce) { m_alwaysBounceHorizontal = bounce; }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontalIndicator; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_showsHorizontalIndicator = shows; }
    bool showsVerticalScrollIndicator() const { return m_showsVerticalIndicator; }
    void setShowsVerticalScrollIndicator(bool shows) { m_showsVerticalIndicator = shows; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool scrolls) { m_scrollsToTop = scrolls; }

    double zoomScale() const { return m_zoomScale; }
    // Kept between the minimum and the maximum. The delegate's zooming view takes its size at
    // scale 1 times the scale, and the content size follows it; the delegate is told.
    void setZoomScale(double scale, bool animated = false);
    // The user's pinch: the zoom becomes `factor` times what it is, as setZoomScale. Nothing
    // happens when the delegate names no zooming view.
    bool pinch(double factor);
    double minimumZoomScale() const { return m_minimumZoomScale; }
    void setMinimumZoomScale(double scale) { m_minimumZoomScale = scale; }
    double maximumZoomScale() const { return m_maximumZoomScale; }
    void setMaximumZoomScale(double scale) { m_maximumZoomScale = scale; }

    std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // The recogniser of the finger that scrolls; others can require it to fail.
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return m_pan; }

    [[nodiscard]] ObservationToken observeContentOffset(std::function<void(Point oldOffset, Point newOffset)> onChange);
    [[nodiscard]] ObservationToken observeContentSize(std::function<void(Size oldSize, Size newSize)> onChange);
    // Told when a finger starts (true) and stops (false) dragging, before the delegate. A
    // release moves nothing by itself, so whoever judges a pull at the moment of letting go
    // watches this.
    [[nodiscard]] ObservationToken observeDragging(std::function<void(bool dragging)> onChange);

    // The user's finger, as the pan recogniser or a test drives it: touch down and start
    // dragging, move the content to `offset`, let go. A release with `decelerate` (a flick)
    // or beyond the content's edges keeps moving until a later turn of the run loop.
    // beginDragging() answers false when scrolling is disabled.
    bool beginDragging();
    void dragTo(Point offset);
    void endDragging(bool decelerate = false);

protected:
    // Told after every change of the offset, before observers and the delegate.
    virtual void contentOffsetDidChange() { }

private:
    void handlePan(PanGestureRecognizer& pan);
    void settle();

    ObservableProperty<Point> m_offsetChanges; // mirrors the bounds' origin for observers
    ObservableProperty<Size> m_contentSize;
    ObservableProperty<bool> m_draggingChanges;
    EdgeInsets m_contentInset;
    std::weak_ptr<ScrollViewDelegate> m_delegate;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    Point m_dragStartOffset;
    bool m_dragging { false };
    bool m_decelerating { false };
    unsigned long long m_settleGeneration { 0 };
    bool m_scrollEnabled { true };
    bool m_bounces { true };
    bool m_alwaysBounceVertical { false };
    bool m_alwaysBounceHorizontal { false };
    bool m_showsHorizontalIndicator { true };
    bool m_showsVerticalIndicator { true };
    bool m_scrollsToTop { true };
    double m_zoomScale { 1 };
    double m_minimumZoomScale { 1 };
    double m_maximumZoomScale { 1 };
};

}
