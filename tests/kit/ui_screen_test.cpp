/*
 * Builds a sign-in screen and a welcome screen the way the program builds its screens, then drives
 * them like a user: typing, an alert, an animated push, a pop and a popover. Both screens append
 * lifecycle events to one shared log, and the test compares it with expected sequences to fix the
 * order of the appearance callbacks. Button, field and bar item actions reach SignInScreen as
 * selector strings resolved through its selectors() table. The alert and the popover call back
 * through delegate methods. The test ends by checking that dropping every strong reference frees
 * the screen and its view.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/clock.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/popover.h"
#include "kit/ui/text_field.h"
#include "kit/ui/window.h"

// A small screen built the way the program's screens are, driven as a user would.
namespace {

using namespace kit::ui;
using Log = std::shared_ptr<std::vector<std::string>>;

class WelcomeScreen : public ViewController {
public:
    // Shared with the sign-in screen and the test; it must be set before the view loads, since
    // viewDidLoad writes to it.
    Log log;
    // Read once in viewDidLoad, so it must be set before the view loads; openWelcome sets it
    // before the push.
    std::string name;
    std::shared_ptr<Label> greeting;
    bool greeted = false;

    void viewDidLoad() override
    {
        greeting = Label::create(kit::Rect(20, 80, 400, 30));
        greeting->setText("Hello, " + name);
        // Starts fully transparent so viewDidAppear can fade it in.
        greeting->setAlpha(0);
        view()->addSubview(greeting);
        log->push_back("welcome.load");
    }
    void viewWillAppear(bool) override { log->push_back("welcome.willAppear"); }
    void viewDidAppear(bool) override
    {
        log->push_back("welcome.didAppear");
        // The completion holds only a weak pointer, so a pending animation cannot keep the screen
        // alive; greeted is set only if the screen still exists when the animation ends.
        std::weak_ptr<WelcomeScreen> weakSelf = sharedAs<WelcomeScreen>();
        Animation::animate(0.25, [this] { greeting->setAlpha(1); }, [weakSelf](bool) {
            if (auto self = weakSelf.lock())
                self->greeted = true;
        });
    }
    void viewWillDisappear(bool) override { log->push_back("welcome.willDisappear"); }
    void viewDidDisappear(bool) override { log->push_back("welcome.didDisappear"); }
};

class SignInScreen : public ViewController, public TextFieldDelegate, public AlertViewDelegate, public PopoverDelegate {
public:
    Log log;
    std::shared_ptr<Label> prompt;
    std::shared_ptr<TextField> nameField;
    std::shared_ptr<Button> signInButton;
    std::shared_ptr<Popover> help;
    // -1 means the alert has not been answered yet.
    long long alertAnswer = -1;
    int helpDismissals = 0;

    std::string className() const override { return "SignInScreen"; }

    void viewDidLoad() override
    {
        setTitle("Sign in");
        // The same shared pointer serves as delegate and action target for the field, the button
        // and the bar item.
        auto self = sharedAs<SignInScreen>();
        prompt = Label::create(kit::Rect(20, 80, 200, 20));
        prompt->setText("Your name");
        nameField = TextField::create(kit::Rect(20, 110, 300, 30));
        nameField->setPlaceholder("name");
        nameField->setDelegate(self);
        signInButton = Button::create(ButtonType::System, kit::Rect(20, 150, 100, 40));
        signInButton->setTitle("Sign in");
        // Stays disabled until nameChanged sees text, which is why the test's first tap returns
        // false.
        signInButton->setEnabled(false);
        // "signIn:", "nameChanged:" and "showHelp:" must match keys in selectors(), which maps
        // them to member functions.
        signInButton->addTarget(self, "signIn:", ControlEvent::TouchUpInside);
        nameField->addTarget(self, "nameChanged:", ControlEvent::EditingChanged);
        for (auto& v : std::vector<std::shared_ptr<View>> { prompt, nameField, signInButton })
            view()->addSubview(v);
        navigationItem()->setRightBarButtonItem(BarButtonItem::create("Help", BarButtonItem::Style::Plain, self, "showHelp:"));
        log->push_back("signIn.load");
    }
    void viewWillAppear(bool) override { log->push_back("signIn.willAppear"); }
    void viewDidAppear(bool) override { log->push_back("signIn.didAppear"); }
    void viewWillDisappear(bool) override { log->push_back("signIn.willDisappear"); }
    void viewDidDisappear(bool) override { log->push_back("signIn.didDisappear"); }

    // Runs on every EditingChanged event, so the button is enabled exactly while the field holds
    // text.
    void nameChanged(const kit::Value&) { signInButton->setEnabled(!nameField->text().empty()); }

    void signIn(const kit::Value&)
    {
        // The name "guest" asks for confirmation first. Cancel comes first and "Continue" second,
        // and the test expects "Continue" at index 1.
        if (nameField->text() == "guest") {
            auto alert = AlertView::create("Sign in as a guest?", "Guests cannot upload", sharedAs<SignInScreen>(), "Cancel", { "Continue" });
            alert->show();
            return;
        }
        openWelcome();
    }

    void showHelp(const kit::Value&)
    {
        auto content = ViewController::create();
        content->setPreferredContentSize({ 320, 200 });
        help = Popover::create(content);
        help->setDelegate(sharedAs<SignInScreen>());
        // Anchored to the button's own bounds with the arrow up, and sized from the content's
        // preferred size. The test expects the frame (0, 190, 320, 200), whose top is the button's
        // bottom, 150 + 40 = 190.
        help->presentFromRect(signInButton->bounds(), signInButton, PopoverArrowDirection::Up, true);
    }

    bool alertViewClickedButtonAtIndex(AlertView&, long long index) override
    {
        alertAnswer = index;
        // Only index 1, Continue, goes on to the welcome screen; any other answer is just
        // recorded.
        if (index == 1)
            openWelcome();
        return true;
    }

    bool popoverDidDismiss(Popover&) override
    {
        ++helpDismissals;
        // Dropping the popover here lets the test see that help is empty after dismissal.
        help.reset();
        return true;
    }

    const kit::SelectorTable& selectors() const override
    {
        // A function-local static built once on first call and chained to the base class's table,
        // so selectors not listed here are looked up there.
        static const kit::SelectorTable table(&ViewController::selectors(), {
            { "signIn:", kit::SelectorTable::method(&SignInScreen::signIn) },
            { "nameChanged:", kit::SelectorTable::method(&SignInScreen::nameChanged) },
            { "showHelp:", kit::SelectorTable::method(&SignInScreen::showHelp) },
        });
        return table;
    }

private:
    void openWelcome()
    {
        // Ends editing before the push, so the name field is no longer first responder; the test
        // checks this.
        view()->endEditing(true);
        auto welcome = makeController<WelcomeScreen>();
        welcome->log = log;
        // name is set before pushViewController, which is when the welcome view loads and reads
        // it.
        welcome->name = nameField->text();
        navigationController()->pushViewController(welcome, true);
    }
};

class UiScreen : public kit::testing::KitTest { };

TEST_F(UiScreen, SignInScreenIsDrivenLikeAUser)
{
    // A manual clock stops animations from finishing on their own; they complete only when the
    // test advances time.
    useManualClock();
    auto log = std::make_shared<std::vector<std::string>>();
    auto window = Window::create();
    std::weak_ptr<SignInScreen> weakScreen;
    std::weak_ptr<View> weakScreenView;
    {
        auto screen = makeController<SignInScreen>();
        screen->log = log;
        window->setRootViewController(NavigationController::create(screen));
        window->makeKeyAndVisible();
        weakScreen = screen;
        weakScreenView = screen->view();
    }
    auto screen = weakScreen.lock();
    auto navigation = screen->navigationController();
    // Loading and appearing have already happened, triggered by making the window key and visible.
    EXPECT_EQ(*log, (std::vector<std::string> { "signIn.load", "signIn.willAppear", "signIn.didAppear" }));
    EXPECT_EQ(screen->navigationItem()->title(), "Sign in");

    // Typing enables the button; a tap on the button then asks about guests.
    EXPECT_FALSE(screen->signInButton->tap());
    screen->nameField->typeText("guest");
    EXPECT_TRUE(screen->signInButton->isEnabled());
    EXPECT_TRUE(screen->signInButton->tap());
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Sign in as a guest?");
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "Continue");

    // The alert's answer reaches the screen, which pushes the welcome screen.
    log->clear();
    // The expected order is: the new screen loads, then both will-callbacks (old disappears, new
    // appears), then both did-callbacks.
    ASSERT_TRUE(alerts[0]->tapButton(1));
    EXPECT_EQ(screen->alertAnswer, 1);
    EXPECT_FALSE(screen->nameField->isFirstResponder());
    EXPECT_EQ(*log, (std::vector<std::string> { "welcome.load", "signIn.willDisappear", "welcome.willAppear", "signIn.didDisappear",
                        "welcome.didAppear" }));
    auto welcome = std::dynamic_pointer_cast<WelcomeScreen>(navigation->topViewController());
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->greeting->text(), "Hello, guest");

    // The greeting fades in: its end state at once, its completion only after 0.25 s.
    EXPECT_EQ(welcome->greeting->alpha(), 1);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(welcome->greeted);
    // 0.2 s is short of the 0.25 s duration; the next 0.1 s brings the total to 0.3 s and past it.
    kit::Clock::advance(0.2);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(welcome->greeted);
    kit::Clock::advance(0.1);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(welcome->greeted);

    // Back.
    log->clear();
    EXPECT_EQ(navigation->popViewController(true), welcome);
    // Popping mirrors the push: both will-callbacks come before both did-callbacks.
    EXPECT_EQ(*log, (std::vector<std::string> { "welcome.willDisappear", "signIn.willAppear", "welcome.didDisappear", "signIn.didAppear" }));

    // Help opens in a popover under the button; a tap outside closes it and tells the screen.
    ASSERT_TRUE(screen->navigationItem()->rightBarButtonItem()->press());
    ASSERT_TRUE(screen->help);
    EXPECT_TRUE(screen->help->isVisible());
    // The popover's frame is measured in window coordinates, not in the button's.
    EXPECT_EQ(screen->help->frameInWindow(), kit::Rect(0, 190, 320, 200));
    auto popovers = Popover::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    EXPECT_TRUE(popovers[0]->tapOutside());
    EXPECT_EQ(screen->helpDismissals, 1);
    EXPECT_FALSE(screen->help);
    popovers.clear();

    // Releasing the screen releases its views.
    alerts.clear();
    welcome.reset();
    navigation.reset();
    screen.reset();
    // Detaching the root controller drops the window's hold on the navigation stack, the last
    // owner of the screen.
    window->setRootViewController(nullptr);
    EXPECT_TRUE(weakScreen.expired());
    EXPECT_TRUE(weakScreenView.expired());
}

}
