/*
 * Builds LayoutConstraint values, with pin and fixed as shorthands for create. When the constant
 * changes, the holding view is marked for layout again.
 */
#include "kit/ui/layout_constraint.h"

#include "kit/ui/view.h"

namespace kit::ui {

std::shared_ptr<LayoutConstraint> LayoutConstraint::create(const std::shared_ptr<View>& first, Attribute attribute,
    const std::shared_ptr<View>& second, Attribute secondAttribute, double multiplier, double constant)
{
    auto constraint = std::make_shared<LayoutConstraint>();
    constraint->m_first = first;
    constraint->m_second = second;
    // Recorded now because the weak second item may expire later, yet the constraint still counts
    // as one with two items.
    constraint->m_hasSecond = second != nullptr;
    constraint->m_attribute = attribute;
    constraint->m_secondAttribute = secondAttribute;
    constraint->m_multiplier = multiplier;
    constraint->m_constant = constant;
    return constraint;
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::pin(const std::shared_ptr<View>& view, Attribute edge,
    const std::shared_ptr<View>& to, double constant)
{
    return create(view, edge, to, edge, 1, constant);
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::fixed(const std::shared_ptr<View>& view, Attribute dimension, double constant)
{
    return create(view, dimension, nullptr, dimension, 1, constant);
}

void LayoutConstraint::setConstant(double constant)
{
    m_constant = constant;
    // The holder is weak; once it is gone, only the stored value changes.
    if (auto holder = m_holder.lock())
        holder->setNeedsLayout();
}

}
