/*
 * Drives the registration pages from the sign-in screen against the fake server of the ScreenTest
 * base. The register button presents a navigation controller whose account page starts a
 * registration, asks for an SMS code and pushes the password page, which creates the account. The
 * helpers chain these steps, so each test starts at the page it needs: openAccountPage waits for
 * the start reply, requestCode sends valid fields and waits for the SMS reply, and
 * openPasswordPage enters the server's code and waits for the push. Validation and server messages
 * are read from a button's title; the button is disabled while it shows them, and the
 * setup…ButtonNormal calls restore it between cases.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/sign_in/registration_account_page.h"
#include "app/sign_in/registration_model.h"
#include "app/sign_in/registration_password_page.h"
#include "app/sign_in/sign_in_view_controller.h"
#include "app/sign_in/test_support.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/alert_controller.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/text_view.h"

namespace {

using kit::testing::pumpUntil;
using kit::testing::tap;
using kit::testing::typeText;

// Valid inputs: the mobile is eleven digits and passes the account page's pattern check.
constexpr const char* kEmail = "new.user@example-mail.com";
constexpr const char* kMobile = "13800138000";

class RegistrationPages : public sign_in_test::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Each test gets a fresh sign-in screen as the window root, so the button found by the
        // register identifier belongs to it.
        signIn = HVLoginViewController::create();
        window->setRootViewController(signIn);
    }
    void TearDown() override
    {
        signIn = nullptr;
        ScreenTest::TearDown();
    }

    // The sign-in screen's register button opens the account page, which starts a registration.
    std::shared_ptr<HVRegisterViewController> openAccountPage()
    {
        auto button = kit::testing::findViewByIdentifier("register");
        EXPECT_TRUE(tap(button));
        // navigation is kept so later helpers and tests can read its top page and check that it is
        // still presented.
        navigation = std::dynamic_pointer_cast<kit::ui::NavigationController>(signIn->presentedViewController());
        if (!navigation)
            return nullptr;
        auto page = std::dynamic_pointer_cast<HVRegisterViewController>(navigation->topViewController());
        // The page starts a registration as it opens and animates its indicator until the reply is
        // handled, so registerModel is filled in after this wait.
        EXPECT_TRUE(pumpUntil([&] { return !page->indicatorView()->isAnimating(); }));
        return page;
    }
    // Asks for the SMS and waits for its answer.
    void requestCode(const std::shared_ptr<HVRegisterViewController>& page)
    {
        // Valid fields pass the local checks, so the tap reaches the server; the wait ends when
        // the indicator stops after the SMS reply.
        typeText(page->emailTextfield, kEmail);
        typeText(page->phoneTextfield, kMobile);
        ASSERT_TRUE(tap(page->verificationCodeBtn));
        ASSERT_TRUE(pumpUntil([&] { return !page->indicatorView()->isAnimating(); }));
    }
    std::shared_ptr<HVVerifyPasswordController> openPasswordPage()
    {
        auto page = openAccountPage();
        if (!page)
            return nullptr;
        requestCode(page);
        // The code is read from the fake server's state, which holds the code it sent.
        typeText(page->verifyCodeTextfield, server.state().service().registration.smsCode);
        EXPECT_TRUE(tap(page->nextPageBtn));
        // Waiting for the top page to change avoids reading the account page before the password
        // page is pushed.
        EXPECT_TRUE(pumpUntil([&] { return navigation->topViewController() != page; }));
        return std::dynamic_pointer_cast<HVVerifyPasswordController>(navigation->topViewController());
    }
    void fillPasswordPage(const std::shared_ptr<HVVerifyPasswordController>& page, const std::string& password,
        const std::string& again, const std::string& company, const std::string& contact)
    {
        // The texts are set directly rather than typed, so the typing limits tested elsewhere do
        // not cut them.
        for (auto& [field, text] : { std::pair { page->passwordTextField, password }, std::pair { page->verifyPasswordTextField, again },
                 std::pair { page->enterpriseTextField, company }, std::pair { page->contactsTextField, contact } }) {
            field->setText(text);
        }
    }
    kit::Text title(const std::shared_ptr<kit::ui::Button>& button) const { return button->title(); }

    std::shared_ptr<HVLoginViewController> signIn;
    std::shared_ptr<kit::ui::NavigationController> navigation;
};

TEST_F(RegistrationPages, AccountPageChecksItsFieldsBeforeAnyRequest)
{
    auto page = openAccountPage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->registerModel, nullptr);
    // The model's captcha equals the server's plain code, which shows the start reply was
    // deciphered.
    EXPECT_EQ(page->registerModel->captcha, kit::Text(server.state().service().registration.captchaCode));

    struct Case {
        const char* name;
        const char* email;
        const char* mobile;
        const char* code;
        bool nextPage; // tap "Next Page" rather than "get verification code"
        const char* shown;
    };
    const Case cases[] = {
        { "empty e-mail", "", kMobile, "", false, "E-mail can not be empty" },
        { "e-mail without a dot after @", "user@localhost", kMobile, "", false, "E-mail is incorrect please re-enter" },
        { "empty mobile", kEmail, "", "", false, "The phone number can not be empty" },
        { "mobile with a wrong second digit", kEmail, "12800138000", "", false, "Please re-enter incorrect phone" },
        { "empty code", kEmail, kMobile, "", true, "SMS verification code can not be empty" },
        { "code of three", kEmail, kMobile, "246", true, "Incorrect verification code" },
    };
    // The server's request count is taken once; if it is unchanged at the end, no case sent a
    // request.
    const std::size_t before = server.received().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->emailTextfield->setText(c.email);
        page->phoneTextfield->setText(c.mobile);
        page->verifyCodeTextfield->setText(c.code);
        // Each message leaves the Next button disabled with the message as its title, so the
        // button is reset before every case.
        page->setupNextButtonNormal();
        ASSERT_TRUE(tap(c.nextPage ? page->nextPageBtn : page->verificationCodeBtn));
        // The message goes on the Next button's title whichever button was tapped.
        EXPECT_EQ(title(page->nextPageBtn), kit::Text(c.shown));
        EXPECT_FALSE(page->nextPageBtn->isUserInteractionEnabled());
    }
    EXPECT_EQ(server.received().size(), before);
}

TEST_F(RegistrationPages, TermsOpenAsAFormSheetWithTheBundledText)
{
    auto page = openAccountPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(tap(kit::testing::findViewByIdentifier("terms")));
    auto terms = std::dynamic_pointer_cast<HVAgreeTextViewController>(page->presentedViewController());
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(terms->modalPresentationStyle(), kit::ui::ModalPresentationStyle::FormSheet);
    // rfind at position 0 checks that the bundled text begins with Terms of use.
    EXPECT_EQ(terms->agreeTextView->text().rfind("Terms of use", 0), 0u);
    ASSERT_TRUE(tap(kit::testing::findViewByIdentifier("closeTerms")));
    EXPECT_TRUE(pumpUntil([&] { return page->presentedViewController() == nullptr; }));
}

TEST_F(RegistrationPages, TypingLimitsTheMobileToElevenAndTheCodeToFourCharacters)
{
    auto page = openAccountPage();
    ASSERT_NE(page, nullptr);
    // A touch on the background gives up the keyboard and puts the page back in place.
    ASSERT_TRUE(page->verifyCodeTextfield->focus());
    EXPECT_EQ(page->view()->frame().y(), -80);
    EXPECT_TRUE(kit::testing::tapAt(kit::Point { 40, 300 }));
    EXPECT_FALSE(page->verifyCodeTextfield->isEditing());
    EXPECT_EQ(page->view()->frame().y(), 0);

    // Each limited field gets one character too many and keeps only the first ones: 138001380009
    // becomes 13800138000 and 24680 becomes 2468.
    typeText(page->phoneTextfield, "138001380009");
    typeText(page->verifyCodeTextfield, "24680");
    typeText(page->emailTextfield, "any length of text is taken here");
    EXPECT_EQ(page->phoneTextfield->text(), "13800138000");
    EXPECT_EQ(page->verifyCodeTextfield->text(), "2468");
    EXPECT_EQ(page->emailTextfield->text(), "any length of text is taken here");
}

TEST_F(RegistrationPages, SmsRequestCarriesTheRegistrationCookieAloneThenLocksTheButtonFor59Seconds)
{
    auto page = openAccountPage();
    ASSERT_NE(page, nullptr);
    requestCode(page);
    const auto registration = server.state().service().registration;
    ASSERT_EQ(registration.smsSentTo, std::vector<std::string> { kMobile });

    // The session of the registration start goes with the SMS request only.
    for (const auto& request : server.received()) {
        SCOPED_TRACE(request.path);
        const bool sms = request.path == "/captcha/sendSMS";
        // The start session goes with the SMS request and with no other request, including the
        // start request itself.
        EXPECT_EQ(request.cookie("X-TOLVAR-SESS-ID") == registration.sessionId, sms);
        if (sms) {
            // The Cookie header is exactly the model's session text, with no other cookie beside
            // it.
            EXPECT_EQ(request.header("Cookie"), "X-TOLVAR-SESS-ID=" + registration.sessionId + ";");
            EXPECT_EQ(request.param("sms_token"), registration.smsToken);
            EXPECT_EQ(request.param("captcha"), registration.captchaCode);
        }
    }

    auto button = page->verificationCodeBtn;
    EXPECT_EQ(title(button), kit::Text("Resend(59s)"));
    EXPECT_FALSE(button->isUserInteractionEnabled());
    // The countdown starts at 59s and shows two digits; 58 one-second steps bring it to 01s, and
    // the next step restores the normal title and enables the button. Each step runs the main loop
    // after moving the clock, so the countdown work runs before the title is read.
    for (int second = 1; second <= 58; ++second) {
        kit::Clock::advance(1);
        kit::RunLoop::main().runUntilIdle();
    }
    EXPECT_EQ(title(button), kit::Text("Resend(01s)"));
    EXPECT_FALSE(button->isUserInteractionEnabled());
    kit::Clock::advance(1);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(title(button), kit::Text("get verification code"));
    EXPECT_TRUE(button->isUserInteractionEnabled());
}

TEST_F(RegistrationPages, CaptchaThatDoesNotDecipherSendsNoSmsAndStartsAgain)
{
    struct Case {
        const char* name;
        const char* hex;
    };
    // Neither text deciphers, so the model's captcha is nil and the page must not send the SMS.
    const Case cases[] = {
        { "length word out of range", "00000000000000000000000000000000" },
        { "not hex", "zz" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.state().updateService([&](fake::Service& service) { service.registration.captchaHex = c.hex; });
        auto page = openAccountPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->registerModel->captcha, std::nullopt);
        // The count of start requests is taken before the code is asked for, because the failure
        // makes the page start a new registration; the test waits for exactly one more.
        const std::size_t starts = requestsTo("/v2/account/regInit");
        requestCode(page);
        EXPECT_EQ(requestsTo("/captcha/sendSMS"), 0u);
        EXPECT_NE(kit::testing::findViewByText("Network Error"), nullptr);
        EXPECT_TRUE(pumpUntil([&] { return requestsTo("/v2/account/regInit") == starts + 1; }));
        EXPECT_EQ(title(page->verificationCodeBtn), kit::Text("get verification code"));
        // The page is closed and the loop settled, so the next case opens a fresh page with its
        // own start request.
        page->dismissView();
        settle();
    }
}

TEST_F(RegistrationPages, ServerRefusalsShowTheirTextOnTheNextButton)
{
    auto page = openAccountPage();
    ASSERT_NE(page, nullptr);
    // The mobile check answers "message", the SMS call "msg".
    server.state().addAccount(fake::Account { .userName = "taken@example.com", .password = "x" });
    page->emailTextfield->setText("taken@example.com");
    page->phoneTextfield->setText(kMobile);
    ASSERT_TRUE(tap(page->verificationCodeBtn));
    ASSERT_TRUE(pumpUntil([&] { return !page->indicatorView()->isAnimating(); }));
    EXPECT_EQ(title(page->nextPageBtn), kit::Text("This e-mail address is already registered"));

    // A changed token on the server makes the model's token stale, so the SMS call is refused; no
    // countdown starts, and the code button keeps its normal title.
    server.state().updateService([](fake::Service& service) { service.registration.smsToken = "another"; });
    page->emailTextfield->setText(kEmail);
    page->setupNextButtonNormal();
    ASSERT_TRUE(tap(page->verificationCodeBtn));
    ASSERT_TRUE(pumpUntil([&] { return !page->indicatorView()->isAnimating(); }));
    EXPECT_EQ(title(page->nextPageBtn), kit::Text("Invalid SMS token"));
    EXPECT_EQ(title(page->verificationCodeBtn), kit::Text("get verification code"));
}

TEST_F(RegistrationPages, PasswordPageChecksInOrder)
{
    auto page = openPasswordPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userNameLabel->text(), kit::Text(std::string("Login account:  ") + kEmail));
    struct Case {
        const char* name;
        std::string password, again, company, contact;
        const char* shown;
    };
    // p32 is 32 characters, the longest accepted; one more p gives 33 and the length message,
    // while p32 itself passes on to the company check.
    const std::string p32(32, 'p');
    const Case cases[] = {
        { "empty password", "", "", "Co", "Me", "password can not be blank" },
        { "five characters", "abcde", "abcde", "Co", "Me", "Password length is 6-32 characters" },
        { "33 characters", p32 + "p", p32 + "p", "Co", "Me", "Password length is 6-32 characters" },
        { "blank inside", "abc def", "abc def", "Co", "Me", "Password Spaces are not allowed" },
        { "empty confirmation", "abcdef", "", "Co", "Me", "confirm password can not be blank" },
        { "different confirmation", "abcdef", "abcdeg", "Co", "Me", "Enter the password twice inconsistent, please re-enter" },
        { "no company", p32, p32, "", "Me", "Company Name can not be empty" },
        { "no contact", "abcdef", "abcdef", "Co", "", "Username can not be empty" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillPasswordPage(page, c.password, c.again, c.company, c.contact);
        page->setupBeginButtonNormal();
        ASSERT_TRUE(tap(page->beginButton));
        EXPECT_EQ(title(page->beginButton), kit::Text(c.shown));
        EXPECT_FALSE(page->beginButton->isUserInteractionEnabled());
    }
    // No case reaches the account-creation route.
    EXPECT_EQ(requestsTo("/v2/account/register_ex"), 0u);
}

TEST_F(RegistrationPages, ACreationReplyHoldingAnErrorObjectIsAFailure)
{
    server.addRoute("POST", "/v2/account/register_ex", [](const fake::ReceivedRequest&) {
        // The reply body is an error object; the page must treat it as a failure and show its
        // message text on the button.
        return fake::Reply::json(R"({"type":"error","code":"company:exists","message":"The company is already registered"})");
    });
    auto page = openPasswordPage();
    ASSERT_NE(page, nullptr);
    int signIns = 0;
    // The handler for action 1901 counts its calls; the failed creation must leave the count at
    // zero.
    HVUIApplication::shardStance()->setActionHandler(1901, [&](const kit::Dict&) { ++signIns; });
    fillPasswordPage(page, "secret12", "secret12", "Example Co", "Someone");
    ASSERT_TRUE(tap(page->beginButton));
    EXPECT_EQ(requestsTo("/v2/account/register_ex"), 1u);
    EXPECT_EQ(signIns, 0);
    EXPECT_EQ(navigation->topViewController(), page);
    EXPECT_EQ(signIn->presentedViewController(), navigation);
    EXPECT_EQ(title(page->beginButton), kit::Text("The company is already registered"));
    // The button is enabled again after the failure, so the user can retry.
    EXPECT_TRUE(page->beginButton->isEnabled());
}

TEST_F(RegistrationPages, BeginButtonTakesNoSecondTapWhileTheAccountIsBeingCreated)
{
    // Hold leaves the creation request unanswered until releaseHeld, so the second tap can land
    // while the first tap is still waiting.
    server.addFault(fake::Fault { .kind = fake::Fault::Kind::Hold, .method = "POST", .path = "/v2/account/register_ex" });
    auto page = openPasswordPage();
    ASSERT_NE(page, nullptr);
    HVUIApplication::shardStance()->setActionHandler(1901, [](const kit::Dict&) { });
    fillPasswordPage(page, "secret12", "secret12", "Example Co", "Someone");
    bool secondTapTaken = true;
    // The block waits until the server is holding the request, taps again, and then releases the
    // request so the first tap can return.
    kit::dispatch::main().async([&] {
        // Runs inside the first tap's wait for the server.
        EXPECT_TRUE(pumpUntil([&] { return server.heldCount() == 1; }));
        secondTapTaken = tap(page->beginButton);
        server.releaseHeld();
    });
    ASSERT_TRUE(tap(page->beginButton));
    // The second tap is refused, and only one creation request reaches the server.
    EXPECT_FALSE(secondTapTaken);
    EXPECT_EQ(requestsTo("/v2/account/register_ex"), 1u);
}

TEST_F(RegistrationPages, LeavingThePasswordPageAsksFirst)
{
    auto page = openPasswordPage();
    ASSERT_NE(page, nullptr);
    fillPasswordPage(page, "secret12", "", "", "");
    page->dismissView();
    auto alerts = kit::testing::presentedAlertControllers();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), kit::Text("Registration has not been completed to determine whether or not to leave"));
    // Cancel leaves the navigation controller presented and keeps the typed password.
    ASSERT_TRUE(kit::testing::pressAlertButton("cancel"));
    settle();
    EXPECT_EQ(signIn->presentedViewController(), navigation);
    EXPECT_EQ(page->passwordTextField->text(), "secret12");

    // A second dismissal answered with go away closes the whole registration flow.
    page->dismissView();
    ASSERT_TRUE(kit::testing::pressAlertButton("go away"));
    EXPECT_TRUE(pumpUntil([&] { return signIn->presentedViewController() == nullptr; }));
}

}
