#pragma once

#include <memory>
#include <string>

#include "kit/foundation/notification_center.h"
#include "kit/ui/view.h"
#include "kit/ui/view_controller.h"

class HVFileListModel;
class HVTransferRows;

namespace kit::net {
class Reachability;
}
namespace kit::ui {
class Button;
class ImageView;
}

// The download side of the transfer pane: one new row record per download, and a finished
// download stored in the offline table. Made once by the pane. Main thread, except the offline
// insert.
class HVTransDownLoadViewController : public kit::ui::ViewController {
public:
    std::string className() const override { return "HVTransDownLoadViewController"; }
    const kit::SelectorTable& selectors() const override;
    void viewDidLoad() override;

    // Rebuilds the rows from the engine's download tasks.
    void downTransData();
    void addTransformDownLoadModel(const std::shared_ptr<HVFileListModel>& request);
    void transChange(const kit::Value& params);
    int downLoadBageNum() const;
    const std::shared_ptr<HVTransferRows>& rows() const { return m_rows; }

private:
    void deleteSameFileName(const std::shared_ptr<HVFileListModel>& row);
    void checkNetwork();

    std::shared_ptr<HVTransferRows> m_rows;
    std::shared_ptr<kit::net::Reachability> m_reachability;
    kit::NotificationToken m_networkToken;
};

// The transfer pane: a segment bar over the upload list (kept here) and the download list
// (HVTransDownLoadViewController). It adds transfers for the action controller, applies every
// transfer report, rebuilds both lists from the engine after sign-in and keeps the transfer
// badge. One per process. Main thread.
class HVTransformView : public kit::ui::View {
public:
    static constexpr long long kDownloadSegmentTag = 9004;
    static constexpr long long kUploadSegmentTag = 9005;

    static std::shared_ptr<HVTransformView> transformViewInstance();

    std::string className() const override { return "HVTransformView"; }
    const kit::SelectorTable& selectors() const override;
    void initWithFrame(kit::Rect frame) override;

    // Rebuilds both lists from the engine (after each sign-in).
    void transData();
    // userOperType: 1 upload, 0 or 8 download (the record's fileState decides).
    void addToTransformModel(const std::shared_ptr<HVFileListModel>& row, const std::string& path, long long userOperType);
    void transChange(const kit::Value& params);
    int uploadBageNum() const;
    // Sets the transfer badge and the application badge to both lists' unfinished rows.
    void showTransmissionNews();
    void changeSelectedIndex(long long tag);
    // Multi-select mode: "Multiple choice" enters it (pausing the shown list's unfinished rows),
    // "cancel" leaves it (resuming them); "select all" toggles the selection; "Clear" deletes the
    // selected rows and leaves the mode.
    void actionSelectAll();
    void actionLeftSelect();
    void actionClear();
    void actioncancelSelectFile();

    const std::shared_ptr<HVTransferRows>& rows() const { return m_rows; }
    const std::shared_ptr<HVTransDownLoadViewController>& downLoadTrans() const { return m_downLoadTrans; }
    bool isUpload { true };
    bool isBackImage { false };
    bool isAll { false };
    bool iscancel { false };
    std::shared_ptr<kit::ui::Button> selectBtn;
    std::shared_ptr<kit::ui::Button> selectLeftBtn;
    std::shared_ptr<kit::ui::Button> clearBtn;
    std::shared_ptr<kit::ui::View> lowBarView;
    std::shared_ptr<kit::ui::View> headbackView;
    std::shared_ptr<kit::ui::ImageView> backImage;

private:
    void showBackImage();
    const std::shared_ptr<HVTransferRows>& shownRows() const;
    void reshFile(const std::shared_ptr<HVFileListModel>& row);
    void checkNetwork();

    std::shared_ptr<HVTransferRows> m_rows;
    std::shared_ptr<HVTransDownLoadViewController> m_downLoadTrans;
    std::shared_ptr<kit::net::Reachability> m_reachability;
    kit::NotificationToken m_networkToken;
    std::shared_ptr<kit::ui::Button> m_downloadSegment;
    std::shared_ptr<kit::ui::Button> m_uploadSegment;
};

// Registers the pane's shared instance and fills the network facade's transfer-list hook.
void HVRegisterTransferList();
