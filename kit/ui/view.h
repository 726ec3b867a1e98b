#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/ui/color.h"
#include "kit/ui/responder.h"
#include "kit/ui/transform.h"

namespace kit::ui {

class GestureRecognizer;
class Image;
class LayoutConstraint;
class ViewController;
class Window;

// What a view's layer carries beside the view's own properties.
struct Layer {
    double cornerRadius { 0 };
    double borderWidth { 0 };
    Color borderColor { Color::black() };
    bool masksToBounds { false };
    Transform3D transform;
};

// A rectangle in a tree of views. Headless: every property is plain state that tests read;
// nothing is drawn. Views are made with create() (or makeView<T>() for subclasses), which
// calls the virtual initWithFrame() once the object is owned by a shared_ptr, so that a
// subclass can build its subviews there. Subviews are owned; the superview and the owning
// controller are weak.
class View : public Responder {
public:
    static std::shared_ptr<View> create(Rect frame = {});
    View() = default; // use create() or makeView<T>()
    ~View() override;

    std::string className() const override { return "View"; }

    // Called once, right after construction.
    virtual void initWithFrame(Rect frame);
    // Called by a layout factory once the view's tree, outlets and actions are in place.
    virtual void awakeFromNib() { }

    // Geometry. The frame is in the superview's coordinates; bounds' origin is the view's own.
    Rect frame() const { return m_frame; }
    virtual void setFrame(Rect frame);
    Rect bounds() const { return Rect({ m_boundsOrigin, m_frame.size }); }
    void setBounds(Rect bounds);
    Point center() const { return { m_frame.midX(), m_frame.midY() }; }
    void setCenter(Point center);
    AffineTransform transform() const { return m_transform; }
    void setTransform(AffineTransform transform);
    Layer& layer() { return m_layer; }
    const Layer& layer() const { return m_layer; }

    // Identity and look.
    long long tag() const { return m_tag; }
    void setTag(long long tag) { m_tag = tag; }
    // This view or the first of its descendants (depth first, in subview order) with the tag.
    std::shared_ptr<View> viewWithTag(long long tag);
    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool hidden) { m_hidden = hidden; }
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    std::optional<Color> backgroundColor() const { return m_backgroundColor; }
    virtual void setBackgroundColor(std::optional<Color> color);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    bool clipsToBounds() const { return m_layer.masksToBounds; }
    void setClipsToBounds(bool clips) { m_layer.masksToBounds = clips; }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    // Hidden or transparent itself or through an ancestor.
    bool isEffectivelyVisible() const;

    // The tree.
    std::shared_ptr<View> superview() const { return m_superview.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    // Adds on top; a view that had another superview leaves it first.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    bool isDescendantOf(const View& ancestor) const;
    // Converts between this view's coordinates and another's in the same tree (nullptr: the
    // root of the tree, the window).
    Point convertPoint(Point point, const std::shared_ptr<View>& to) const;
    Rect convertRect(Rect rect, const std::shared_ptr<View>& to) const;
    // The window this view is in, if any.
    std::shared_ptr<Window> window() const;

    // Hooks of the tree, called before and after a move (nullptr = leaving).
    virtual void willMoveToSuperview(const std::shared_ptr<View>&) { }
    virtual void didMoveToSuperview() { }
    virtual void didAddSubview(const std::shared_ptr<View>&) { }
    virtual void willRemoveSubview(const std::shared_ptr<View>&) { }

    // Layout. setNeedsLayout marks; layoutIfNeeded lays out marked views of this subtree,
    // parents before children. The default layoutSubviews resolves the view's constraints.
    void setNeedsLayout() { m_needsLayout = true; }
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Constraints this view holds, resolved in its layoutSubviews (see layout_constraint.h).
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return m_constraints; }
    bool translatesAutoresizingMaskIntoConstraints() const { return m_translatesAutoresizingMask; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool on) { m_translatesAutoresizingMask = on; }

    // Drawing is recorded by subclasses that draw; setNeedsDisplay marks, displayIfNeeded runs draw().
    void setNeedsDisplay() { m_needsDisplay = true; }
    bool needsDisplay() const { return m_needsDisplay; }
    void displayIfNeeded();
    virtual void draw(Rect) { }
    // An image of the view's size at the screen's scale (headless: no pixels drawn).
    std::shared_ptr<Image> snapshotImage() const;

    // The deepest view that takes a touch at `point` (in this view's coordinates): none when
    // this view is hidden, transparent (alpha 0.01 or less), takes no touches or does not
    // contain the point; else the front-most subview that takes it, or this view itself.
    virtual std::shared_ptr<View> hitTest(Point point);
    bool pointInside(Point point) const;

    // Touches delivered by a test driver; by default passed up the responder chain.
    virtual void touchesBegan(Point location);
    virtual void touchesEnded(Point location);

    // Gesture recognisers attached to this view; the view owns them (see gesture_recognizer.h).
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_gestureRecognizers; }

    // Resigns the first responder when it is this view or one of its descendants.
    bool endEditing(bool force);

    // The controller whose view this is.
    std::shared_ptr<ViewController> owningController() const { return m_owningController.lock(); }
    void setOwningController(const std::weak_ptr<ViewController>& controller) { m_owningController = controller; }
    std::shared_ptr<Responder> nextResponder() const override;

    const std::string& accessibilityIdentifier() const { return m_accessibilityIdentifier; }
    void setAccessibilityIdentifier(std::string identifier) { m_accessibilityIdentifier = std::move(identifier); }
    const std::string& accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(std::string label) { m_accessibilityLabel = std::move(label); }
    unsigned long long accessibilityTraits() const { return m_accessibilityTraits; }
    void setAccessibilityTraits(unsigned long long traits) { m_accessibilityTraits = traits; }

protected:
    enum class SlotPlace { Front, Back };
    // Puts `view` (or nothing) in one of this view's named places (a header, a background,
    // an accessory), taking the place's old view out of the tree. The view is added as a
    // subview unless `place` is nullopt (a view that is shown only at times).
    void setSlotView(std::shared_ptr<View>& slot, std::shared_ptr<View> view, std::optional<SlotPlace> place);

private:
    void detachFromSuperview();
    // Where this view's bounds origin lies in its root's coordinates.
    Point originInRoot() const;
    void resolveConstraints();

    Rect m_frame;
    Point m_boundsOrigin;
    AffineTransform m_transform;
    Layer m_layer;
    long long m_tag { 0 };
    bool m_hidden { false };
    double m_alpha { 1 };
    std::optional<Color> m_backgroundColor;
    bool m_opaque { true };
    bool m_userInteractionEnabled { true };
    bool m_needsLayout { true };
    bool m_needsDisplay { true };
    bool m_translatesAutoresizingMask { true };
    std::weak_ptr<View> m_superview;
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::shared_ptr<LayoutConstraint>> m_constraints;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gestureRecognizers;
    std::weak_ptr<ViewController> m_owningController;
    std::string m_accessibilityIdentifier;
    std::string m_accessibilityLabel;
    unsigned long long m_accessibilityTraits { 0 };
};

// Makes a view of class T (a View subclass with a default constructor) and runs its
// initWithFrame().
template<typename T>
std::shared_ptr<T> makeView(Rect frame = {})
{
    auto view = std::make_shared<T>();
    view->initWithFrame(frame);
    return view;
}

}
