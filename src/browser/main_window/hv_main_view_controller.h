#pragma once

#include <memory>
#include <string>

#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/notification_center.h"

namespace kit::ui {
class ImageView;
class NavigationController;
}

// The signed-in window: the left action bar, the master column, the file-list column above it
// and the detail area, side by side, laid out once when the view loads. It switches the detail
// area to and from full screen when the preview pane asks, tells the preview pane of rotations,
// and shows the transfer badge on the left bar. Main thread.
//
// The areas are made by class name (and layout name), so each area's own screen takes its place
// once it is registered; until then a plain stand-in holds the area's frame.
class HVMainViewController : public HVBaseViewController {
public:
    static constexpr double kLeftBarWidth = 70;
    static constexpr double kColumnWidth = 324;
    static constexpr double kDetailX = kLeftBarWidth + kColumnWidth; // 394
    static constexpr double kStatusBarHeight = 20;
    static constexpr double kFullScreenDuration = 0.5;

    static std::shared_ptr<HVMainViewController> create();
    ~HVMainViewController() override;

    std::string className() const override { return "HVMainViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void willAnimateRotationToInterfaceOrientation(kit::ui::InterfaceOrientation orientation, double duration) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override;

    void fullScreen(const kit::Notification& notification);
    // Hidden at 0; "99+" from 100 on.
    void setTransferBadgeValue(long long value);

    std::shared_ptr<kit::ui::View> mainView;
    std::shared_ptr<kit::ui::View> leftView;
    std::shared_ptr<kit::ui::View> navigationView;
    std::shared_ptr<kit::ui::View> masterView;
    std::shared_ptr<kit::ui::View> detailView;
    std::shared_ptr<kit::ui::ImageView> line1;
    std::shared_ptr<kit::ui::ImageView> line2;
    bool isFullScreen { false };

private:
    void layoutAreas();
};
