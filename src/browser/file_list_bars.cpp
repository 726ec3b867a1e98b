/*
 * Builds the file list's multi-select header, action bar and search strip at fixed frames, and
 * registers layout builders that create each one at its standard size.
 */
#include "browser/file_list_bars.h"

#include "core/interface/hv_unity_interface.h"
#include "kit/ui/layout_factory.h"

using kit::Rect;

void HVNavigationBarView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    // Each bar is 44 high from y 20. The title spans x 90 to 234, between two 90-wide buttons.
    setBackgroundColor(kit::ui::Color::grey(248 / 255.0));
    labelTitle = kit::ui::Label::create(Rect(90, 20, 144, 44));
    labelTitle->setBackgroundColor(kit::ui::Color::clear());
    selectAllButton = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(0, 20, 90, 44));
    selectAllButton->setTag(1);
    // At x 324 - 90 = 234, the cancel button fills the right end.
    cancelButton = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(kWidth - 90, 20, 90, 44));
    cancelButton->setTitle(HVUnity::getLocalizedString("cancel"));
    addSubview(labelTitle);
    addSubview(selectAllButton);
    addSubview(cancelButton);
    // Starting from false makes the following call pass the equality check, so the "select all"
    // title is actually set.
    m_actionAllSelected = false;
    setActionAllSelected(true);
}

void HVNavigationBarView::setActionAllSelected(bool allSelected)
{
    // An unchanged value returns early, so the title is rewritten only on a real change.
    if (allSelected == m_actionAllSelected)
        return;
    m_actionAllSelected = allSelected;
    selectAllButton->setTitle(HVUnity::getLocalizedString(allSelected ? "select all" : "unselect all"));
}

void HVTabBarView::initWithFrame(Rect frame)
{
    // The width is forced to 324 whatever frame the caller gives.
    frame.size.width = kWidth;
    View::initWithFrame(frame);
    for (long long tag = 2001; tag <= 2005; ++tag) {
        // Five equal buttons, each 324 / 5 = 64.8 wide. Tag 2003 starts at x 129.6.
        auto button = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(double(tag - 2001) * kWidth / 5, 0, kWidth / 5, kHeight));
        button->setTag(tag);
        addSubview(button);
    }
}

void HVSearchTitleView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    setBackgroundColor(kit::ui::Color::grey(0.94));
}

void HVRegisterFileListBars()
{
    // Each builder makes one top-level view. The search strip gets a fixed width of 324.
    kit::ui::LayoutFactory::registerLayout("HVNavigationBarView", [](kit::ui::LayoutBuilder& builder) {
        builder.addTopLevel(builder.make<HVNavigationBarView>(Rect(0, 0, HVNavigationBarView::kWidth, HVNavigationBarView::kHeight)));
    });
    kit::ui::LayoutFactory::registerLayout("HVTabBarView", [](kit::ui::LayoutBuilder& builder) {
        builder.addTopLevel(builder.make<HVTabBarView>(Rect(0, 0, HVTabBarView::kWidth, HVTabBarView::kHeight)));
    });
    kit::ui::LayoutFactory::registerLayout("SearchTitleView", [](kit::ui::LayoutBuilder& builder) {
        builder.addTopLevel(builder.make<HVSearchTitleView>(Rect(0, 0, 324, HVSearchTitleView::kHeight)));
    });
}
