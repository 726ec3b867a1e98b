#pragma once

#include <memory>
#include <string>

#include "browser/file_list/file_table.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/notification_center.h"

class HVFileListModel;
class Revision;

namespace kit::ui {
class ActivityIndicator;
}

// The stored versions of one file, newest first (the reverse of the server's order), the first
// row marked as the current one. A row previews its version, downloads it to the offline folder
// or makes it the current one at the server, after which the versions are listed again.
// Main thread.
class HVRevisionsViewController final : public HVBaseViewController, public HVOperationTableViewDelegate {
public:
    static std::shared_ptr<HVRevisionsViewController> create(const std::shared_ptr<HVFileListModel>& file);
    void initWithFileModel(const std::shared_ptr<HVFileListModel>& file) { parentModel = file; }
    ~HVRevisionsViewController() override;

    std::string className() const override { return "HVRevisionsViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;

    void loadData();
    void setCurrentVersion(const std::shared_ptr<HVFileListModel>& version);
    void startloading(bool loading);

    void operationTableViewSelected(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    void operationTableViewDeselect(const std::shared_ptr<HVOperationTableViewCell>&) override { }
    bool clickDownload(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickSetCurrentVersion(const std::shared_ptr<HVOperationTableViewCell>& cell) override;

    // A version record of `file` from one revision of the server's reply.
    static std::shared_ptr<HVFileListModel> versionRecord(const Revision& revision, const HVFileListModel& file);

    std::shared_ptr<kit::ui::ActivityIndicator> indicatorView;
    std::shared_ptr<HVOperationTableView> tableView;
    std::shared_ptr<kit::MutableArray> dataSource { kit::MutableArray::create() };
    std::shared_ptr<HVFileListModel> parentModel;
    // Listing requests sent and not answered yet.
    int listingsInFlight { 0 };

private:
    // A restore whose session expired never answers: the spinner stops then.
    kit::NotificationToken m_expiry;
};

void HVRegisterVersionsPage();
