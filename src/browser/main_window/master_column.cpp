/*
 * Builds the master column and its settings pane, and registers them by name. HVMasterView is a
 * single process-wide view; on its first layout or first pane switch it fills itself with three
 * hidden panes the size of its bounds (common lists, transfers, settings), and after that it shows
 * at most one pane by index. HVMasterViewController, also process-wide, adopts that view as its
 * own and forwards showActionViewByIndex: after hiding its navigation bar.
 * HVSettingsViewController wraps the settings layout, finds its version label and quit button by
 * identifier, and passes data calls on to HVSettingsView. HVRegisterMasterColumn exposes the
 * shared instances to ClassRegistry under fixed names.
 */
#include "browser/main_window/master_column.h"

#include "api/records/http_response.h"
#include "browser/main_window/settings_pane.h"
#include "browser/transfers/transfer_list.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/button.h"
#include "kit/ui/color.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"

namespace {

namespace ui = kit::ui;

constexpr const char* kCommonViewInstance = "HVCommonView.commonViewInstance";

// Depth-first: each child is checked before its descendants, and the first match wins; returns
// null when nothing matches.
std::shared_ptr<ui::View> subviewWithIdentifier(const std::shared_ptr<ui::View>& root, std::string_view identifier)
{
    for (const auto& subview : root->subviews()) {
        if (subview->accessibilityIdentifier() == identifier)
            return subview;
        if (auto found = subviewWithIdentifier(subview, identifier))
            return found;
    }
    return nullptr;
}

// The common lists pane, one per process; an empty place while that pane is not registered.
std::shared_ptr<ui::View> commonViewInstance()
{
    // The same registry name the left bar uses to switch lists, so both reach the pane the
    // registry hands out.
    if (auto registered = kit::ClassRegistry::createAs<ui::View>(kCommonViewInstance))
        return registered;
    return ui::View::create();
}

kit::SelectorTable::Handler showIndex()
{
    return [](kit::Object& self, const kit::Value& index) {
        // One handler serves both tables: a controller forwards to its own method, and anything
        // else is treated as an HVMasterView.
        if (auto* controller = dynamic_cast<HVMasterViewController*>(&self))
            controller->showActionViewByIndex(kit::integerValue(index));
        else
            static_cast<HVMasterView&>(self).showActionViewByIndex(kit::integerValue(index));
        return kit::Value();
    };
}

}

// --- The column -------------------------------------------------------------------------------

std::shared_ptr<HVMasterView> HVMasterView::masterInstance()
{
    // Heap-allocated and never freed, so it outlives static destruction; every call returns the
    // same view, with an empty frame until it is placed.
    static auto* instance = new std::shared_ptr<HVMasterView>(ui::makeView<HVMasterView>(kit::Rect {}));
    return *instance;
}

const kit::SelectorTable& HVMasterView::selectors() const
{
    static const kit::SelectorTable table(&ui::View::selectors(), { { "showActionViewByIndex:", showIndex() } });
    return table;
}

void HVMasterView::layoutSubviews()
{
    ui::View::layoutSubviews();
    // initView returns early after its first run, so only the first layout pass builds the panes.
    initView();
}

void HVMasterView::initView()
{
    // commonView doubles as the built-once flag.
    if (commonView)
        return;
    setBackgroundColor(ui::Color::rgb(246.0 / 255, 246.0 / 255, 246.0 / 255, 1));
    const kit::Rect area = bounds();
    commonView = commonViewInstance();
    commonView->setFrame(area);
    addSubview(commonView);
    commonView->setHidden(true);

    transformView = HVTransformView::transformViewInstance();
    transformView->setFrame(area);
    addSubview(transformView);
    transformView->setHidden(true);

    auto settings = HVSettingsViewController::settingsViewControllerInstance();
    settingsView = settings->view();
    settingsView->setFrame(area);
    settingsView->setHidden(true);
    addSubview(settingsView);
    // Finds the master controller that owns an ancestor view and makes the settings controller its
    // child; if the column is not yet in such a controller's view, the settings controller stays
    // unattached.
    if (auto master = recursionView2ViewController(settingsView))
        master->addChildViewController(settings);
}

std::shared_ptr<ui::ViewController> HVMasterView::recursionView2ViewController(const std::shared_ptr<ui::View>& view)
{
    for (auto next = view ? view->superview() : nullptr; next; next = next->superview()) {
        // Walks up from the view's parent and matches the first superview whose nextResponder is
        // an HVMasterViewController.
        if (auto controller = std::dynamic_pointer_cast<HVMasterViewController>(next->nextResponder()))
            return controller;
    }
    return nullptr;
}

void HVMasterView::showActionViewByIndex(long long index)
{
    // A switch may come before the first layout; the panes must be there to show one.
    initView();
    // Every subview is hidden, including any added elsewhere, so an unknown index leaves the
    // column blank.
    for (const auto& subview : subviews())
        subview->setHidden(true);
    std::shared_ptr<ui::View> pane;
    switch (index) {
    case kCommonPane:
        pane = commonView;
        break;
    case kTransferPane:
        pane = transformView;
        break;
    case kSettingsPane:
        pane = settingsView;
        break;
    default:
        break;
    }
    if (pane)
        pane->setHidden(false);
}

// --- Its controller ---------------------------------------------------------------------------

std::shared_ptr<HVMasterViewController> HVMasterViewController::masterViewControllerInstance()
{
    // Same never-freed static as masterInstance; one controller per process.
    static auto* instance = new std::shared_ptr<HVMasterViewController>(ui::makeController<HVMasterViewController>());
    return *instance;
}

const kit::SelectorTable& HVMasterViewController::selectors() const
{
    static const kit::SelectorTable table(&HVBaseViewController::selectors(), { { "showActionViewByIndex:", showIndex() } });
    return table;
}

void HVMasterViewController::loadView()
{
    // Adopts the shared view instead of making one, so every use shows the same column.
    setView(HVMasterView::masterInstance());
}

void HVMasterViewController::showActionViewByIndex(long long index)
{
    // The navigation bar is hidden again on every pane switch.
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(true);
    if (auto column = std::dynamic_pointer_cast<HVMasterView>(view()))
        column->showActionViewByIndex(index);
}

// --- The settings controller ------------------------------------------------------------------

std::shared_ptr<HVSettingsViewController> HVSettingsViewController::settingsViewControllerInstance()
{
    static auto* instance =
        new std::shared_ptr<HVSettingsViewController>(ui::makeController<HVSettingsViewController>(HVSettingsView::kNibName));
    return *instance;
}

const kit::SelectorTable& HVSettingsViewController::selectors() const
{
    using Self = HVSettingsViewController;
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        {
            { "InitSettingDataFromLocalData", kit::SelectorTable::method(&Self::InitSettingDataFromLocalData) },
            { "InitSettingDataFromNetData:", [](kit::Object& self, const kit::Value& reply) {
                 static_cast<Self&>(self).InitSettingDataFromNetData(reply.objectAs<SessionResponse>());
                 return kit::Value();
             } },
            { "CacheAction:", kit::SelectorTable::method(&Self::CacheAction) },
            // The about button, the dialog answer and a dismissed popover need nothing here.
            { "FireDialogResult:", [](kit::Object&, const kit::Value&) { return kit::Value(); } },
            { "AboutButton_Click:", [](kit::Object&, const kit::Value&) { return kit::Value(); } },
        });
    return table;
}

void HVSettingsViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    // If the view is not an HVSettingsView, the about box and quit button are not looked up and
    // stay unset.
    auto pane = std::dynamic_pointer_cast<HVSettingsView>(view());
    if (pane) {
        viewAboutBox = pane->viewAboutBox;
        quitButton = std::dynamic_pointer_cast<ui::Button>(subviewWithIdentifier(pane, "quitButton"));
    }
    if (viewAboutBox)
        viewAboutBox->setHidden(true);
    // Searches the whole view tree; when there is no "version" label, one is made at (20, 730),
    // 284 × 21.
    versionLable = std::dynamic_pointer_cast<ui::Label>(subviewWithIdentifier(view(), "version"));
    if (!versionLable) {
        versionLable = ui::Label::create(kit::Rect(20, 730, 284, 21));
        versionLable->setAccessibilityIdentifier("version");
        view()->addSubview(versionLable);
    }
    // Shows CFBundleVersion from the main bundle's Info dictionary.
    versionLable->setText(kit::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").textOr());
    if (quitButton)
        quitButton->layer().cornerRadius = 3;
}

void HVSettingsViewController::InitSettingDataFromLocalData()
{
    if (auto pane = std::dynamic_pointer_cast<HVSettingsView>(view()))
        pane->InitHVSettingsViewFormLocalData();
}

void HVSettingsViewController::InitSettingDataFromNetData(const std::shared_ptr<SessionResponse>& reply)
{
    if (auto pane = std::dynamic_pointer_cast<HVSettingsView>(view()))
        pane->InitHVSettingsViewFormNetData(reply);
}

void HVSettingsViewController::CacheAction()
{
    if (auto pane = std::dynamic_pointer_cast<HVSettingsView>(view()))
        pane->updateLable();
}

kit::Rect HVSettingsViewController::repositionedPopoverRect(kit::Rect rect)
{
    const kit::Rect screen = ui::Screen::main().bounds();
    // Keeps the rectangle's size but moves its origin to the screen centre, for example (512, 384)
    // on a 1024 × 768 screen.
    rect.origin = kit::Point { screen.width() / 2, screen.height() / 2 };
    return rect;
}

void HVRegisterMasterColumn()
{
    // Both controller names return the same shared instance, so a lookup by either never makes a
    // second controller.
    kit::ClassRegistry::registerClass("HVMasterViewController",
        [] { return std::static_pointer_cast<kit::Object>(HVMasterViewController::masterViewControllerInstance()); });
    kit::ClassRegistry::registerClass("HVMasterViewController.masterViewControllerInstance",
        [] { return std::static_pointer_cast<kit::Object>(HVMasterViewController::masterViewControllerInstance()); });
    kit::ClassRegistry::registerClass("HVMasterView.masterInstance",
        [] { return std::static_pointer_cast<kit::Object>(HVMasterView::masterInstance()); });
    kit::ClassRegistry::registerClass("HVSettingsViewController.settingsViewControllerInstance",
        [] { return std::static_pointer_cast<kit::Object>(HVSettingsViewController::settingsViewControllerInstance()); });
}
