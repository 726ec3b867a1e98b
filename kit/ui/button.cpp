/*
 * Creates buttons and keeps their title label and image view in step with the control state. Each
 * setter stores a value in a per-state map and calls updateContent. updateContent reads the value
 * for the current state through lookup and pushes it into the subviews, and stateChanged does the
 * same when the state bits change. initWithFrame builds both subviews before the first update.
 */
#include "kit/ui/button.h"

#include <vector>

#include "kit/ui/text_layout.h"

namespace kit::ui {

std::shared_ptr<Button> Button::create(ButtonType type, Rect frame)
{
    // The type is set before initWithFrame because initWithFrame chooses the normal title colour
    // from it.
    auto button = std::make_shared<Button>();
    button->m_type = type;
    button->initWithFrame(frame);
    return button;
}

void Button::initWithFrame(Rect frame)
{
    Control::initWithFrame(frame);
    m_imageView = ImageView::create();
    m_titleLabel = Label::create();
    m_titleLabel->setFont(Font::system(15));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    addSubview(m_imageView);
    addSubview(m_titleLabel);
    // System buttons get a blue normal title colour and every other type white; the colour reaches
    // the label only when updateContent runs.
    if (m_type == ButtonType::System)
        m_titleColors[ControlState::Normal] = Color::rgb(0, 122.0 / 255, 1);
    else
        m_titleColors[ControlState::Normal] = Color::white();
    updateContent();
}

template<typename T>
T Button::lookup(const std::map<unsigned, T>& values, unsigned state)
{
    // Candidates are tried in this order: the exact state, then each single bit it carries
    // (Selected, Highlighted, Disabled), then Normal. For Highlighted|Selected (5) the order is 5,
    // 4, 1, 0. The first key present wins, and T{} comes back when none is present, Normal
    // included.
    std::vector<unsigned> candidates { state };
    for (unsigned bit : { ControlState::Selected, ControlState::Highlighted, ControlState::Disabled }) {
        if (state & bit)
            candidates.push_back(bit);
    }
    candidates.push_back(ControlState::Normal);
    for (unsigned candidate : candidates) {
        if (auto it = values.find(candidate); it != values.end())
            return it->second;
    }
    return T {};
}

void Button::setTitle(Text title, unsigned state)
{
    m_titles[state] = std::move(title);
    updateContent();
}

Text Button::title(unsigned state) const
{
    return lookup(m_titles, state);
}

void Button::setTitleColor(std::optional<Color> color, unsigned state)
{
    m_titleColors[state] = color;
    updateContent();
}

std::optional<Color> Button::titleColor(unsigned state) const
{
    return lookup(m_titleColors, state);
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state)
{
    m_images[state] = std::move(image);
    updateContent();
}

std::shared_ptr<Image> Button::image(unsigned state) const
{
    return lookup(m_images, state);
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state)
{
    m_backgroundImages[state] = std::move(image);
}

std::shared_ptr<Image> Button::backgroundImage(unsigned state) const
{
    return lookup(m_backgroundImages, state);
}

void Button::stateChanged()
{
    updateContent();
}

void Button::updateContent()
{
    // Returns early until initWithFrame has created the subviews.
    if (!m_titleLabel)
        return;
    m_titleLabel->setText(currentTitle());
    // A nullopt colour leaves the label's previous text colour in place.
    if (auto color = currentTitleColor())
        m_titleLabel->setTextColor(*color);
    m_imageView->setImage(currentImage());
    setNeedsLayout();
}

Size Button::sizeThatFits(Size) const
{
    Size size;
    if (auto image = currentImage())
        size = image->size();
    if (auto text = currentTitle()) {
        size.width += textWidth(*text, m_titleLabel->font());
        size.height = std::max(size.height, m_titleLabel->font().lineHeight());
    }
    size.width += m_contentInsets.left + m_contentInsets.right;
    size.height += m_contentInsets.top + m_contentInsets.bottom;
    return size;
}

}
