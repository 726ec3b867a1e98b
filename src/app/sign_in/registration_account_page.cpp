/*
 * Drives the account step of sign-up: a page that collects an e-mail address, a phone number and a
 * four-character SMS code. It comes with an underline view that grows under the focused field and
 * a page showing the bundled agreement text. Each time the page appears it starts a registration
 * session, and the reply fills the shared model. The verify button checks the address and phone
 * with the server, then asks for an SMS using the model's token, captcha and session, and starts a
 * resend countdown on success. The next button validates again with the code, fills the model and
 * pushes the password page. Per-field error flags, set as editing ends, decide what the next
 * button shows.
 */
#include "app/sign_in/registration_account_page.h"

#include "api/hv_net_work.h"
#include "app/sign_in/registration_model.h"
#include "app/sign_in/registration_password_page.h"
#include "app/sign_in/registration_requests.h"
#include "core/interface/hv_unity_interface.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/json.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/timer.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/screen.h"
#include "kit/ui/text_view.h"

namespace HVRegistrationLook {
// Theme colours shared by the registration pages, with channels written on a 0–255 scale and
// divided by 255.
kit::ui::Color blue() { return kit::ui::Color::rgb(26 / 255.0, 145 / 255.0, 242 / 255.0); }
kit::ui::Color red() { return kit::ui::Color::rgb(251 / 255.0, 93 / 255.0, 98 / 255.0); }
kit::ui::Color lightGrey() { return kit::ui::Color::grey(2 / 3.0); }

namespace {
constexpr double kButtonStateAnimation = 0.25;

// Title, colour and touchability change together inside one 0.25 s animation. A null button is
// ignored.
void showButton(const std::shared_ptr<kit::ui::Button>& button, const kit::Text& title, kit::ui::Color colour, bool touchable)
{
    if (!button)
        return;
    kit::ui::Animation::animate(kButtonStateAnimation, [button, title, colour, touchable] {
        button->setTitle(title);
        button->setBackgroundColor(colour);
        button->setUserInteractionEnabled(touchable);
    });
}
}

void showButtonReady(const std::shared_ptr<kit::ui::Button>& button, const kit::Text& title)
{
    showButton(button, title, blue(), true);
}

// The message takes the place of the title, and the button turns red and stops taking touches
// until something calls showButtonReady again.
void showButtonError(const std::shared_ptr<kit::ui::Button>& button, const kit::Text& text)
{
    showButton(button, text, red(), false);
}

// A 20×20 spinner centred on the main screen. For example, a 320×568 screen gives the rect (150,
// 274, 20, 20).
std::shared_ptr<kit::ui::ActivityIndicator> makeCentredIndicator()
{
    const kit::Rect screen = kit::ui::Screen::main().bounds();
    return kit::ui::ActivityIndicator::create(kit::ui::ActivityIndicator::Style::Gray,
        kit::Rect(screen.width() / 2 - 10, screen.height() / 2 - 10, 20, 20));
}

// The 24×24 button sends "dismissView" to the page through the page's selector table, so any page
// given here must list that selector.
std::shared_ptr<kit::ui::BarButtonItem> makeBackButtonItem(const std::shared_ptr<kit::Object>& page)
{
    auto button = kit::ui::Button::create(kit::ui::ButtonType::Custom, kit::Rect(0, 0, 24, 24));
    button->setImage(kit::ui::Image::named("nav_back.png"));
    button->addTarget(page, "dismissView", kit::ui::ControlEvent::TouchUpInside);
    return kit::ui::BarButtonItem::create(button);
}
}

namespace {

std::string localized(std::string_view key)
{
    return HVUnity::getLocalizedString(key);
}

}

// The underline.

std::shared_ptr<HVBlueLineView> HVBlueLineView::create()
{
    return kit::ui::makeView<HVBlueLineView>();
}

void HVBlueLineView::initWithFrame(kit::Rect frame)
{
    kit::ui::View::initWithFrame(frame);
    setBackgroundColor(HVRegistrationLook::blue());
}

// Records the target width and starts at zero width, centred horizontally on rect at its top edge.
// Example: a rect at x 20 with width 280 centres the line at x 160, and it later grows to span
// 20..300.
void HVBlueLineView::setupFrameWith(kit::Rect rect)
{
    lineWidth = rect.width();
    setBounds(kit::Rect(0, 0, 0, kHeight));
    setCenter(kit::Point { rect.x() + rect.width() / 2, rect.y() });
}

// Resets the colour to blue, then widens the bounds to the width recorded by setupFrameWith. The
// centre stays fixed, so the line spreads out from the middle.
void HVBlueLineView::beginLineAnimate()
{
    setBackgroundColor(HVRegistrationLook::blue());
    auto self = sharedAs<HVBlueLineView>();
    kit::ui::Animation::animate(kAnimationDuration, [self] { self->setBounds(kit::Rect(0, 0, self->lineWidth, kHeight)); });
}

// Shrinks back to zero width about the same centre.
void HVBlueLineView::stopLineAnimate()
{
    auto self = sharedAs<HVBlueLineView>();
    kit::ui::Animation::animate(kAnimationDuration, [self] { self->setBounds(kit::Rect(0, 0, 0, kHeight)); });
}

// The terms page.

std::shared_ptr<HVAgreeTextViewController> HVAgreeTextViewController::create()
{
    return kit::ui::makeController<HVAgreeTextViewController>("HVAgreeTextViewController");
}

// Built once and chained to the base table, so inherited selectors still resolve and "cancel:"
// reaches cancel().
const kit::SelectorTable& HVAgreeTextViewController::selectors() const
{
    static const kit::SelectorTable table(&kit::ui::ViewController::selectors(),
        {
            { "cancel:", [](kit::Object& self, const kit::Value&) {
                 static_cast<HVAgreeTextViewController&>(self).cancel();
                 return kit::Value();
             } },
        });
    return table;
}

// Reads agreement.txt from the main bundle. A missing resource or an unreadable file leaves the
// text view empty instead of failing.
void HVAgreeTextViewController::viewDidLoad()
{
    kit::ui::ViewController::viewDidLoad();
    if (!agreeTextView)
        return;
    agreeTextView->setBackgroundColor(kit::ui::Color::white());
    std::string text;
    if (auto path = kit::Bundle::main().pathForResource("agreement", "txt")) {
        if (auto content = kit::FileSystem::current().readFile(*path))
            text = content.value();
    }
    agreeTextView->setText(std::move(text));
    agreeTextView->setTextColor(kit::ui::Color::rgb(33 / 255.0, 109 / 255.0, 173 / 255.0));
}

void HVAgreeTextViewController::cancel()
{
    dismissViewController(true);
}

// The account page.

std::shared_ptr<HVRegisterViewController> HVRegisterViewController::create()
{
    return kit::ui::makeController<HVRegisterViewController>("HVRegisterViewController");
}

// Stops the repeating countdown. The timer's closure holds only a weak pointer, so the timer never
// keeps the page alive.
HVRegisterViewController::~HVRegisterViewController()
{
    if (m_countdown)
        m_countdown->invalidate();
}

// Selector names are how controls reach this page. "dismissView" is the target of the back button
// made by makeBackButtonItem.
const kit::SelectorTable& HVRegisterViewController::selectors() const
{
    using Self = HVRegisterViewController;
    static const kit::SelectorTable table(&kit::ui::ViewController::selectors(),
        {
            { "clickVerifyBtn:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).clickVerifyBtn();
                 return kit::Value();
             } },
            { "nextPage:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).nextPage();
                 return kit::Value();
             } },
            { "doAgreement:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).doAgreement();
                 return kit::Value();
             } },
            { "dismissView", kit::SelectorTable::method(&Self::dismissView) },
            { "resignFirstResponderAll", kit::SelectorTable::method(&Self::resignFirstResponderAll) },
        });
    return table;
}

// Lazy getters: each view is created on first call and kept, so every later call, in any
// appearance callback, addresses the same object.
const std::shared_ptr<HVBlueLineView>& HVRegisterViewController::emailLineView()
{
    if (!m_emailLineView)
        m_emailLineView = HVBlueLineView::create();
    return m_emailLineView;
}

const std::shared_ptr<HVBlueLineView>& HVRegisterViewController::phoneLineView()
{
    if (!m_phoneLineView)
        m_phoneLineView = HVBlueLineView::create();
    return m_phoneLineView;
}

const std::shared_ptr<HVBlueLineView>& HVRegisterViewController::verifyCodeLineView()
{
    if (!m_verifyCodeLineView)
        m_verifyCodeLineView = HVBlueLineView::create();
    return m_verifyCodeLineView;
}

const std::shared_ptr<kit::ui::ActivityIndicator>& HVRegisterViewController::indicatorView()
{
    if (!m_indicatorView)
        m_indicatorView = HVRegistrationLook::makeCentredIndicator();
    return m_indicatorView;
}

const std::shared_ptr<kit::ui::BarButtonItem>& HVRegisterViewController::backBarButtonItem()
{
    // The page itself is the button's target.
    if (!m_backBarButtonItem)
        m_backBarButtonItem = HVRegistrationLook::makeBackButtonItem(sharedAs<kit::Object>());
    return m_backBarButtonItem;
}

void HVRegisterViewController::viewDidLoad()
{
    kit::ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(kit::ui::Color::white());
    setTitle(localized("Register an account"));
    navigationItem()->setLeftBarButtonItem(backBarButtonItem());
    if (verificationCodeBtn)
        verificationCodeBtn->setBackgroundColor(HVRegistrationLook::blue());
    // The page acts as delegate for all three fields, and a field that is null is skipped.
    auto self = std::static_pointer_cast<kit::ui::TextFieldDelegate>(sharedAs<HVRegisterViewController>());
    for (const auto& field : { emailTextfield, phoneTextfield, verifyCodeTextfield }) {
        if (field)
            field->setDelegate(self);
    }
    // With all flags clear, showFlagError readies the next button.
    isEmailError = isPhoneError = isVerifyCodeError = false;
}

// Runs on every appearance, so each return to this page starts a new registration session whose
// reply replaces registerModel.
void HVRegisterViewController::viewWillAppear(bool animated)
{
    kit::ui::ViewController::viewWillAppear(animated);
    view()->addSubview(indicatorView());
    indicatorView()->startAnimating();
    if (backgroundView) {
        backgroundView->addSubview(emailLineView());
        backgroundView->addSubview(phoneLineView());
        backgroundView->addSubview(verifyCodeLineView());
    }
    startRegistration();
}

void HVRegisterViewController::startRegistration()
{
    // Weak, so a reply that arrives after the page is gone is ignored.
    std::weak_ptr<HVRegisterViewController> weakSelf = sharedAs<HVRegisterViewController>();
    HVRegistrationRequests::regInit(
        [weakSelf](const kit::Value& body) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // A body that is not a dictionary is read as an empty one.
            self->registerModel = HVRegisterModel::createWithDictionary(body.dictOrEmpty());
            self->indicatorView()->stopAnimating();
        },
        [weakSelf](const std::optional<kit::Data>&) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->indicatorView()->stopAnimating();
            HVUnity::showAlertView(localized("Network Error"));
        });
}

// The underlines take the frames of emailLine, phoneLine and verifyCodeLine as laid out once the
// page has appeared.
void HVRegisterViewController::viewDidAppear(bool animated)
{
    kit::ui::ViewController::viewDidAppear(animated);
    if (emailLine)
        emailLineView()->setupFrameWith(emailLine->frame());
    if (phoneLine)
        phoneLineView()->setupFrameWith(phoneLine->frame());
    if (verifyCodeLine)
        verifyCodeLineView()->setupFrameWith(verifyCodeLine->frame());
}

// Moves the root view to vertical offset y while keeping the screen size. 0 is the resting place,
// and -80 lifts the page by 80 points.
void HVRegisterViewController::setupViewFrame(double y)
{
    const kit::Rect screen = kit::ui::Screen::main().bounds();
    auto root = view();
    kit::ui::Animation::animate(kFrameAnimation, [root, screen, y] { root->setFrame(kit::Rect(0, y, screen.width(), screen.height())); });
}

// Starts the focused field's underline and places the page; only the code field lifts it. Editing
// is always allowed.
std::optional<bool> HVRegisterViewController::textFieldShouldBeginEditing(kit::ui::TextField& field)
{
    switch (field.tag()) {
    case kEmailTag:
        setupViewFrame(0);
        emailLineView()->beginLineAnimate();
        break;
    case kPhoneTag:
        setupViewFrame(0);
        phoneLineView()->beginLineAnimate();
        break;
    case kCodeTag:
        verifyCodeLineView()->beginLineAnimate();
        setupViewFrame(-80);
        break;
    default:
        break;
    }
    return true;
}

// Validates the field being left and records the result in its flag; ending is always allowed. An
// empty field only retracts its underline and leaves its flag as it was. A valid entry clears the
// flag, turns the underline blue and readies the next button when no other flag is set. Example: a
// three-character code sets isVerifyCodeError, and showFlagError then shows the code message.
std::optional<bool> HVRegisterViewController::textFieldShouldEndEditing(kit::ui::TextField& field)
{
    const std::string& text = field.text();
    switch (field.tag()) {
    case kEmailTag:
        if (text.empty()) {
            emailLineView()->stopLineAnimate();
        } else if (!HVRegisterModel::predicteEmail(text)) {
            isEmailError = true;
        } else {
            isEmailError = false;
            emailLineView()->setBackgroundColor(HVRegistrationLook::blue());
            if (!isPhoneError && !isVerifyCodeError)
                setupNextButtonNormal();
        }
        break;
    case kPhoneTag:
        if (text.empty()) {
            phoneLineView()->stopLineAnimate();
        } else if (!HVRegisterModel::predictePhone(text)) {
            isPhoneError = true;
        } else {
            isPhoneError = false;
            phoneLineView()->setBackgroundColor(HVRegistrationLook::blue());
            if (!isEmailError && !isVerifyCodeError)
                setupNextButtonNormal();
        }
        break;
    case kCodeTag:
        if (text.empty()) {
            verifyCodeLineView()->stopLineAnimate();
        } else if (kit::ui::utf16Length(text) != 4) {
            isVerifyCodeError = true;
        } else {
            isVerifyCodeError = false;
            if (!isEmailError && !isPhoneError)
                setupNextButtonNormal();
        }
        break;
    default:
        break;
    }
    return true;
}

// Both editing callbacks re-show the button state, so it follows the flags as focus moves.
bool HVRegisterViewController::textFieldDidBeginEditing(kit::ui::TextField&)
{
    showFlagError();
    return true;
}

bool HVRegisterViewController::textFieldDidEndEditing(kit::ui::TextField&)
{
    showFlagError();
    return true;
}

// Only one message shows, in the order e-mail, phone, code. For example, with both the phone and
// code flags set, the phone message wins.
void HVRegisterViewController::showFlagError()
{
    if (isEmailError)
        setupNextButtonError(localized("E-mail is incorrect please re-enter"));
    else if (isPhoneError)
        setupNextButtonError(localized("Please re-enter incorrect phone"));
    else if (isVerifyCodeError)
        setupNextButtonError(localized("Incorrect verification code"));
    else
        setupNextButtonNormal();
}

std::optional<bool> HVRegisterViewController::textFieldShouldChangeCharacters(
    kit::ui::TextField& field, kit::ui::TextRange range, const std::string& replacement)
{
    // The length the field would have after the edit. Example: 10 digits with an empty range and a
    // pasted "12" gives 12, which is over 11, so the edit is refused. Replacing 3 units with 3
    // keeps the length.
    const long long resulting = kit::ui::utf16Length(field.text()) - range.length + kit::ui::utf16Length(replacement);
    if (field.tag() == kPhoneTag && resulting > 11)
        return false;
    if (field.tag() == kCodeTag && resulting > 4)
        return false;
    return true;
}

// Return in any field moves focus to the phone field, the phone field included.
std::optional<bool> HVRegisterViewController::textFieldShouldReturn(kit::ui::TextField&)
{
    if (phoneTextfield)
        phoneTextfield->becomeFirstResponder();
    return true;
}

// Puts the page back at y 0 and drops the keyboard from every field.
void HVRegisterViewController::resignFirstResponderAll()
{
    const kit::Rect screen = kit::ui::Screen::main().bounds();
    auto root = view();
    kit::ui::Animation::animate(kFrameAnimation, [root, screen] { root->setFrame(kit::Rect(0, 0, screen.width(), screen.height())); });
    for (const auto& field : { emailTextfield, phoneTextfield, verifyCodeTextfield }) {
        if (field)
            field->resignFirstResponder();
    }
}

void HVRegisterViewController::setupNextButtonNormal()
{
    HVRegistrationLook::showButtonReady(nextPageBtn, localized("Next Page"));
}

void HVRegisterViewController::setupNextButtonError(const kit::Text& text)
{
    HVRegistrationLook::showButtonError(nextPageBtn, text);
}

// Used before a request. Unlike the editing check, an empty field is an error with its own
// message. A missing field counts as empty, so true means the field exists.
bool HVRegisterViewController::checkEmail()
{
    const std::string text = emailTextfield ? emailTextfield->text() : std::string();
    if (text.empty()) {
        setupNextButtonError(localized("E-mail can not be empty"));
        return false;
    }
    if (!HVRegisterModel::predicteEmail(text)) {
        setupNextButtonError(localized("E-mail is incorrect please re-enter"));
        return false;
    }
    return true;
}

bool HVRegisterViewController::checkPhone()
{
    const std::string text = phoneTextfield ? phoneTextfield->text() : std::string();
    if (text.empty()) {
        setupNextButtonError(localized("The phone number can not be empty"));
        return false;
    }
    if (!HVRegisterModel::predictePhone(text)) {
        setupNextButtonError(localized("Please re-enter incorrect phone"));
        return false;
    }
    return true;
}

bool HVRegisterViewController::checkSMSCode()
{
    const std::string text = verifyCodeTextfield ? verifyCodeTextfield->text() : std::string();
    if (text.empty()) {
        setupNextButtonError(localized("SMS verification code can not be empty"));
        return false;
    }
    if (kit::ui::utf16Length(text) != 4) {
        setupNextButtonError(localized("Incorrect verification code"));
        return false;
    }
    return true;
}

// A null body leaves the button unchanged. Unparsable JSON and a missing or empty text both fall
// back to the network message. The key differs by request: "message" or "msg".
void HVRegisterViewController::handlerErrorData(const std::optional<kit::Data>& body, const char* key)
{
    if (!body)
        return;
    auto parsed = kit::parseJson(body->view());
    const kit::Value reply = parsed ? parsed.value() : kit::Value();
    // A reply without readable text under the key shows a general message rather than no title.
    kit::Text text = reply.dictOrEmpty()[key].optionalText();
    if (!text || text->empty())
        text = localized("Network Error");
    setupNextButtonError(text);
}

// Checks stop at the first failure. With no connection the method returns without any message or
// spinner.
void HVRegisterViewController::clickVerifyBtn()
{
    resignFirstResponderAll();
    if (!HVNetWork::shardstance()->isConnectionAvailable() || !checkEmail() || !checkPhone())
        return;
    indicatorView()->startAnimating();
    kit::Dict params;
    // The checks above fail for null fields, so these dereferences only run on existing fields.
    params.set("email", kit::Value(emailTextfield->text()));
    params.set("mobile", kit::Value(phoneTextfield->text()));
    std::weak_ptr<HVRegisterViewController> weakSelf = sharedAs<HVRegisterViewController>();
    HVRegistrationRequests::validateMobile(
        params,
        [weakSelf](const kit::Value&) {
            if (auto self = weakSelf.lock())
                self->sendSMS();
        },
        [weakSelf](const std::optional<kit::Data>& body) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->indicatorView()->stopAnimating();
            self->handlerErrorData(body, "message");
        });
}

void HVRegisterViewController::sendSMS()
{
    // The request needs all three values of the registration start; without them (the start
    // failed, or its captcha did not decipher) nothing is sent and a new start is made.
    if (!registerModel || !registerModel->smsToken || !registerModel->captcha || !registerModel->sessionID) {
        HVUnity::showAlertView(localized("Network Error"));
        startRegistration();
        return;
    }
    kit::Dict params;
    params.set("mobile", kit::Value(phoneTextfield ? phoneTextfield->text() : std::string()));
    // The session id travels apart from the parameters, as its own argument to the request.
    params.set("sms_token", kit::Value(*registerModel->smsToken));
    params.set("captcha", kit::Value(*registerModel->captcha));
    std::weak_ptr<HVRegisterViewController> weakSelf = sharedAs<HVRegisterViewController>();
    HVRegistrationRequests::sendSMS(
        params, *registerModel->sessionID,
        [weakSelf](const kit::Value&) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->indicatorView()->stopAnimating();
            self->handlerButtonTime();
        },
        [weakSelf](const std::optional<kit::Data>& body) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->indicatorView()->stopAnimating();
            self->handlerErrorData(body, "msg");
        });
}

// Restarts any running countdown. The immediate tick shows the first title at once, without
// waiting a second for the timer.
void HVRegisterViewController::handlerButtonTime()
{
    if (m_countdown)
        m_countdown->invalidate();
    m_remaining = kCountdownSeconds;
    countdownTick();
    std::weak_ptr<HVRegisterViewController> weakSelf = sharedAs<HVRegisterViewController>();
    m_countdown = kit::Timer::scheduled(1.0, true, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->countdownTick();
    });
}

// Shows the seconds left, then counts down. Example: at 2 the button reads "(02s)", at 1 "(01s)",
// and one second later it is restored, stopped and touchable again. "%.2d" pads to two digits.
void HVRegisterViewController::countdownTick()
{
    auto button = verificationCodeBtn;
    if (m_remaining <= 0) {
        if (m_countdown)
            m_countdown->invalidate();
        m_countdown = nullptr;
        if (button) {
            button->setTitle(localized("get verification code"));
            button->setBackgroundColor(HVRegistrationLook::blue());
            button->setUserInteractionEnabled(true);
        }
        return;
    }
    if (button) {
        button->setTitle(kit::format("%@(%.2ds)", localized("Resend"), m_remaining));
        button->setBackgroundColor(HVRegistrationLook::lightGrey());
        button->setUserInteractionEnabled(false);
    }
    --m_remaining;
}

// Runs all four checks, then validates the mobile again, this time with the typed code.
void HVRegisterViewController::nextPage()
{
    resignFirstResponderAll();
    if (!HVNetWork::shardstance()->isConnectionAvailable() || !checkEmail() || !checkPhone() || !checkSMSCode())
        return;
    indicatorView()->startAnimating();
    kit::Dict params;
    params.set("email", kit::Value(emailTextfield->text()));
    params.set("mobile", kit::Value(phoneTextfield->text()));
    params.set("captcha", kit::Value(verifyCodeTextfield->text()));
    std::weak_ptr<HVRegisterViewController> weakSelf = sharedAs<HVRegisterViewController>();
    HVRegistrationRequests::validateMobile(
        params,
        [weakSelf](const kit::Value&) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->indicatorView()->stopAnimating();
            // The start may have failed and left no model. One is made here so the password page
            // always receives a model.
            if (!self->registerModel)
                self->registerModel = HVRegisterModel::create();
            self->registerModel->smsCode = self->verifyCodeTextfield->text();
            self->registerModel->setUser_slug(self->emailTextfield->text());
            self->registerModel->mobile = self->phoneTextfield->text();
            auto next = HVVerifyPasswordController::create();
            next->registerModel = self->registerModel;
            next->loginDictionary = self->loginDictionary;
            // The password page is pushed only when this page sits in a navigation controller.
            if (auto navigation = self->navigationController())
                navigation->pushViewController(next, true);
        },
        [weakSelf](const std::optional<kit::Data>& body) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->indicatorView()->stopAnimating();
            self->handlerErrorData(body, "message");
        });
}

// Closes the whole navigation stack when there is one, otherwise just this page.
void HVRegisterViewController::dismissView()
{
    resignFirstResponderAll();
    auto navigation = navigationController();
    if (navigation)
        navigation->dismissViewController(true);
    else
        dismissViewController(true);
}

void HVRegisterViewController::doAgreement()
{
    auto terms = HVAgreeTextViewController::create();
    // Shown modally as a form sheet.
    terms->setModalPresentationStyle(kit::ui::ModalPresentationStyle::FormSheet);
    terms->view(); // the text is filled in as the view loads, before it is shown
    presentViewController(terms, true);
}
