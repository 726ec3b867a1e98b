#pragma once

#include <memory>
#include <string>

#include "core/widgets/hv_base_view_controller.h"

namespace kit::ui {
class Button;
class Label;
class WebView;
}

// The about dialog: the client's version and the button to the service agreement. Made from
// the layout "HVAboutDialogView".
class HVAboutDialogViewController final : public HVBaseViewController {
public:
    std::string className() const override { return "HVAboutDialogViewController"; }
    const kit::SelectorTable& selectors() const override;
    void viewDidLoad() override;
    void UserProtocolButtonClick();

    std::shared_ptr<kit::ui::Label> VersionLabel;
    std::shared_ptr<kit::ui::Button> protocolButton;
};

// The service agreement, shown from the service's default server. Made from the layout
// "HVUserAgreeMentView".
class HVUserAgreeMentViewController final : public HVBaseViewController {
public:
    std::string className() const override { return "HVUserAgreeMentViewController"; }
    const kit::SelectorTable& selectors() const override;
    void viewDidLoad() override;
    void cancleButton_Click();

    // "https://" + the default server's host + "/agreement.html".
    static std::string agreementAddress();

    std::shared_ptr<kit::ui::WebView> webView;
    std::shared_ptr<kit::ui::Button> closeButton;
};

// Registers both screens and their layouts.
void HVRegisterAboutPages();
