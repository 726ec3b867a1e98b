/*
 * Exercises the controls layer: target-action dispatch and the conditions that gate it, per-state
 * button values, the text field delegate protocol and editing events, keyboard notifications,
 * value controls, the activity indicator, and URL loading in image views. Target records each
 * selector the controls send it through its SelectorTable, and FieldDelegate records the questions
 * a text field asks. Controls find actions by selector name, so a target answers only the names in
 * its table, or in a table it chains to. Several tests check that programmatic changes and user
 * actions differ: only the user actions produce events.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/notification_center.h"
#include "kit/testing/testing.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/button.h"
#include "kit/ui/date_picker.h"
#include "kit/ui/image_view.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/segmented_control.h"
#include "kit/ui/switch.h"
#include "kit/ui/text_field.h"
#include "kit/ui/text_view.h"

namespace {

using kit::ui::Button;
namespace ControlEvent = kit::ui::ControlEvent;
namespace ControlState = kit::ui::ControlState;

// Adds nothing to KitTest. It only groups these tests.
class UiControls : public kit::testing::KitTest { };

// A target that answers actions by name and counts them.
class Target : public kit::Object {
public:
    std::vector<std::string> calls;
    std::shared_ptr<kit::Object> lastSender;

    // Keeps the sender so a test can check which control sent the action.
    void tapped(const kit::Value& sender)
    {
        calls.push_back("tapped:");
        lastSender = sender.object();
    }
    void changed(const kit::Value&) { calls.push_back("changed:"); }

    const kit::SelectorTable& selectors() const override
    {
        static const kit::SelectorTable table(&kit::Object::selectors(), {
            { "tapped:", kit::SelectorTable::method(&Target::tapped) },
            { "changed:", kit::SelectorTable::method(&Target::changed) },
        });
        return table;
    }
};

// Each row differs from the plain case in one condition, and only the plain case may send.
TEST_F(UiControls, TapSendsTouchUpInsideOnlyWhenEnabledVisibleAndInteractive)
{
    struct Case {
        const char* name;
        bool enabled;
        bool hidden;
        bool parentHidden;
        bool parentInteractive;
        double alpha;
        bool sent;
    };
    const std::vector<Case> cases {
        { "plain", true, false, false, true, 1, true },
        { "disabled", false, false, false, true, 1, false },
        { "hidden", true, true, false, true, 1, false },
        { "in a hidden view", true, false, true, true, 1, false },
        { "in a view without interaction", true, false, false, false, 1, false },
        { "transparent", true, false, false, true, 0, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh parent, button and target for each row, so one row's settings cannot leak into
        // the next.
        auto parent = kit::ui::View::create();
        auto button = Button::create(kit::ui::ButtonType::Custom, kit::Rect(0, 0, 80, 30));
        parent->addSubview(button);
        auto target = std::make_shared<Target>();
        button->addTarget(target, "tapped:", ControlEvent::TouchUpInside);
        button->setEnabled(c.enabled);
        button->setHidden(c.hidden);
        button->setAlpha(c.alpha);
        parent->setHidden(c.parentHidden);
        parent->setUserInteractionEnabled(c.parentInteractive);

        // tap reports whether the action was sent. The highlight is cleared afterwards either way.
        EXPECT_EQ(button->tap(), c.sent);
        EXPECT_EQ(target->calls.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(target->lastSender, button);
        }
        EXPECT_FALSE(button->isHighlighted());
    }
}

TEST_F(UiControls, ActionsReachWeakTargetsHandlersAndTheResponderChain)
{
    auto button = Button::create();
    auto handled = 0;
    button->addHandler(ControlEvent::TouchUpInside, [&](const std::shared_ptr<kit::ui::Control>&) { ++handled; });
    {
        // The only strong reference to this target ends with the block, leaving the button
        // registered to a target that has been released.
        auto gone = std::make_shared<Target>();
        button->addTarget(gone, "tapped:", ControlEvent::TouchUpInside);
    }
    // An action without a target goes to the first responder up the chain that answers it.
    class Container : public kit::ui::View {
    public:
        int taps = 0;
        const kit::SelectorTable& selectors() const override
        {
            static const kit::SelectorTable table(&kit::ui::View::selectors(), {
                { "tapped:", [](kit::Object& self, const kit::Value&) {
                     ++static_cast<Container&>(self).taps;
                     return kit::Value();
                 } },
            });
            return table;
        }
    };
    auto container = kit::ui::makeView<Container>();
    auto middle = kit::ui::View::create();
    container->addSubview(middle);
    middle->addSubview(button);
    // A null target sends the action up the responder chain. middle has no "tapped:" entry, so
    // container handles it.
    button->addTarget(nullptr, "tapped:", ControlEvent::TouchUpInside);

    // One tap reaches the handler, skips the released target and reaches container through the
    // chain.
    ASSERT_TRUE(button->tap()); // the released target is skipped
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(container->taps, 1);

    auto target = std::make_shared<Target>();
    // The events form a bitmask, so one call registers both.
    button->addTarget(target, "tapped:", ControlEvent::TouchUpInside | ControlEvent::TouchDown);
    EXPECT_EQ(button->actionsForTarget(target, ControlEvent::TouchDown), std::vector<std::string> { "tapped:" });
    // Only the TouchDown registration is removed. TouchUpInside remains, so the tap gives exactly
    // one call.
    button->removeTarget(target, "tapped:", ControlEvent::TouchDown);
    button->tap();
    EXPECT_EQ(target->calls.size(), 1u);
}

TEST_F(UiControls, ButtonShowsThePerStateValuesOfItsCurrentState)
{
    auto button = Button::create();
    button->setTitle("Edit");
    button->setTitle("Done", ControlState::Selected);
    button->setTitleColor(kit::ui::Color::black());
    // A color set without a state applies to the normal state.
    button->setTitleColor(kit::ui::Color::gray(), ControlState::Disabled);

    struct Case {
        bool selected;
        bool enabled;
        std::string title;
        kit::ui::Color color;
    };
    // Selected and disabled combine: the title comes from Selected and the color from Disabled, so
    // the last row shows "Done" in gray.
    const std::vector<Case> cases {
        { false, true, "Edit", kit::ui::Color::black() },
        { true, true, "Done", kit::ui::Color::black() },
        { false, false, "Edit", kit::ui::Color::gray() },
        { true, false, "Done", kit::ui::Color::gray() },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.title + (c.enabled ? " enabled" : " disabled"));
        button->setSelected(c.selected);
        button->setEnabled(c.enabled);
        EXPECT_EQ(button->currentTitle(), c.title);
        EXPECT_EQ(button->titleLabel()->text(), c.title);
        EXPECT_EQ(button->titleLabel()->textColor(), c.color);
    }
    EXPECT_EQ(button->title(ControlState::Highlighted), "Edit"); // falls back to normal
}

// Records what the field asks and tells; refuses the characters in `refuse`.
class FieldDelegate : public kit::ui::TextFieldDelegate {
public:
    std::vector<std::string> log;
    std::string refuse;
    bool allowBegin = true;
    bool allowEnd = true;

    std::optional<bool> textFieldShouldBeginEditing(kit::ui::TextField&) override
    {
        log.push_back("shouldBegin");
        return allowBegin;
    }
    bool textFieldDidBeginEditing(kit::ui::TextField&) override
    {
        log.push_back("didBegin");
        return true;
    }
    // Not logged, so the log shows only that editing ended, not this question.
    std::optional<bool> textFieldShouldEndEditing(kit::ui::TextField&) override { return allowEnd; }
    bool textFieldDidEndEditing(kit::ui::TextField&) override
    {
        log.push_back("didEnd");
        return true;
    }
    std::optional<bool> textFieldShouldChangeCharacters(kit::ui::TextField&, kit::ui::TextRange range, const std::string& text) override
    {
        // Logged as "change <location>,<length> <text>".
        log.push_back("change " + std::to_string(range.location) + "," + std::to_string(range.length) + " " + text);
        return refuse.find(text) == std::string::npos;
    }
    std::optional<bool> textFieldShouldReturn(kit::ui::TextField&) override
    {
        log.push_back("shouldReturn");
        return true;
    }
};

TEST_F(UiControls, TypingAsksTheDelegatePerCharacterAndSendsEditingEvents)
{
    auto parent = kit::ui::View::create();
    auto field = kit::ui::TextField::create();
    parent->addSubview(field);
    auto delegate = std::make_shared<FieldDelegate>();
    delegate->refuse = "!";
    field->setDelegate(delegate);
    auto target = std::make_shared<Target>();
    field->addTarget(target, "changed:", ControlEvent::EditingChanged);
    field->addTarget(target, "tapped:", ControlEvent::EditingDidEndOnExit);

    // Typing starts editing, so shouldBegin and didBegin come first. "a" goes in at 0,0. "!" is
    // refused at 1,0, so the next insertion is at 1,0 too. The two accepted insertions send
    // EditingChanged twice.
    field->typeText("a!\xE6\x96\x87"); // "a", a refused "!", one wide character
    EXPECT_EQ(field->text(), "a\xE6\x96\x87");
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "shouldBegin", "didBegin", "change 0,0 a", "change 1,0 !", "change 1,0 \xE6\x96\x87" }));
    EXPECT_EQ(target->calls, (std::vector<std::string> { "changed:", "changed:" }));
    EXPECT_TRUE(field->isEditing());

    delegate->log.clear();
    field->selectAll();
    // The select-all range is 0,2 for "a" plus the wide character, so ranges count characters, not
    // bytes.
    field->typeText("b");
    EXPECT_EQ(field->text(), "b");
    EXPECT_EQ(delegate->log, std::vector<std::string> { "change 0,2 b" });

    // Return ends editing on exit, which the target receives as "tapped:".
    field->pressReturn();
    EXPECT_EQ(target->calls.back(), "tapped:");

    delegate->allowEnd = false;
    // The delegate refuses to end, so resigning fails and the field keeps first responder.
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    // Forcing bypasses the delegate's refusal, and the delegate still hears didEnd.
    EXPECT_TRUE(parent->endEditing(true)); // forced
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(delegate->log.back(), "didEnd");

    field->clearText();
    EXPECT_EQ(field->text(), "");
}

TEST_F(UiControls, ARefusedBeginKeepsTheFieldFromEditing)
{
    auto field = kit::ui::TextField::create();
    auto delegate = std::make_shared<FieldDelegate>();
    delegate->allowBegin = false;
    field->setDelegate(delegate);
    // With begin refused, nothing is typed and the field never becomes first responder.
    field->typeText("abc");
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(field->isFirstResponder());

    // Becoming first responder takes it from the field that has it.
    auto first = kit::ui::TextField::create();
    auto second = kit::ui::TextField::create();
    ASSERT_TRUE(first->focus());
    // Focusing the second field ends editing in the first.
    ASSERT_TRUE(second->focus());
    EXPECT_FALSE(first->isEditing());
    EXPECT_TRUE(second->isEditing());
}

TEST_F(UiControls, KeyboardShowsForTextInputsAndStaysWhileFocusMovesBetweenThem)
{
    std::vector<std::string> posts;
    auto& center = kit::NotificationCenter::defaultCenter();
    // The duration goes through std::to_string, hence "0.250000". The frame ends at the bottom of
    // the 1024 by 768 screen: 416 + 352 = 768.
    auto show = center.addObserver(kit::ui::kKeyboardWillShowNotification, [&](const kit::Notification& n) {
        posts.push_back("show " + std::to_string(n.userInfo[kit::ui::kKeyboardAnimationDurationKey].doubleOr()));
        EXPECT_EQ(n.userInfo[kit::ui::kKeyboardFrameEndKey].rect(), kit::Rect(0, 416, 1024, 352));
    });
    auto hide = center.addObserver(kit::ui::kKeyboardWillHideNotification, [&](const kit::Notification&) { posts.push_back("hide"); });

    auto root = kit::ui::View::create();
    auto name = kit::ui::TextField::create();
    auto password = kit::ui::TextField::create();
    auto notes = kit::ui::TextView::create();
    for (auto view : std::vector<std::shared_ptr<kit::ui::View>> { name, password, notes })
        root->addSubview(view);

    ASSERT_TRUE(name->focus());
    ASSERT_TRUE(password->focus());
    ASSERT_TRUE(notes->becomeFirstResponder());
    // Focus moves twice between text inputs, but the keyboard is announced only once.
    EXPECT_EQ(posts, std::vector<std::string> { "show 0.250000" });
    EXPECT_TRUE(kit::ui::Keyboard::isShown());

    root->endEditing(true);
    EXPECT_EQ(posts.back(), "hide");
    EXPECT_FALSE(kit::ui::Keyboard::isShown());

    ASSERT_TRUE(name->focus());
    // The focused field is removed from its parent, which ends editing and hides the keyboard
    // again. That gives the second show and hide.
    name->removeFromSuperview(); // a field leaving its window stops editing
    EXPECT_EQ(posts, (std::vector<std::string> { "show 0.250000", "hide", "show 0.250000", "hide" }));
}

TEST_F(UiControls, ValueControlsSendValueChangedOnlyForTheUsersChanges)
{
    auto target = std::make_shared<Target>();
    auto toggle = kit::ui::Switch::create();
    auto segments = kit::ui::SegmentedControl::create({ "All", "Photos", "Videos" });
    auto picker = kit::ui::DatePicker::create();
    for (kit::ui::Control* control : std::initializer_list<kit::ui::Control*> { toggle.get(), segments.get(), picker.get() })
        control->addTarget(target, "changed:", ControlEvent::ValueChanged);

    // Programmatic changes send no ValueChanged.
    toggle->setOn(true, true);
    segments->setSelectedSegmentIndex(2);
    picker->setMinimumDate(kit::Date::fromSeconds(1000));
    // The date is clamped to the minimum: 10 is below 1000, so the picker holds 1000.
    picker->setDate(kit::Date::fromSeconds(10));
    EXPECT_TRUE(target->calls.empty());
    EXPECT_EQ(picker->date(), kit::Date::fromSeconds(1000));
    EXPECT_EQ(segments->selectedSegmentIndex(), 2);

    EXPECT_TRUE(toggle->tap());
    EXPECT_FALSE(toggle->isOn());
    EXPECT_TRUE(segments->selectSegment(1));
    // There are three segments, so index 3 is out of range: it is rejected and sends nothing.
    EXPECT_FALSE(segments->selectSegment(3));
    EXPECT_TRUE(picker->pick(kit::Date::fromSeconds(5000)));
    // One event each for the toggle tap, the first segment selection and the pick.
    EXPECT_EQ(target->calls.size(), 3u);
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    EXPECT_EQ(picker->date(), kit::Date::fromSeconds(5000));

    toggle->setEnabled(false);
    // A disabled switch refuses the tap and keeps its value.
    EXPECT_FALSE(toggle->tap());
    EXPECT_FALSE(toggle->isOn());
}

TEST_F(UiControls, ActivityIndicatorHidesWhenStopped)
{
    auto spinner = kit::ui::ActivityIndicator::create(kit::ui::ActivityIndicator::Style::Gray);
    // The spinner starts out hidden.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    spinner->setHidesWhenStopped(false);
    // With hidesWhenStopped off, stopping leaves the spinner visible.
    spinner->setHidden(false);
    spinner->startAnimating();
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
}

TEST_F(UiControls, ImageViewShowsThePlaceholderUntilItsLatestURLLoads)
{
    std::vector<std::pair<std::string, std::function<void(std::shared_ptr<kit::ui::Image>)>>> requests;
    // The stub records each request, so the test can answer them by hand, in any order and more
    // than once.
    kit::ui::ImageView::setLoader([&](const std::string& url, std::function<void(std::shared_ptr<kit::ui::Image>)> done) {
        requests.emplace_back(url, std::move(done));
    });
    auto placeholder = kit::ui::Image::blank({ 10, 10 });
    auto first = kit::ui::Image::blank({ 20, 20 });
    auto second = kit::ui::Image::blank({ 30, 30 });
    auto view = kit::ui::ImageView::create();

    view->setImageWithURL("http://127.0.0.1/a.png", placeholder);
    view->setImageWithURL("http://127.0.0.1/b.png", placeholder);
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_EQ(requests.size(), 2u);
    // Answering the first URL after a second was requested changes nothing, because only the
    // latest URL counts.
    requests[0].second(first); // a stale answer changes nothing
    EXPECT_EQ(view->image(), placeholder);
    requests[1].second(nullptr); // a failure keeps the placeholder
    EXPECT_EQ(view->image(), placeholder);
    // The same request can still be answered later, and a real image replaces the placeholder.
    requests[1].second(second);
    EXPECT_EQ(view->image(), second);

    // An image set directly (a reused row showing another file's icon) outlives a load still
    // on its way.
    auto icon = kit::ui::Image::blank({ 40, 40 });
    view->setImageWithURL("http://127.0.0.1/c.png", placeholder);
    // A direct image clears the URL, so the answer to the c request below is ignored.
    view->setImage(icon);
    EXPECT_TRUE(view->imageURL().empty());
    requests[2].second(first);
    EXPECT_EQ(view->image(), icon);

    // A request that answers after the view is gone is harmless.
    view->setImageWithURL("http://127.0.0.1/d.png");
    // The view is released before its request is answered, and the later completion must do
    // nothing.
    view.reset();
    requests[3].second(first);
    // The stub captures requests by reference, and requests ends with this test, so the loader is
    // cleared before a later test can call it.
    kit::ui::ImageView::setLoader({});
}

}
