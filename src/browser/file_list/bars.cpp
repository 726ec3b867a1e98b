/*
 * Gives the search strip its light grey background and registers the layout that builds it: a
 * 324-wide strip holding one custom button titled with the localized "Search". A tap on the button
 * is passed to the layout's owner as "searchButton_Click:". The multi-select bars are registered
 * first.
 */
#include "browser/file_list/bars.h"

#include "core/interface/hv_unity_interface.h"
#include "kit/ui/button.h"
#include "kit/ui/layout_factory.h"

using kit::Rect;

void HVSearchTitleView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    setBackgroundColor(kit::ui::Color::grey(0.94));
}

void HVRegisterFileListBars()
{
    HVRegisterMultiSelectBars();
    kit::ui::LayoutFactory::registerLayout("SearchTitleView", [](kit::ui::LayoutBuilder& builder) {
        auto strip = builder.make<HVSearchTitleView>(Rect(0, 0, 324, HVSearchTitleView::kHeight));
        // The strip's field opens the search page of its owner.
        auto field = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(8, 7, 308, 30));
        field->setTitle(HVUnity::getLocalizedString("Search"));
        std::weak_ptr<kit::Object> owner = builder.owner();
        // The owner is captured weakly, so the button never keeps its page alive; if the page is
        // gone or does not answer to the selector, the tap does nothing.
        field->addHandler(kit::ui::ControlEvent::TouchUpInside, [owner](const std::shared_ptr<kit::ui::Control>& sender) {
            if (auto target = owner.lock(); target && target->respondsTo("searchButton_Click:"))
                target->perform("searchButton_Click:", kit::Value(std::static_pointer_cast<kit::Object>(sender)));
        });
        strip->addSubview(field);
        builder.addTopLevel(strip);
    });
}
