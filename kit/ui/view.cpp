/*
 * Keeps a tree of views in which each view owns its subviews and holds only weak links to its
 * superview and owning controller. Setters for frame, transform, alpha and background colour
 * report the old and new values to an animation capture when one is active. Coordinates go up the
 * tree by adding frame origins and subtracting bounds origins. A layout pass marks and lays out
 * views parent first, turning each view's constraints into frames for itself and its direct
 * subviews. Hit testing searches front to back, and touches and editing follow the responder
 * chain, which goes to the owning controller before the superview.
 */
#include "kit/ui/view.h"

#include <algorithm>
#include <cstdint>

#include "kit/ui/animation.h"
#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/image.h"
#include "kit/ui/layout_constraint.h"
#include "kit/ui/screen.h"
#include "kit/ui/ui_thread.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"

namespace kit::ui {

std::shared_ptr<View> View::create(Rect frame)
{
    return makeView<View>(frame);
}

View::~View()
{
    // Subviews outliving this view must not see a dangling superview.
    for (auto& subview : m_subviews)
        subview->m_superview.reset();
}

void View::initWithFrame(Rect frame)
{
    m_frame = frame;
}

void View::setFrame(Rect frame)
{
    // Inside an animation block the old and new frames are recorded before the stored value
    // changes. Only a change of size marks layout; a pure move leaves the mark as it was.
    if (detail::capturingAnimation())
        detail::noteAnimatedChange(*this, "frame", m_frame, frame);
    if (frame.size != m_frame.size)
        m_needsLayout = true;
    m_frame = frame;
}

void View::setTransform(AffineTransform transform)
{
    if (detail::capturingAnimation())
        detail::noteAnimatedChange(*this, "transform", m_transform, transform);
    m_transform = transform;
}

void View::setAlpha(double alpha)
{
    if (detail::capturingAnimation())
        detail::noteAnimatedChange(*this, "alpha", m_alpha, alpha);
    m_alpha = alpha;
}

void View::setBackgroundColor(std::optional<Color> color)
{
    if (detail::capturingAnimation())
        detail::noteAnimatedChange(*this, "backgroundColor", m_backgroundColor, color);
    m_backgroundColor = color;
}

void View::setBounds(Rect bounds)
{
    // The bounds origin is stored apart from the frame. It shifts what the subviews show (see
    // originInRoot and hitTest) without moving this view.
    m_boundsOrigin = bounds.origin;
    if (bounds.size != m_frame.size) {
        // The centre stays where it is, as it does when the bounds grow or shrink.
        Point c = center();
        // Example: a frame of (0,0,100,100) has its centre at (50,50); new bounds 40×20 give a
        // frame of (30,40,40,20).
        Rect frame({ c.x - bounds.width() / 2, c.y - bounds.height() / 2 }, bounds.size);
        setFrame(frame);
    }
}

void View::setCenter(Point center)
{
    // The change is recorded under "frame" like setFrame, but only the origin is assigned, so the
    // layout mark is untouched. Example: a 100×60 frame centred at (200,100) gets origin (150,70).
    Rect moved({ center.x - m_frame.width() / 2, center.y - m_frame.height() / 2 }, m_frame.size);
    if (detail::capturingAnimation())
        detail::noteAnimatedChange(*this, "frame", m_frame, moved);
    m_frame.origin = moved.origin;
}

std::shared_ptr<View> View::viewWithTag(long long tag)
{
    // The default tag is 0, so a search for 0 returns the first view in this order that still has
    // the default tag.
    if (m_tag == tag)
        return sharedAs<View>();
    for (auto& subview : m_subviews) {
        if (auto found = subview->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

bool View::isEffectivelyVisible() const
{
    for (auto view = sharedAs<View>(); view; view = view->superview()) {
        // This uses the same 0.01 alpha cutoff as hitTest.
        if (view->m_hidden || view->m_alpha <= 0.01)
            return false;
    }
    return true;
}

void View::detachFromSuperview()
{
    // Cuts the link in both directions and sends only the parent's willRemoveSubview. Callers send
    // willMoveToSuperview and didMoveToSuperview around this call.
    auto parent = m_superview.lock();
    if (!parent)
        return;
    // self keeps this view alive while erase drops the parent's owning pointer.
    auto self = sharedAs<View>();
    parent->willRemoveSubview(self);
    auto& siblings = parent->m_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    m_superview.reset();
}

void View::addSubview(const std::shared_ptr<View>& view)
{
    insertSubview(view, SIZE_MAX); // the index is clamped after the view left its old place
}

void View::setSlotView(std::shared_ptr<View>& slot, std::shared_ptr<View> view, std::optional<SlotPlace> place)
{
    // The old occupant leaves the tree even when it is the same object as the new view; in that
    // case it is re-added below if a place is given.
    if (slot)
        slot->removeFromSuperview();
    slot = std::move(view);
    // With no place, the view is only kept in the slot and is not added as a subview.
    if (!slot || !place)
        return;
    if (*place == SlotPlace::Back)
        insertSubview(slot, 0);
    else
        addSubview(slot);
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index)
{
    assertMainThread();
    // Refuses null, this view itself and any ancestor of this view, because adding an ancestor
    // would make a cycle in the tree.
    if (!view || view.get() == this || isDescendantOf(*view))
        return;
    auto self = sharedAs<View>();
    auto keep = view; // removing it from its old superview may drop the last other owner
    // A view already under this one is only reordered, with no hooks. A view coming from elsewhere
    // gets willMoveToSuperview before it detaches, and didMoveToSuperview plus this view's
    // didAddSubview after it is inserted.
    bool moving = view->superview() != self;
    if (moving) {
        view->willMoveToSuperview(self);
        view->detachFromSuperview();
    } else {
        m_subviews.erase(std::find(m_subviews.begin(), m_subviews.end(), view)); // a reorder, no hooks
    }
    // The index is clamped after the erase, so it counts siblings without the view. Example:
    // moving A in [A,B,C] to index 3 first leaves [B,C], then clamps to 2 and appends.
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->m_superview = self;
    if (moving) {
        view->didMoveToSuperview();
        didAddSubview(view);
    }
    setNeedsLayout();
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling)
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    // An unknown sibling makes this a plain addSubview, which puts the view on top.
    if (it == m_subviews.end())
        return addSubview(view);
    std::size_t index = static_cast<std::size_t>(it - m_subviews.begin());
    if (view && view->superview().get() == this) {
        auto current = std::find(m_subviews.begin(), m_subviews.end(), view);
        // If the view sits before the sibling in this same list, insertSubview's erase shifts the
        // sibling down by one, so the index is lowered to match. Example: [V,A,B] with V below B
        // gives B at 2, index 1, and the result [A,V,B].
        if (current < it)
            --index;
    }
    insertSubview(view, index);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling)
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    if (it == m_subviews.end())
        return addSubview(view);
    // Adding 1 places the view just after the sibling, which is above it; the same shift applies
    // when the view currently comes before the sibling.
    std::size_t index = static_cast<std::size_t>(it - m_subviews.begin()) + 1;
    if (view && view->superview().get() == this) {
        auto current = std::find(m_subviews.begin(), m_subviews.end(), view);
        if (current < it)
            --index;
    }
    insertSubview(view, index);
}

void View::removeFromSuperview()
{
    assertMainThread();
    auto parent = superview();
    if (!parent)
        return;
    auto self = sharedAs<View>(); // the superview held what may be the last reference
    // Editing is ended with force first, so a first responder inside the leaving subtree gives up
    // its status before it leaves the tree.
    endEditing(true);
    // willMoveToSuperview gets nullptr, then the link is cut, so didMoveToSuperview already sees
    // no superview.
    willMoveToSuperview(nullptr);
    detachFromSuperview();
    didMoveToSuperview();
    parent->setNeedsLayout();
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view)
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (it == m_subviews.end())
        return;
    // Moves the one view to the end of the list, which is front-most for hit testing, and keeps
    // the order of the others. This sends no hooks and sets no layout mark.
    std::rotate(it, it + 1, m_subviews.end());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view)
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (it == m_subviews.end())
        return;
    // Moves the view to index 0, the back, and keeps the order of the others.
    std::rotate(m_subviews.begin(), it, it + 1);
}

bool View::isDescendantOf(const View& ancestor) const
{
    // The walk starts at this view, so a view counts as its own descendant; insertSubview and
    // endEditing rely on this.
    for (auto view = sharedAs<View>(); view; view = view->superview()) {
        if (view.get() == &ancestor)
            return true;
    }
    return false;
}

Point View::originInRoot() const
{
    Point origin;
    // Walks up to the root, adding each frame origin and subtracting each bounds origin. The
    // root's frame origin is left out, and the transform plays no part. Example: a child at frame
    // origin (10,20) in a root whose bounds origin is (0,5) gives (10,15).
    for (auto view = sharedAs<View>(); view; view = view->superview()) {
        origin.x -= view->m_boundsOrigin.x;
        origin.y -= view->m_boundsOrigin.y;
        if (view->superview()) {
            origin.x += view->m_frame.x();
            origin.y += view->m_frame.y();
        }
    }
    return origin;
}

Point View::convertPoint(Point point, const std::shared_ptr<View>& to) const
{
    Point from = originInRoot();
    Point target = to ? to->originInRoot() : Point {};
    // Both views are measured against the root. Example: point (1,1) in the child above, converted
    // to nullptr, gives (11,16).
    return { point.x + from.x - target.x, point.y + from.y - target.y };
}

Rect View::convertRect(Rect rect, const std::shared_ptr<View>& to) const
{
    // Only the origin is converted; the size passes through unchanged because no transform is
    // applied.
    return Rect(convertPoint(rect.origin, to), rect.size);
}

std::shared_ptr<Window> View::window() const
{
    auto view = std::const_pointer_cast<View>(sharedAs<View>());
    while (auto parent = view->superview())
        view = parent;
    // Returns null when the root of the tree is not a Window.
    return std::dynamic_pointer_cast<Window>(view);
}

void View::layoutIfNeeded()
{
    assertMainThread();
    // self keeps this view alive if layoutSubviews removes it from its superview.
    auto self = sharedAs<View>();
    if (m_needsLayout) {
        // The mark is cleared before layoutSubviews, so a mark set during the call stays for a
        // later pass. Subviews whose size changes are marked by setFrame and laid out in the loop
        // below in this same pass.
        m_needsLayout = false;
        layoutSubviews();
    }
    auto children = m_subviews; // layout may change the tree
    for (auto& child : children)
        child->layoutIfNeeded();
}

void View::layoutSubviews()
{
    resolveConstraints();
}

Size View::sizeThatFits(Size) const
{
    // The base class fits to its current size, so sizeToFit on a plain View only re-sets the same
    // frame.
    return m_frame.size;
}

void View::sizeToFit()
{
    Size size = sizeThatFits(m_frame.size);
    setFrame(Rect(m_frame.origin, size));
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint)
{
    if (!constraint)
        return;
    // resolveConstraints acts only on constraints whose first item is this view or one of its
    // direct subviews.
    constraint->setHolder(weakAs<View>());
    m_constraints.push_back(constraint);
    setNeedsLayout();
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint)
{
    // Removing a constraint this view does not hold changes nothing but still marks layout.
    m_constraints.erase(std::remove(m_constraints.begin(), m_constraints.end(), constraint), m_constraints.end());
    setNeedsLayout();
}

namespace {

using Attribute = LayoutConstraint::Attribute;

bool isHorizontal(Attribute a)
{
    // Top, Bottom, CenterY and Height fall to the vertical axis.
    return a == Attribute::Leading || a == Attribute::Trailing || a == Attribute::CenterX || a == Attribute::Width;
}

// An attribute of a reference view in the holder's coordinates.
double referenceValue(const View& holder, const View& reference, Attribute a)
{
    // The holder is read through its bounds at origin zero, so pinning to the holder's Leading
    // yields 0, not its frame x. A sibling is read through its frame, which is already in the
    // holder's coordinates.
    Rect r = &reference == &holder ? Rect({}, holder.bounds().size) : reference.frame();
    switch (a) {
    case Attribute::Leading: return r.minX();
    case Attribute::Trailing: return r.maxX();
    case Attribute::Top: return r.minY();
    case Attribute::Bottom: return r.maxY();
    case Attribute::Width: return r.width();
    case Attribute::Height: return r.height();
    case Attribute::CenterX: return r.midX();
    case Attribute::CenterY: return r.midY();
    }
    return 0;
}

struct Axis {
    // Holds what the constraints said about one axis of one item; an unset member means that slot
    // was not constrained.
    std::optional<double> start, end, middle, length;
};

void place(double& origin, double& length, const Axis& axis)
{
    // A length constraint is taken first, but start and end together override it. Otherwise the
    // origin comes from start, then end, then middle, using the existing length when none was
    // given. Example: end 300 with length 100 gives origin 200; middle 150 with length 100 gives
    // origin 100.
    if (axis.length)
        length = *axis.length;
    if (axis.start && axis.end) {
        origin = *axis.start;
        length = *axis.end - *axis.start;
    } else if (axis.start) {
        origin = *axis.start;
    } else if (axis.end) {
        origin = *axis.end - length;
    } else if (axis.middle) {
        origin = *axis.middle - length / 2;
    }
}

}

void View::resolveConstraints()
{
    // Items in the order their first constraint was added, each placed before the next is
    // computed, so that a view pinned to a sibling sees the sibling already placed.
    std::vector<std::pair<std::shared_ptr<View>, std::vector<LayoutConstraint*>>> items;
    for (auto& constraint : m_constraints) {
        auto first = constraint->firstItem();
        // Constraints whose first item is neither this view nor a direct subview are skipped.
        if (!first || (first.get() != this && first->superview().get() != this))
            continue;
        auto it = std::find_if(items.begin(), items.end(), [&](auto& item) { return item.first == first; });
        if (it == items.end()) {
            items.push_back({ first, {} });
            it = items.end() - 1;
        }
        it->second.push_back(constraint.get());
    }
    for (auto& [item, constraints] : items) {
        Axis horizontal;
        Axis vertical;
        // When several constraints fill the same slot, such as two Leading constraints, the later
        // one wins.
        for (auto* constraint : constraints) {
            Axis& axis = isHorizontal(constraint->firstAttribute()) ? horizontal : vertical;
            double value = constraint->constant();
            // The value is constant + the reference attribute × multiplier. Example: Width tied to
            // the holder's Width with multiplier 0.5 and constant −10, in a holder 400 wide, gives
            // 190.
            if (constraint->hasSecondItem()) {
                auto second = constraint->secondItem();
                // A second item that is gone, or is outside this view and its direct subviews,
                // drops the whole constraint.
                if (!second || (second.get() != this && second->superview().get() != this))
                    continue;
                value += referenceValue(*this, *second, constraint->secondAttribute()) * constraint->multiplier();
            }
            switch (constraint->firstAttribute()) {
            case Attribute::Leading:
            case Attribute::Top: axis.start = value; break;
            case Attribute::Trailing:
            case Attribute::Bottom: axis.end = value; break;
            case Attribute::CenterX:
            case Attribute::CenterY: axis.middle = value; break;
            case Attribute::Width:
            case Attribute::Height: axis.length = value; break;
            }
        }
        Rect frame = item->frame();
        if (item.get() == this) {
            // A view's own constraints can only size it.
            if (horizontal.length)
                frame.size.width = *horizontal.length;
            if (vertical.length)
                frame.size.height = *vertical.length;
        } else {
            // An axis with no constraints keeps its origin and size.
            place(frame.origin.x, frame.size.width, horizontal);
            place(frame.origin.y, frame.size.height, vertical);
        }
        // setFrame marks the item when its size changed, so layoutIfNeeded's loop over subviews
        // then lays it out.
        item->setFrame(frame);
    }
}

void View::displayIfNeeded()
{
    if (!m_needsDisplay)
        return;
    // The mark is cleared before draw, so a setNeedsDisplay made from draw survives to the next
    // call. The mark starts set, so the first call draws.
    m_needsDisplay = false;
    draw(bounds());
}

std::shared_ptr<Image> View::snapshotImage() const
{
    return Image::blank(m_frame.size, Screen::main().scale());
}

bool View::pointInside(Point point) const
{
    // This works in bounds coordinates. Example: bounds origin (0,50) with size 100×100 spans y
    // from 50 to 150.
    return bounds().contains(point);
}

std::shared_ptr<View> View::hitTest(Point point)
{
    if (m_hidden || m_alpha <= 0.01 || !m_userInteractionEnabled || !pointInside(point))
        return nullptr;
    // Subviews are tried in reverse order, so the last one, the front-most, gets the first chance.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        const auto& child = *it;
        Rect frame = child->frame();
        Point origin = child->bounds().origin;
        // The point moves into the child's bounds coordinates: minus the child's frame origin,
        // plus its bounds origin. Example: (30,40) with a child at frame origin (10,10) and bounds
        // origin (0,0) becomes (20,30).
        Point local { point.x - frame.x() + origin.x, point.y - frame.y() + origin.y };
        if (auto hit = child->hitTest(local))
            return hit;
    }
    return sharedAs<View>();
}

void View::touchesBegan(Point location)
{
    // The touch passes only to a next responder that is a View; any other kind of responder stops
    // it here.
    if (auto next = std::dynamic_pointer_cast<View>(nextResponder()))
        next->touchesBegan(location);
}

void View::touchesEnded(Point location)
{
    if (auto next = std::dynamic_pointer_cast<View>(nextResponder()))
        next->touchesEnded(location);
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    // A recognizer already attached here is left as it is. One attached to another view is taken
    // from that view first, so it belongs to at most one view.
    if (!recognizer || std::find(m_gestureRecognizers.begin(), m_gestureRecognizers.end(), recognizer) != m_gestureRecognizers.end())
        return;
    if (auto previous = recognizer->view())
        previous->removeGestureRecognizer(recognizer);
    recognizer->m_view = weakAs<View>();
    m_gestureRecognizers.push_back(recognizer);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    auto it = std::find(m_gestureRecognizers.begin(), m_gestureRecognizers.end(), recognizer);
    if (it == m_gestureRecognizers.end())
        return;
    recognizer->m_view.reset();
    m_gestureRecognizers.erase(it);
}

bool View::endEditing(bool force)
{
    auto responder = Responder::currentFirstResponder();
    auto view = std::dynamic_pointer_cast<View>(responder);
    // Returns true when nothing in this subtree is first responder (including a first responder
    // that is not a View), when it resigns, or when force is set. It returns false only when the
    // responder refuses and force is off.
    if (!view || !view->isDescendantOf(*this))
        return true;
    if (view->resignFirstResponder())
        return true;
    if (!force)
        return false;
    // Forced: drop first-responder status even when the view would refuse.
    view->forceResignFirstResponder();
    return true;
}

std::shared_ptr<Responder> View::nextResponder() const
{
    // The owning controller comes before the superview; the controller's own nextResponder then
    // goes on to the superview.
    if (auto controller = m_owningController.lock())
        return controller;
    return superview();
}

}
