/*
 * Exercises the screen driver against a small sign-in screen: dumping the view tree as indented
 * text, finding views by identifier, text or class, typing, tapping a view or a point, and
 * pressing alert and popover buttons. Each test gets a fresh fixture. Its SetUp builds the
 * controller's root view, installs that controller in a window and makes the window key and
 * visible. The button's TouchUpInside handler counts into signIns, so a test can tell whether a
 * touch reached the button. FiveRows feeds the table, and Answers collects alert and popover
 * callbacks in one log so a test can check their order.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_controller.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/label.h"
#include "kit/ui/popover.h"
#include "kit/ui/switch.h"
#include "kit/ui/table_view.h"
#include "kit/ui/text_field.h"
#include "kit/ui/text_view.h"
#include "kit/ui/view_dump.h"
#include "kit/ui/window.h"

namespace {

using kit::IndexPath;
using kit::ui::TableView;
using kit::ui::TableViewCell;

// Data source with five rows in every section. Cells are reused under the identifier "row" and
// titled "Row N" from the row index, which is the text the dumps and text lookups match.
class FiveRows : public kit::ui::TableViewDataSource {
public:
    long long tableViewNumberOfRowsInSection(TableView&, long long) override { return 5; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath p) override
    {
        // A new cell is made only when the table has no spare cell for the identifier.
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell)
            cell = TableViewCell::create(kit::ui::TableViewCellStyle::Default, "row");
        // The title is set on every call because a reused cell still carries the title of an
        // earlier row.
        cell->textLabel()->setText("Row " + std::to_string(p.row));
        return cell;
    }
};

// Appends alert-button and popover-dismiss callbacks to log in the order they arrive. Both
// callbacks return true.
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
    // Kept as fields so tests can change the button and the table after SetUp.
    std::shared_ptr<kit::ui::Button> button;
    std::shared_ptr<TableView> table;
    // Count of TouchUpInside events on button. Tests compare it before and after a touch to see
    // whether the touch reached the button.
    int signIns = 0;

    void SetUp() override
    {
        // The base setup runs before any view is created.
        KitTest::SetUp();
        auto root = controller->view();
        auto title = kit::ui::Label::create({ 20, 20, 200, 30 });
        title->setText("Files");
        title->setAccessibilityIdentifier("title");
        root->addSubview(title);
        auto password = kit::ui::TextField::create({ 20, 60, 200, 30 });
        // Secure entry makes the dump print the typed text masked: "abc" shows as "***".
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
        // A hidden view with a child label. The dump prints it with the word "hidden" and leaves
        // out its child.
        auto hint = kit::ui::View::create({ 0, 0, 10, 10 });
        hint->setHidden(true);
        hint->addSubview(kit::ui::Label::create());
        root->addSubview(hint);
        // The 0.5 origin shows that the dump prints fractional frame values as set. A height of
        // 132 holds exactly three 44-point rows, so only rows 0 to 2 get cells at offset 0.
        table = TableView::create({ 300, 0.5, 400, 132 });
        table->setDataSource(rows);
        root->addSubview(table);
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
    }
};

// Besides frames, the dump shows masked text, the selected row and the alert view. The alert view
// is printed on its own unindented line after the window tree, with escaped quotes and the cancel
// title first.
TEST_F(UiDriver, DumpOfASmallScreenShowsClassFrameTextAndState)
{
    // findViewByIdentifier returns a plain view pointer, so it is cast to reach the text-field
    // overload.
    kit::testing::typeText(std::dynamic_pointer_cast<kit::ui::TextField>(kit::testing::findViewByIdentifier("password")), "abc");
    // IndexPath {0, 1} is section 0, row 1, the second cell in the dump.
    ASSERT_TRUE(kit::testing::selectRow(table, { 0, 1 }));
    auto alert = kit::ui::AlertView::create("Sign in failed", "Wrong \"password\"", answers, "OK", { "Retry" });
    alert->show();

    // Each level indents by two more spaces. A line holds the class, the frame, then any
    // #identifier, quoted text and state words. Each cell wraps a content view and a label inset
    // 15 on both sides: 15 + 370 + 15 = 400.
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
    // Scrolling by one 44-point row moves row 0 out and row 3 in. Cell frames stay in content
    // coordinates (y 44, 88 and 132), and the table line gains "offset (0, 44)".
    table->setContentOffset({ 0, 44 });
    table->setEditing(true);
    // Only the tail from the button line is compared, since the lines above it are unchanged.
    // There is no AlertView line because pressing a button dismissed the alert.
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
    // Checked first so substr is never called with npos, which would throw.
    ASSERT_NE(dump.find("    Button"), std::string::npos);
    EXPECT_EQ(dump.substr(dump.find("    Button")), after);
}

TEST_F(UiDriver, FindsViewsAndDrivesControlsAlertsAndPopovers)
{
    // The identifier lookup and the text lookup return the same title label.
    EXPECT_EQ(kit::testing::findViewByIdentifier("title"), kit::testing::findViewByText("Files"));
    EXPECT_EQ(kit::testing::findViewByText("Sign in"), button); // the button, not its own label
    EXPECT_EQ(kit::testing::findViewByIdentifier("missing"), nullptr);
    // findViewsByClass takes the class name as a string, and findViews takes the type as a
    // template argument.
    EXPECT_EQ(kit::testing::findViewsByClass("TextField").size(), 1u);
    EXPECT_EQ(kit::testing::findViews<TableView>().size(), 1u);
    EXPECT_EQ(kit::testing::findViews<TableViewCell>().size(), 0u); // no layout pass yet
    table->layoutIfNeeded();
    // After layout there are three cells: 132 / 44 = 3 visible rows.
    EXPECT_EQ(kit::testing::findViews<TableViewCell>().size(), 3u);
    EXPECT_NE(kit::testing::findViewByText("Row 2", table), nullptr);
    EXPECT_EQ(kit::testing::findViewByText("Row 2", button), nullptr); // only under the given root

    auto field = std::dynamic_pointer_cast<kit::ui::TextField>(kit::testing::findViewByIdentifier("password"));
    kit::testing::typeText(field, "secret");
    // Clearing the field makes the second typeText replace "secret" instead of appending to it.
    kit::testing::clearText(field);
    kit::testing::typeText(field, "pw");
    EXPECT_EQ(field->text(), "pw");
    EXPECT_TRUE(kit::testing::tap(button));
    EXPECT_TRUE(kit::testing::tap(button->titleLabel())); // the label passes the touch to its button
    EXPECT_EQ(signIns, 2);
    button->setHidden(true);
    // A hidden button takes no tap: tap reports false and the counter stays at 2.
    EXPECT_FALSE(kit::testing::tap(button));
    EXPECT_EQ(signIns, 2);

    EXPECT_FALSE(kit::testing::pressAlertButton(0)); // none shown
    auto alert = kit::ui::AlertView::create("Title", {}, answers, "Cancel", { "Go" });
    alert->show();
    // Only index 0 ("Cancel") and index 1 ("Go") exist.
    EXPECT_FALSE(kit::testing::pressAlertButton(2)); // no such button
    EXPECT_TRUE(kit::testing::pressAlertButton(0));
    // Pressing a button also dismisses the alert.
    EXPECT_TRUE(kit::ui::AlertView::visibleAlerts().empty());

    // No popover is showing yet, so there is nothing to tap outside of.
    EXPECT_FALSE(kit::testing::tapOutsidePopover());
    auto popover = kit::ui::Popover::create(kit::ui::ViewController::create());
    popover->setDelegate(answers);
    popover->presentFromRect({ 10, 10, 1, 1 }, controller->view(), kit::ui::PopoverArrowDirection::Up, true);
    // Tapping outside dismisses the popover and calls popoverDidDismiss, so the log holds the
    // earlier alert click followed by the dismissal.
    EXPECT_TRUE(kit::testing::tapOutsidePopover());
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(answers->log, (std::vector<std::string> { "clicked 0", "popover dismissed" }));
}

TEST_F(UiDriver, TapAtAPointReachesTheFrontMostViewThatTakesTouches)
{
    // Lays out the table's cells so the row tap near the end has a cell to land on.
    table->layoutIfNeeded();
    auto root = controller->view();
    struct Cover {
        const char* name;
        double alpha;
        bool hidden;
        bool interaction;
    };
    // Covers over the button that a finger passes through.
    const Cover passThrough[] = {
        { "transparent", 0, false, true },
        { "hidden", 1, true, true },
        { "no interaction", 1, false, false },
    };
    // Each cover spans y 90 to 150, over the button at (20, 100, 80, 40), so the point (30, 110)
    // lies in both. A cover that is fully transparent, hidden or not interactive lets the touch
    // through, along with its child.
    for (const auto& c : passThrough) {
        SCOPED_TRACE(c.name);
        auto cover = kit::ui::View::create({ 0, 90, 300, 60 });
        cover->setAlpha(c.alpha);
        cover->setHidden(c.hidden);
        cover->setUserInteractionEnabled(c.interaction);
        cover->addSubview(kit::ui::View::create({ 0, 0, 300, 60 })); // its children go with it
        root->addSubview(cover);
        // Taken for each case because every pass adds one sign-in.
        int before = signIns;
        EXPECT_EQ(kit::testing::viewAtPoint({ 30, 110 }), button);
        EXPECT_TRUE(kit::testing::tapAt({ 30, 110 }));
        EXPECT_EQ(signIns, before + 1);
        // Removed so the next case starts with only the button at that point.
        cover->removeFromSuperview();
    }
    // The button's own title label takes no touches; the button behind it does.
    EXPECT_TRUE(kit::testing::tapAt(button->titleLabel()->convertPoint({ 1, 1 }, nullptr)));
    EXPECT_EQ(signIns, 4);

    // A visible cover takes the touch itself: the button is not reached.
    auto cover = kit::ui::View::create({ 0, 90, 300, 60 });
    root->addSubview(cover);
    // tapAt still reports true because the cover took the touch, but signIns stays 4.
    EXPECT_TRUE(kit::testing::tapAt({ 30, 110 }));
    EXPECT_EQ(signIns, 4);
    auto recognizer = kit::ui::TapGestureRecognizer::create();
    kit::Point touchedAt;
    recognizer->addHandler([&](const auto& r) { touchedAt = r->locationInView(cover); });
    cover->addGestureRecognizer(recognizer);
    EXPECT_TRUE(kit::testing::tapAt({ 30, 110 }));
    // The cover's origin is (0, 90), so the window point (30, 110) becomes (30, 20) in cover
    // coordinates.
    EXPECT_EQ(touchedAt, (kit::Point { 30, 20 })); // where the finger landed, not the centre
    cover->removeFromSuperview();

    // A row of the table, under a label that passes the touch on.
    EXPECT_TRUE(kit::testing::tapAt({ 320, 0.5 + 44 + 20 }));
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath> { { 0, 1 } }));

    // Nothing takes these: a disabled button, a point outside the window, the bare window.
    button->setEnabled(false);
    EXPECT_FALSE(kit::testing::tapAt({ 30, 110 }));
    EXPECT_FALSE(kit::testing::tapAt({ 2000, 10 }));
    EXPECT_EQ(kit::testing::viewAtPoint({ 2000, 10 }), nullptr);
    root->setUserInteractionEnabled(false);
    // With the root refusing touches, hit testing stops at the window itself, and tapAt reports
    // false for it.
    EXPECT_EQ(kit::testing::viewAtPoint({ 30, 110 }), window);
    EXPECT_FALSE(kit::testing::tapAt({ 30, 110 }));
    EXPECT_EQ(signIns, 4);
}

// Logs each delegate call. A "\n" insertion is refused and logged as "return"; any other insertion
// is logged with its location and allowed.
class NotesDelegate : public kit::ui::TextViewDelegate {
public:
    std::vector<std::string> log;
    std::optional<bool> textViewShouldBeginEditing(kit::ui::TextView&) override
    {
        log.push_back("should-begin");
        return true;
    }
    std::optional<bool> textViewShouldChangeText(kit::ui::TextView&, kit::ui::TextRange range, const std::string& text) override
    {
        if (text == "\n") {
            log.push_back("return");
            return false; // a return sends the note instead of breaking the line
        }
        // The location counts characters, not bytes: after "h", the two-byte UTF-8 "é" is inserted
        // at 1.
        log.push_back("at " + std::to_string(range.location));
        return true;
    }
    bool textViewDidChange(kit::ui::TextView& view) override
    {
        log.push_back("changed:" + view.text());
        return true;
    }
};

TEST_F(UiDriver, TypingIntoATextViewAsksItsDelegateForEachCharacter)
{
    auto notes = kit::ui::TextView::create({ 20, 300, 300, 100 });
    auto delegate = std::make_shared<NotesDelegate>();
    notes->setDelegate(delegate);
    controller->view()->addSubview(notes);

    // Typing makes the view first responder after asking should-begin once, then asks about each
    // character in turn. The final newline is refused, so the text ends as "hé".
    kit::testing::typeText(notes, "h\u00e9\n");
    EXPECT_EQ(notes->text(), "h\u00e9");
    EXPECT_TRUE(notes->isFirstResponder());
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "should-begin", "at 0", "changed:h", "at 1", "changed:h\u00e9", "return" }));
    EXPECT_EQ(kit::testing::findViewByText("h\u00e9"), notes);

    // A text view the user cannot reach or edit takes nothing.
    notes->resignFirstResponder();
    notes->setEditable(false);
    kit::testing::typeText(notes, "x");
    notes->setEditable(true);
    notes->setHidden(true);
    kit::testing::typeText(notes, "y");
    EXPECT_EQ(notes->text(), "h\u00e9");
    EXPECT_FALSE(notes->isFirstResponder());
}

TEST_F(UiDriver, AlertButtonsArePressedByTitleOnTheFrontAlertOnly)
{
    std::vector<std::string> handled;
    // An alert controller presented by controller. Its "Delete" action starts disabled.
    auto sheet = kit::ui::AlertController::create("Delete?", "It goes for good", kit::ui::AlertController::Style::Alert);
    sheet->addAction(kit::ui::AlertAction::create("Cancel", kit::ui::AlertAction::Style::Cancel, [&](const auto&) { handled.push_back("cancel"); }));
    auto remove = kit::ui::AlertAction::create("Delete", kit::ui::AlertAction::Style::Destructive, [&](const auto&) { handled.push_back("delete"); });
    remove->setEnabled(false);
    sheet->addAction(remove);
    controller->presentViewController(sheet, false);
    ASSERT_EQ(kit::testing::presentedAlertControllers(), (std::vector<std::shared_ptr<kit::ui::AlertController>> { sheet }));

    std::string dump = kit::testing::dumpScreen();
    // The dump shows an alert controller as a line indented two spaces, with a full-window frame,
    // and puts "disabled" after the title of a disabled action.
    EXPECT_NE(dump.find("\n  AlertController (0, 0, 1024, 768) \"Delete?\" \"It goes for good\" [\"Cancel\", \"Delete\" disabled]\n"),
        std::string::npos)
        << dump;

    // A classic alert shown above it is the front one.
    auto alert = kit::ui::AlertView::create("Offline", {}, answers, "OK");
    alert->show();
    // While the alert view is in front, only its titles can be pressed, so "Cancel" on the
    // controller behind it is refused.
    EXPECT_FALSE(kit::testing::pressAlertButton("Cancel"));
    EXPECT_TRUE(kit::testing::pressAlertButton("OK"));
    EXPECT_EQ(answers->log, std::vector<std::string> { "clicked 0" });

    // Now the controller is in front. A disabled action and an unknown title are both refused.
    EXPECT_FALSE(kit::testing::pressAlertButton("Delete")); // disabled
    EXPECT_FALSE(kit::testing::pressAlertButton("Keep"));
    remove->setEnabled(true);
    // Once enabled, "Delete" runs its handler and dismisses the controller. Its dump line
    // disappears and no alert is left to press.
    EXPECT_TRUE(kit::testing::pressAlertButton("Delete"));
    EXPECT_EQ(handled, std::vector<std::string> { "delete" });
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    EXPECT_EQ(kit::testing::dumpScreen().find("AlertController"), std::string::npos);
    EXPECT_FALSE(kit::testing::pressAlertButton("Cancel"));
}

}
