#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/view.h"

namespace kit::ui {
class Button;
class Image;
class ImageView;
}

class HVSwitchControl;

class HVSwitchControlDelegate {
public:
    virtual ~HVSwitchControlDelegate() = default;
    virtual void switchControlDidSelectedItem(HVSwitchControl&, kit::ui::Button&) { }
};

// A row of equal-width title buttons over a stretched background, with a thin slider that
// moves under the selected one. Main thread.
class HVSwitchControl : public kit::ui::View {
public:
    static constexpr std::size_t kNoSelection = static_cast<std::size_t>(-1);
    static constexpr double kSliderHeight = 3;
    static constexpr double kSlideDuration = 0.2;

    static std::shared_ptr<HVSwitchControl> create(kit::Rect frame, const std::vector<std::string>& itemsTitle);

    std::string className() const override { return "HVSwitchControl"; }
    void initWithFrame(kit::Rect frame) override;

    // An index past the last button selects the first; selecting the selected one again does
    // nothing.
    void setSelectedIndex(std::size_t index);
    std::size_t selectedIndex() const { return m_selectedIndex; }
    std::size_t numbersOfItems() const { return btnArray.size(); }
    void btnClick(const std::shared_ptr<kit::ui::Button>& button);

    std::vector<std::shared_ptr<kit::ui::Button>> btnArray;
    std::shared_ptr<kit::ui::Image> normalImg;
    std::shared_ptr<kit::ui::ImageView> huaKuaiImgV;
    std::shared_ptr<kit::ui::ImageView> bgImgV;
    std::weak_ptr<HVSwitchControlDelegate> delegate;

private:
    void setUpViewWithItemsTitle(const std::vector<std::string>& titles);

    std::size_t m_selectedIndex { kNoSelection };
};
