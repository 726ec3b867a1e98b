// The multi-select header and action bar.

#include "browser/file_list/multi_select.h"

#include "core/interface/hv_unity_interface.h"
#include "kit/ui/layout_factory.h"

using kit::Rect;

namespace {

namespace ui = kit::ui;

// A button that reports itself to `act` on its view, which it holds weakly.
template<typename Owner>
void wire(const std::shared_ptr<ui::Button>& button, const std::shared_ptr<Owner>& owner,
    void (*act)(Owner&, const std::shared_ptr<ui::Button>&))
{
    // The handler holds both the owner and the button weakly, so it keeps neither of them alive;
    // the button is a subview of the owner and stores the handler.
    std::weak_ptr<Owner> weakOwner = owner;
    std::weak_ptr<ui::Button> weakButton = button;
    button->addHandler(ui::ControlEvent::TouchUpInside, [weakOwner, weakButton, act](const std::shared_ptr<ui::Control>&) {
        auto target = weakOwner.lock();
        auto pressed = weakButton.lock();
        // If either is already gone the press is ignored.
        if (target && pressed)
            act(*target, pressed);
    });
}

}

void HVNavigationBarView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    // The background is a light grey with equal red, green and blue of 248/255.
    setBackgroundColor(ui::Color::rgb(248 / 255.0, 248 / 255.0, 248 / 255.0, 1));
    // The title fills the 144 points between the two 90-point buttons, from x 90 to 234.
    labelTitle = ui::Label::create(Rect(90, 20, 144, 44));
    labelTitle->setBackgroundColor(ui::Color::clear());
    selectAllButton = ui::Button::create(ui::ButtonType::Custom, Rect(0, 20, 90, 44));
    selectAllButton->setTag(kSelectAllTag);
    // The cancel button is placed at kWidth - 90 = 234, so it ends at the header's right edge.
    cancelButton = ui::Button::create(ui::ButtonType::Custom, Rect(kWidth - 90, 20, 90, 44));
    cancelButton->setTitle(HVUnity::getLocalizedString("cancel"));
    // The buttons are added as subviews before setActionAllSelected runs, because that method
    // finds the select-all button through viewWithTag.
    addSubview(labelTitle);
    addSubview(selectAllButton);
    addSubview(cancelButton);
    auto self = sharedAs<HVNavigationBarView>();
    wire<HVNavigationBarView>(selectAllButton, self, [](HVNavigationBarView& view, const auto& button) { view.actionSelectAll(button); });
    wire<HVNavigationBarView>(cancelButton, self, [](HVNavigationBarView& view, const auto& button) { view.actionCancel(button); });
    // The flag is forced to false first because setActionAllSelected returns early when nothing
    // changes; this way the call below always writes the button's first title.
    m_actionAllSelected = false;
    setActionAllSelected(true);
}

void HVNavigationBarView::setActionAllSelected(bool allSelected)
{
    // Setting the state it already has does nothing, so the title is written only on a change.
    if (allSelected == m_actionAllSelected)
        return;
    m_actionAllSelected = allSelected;
    // The button is found by its tag; if no Button has tag 1 the flag still changes but no title
    // is written.
    if (auto button = std::dynamic_pointer_cast<ui::Button>(viewWithTag(kSelectAllTag)))
        button->setTitle(HVUnity::getLocalizedString(allSelected ? "select all" : "unselect all"));
}

void HVNavigationBarView::actionSelectAll(const std::shared_ptr<ui::Button>& button)
{
    // A header with no owner, or whose owner is gone, ignores the press.
    if (auto owner = navigationBarViewDelegate.lock())
        owner->navigationBarActionSelectAll(button);
}

void HVNavigationBarView::actionCancel(const std::shared_ptr<ui::Button>& button)
{
    // The reset happens even when no owner is left to notify.
    reset();
    if (auto owner = navigationBarViewDelegate.lock())
        owner->navigationBarActionCancel(button);
}

void HVTabBarView::initWithFrame(Rect frame)
{
    // Any requested width is replaced by 324, whatever the layout or caller passes.
    frame.size.width = kWidth;
    View::initWithFrame(frame);
    auto self = sharedAs<HVTabBarView>();
    // Tags 2001 to 2005 are contiguous, so one loop makes all five buttons.
    for (long long tag = Download; tag <= Delete; ++tag) {
        // Each button is kWidth / 5 = 64.8 points wide. Tag 2003 (copy), for example, starts at
        // (2003 - 2001) × 64.8 = 129.6.
        auto made = ui::Button::create(ui::ButtonType::Custom, Rect(double(tag - Download) * kWidth / 5, 0, kWidth / 5, kHeight));
        made->setTag(tag);
        addSubview(made);
        switch (tag) {
        case Download:
            wire<HVTabBarView>(made, self, [](HVTabBarView& bar, const auto&) { bar.actionDownload(); });
            break;
        case Collect:
            // Only the favourite button passes itself on, because its selected state picks the
            // action.
            wire<HVTabBarView>(made, self, [](HVTabBarView& bar, const auto& button) { bar.actionCollect(button); });
            break;
        case Copy:
            wire<HVTabBarView>(made, self, [](HVTabBarView& bar, const auto&) { bar.actionCopy(); });
            break;
        case Move:
            wire<HVTabBarView>(made, self, [](HVTabBarView& bar, const auto&) { bar.actionMove(); });
            break;
        // Delete is the one tag left at this point in the loop.
        default:
            wire<HVTabBarView>(made, self, [](HVTabBarView& bar, const auto&) { bar.actionDelete(); });
            break;
        }
    }
}

std::shared_ptr<ui::Button> HVTabBarView::button(long long tag)
{
    // Tags outside 2001–2005 give nullptr without a search; a view with a matching tag that is not
    // a Button also gives nullptr through the cast.
    if (tag < Download || tag > Delete)
        return nullptr;
    return std::dynamic_pointer_cast<ui::Button>(viewWithTag(tag));
}

void HVTabBarView::actionDownload()
{
    // With no owner, or one that is gone, the press is dropped; the same holds for every button
    // below.
    if (auto owner = tabBarViewDelegate.lock())
        owner->actionTabBarDownload();
}

void HVTabBarView::actionCollect(const std::shared_ptr<ui::Button>& button)
{
    auto owner = tabBarViewDelegate.lock();
    if (!owner)
        return;
    // A selected button (every selected record is already a bookmark, see collectButtonIsSelect)
    // removes from favourites; otherwise it adds.
    if (button && button->isSelected())
        owner->actionTabBarDeleteCollect();
    else
        owner->actionTabBarCollect();
}

void HVTabBarView::actionCopy()
{
    if (auto owner = tabBarViewDelegate.lock())
        owner->actionTabBarCopy();
}

void HVTabBarView::actionMove()
{
    if (auto owner = tabBarViewDelegate.lock())
        owner->actionTabBarMove();
}

void HVTabBarView::actionDelete()
{
    if (auto owner = tabBarViewDelegate.lock())
        owner->actionTabBarDelete();
}

void HVRegisterMultiSelectBars()
{
    // Each layout builds a single top-level view at its class's fixed size.
    ui::LayoutFactory::registerLayout("HVNavigationBarView", [](ui::LayoutBuilder& builder) {
        builder.addTopLevel(builder.make<HVNavigationBarView>(Rect(0, 0, HVNavigationBarView::kWidth, HVNavigationBarView::kHeight)));
    });
    // HVTabBarView::initWithFrame forces the width to 324 in any case.
    ui::LayoutFactory::registerLayout("HVTabBarView", [](ui::LayoutBuilder& builder) {
        builder.addTopLevel(builder.make<HVTabBarView>(Rect(0, 0, HVTabBarView::kWidth, HVTabBarView::kHeight)));
    });
}
