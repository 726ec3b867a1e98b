/*
 * Tests how a navigation bar chooses the back button's text, and whether the test driver's back
 * press pops the stack. The fixture puts a "Files" controller at the root of a
 * NavigationController inside a visible window. Each test then pushes onto that stack and reads
 * the bar or a screen dump. The table-driven test resets the stack to one fresh controller before
 * each push, so the settings made in one case never reach the next.
 */
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/button.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/window.h"

namespace {

using kit::ui::BarButtonItem;
using kit::ui::NavigationItem;

class NavigationBack : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        files->setTitle(std::string("Files"));
        details->setTitle(std::string("Details"));
        navigation = kit::ui::NavigationController::create(files);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }

    // Members are initialised before SetUp runs, so the window and both controllers already exist
    // when SetUp titles them and installs the stack.
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create();
    std::shared_ptr<kit::ui::ViewController> files = kit::ui::ViewController::create();
    std::shared_ptr<kit::ui::ViewController> details = kit::ui::ViewController::create();
    // Stays empty until SetUp, which builds it only after files has its title.
    std::shared_ptr<kit::ui::NavigationController> navigation;
};

TEST_F(NavigationBack, TheBarShowsThePreviousItemsBackTextUnlessTheTopHidesIt)
{
    struct Case {
        const char* name;
        std::function<void(NavigationItem& below, NavigationItem& top)> setUp;
        std::optional<std::string> back;
    };
    // Each case changes the item below (the one the back button returns to), the top item, or
    // both, and names the text it expects. nullopt means the bar shows no back button at all. The
    // cases order the precedence: a back bar button item beats a back button title, which beats
    // the title below, and with no title the text is "Back". A left item hides the back button
    // unless it is marked as supplementing it.
    const Case cases[] = {
        { "the title below", [](NavigationItem&, NavigationItem&) {}, "Files" },
        { "a back title", [](NavigationItem& below, NavigationItem&) { below.setBackButtonTitle(std::string("Up")); }, "Up" },
        { "a back item wins",
            [](NavigationItem& below, NavigationItem&) {
                below.setBackButtonTitle(std::string("Up"));
                below.setBackBarButtonItem(BarButtonItem::create(std::string("All files"), BarButtonItem::Style::Plain, nullptr, ""));
            },
            "All files" },
        { "an empty back item title is a bare arrow",
            [](NavigationItem& below, NavigationItem&) {
                below.setBackBarButtonItem(BarButtonItem::create(std::string(""), BarButtonItem::Style::Plain, nullptr, ""));
            },
            "" },
        { "no title below", [](NavigationItem& below, NavigationItem&) { below.setTitle(std::nullopt); }, "Back" },
        { "hidden by the top", [](NavigationItem&, NavigationItem& top) { top.setHidesBackButton(true); }, std::nullopt },
        { "replaced by a left item",
            [](NavigationItem&, NavigationItem& top) { top.setLeftBarButtonItem(BarButtonItem::create(kit::ui::Button::create())); },
            std::nullopt },
        { "beside a left item that supplements it",
            [](NavigationItem&, NavigationItem& top) {
                top.setLeftBarButtonItem(BarButtonItem::create(kit::ui::Button::create()));
                top.setLeftItemsSupplementBackButton(true);
            },
            "Files" },
    };
    auto bar = navigation->navigationBar();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto below = kit::ui::ViewController::create();
        below->setTitle(std::string("Files"));
        auto top = kit::ui::ViewController::create();
        // Replacing the whole stack gives each case a one-item stack, whose bar has no back item
        // yet.
        navigation->setViewControllers({ below });
        EXPECT_EQ(bar->backButtonTitle(), std::nullopt); // the bottom of the stack has none
        navigation->pushViewController(top, false);
        // The setup runs after the push, so the bar must reflect changes made to items already on
        // the stack, not just those set before pushing.
        c.setUp(*below->navigationItem(), *top->navigationItem());
        EXPECT_EQ(bar->topItem(), top->navigationItem());
        EXPECT_EQ(bar->backItem(), below->navigationItem());
        EXPECT_EQ(bar->backButtonTitle(), c.back);
    }
}

TEST_F(NavigationBack, TheDumpShowsTheBarAndTheBackButtonReturns)
{
    navigation->pushViewController(details, false);
    files->navigationItem()->setBackButtonTitle(std::string("Files list"));
    std::string dump = kit::testing::dumpScreen();
    // The dump line carries the bar's frame, the top item's title and the back text. The back text
    // comes from the title set on files after details was pushed.
    EXPECT_NE(dump.find("NavigationBar (0, 20, 1024, 44) title \"Details\" back \"Files list\"\n"), std::string::npos) << dump;

    EXPECT_TRUE(kit::testing::pressBackButton(navigation));
    EXPECT_EQ(navigation->topViewController(), files);
    // With files at the root there is nothing to pop, so the driver reports false and the stack is
    // unchanged.
    EXPECT_FALSE(kit::testing::pressBackButton(navigation)); // nothing to go back to
    dump = kit::testing::dumpScreen();
    // Once back at the root the bar line has no back part at all.
    EXPECT_NE(dump.find("NavigationBar (0, 20, 1024, 44) title \"Files\"\n"), std::string::npos) << dump;

    navigation->pushViewController(details, false);
    details->navigationItem()->setHidesBackButton(true);
    // A top item that hides the back button, or a hidden bar, both make the press fail; the final
    // check shows details stayed on top.
    EXPECT_FALSE(kit::testing::pressBackButton(navigation));
    details->navigationItem()->setHidesBackButton(false);
    navigation->setNavigationBarHidden(true);
    EXPECT_FALSE(kit::testing::pressBackButton(navigation));
    EXPECT_EQ(navigation->topViewController(), details);
}

}
