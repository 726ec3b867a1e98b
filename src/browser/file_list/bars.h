#pragma once

#include "browser/file_list/multi_select.h"
#include "kit/ui/view.h"

// The strip laid over the file table as its header: the search field's stand-in.
class HVSearchTitleView : public kit::ui::View {
public:
    static constexpr double kHeight = 44;
    std::string className() const override { return "SearchTitleView"; }
    void initWithFrame(kit::Rect frame) override;
};

// Registers the layouts "HVNavigationBarView", "HVTabBarView" and "SearchTitleView".
void HVRegisterFileListBars();
