#include "core/widgets/hv_alert_view.h"

#include <vector>

namespace {

std::shared_ptr<HVAlertView>& newestSlot()
{
    static auto* slot = new std::shared_ptr<HVAlertView>(); // lives with the process
    return *slot;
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
