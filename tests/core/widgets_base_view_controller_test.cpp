/*
 * Exercises HVBaseViewController, the base screen. A presented child answers its opener in two
 * ways: through a callback block, which runs at once, and through a named parent operation, which
 * runs on a later turn of the run loop. The tests also cover who keeps whom alive while a child is
 * open and after it closes, the back button a pushed screen gets, back-title clearing, popping the
 * only screen of a presented stack, and dropping notification observers when a screen is freed.
 * The fixture makes an Opener the root of a key window. openChild presents a NameScreen wired to
 * both answer paths.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/button.h"
#include "kit/ui/image.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/window.h"

namespace {

using kit::testing::pumpUntil;

// An opener that takes a child's answer through its operation "childAnswered:".
class Opener : public HVBaseViewController {
public:
    // Filled only by the "childAnswered:" operation, so its size counts how many deferred answers
    // arrived.
    std::vector<kit::Dict> answers;
    // Setting this makes opener and child refer to each other, which the release tests use to
    // check that no ownership cycle outlives the child.
    std::shared_ptr<HVBaseViewController> keptChild; // an opener that keeps what it opened

    std::string className() const override { return "Opener"; }
    // The table chains to the base class table, so the base operations still resolve. It is a
    // function-local static, built once and shared by every Opener. The handler stores a
    // dictionary result as is, stores an empty dictionary otherwise, and returns an empty Value.
    const kit::SelectorTable& selectors() const override
    {
        static const kit::SelectorTable table(&HVBaseViewController::selectors(),
            { { "childAnswered:", [](kit::Object& self, const kit::Value& result) {
                   static_cast<Opener&>(self).answers.push_back(result.dictOrEmpty());
                   return kit::Value();
               } } });
        return table;
    }
};

// A child screen that takes a name and answers with it.
class NameScreen : public HVBaseViewController {
public:
    std::string name;
    int notices = 0;

    std::string className() const override { return "NameScreen"; }
    // The base handler runs first so its own use of the parameters still happens (see
    // OpeningParametersClearTheTitleOfABackItemOnly). A missing "name" leaves the name empty.
    void OnNavigateFrom(const kit::Dict& params) override
    {
        HVBaseViewController::OnNavigateFrom(params);
        name = params["name"].textOr();
    }
    void viewDidLoad() override
    {
        HVBaseViewController::viewDidLoad();
        // The lambda captures this, so ScreenStopsObservingWhenReleased relies on the observer
        // being gone once the screen is freed; a later post must not call into it.
        kit::NotificationCenter::defaultCenter().addObserver(this, "NameScreenPing", [this](const kit::Notification&) { ++notices; });
    }
    // The order matters to the tests: the block answers synchronously, the operation is only
    // queued, and the animated dismissal follows. This is why blockAnswers has one entry while
    // opener->answers is still empty.
    void answerAndClose()
    {
        CallParentViewControllerBlock(kit::Dict { { "name", name } });
        CallParentViewControllerFunction(kit::Dict { { "name", name } });
        dismissViewController(true);
    }
};

class BaseScreen : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        window = kit::ui::Window::create();
        opener = kit::ui::makeController<Opener>();
        window->setRootViewController(opener);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Clearing the root and draining the run loop lets queued answers and dismissals run while
        // the fixture's members still exist.
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
        KitTest::TearDown();
    }

    // Parameters are applied before presenting, as a caller opening a screen would. The block
    // holds the opener only weakly and records only while it is still alive, so the block itself
    // never keeps the opener alive.
    std::shared_ptr<NameScreen> openChild(const std::string& name)
    {
        auto child = kit::ui::makeController<NameScreen>();
        child->OnNavigateFrom(kit::Dict { { "name", name } });
        child->SetParentViewController(opener);
        child->setParentSEL(std::string("childAnswered:"));
        std::weak_ptr<Opener> weakOpener = opener;
        child->setParentBlock([this, weakOpener](const kit::Dict& result) {
            if (weakOpener.lock())
                blockAnswers.push_back(result);
        });
        opener->presentViewController(child, true);
        return child;
    }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<Opener> opener;
    std::vector<kit::Dict> blockAnswers;
};

// After the inner scope the test holds no child, yet the queued operation has not run. The child
// is freed first, so delivering the answer does not depend on the child staying alive.
TEST_F(BaseScreen, ChildOpenedWithParametersAnswersItsOpenerAndIsReleasedWhenClosed)
{
    std::weak_ptr<NameScreen> weakChild;
    {
        auto child = openChild("report.txt");
        weakChild = child;
        ASSERT_EQ(opener->presentedViewController(), child);
        EXPECT_EQ(child->ParentViewController(), opener);
        child->answerAndClose();
        // The block answers at once; the operation on a later turn of the run loop.
        ASSERT_EQ(blockAnswers.size(), 1u);
        EXPECT_EQ(blockAnswers[0]["name"].textOr(), "report.txt");
        EXPECT_TRUE(opener->answers.empty());
    }
    EXPECT_TRUE(weakChild.expired());
    EXPECT_TRUE(pumpUntil([&] { return !opener->answers.empty(); }));
    ASSERT_EQ(opener->answers.size(), 1u);
    EXPECT_EQ(opener->answers[0]["name"].textOr(), "report.txt");
    EXPECT_EQ(opener->presentedViewController(), nullptr);
}

// While open, the child keeps the opener alive and keptChild keeps the child alive. Once the child
// has closed, its link to the opener no longer owns it. Clearing the window and the fixture's
// pointer must then free both objects.
TEST_F(BaseScreen, OpenerThatKeepsItsChildIsReleasedOnceTheChildHasClosed)
{
    std::weak_ptr<Opener> weakOpener = opener;
    std::weak_ptr<NameScreen> weakChild;
    {
        auto child = openChild("a");
        weakChild = child;
        opener->keptChild = child; // opener and child now hold each other
        child->answerAndClose();
    }
    // The wait covers both the close and the deferred answer, so nothing is still queued when
    // ownership is checked.
    EXPECT_TRUE(pumpUntil([&] { return weakChild.lock() && weakChild.lock()->hasClosed() && !opener->answers.empty(); }));
    kit::RunLoop::main().runUntilIdle();
    // Closed: the child no longer keeps its opener alive, though it still reaches it.
    EXPECT_EQ(weakChild.lock()->ParentViewController(), opener);
    window->setRootViewController(nullptr);
    opener.reset();
    EXPECT_TRUE(weakOpener.expired());
    EXPECT_TRUE(weakChild.expired());
}

// The window and the fixture both let go of the opener, so only the presented child can be holding
// it here.
TEST_F(BaseScreen, OpenChildKeepsItsOpenerAlive)
{
    auto child = openChild("b");
    std::weak_ptr<Opener> weakOpener = opener;
    window->setRootViewController(nullptr); // the opener is no longer on screen ...
    opener.reset();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(weakOpener.expired()); // ... but the child it presented still holds it
    EXPECT_EQ(child->ParentViewController(), weakOpener.lock());
}

// The operation is delivered only when a parent is set, an operation name is set, and the parent's
// selector table has that name. It is never delivered synchronously, which the check before
// runUntilIdle confirms for every case.
TEST_F(BaseScreen, ParentOperationRunsOnlyWhenAParentAnswersIt)
{
    struct Case {
        const char* name;
        bool withParent;
        const char* selector;
        std::size_t answers;
    };
    const Case cases[] = {
        { "no parent", false, "childAnswered:", 0 },
        { "parent lacks the operation", true, "noSuchOperation:", 0 },
        { "no operation set", true, nullptr, 0 },
        { "both", true, "childAnswered:", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opener->answers.clear();
        auto child = kit::ui::makeController<NameScreen>();
        if (c.withParent)
            child->SetParentViewController(opener);
        if (c.selector)
            child->setParentSEL(std::string(c.selector));
        child->CallParentViewControllerFunction(kit::Dict { { "n", 1 } });
        EXPECT_TRUE(opener->answers.empty());
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(opener->answers.size(), c.answers);
        child->CallParentViewControllerBlock({}); // no block: nothing happens
    }
}

// A root screen gets no left item. A pushed base screen gets a 24 by 24 custom button with the
// "nav_back" image, and pressing it pops back to the first screen.
TEST_F(BaseScreen, SecondScreenOfAStackGetsABackButtonThatPops)
{
    auto first = kit::ui::makeController<HVBaseViewController>();
    auto navigation = kit::ui::NavigationController::create(first);
    window->setRootViewController(navigation);
    // view() is called so the screen has loaded before its navigation item is inspected.
    first->view();
    EXPECT_EQ(first->navigationItem()->leftBarButtonItem(), nullptr);

    auto second = kit::ui::makeController<HVBaseViewController>();
    navigation->pushViewController(second, false);
    second->view();
    auto item = second->navigationItem()->leftBarButtonItem();
    ASSERT_NE(item, nullptr);
    auto button = std::dynamic_pointer_cast<kit::ui::Button>(item->customView());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->frame().size, (kit::Size { 24, 24 }));
    ASSERT_NE(button->image(), nullptr);
    EXPECT_EQ(button->image()->name(), "nav_back");

    EXPECT_TRUE(item->press());
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(navigation->topViewController(), first);
}

// Empty parameters create no back item, and the bar keeps showing the title "Files". Non-empty
// parameters blank the title of a back item that already exists, and the bar then shows "".
TEST_F(BaseScreen, OpeningParametersClearTheTitleOfABackItemOnly)
{
    auto first = kit::ui::makeController<NameScreen>();
    first->setTitle(std::string("Files"));
    auto navigation = kit::ui::NavigationController::create(first);
    window->setRootViewController(navigation);
    // A plain screen above it, so that the bar shows the back button the first screen gives
    // (a base screen shows its own custom one instead).
    navigation->pushViewController(kit::ui::ViewController::create(), false);

    first->OnNavigateFrom(kit::Dict());
    EXPECT_EQ(first->navigationItem()->backBarButtonItem(), nullptr); // none is made
    EXPECT_EQ(navigation->navigationBar()->backButtonTitle(), "Files");

    first->navigationItem()->setBackBarButtonItem(
        kit::ui::BarButtonItem::create(std::string("Files"), kit::ui::BarButtonItem::Style::Plain, nullptr, ""));
    first->OnNavigateFrom(kit::Dict { { "name", "a" } });
    EXPECT_EQ(first->navigationItem()->backBarButtonItem()->title(), kit::Text(""));
    EXPECT_EQ(navigation->navigationBar()->backButtonTitle(), "");
}

// naviPopBack on the only screen of a presented stack dismisses the whole stack rather than
// popping it, so the stack still holds its one screen afterwards.
TEST_F(BaseScreen, BackStepOfTheOnlyScreenOfAPresentedStackDismissesIt)
{
    auto only = kit::ui::makeController<HVBaseViewController>();
    auto navigation = kit::ui::NavigationController::create(only);
    opener->presentViewController(navigation, false);
    ASSERT_EQ(opener->presentedViewController(), navigation);
    only->naviPopBack();
    EXPECT_EQ(opener->presentedViewController(), nullptr);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // Outside a navigation controller there is nothing to pop.
    auto loose = openChild("c");
    loose->naviPopBack();
    EXPECT_EQ(opener->presentedViewController(), loose);
    // The loose child is dismissed here so no presented screen is left for TearDown.
    loose->dismissViewController(false);
    kit::RunLoop::main().runUntilIdle();
}

// The screen is loaded so viewDidLoad registers its observer; the one post inside the scope proves
// the observer works before the release is checked.
TEST_F(BaseScreen, ScreenStopsObservingWhenReleased)
{
    std::weak_ptr<NameScreen> weakChild;
    {
        auto child = kit::ui::makeController<NameScreen>();
        child->view();
        weakChild = child;
        kit::NotificationCenter::defaultCenter().post("NameScreenPing");
        EXPECT_EQ(child->notices, 1);
    }
    EXPECT_TRUE(weakChild.expired());
    kit::NotificationCenter::defaultCenter().post("NameScreenPing"); // must not reach the freed screen
}

}
