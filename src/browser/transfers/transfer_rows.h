#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/transfers/transfer_row.h"
#include "kit/foundation/notification_center.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/table_view.h"

class HVFileListModel;
class HVTaskInfo;

namespace kit::net {
class Reachability;
}

// What the upload list and the download list share: the rows of one direction in an
// unfinished and a finished section, the cells and their state buttons, the header button, swipe
// delete, the requests 1952 to 1954 that come back from the action controller, the network watch
// and the count of unfinished rows. Each list owns one and fills the hooks. Main thread.
class HVTransferRows : public kit::ui::TableViewDataSource,
                       public kit::ui::TableViewDelegate,
                       public HVTransTableViewCellDelegate,
                       public kit::ui::AlertViewDelegate,
                       public std::enable_shared_from_this<HVTransferRows> {
public:
    using Rows = std::vector<std::shared_ptr<HVFileListModel>>;
    static constexpr double kRowHeight = 51;
    // The width a download row's name is measured in for its height.
    static constexpr float kNameWidth = 324;

    // `download`: the download list's texts and rules; `sender`: the list named as "view" in
    // the actions it sends.
    static std::shared_ptr<HVTransferRows> create(bool download, std::weak_ptr<kit::Object> sender, kit::Rect tableFrame);
    HVTransferRows(bool download, std::weak_ptr<kit::Object> sender);

    // Table data source and delegate.
    long long numberOfSectionsInTableView(kit::ui::TableView&) override;
    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<bool> tableViewCanEditRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override { return true; }
    bool tableViewCommitsEditing(kit::ui::TableView&) override { return true; }
    bool tableViewCommitEditingStyle(kit::ui::TableView&, kit::ui::TableViewCellEditingStyle style, kit::IndexPath path) override;
    // Download rows grow with a name that wraps onto a second or third line.
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForHeaderInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::View> tableViewViewForHeaderInSection(kit::ui::TableView&, long long section) override;
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<kit::ui::TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override;
    kit::Text tableViewTitleForDeleteConfirmationButton(kit::ui::TableView&, kit::IndexPath) override;

    // The row state button.
    void updateCellofState(HVTransTableViewCell& cell) override;

    // The row shown at an index path; nullptr past the end.
    std::shared_ptr<HVFileListModel> rowAt(kit::IndexPath path) const;
    Rows unfinishedRows() const;
    std::size_t finishedCount() const;
    std::shared_ptr<HVFileListModel> rowOfTask(const kit::Text& taskId) const;
    std::shared_ptr<HVTransTableViewCell> visibleCellOfTask(const kit::Text& taskId) const;

    // A row appended at the end of the unfinished rows; a finished one goes to the front of the
    // finished rows too.
    void append(const std::shared_ptr<HVFileListModel>& row);
    void remove(const std::shared_ptr<HVFileListModel>& row);
    void clearRows();
    // Moves a newly finished row to the front of the finished section.
    void finish(const std::shared_ptr<HVFileListModel>& row);
    // Applies a report to its row: the shared part, up to and including the row state. Answers
    // the row when the report finished it; nullptr otherwise (also when nothing changed).
    std::shared_ptr<HVFileListModel> applyReport(const HVTaskInfo& task);

    // Requests 1952 to 1954 that this list sent.
    void pauseRows(const kit::Dict& params);
    void resumeRows(const kit::Dict& params);
    void deleteRows(const kit::Dict& params);

    // The header button: pause or resume every unfinished row.
    void headerButtonTapped();
    // Deletes the selected rows, and only those, with their tasks and local files. Answers NO
    // (after telling the user) when nothing is selected.
    bool clearSelected();

    // The network watch: each change of status is handled once, however many monitors post it.
    void networkStatusChanged(int status);
    // The answer to the Wi-Fi-only question: "carry on" (0) resumes the rows the loss paused,
    // "cancel" keeps them (and any still transferring) paused.
    bool alertViewClickedButtonAtIndex(kit::ui::AlertView&, long long index) override;
    void resumeNetworkLostRows();
    void pauseForNetworkLoss();

    // Actions 1952 to 1954 with these rows and this list as the sender.
    void send(int code, const Rows& rows);
    // Ends the row's transfer and deletes its file; a finished download's offline row goes
    // with the file, so that no offline row names a missing file.
    void deleteTransferWithFile(const std::shared_ptr<HVFileListModel>& row);
    int recount();

    std::shared_ptr<kit::ui::TableView> table;
    Rows dataArray;
    Rows dataFinshArray;
    bool isNetWork { true };
    bool isEdit { true };
    bool isStart { true };
    int badgeCount { 0 };
    std::shared_ptr<kit::ui::Button> cellSateBtn;

    // Hooks the owning list fills.
    std::function<void()> onCountChanged;
    std::function<void(const std::shared_ptr<HVFileListModel>&)> onPreview;
    std::function<void()> onNetworkBack;

private:
    bool m_download;
    std::weak_ptr<kit::Object> m_sender;
    int m_lastStatus { -1 };
};
