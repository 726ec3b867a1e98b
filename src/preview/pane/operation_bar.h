#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/interface/hv_pop_operation_view.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/value.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/view.h"

// Posted after a share link was made or cancelled from the bar; object and "FileInfo" the record.
inline constexpr const char* kHVPreviewOperationShareLinkSuccessNotification = "HVPreviewOperationShareLinkSuccessNotification";

// The row of operation buttons in the preview pane's title bar. It shows, laid out from the
// right in 60-point slots, the operations the operation filter allows for the record in
// front, and carries each out through the action controller. "More" opens the pop-up
// operation list, which the bar answers for rename, cancelling a share link and delete.
// Main thread.
class HVPreviewOperationBar final : public kit::ui::View, public kit::ui::AlertViewDelegate, public PopOperationViewDelegate {
public:
    using Record = std::shared_ptr<HVFileListModel>;

    static constexpr double kSlotWidth = 60;
    static constexpr double kBarRight = 300; // the last slot ends here

    // A bar as its layout makes it: buttons made, every one hidden, observing rotation.
    static std::shared_ptr<HVPreviewOperationBar> create(kit::Rect frame = {});

    std::string className() const override { return "HVPreviewOperationBar"; }
    const kit::SelectorTable& selectors() const override;
    void awakeFromNib() override;

    // Keeps the record and lays the bar out for it (always the landscape list).
    void resetOperationBar(const Record& model);
    void hiddenAllButton();
    void rotationLandscapeOperationBar();
    void rotationPortraitOperationBar();
    // YES (after the lock toast) when another user holds the record's lock.
    bool checkFileLocked(const Record& model);
    void refershFileList();

    // Button actions.
    void actionShare();
    void actionSend();
    void actionDownload();
    void actionDelete();
    void actionMore();
    void actionCancelshare();
    void actionCollect();
    void actionCollectCancel();
    void actionMove();
    void actionCopy();
    void actionRename();
    void actionSetCurrentVersion();

    // The pop-up list's choices the bar takes over.
    bool popReName(const Record& model) override;
    bool popCancelShare(const Record& model) override;
    bool popDelete() override;

    // Answers of the action controller.
    void NewAndReNameFolderResult(const kit::Dict& result);
    void ReceiveDeleteFolderResult(const kit::Dict& result);
    bool alertViewClickedButtonAtIndex(kit::ui::AlertView& alert, long long index) override;

    // The button of an item key ("share it", "More" ...); nullptr for a key without one.
    std::shared_ptr<kit::ui::Button> buttonForKey(const std::string& key) const;
    // All twelve, in declaration order.
    std::vector<std::shared_ptr<kit::ui::Button>> allButtons() const;

    Record previewOperationBarModel;
    std::shared_ptr<kit::ui::Button> buttonCancelShare;
    std::shared_ptr<kit::ui::Button> buttonShare;
    std::shared_ptr<kit::ui::Button> buttonSend;
    std::shared_ptr<kit::ui::Button> buttonDownload;
    std::shared_ptr<kit::ui::Button> buttonDelete;
    std::shared_ptr<kit::ui::Button> buttonMore;
    std::shared_ptr<kit::ui::Button> buttonCollect;
    std::shared_ptr<kit::ui::Button> buttonCollectCancel;
    std::shared_ptr<kit::ui::Button> buttonMove;
    std::shared_ptr<kit::ui::Button> buttonCopy;
    std::shared_ptr<kit::ui::Button> buttonRename;
    std::shared_ptr<kit::ui::Button> buttonHistory;
    bool isPortrait { false };

private:
    void placeItems(const std::vector<std::string>& items, bool rotation, kit::Size size);
    void cancelShare(const Record& model);
    void shareLinkChanged(const Record& model);

    std::vector<kit::NotificationToken> m_observations;
    std::shared_ptr<kit::ui::AlertView> m_deleteAlert;
};

// Registers the bar as the preview pane's operation bar.
void HVRegisterPreviewOperationBar();
