/*
 * Builds the left action bar in code and routes its button taps. buildBar, registered as the bar's
 * layout, stacks nine 50-point buttons 70 points apart starting at y 20, wires each one's
 * TouchUpInside to a selector name, pins three of them with top constraints, and places a hidden
 * badge by the transfers button. The selector table maps those names back to member functions. The
 * actions, loadingRootData and the setup notification all end in setSelected, which deselects
 * every button and selects one, and in showFileListViewController, which shows the file-list or
 * the master column through the shared application object. The space buttons then send action 2002
 * with an index, and the list buttons tell the common pane which list to put in front.
 */
#include "browser/main_window/left_action_bar.h"

#include <array>

#include "core/models/hv_ui_application.h"
#include "core/settings/hv_config.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/button.h"
#include "kit/ui/color.h"
#include "kit/ui/layout_constraint.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/view_controller.h"

namespace {

namespace ui = kit::ui;
using kit::Rect;

constexpr const char* kSetupSelectedPage = "kSetupSelectedPage";
// Posted by showFileListViewController on every column switch.
constexpr const char* kCancelSearchDialog = "CancleSearchDialog";
// Kept in step with the tags 2015 to 2018, so entry i maps to tag kEntTag + i.
constexpr std::array<const char*, 4> kSpaces = { "ent", "self", "share_out", "share_in" };
constexpr double kBarWidth = 70;
constexpr double kButtonSize = 50;
// Centres each button in the bar: (70 - 50) / 2 = 10.
constexpr double kButtonX = (kBarWidth - kButtonSize) / 2;
// Step from one button's top to the next; starting at y 20, the ninth button (transfers) sits at
// 20 + 8 × 70 = 580.
constexpr double kSpacing = 70;

using Action = void (HVLeftActionBarView::*)(const std::shared_ptr<ui::Button>&);

// One handler per member function, fixed at compile time; it converts the Value sender to a Button
// before the call.
template<Action action>
kit::SelectorTable::Handler buttonAction()
{
    return [](kit::Object& self, const kit::Value& sender) {
        (static_cast<HVLeftActionBarView&>(self).*action)(sender.objectAs<ui::Button>());
        return kit::Value();
    };
}

void buildBar(ui::LayoutBuilder& builder)
{
    // The fixed 768-point height is replaced when the main controller refits the bar to its
    // container.
    auto bar = builder.make<HVLeftActionBarView>(Rect(0, 0, kBarWidth, 768));
    double y = 20;
    // Captures y by reference, so each call places its button 70 points below the previous one;
    // the default tag 0 marks buttons that are not spaces.
    auto button = [&](const char* identifier, const char* action, long long tag = 0) {
        auto made = builder.make<ui::Button>(Rect(kButtonX, y, kButtonSize, kButtonSize));
        made->setAccessibilityIdentifier(identifier);
        made->setTag(tag);
        builder.action(made, ui::ControlEvent::TouchUpInside, bar, action);
        bar->addSubview(made);
        y += kSpacing;
        return made;
    };
    // The tags must stay 2015 to 2018 in this order, because loadingRootData finds these buttons
    // by viewWithTag(kEntTag + i).
    bar->buttonEnt = button("ent", "entAction:", 2015);
    bar->buttonSelf = button("self", "selfAction:", 2016);
    bar->buttonShareOut = button("share_out", "shareOutAction:", 2017);
    bar->buttonShareIn = button("share_in", "shareInAction:", 2018);
    bar->buttonRecent = button("recent", "recentPreviewAction:");
    bar->buttonCollect = button("collect", "collectAction:");
    // offline and settings are not kept in fields; their taps still reach the bar through the
    // selector names.
    button("offline", "offlineAction:");
    button("settings", "settingsAction:");
    auto transfers = button("transfers", "transformAction:");

    using Attribute = ui::LayoutConstraint::Attribute;
    auto vertical = [&](const std::shared_ptr<ui::Button>& view) {
        // Pins the button's top to the bar's top at its current y: self at 90, share_out at 160,
        // share_in at 230; the constraints are then stored on the bar.
        auto constraint = ui::LayoutConstraint::pin(view, Attribute::Top, bar, view->frame().y());
        bar->addConstraint(constraint);
        return constraint;
    };
    bar->constraintButtonSelfVertical = vertical(bar->buttonSelf);
    bar->constraintButtonShareOutVertical = vertical(bar->buttonShareOut);
    bar->constraintButtonShareInVertical = vertical(bar->buttonShareIn);

    // The badge sits at x 40 (70 - 30), 6 points above the transfers button's top (580 - 6 = 574),
    // and measures 26 x 20; it stays hidden until a count arrives.
    bar->transferBadge = builder.make<ui::Button>(Rect(kBarWidth - 30, transfers->frame().y() - 6, 26, 20));
    bar->transferBadge->setAccessibilityIdentifier("transferBadge");
    bar->transferBadge->setHidden(true);
    bar->addSubview(bar->transferBadge);
    builder.addTopLevel(bar);
}

}

HVLeftActionBarView::~HVLeftActionBarView() = default;

const kit::SelectorTable& HVLeftActionBarView::selectors() const
{
    using Self = HVLeftActionBarView;
    // Covers every selector buildBar wires, plus those reached by name from elsewhere; the table
    // is built once and falls back to View's.
    static const kit::SelectorTable table(&ui::View::selectors(),
        {
            { "entAction:", buttonAction<&Self::entAction>() },
            { "selfAction:", buttonAction<&Self::selfAction>() },
            { "shareOutAction:", buttonAction<&Self::shareOutAction>() },
            { "shareInAction:", buttonAction<&Self::shareInAction>() },
            { "recentPreviewAction:", buttonAction<&Self::recentPreviewAction>() },
            { "collectAction:", buttonAction<&Self::collectAction>() },
            { "offlineAction:", buttonAction<&Self::offlineAction>() },
            { "settingsAction:", buttonAction<&Self::settingsAction>() },
            { "transformAction:", buttonAction<&Self::transformAction>() },
            { "loadingRootData:", [](kit::Object& self, const kit::Value& params) {
                 static_cast<Self&>(self).loadingRootData(params.dictOrEmpty());
                 return kit::Value();
             } },
            { "didSelectIndex:", [](kit::Object& self, const kit::Value& index) {
                 static_cast<Self&>(self).didSelectIndex(kit::integerValue(index));
                 return kit::Value();
             } },
            { "setSelected:", [](kit::Object& self, const kit::Value& button) {
                 static_cast<Self&>(self).setSelected(button.objectAs<ui::View>());
                 return kit::Value();
             } },
            { "showFileListViewController:", [](kit::Object& self, const kit::Value& flag) {
                 static_cast<Self&>(self).showFileListViewController(kit::boolValue(flag));
                 return kit::Value();
             } },
            { "transferBadge", [](kit::Object& self, const kit::Value&) {
                 return kit::Value(std::static_pointer_cast<kit::Object>(static_cast<Self&>(self).transferBadge));
             } },
        });
    return table;
}

void HVLeftActionBarView::awakeFromNib()
{
    ui::View::awakeFromNib();
    // Weak, so the notification centre does not keep the bar alive; the returned token is kept in
    // m_setupPageObservation.
    std::weak_ptr<HVLeftActionBarView> weakSelf = sharedAs<HVLeftActionBarView>();
    m_setupPageObservation = kit::NotificationCenter::defaultCenter().addObserver(kSetupSelectedPage,
        [weakSelf](const kit::Notification& notification) {
            if (auto self = weakSelf.lock())
                self->setupPage(notification);
        });
    setBackgroundColor(ui::Color::rgb(248.0 / 255, 248.0 / 255, 248.0 / 255, 1));
}

void HVLeftActionBarView::setupPage(const kit::Notification& notification)
{
    // Only a dictionary object is read; any other object is ignored.
    const kit::Dict* object = notification.object.dict();
    if (!object)
        return;
    // The value goes to didSelectIndex, which acts only on 0 to 3.
    didSelectIndex(kit::integerValue(object->get("custom_default_selected_node")));
}

void HVLeftActionBarView::didSelectIndex(long long index)
{
    // Index 0 to 3 picks the space buttons in the order ent, self, share_out, share_in.
    const std::shared_ptr<ui::Button> buttons[] = { buttonEnt, buttonSelf, buttonShareOut, buttonShareIn };
    if (index < 0 || index > 3)
        return;
    setSelected(buttons[index]);
}

void HVLeftActionBarView::setSelected(const std::shared_ptr<ui::View>& button)
{
    // Clears every Button subview, the badge included; an argument that is not a Button leaves
    // them all cleared.
    for (const auto& subview : subviews()) {
        if (auto control = std::dynamic_pointer_cast<ui::Button>(subview))
            control->setSelected(false);
    }
    if (auto control = std::dynamic_pointer_cast<ui::Button>(button))
        control->setSelected(true);
}

void HVLeftActionBarView::showFileListViewController(bool show)
{
    if (show) {
        // Every change of space starts sorted by modification time, newest first.
        HVConfig::updateConfigInfo([](HVConfigInfoModel& config) {
            config.setListOrderBy(std::string("mtime"));
            config.setSortAsc(false);
        });
    }
    auto app = HVUIApplication::shardStance();
    auto fileListNavigation = app->fileListNavigationController.lock();
    auto masterNavigation = app->masterNavigationController.lock();
    // Both stacks pop without animation before the switch, so either column opens at its root.
    if (fileListNavigation)
        fileListNavigation->popToRootViewController(false);
    if (masterNavigation)
        masterNavigation->popToRootViewController(false);
    if (fileListNavigation) {
        const auto& stack = fileListNavigation->viewControllers();
        // After the pop, the front of the stack is the root, so the application's file-list
        // pointer names the root list.
        if (!stack.empty())
            app->fileListViewController = stack.front();
        fileListNavigation->view()->setHidden(!show);
        // Only the file-list view is hidden or shown, which reveals or covers the master column
        // behind it; currentNavigationController is left unchanged when the file-list navigation
        // is gone.
        app->currentNavigationController = show ? fileListNavigation : masterNavigation;
    }
    // Posted on every call, whichever column is shown.
    kit::NotificationCenter::defaultCenter().post(kCancelSearchDialog);
}

void HVLeftActionBarView::openSpace(const std::shared_ptr<ui::Button>& button, const char* index)
{
    setSelected(button);
    showFileListViewController(true);
    // The index goes as text, "0" to "3", in button order.
    HVUIApplication::shardStance()->onAction(2002, kit::Dict { { "index", kit::Value(index) } });
}

void HVLeftActionBarView::entAction(const std::shared_ptr<ui::Button>& button) { openSpace(button, "0"); }
void HVLeftActionBarView::selfAction(const std::shared_ptr<ui::Button>& button) { openSpace(button, "1"); }
void HVLeftActionBarView::shareOutAction(const std::shared_ptr<ui::Button>& button) { openSpace(button, "2"); }
void HVLeftActionBarView::shareInAction(const std::shared_ptr<ui::Button>& button) { openSpace(button, "3"); }

void HVLeftActionBarView::showMasterPane(const std::shared_ptr<ui::Button>& button)
{
    setSelected(button);
    showFileListViewController(false);
}

void HVLeftActionBarView::showCommonList(const std::shared_ptr<ui::Button>& button, long long type, int action)
{
    showMasterPane(button);
    // The pane takes only the answer of the list in front, so the list goes in front first:
    // each button shows its own list whichever one the pane had before (after sign-in, the
    // offline list). The pane is the process's one, also before the master column first lays
    // out and takes it in.
    if (auto pane = kit::ClassRegistry::createAs<ui::View>("HVCommonView.commonViewInstance"))
        pane->perform("setCurrentCommonType:", kit::Value(type));
    HVUIApplication::shardStance()->onAction(action);
}

void HVLeftActionBarView::recentPreviewAction(const std::shared_ptr<ui::Button>& button) { showCommonList(button, 2, 2101); }
void HVLeftActionBarView::collectAction(const std::shared_ptr<ui::Button>& button) { showCommonList(button, 1, 2102); }
void HVLeftActionBarView::offlineAction(const std::shared_ptr<ui::Button>& button) { showCommonList(button, 0, 2103); }

void HVLeftActionBarView::settingsAction(const std::shared_ptr<ui::Button>& button)
{
    showMasterPane(button);
    auto app = HVUIApplication::shardStance();
    if (auto navigation = app->masterNavigationController.lock())
        navigation->popToRootViewController(false);
    // perform goes by selector name, so the master controller is reached without knowing its type;
    // 3 picks the settings pane and transformAction's 2 the transfers pane.
    if (auto master = app->masterViewController.lock())
        master->perform("showActionViewByIndex:", kit::Value(3));
    app->onAction(2202);
}

void HVLeftActionBarView::transformAction(const std::shared_ptr<ui::Button>& button)
{
    showMasterPane(button);
    auto app = HVUIApplication::shardStance();
    if (auto navigation = app->masterNavigationController.lock())
        navigation->popToRootViewController(false);
    if (auto master = app->masterViewController.lock())
        master->perform("showActionViewByIndex:", kit::Value(2));
}

void HVLeftActionBarView::loadingRootData(const kit::Dict& params)
{
    // Only the four space names open anything.
    const std::string pathType = params.get("pathType").textOr();
    // tag stays 0 for any other pathType, which ends the call before anything changes; for
    // example, "share_out" matches i = 2, giving tag 2017 and index "2".
    long long tag = 0;
    for (std::size_t i = 0; i < kSpaces.size(); ++i) {
        if (pathType == kSpaces[i])
            tag = kEntTag + static_cast<long long>(i);
    }
    if (tag == 0)
        return;
    setSelected(viewWithTag(tag));
    showFileListViewController(true);
    kit::Dict request { { "index", kit::Value(kit::format("%ld", tag - kEntTag)) },
        { "isPush", kit::Value(params.contains("isPush") && kit::boolValue(params.get("isPush"))) } };
    if (params.contains("pushEntry"))
        request.set("pushEntry", params.get("pushEntry"));
    HVUIApplication::shardStance()->onAction(2002, request);
}

void HVRegisterLeftActionBar()
{
    // Must run before the main controller loads the bar by kNibName; otherwise that controller
    // puts a blank view in the bar's place.
    ui::LayoutFactory::registerLayout(HVLeftActionBarView::kNibName, buildBar);
    ui::registerControllerClass<HVLeftActoinBarViewController>("HVLeftActoinBarViewController");
}
