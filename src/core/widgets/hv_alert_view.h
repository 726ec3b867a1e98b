#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/ui/alert_view.h"

// A two-button alert that reports the tapped button's index to a block: the first title is
// the cancel button (index 0), the second, when given, the other one (index 1).
class HVAlertView final : public kit::Object, public kit::ui::AlertViewDelegate {
    struct Passkey {};

public:
    using Response = std::function<void(std::int32_t buttonIndex)>;

    static std::shared_ptr<HVAlertView> create(const kit::Text& title, const kit::Text& message, const kit::Text& firstButtonTitle,
        const kit::Text& secondButtonTitle);
    // Makes an alert, keeps it as the newest (the previous one is no longer kept as such) and
    // shows it. Every shown alert lives while it is on screen, so an older one still answers.
    static void showWithTitle(const kit::Text& title, const kit::Text& message, const kit::Text& firstButtonTitle,
        const kit::Text& secondButtonTitle, Response resp);
    // The alert kept by showWithTitle().
    static std::shared_ptr<HVAlertView> current();

    explicit HVAlertView(Passkey) { }

    std::string className() const override { return "HVAlertView"; }

    // Keeps the block and shows the alert; the alert stays alive until it is dismissed.
    void show(Response block);
    // Closes the alert with button 0; not reported to the block.
    void cancel();

    const std::shared_ptr<kit::ui::AlertView>& mAlertView() const { return m_alertView; }
    const Response& response() const { return m_response; }

    bool alertViewClickedButtonAtIndex(kit::ui::AlertView& alertView, long long index) override;
    bool alertViewDidDismissWithButtonIndex(kit::ui::AlertView& alertView, long long index) override;

private:
    void initWithTitle(const kit::Text& title, const kit::Text& message, const kit::Text& firstButtonTitle,
        const kit::Text& secondButtonTitle);

    std::shared_ptr<kit::ui::AlertView> m_alertView;
    Response m_response;
};
