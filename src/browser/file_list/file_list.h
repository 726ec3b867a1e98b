#pragma once

#include <memory>
#include <optional>
#include <string>

#include "browser/file_list/file_table.h"
#include "browser/file_list/multi_select.h"
#include "browser/main_window/more_menu.h"
#include "core/interface/hv_pop_operation_view.h"
#include "core/interface/pmv_asset_picker.h"
#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/popover.h"

class Entry;
class EntryResponse;
class QFRefreshFooterView;
class QFRefreshHeaderView;

namespace kit::ui {
class ActivityIndicator;
class ImageView;
}

// One folder of one of the four spaces ("ent", "self", "share_out", "share_in") in the
// file-list column, listed 20 entries a page through action 2001: a pull down (or any
// appearance) asks for the first page again, a pull up for the next. A folder row opens a new
// list for that folder on the column's navigation stack. Action 2002 opens the top of a space
// here, and a folder named by a push notification opens after that space's first reply.
//
// Type 0 lists (the column's root and the folders opened from it) are the action
// controller's front list whenever they come into view; type 1 lists (a folder opened from the
// favourites or recent lists) only when made. The per-file operations and the multi-select
// mode are kept in their own source files. Main thread.
class HVFileListViewController : public HVBaseViewController,
                                 public HVOperationTableViewDelegate,
                                 public MorePopoverOperationViewDelegate,
                                 public PopOperationViewDelegate,
                                 public TabBarViewDelegate,
                                 public NavigationBarViewDelegate,
                                 public PMVAssetPickerControllerDelegate,
                                 public kit::ui::AlertViewDelegate,
                                 public kit::ui::PopoverDelegate {
public:
    static constexpr int kPageSize = 20;
    static constexpr double kColumnWidth = 324;
    static constexpr double kHeaderHeight = 64;
    static constexpr double kTabBarHeight = 49;

    static std::shared_ptr<HVFileListViewController> fileListViewControllerWithType(long long type);
    void initWithType(long long type);
    ~HVFileListViewController() override;

    std::string className() const override { return "HVFileListViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The answer to a page request; the action controller has set the page number first.
    void reloadData(const std::shared_ptr<EntryResponse>& reply);
    // 1 "self", 2 "share_out", 3 "share_in", anything else "ent".
    void showFileIndex(long long index);
    void pushToDir(bool flag, const std::shared_ptr<Entry>& entry);
    void headerRefresh();
    void refresh() { headerRefresh(); }
    void footerRefresh();
    // Opens a folder in a new list pushed over this one.
    void toEntToDir(const std::shared_ptr<HVFileListModel>& folder);
    void entToDir(const std::shared_ptr<HVFileListModel>& folder) { toEntToDir(folder); }
    // A share link made from the preview bar: the row of that file takes its code.
    void popOperationBarShareLinkSuccess(const kit::Value& object, const kit::Dict& userInfo);

    // Multi-select mode (multi_select.cpp): on or off, the header's title, the
    // selected records in table order, and the bar's button states.
    void isShowTabBar(bool show);
    void setEidtingTitle();
    HVFileListModels currentSelectedModels() const;
    void privilegeCheck();
    bool navigationBarActionSelectAll(const std::shared_ptr<kit::ui::Button>& button) override;
    bool navigationBarActionCancel(const std::shared_ptr<kit::ui::Button>& button) override;
    bool actionTabBarDownload() override;
    bool actionTabBarCollect() override;
    bool actionTabBarDeleteCollect() override;
    bool actionTabBarCopy() override;
    bool actionTabBarMove() override;
    bool actionTabBarDelete() override;
    // The answer of a multi-select favourites removal.
    void deleteCollectAnswer(const kit::Value& answer);
    // The bar's rules: whether the selected records allow each operation.
    static bool downloadButtonIsEnable(const HVFileListModels& selected);
    static bool collectButtonIsSelect(const HVFileListModels& selected);
    static bool collectButtonIsEnable(const HVFileListModels& selected);
    static bool copyButtonIsEnable(const HVFileListModels& selected);
    static bool moveButtonIsEnable(const HVFileListModels& selected);
    static bool deleteButtonIsEnable(const HVFileListModels& selected);

    // Operations on files (operations.cpp). The table's owner:
    void operationTableViewSelected(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    void operationTableViewDeselect(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickDelete(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickShare(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickCancelShare(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickMore(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickDownload(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickSetCurrentVersion(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    // The pop-up operation list's owner.
    bool popCollect(const std::shared_ptr<HVFileListModel>& record) override;
    bool popMove(const std::shared_ptr<HVFileListModel>& record) override;
    bool popCopy(const std::shared_ptr<HVFileListModel>& record) override;
    bool popReName(const std::shared_ptr<HVFileListModel>& record) override;
    bool popHistoryVesion(const std::shared_ptr<HVFileListModel>& record) override;
    bool popCancelShare(const std::shared_ptr<HVFileListModel>& record) override;
    bool popDismiss() override;
    bool callBack() override { return true; }
    // The "more" menu and its owner.
    void MoreButtonClick(const std::shared_ptr<kit::ui::View>& button);
    bool morePopUploadFile(const std::shared_ptr<HVFileListModel>& folder) override;
    bool marePopCreateFolder(const std::shared_ptr<HVFileListModel>& folder) override;
    bool marePopCreateNewNote(const std::shared_ptr<HVFileListModel>& folder) override;
    bool morePopCreateNewText(const std::shared_ptr<HVFileListModel>& folder) override;
    bool morePopSelectMore() override;
    bool morePopSort() override;
    bool morePopDismiss() override { return true; }
    void actionMore();
    // Answers of the name dialogs, the delete confirmation and the search page.
    void NewAndReNameFolderResult(const kit::Dict& result);
    void confirmAction(const kit::Text& noteName);
    bool alertViewClickedButtonAtIndex(kit::ui::AlertView& alert, long long index) override;
    void ReceiveDeleteFolderResult(const kit::Value& answer);
    void searchButton_Click();
    void HVsearchFileResult(const kit::Dict& answer);
    void filePreview(const std::shared_ptr<HVFileListModel>& record);
    // Photo and video upload from the album picker.
    void assetPickerControllerDidFinishPickingAssets(PMVAssetPicker& picker, const PMVAssets& assets) override;
    void gotoTransportListViewController(const std::string& address, const std::string& imageName);
    static void queuePhotoUpload(const std::shared_ptr<HVFileListModel>& folder, const std::string& address, const std::string& imageName);
    // The name an asset is uploaded under: its date ("yyyyMMdd HHmmss", local time), "." and
    // the extension its address names ("png" when it names none).
    static std::string uploadNameOfAsset(const std::string& address, kit::Date date);

    const std::shared_ptr<HVFileListModel>& currentFolderModel() const { return m_currentFolderModel; }
    void setCurrentFolderModel(std::shared_ptr<HVFileListModel> folder) { m_currentFolderModel = std::move(folder); }
    long long currentPageIndex() const { return m_currentPageIndex; }
    void setCurrentPageIndex(long long page) { m_currentPageIndex = page; }
    void setIsAutoPush(bool autoPush) { isAutoPush = autoPush; }
    void setPushFinalEntry(std::shared_ptr<Entry> entry) { pushFinalEntry = std::move(entry); }
    void setIsRoot(bool root) { isRoot = root; }
    long long type() const { return m_type; }
    const std::shared_ptr<HVOperationTableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<kit::MutableArray>& tableDataSource() const { return m_tableDataSource; }
    const std::shared_ptr<kit::MutableArray>& dataArray() const { return m_dataArray; }
    const std::shared_ptr<QFRefreshHeaderView>& refreshHeader() const { return m_refreshHeader; }
    const std::shared_ptr<QFRefreshFooterView>& refreshFooter() const { return m_refreshFooter; }
    const std::shared_ptr<kit::ui::ImageView>& emptyImageView() const { return m_emptyImageView; }
    const std::shared_ptr<kit::ui::ActivityIndicator>& loadingView() const { return m_loadingView; }
    const std::shared_ptr<kit::ui::View>& searchTitleView() const { return m_searchTitleView; }
    const std::shared_ptr<HVNavigationBarView>& headerView() const { return m_headerView; }
    const std::shared_ptr<HVTabBarView>& tabBarView() const { return m_tabBarView; }
    // Page requests sent and not answered yet.
    int requestsInFlight() const { return m_requestsInFlight; }

    std::string orderBy;
    std::string sortBy;
    std::string spaceName;
    std::string selfName;
    bool isRoot { false };
    bool isAutoPush { false };
    std::shared_ptr<Entry> pushFinalEntry;
    std::shared_ptr<kit::MutableArray> currentArray { kit::MutableArray::create() };

private:
    void setupFristPageName();
    void cancelShareLink(const std::shared_ptr<HVFileListModel>& record);
    void showDeleteConfirmation(const kit::Text& message);
    void searchFilePreview(const std::shared_ptr<HVFileListModel>& record, const kit::Array& imageRecords);
    void renamedFromRow(const kit::Notification& notification);
    void setupLoginPage();
    void setOrderBy();
    void initView();
    void initData();
    void initFileType(const kit::Text& pathType);
    void sendPageRequest();
    void doPushToDir();
    // The rows of a reply; nullopt when it has no body.
    std::optional<HVFileListModels> resetData(const std::shared_ptr<EntryResponse>& reply);
    void refreshData(const std::optional<HVFileListModels>& rows);
    void isShowEmptyImage(bool show);
    void checkCommentNumber(const HVFileListModels& rows);
    void resetCommentsNumberToDataSource(const kit::Value& metadata);
    void endStrips();
    bool isReplyForAnotherFolder(const std::shared_ptr<EntryResponse>& reply) const;
    std::string currentFolderKey() const;

    long long m_type { 0 };
    long long m_currentPageIndex { 1 };
    // The last page whose rows arrived; a failed later page falls back to it.
    long long m_lastReceivedPage { 0 };
    int m_requestsInFlight { 0 };
    bool m_hasAppeared { false };
    // The first page was asked for as the view loaded: its first appearance asks no second time.
    bool m_listedOnLoad { false };
    // The space and folder the rows in the table belong to ("" before any arrived).
    std::string m_shownFolder;
    // Coming back into view: the first page's reply replaces only the first page's rows, so the
    // pages loaded further down and the scroll position stay.
    bool m_keepLoadedRows { false };
    kit::Point m_savedOffset;
    std::shared_ptr<HVFileListModel> m_currentFolderModel;
    std::shared_ptr<HVOperationTableView> m_tableView;
    std::shared_ptr<kit::MutableArray> m_tableDataSource { kit::MutableArray::create() };
    std::shared_ptr<kit::MutableArray> m_dataArray { kit::MutableArray::create() };
    std::shared_ptr<QFRefreshHeaderView> m_refreshHeader;
    std::shared_ptr<QFRefreshFooterView> m_refreshFooter;
    std::shared_ptr<kit::ui::ImageView> m_emptyImageView;
    std::shared_ptr<kit::ui::ActivityIndicator> m_loadingView;
    std::shared_ptr<kit::ui::View> m_searchTitleView;
    std::shared_ptr<HVNavigationBarView> m_headerView;
    std::shared_ptr<HVTabBarView> m_tabBarView;
};

// Registers the file list, its table row layout and the favourite folder page.
void HVRegisterFileList();
