/*
 * Builds a row of equal-width title buttons over a background image, with a slider bar beneath
 * that marks the chosen one. Tapping a button passes its tag to setSelectedIndex, which colours
 * that title red, animates the slider under it and tells the delegate. setUpViewWithItemsTitle has
 * to run before a selection can be made, because with no buttons setSelectedIndex does nothing.
 */
#include "browser/transfers/sliding_switch.h"

#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/color.h"
#include "kit/ui/font.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"

using kit::Rect;

std::shared_ptr<HVSwitchControl> HVSwitchControl::create(Rect frame, const std::vector<std::string>& itemsTitle)
{
    auto control = kit::ui::makeView<HVSwitchControl>(frame);
    control->setUpViewWithItemsTitle(itemsTitle);
    return control;
}

void HVSwitchControl::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    btnArray.reserve(2);
    normalImg = kit::ui::Image::named("switch_button_normal");
    bgImgV = kit::ui::ImageView::create(bounds());
    addSubview(bgImgV);
    // No button counts as chosen until setSelectedIndex first runs.
    m_selectedIndex = kNoSelection;
}

void HVSwitchControl::setUpViewWithItemsTitle(const std::vector<std::string>& titles)
{
    // Without a title there is nothing to divide the width among.
    if (titles.empty())
        return;
    if (normalImg)
        normalImg = normalImg->resizable({});
    if (auto background = kit::ui::Image::named("switch_bg_img.png"))
        bgImgV->setImage(background->resizable({ 0, 0, 1, 0 }));
    // Each button gets an equal share of the width, so 300 points with 3 titles gives 100 each;
    // the bottom kSliderHeight points are left for the slider.
    double width = bounds().size.width / static_cast<double>(titles.size());
    double height = bounds().size.height;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto button = kit::ui::Button::create(kit::ui::ButtonType::Custom,
            Rect(static_cast<double>(i) * width, 0, width, height - kSliderHeight));
        button->titleLabel()->setFont(kit::ui::Font::system(16));
        button->setTitle(titles[i]);
        button->setBackgroundImage(normalImg);
        button->setBackgroundImage(normalImg, kit::ui::ControlState::Highlighted);
        // The tag holds the button's index, which btnClick reads back.
        button->setTag(static_cast<long long>(i));
        // The handler holds the control only weakly, so the button, a subview, does not keep its
        // parent alive.
        std::weak_ptr<HVSwitchControl> weakSelf = sharedAs<HVSwitchControl>();
        button->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf](const std::shared_ptr<kit::ui::Control>& sender) {
            if (auto self = weakSelf.lock())
                self->btnClick(std::static_pointer_cast<kit::ui::Button>(sender));
        });
        btnArray.push_back(button);
        addSubview(button);
    }
    huaKuaiImgV = kit::ui::ImageView::create(Rect(0, height - kSliderHeight, width, kSliderHeight));
    if (auto slider = kit::ui::Image::named("switch_huakuai.png"))
        huaKuaiImgV->setImage(slider->resizable({ 0, 0, kSliderHeight, 0 }));
    addSubview(huaKuaiImgV);
}

void HVSwitchControl::setSelectedIndex(std::size_t index)
{
    if (btnArray.empty())
        return;
    // An out-of-range index falls back to 0, so with 2 buttons index 5 selects the first; picking
    // the current one again does nothing and is not reported.
    std::size_t j = index < btnArray.size() ? index : 0;
    if (j == m_selectedIndex)
        return;
    m_selectedIndex = j;
    for (std::size_t i = 0; i < btnArray.size(); ++i)
        btnArray[i]->setTitleColor(i == j ? kit::ui::Color::rgb(1, 0, 0) : kit::ui::Color::black());
    auto slider = huaKuaiImgV;
    double x = btnArray[j]->frame().origin.x;
    // The slider is captured directly, so the animation needs no pointer to the control.
    kit::ui::Animation::animate(kSlideDuration, [slider, x] {
        Rect frame = slider->frame();
        frame.origin.x = x;
        slider->setFrame(frame);
    });
    if (auto d = delegate.lock())
        d->switchControlDidSelectedItem(*this, *btnArray[j]);
}

void HVSwitchControl::btnClick(const std::shared_ptr<kit::ui::Button>& button)
{
    // The tag set at creation maps the tapped button back to its index.
    setSelectedIndex(static_cast<std::size_t>(button->tag()));
}
