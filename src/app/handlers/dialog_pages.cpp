/*
 * Builds and drives the about dialog and the service agreement page. Each page's layout function,
 * registered under a layout name, makes its views in code and stores them in the controller's
 * fields. viewDidLoad then fills them in: the version text and button border, or the agreement
 * address. Taps reach the controllers by selector through tables that extend
 * HVBaseViewController's. The about page's button raises the "AlertUserAgreeMentPage:" action,
 * which opens the agreement page by the class and layout names registered at the end.
 */
#include "app/handlers/dialog_pages.h"

#include "api/hv_net_work.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "kit/foundation/bundle.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/web_view.h"

namespace {

namespace ui = kit::ui;
using kit::Rect;

void buildAbout(ui::LayoutBuilder& builder)
{
    // When the builder's owner is not the about controller, nothing is built and the fields stay
    // null; viewDidLoad checks each one for that case.
    auto about = std::dynamic_pointer_cast<HVAboutDialogViewController>(builder.owner());
    if (!about)
        return;
    auto root = builder.make<ui::View>(Rect(0, 0, 320, 200));
    about->VersionLabel = builder.make<ui::Label>(Rect(20, 40, 280, 30));
    root->addSubview(about->VersionLabel);
    about->protocolButton = builder.make<ui::Button>(Rect(60, 120, 200, 40));
    about->protocolButton->setTitle(HVUnity::getLocalizedString("Service agreement"));
    about->protocolButton->setAccessibilityIdentifier("agreement");
    // The tap is routed by the selector name, which must match the key in this class's selectors()
    // table.
    builder.action(about->protocolButton, ui::ControlEvent::TouchUpInside, about, "UserProtocolButtonClick:");
    root->addSubview(about->protocolButton);
    builder.addTopLevel(root);
}

void buildAgreement(ui::LayoutBuilder& builder)
{
    auto page = std::dynamic_pointer_cast<HVUserAgreeMentViewController>(builder.owner());
    if (!page)
        return;
    auto root = builder.make<ui::View>(Rect(0, 0, 540, 620));
    page->closeButton = builder.make<ui::Button>(Rect(460, 10, 70, 30));
    page->closeButton->setTitle(HVUnity::getLocalizedString("close"));
    page->closeButton->setAccessibilityIdentifier("closeAgreement");
    // The selector keeps its spelling "cancleButton_Click:"; it has to match the table entry below
    // exactly.
    builder.action(page->closeButton, ui::ControlEvent::TouchUpInside, page, "cancleButton_Click:");
    root->addSubview(page->closeButton);
    page->webView = builder.make<ui::WebView>(Rect(0, 50, 540, 570));
    root->addSubview(page->webView);
    builder.addTopLevel(root);
}

}

const kit::SelectorTable& HVAboutDialogViewController::selectors() const
{
    // Built once on first use and chained to the base table, so selectors the base class answers
    // still resolve on this screen.
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        { { "UserProtocolButtonClick:", [](kit::Object& self, const kit::Value&) {
               static_cast<HVAboutDialogViewController&>(self).UserProtocolButtonClick();
               return kit::Value();
           } } });
    return table;
}

void HVAboutDialogViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    if (VersionLabel) {
        // Localized prefix followed by the bundle's CFBundleVersion, or by nothing when that key
        // is absent.
        VersionLabel->setText(HVUnity::getLocalizedString("current version")
            + kit::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").textOr());
    }
    if (protocolButton) {
        auto& layer = protocolButton->layer();
        layer.cornerRadius = 5;
        layer.borderWidth = 1;
        layer.borderColor = kit::ui::Color::lightGray();
    }
}

void HVAboutDialogViewController::UserProtocolButtonClick()
{
    // Goes through the action controller rather than presenting directly, naming the agreement
    // class and layout registered in HVRegisterAboutPages, with this dialog as the callback screen
    // and a callback that does nothing.
    HVUIApplication::shardStance()->onAction("AlertUserAgreeMentPage:", kit::Value("null"),
        std::string("HVUserAgreeMentViewController"), std::string("HVUserAgreeMentView"), shared_from_this(),
        HVActionCallback([](const kit::Value&) { }));
}

const kit::SelectorTable& HVUserAgreeMentViewController::selectors() const
{
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        { { "cancleButton_Click:", [](kit::Object& self, const kit::Value&) {
               static_cast<HVUserAgreeMentViewController&>(self).cancleButton_Click();
               return kit::Value();
           } } });
    return table;
}

std::string HVUserAgreeMentViewController::agreementAddress()
{
    std::string server = HVUnity::getHost(std::string(kHVDefaultServerAddress)).value_or(kHVDefaultServerAddress);
    if (auto scheme = server.find("://"); scheme != std::string::npos)
        server.erase(0, scheme + 3);
    if (auto slash = server.find('/'); slash != std::string::npos)
        server.erase(slash);
    return "https://" + server + "/agreement.html";
}

void HVUserAgreeMentViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    if (!webView)
        return;
    webView->loadRequest(agreementAddress());
    webView->reload();
}

void HVUserAgreeMentViewController::cancleButton_Click()
{
    // The page sits in a navigation controller that was presented: dismiss that.
    if (auto navigation = navigationController())
        navigation->dismissViewController(true);
    else
        dismissViewController(true);
}

void HVRegisterAboutPages()
{
    ui::LayoutFactory::registerLayout("HVAboutDialogView", buildAbout);
    ui::LayoutFactory::registerLayout("HVUserAgreeMentView", buildAgreement);
    ui::registerControllerClass<HVAboutDialogViewController>("HVAboutDialogViewController");
    ui::registerControllerClass<HVUserAgreeMentViewController>("HVUserAgreeMentViewController");
}
