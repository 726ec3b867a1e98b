#include "core/widgets/hv_base_table_view_cell.h"

void HVBaseTableViewCell::initWithStyle(kit::ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    kit::ui::TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    // kit's scroll views never hold touches back, so there is no content-touch delay to lift.
    prepare();
    placeSubViews();
}

void HVBaseTableViewCell::layoutSubviews()
{
    kit::ui::TableViewCell::layoutSubviews();
    placeSubViews();
}
