/*
 * Implements the buttons and the per-controller description of a navigation bar. BarButtonItem
 * sends a tap either to a custom control or to its weakly held target. NavigationItem keeps the
 * left and right button lists and picks the back button's text.
 */
#include "kit/ui/navigation_item.h"

#include "kit/ui/control.h"

namespace kit::ui {

std::shared_ptr<BarButtonItem> BarButtonItem::create(Text title, Style style, const std::shared_ptr<Object>& target, std::string action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_title = std::move(title);
    item->m_style = style;
    item->setTarget(target, std::move(action));
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::create(std::shared_ptr<View> customView)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_customView = std::move(customView);
    return item;
}

bool BarButtonItem::press()
{
    // A disabled item sends nothing, even when its custom view is a control.
    if (!m_enabled)
        return false;
    // The control's own answer is returned, and target and action are not used.
    if (auto control = std::dynamic_pointer_cast<Control>(m_customView))
        return control->tap();
    auto target = m_target.lock();
    if (!target || m_action.empty())
        return false;
    auto self = sharedAs<BarButtonItem>();
    // The item itself is the action's argument.
    target->perform(m_action, Value(std::shared_ptr<Object>(self)));
    return true;
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool)
{
    // Setting one item replaces the whole list, and null empties it.
    m_left.clear();
    if (item)
        m_left.push_back(std::move(item));
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool)
{
    m_right.clear();
    if (item)
        m_right.push_back(std::move(item));
}

std::string NavigationItem::backButtonTextForNextScreen() const
{
    // Fallback example: with no back item and no back title, a title "Inbox" gives "Inbox". An
    // empty title falls through to "Back", but an empty back title is returned as it is.
    if (m_backBarButtonItem && m_backBarButtonItem->title())
        return *m_backBarButtonItem->title();
    if (m_backButtonTitle)
        return *m_backButtonTitle;
    if (m_title && !m_title->empty())
        return *m_title;
    return "Back";
}

}
