/*
 * Exercises the view tree: subview ordering and reparenting with their move hooks, depth-first tag
 * lookup, frame, bounds and coordinate conversion, layout of marked views only, constraint layout
 * with editable constants, the responder chain through a view controller, and release of a tree.
 * LoggingView appends each hook it receives to a log shared by every view in a test, so one vector
 * shows the order of calls across the tree. Tests clear that log just before the step they check.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/testing/testing.h"
#include "kit/ui/layout_constraint.h"
#include "kit/ui/text_field.h"
#include "kit/ui/view.h"
#include "kit/ui/view_controller.h"

namespace {

using kit::Rect;
using kit::ui::View;

class UiView : public kit::testing::KitTest { };

// Logs the tree and layout hooks it receives.
class LoggingView : public View {
public:
    std::string name;
    // One log shared by several views keeps their hooks in a single ordered record.
    std::shared_ptr<std::vector<std::string>> log;

    static std::shared_ptr<LoggingView> make(std::string name, std::shared_ptr<std::vector<std::string>> log)
    {
        auto view = kit::ui::makeView<LoggingView>();
        view->name = std::move(name);
        view->log = std::move(log);
        return view;
    }
    void willMoveToSuperview(const std::shared_ptr<View>& to) override
    {
        // The cast requires the new superview to be a LoggingView, as it is wherever these tests
        // move a logging view; a null target, as in removal, is written as nil.
        log->push_back(name + ".willMove(" + (to ? static_cast<LoggingView&>(*to).name : "nil") + ")");
    }
    void didMoveToSuperview() override { log->push_back(name + ".didMove"); }
    void layoutSubviews() override
    {
        // The base implementation runs before the entry is written, so each logged entry follows
        // this view's completed layout pass.
        View::layoutSubviews();
        log->push_back(name + ".layout");
    }
};

// Strips ownership so EXPECT_EQ compares subview lists by identity.
std::vector<View*> raw(const std::vector<std::shared_ptr<View>>& views)
{
    std::vector<View*> out;
    for (auto& v : views)
        out.push_back(v.get());
    return out;
}

TEST_F(UiView, SubviewsKeepOrderAndMoveBetweenSuperviewsWithHooks)
{
    auto log = std::make_shared<std::vector<std::string>>();
    auto a = LoggingView::make("a", log);
    auto b = LoggingView::make("b", log);
    auto x = LoggingView::make("x", log);
    auto y = LoggingView::make("y", log);
    auto z = LoggingView::make("z", log);

    a->addSubview(x);
    a->addSubview(y);
    // Index 0 puts z first, behind x and y; bringSubviewToFront moves it to the end, and
    // insertSubviewBelow puts it just before x again.
    a->insertSubview(z, 0);
    EXPECT_EQ(raw(a->subviews()), (std::vector<View*> { z.get(), x.get(), y.get() }));
    a->bringSubviewToFront(z);
    EXPECT_EQ(raw(a->subviews()), (std::vector<View*> { x.get(), y.get(), z.get() }));
    a->insertSubviewBelow(z, x);
    EXPECT_EQ(raw(a->subviews()), (std::vector<View*> { z.get(), x.get(), y.get() }));

    log->clear();
    // Adding a view that already has a superview takes it out of a first; x receives willMove with
    // its new superview, then didMove.
    b->addSubview(x); // moves: leaves a
    EXPECT_EQ(*log, (std::vector<std::string> { "x.willMove(b)", "x.didMove" }));
    EXPECT_EQ(x->superview(), b);
    EXPECT_EQ(raw(a->subviews()), (std::vector<View*> { z.get(), y.get() }));

    log->clear();
    // Removal sends willMove with no target before didMove.
    y->removeFromSuperview();
    EXPECT_EQ(*log, (std::vector<std::string> { "y.willMove(nil)", "y.didMove" }));
    EXPECT_EQ(y->superview(), nullptr);

    // A view cannot become its own ancestor's subview.
    x->addSubview(b);
    // b is already x's superview, so the call would form a cycle; it is ignored and b still has no
    // superview.
    EXPECT_EQ(b->superview(), nullptr);
}

TEST_F(UiView, ViewWithTagSearchesDepthFirstFromItself)
{
    auto root = View::create();
    auto first = View::create();
    auto deep = View::create();
    auto second = View::create();
    root->addSubview(first);
    first->addSubview(deep);
    root->addSubview(second);
    deep->setTag(7);
    second->setTag(7);
    first->setTag(3);
    // The search checks a view before its subviews and finishes one subtree before the next
    // sibling, so deep under first is found before the shallower second; root matches 0 because
    // its tag was never set.
    EXPECT_EQ(root->viewWithTag(7), deep);
    EXPECT_EQ(root->viewWithTag(3), first);
    EXPECT_EQ(root->viewWithTag(0), root);
    EXPECT_EQ(root->viewWithTag(99), nullptr);
}

TEST_F(UiView, FrameBoundsCenterAndConversionAgree)
{
    auto root = View::create(Rect(0, 0, 1024, 768));
    auto panel = View::create(Rect(100, 50, 400, 300));
    auto child = View::create(Rect(10, 20, 30, 40));
    root->addSubview(panel);
    panel->addSubview(child);

    // bounds is the frame's size at origin zero, and center is the frame's midpoint: 10 + 30 / 2 =
    // 25 and 20 + 40 / 2 = 40.
    EXPECT_EQ(child->bounds(), Rect(0, 0, 30, 40));
    EXPECT_EQ(child->center(), (kit::Point { 25, 40 }));
    child->setCenter({ 50, 50 });
    // Setting center moves only the origin: 50 - 15 = 35 and 50 - 20 = 30.
    EXPECT_EQ(child->frame(), Rect(35, 30, 30, 40));
    // A null target means window coordinates: the child's origin plus the panel's, 35 + 100 = 135
    // and 30 + 50 = 80; converting that point from root into the child lands on the child's
    // origin.
    EXPECT_EQ(child->convertRect(child->bounds(), nullptr), Rect(135, 80, 30, 40));
    EXPECT_EQ(root->convertRect(Rect(135, 80, 1, 1), child), Rect(0, 0, 1, 1));
    panel->setBounds(Rect(0, 10, 400, 300)); // scrolled by 10
    // A bounds origin of y 10 shifts the panel's contents up by 10, so the child's window y drops
    // from 80 to 70.
    EXPECT_EQ(child->convertPoint({ 0, 0 }, nullptr), (kit::Point { 135, 70 }));
}

TEST_F(UiView, LayoutRunsOnlyForMarkedViewsParentsFirst)
{
    auto log = std::make_shared<std::vector<std::string>>();
    auto parent = LoggingView::make("parent", log);
    auto child = LoggingView::make("child", log);
    parent->addSubview(child);
    log->clear();
    // A new tree needs layout, and the parent runs before its subviews.
    parent->layoutIfNeeded();
    EXPECT_EQ(*log, (std::vector<std::string> { "parent.layout", "child.layout" }));

    log->clear();
    parent->layoutIfNeeded();
    // A completed pass clears every mark, so a second call runs no hook.
    EXPECT_TRUE(log->empty());

    child->setNeedsLayout();
    parent->layoutIfNeeded();
    // Only the marked child runs, though the call starts at the parent.
    EXPECT_EQ(*log, (std::vector<std::string> { "child.layout" }));

    log->clear();
    child->setFrame(Rect(0, 0, 5, 5)); // a new size needs layout, a new origin does not
    parent->layoutIfNeeded();
    child->setFrame(Rect(9, 9, 5, 5));
    parent->layoutIfNeeded();
    // Across both frame changes only the size change caused a pass.
    EXPECT_EQ(*log, (std::vector<std::string> { "child.layout" }));
}

TEST_F(UiView, ConstraintsPinEdgesAndFixSizesWithWritableConstants)
{
    using Attribute = kit::ui::LayoutConstraint::Attribute;
    using kit::ui::LayoutConstraint;
    auto container = View::create(Rect(0, 0, 400, 300));
    auto bar = View::create();
    auto body = View::create();
    container->addSubview(bar);
    container->addSubview(body);

    // A negative trailing constant insets the bar: 400 - 10 - 10 = 380 wide.
    container->addConstraint(LayoutConstraint::pin(bar, Attribute::Leading, container, 10));
    container->addConstraint(LayoutConstraint::pin(bar, Attribute::Trailing, container, -10));
    container->addConstraint(LayoutConstraint::pin(bar, Attribute::Top, container, 0));
    auto barHeight = LayoutConstraint::fixed(bar, Attribute::Height, 44);
    container->addConstraint(barHeight);
    container->addConstraint(LayoutConstraint::pin(body, Attribute::Leading, container));
    container->addConstraint(LayoutConstraint::fixed(body, Attribute::Width, 100));
    // body.top = bar.bottom × 1 + 5 = 44 + 5 = 49, and with its bottom pinned to the container its
    // height is 300 - 49 = 251.
    container->addConstraint(LayoutConstraint::create(body, Attribute::Top, bar, Attribute::Bottom, 1, 5));
    container->addConstraint(LayoutConstraint::pin(body, Attribute::Bottom, container));
    container->layoutIfNeeded();
    EXPECT_EQ(bar->frame(), Rect(10, 0, 380, 44));
    EXPECT_EQ(body->frame(), Rect(0, 49, 100, 251));

    barHeight->setConstant(0); // a folded bar: the body follows on the next layout
    // Changing a constant marks the container holding the constraint for layout without laying out
    // at once.
    EXPECT_TRUE(container->needsLayout());
    container->layoutIfNeeded();
    EXPECT_EQ(bar->frame(), Rect(10, 0, 380, 0));
    // With a zero-height bar the body starts at 0 + 5 = 5 and spans 295.
    EXPECT_EQ(body->frame(), Rect(0, 5, 100, 295));

    // A new container size triggers the next pass, which reapplies the insets: 200 - 20 = 180.
    container->setFrame(Rect(0, 0, 200, 300));
    container->layoutIfNeeded();
    EXPECT_EQ(bar->frame().width(), 180);
}

TEST_F(UiView, ResponderChainGoesFromViewToControllerToSuperview)
{
    auto root = View::create();
    auto controller = kit::ui::ViewController::create();
    auto view = controller->view();
    auto inner = View::create();
    view->addSubview(inner);
    root->addSubview(view);

    // A controller's view answers its controller, and the controller answers that view's
    // superview, so the controller sits between the view and its parent.
    EXPECT_EQ(inner->nextResponder(), view);
    EXPECT_EQ(view->nextResponder(), controller);
    EXPECT_EQ(controller->nextResponder(), root);
    EXPECT_EQ(view->owningController(), controller);
}

TEST_F(UiView, EndEditingResignsTheFirstResponderInsideOnly)
{
    auto root = View::create();
    auto form = View::create();
    auto other = View::create();
    auto field = kit::ui::TextField::create();
    root->addSubview(form);
    root->addSubview(other);
    form->addSubview(field);

    // The field must hold focus first; endEditing on a view that does not contain it still returns
    // true and leaves the focus alone.
    ASSERT_TRUE(field->focus());
    EXPECT_TRUE(other->endEditing(false));
    EXPECT_TRUE(field->isFirstResponder());
    // The root contains the field, so the field resigns and stops editing.
    EXPECT_TRUE(root->endEditing(false));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
}

TEST_F(UiView, ReleasingAViewReleasesItsTreeAndSubviewsForgetIt)
{
    // The weak pointer watches the child without keeping it alive.
    std::weak_ptr<View> weakChild;
    auto kept = View::create();
    {
        auto root = View::create();
        auto child = View::create();
        root->addSubview(child);
        root->addSubview(kept);
        weakChild = child;
    }
    // Only root owned child, so releasing root released its subtree; kept lives on through its own
    // pointer, and its superview link is cleared.
    EXPECT_TRUE(weakChild.expired());
    EXPECT_EQ(kept->superview(), nullptr);
}

}
