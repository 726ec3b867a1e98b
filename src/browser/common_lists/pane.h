#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/common_lists/rows.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/value.h"
#include "kit/ui/table_view.h"
#include "kit/ui/view.h"

class HVFileListModel;

namespace kit::ui {
class Button;
class ImageView;
class Label;
class SegmentedControl;
}

// The master column's pane of the lists kept at hand: offline files (list type 0), favourites
// (1) and recently seen files (2), one at a time under a segmented control. It never reads a
// table or the server itself: it asks the action controller for the list in front (2103, 2102,
// 2101) and takes the answer only while that list is still in front. Favourites come 50 a page,
// one page request at a time. A tapped row is checked at the server, then previewed or opened.
// In multi-select mode a bottom bar offers download, favourite or unfavourite, and delete; each
// row slides open on two buttons of its own. One pane per process. Main thread.
class HVCommonView final : public kit::ui::View,
                           public kit::ui::TableViewDataSource,
                           public kit::ui::TableViewDelegate,
                           public HVMenuTableViewCellDelegate,
                           public HVCommonBottomViewButtonClicked {
public:
    static constexpr long long kOffline = 0;
    static constexpr long long kFavourites = 1;
    static constexpr long long kRecent = 2;
    static constexpr long long kPageCount = 50;
    static constexpr double kHeaderHeight = 104;
    static constexpr const char* kCellIdentifier = "Cell";

    static std::shared_ptr<HVCommonView> commonViewInstance();
    // Drops the process's pane (tests start each from a new one).
    static void discardInstance();

    std::string className() const override { return "HVCommonView"; }
    const kit::SelectorTable& selectors() const override;
    void initWithFrame(kit::Rect frame) override;
    void setFrame(kit::Rect frame) override;
    ~HVCommonView() override;

    long long currentCommonType() const { return m_currentCommonType; }
    void setCurrentCommonType(long long type) { m_currentCommonType = type; }
    // Brings list `type` to the front and asks for its rows.
    void showSelectCommonType(long long type);

    // The action controller's answers, each taken only while its list is in front.
    void showRecentSawView(const kit::Dict& data);
    void showMyCollectView(const kit::Dict& data);
    void showOffLineView(const kit::Dict& data);
    // A favourites request that got no answer.
    void myCollectViewFailed();
    void didFinishCheckDataNotification(const kit::Value& object);

    // Multi-select (action 2111) on and off.
    void mutableSelect();
    void cancelMutableSelect();
    void leftButtonClicked();
    void rightButtonClicked();
    // The records of the selected rows, in table order.
    std::vector<std::shared_ptr<HVFileListModel>> filelistModelsOfSelectRows();

    // Asks again for the list of `type` when it is in front (favourites from page 0).
    void refreshDataWhenAtPage(long long type);

    // The rows' and the bar's messages.
    void menuTableCellClickedButtonIndex(const std::shared_ptr<HVMenuTableViewCell>& cell, long long index) override;
    void willSwipToEditForTableViewCell(const std::shared_ptr<HVMenuTableViewCell>& cell) override;
    void bottomViewButtonClicked(const std::shared_ptr<kit::ui::Button>& button) override;

    // Table.
    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<kit::ui::TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override
    {
        return kit::ui::TableViewCellEditingStyle::MultipleSelection;
    }
    bool tableViewWillDisplayCell(kit::ui::TableView&, kit::ui::TableViewCell&, kit::IndexPath path) override;
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    bool tableViewDidDeselectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;

    const std::vector<std::shared_ptr<HVFileListModel>>& tableData() const { return m_tableData; }
    // Favourite page requests sent and not yet answered.
    int favouriteRequestsInFlight() const { return m_favouriteRequests; }
    long long pageIndex() const { return m_pageIndex; }
    bool isLastPage() const { return m_isLastPage; }
    const std::string& title() const { return m_title; }

    std::shared_ptr<kit::ui::SegmentedControl> segmentedControl;
    std::shared_ptr<kit::ui::ImageView> emptyIcon;
    std::shared_ptr<kit::ui::View> mHeaderView;
    std::shared_ptr<kit::ui::Label> mTitleLabel;
    std::shared_ptr<kit::ui::Button> mLeftButton;
    std::shared_ptr<kit::ui::Button> mRightButton;
    std::shared_ptr<HVMenuTableView> mTableView;
    const std::shared_ptr<HVCommonBottomView>& mBottomView();

private:
    bool takeList(long long type, const char* emptyImage, const char* titleKey);
    void receivedNewData(const kit::Value& rows);
    void reloadSubViews();
    void reloadTable();
    void showBottomView(bool show);
    void showCountAtTitle(bool editing);
    void setAllSelected(bool all);
    void setAllOrNoneSelected(bool selected);
    void setCellSelected(bool selected, kit::IndexPath path);
    bool isAllSelectedNow() const;
    void checkPrivilegeForBottomView();
    void requestFavourites(std::optional<long long> index);
    void preview(const std::shared_ptr<HVFileListModel>& record);
    void checkAndPreview(const std::shared_ptr<HVFileListModel>& record);

    void downloadRecords(const std::vector<std::shared_ptr<HVFileListModel>>& records, bool keepPath);
    void addOnlineBookmarks(const std::vector<std::shared_ptr<HVFileListModel>>& records,
        std::function<void(std::vector<std::shared_ptr<HVFileListModel>>)> completion);
    void deleteOnlineBookmarks(const std::vector<std::shared_ptr<HVFileListModel>>& records);
    // Deletes the records' offline rows; answers those whose row the table really removed.
    std::vector<std::shared_ptr<HVFileListModel>> deleteOfflineRows(const std::vector<std::shared_ptr<HVFileListModel>>& records);
    void removeRecord(const std::shared_ptr<HVFileListModel>& record);
    void clickCellButton1(const std::shared_ptr<HVCommmonTableViewCell>& cell);
    void clickCellButton2(const std::shared_ptr<HVCommmonTableViewCell>& cell);
    void cancelOffLine(const std::shared_ptr<HVCommmonTableViewCell>& cell);

    std::string m_title;
    long long m_pageIndex { 0 };
    bool m_isLastPage { true };
    bool m_hasSelected { false };
    bool m_allSelected { false };
    long long m_currentCommonType { kOffline };
    int m_favouriteRequests { 0 };
    std::vector<std::shared_ptr<HVFileListModel>> m_tableData;
    std::shared_ptr<HVCommonBottomView> m_bottomView;
    kit::NotificationToken m_checkData;
};

// The controller through which the action controller's list handlers reach the pane.
class HVCommonViewController final : public HVBaseViewController {
public:
    static std::shared_ptr<HVCommonViewController> commonViewControllerInstance();
    static void discardInstance();

    std::string className() const override { return "HVCommonViewController"; }
    const kit::SelectorTable& selectors() const override;
};

// Deletes the downloaded copy of a record, only inside the download folder. False when there
// was a copy and it could not be removed; true when it went or there was none.
bool HVDeleteLocalCopy(const std::shared_ptr<HVFileListModel>& record);

void HVRegisterCommonLists();
