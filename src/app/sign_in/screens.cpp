/*
 * Builds the sign-in screen and three registration pages in code, and registers each builder under
 * a layout name together with its controller class. Each builder casts the LayoutBuilder's owner
 * to its controller type and builds nothing when the cast fails. It then creates views with
 * builder.make, stores them in the controller's public members, binds controls to selector names
 * with builder.action and hands its root to addTopLevel. Three roots are TouchEndsEditingView,
 * whose touch callback reaches the controller through a weak reference; the terms page uses a
 * plain view. For the sign-in screen the selector names match entries in HVLoginViewController's
 * selector table.
 */
#include "app/sign_in/screens.h"

#include <functional>

#include "app/sign_in/registration_account_page.h"
#include "app/sign_in/registration_password_page.h"
#include "app/sign_in/sign_in_view_controller.h"
#include "core/interface/hv_unity_interface.h"
#include "kit/ui/button.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/screen.h"
#include "kit/ui/text_field.h"
#include "kit/ui/text_view.h"

// The layouts of the screens. Positions are for the landscape screen (1024 × 768); the panels
// are centred on it.

namespace {

using kit::Rect;
namespace ui = kit::ui;
namespace Event = kit::ui::ControlEvent;

// Every title and placeholder in these layouts is a lookup key passed through here. Changing a key
// string changes which localized text is shown, not the text itself.
std::string localized(std::string_view key)
{
    return HVUnity::getLocalizedString(key);
}

// The root of a screen's layout: a touch that no control takes (on the background) ends editing.
class TouchEndsEditingView final : public ui::View {
public:
    // Called before the base class handles the touch; left empty, the view behaves as a plain
    // view.
    std::function<void()> onTouch;
    void touchesEnded(kit::Point location) override
    {
        if (onTouch)
            onTouch();
        ui::View::touchesEnded(location);
    }
};

// The callback captures only a weak reference, so the root view does not keep its screen alive,
// and once the screen is gone a touch does nothing. endEditing is a plain function pointer, so
// callers pass capture-less lambdas and receive the screen as the argument instead.
template<typename Screen>
std::shared_ptr<TouchEndsEditingView> makeRoot(ui::LayoutBuilder& builder, const std::shared_ptr<Screen>& screen, kit::Rect frame,
    void (*endEditing)(Screen&))
{
    auto root = builder.make<TouchEndsEditingView>(frame);
    std::weak_ptr<Screen> weakScreen = screen;
    root->onTouch = [weakScreen, endEditing] {
        if (auto owner = weakScreen.lock())
            endEditing(*owner);
    };
    return root;
}

std::shared_ptr<ui::Button> makeButton(ui::LayoutBuilder& builder, Rect frame, std::string_view title)
{
    auto button = builder.make<ui::Button>(frame);
    button->setTitle(localized(title));
    return button;
}

std::shared_ptr<ui::TextField> makeField(ui::LayoutBuilder& builder, Rect frame, long long tag, std::string_view placeholder)
{
    auto field = builder.make<ui::TextField>(frame);
    field->setTag(tag);
    field->setPlaceholder(localized(placeholder));
    return field;
}

// Two 400 × 500 panels share one centred frame: x 312 = (1024 − 400) / 2 and y 134 = (768 − 500) /
// 2. backView, added last, is on top and holds every control; the controller flips it when the
// login role changes. User name and password both use tag 0.
void buildSignIn(ui::LayoutBuilder& builder)
{
    auto screen = std::dynamic_pointer_cast<HVLoginViewController>(builder.owner());
    if (!screen)
        return;
    auto root = makeRoot<HVLoginViewController>(builder, screen, ui::Screen::main().bounds(), [](HVLoginViewController& owner) {
        if (auto view = owner.viewIfLoaded())
            view->endEditing(true);
    });
    screen->longinbackView = builder.make<ui::ImageView>(root->bounds());
    root->addSubview(screen->longinbackView);
    screen->lBackView = builder.make<ui::View>(Rect(312, 134, 400, 500));
    root->addSubview(screen->lBackView);
    screen->backView = builder.make<ui::View>(Rect(312, 134, 400, 500));
    root->addSubview(screen->backView);
    auto panel = screen->backView;

    screen->amountSwitchButton = makeButton(builder, Rect(100, 20, 200, 30), "Enterprise User Login");
    screen->amountSwitchButton->setAccessibilityIdentifier("roleSwitch");
    builder.action(screen->amountSwitchButton, Event::TouchUpInside, screen, "actionAmountSwitch:");
    panel->addSubview(screen->amountSwitchButton);

    // The user name field and its arrow button share a row view, and the arrow gets no title. The
    // 1-point label below (lineView) is the view the user-history menu is later placed against.
    screen->userNameView = builder.make<ui::View>(Rect(40, 70, 320, 44));
    panel->addSubview(screen->userNameView);
    screen->userName = makeField(builder, Rect(0, 0, 280, 44), 0, "Please enter the account");
    screen->userName->setAccessibilityIdentifier("userName");
    builder.action(screen->userName, Event::EditingChanged, screen, "changeValue:");
    screen->userNameView->addSubview(screen->userName);
    screen->userNameButton = builder.make<ui::Button>(Rect(285, 7, 30, 30));
    screen->userNameButton->setAccessibilityIdentifier("userNameArrow");
    builder.action(screen->userNameButton, Event::TouchUpInside, screen, "userNameAction:");
    screen->userNameView->addSubview(screen->userNameButton);
    screen->lineView = builder.make<ui::Label>(Rect(40, 114, 320, 1));
    panel->addSubview(screen->lineView);

    // Only the user name field reports edits (changeValue:), which refreshes the remembered
    // password; the password field has no action of its own.
    screen->password = makeField(builder, Rect(40, 130, 320, 44), 0, "Please enter the password");
    screen->password->setSecureTextEntry(true);
    screen->password->setAccessibilityIdentifier("password");
    panel->addSubview(screen->password);

    screen->domainView = builder.make<ui::View>(Rect(40, 186, 320, 44));
    screen->domainView->setHidden(true); // shown once the server offers directory domains
    panel->addSubview(screen->domainView);
    screen->domainLabel = builder.make<ui::Label>(Rect(0, 0, 280, 44));
    screen->domainLabel->setText(localized("Normal User Login"));
    screen->domainView->addSubview(screen->domainLabel);
    screen->domainMoreButton = builder.make<ui::Button>(Rect(285, 7, 30, 30));
    screen->domainMoreButton->setAccessibilityIdentifier("domainArrow");
    builder.action(screen->domainMoreButton, Event::TouchUpInside, screen, "domainMoreButtonTaped:");
    screen->domainView->addSubview(screen->domainMoreButton);

    screen->rememberPasswordButton = makeButton(builder, Rect(40, 242, 200, 30), "remember password");
    screen->rememberPasswordButton->setAccessibilityIdentifier("rememberPassword");
    builder.action(screen->rememberPasswordButton, Event::TouchUpInside, screen, "rememberPasswordAction:");
    panel->addSubview(screen->rememberPasswordButton);

    screen->loginBtn = makeButton(builder, Rect(40, 290, 320, 50), "login");
    screen->loginBtn->setAccessibilityIdentifier("login");
    builder.action(screen->loginBtn, Event::TouchUpInside, screen, "actionLogin:");
    panel->addSubview(screen->loginBtn);

    // Kept only by the panel. The controller hides panel buttons titled with the "Register" key,
    // and this button's title comes from a different key, so it stays visible.
    auto registerButton = makeButton(builder, Rect(40, 360, 320, 30), "Register an account");
    registerButton->setAccessibilityIdentifier("register");
    builder.action(registerButton, Event::TouchUpInside, screen, "presentRegister:");
    panel->addSubview(registerButton);

    builder.addTopLevel(root);
}

// The panel is centred across the screen: 262 = (1024 − 500) / 2. Row holds references to the
// controller's members, so assigning row.field and row.line in the loop fills those members.
void buildAccountPage(ui::LayoutBuilder& builder)
{
    auto page = std::dynamic_pointer_cast<HVRegisterViewController>(builder.owner());
    if (!page)
        return;
    auto root = makeRoot<HVRegisterViewController>(
        builder, page, ui::Screen::main().bounds(), [](HVRegisterViewController& owner) { owner.resignFirstResponderAll(); });
    page->backgroundView = builder.make<ui::View>(Rect(262, 120, 500, 420));
    root->addSubview(page->backgroundView);
    auto panel = page->backgroundView;

    struct Row {
        std::shared_ptr<ui::TextField>& field;
        std::shared_ptr<ui::ImageView>& line;
        long long tag;
        const char* placeholder;
        const char* identifier;
        double y;
    };
    const Row rows[] = {
        { page->emailTextfield, page->emailLine, HVRegisterViewController::kEmailTag, "Please enter your e-mail", "email", 20 },
        { page->phoneTextfield, page->phoneLine, HVRegisterViewController::kPhoneTag, "Please enter your mobile number", "phone", 90 },
        { page->verifyCodeTextfield, page->verifyCodeLine, HVRegisterViewController::kCodeTag, "SMS verification code", "code", 160 },
    };
    // The code row is 280 wide rather than 460 to leave room for the verification button at x 310.
    // Both end by 480, where the full rows end (20 + 460), and each underline sits at y + 45, just
    // below the 44-high field.
    for (const Row& row : rows) {
        row.field = makeField(builder, Rect(20, row.y, row.tag == HVRegisterViewController::kCodeTag ? 280 : 460, 44), row.tag,
            row.placeholder);
        row.field->setAccessibilityIdentifier(row.identifier);
        panel->addSubview(row.field);
        row.line = builder.make<ui::ImageView>(Rect(20, row.y + 45, 460, 1));
        panel->addSubview(row.line);
    }
    page->verificationCodeBtn = makeButton(builder, Rect(310, 160, 170, 40), "get verification code");
    page->verificationCodeBtn->setAccessibilityIdentifier("getCode");
    builder.action(page->verificationCodeBtn, Event::TouchUpInside, page, "clickVerifyBtn:");
    panel->addSubview(page->verificationCodeBtn);

    auto terms = makeButton(builder, Rect(20, 230, 460, 30), "Terms of use");
    terms->setAccessibilityIdentifier("terms");
    builder.action(terms, Event::TouchUpInside, page, "doAgreement:");
    panel->addSubview(terms);

    page->nextPageBtn = makeButton(builder, Rect(20, 290, 460, 50), "Next Page");
    page->nextPageBtn->setAccessibilityIdentifier("nextPage");
    builder.action(page->nextPageBtn, Event::TouchUpInside, page, "nextPage:");
    panel->addSubview(page->nextPageBtn);
    builder.addTopLevel(root);
}

// The two password rows are secure and the company and contact rows are not. The table's order
// sets both the on-screen order and the vertical positions, and the panel's x of 262 centres its
// 500 width.
void buildPasswordPage(ui::LayoutBuilder& builder)
{
    auto page = std::dynamic_pointer_cast<HVVerifyPasswordController>(builder.owner());
    if (!page)
        return;
    auto root = makeRoot<HVVerifyPasswordController>(
        builder, page, ui::Screen::main().bounds(), [](HVVerifyPasswordController& owner) { owner.resignFirstResponderAll(); });
    page->backgroundView = builder.make<ui::View>(Rect(262, 100, 500, 480));
    root->addSubview(page->backgroundView);
    auto panel = page->backgroundView;
    page->userNameLabel = builder.make<ui::Label>(Rect(20, 0, 460, 30));
    panel->addSubview(page->userNameLabel);

    struct Row {
        std::shared_ptr<ui::TextField>& field;
        std::shared_ptr<ui::ImageView>& line;
        long long tag;
        const char* placeholder;
        const char* identifier;
        bool secure;
    };
    const Row rows[] = {
        { page->passwordTextField, page->passwordLine, HVVerifyPasswordController::kPasswordTag, "Please enter the password", "newPassword", true },
        { page->verifyPasswordTextField, page->verifyPasswordLine, HVVerifyPasswordController::kVerifyPasswordTag,
            "Please enter the password again", "verifyPassword", true },
        { page->enterpriseTextField, page->enterpriseLine, HVVerifyPasswordController::kEnterpriseTag, "Company Name", "company", false },
        { page->contactsTextField, page->contactsLine, HVVerifyPasswordController::kContactsTag, "Contact Name", "contact", false },
    };
    // Rows start at y 50 and step 70, giving 50, 120, 190 and 260. After the loop y is 330, so the
    // start button lands at 350 and ends at 400, inside the 480-high panel.
    double y = 50;
    for (const Row& row : rows) {
        row.field = makeField(builder, Rect(20, y, 460, 44), row.tag, row.placeholder);
        row.field->setSecureTextEntry(row.secure);
        row.field->setAccessibilityIdentifier(row.identifier);
        panel->addSubview(row.field);
        row.line = builder.make<ui::ImageView>(Rect(20, y + 45, 460, 1));
        panel->addSubview(row.line);
        y += 70;
    }
    page->beginButton = makeButton(builder, Rect(20, y + 20, 460, 50), "I began to experience");
    page->beginButton->setAccessibilityIdentifier("begin");
    builder.action(page->beginButton, Event::TouchUpInside, page, "clickBeginButton:");
    panel->addSubview(page->beginButton);
    builder.addTopLevel(root);
}

// The terms page has a fixed 540 × 620 root instead of the screen-sized TouchEndsEditingView, so a
// background touch does nothing there. Its text view is read-only, and the close button calls the
// page's cancel:.
void buildTermsPage(ui::LayoutBuilder& builder)
{
    auto page = std::dynamic_pointer_cast<HVAgreeTextViewController>(builder.owner());
    if (!page)
        return;
    auto root = builder.make<ui::View>(Rect(0, 0, 540, 620));
    auto close = makeButton(builder, Rect(460, 10, 70, 30), "close");
    close->setAccessibilityIdentifier("closeTerms");
    builder.action(close, Event::TouchUpInside, page, "cancel:");
    root->addSubview(close);
    page->agreeTextView = builder.make<ui::TextView>(Rect(20, 50, 500, 550));
    page->agreeTextView->setEditable(false);
    root->addSubview(page->agreeTextView);
    builder.addTopLevel(root);
}

}

// The sign-in layout is registered under HVLoginViewController::kNibName, the name its create()
// passes to makeController. The three pages use their class names as layout names, the same
// strings registered with registerControllerClass below.
void HVRegisterSignInScreens()
{
    ui::LayoutFactory::registerLayout(HVLoginViewController::kNibName, buildSignIn);
    ui::LayoutFactory::registerLayout("HVRegisterViewController", buildAccountPage);
    ui::LayoutFactory::registerLayout("HVVerifyPasswordController", buildPasswordPage);
    ui::LayoutFactory::registerLayout("HVAgreeTextViewController", buildTermsPage);
    ui::registerControllerClass<HVLoginViewController>("HVLoginViewController");
    ui::registerControllerClass<HVRegisterViewController>("HVRegisterViewController");
    ui::registerControllerClass<HVVerifyPasswordController>("HVVerifyPasswordController");
    ui::registerControllerClass<HVAgreeTextViewController>("HVAgreeTextViewController");
}
