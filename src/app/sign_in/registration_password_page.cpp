/*
 * Runs the second registration page. Each field's underline animates while it is edited, and
 * leaving a field checks it and shows the first problem on the begin button. The begin button
 * checks all four fields in order and creates the account through
 * HVRegistrationRequests::registerEx. The creation blocks in a nested turn of the main run loop
 * until a callback reports or kCreationWait runs out. It then either shows the error or closes the
 * registration and passes the new credentials to the application's action. The back button asks
 * before leaving.
 */
#include "app/sign_in/registration_password_page.h"

#include "app/sign_in/registration_account_page.h"
#include "app/sign_in/registration_model.h"
#include "app/sign_in/registration_requests.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "kit/foundation/json.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/alert_controller.h"
#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/screen.h"

namespace {

std::string localized(std::string_view key)
{
    return HVUnity::getLocalizedString(key);
}

// The longest the creation may keep the page waiting: the request's own time-out and a margin.
constexpr double kCreationWait = HVRegistrationRequests::kTimeout + 5;

}

std::shared_ptr<HVVerifyPasswordController> HVVerifyPasswordController::create()
{
    return kit::ui::makeController<HVVerifyPasswordController>("HVVerifyPasswordController");
}

const kit::SelectorTable& HVVerifyPasswordController::selectors() const
{
    using Self = HVVerifyPasswordController;
    static const kit::SelectorTable table(&kit::ui::ViewController::selectors(),
        {
            { "clickBeginButton:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).clickBeginButton();
                 return kit::Value();
             } },
            { "dismissView", kit::SelectorTable::method(&Self::dismissView) },
        });
    return table;
}

const std::shared_ptr<HVBlueLineView>& HVVerifyPasswordController::lineViewForTag(long long tag)
{
    // A tag outside 204–207 falls back to slot 0, the password line; tag 206, for example, uses
    // slot 2. Each view is made on first use and kept.
    auto& line = m_lines[(tag >= kPasswordTag && tag <= kContactsTag) ? tag - kPasswordTag : 0];
    if (!line)
        line = HVBlueLineView::create();
    return line;
}

const std::shared_ptr<kit::ui::ActivityIndicator>& HVVerifyPasswordController::indicatorView()
{
    if (!m_indicatorView)
        m_indicatorView = HVRegistrationLook::makeCentredIndicator();
    return m_indicatorView;
}

const std::shared_ptr<kit::ui::BarButtonItem>& HVVerifyPasswordController::backBarButtonItem()
{
    // Created once; the item sends "dismissView" to this page.
    if (!m_backBarButtonItem)
        m_backBarButtonItem = HVRegistrationLook::makeBackButtonItem(sharedAs<kit::Object>());
    return m_backBarButtonItem;
}

void HVVerifyPasswordController::viewDidLoad()
{
    kit::ui::ViewController::viewDidLoad();
    setTitle(localized("Register an account"));
    navigationItem()->setLeftBarButtonItem(backBarButtonItem());
    if (auto navigation = navigationController())
        navigation->navigationBar()->setTintColor(kit::ui::Color::white());
    if (userNameLabel) {
        // Shows "<Login account>:  <slug>"; a null model passes an empty value for the slug.
        userNameLabel->setText(kit::format("%@:  %@", localized("Login account"),
            registerModel ? kit::Value(registerModel->user_slug()) : kit::Value()));
    }
    // The page is the delegate of all four fields, so the should-begin, should-end and
    // should-return methods below receive their events.
    auto self = std::static_pointer_cast<kit::ui::TextFieldDelegate>(sharedAs<HVVerifyPasswordController>());
    for (const auto& field : { passwordTextField, verifyPasswordTextField, enterpriseTextField, contactsTextField }) {
        if (field)
            field->setDelegate(self);
    }
}

void HVVerifyPasswordController::viewWillAppear(bool animated)
{
    kit::ui::ViewController::viewWillAppear(animated);
    if (backgroundView) {
        // The underline views go over the fields' background, and the indicator over the root
        // view, before the page shows.
        for (long long tag = kPasswordTag; tag <= kContactsTag; ++tag)
            backgroundView->addSubview(lineViewForTag(tag));
    }
    view()->addSubview(indicatorView());
}

void HVVerifyPasswordController::viewDidAppear(bool animated)
{
    kit::ui::ViewController::viewDidAppear(animated);
    const std::shared_ptr<kit::ui::ImageView> lines[] = { passwordLine, verifyPasswordLine, enterpriseLine, contactsLine };
    // Placed on appearance from the outlet images' frames. i follows tag order, so i = 2 places
    // the enterprise line.
    for (long long i = 0; i < 4; ++i) {
        if (lines[i])
            lineViewForTag(kPasswordTag + i)->setupFrameWith(lines[i]->frame());
    }
}

void HVVerifyPasswordController::setupViewFrame(double y)
{
    const kit::Rect screen = kit::ui::Screen::main().bounds();
    auto root = view();
    // Keeps the full screen size and moves only the top edge: y = -150 lifts the whole page by
    // 150, and 0 puts it back.
    kit::ui::Animation::animate(kFrameAnimation, [root, screen, y] { root->setFrame(kit::Rect(0, y, screen.width(), screen.height())); });
}

std::optional<bool> HVVerifyPasswordController::textFieldShouldBeginEditing(kit::ui::TextField& field)
{
    // Lower fields lift the page further: 90, 120 and 150 for the confirmation, company and
    // contact fields, while the password field restores it. Editing is never refused.
    switch (field.tag()) {
    case kPasswordTag:
        setupViewFrame(0);
        lineViewForTag(kPasswordTag)->beginLineAnimate();
        break;
    case kVerifyPasswordTag:
        setupViewFrame(0);
        lineViewForTag(kVerifyPasswordTag)->beginLineAnimate();
        setupViewFrame(-90);
        break;
    case kEnterpriseTag:
        lineViewForTag(kEnterpriseTag)->beginLineAnimate();
        setupViewFrame(-120);
        break;
    case kContactsTag:
        lineViewForTag(kContactsTag)->beginLineAnimate();
        setupViewFrame(-150);
        break;
    default:
        break;
    }
    return true;
}

bool HVVerifyPasswordController::isAcceptablePassword(const std::string& text)
{
    // Counted in UTF-16 units, so a character outside the Basic Multilingual Plane counts twice:
    // "abc" plus three such characters gives 9. Only the ASCII space is refused.
    const long long length = kit::ui::utf16Length(text);
    return length >= 6 && length <= 32 && text.find(' ') == std::string::npos;
}

std::optional<bool> HVVerifyPasswordController::textFieldShouldEndEditing(kit::ui::TextField& field)
{
    const std::string& text = field.text();
    // An emptied field only drops its underline; the button keeps whatever it showed before.
    if (text.empty()) {
        lineViewForTag(field.tag())->stopLineAnimate();
        return true;
    }
    const long long length = kit::ui::utf16Length(text);
    // Leaving is never blocked: true is returned even after an error has been shown on the button.
    const bool lengthFits = length >= 6 && length <= 32;
    switch (field.tag()) {
    case kPasswordTag:
        if (!lengthFits)
            setupBeginButtonError(localized("Password length is 6-32 characters"));
        else if (text.find(' ') != std::string::npos)
            setupBeginButtonError(localized("Password Spaces are not allowed"));
        else
            setupBeginButtonNormal();
        break;
    // The confirmation is compared, byte for byte, with the password field as it is now.
    case kVerifyPasswordTag:
        if (!lengthFits)
            setupBeginButtonError(localized("Password length is 6-32 characters"));
        else if (!passwordTextField || text != passwordTextField->text())
            setupBeginButtonError(localized("Enter the password twice inconsistent, please re-enter"));
        else
            setupBeginButtonNormal();
        break;
    // The company and contact fields only clear an earlier error when left; their emptiness is
    // checked on tapping the button.
    default:
        setupBeginButtonNormal();
        break;
    }
    return true;
}

std::optional<bool> HVVerifyPasswordController::textFieldShouldReturn(kit::ui::TextField& field)
{
    // Return moves through the fields in tag order; on the contact field it moves nowhere.
    if (field.tag() == kPasswordTag && verifyPasswordTextField)
        verifyPasswordTextField->becomeFirstResponder();
    else if (field.tag() == kVerifyPasswordTag && enterpriseTextField)
        enterpriseTextField->becomeFirstResponder();
    else if (field.tag() == kEnterpriseTag && contactsTextField)
        contactsTextField->becomeFirstResponder();
    return true;
}

void HVVerifyPasswordController::resignFirstResponderAll()
{
    // Also brings the page back to y = 0 before the fields give up focus.
    setupViewFrame(0);
    for (const auto& field : { passwordTextField, verifyPasswordTextField, enterpriseTextField, contactsTextField }) {
        if (field)
            field->resignFirstResponder();
    }
}

void HVVerifyPasswordController::setupBeginButtonNormal()
{
    HVRegistrationLook::showButtonReady(beginButton, localized("I began to experience"));
}

void HVVerifyPasswordController::setupBeginButtonError(const kit::Text& text)
{
    HVRegistrationLook::showButtonError(beginButton, text);
}

bool HVVerifyPasswordController::checkPassword()
{
    const std::string text = passwordTextField ? passwordTextField->text() : std::string();
    const long long length = kit::ui::utf16Length(text);
    // Checked in order blank, length, spaces, and only the first problem is shown: "ab" shows the
    // length message.
    if (text.empty())
        setupBeginButtonError(localized("password can not be blank"));
    else if (length < 6 || length > 32)
        setupBeginButtonError(localized("Password length is 6-32 characters"));
    else if (text.find(' ') != std::string::npos)
        setupBeginButtonError(localized("Password Spaces are not allowed"));
    else
        return true;
    return false;
}

bool HVVerifyPasswordController::checkVerifyPassword()
{
    const std::string text = verifyPasswordTextField ? verifyPasswordTextField->text() : std::string();
    const long long length = kit::ui::utf16Length(text);
    if (text.empty())
        setupBeginButtonError(localized("confirm password can not be blank"));
    else if (length < 6 || length > 32)
        setupBeginButtonError(localized("Password length is 6-32 characters"));
    else if (!passwordTextField || text != passwordTextField->text())
        setupBeginButtonError(localized("Enter the password twice inconsistent, please re-enter"));
    else
        return true;
    return false;
}

bool HVVerifyPasswordController::checkEnterprise()
{
    // A missing outlet counts as empty.
    if (enterpriseTextField && !enterpriseTextField->text().empty())
        return true;
    setupBeginButtonError(localized("Company Name can not be empty"));
    return false;
}

bool HVVerifyPasswordController::checkContacts()
{
    if (contactsTextField && !contactsTextField->text().empty())
        return true;
    setupBeginButtonError(localized("Username can not be empty"));
    return false;
}

void HVVerifyPasswordController::clickBeginButton()
{
    // A second tap while the account is being created would create it twice.
    if (m_creating)
        return;
    resignFirstResponderAll();
    // The checks short-circuit, so only the first failing field's message reaches the button.
    if (!checkPassword() || !checkVerifyPassword() || !checkEnterprise() || !checkContacts())
        return;
    // The strong reference keeps the page alive while the nested run loop below handles other
    // events, including a dismissal of this page.
    auto self = sharedAs<HVVerifyPasswordController>(); // the wait below turns the run loop
    m_creating = true;
    if (beginButton)
        beginButton->setEnabled(false);
    indicatorView()->startAnimating();

    struct Outcome {
        bool done { false };
        bool succeeded { false };
        std::optional<kit::Data> failureBody;
    };
    // Shared with both callbacks, so it stays valid if the wait ends first and a callback runs
    // later.
    auto outcome = std::make_shared<Outcome>();
    kit::Dict params;
    // The slug goes out as "email:<slug>", the SMS code from the account page goes under
    // "captcha", and promo_code is always empty.
    params.set("user_slug", kit::Value("email:" + (registerModel ? registerModel->user_slug().value_or("") : std::string())));
    params.set("mobile", kit::Value(registerModel ? registerModel->mobile.value_or("") : std::string()));
    params.set("user_name", kit::Value(contactsTextField->text()));
    params.set("password", kit::Value(passwordTextField->text()));
    params.set("company", kit::Value(enterpriseTextField->text()));
    params.set("captcha", kit::Value(registerModel ? registerModel->smsCode.value_or("") : std::string()));
    params.set("promo_code", kit::Value(std::string()));
    std::weak_ptr<HVVerifyPasswordController> weakSelf = self;
    HVRegistrationRequests::registerEx(
        params,
        [weakSelf, outcome](const kit::Value&) {
            if (auto page = weakSelf.lock())
                page->indicatorView()->stopAnimating();
            outcome->done = true;
            outcome->succeeded = true;
        },
        [weakSelf, outcome](const std::optional<kit::Data>& body) {
            if (auto page = weakSelf.lock())
                page->indicatorView()->stopAnimating();
            outcome->done = true;
            outcome->failureBody = body;
        });
    // Returns when a callback has set done, or after kCreationWait seconds. On time-out, succeeded
    // stays false and failureBody empty, so the page shows the network alert.
    kit::RunLoop::main().runUntil([outcome] { return outcome->done; }, kCreationWait);

    m_creating = false;
    if (beginButton)
        beginButton->setEnabled(true);
    if (!outcome->succeeded) {
        // Stopped here too, because after a time-out no callback has stopped the indicator.
        indicatorView()->stopAnimating();
        // A refused creation says why on the button, as the account page does.
        if (outcome->failureBody) {
            auto parsed = kit::parseJson(outcome->failureBody->view());
            // Uses the body's "message" when the body parses as JSON and holds a non-empty one;
            // otherwise "Network Error".
            kit::Text text = parsed ? parsed.value().dictOrEmpty()["message"].optionalText() : kit::Text();
            setupBeginButtonError(text && !text->empty() ? text : kit::Text(localized("Network Error")));
        } else {
            // A failure with no body at all, or a time-out, gets an alert instead of the button
            // title.
            HVUnity::showAlertView(localized("Network Error"));
        }
        return;
    }

    // The whole registration is dismissed through its navigation controller when there is one.
    if (auto navigation = navigationController())
        navigation->dismissViewController(true);
    else
        dismissViewController(true);
    auto dictionary = loginDictionary ? loginDictionary : kit::MutableDict::create();
    dictionary->set("username", kit::Value(registerModel ? registerModel->user_slug().value_or("") : std::string()));
    dictionary->set("password", kit::Value(passwordTextField->text()));
    // The action receives the bare slug as username (without "email:") and the password just
    // chosen.
    HVUIApplication::shardStance()->onAction(1901, dictionary->dict());
}

void HVVerifyPasswordController::dismissView()
{
    resignFirstResponderAll();
    // Leaving drops what was entered, so the user confirms first; "cancel" only closes the alert.
    auto alert = kit::ui::AlertController::create(localized("Message"),
        localized("Registration has not been completed to determine whether or not to leave"), kit::ui::AlertController::Style::Alert);
    std::weak_ptr<HVVerifyPasswordController> weakSelf = sharedAs<HVVerifyPasswordController>();
    // Held weakly, so the alert does not keep a closed page alive; the action does nothing if the
    // page is gone.
    alert->addAction(kit::ui::AlertAction::create(localized("go away"), kit::ui::AlertAction::Style::Default, [weakSelf](const auto&) {
        auto page = weakSelf.lock();
        if (!page)
            return;
        if (auto navigation = page->navigationController())
            navigation->dismissViewController(true);
        else
            page->dismissViewController(true);
    }));
    alert->addAction(kit::ui::AlertAction::create(localized("cancel"), kit::ui::AlertAction::Style::Cancel));
    presentViewController(alert, true);
}
