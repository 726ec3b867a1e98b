#include "core/widgets/hv_alert_view.h"

#include <algorithm>
#include <vector>

namespace {

std::shared_ptr<HVAlertView>& newestSlot()
{
    static auto* slot = new std::shared_ptr<HVAlertView>(); // lives with the process
    return *slot;
}

// Alerts on screen: the platform alert holds its delegate weakly, and an older alert must still
// answer its taps after a newer one has taken the slot. Main thread only.
std::vector<std::shared_ptr<HVAlertView>>& onScreen()
{
    static auto* list = new std::vector<std::shared_ptr<HVAlertView>>(); // lives with the process
    return *list;
}

}

std::shared_ptr<HVAlertView> HVAlertView::create(const kit::Text& title, const kit::Text& message, const kit::Text& firstButtonTitle,
    const kit::Text& secondButtonTitle)
{
    auto alert = std::make_shared<HVAlertView>(Passkey {});
    alert->initWithTitle(title, message, firstButtonTitle, secondButtonTitle);
    return alert;
}

void HVAlertView::initWithTitle(const kit::Text& title, const kit::Text& message, const kit::Text& firstButtonTitle,
    const kit::Text& secondButtonTitle)
{
    std::vector<std::string> others;
    if (secondButtonTitle)
        others.push_back(*secondButtonTitle);
    m_alertView = kit::ui::AlertView::create(title, message, sharedAs<HVAlertView>(), firstButtonTitle, std::move(others));
}

void HVAlertView::showWithTitle(const kit::Text& title, const kit::Text& message, const kit::Text& firstButtonTitle,
    const kit::Text& secondButtonTitle, Response resp)
{
    auto alert = create(title, message, firstButtonTitle, secondButtonTitle);
    newestSlot() = alert;
    alert->show(std::move(resp));
}

std::shared_ptr<HVAlertView> HVAlertView::current()
{
    return newestSlot();
}

void HVAlertView::show(Response block)
{
    m_response = std::move(block);
    auto self = sharedAs<HVAlertView>();
    auto& list = onScreen();
    if (std::find(list.begin(), list.end(), self) == list.end())
        list.push_back(self);
    m_alertView->show();
}

void HVAlertView::cancel()
{
    m_alertView->dismissWithClickedButtonIndex(0, true);
}

bool HVAlertView::alertViewClickedButtonAtIndex(kit::ui::AlertView&, long long index)
{
    if (m_response) {
        auto keep = sharedAs<HVAlertView>(); // the block may replace the newest alert
        auto response = m_response;
        response(static_cast<std::int32_t>(index));
    }
    return true;
}

bool HVAlertView::alertViewDidDismissWithButtonIndex(kit::ui::AlertView&, long long)
{
    auto& list = onScreen();
    auto self = sharedAs<HVAlertView>(); // the list may hold the last reference
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    return true;
}
