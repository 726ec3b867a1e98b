#pragma once

#include <string>
#include <string_view>

#include "kit/foundation/value.h"
#include "kit/ui/table_view_cell.h"

// The base of the client's table cells: subclasses build their views in prepare() and place
// them in placeSubViews(); both run once the cell is made, and placeSubViews() again at each
// layout. A cell class registers under its reuse identifier, its class name followed by
// "ReuseIdentifier".
class HVBaseTableViewCell : public kit::ui::TableViewCell {
public:
    static constexpr std::string_view kClassName = "HVBaseTableViewCell";

    std::string className() const override { return std::string(kClassName); }

    void initWithStyle(kit::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
    void layoutSubviews() override;
    void updateConstraints() { placeSubViews(); }

    virtual void prepare() { }
    virtual void placeSubViews() { }
    virtual void updateCellWithObj(const kit::Value&) { }

    // The row height a cell class answers for an object; the base has none.
    static float heightForCellWithObj(const kit::Value&) { return 0; }

    static std::string reuseIdentifierFor(std::string_view className) { return std::string(className) + "ReuseIdentifier"; }
    // The reuse identifier of cell class T (which names itself in kClassName).
    template<typename T>
    static std::string reuseIdentifierOf()
    {
        return reuseIdentifierFor(T::kClassName);
    }
};
