/*
 * Drives the sign-in screen against the fake server, with the browser layer registered, and checks
 * where it leads: automatic sign-in from stored defaults, the main window's layout and the
 * application's links to its controllers, error alerts, the remember toggle, the history lookup,
 * role switching, the transfer badge, full screen and rotation. Each test stores a sign-in in user
 * defaults first, then calls showSignIn to make the screen the root. When the stored sign-in is
 * complete, the main window replaces the screen within that call, so mainWindow can read the
 * result at once. Tests that loop over cases set the root to null after each pass.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sign_in/sign_in_view_controller.h"
#include "app/sign_in/test_support.h"
#include "browser/browser_registration.h"
#include "browser/main_window/hv_main_view_controller.h"
#include "core/settings/hv_user_defaults.h"
#include "core/util/hv_util_password.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/navigation_controller.h"

namespace {

using kit::Rect;
using kit::testing::pumpUntil;

// Fixture whose helpers write the sign-in defaults and read the resulting root controller.
class SignInToMainWindow : public sign_in_test::ScreenTest {
protected:
    // Adds the browser layer through ScreenTest's hook, so the main window reached after sign-in
    // is built with it.
    void registerMoreLayers() override { HVRegisterBrowserLayer(); }

    // Returns the screen even when an automatic sign-in has already replaced it as root, so
    // callers can still reach its fields.
    std::shared_ptr<HVLoginViewController> showSignIn()
    {
        auto screen = HVLoginViewController::create();
        window->setRootViewController(screen);
        return screen;
    }
    // Null while the sign-in screen, or nothing, is the root, which is how the tests tell whether
    // a sign-in went through.
    std::shared_ptr<HVMainViewController> mainWindow() const
    {
        return std::dynamic_pointer_cast<HVMainViewController>(window->rootViewController());
    }
    // Writes the three keys the automatic sign-in reads. The role is passed on as given, including
    // nullopt and an empty text, which the automatic sign-in test relies on.
    void storeSignIn(const kit::Text& role)
    {
        HVUserDefaults::hv_setString(std::string("demo"), "userName");
        // The password is stored sealed, not as typed; the remember test checks that the plain
        // password never reaches the app home.
        HVUserDefaults::hv_setString(HVUtil::sealStoredPassword(sign_in_test::kDemoPassword), "password");
        HVUserDefaults::hv_setString(role, "role");
    }
};

// With a role stored, showing the screen is enough to sign in, with no tap and no pumping.
TEST_F(SignInToMainWindow, StoredUserSignsInAutomaticallyAndTheMainWindowShowsItsFourAreas)
{
    storeSignIn(std::string("admin"));
    showSignIn();

    auto main = mainWindow();
    ASSERT_NE(main, nullptr) << kit::testing::dumpScreen();
    // The application holds weak pointers, read with lock(), to the controllers the main window
    // built.
    auto app = HVUIApplication::shardStance();
    EXPECT_EQ(app->mainViewController.lock(), main);
    // Exactly one login request proves the sign-in ran once, not again on later layout.
    EXPECT_EQ(requestsTo("/v2/user/login"), 1u);

    // A name for the trace, the view, and its expected frame on the 1024 by 768 screen.
    struct Area {
        const char* name;
        std::shared_ptr<kit::ui::View> view;
        Rect frame;
    };
    // The left bar is 70 wide, so both columns start at x 70 and are 324 wide. The detail area
    // starts at 70 + 324 = 394 and takes the remaining 1024 - 394 = 630. Each separator is 1 wide,
    // at x 70 and x 394.
    const Area areas[] = {
        { "main view", main->mainView, Rect(0, 20, 1024, 768) },
        { "left bar", main->leftView, Rect(0, 0, 70, 768) },
        { "file-list column", main->navigationView, Rect(70, 0, 324, 768) },
        { "file list, within its column", app->fileListViewController.lock()->view(), Rect(0, 0, 324, 768) },
        { "master column", main->masterView, Rect(70, 0, 324, 768) },
        { "detail area", main->detailView, Rect(394, 0, 630, 768) },
        { "first separator", main->line1, Rect(70, 0, 1, 768) },
        { "second separator", main->line2, Rect(394, 0, 1, 768) },
    };
    // SCOPED_TRACE names the area, and ASSERT_NE stops on the first missing view before frame() is
    // called on it.
    for (const Area& area : areas) {
        SCOPED_TRACE(area.name);
        ASSERT_NE(area.view, nullptr);
        EXPECT_EQ(area.view->frame(), area.frame);
    }
    // The left bar, detail area and separators live in the main view; the two columns in the
    // root view, the file list above the master column.
    EXPECT_EQ(main->leftView->superview(), main->mainView);
    EXPECT_EQ(main->detailView->superview(), main->mainView);
    // The root view holds exactly three subviews, with the file-list column last; both columns
    // share the frame (70, 0, 324, 768).
    const auto& rootViews = main->view()->subviews();
    ASSERT_EQ(rootViews.size(), 3u);
    EXPECT_EQ(rootViews[2], main->navigationView);
    // The application's weak links resolve to the same views the main controller holds.
    EXPECT_EQ(app->leftView.lock(), main->leftView);
    EXPECT_EQ(app->detailViewController.lock()->view(), main->detailView);
    EXPECT_EQ(app->masterViewController.lock()->view(), main->masterView);
    EXPECT_EQ(app->fileListNavigationController.lock()->view(), main->navigationView);
    EXPECT_NE(app->fileListViewController.lock(), nullptr);
    EXPECT_NE(app->masterNavigationController.lock(), nullptr);
}

// Only a stored, non-empty role starts a sign-in; a missing or empty role leaves the screen in
// place.
TEST_F(SignInToMainWindow, AutomaticSignInNeedsAStoredNameAPasswordAndARole)
{
    struct Case {
        const char* name;
        kit::Text role;
        bool signsIn;
    };
    const Case cases[] = {
        { "no role", std::nullopt, false },
        { "empty role", std::string(), false },
        { "user's role", std::string("admin"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the role left by an earlier pass, so the nullopt case really has no role.
        HVUserDefaults::hv_removeObjectForKey("role");
        storeSignIn(c.role);
        // Counts the difference, because earlier passes have already sent requests.
        const std::size_t before = requestsTo("/v2/user/login");
        auto screen = showSignIn();
        EXPECT_EQ(requestsTo("/v2/user/login") - before, c.signsIn ? 1u : 0u);
        EXPECT_EQ(mainWindow() != nullptr, c.signsIn);
        settle();
        // Dropping the root discards the main window, so mainWindow in the next pass reflects only
        // that pass.
        window->setRootViewController(nullptr);
    }
}

// The server's refusal comes back as an alert, and the screen is left ready for another try.
TEST_F(SignInToMainWindow, WrongPasswordShowsTheServersMessageAndRestoresTheScreen)
{
    auto screen = showSignIn();
    kit::testing::typeText(screen->userName, "demo");
    kit::testing::typeText(screen->password, "not-the-password");
    EXPECT_EQ(kit::testing::dumpScreen().find("not-the-password"), std::string::npos); // a secure field shows stars
    ASSERT_TRUE(kit::testing::tap(screen->loginBtn));

    // Exactly one alert; its text is the server's message.
    auto alerts = kit::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), kit::Text("Message"));
    EXPECT_EQ(alerts[0]->message(), kit::Text("Wrong user name or password"));
    EXPECT_EQ(window->rootViewController(), screen);
    // The button, the screen and the fields are as before the tap; the spinner is gone.
    EXPECT_EQ(screen->loginBtn->title(), kit::Text("login"));
    EXPECT_TRUE(screen->loginBtn->isUserInteractionEnabled());
    EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
    EXPECT_TRUE(kit::testing::findViews<kit::ui::ActivityIndicator>(screen->loginBtn).empty());
    EXPECT_EQ(screen->userName->text(), "demo");
    EXPECT_EQ(screen->password->text(), "not-the-password");
    // A second try goes out again.
    ASSERT_TRUE(kit::testing::pressAlertButton("determine"));
    kit::testing::clearText(screen->password);
    kit::testing::typeText(screen->password, sign_in_test::kDemoPassword);
    ASSERT_TRUE(kit::testing::tap(screen->loginBtn));
    EXPECT_NE(mainWindow(), nullptr);
}

// Both cases are rejected with an alert before any request; 'login' stays the button title,
// showing no sign-in began.
TEST_F(SignInToMainWindow, EmptyNameOrPasswordIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        const char* userName;
        const char* password;
        const char* message;
    };
    const Case cases[] = {
        { "no name", "", "x", "Username can not be empty" },
        { "no password", "demo", "", "password can not be blank" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = showSignIn();
        screen->userName->setText(c.userName);
        screen->password->setText(c.password);
        ASSERT_TRUE(kit::testing::tap(screen->loginBtn));
        auto alerts = kit::ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message(), kit::Text(c.message));
        EXPECT_EQ(screen->loginBtn->title(), kit::Text("login"));
        // Dismisses this pass's alert so the next pass sees only its own.
        alerts[0]->dismissWithClickedButtonIndex(0, false);
    }
    // Counted over both passes: neither sent a login request.
    EXPECT_EQ(requestsTo("/v2/user/login"), 0u);
}

// With the toggle on, the history keeps "demo123" for "demo"; with it off, an empty text. In both
// cases the plain password must not be written anywhere under the app home.
TEST_F(SignInToMainWindow, RememberToggleDecidesWhetherThePasswordIsRememberedAndNothingIsKeptInTheClear)
{
    struct Case {
        const char* name;
        bool remember;
        const char* remembered;
    };
    const Case cases[] = {
        { "remember on", true, "demo123" },
        { "remember off", false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HVUserDefaults::hv_removeObjectForKey("role"); // no automatic sign-in
        auto screen = showSignIn();
        // Typing a remembered name can fill the password and the toggle from history, so the
        // password is cleared and retyped after the name, and the toggle is checked last.
        kit::testing::clearText(screen->userName);
        kit::testing::typeText(screen->userName, "demo");
        kit::testing::clearText(screen->password);
        kit::testing::typeText(screen->password, sign_in_test::kDemoPassword);
        // A tap flips the toggle, so it is tapped only when its state differs from the one wanted.
        if (screen->rememberPasswordButton->isSelected() != c.remember) {
            ASSERT_TRUE(kit::testing::tap(screen->rememberPasswordButton));
        }
        ASSERT_TRUE(kit::testing::tap(screen->loginBtn));
        ASSERT_NE(mainWindow(), nullptr);
        EXPECT_EQ(HVUserHistory::passwordForUserName(std::string("demo")), kit::Text(c.remembered));
        settle();
        // Checked after settle(), so writes triggered by the sign-in have had their chance to
        // land.
        EXPECT_FALSE(homeHolds(sign_in_test::kDemoPassword));
        window->setRootViewController(nullptr);
    }
}

// Typing a name looks it up in history. "demo" has a stored password, "other" has an empty one,
// and "nobody" is unknown.
TEST_F(SignInToMainWindow, TypingARememberedNameFillsItsPasswordAndTheToggle)
{
    HVUserHistory::recordHistoryForUser(kit::Dict { { "demo", kit::Value(std::string("demo123")) }, });
    HVUserHistory::recordHistoryForUser(kit::Dict { { "other", kit::Value(std::string()) } });
    auto screen = showSignIn();
    struct Case {
        const char* typed;
        const char* password;
        bool selected;
    };
    // Only a name with a non-empty stored password fills the field and selects the toggle; the
    // other two leave both empty.
    const Case cases[] = { { "demo", "demo123", true }, { "other", "", false }, { "nobody", "", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        kit::testing::clearText(screen->userName);
        // Text is typed into the password field first, so each case shows the lookup overwrote the
        // field rather than finding it empty.
        kit::testing::typeText(screen->password, "typed-before");
        kit::testing::typeText(screen->userName, c.typed);
        EXPECT_EQ(screen->password->text(), c.password);
        EXPECT_EQ(screen->rememberPasswordButton->isSelected(), c.selected);
    }
}

// Each tap flips the role. The first tap from the initial state gives "ent", the second gives
// "self", and the button title names the role a further tap would switch to.
TEST_F(SignInToMainWindow, RoleSwitchAlternatesBetweenPersonalAndEnterpriseSignIn)
{
    auto screen = showSignIn();
    struct Step {
        const char* placeholder;
        const char* title;
        const char* role;
    };
    const Step steps[] = {
        { "Please enter a corporate account", "Network disk User Login", "ent" },
        { "Please enter the account", "Enterprise User Login", "self" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.role);
        ASSERT_TRUE(kit::testing::tap(screen->amountSwitchButton));
        EXPECT_EQ(screen->userName->placeholder(), kit::Text(step.placeholder));
        EXPECT_EQ(screen->amountSwitchButton->title(), kit::Text(step.title));
        EXPECT_EQ(screen->role, step.role);
        EXPECT_FALSE(screen->backView->isHidden());
    }
}

// The badge button is fetched from the left bar by name, then driven through the main controller's
// setter.
TEST_F(SignInToMainWindow, TransferBadgeShowsTheCountUpTo99)
{
    storeSignIn(std::string("admin"));
    showSignIn();
    auto main = mainWindow();
    ASSERT_NE(main, nullptr);
    auto badge = main->leftView->perform("transferBadge").objectAs<kit::ui::Button>();
    ASSERT_NE(badge, nullptr);
    struct Case {
        long long value;
        bool hidden;
        const char* title;
    };
    // Values from 1 to 99 show as their number; 100 and above show "99+"; -3 shows "-3"; 0 hides
    // the badge, and its title is then not checked.
    const Case cases[] = { { 1, false, "1" }, { 99, false, "99" }, { 100, false, "99+" }, { 250, false, "99+" },
        { -3, false, "-3" }, { 0, true, nullptr } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        main->perform("setTransferBadgeValue:", kit::Value(std::int64_t(c.value)));
        EXPECT_EQ(badge->isHidden(), c.hidden);
        if (c.title) {
            EXPECT_EQ(badge->title(), kit::Text(c.title));
        }
    }
}

// Full screen slides the left bar and both columns out to the left and gives the detail area the
// whole screen; leaving it brings them back.
TEST_F(SignInToMainWindow, FullScreenMovesTheColumnsAwayAndBack)
{
    storeSignIn(std::string("admin"));
    showSignIn();
    auto main = mainWindow();
    ASSERT_NE(main, nullptr);
    auto& center = kit::NotificationCenter::defaultCenter();

    // The user info carries "isfullscreen" as the text "1".
    center.post("kFullScreenNotification", {}, kit::Dict { { "isfullscreen", kit::Value(std::string("1")) } });
    EXPECT_TRUE(main->isFullScreen);
    EXPECT_EQ(main->supportedInterfaceOrientations(), 26u);
    // A maxX of 0 means each view lies entirely left of the screen.
    EXPECT_EQ(main->leftView->frame().maxX(), 0);
    EXPECT_EQ(main->navigationView->frame().maxX(), 0);
    EXPECT_EQ(main->masterView->frame().maxX(), 0);
    EXPECT_EQ(main->detailView->frame(), Rect(0, 0, 1024, 768));
    EXPECT_EQ(main->line1->frame().x(), 0);
    EXPECT_EQ(main->line2->frame().x(), 0);

    // Without user information the window leaves full screen; the separators return only once
    // the animation has ended.
    center.post("kFullScreenNotification");
    EXPECT_FALSE(main->isFullScreen);
    EXPECT_EQ(main->supportedInterfaceOrientations(), 24u);
    EXPECT_EQ(main->leftView->frame().x(), 0);
    EXPECT_EQ(main->navigationView->frame().x(), 70);
    EXPECT_EQ(main->detailView->frame(), Rect(394, 0, 630, 768));
    // Right after the post, line1 is still at its full-screen x of 0; pumpUntil waits for the
    // animation to put it back at 70.
    EXPECT_EQ(main->line1->frame().x(), 0);
    ASSERT_TRUE(pumpUntil([&] { return main->line1->frame().x() == 70; }));
    EXPECT_EQ(main->line2->frame().x(), 394);
}

// Every rotation posts kScreenRotation; portrait and landscape left also post their own
// notification, and upside-down posts only the general one. The left bar keeps its frame
// throughout.
TEST_F(SignInToMainWindow, RotationTellsThePreviewPaneWhichWayTheScreenTurned)
{
    storeSignIn(std::string("admin"));
    showSignIn();
    auto main = mainWindow();
    ASSERT_NE(main, nullptr);
    std::vector<std::string> posted;
    auto& center = kit::NotificationCenter::defaultCenter();
    // The observers capture the local vector by reference, so their tokens are removed before it
    // goes out of scope.
    std::vector<kit::NotificationToken> tokens;
    for (const char* name : { "kScreenRotation", "kScreenRotationPortrait", "kScreenRotationLandscape" })
        tokens.push_back(center.addObserver(name, [&posted](const kit::Notification& n) { posted.push_back(n.name); }));

    struct Case {
        kit::ui::InterfaceOrientation orientation;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { kit::ui::InterfaceOrientation::Portrait, { "kScreenRotation", "kScreenRotationPortrait" } },
        { kit::ui::InterfaceOrientation::LandscapeLeft, { "kScreenRotation", "kScreenRotationLandscape" } },
        { kit::ui::InterfaceOrientation::PortraitUpsideDown, { "kScreenRotation" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        // Cleared for each pass, so only that rotation's posts are compared.
        posted.clear();
        main->willAnimateRotationToInterfaceOrientation(c.orientation, 0.4);
        EXPECT_EQ(posted, c.expected);
        EXPECT_EQ(main->leftView->frame(), Rect(0, 0, 70, 768));
    }
    for (auto& token : tokens)
        token.remove();
}

}
