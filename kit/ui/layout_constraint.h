#pragma once

#include <memory>
#include <string>

#include "kit/foundation/object.h"

namespace kit::ui {

class View;

// A minimal layout constraint: first.attribute = second.attribute × multiplier + constant,
// or first.attribute = constant when there is no second item (fixed width or height).
// The view that holds it (the common superview, or the view itself for a fixed size)
// resolves it in layoutSubviews. Supported: edges and centres against the holder's bounds
// or a sibling's frame, and widths and heights. Items are weak (views own constraints).
class LayoutConstraint final : public Object {
public:
    enum class Attribute { Leading, Trailing, Top, Bottom, Width, Height, CenterX, CenterY };

    static std::shared_ptr<LayoutConstraint> create(const std::shared_ptr<View>& first, Attribute attribute,
        const std::shared_ptr<View>& second, Attribute secondAttribute, double multiplier, double constant);
    // first.edge = second.edge + constant
    static std::shared_ptr<LayoutConstraint> pin(const std::shared_ptr<View>& view, Attribute edge,
        const std::shared_ptr<View>& to, double constant = 0);
    // first.width (or height) = constant
    static std::shared_ptr<LayoutConstraint> fixed(const std::shared_ptr<View>& view, Attribute dimension, double constant);

    std::string className() const override { return "LayoutConstraint"; }

    std::shared_ptr<View> firstItem() const { return m_first.lock(); }
    std::shared_ptr<View> secondItem() const { return m_second.lock(); }
    Attribute firstAttribute() const { return m_attribute; }
    Attribute secondAttribute() const { return m_secondAttribute; }
    double multiplier() const { return m_multiplier; }
    bool hasSecondItem() const { return m_hasSecond; }

    double constant() const { return m_constant; }
    // Marks the holding view for layout.
    void setConstant(double constant);
    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }

    // Set by View::addConstraint.
    void setHolder(const std::weak_ptr<View>& holder) { m_holder = holder; }

private:
    std::weak_ptr<View> m_first;
    std::weak_ptr<View> m_second;
    std::weak_ptr<View> m_holder;
    Attribute m_attribute { Attribute::Leading };
    Attribute m_secondAttribute { Attribute::Leading };
    double m_multiplier { 1 };
    double m_constant { 0 };
    bool m_hasSecond { false };
    std::string m_identifier;
};

}
