/*
 * Declares a control with per-state maps of title, title colour, image and background image, plus
 * a title label and an image view as subviews. Values are read back through lookup's fallback to
 * Normal, and the current* accessors pass the control's own state bits. The type, inset and
 * highlight-flag accessors only store and return fields.
 */
#pragma once

#include <map>

#include "kit/ui/control.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"

namespace kit::ui {

enum class ButtonType { Custom = 0, System = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

// A button with a title, image and background image per control state. A state without its
// own value shows the normal state's. The title label and image view follow the current state.
class Button : public Control {
public:
    // create sets the type before initWithFrame builds the subviews and picks the normal title
    // colour.
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom, Rect frame = {});

    std::string className() const override { return "Button"; }
    void initWithFrame(Rect frame) override;

    ButtonType buttonType() const { return m_type; }
    // This only stores the type; the title colour chosen from it in initWithFrame is left as it
    // was.
    void setButtonType(ButtonType type) { m_type = type; }

    // state is a set of ControlState bits and keys the map exactly, so a later call for the same
    // bits replaces the earlier value.
    void setTitle(Text title, unsigned state = ControlState::Normal);
    Text title(unsigned state = ControlState::Normal) const;
    // A nullopt stored for a state makes that state read as nullopt, which updateContent treats as
    // leaving the label's colour unchanged.
    void setTitleColor(std::optional<Color> color, unsigned state = ControlState::Normal);
    std::optional<Color> titleColor(unsigned state = ControlState::Normal) const;
    void setImage(std::shared_ptr<Image> image, unsigned state = ControlState::Normal);
    std::shared_ptr<Image> image(unsigned state = ControlState::Normal) const;
    // This only stores the image; updateContent is not called.
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state = ControlState::Normal);
    std::shared_ptr<Image> backgroundImage(unsigned state = ControlState::Normal) const;

    // Each current* accessor calls its getter with state(), so lookup's fallback order applies.
    Text currentTitle() const { return title(state()); }
    std::optional<Color> currentTitleColor() const { return titleColor(state()); }
    std::shared_ptr<Image> currentImage() const { return image(state()); }
    std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImage(state()); }

    const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<ImageView>& imageView() const { return m_imageView; }

    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(EdgeInsets insets) { m_contentInsets = insets; }
    EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(EdgeInsets insets) { m_titleInsets = insets; }
    EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(EdgeInsets insets) { m_imageInsets = insets; }
    bool adjustsImageWhenHighlighted() const { return m_adjustsImageWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { m_adjustsImageWhenHighlighted = adjusts; }
    bool showsTouchWhenHighlighted() const { return m_showsTouchWhenHighlighted; }
    void setShowsTouchWhenHighlighted(bool shows) { m_showsTouchWhenHighlighted = shows; }

    Size sizeThatFits(Size size) const override;

protected:
    void stateChanged() override;

private:
    // One static template serves all four maps with the same fallback rule.
    template<typename T>
    static T lookup(const std::map<unsigned, T>& values, unsigned state);
    void updateContent();

    ButtonType m_type { ButtonType::Custom };
    // Keys are ControlState bit sets, and a missing key falls back as lookup describes.
    std::map<unsigned, Text> m_titles;
    std::map<unsigned, std::optional<Color>> m_titleColors;
    std::map<unsigned, std::shared_ptr<Image>> m_images;
    std::map<unsigned, std::shared_ptr<Image>> m_backgroundImages;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    EdgeInsets m_contentInsets;
    EdgeInsets m_titleInsets;
    EdgeInsets m_imageInsets;
    bool m_adjustsImageWhenHighlighted { true };
    bool m_showsTouchWhenHighlighted { false };
};

}
