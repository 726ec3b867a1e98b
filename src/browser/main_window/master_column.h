#pragma once

#include <memory>
#include <string>

#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/geometry.h"
#include "kit/ui/popover.h"
#include "kit/ui/view.h"

class SessionResponse;
namespace kit::ui {
class Button;
class Label;
}

// The second column of the main window. It holds three panes and shows one at a time: 1 the
// common lists (offline files, favourites, recently seen), 2 the transfer list, 3 the settings;
// any other index hides all three. One per process; the panes are made on its first layout
// and afterwards only shown or hidden. Main thread.
class HVMasterView : public kit::ui::View {
public:
    static constexpr int kCommonPane = 1;
    static constexpr int kTransferPane = 2;
    static constexpr int kSettingsPane = 3;

    static std::shared_ptr<HVMasterView> masterInstance();

    std::string className() const override { return "HVMasterView"; }
    const kit::SelectorTable& selectors() const override;
    void layoutSubviews() override;

    // Builds the panes, once.
    void initView();
    // The master column's controller above `view`, or nullptr.
    static std::shared_ptr<kit::ui::ViewController> recursionView2ViewController(const std::shared_ptr<kit::ui::View>& view);
    void showActionViewByIndex(long long index);

    std::shared_ptr<kit::ui::View> commonView;
    std::shared_ptr<kit::ui::View> transformView;
    std::shared_ptr<kit::ui::View> settingsView;
};

// The root screen of the master column's navigation stack; its view is the master view.
class HVMasterViewController : public HVBaseViewController {
public:
    static std::shared_ptr<HVMasterViewController> masterViewControllerInstance();

    std::string className() const override { return "HVMasterViewController"; }
    const kit::SelectorTable& selectors() const override;
    void loadView() override;

    // Hides the navigation bar, then shows the pane of `index` (see HVMasterView).
    void showActionViewByIndex(long long index);
};

// The settings pane's controller: it shows the client's version and passes the settings data
// to its view, an HVSettingsView made from the layout "HVSettingsView". One per process.
class HVSettingsViewController : public HVBaseViewController, public kit::ui::PopoverDelegate {
public:
    static std::shared_ptr<HVSettingsViewController> settingsViewControllerInstance();

    std::string className() const override { return "HVSettingsViewController"; }
    const kit::SelectorTable& selectors() const override;
    void viewDidLoad() override;

    // The cache size and the Wi-Fi-only switch from disk and the configuration.
    void InitSettingDataFromLocalData();
    // The account's e-mail address and quota from the user-information reply.
    void InitSettingDataFromNetData(const std::shared_ptr<SessionResponse>& reply);
    void CacheAction();

    std::optional<bool> popoverShouldDismiss(kit::ui::Popover&) override { return true; }
    // A popover that moves keeps its size and is anchored at the middle of the screen.
    static kit::Rect repositionedPopoverRect(kit::Rect rect);

    std::shared_ptr<kit::ui::Button> quitButton;
    std::shared_ptr<kit::ui::Label> versionLable;
    std::shared_ptr<kit::ui::View> viewAboutBox;
};

// Registers the master column, its controller and the settings controller by class name.
void HVRegisterMasterColumn();
