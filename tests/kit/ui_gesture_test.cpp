/*
 * Covers how gesture recognisers, controls and table views share touches. SlidingCell adds its own
 * pan recogniser in initWithStyle and acts as that pan's delegate. The pan reaches swip through
 * the cell's selector table, which adds up horizontal movement in slid and records each state.
 * Rows supplies twenty such cells. The tests drive pans and taps through the testing helpers and
 * performTap, then check which of the row, the table, a control or a tap recogniser handled each
 * touch.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/button.h"
#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/table_view.h"

namespace {

using kit::IndexPath;
using kit::Point;
using kit::ui::GestureRecognizer;
using kit::ui::GestureState;
using kit::ui::PanGestureRecognizer;
using kit::ui::TableView;
using kit::ui::TableViewCell;

// A row that slides sideways under a horizontal pan, as swipeable rows do: it refuses mostly
// vertical pans and two-finger ones, and makes the table's own recognisers wait for its pan
// to fail. Each change moves it by the translation since the last one.
class SlidingCell : public TableViewCell, public kit::ui::GestureRecognizerDelegate {
public:
    // The pan is created in initWithStyle. slid sums x translation in window coordinates (nullptr
    // view), and states holds each callback's state number as a string.
    std::shared_ptr<PanGestureRecognizer> pan;
    double slid = 0;
    std::vector<std::string> states;

    void initWithStyle(kit::ui::TableViewCellStyle style, std::string identifier) override
    {
        TableViewCell::initWithStyle(style, std::move(identifier));
        pan = PanGestureRecognizer::create();
        pan->setDelegate(std::dynamic_pointer_cast<kit::ui::GestureRecognizerDelegate>(shared_from_this()));
        // The target is named by the selector string "swip:", which selectors() below maps to
        // swip.
        pan->addTarget(shared_from_this(), "swip:");
        addGestureRecognizer(pan);
    }
    const kit::SelectorTable& selectors() const override
    {
        // A function-local static built once. It chains to TableViewCell's table so inherited
        // selectors still resolve.
        static const kit::SelectorTable table(&TableViewCell::selectors(), {
            { "swip:", kit::SelectorTable::method(&SlidingCell::swip) },
        });
        return table;
    }
    // Translation is reset after each call, so each call adds only the movement since the previous
    // one. For the path ending at x = -60, slid totals -60.
    void swip(const kit::Value& sender)
    {
        auto recognizer = std::dynamic_pointer_cast<PanGestureRecognizer>(sender.object());
        // An ASSERT here returns only from swip, not from the test.
        ASSERT_EQ(recognizer, pan);
        states.push_back(std::to_string(static_cast<int>(recognizer->state())));
        slid += recognizer->translationInView(nullptr).x;
        recognizer->setTranslation({}, nullptr);
    }

    // Refuses two or more touches. Otherwise the pan begins only when horizontal movement is at
    // least the vertical: (-10, 2) begins, (3, 10) does not, and a tie begins.
    std::optional<bool> gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override
    {
        if (recognizer.numberOfTouches() >= 2)
            return false;
        Point t = static_cast<PanGestureRecognizer&>(recognizer).translationInView(nullptr);
        return std::abs(t.x) >= std::abs(t.y);
    }
    // When the row's pan meets a recogniser owned by a table, the table's recogniser is made to
    // wait for the pan to fail, so a started slide keeps the table still. Other recognisers with
    // two or more touches are refused.
    std::optional<bool> gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& mine, GestureRecognizer& other) override
    {
        if (other.numberOfTouches() >= 2)
            return false;
        if (&mine == pan.get() && std::dynamic_pointer_cast<TableView>(other.view()))
            other.requireGestureRecognizerToFail(pan);
        return true;
    }
};

// Twenty rows of SlidingCell, reused under "slide", with editing commits accepted.
class Rows : public kit::ui::TableViewDataSource {
public:
    long long tableViewNumberOfRowsInSection(TableView&, long long) override { return 20; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("slide");
        return cell ? cell : kit::ui::makeCell<SlidingCell>(kit::ui::TableViewCellStyle::Default, "slide");
    }
    bool tableViewCommitsEditing(TableView&) override { return true; }
};

class UiGesture : public kit::testing::KitTest { };

// Each case uses a fresh table scrolled to 200 and pans row 7. The offset follows the finger:
// ending 90 lower takes 90 off the offset, and ending 120 higher adds 120. Two fingers move
// neither the row nor the table.
TEST_F(UiGesture, APanOnARowSlidesTheRowOrScrollsTheTableNeverBoth)
{
    struct Case {
        const char* what;
        std::vector<Point> path;
        int touches;
        double slid;
        double scrolled;
        std::vector<std::string> states; // of the row's pan: 1 began, 2 changed, 3 ended
    };
    const std::vector<Case> cases {
        { "sideways to the left", { { -10, 2 }, { -30, 4 }, { -60, 5 } }, 1, -60, 0, { "1", "2", "2", "3" } },
        { "mostly down", { { 3, 10 }, { 5, 40 }, { 8, 90 } }, 1, 0, -90, {} },
        { "up", { { 0, -20 }, { 0, -120 } }, 1, 0, 120, {} },
        { "sideways with two fingers", { { -20, 0 }, { -50, 0 } }, 2, 0, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rows = std::make_shared<Rows>();
        auto table = TableView::create({ 0, 0, 320, 440 });
        table->setDataSource(rows);
        // At offset 200 the 440-point table shows content y 200 to 640, so row 7 at 7 × 44 = 308
        // has a cell.
        table->setContentOffset({ 0, 200 });
        auto cell = std::dynamic_pointer_cast<SlidingCell>(table->cellForRowAtIndexPath({ 0, 7 }));
        ASSERT_NE(cell, nullptr);

        // began lists the recognisers that began; at most one may.
        auto began = kit::testing::pan(cell, c.path, c.touches);
        EXPECT_EQ(cell->slid, c.slid);
        EXPECT_EQ(cell->states, c.states);
        EXPECT_EQ(table->contentOffset().y, 200 + c.scrolled);
        EXPECT_FALSE(table->deleteConfirmationIndexPath()); // the row's own pan wins over swipe-to-delete
        EXPECT_LE(began.size(), 1u);
        EXPECT_EQ(cell->pan->state(), GestureState::Possible); // ready for the next gesture
    }
}

TEST_F(UiGesture, TapsGoToControlsThenRecognisersThenTheViewsTouches)
{
    auto root = kit::ui::View::create({ 0, 0, 400, 400 });
    auto area = kit::ui::View::create({ 10, 10, 200, 200 });
    root->addSubview(area);
    auto button = kit::ui::Button::create(kit::ui::ButtonType::Custom, { 0, 0, 50, 50 });
    area->addSubview(button);
    int buttonTaps = 0;
    button->addHandler(kit::ui::ControlEvent::TouchUpInside, [&](const auto&) { ++buttonTaps; });

    std::vector<std::string> log;
    auto single = kit::ui::TapGestureRecognizer::create();
    single->addHandler([&](const std::shared_ptr<GestureRecognizer>& r) {
        log.push_back("single " + std::to_string(static_cast<int>(r->state())));
    });
    auto twice = kit::ui::TapGestureRecognizer::create();
    twice->setNumberOfTapsRequired(2);
    twice->addHandler([&](const std::shared_ptr<GestureRecognizer>&) { log.push_back("double"); });
    // Without this, a double tap would also fire the single-tap handler.
    single->requireGestureRecognizerToFail(twice);
    root->addGestureRecognizer(single);
    root->addGestureRecognizer(twice);

    struct Case {
        const char* what;
        std::shared_ptr<kit::ui::View> view;
        int taps;
        std::vector<std::string> log;
        int buttonTaps;
    };
    // A tap on the button goes to the control and the recognisers log nothing. A tap on the area
    // reaches the root's recognisers, ending in state 3.
    const std::vector<Case> cases {
        { "a single tap on the area", area, 1, { "single 3" }, 0 },
        { "a double tap: the single tap waits for it and fails", area, 2, { "double" }, 0 },
        { "a tap on the button", button, 1, {}, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        buttonTaps = 0;
        // performTap reports handledByControl and the recognised gestures.
        auto outcome = kit::ui::performTap(c.view, c.taps);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(buttonTaps, c.buttonTaps);
        EXPECT_EQ(outcome.handledByControl, c.buttonTaps > 0);
    }
    // The driver's double tap is the same gesture.
    log.clear();
    EXPECT_TRUE(kit::testing::tap(area, 2));
    EXPECT_EQ(log, std::vector<std::string> { "double" });

    // Without interaction the touch passes to the superview's recognisers; hidden, to nothing.
    log.clear();
    buttonTaps = 0;
    // With area not interactive, its button is passed over and the touch reaches the root's
    // single-tap recogniser. tap still reports true.
    area->setUserInteractionEnabled(false);
    EXPECT_TRUE(kit::testing::tap(button));
    EXPECT_EQ(buttonTaps, 0);
    EXPECT_EQ(log, std::vector<std::string> { "single 3" });
    area->setHidden(true);
    // Hidden, the area and its button take nothing, so tap reports false.
    EXPECT_FALSE(kit::testing::tap(button));
    // Single is disabled and the double-tap recogniser needs two taps, so one tap is recognised by
    // neither.
    single->setEnabled(false);
    area->setHidden(false);
    EXPECT_TRUE(kit::ui::performTap(area).recognized.empty());
}

TEST_F(UiGesture, ATapOnACellsLabelSelectsItsRow)
{
    class Delegate : public kit::ui::TableViewDelegate {
    public:
        std::vector<IndexPath> selected;
        bool tableViewDidSelectRowAtIndexPath(TableView&, IndexPath p) override
        {
            selected.push_back(p);
            return true;
        }
    };
    auto rows = std::make_shared<Rows>();
    auto delegate = std::make_shared<Delegate>();
    auto table = TableView::create({ 0, 0, 320, 440 });
    table->setDataSource(rows);
    table->setDelegate(delegate);
    // The label inside row 3's cell passes the tap to the cell, which selects the row and tells
    // the delegate.
    auto label = table->cellForRowAtIndexPath({ 0, 3 })->textLabel();
    label->setText("three");
    EXPECT_TRUE(kit::testing::tap(label));
    EXPECT_EQ(delegate->selected, std::vector<IndexPath> { (IndexPath { 0, 3 }) });
    EXPECT_TRUE(table->cellForRowAtIndexPath({ 0, 3 })->isSelected());
}

}
