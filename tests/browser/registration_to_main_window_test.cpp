/*
 * Runs the whole registration flow through the sign-in screens against the fixture's test server,
 * then checks what the server recorded, the main window that replaces sign-in, and that no file
 * leaks the password or session id. The fixture class only adds the browser layer to what
 * sign_in_test::ScreenTest registers. Each step taps or types by view identifier, then pumps the
 * event loop until the asynchronous result lands before the next step.
 */
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/sign_in/registration_account_page.h"
#include "app/sign_in/registration_password_page.h"
#include "app/sign_in/sign_in_view_controller.h"
#include "app/sign_in/test_support.h"
#include "browser/browser_registration.h"
#include "browser/main_window/hv_main_view_controller.h"
#include "core/settings/hv_user_defaults.h"
#include "kit/foundation/log.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/navigation_controller.h"

namespace {

using kit::testing::findViewByIdentifier;
using kit::testing::pumpUntil;
using kit::testing::tap;
using kit::testing::typeText;

class RegistrationToMainWindow : public sign_in_test::ScreenTest {
protected:
    // Adds the browser layer to the base fixture's layers; the test later expects an
    // HVMainViewController as the window's root.
    void registerMoreLayers() override { HVRegisterBrowserLayer(); }
};

TEST_F(RegistrationToMainWindow, NewAccountIsCreatedAndSignedInWithItsBareAddress)
{
    const std::string email = "first.last@example-mail.com";
    const std::string password = "fresh-secret";
    // The log goes into the home folder, so the later homeHolds check covers it, and it is read
    // back at the end to look for the session id.
    const std::string logPath = homePath() + "/test.log";
    ASSERT_TRUE(kit::Log::setLogFile(logPath).ok());
    auto signIn = HVLoginViewController::create();
    window->setRootViewController(signIn);

    ASSERT_TRUE(tap(findViewByIdentifier("register")));
    auto navigation = std::dynamic_pointer_cast<kit::ui::NavigationController>(signIn->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto account = std::dynamic_pointer_cast<HVRegisterViewController>(navigation->topViewController());
    ASSERT_NE(account, nullptr);
    // The fields are filled only once the page has its registerModel.
    ASSERT_TRUE(pumpUntil([&] { return account->registerModel != nullptr; }));

    typeText(std::dynamic_pointer_cast<kit::ui::TextField>(findViewByIdentifier("email")), email);
    typeText(std::dynamic_pointer_cast<kit::ui::TextField>(findViewByIdentifier("phone")), "15912345678");
    ASSERT_TRUE(tap(findViewByIdentifier("getCode")));
    // Two waits: the server must have sent the code before it is read back below, and the page's
    // indicator must stop before the next field is used.
    ASSERT_TRUE(pumpUntil([&] { return !server.state().service().registration.smsSentTo.empty(); }));
    ASSERT_TRUE(pumpUntil([&] { return !account->indicatorView()->isAnimating(); }));
    // The code is taken from the server's state, standing where a user would read the text
    // message.
    typeText(std::dynamic_pointer_cast<kit::ui::TextField>(findViewByIdentifier("code")),
        server.state().service().registration.smsCode);
    ASSERT_TRUE(tap(findViewByIdentifier("nextPage")));
    // On failure, dumpScreen shows which page the flow is stuck on.
    ASSERT_TRUE(pumpUntil([&] { return navigation->topViewController() != account; })) << kit::testing::dumpScreen();
    auto passwordPage = std::dynamic_pointer_cast<HVVerifyPasswordController>(navigation->topViewController());
    ASSERT_NE(passwordPage, nullptr);

    typeText(std::dynamic_pointer_cast<kit::ui::TextField>(findViewByIdentifier("newPassword")), password);
    typeText(std::dynamic_pointer_cast<kit::ui::TextField>(findViewByIdentifier("verifyPassword")), password);
    typeText(std::dynamic_pointer_cast<kit::ui::TextField>(findViewByIdentifier("company")), "Example Co");
    typeText(std::dynamic_pointer_cast<kit::ui::TextField>(findViewByIdentifier("contact")), "First Last");
    // Password fields show stars only.
    EXPECT_EQ(kit::testing::dumpScreen().find(password), std::string::npos);
    ASSERT_TRUE(tap(findViewByIdentifier("begin")));

    // The account exists under the bare address, and the sign-in that followed used it.
    auto created = server.state().account(email);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->mobile, "15912345678");
    EXPECT_EQ(created->displayName, "First Last");
    std::string creationSlug;
    std::string signInSlug;
    // The creation request carries the address with an "email:" prefix, while the sign-in uses the
    // bare address. If a path was requested more than once, its last request sets the slug.
    for (const auto& request : server.received()) {
        if (request.path == "/v2/account/register_ex")
            creationSlug = request.param("user_slug").value_or("");
        if (request.path == "/v2/user/login")
            signInSlug = request.param("user_slug").value_or("");
    }
    EXPECT_EQ(creationSlug, "email:" + email);
    EXPECT_EQ(signInSlug, email);

    auto main = std::dynamic_pointer_cast<HVMainViewController>(window->rootViewController());
    ASSERT_NE(main, nullptr) << kit::testing::dumpScreen();
    // The application's shared pointer to the main controller must be the same controller now on
    // screen.
    EXPECT_EQ(HVUIApplication::shardStance()->mainViewController.lock(), main);
    EXPECT_TRUE(pumpUntil([&] { return signIn->presentedViewController() == nullptr; }));
    settle();
    // settle runs first, so that writes still pending reach the disk before the home folder is
    // searched.
    EXPECT_FALSE(homeHolds(password)); // the log included
    const std::string session = server.state().service().registration.sessionId;
    std::ifstream in(logPath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.find(session), std::string::npos);
    // Resetting the log file stops later tests from writing into this test's home folder.
    EXPECT_TRUE(kit::Log::setLogFile("").ok());
}

}
