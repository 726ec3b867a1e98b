/*
 * Checks HVSwitchControl, a row of equal-width buttons with the image view huaKuaiImgV beneath
 * them. Both are driven through setSelectedIndex and by a tap. Selections records the tag of each
 * button the delegate is told about, so each case sees exactly which notifications it caused.
 * Three titles across 300 points make each button 100 wide and 37 high, with huaKuaiImgV 3 high at
 * y 37.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/transfers/sliding_switch.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/button.h"
#include "kit/ui/color.h"
#include "kit/ui/image_view.h"

namespace {

// Keeps the tags in the order the callbacks arrive.
class Selections : public HVSwitchControlDelegate {
public:
    std::vector<long long> tags;
    void switchControlDidSelectedItem(HVSwitchControl&, kit::ui::Button& button) override { tags.push_back(button.tag()); }
};

using SlidingSwitch = kit::testing::KitTest;

TEST_F(SlidingSwitch, SelectingMovesTheSliderColoursTheTitleAndTellsTheDelegateOnce)
{
    auto control = HVSwitchControl::create({ 0, 0, 300, 40 }, { "one", "two", "three" });
    auto selections = std::make_shared<Selections>();
    control->delegate = selections;
    ASSERT_EQ(control->numbersOfItems(), 3u);
    EXPECT_EQ(control->selectedIndex(), HVSwitchControl::kNoSelection);
    EXPECT_EQ(control->huaKuaiImgV->frame(), kit::Rect(0, 37, 100, 3));

    struct Case {
        const char* what;
        std::size_t index;
        std::size_t selected;
        double sliderX;
        std::vector<long long> told;
    };
    // Selecting the current item again sends nothing. Index 7 lies past the last item and ends on
    // the first, reported as 0 because the selection changed from 2. huaKuaiImgV moves to index ×
    // 100.
    const Case cases[] = {
        { "the first", 0, 0, 0, { 0 } },
        { "the first again does nothing", 0, 0, 0, {} },
        { "the third", 2, 2, 200, { 2 } },
        { "past the last selects the first", 7, 0, 0, { 0 } },
        { "the second", 1, 1, 100, { 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        selections->tags.clear();
        control->setSelectedIndex(c.index);
        EXPECT_EQ(control->selectedIndex(), c.selected);
        EXPECT_EQ(control->huaKuaiImgV->frame().origin.x, c.sliderX);
        EXPECT_EQ(selections->tags, c.told);
        // Button frames never change, and only the selected title is red.
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(control->btnArray[i]->frame(), kit::Rect(static_cast<double>(i) * 100, 0, 100, 37));
            EXPECT_EQ(control->btnArray[i]->titleColor(), i == c.selected ? kit::ui::Color::rgb(1, 0, 0) : kit::ui::Color::black());
        }
    }

    // A tap on a button selects it.
    selections->tags.clear();
    ASSERT_TRUE(kit::testing::tap(control->btnArray[2]));
    EXPECT_EQ(control->selectedIndex(), 2u);
    EXPECT_EQ(selections->tags, (std::vector<long long> { 2 }));

    // Without titles the control stays empty and ignores a selection.
    auto empty = HVSwitchControl::create({ 0, 0, 300, 40 }, {});
    empty->setSelectedIndex(0);
    EXPECT_EQ(empty->selectedIndex(), HVSwitchControl::kNoSelection);
}

}
