/*
 * Shown alerts live in a process-wide list that owns them until they are dismissed. Buttons are
 * plain titles indexed in the order they were added, with the cancel button first when there is
 * one. tapButton reports the click to the weakly held delegate, then takes the same dismissal path
 * as a dismissal from code, which tells the delegate will and did around removing the alert from
 * the list.
 */
#include "kit/ui/alert_view.h"

#include <algorithm>

#include "kit/ui/ui_thread.h"

namespace kit::ui {

namespace {

std::vector<std::shared_ptr<AlertView>>& shown()
{
    // Never destroyed, so the list stays usable until exit; it keeps each shown alert alive.
    static auto* list = new std::vector<std::shared_ptr<AlertView>>();
    return *list;
}

}

std::shared_ptr<AlertView> AlertView::create(Text title, Text message, std::weak_ptr<AlertViewDelegate> delegate,
    Text cancelButtonTitle, std::vector<std::string> otherButtonTitles)
{
    auto alert = makeView<AlertView>();
    alert->m_title = std::move(title);
    alert->m_message = std::move(message);
    alert->m_delegate = std::move(delegate);
    if (cancelButtonTitle)
        alert->m_cancelIndex = alert->addButtonWithTitle(*cancelButtonTitle);
    for (auto& other : otherButtonTitles)
        alert->addButtonWithTitle(other);
    return alert;
}

long long AlertView::addButtonWithTitle(std::string title)
{
    m_buttons.push_back(std::move(title));
    return numberOfButtons() - 1;
}

Text AlertView::buttonTitleAtIndex(long long index) const
{
    if (index < 0 || index >= numberOfButtons())
        return std::nullopt;
    return m_buttons[static_cast<std::size_t>(index)];
}

long long AlertView::firstOtherButtonIndex() const
{
    // With a cancel button at index 0 the others start at 1, and without one (index -1) they start
    // at 0. For example, cancel plus two others gives 1, while cancel alone gives 1, which is not
    // below 1, so the answer is -1.
    long long first = m_cancelIndex == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

void AlertView::show()
{
    assertMainThread();
    // Showing twice adds the alert to the list only once.
    if (m_visible)
        return;
    m_visible = true;
    shown().push_back(sharedAs<AlertView>());
}

void AlertView::dismissWithClickedButtonIndex(long long index, bool)
{
    assertMainThread();
    if (!m_visible)
        return;
    auto self = sharedAs<AlertView>(); // the shown list may hold the last reference
    auto alertDelegate = delegate();
    if (alertDelegate)
        alertDelegate->alertViewWillDismissWithButtonIndex(*this, index);
    m_visible = false;
    auto& list = shown();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    if (alertDelegate)
        alertDelegate->alertViewDidDismissWithButtonIndex(*this, index);
}

bool AlertView::tapButton(long long index)
{
    if (!m_visible || index < 0 || index >= numberOfButtons())
        return false;
    auto self = sharedAs<AlertView>();
    if (auto alertDelegate = delegate())
        alertDelegate->alertViewClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
    return true;
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts()
{
    return shown();
}

}
