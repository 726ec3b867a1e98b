#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/popover.h"
#include "kit/ui/switch.h"
#include "kit/ui/table_view.h"
#include "kit/ui/text_field.h"
#include "kit/ui/view_dump.h"
#include "kit/ui/window.h"

namespace {

using kit::IndexPath;
using kit::ui::TableView;
using kit::ui::TableViewCell;

class FiveRows : public kit::ui::TableViewDataSource {
public:
    long long tableViewNumberOfRowsInSection(TableView&, long long) override { return 5; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath p) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell)
            cell = TableViewCell::create(kit::ui::TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("Row " + std::to_string(p.row));
        return cell;
    }
};

class Answers : public kit::ui::AlertViewDelegate, public kit::ui::PopoverDelegate {
public:
    std::vector<std::string> log;
    bool alertViewClickedButtonAtIndex(kit::ui::AlertView&, long long index) override
    {
        log.push_back("clicked " + std::to_string(index));
        return true;
    }
    bool popoverDidDismiss(kit::ui::Popover&) override
    {
        log.push_back("popover dismissed");
        return true;
    }
};

// A sign-in screen: a title, a password field, a button, a switch, a hidden hint and a table.
class UiDriver : public kit::testing::KitTest {
protected:
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create();
    std::shared_ptr<kit::ui::ViewController> controller = kit::ui::ViewController::create();
    std::shared_ptr<FiveRows> rows = std::make_shared<FiveRows>();
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    std::shared_ptr<kit::ui::Button> button;
    std::shared_ptr<TableView> table;
    int signIns = 0;

    void SetUp() override
    {
        KitTest::SetUp();
        auto root = controller->view();
        auto title = kit::ui::Label::create({ 20, 20, 200, 30 });
        title->setText("Files");
        title->setAccessibilityIdentifier("title");
        root->addSubview(title);
        auto password = kit::ui::TextField::create({ 20, 60, 200, 30 });
        password->setSecureTextEntry(true);
        password->setAccessibilityIdentifier("password");
        root->addSubview(password);
        button = kit::ui::Button::create(kit::ui::ButtonType::Custom, { 20, 100, 80, 40 });
        button->setTitle("Sign in");
        button->addHandler(kit::ui::ControlEvent::TouchUpInside, [this](const auto&) { ++signIns; });
        root->addSubview(button);
        auto remember = kit::ui::Switch::create({ 120, 100, 50, 30 });
        remember->setOn(true);
        root->addSubview(remember);
        auto hint = kit::ui::View::create({ 0, 0, 10, 10 });
        hint->setHidden(true);
        hint->addSubview(kit::ui::Label::create());
        root->addSubview(hint);
        table = TableView::create({ 300, 0.5, 400, 132 });
        table->setDataSource(rows);
        root->addSubview(table);
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
    }
};

TEST_F(UiDriver, DumpOfASmallScreenShowsClassFrameTextAndState)
{
    kit::testing::typeText(std::dynamic_pointer_cast<kit::ui::TextField>(kit::testing::findViewByIdentifier("password")), "abc");
    ASSERT_TRUE(kit::testing::selectRow(table, { 0, 1 }));
    auto alert = kit::ui::AlertView::create("Sign in failed", "Wrong \"password\"", answers, "OK", { "Retry" });
    alert->show();

    const std::string expected = R"(Window (0, 0, 1024, 768)
  View (0, 0, 1024, 768)
    Label (20, 20, 200, 30) #title "Files"
    TextField (20, 60, 200, 30) #password "***"
    Button (20, 100, 80, 40) "Sign in"
    Switch (120, 100, 50, 30) on
    View (0, 0, 10, 10) hidden
    TableView (300, 0.5, 400, 132)
      TableViewCell (0, 0, 400, 44)
        View (0, 0, 400, 44)
          Label (15, 0, 370, 44) "Row 0"
      TableViewCell (0, 44, 400, 44) selected
        View (0, 0, 400, 44)
          Label (15, 0, 370, 44) "Row 1"
      TableViewCell (0, 88, 400, 44)
        View (0, 0, 400, 44)
          Label (15, 0, 370, 44) "Row 2"
AlertView "Sign in failed" "Wrong \"password\"" ["OK", "Retry"]
)";
    EXPECT_EQ(kit::testing::dumpScreen(), expected);

    // Changes show: a scrolled table, a disabled button, the alert gone.
    ASSERT_TRUE(kit::testing::pressAlertButton(1));
    EXPECT_EQ(answers->log, std::vector<std::string> { "clicked 1" });
    button->setEnabled(false);
    table->setContentOffset({ 0, 44 });
    table->setEditing(true);
    const std::string after = R"(    Button (20, 100, 80, 40) "Sign in" disabled
    Switch (120, 100, 50, 30) on
    View (0, 0, 10, 10) hidden
    TableView (300, 0.5, 400, 132) editing offset (0, 44)
      TableViewCell (0, 44, 400, 44) editing
        View (0, 0, 400, 44)
          Label (15, 0, 370, 44) "Row 1"
      TableViewCell (0, 88, 400, 44) editing
        View (0, 0, 400, 44)
          Label (15, 0, 370, 44) "Row 2"
      TableViewCell (0, 132, 400, 44) editing
        View (0, 0, 400, 44)
          Label (15, 0, 370, 44) "Row 3"
)";
    std::string dump = kit::testing::dumpScreen();
    ASSERT_NE(dump.find("    Button"), std::string::npos);
    EXPECT_EQ(dump.substr(dump.find("    Button")), after);
}

TEST_F(UiDriver, FindsViewsAndDrivesControlsAlertsAndPopovers)
{
    EXPECT_EQ(kit::testing::findViewByIdentifier("title"), kit::testing::findViewByText("Files"));
    EXPECT_EQ(kit::testing::findViewByText("Sign in"), button); // the button, not its own label
    EXPECT_EQ(kit::testing::findViewByIdentifier("missing"), nullptr);
    EXPECT_EQ(kit::testing::findViewsByClass("TextField").size(), 1u);
    EXPECT_EQ(kit::testing::findViews<TableView>().size(), 1u);
    EXPECT_EQ(kit::testing::findViews<TableViewCell>().size(), 0u); // no layout pass yet
    table->layoutIfNeeded();
    EXPECT_EQ(kit::testing::findViews<TableViewCell>().size(), 3u);
    EXPECT_NE(kit::testing::findViewByText("Row 2", table), nullptr);
    EXPECT_EQ(kit::testing::findViewByText("Row 2", button), nullptr); // only under the given root

    auto field = std::dynamic_pointer_cast<kit::ui::TextField>(kit::testing::findViewByIdentifier("password"));
    kit::testing::typeText(field, "secret");
    kit::testing::clearText(field);
    kit::testing::typeText(field, "pw");
    EXPECT_EQ(field->text(), "pw");
    EXPECT_TRUE(kit::testing::tap(button));
    EXPECT_TRUE(kit::testing::tap(button->titleLabel())); // the label passes the touch to its button
    EXPECT_EQ(signIns, 2);
    button->setHidden(true);
    EXPECT_FALSE(kit::testing::tap(button));
    EXPECT_EQ(signIns, 2);

    EXPECT_FALSE(kit::testing::pressAlertButton(0)); // none shown
    auto alert = kit::ui::AlertView::create("Title", {}, answers, "Cancel", { "Go" });
    alert->show();
    EXPECT_FALSE(kit::testing::pressAlertButton(2)); // no such button
    EXPECT_TRUE(kit::testing::pressAlertButton(0));
    EXPECT_TRUE(kit::ui::AlertView::visibleAlerts().empty());

    EXPECT_FALSE(kit::testing::tapOutsidePopover());
    auto popover = kit::ui::Popover::create(kit::ui::ViewController::create());
    popover->setDelegate(answers);
    popover->presentFromRect({ 10, 10, 1, 1 }, controller->view(), kit::ui::PopoverArrowDirection::Up, true);
    EXPECT_TRUE(kit::testing::tapOutsidePopover());
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(answers->log, (std::vector<std::string> { "clicked 0", "popover dismissed" }));
}

}
