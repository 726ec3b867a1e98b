#pragma once

#include <memory>
#include <string>

#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/value.h"
#include "kit/ui/view.h"

namespace kit::ui {
class Button;
class LayoutConstraint;
}

// The narrow bar at the left edge of the main window. Four buttons open the top of a space in
// the file-list column (company, personal, my sharing, shared with me: tags 2015 to 2018); the
// others show a pane of the master column (recently seen files, favourites, offline files,
// settings, transfers). Exactly one button is selected. The transfers button carries a badge
// with the number of unfinished transfers. Made from the layout "HVLeftActionBarView"; action
// 1800 reaches it as `loadingRootData:`. Main thread.
class HVLeftActionBarView : public kit::ui::View {
public:
    static constexpr const char* kNibName = "HVLeftActionBarView";
    static constexpr long long kEntTag = 2015;
    static constexpr long long kShareInTag = 2018;

    ~HVLeftActionBarView() override;
    std::string className() const override { return "HVLeftActionBarView"; }
    const kit::SelectorTable& selectors() const override;

    // Listens for the file list's first space and takes its background colour.
    void awakeFromNib() override;

    void entAction(const std::shared_ptr<kit::ui::Button>& button);
    void selfAction(const std::shared_ptr<kit::ui::Button>& button);
    void shareOutAction(const std::shared_ptr<kit::ui::Button>& button);
    void shareInAction(const std::shared_ptr<kit::ui::Button>& button);
    void recentPreviewAction(const std::shared_ptr<kit::ui::Button>& button);
    void collectAction(const std::shared_ptr<kit::ui::Button>& button);
    void offlineAction(const std::shared_ptr<kit::ui::Button>& button);
    void settingsAction(const std::shared_ptr<kit::ui::Button>& button);
    void transformAction(const std::shared_ptr<kit::ui::Button>& button);

    // Opens the space named by "pathType" for a push message: {"pathType", "isPush", "pushEntry"}.
    void loadingRootData(const kit::Dict& params);
    void setupPage(const kit::Notification& notification);
    // 0 to 3 select the space buttons in order; anything else does nothing.
    void didSelectIndex(long long index);
    // Deselects every button of the bar, then selects `button`.
    void setSelected(const std::shared_ptr<kit::ui::View>& button);
    // YES: the file-list column at its root, the list order reset to newest first; NO: the
    // master column. Either way an open search page closes.
    void showFileListViewController(bool show);

    std::shared_ptr<kit::ui::Button> buttonEnt;
    std::shared_ptr<kit::ui::Button> buttonSelf;
    std::shared_ptr<kit::ui::Button> buttonShareOut;
    std::shared_ptr<kit::ui::Button> buttonShareIn;
    std::shared_ptr<kit::ui::Button> buttonRecent;
    std::shared_ptr<kit::ui::Button> buttonCollect;
    std::shared_ptr<kit::ui::LayoutConstraint> constraintButtonSelfVertical;
    std::shared_ptr<kit::ui::LayoutConstraint> constraintButtonShareOutVertical;
    std::shared_ptr<kit::ui::LayoutConstraint> constraintButtonShareInVertical;
    std::shared_ptr<kit::ui::Button> transferBadge;

private:
    void openSpace(const std::shared_ptr<kit::ui::Button>& button, const char* index);
    void showMasterPane(const std::shared_ptr<kit::ui::Button>& button);
    // The common lists pane with list `type` (0 offline, 1 favourites, 2 recently seen) in
    // front, filled by `action`.
    void showCommonList(const std::shared_ptr<kit::ui::Button>& button, long long type, int action);

    kit::NotificationToken m_setupPageObservation;
};

// The bar's own controller, kept for screens that open the bar by class name; it adds nothing
// to its base.
class HVLeftActoinBarViewController : public HVBaseViewController {
public:
    std::string className() const override { return "HVLeftActoinBarViewController"; }
};

// Registers the bar's layout and its controller's class.
void HVRegisterLeftActionBar();
