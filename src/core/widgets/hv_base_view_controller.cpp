/*
 * Gives every screen that is not the root of its navigation stack a back button, sends back taps
 * to pop or dismiss, and links a screen to its opener. The opener is held both strongly in
 * m_parent and weakly in m_weakParent. After each disappearance checkClosedLater() checks on a
 * later turn of the main loop whether the screen has closed, and only then drops the strong hold.
 * Results go back either as a selector performed later on the parent or as a block called at once.
 */
#include "core/widgets/hv_base_view_controller.h"

#include "kit/foundation/dispatch.h"
#include "kit/foundation/notification_center.h"
#include "kit/ui/button.h"
#include "kit/ui/image.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/window.h"

HVBaseViewController::~HVBaseViewController()
{
    // Removes this screen as an observer so the center keeps no pointer to a destroyed screen.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

const kit::SelectorTable& HVBaseViewController::selectors() const
{
    // The table chains to the view controller's own table so other names still resolve. The
    // "naviPopBack:" variant ignores its argument, and "OnNavigateFrom:" receives an empty
    // dictionary when the value is not one.
    static const kit::SelectorTable table(&kit::ui::ViewController::selectors(),
        {
            { "naviPopBack", kit::SelectorTable::method(&HVBaseViewController::naviPopBack) },
            { "naviPopBack:", [](kit::Object& self, const kit::Value&) {
                 static_cast<HVBaseViewController&>(self).naviPopBack();
                 return kit::Value();
             } },
            { "OnNavigateFrom:", [](kit::Object& self, const kit::Value& params) {
                 static_cast<HVBaseViewController&>(self).OnNavigateFrom(params.dictOrEmpty());
                 return kit::Value();
             } },
        });
    return table;
}

void HVBaseViewController::viewDidLoad()
{
    kit::ui::ViewController::viewDidLoad();
    auto navigation = navigationController();
    // A root screen, or one with no navigation controller, keeps its default left item.
    if (!navigation || navigation->viewControllers().size() < 2)
        return;
    auto back = kit::ui::Button::create(kit::ui::ButtonType::Custom, kit::Rect(0, 0, kBackButtonSize, kBackButtonSize));
    back->setImage(kit::ui::Image::named("nav_back"));
    // The action is named, and is found through selectors() when the button fires.
    back->addTarget(sharedAs<kit::Object>(), "naviPopBack", kit::ui::ControlEvent::TouchUpInside);
    navigationItem()->setLeftBarButtonItem(kit::ui::BarButtonItem::create(back));
}

void HVBaseViewController::viewDidDisappear(bool animated)
{
    kit::ui::ViewController::viewDidDisappear(animated);
    // A dismissal or a pop lets go of the screen only after its disappearance notices.
    checkClosedLater();
}

void HVBaseViewController::OnNavigateFrom(const kit::Dict&)
{
    // Nothing to take. A back item this screen gives the screens above it shows a bare arrow.
    if (auto back = navigationItem()->backBarButtonItem())
        back->setTitle(std::string());
}

void HVBaseViewController::SetParentViewController(const std::shared_ptr<kit::Object>& parent)
{
    m_parent = parent;
    // Both are set now; only m_parent is released later, after the screen closes.
    m_weakParent = parent;
}

std::shared_ptr<kit::Object> HVBaseViewController::ParentViewController() const
{
    // Once the strong hold is dropped, the parent is whatever the weak reference can still lock,
    // possibly nil.
    return m_parent ? m_parent : m_weakParent.lock();
}

void HVBaseViewController::CallParentViewControllerFunction(const kit::Dict& result)
{
    auto parent = ParentViewController();
    if (!parent || !m_parentSEL || !parent->respondsTo(*m_parentSEL))
        return;
    // The parent, selector and result are captured by value, so the parent stays alive until the
    // performed call runs.
    kit::dispatch::main().async([parent, selector = *m_parentSEL, result] { parent->perform(selector, result); });
}

void HVBaseViewController::CallParentViewControllerBlock(const kit::Dict& result)
{
    if (m_parentBlock) {
        // Called through a copy so the block survives even if it replaces m_parentBlock during the
        // call.
        auto block = m_parentBlock; // the block may replace itself
        block(result);
    }
}

void HVBaseViewController::naviPopBack()
{
    auto self = sharedAs<HVBaseViewController>();
    auto navigation = navigationController();
    std::size_t count = navigation ? navigation->viewControllers().size() : 0;
    // With no navigation controller the count is 0, so the method returns having done nothing.
    if (count != 1) {
        if (navigation)
            navigation->popViewController(true);
        return;
    }
    // Dismissing a screen inside a presented container dismisses the container.
    std::shared_ptr<kit::ui::ViewController> target = self;
    // A screen that is presenting another dismisses from itself. Otherwise it climbs to its
    // outermost container and dismisses that.
    if (!presentedViewController()) {
        while (auto parent = target->parentViewController())
            target = parent;
    }
    target->dismissViewController(true);
}

bool HVBaseViewController::hasClosed() const
{
    std::shared_ptr<const kit::ui::ViewController> container = sharedAs<HVBaseViewController>();
    while (auto parent = container->parentViewController())
        container = parent;
    // Only the outermost container is checked. viewIfLoaded() avoids loading a view just to
    // answer.
    if (container->presentingViewController())
        return false;
    auto view = container->viewIfLoaded();
    return !(view && view->window());
}

void HVBaseViewController::checkClosedLater()
{
    std::weak_ptr<HVBaseViewController> weakSelf = sharedAs<HVBaseViewController>();
    kit::dispatch::main().async([weakSelf] {
        auto self = weakSelf.lock();
        // Testing m_parent makes the release happen once. The weak capture keeps a pending check
        // from keeping the screen alive.
        if (self && self->m_parent && self->hasClosed())
            self->m_parent.reset();
    });
}
