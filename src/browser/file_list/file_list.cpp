// The file list: building the view, listing page by page, and stepping into folders.

#include "browser/file_list/file_list.h"

#include <algorithm>

#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "api/records/server_records.h"
#include "browser/file_list/bars.h"
#include "browser/file_list/favourite_folder_page.h"
#include "browser/file_list/pull_to_refresh_view.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_config_info_model.h"
#include "core/models/hv_style_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "core/settings/hv_config.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/json.h"
#include "kit/foundation/log.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/button.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/screen.h"

using kit::Rect;

namespace {

// The four spaces in index order: showFileIndex and setupLoginPage map 0 to "ent", 1 to "self", 2
// to "share_out" and 3 to "share_in".
constexpr const char* kSpaces[] = { "ent", "self", "share_out", "share_in" };
// Each post of this name relists the current folder from its first page.
constexpr const char* kCollectRefresh = "collectRefresh";
// Its object, or else the "FileInfo" entry of its user info, carries the file whose delivery code
// changed.
constexpr const char* kShareLinkSuccess = "HVPreviewOperationShareLinkSuccessNotification";
// Posted by a row after the user renamed its record, with the row's table as object.
constexpr const char* kRowRenamed = "DeleteActionRefreshTable";
// Delete, rename and move are not offered at the top of the shared-with-me space.
constexpr long long kShareInRootMask = 0x1C0;

// Counts runs of characters between slashes, so leading, repeated and trailing slashes add
// nothing: "/" gives 0, "/a//b/" gives 2 and "a" gives 1.
int pathComponentCount(const std::string& path)
{
    int count = 0;
    bool inComponent = false;
    for (char c : path) {
        if (c == '/') {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            ++count;
        }
    }
    return count;
}

double screenHeight()
{
    return kit::ui::Screen::main().bounds().height();
}

std::shared_ptr<HVFileListModel> recordOf(const kit::Value& value)
{
    return value.objectAs<HVFileListModel>();
}

// The item of the being-edited request for one row, written as JSON: an integer id stays a
// number, anything else goes as a string, so no server text is pasted into the request.
std::string neidItem(const kit::Text& neid)
{
    kit::Value id;
    const std::string text = neid.value_or("");
    // At most 18 digits: every such number fits in a signed 64-bit integer, whose largest value
    // has 19 digits. A leading minus, an empty id or an id of 19 or more digits goes as a string.
    const bool digits = !text.empty() && text.size() < 19 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        id = kit::Value(kit::integerValue(text));
    else
        id = kit::Value(text);
    auto json = kit::toJson(kit::Value(kit::Dict { { "neid", id } }));
    // If serialising fails, the item is the empty object "{}".
    return json.valueOr(std::string("{}"));
}

}

std::shared_ptr<HVFileListViewController> HVFileListViewController::fileListViewControllerWithType(long long type)
{
    // initWithType runs on the controller that makeController has already produced, because it
    // hands that same shared controller to the application.
    auto list = kit::ui::makeController<HVFileListViewController>();
    list->initWithType(type);
    return list;
}

void HVFileListViewController::initWithType(long long type)
{
    m_type = type;
    // Every list registers itself as the application's file list on creation, root or not;
    // viewDidAppear registers a type-0 list again each time it shows.
    HVUIApplication::shardStance()->fileListViewController = sharedAs<HVFileListViewController>();
    // Only type 0 starts as a root, and toEntToDir also clears isRoot on each list it pushes.
    isRoot = type == 0;
}

HVFileListViewController::~HVFileListViewController()
{
    // Removes the observers added in viewDidLoad, which are keyed by this list's address, and
    // takes the refresh strips that initData attached off the table.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    for (const auto& strip : { std::static_pointer_cast<kit::ui::View>(m_refreshHeader), std::static_pointer_cast<kit::ui::View>(m_refreshFooter) }) {
        if (strip)
            strip->removeFromSuperview();
    }
}

const kit::SelectorTable& HVFileListViewController::selectors() const
{
    using Self = HVFileListViewController;
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        {
            { "reloadData:", [](kit::Object& self, const kit::Value& reply) {
                 static_cast<Self&>(self).reloadData(reply.objectAs<EntryResponse>());
                 return kit::Value();
             } },
            { "setCurrentPageIndex:", [](kit::Object& self, const kit::Value& page) {
                 static_cast<Self&>(self).setCurrentPageIndex(kit::integerValue(page));
                 return kit::Value();
             } },
            { "pushToDir:pushToEntry:", [](kit::Object& self, const kit::Value& arguments) {
                 // The two-part selector takes its arguments as an array: a missing first item
                 // reads as false and a missing second one as no entry.
                 const kit::Array& list = arguments.arrayOrEmpty();
                 static_cast<Self&>(self).pushToDir(list.size() > 0 && kit::boolValue(list[0]),
                     list.size() > 1 ? list[1].objectAs<Entry>() : nullptr);
                 return kit::Value();
             } },
            { "setIsAutoPush:", [](kit::Object& self, const kit::Value& flag) {
                 static_cast<Self&>(self).setIsAutoPush(kit::boolValue(flag));
                 return kit::Value();
             } },
            { "setPushFinalEntry:", [](kit::Object& self, const kit::Value& entry) {
                 static_cast<Self&>(self).setPushFinalEntry(entry.objectAs<Entry>());
                 return kit::Value();
             } },
            { "showFileIndex:", [](kit::Object& self, const kit::Value& index) {
                 static_cast<Self&>(self).showFileIndex(kit::integerValue(index));
                 return kit::Value();
             } },
            { "currentFolderModel", [](kit::Object& self, const kit::Value&) {
                 return kit::Value(static_cast<Self&>(self).currentFolderModel());
             } },
            { "setCurrentFolderModel:", [](kit::Object& self, const kit::Value& folder) {
                 static_cast<Self&>(self).setCurrentFolderModel(recordOf(folder));
                 return kit::Value();
             } },
            { "setIsRoot:", [](kit::Object& self, const kit::Value& flag) {
                 static_cast<Self&>(self).setIsRoot(kit::boolValue(flag));
                 return kit::Value();
             } },
            { "headerRefresh", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).headerRefresh();
                 return kit::Value();
             } },
            { "refresh", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).refresh();
                 return kit::Value();
             } },
            { "footerRefresh", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).footerRefresh();
                 return kit::Value();
             } },
            { "MoreButtonClick:", [](kit::Object& self, const kit::Value& button) {
                 static_cast<Self&>(self).MoreButtonClick(button.objectAs<kit::ui::View>());
                 return kit::Value();
             } },
            { "filePreview:", [](kit::Object& self, const kit::Value& record) {
                 static_cast<Self&>(self).filePreview(recordOf(record));
                 return kit::Value();
             } },
            { "NewAndReNameFolderResult:", [](kit::Object& self, const kit::Value& result) {
                 static_cast<Self&>(self).NewAndReNameFolderResult(result.dictOrEmpty());
                 return kit::Value();
             } },
            { "confirmAction:", [](kit::Object& self, const kit::Value& name) {
                 static_cast<Self&>(self).confirmAction(name.optionalText());
                 return kit::Value();
             } },
            { "ReceiveDeleteFolderResult:", [](kit::Object& self, const kit::Value& answer) {
                 static_cast<Self&>(self).ReceiveDeleteFolderResult(answer);
                 return kit::Value();
             } },
            { "searchButton_Click:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).searchButton_Click();
                 return kit::Value();
             } },
            { "HVsearchFileResult:", [](kit::Object& self, const kit::Value& answer) {
                 static_cast<Self&>(self).HVsearchFileResult(answer.dictOrEmpty());
                 return kit::Value();
             } },
            { "type", [](kit::Object& self, const kit::Value&) { return kit::Value(static_cast<std::int64_t>(static_cast<Self&>(self).type())); } },
            { "tableView", [](kit::Object& self, const kit::Value&) {
                 return kit::Value(std::static_pointer_cast<kit::Object>(static_cast<Self&>(self).tableView()));
             } },
            { "dataArray", [](kit::Object& self, const kit::Value&) {
                 return kit::Value(std::static_pointer_cast<kit::Object>(static_cast<Self&>(self).dataArray()));
             } },
        });
    return table;
}

void HVFileListViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    auto more = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(0, 0, 48, 48));
    more->setImage(kit::ui::Image::named("button_more_selected"));
    std::weak_ptr<HVFileListViewController> weakSelf = sharedAs<HVFileListViewController>();
    more->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf](const std::shared_ptr<kit::ui::Control>& sender) {
        // The folder's "more" menu belongs to the list's operations.
        if (auto self = weakSelf.lock())
            self->perform("MoreButtonClick:", kit::Value(std::static_pointer_cast<kit::Object>(sender)));
    });
    navigationItem()->setRightBarButtonItem(kit::ui::BarButtonItem::create(more));

    // The order matters. The space names must exist before showFileIndex titles a space, and the
    // table must exist before initData hangs the strips on it. initData also sends the first
    // listing through setupLoginPage.
    setupFristPageName();
    initView();
    initData();

    currentArray->removeAll();
    auto& center = kit::NotificationCenter::defaultCenter();
    // Each observer captures the list weakly, so a notification posted after the list is gone does
    // nothing.
    center.addObserver(this, kCollectRefresh, [weakSelf](const kit::Notification&) {
        if (auto self = weakSelf.lock())
            self->refresh();
    });
    center.addObserver(this, kShareLinkSuccess, [weakSelf](const kit::Notification& notification) {
        if (auto self = weakSelf.lock())
            self->popOperationBarShareLinkSuccess(notification.object, notification.userInfo);
    });
    center.addObserver(this, kRowRenamed, [weakSelf](const kit::Notification& notification) {
        if (auto self = weakSelf.lock())
            self->renamedFromRow(notification);
    });
}

void HVFileListViewController::setupFristPageName()
{
    // These are localized defaults. The style model's custom name in the app's language, Chinese
    // or English, replaces each one when present.
    spaceName = HVUnity::getLocalizedString("Company space");
    selfName = HVUnity::getLocalizedString("personal documents");
    auto style = HVStyleModel::shareStyleModel();
    const bool chinese = HVUtil::isChineseLanguage();
    const kit::Text company = chinese ? style->custom_company_space_zh_name() : style->custom_company_space_en_name();
    const kit::Text personal = chinese ? style->custom_my_space_zh_name() : style->custom_my_space_en_name();
    if (company)
        spaceName = *company;
    if (personal)
        selfName = *personal;
}

void HVFileListViewController::initView()
{
    auto root = view();
    root->setBackgroundColor(kit::ui::Color::white());
    const double height = screenHeight();

    // Header, picture, table, search strip and tab bar are laid out down the column; the picture
    // is added before the table, so isShowEmptyImage shows it by hiding the table.
    m_headerView = std::dynamic_pointer_cast<HVNavigationBarView>(kit::ui::LayoutFactory::loadLastView("HVNavigationBarView"));
    if (m_headerView) {
        m_headerView->navigationBarViewDelegate = std::static_pointer_cast<NavigationBarViewDelegate>(sharedAs<HVFileListViewController>());
        m_headerView->setFrame(Rect(0, 0, kColumnWidth, kHeaderHeight));
        root->addSubview(m_headerView);
    }

    m_emptyImageView = kit::ui::ImageView::create(Rect(112, 174, 100, 140));
    m_emptyImageView->setContentMode(kit::ui::ContentMode::ScaleToFill);
    root->addSubview(m_emptyImageView);

    // The table's height is the screen's less 64 points, and the tab bar is then placed at the
    // table's bottom edge.
    m_tableView = HVOperationTableView::create(Rect(0, kHeaderHeight, kColumnWidth, height - 44 - 20));
    m_tableView->setOperationTableViewDelegate(std::static_pointer_cast<HVOperationTableViewDelegate>(sharedAs<HVFileListViewController>()));
    m_tableView->setData(m_tableDataSource);
    root->addSubview(m_tableView);

    // The strip is built with this list as its owner, so a tap on its field calls
    // searchButton_Click: here.
    m_searchTitleView = kit::ui::LayoutFactory::loadLastView("SearchTitleView", sharedAs<kit::Object>());
    if (m_searchTitleView)
        m_tableView->setTableHeaderView(m_searchTitleView);

    m_tabBarView = std::dynamic_pointer_cast<HVTabBarView>(kit::ui::LayoutFactory::loadLastView("HVTabBarView", sharedAs<kit::Object>()));
    if (m_tabBarView) {
        m_tabBarView->tabBarViewDelegate = std::static_pointer_cast<TabBarViewDelegate>(sharedAs<HVFileListViewController>());
        m_tabBarView->setFrame(Rect(0, m_tableView->frame().maxY(), kColumnWidth, kTabBarHeight));
        root->addSubview(m_tabBarView);
    }
    // The tab bar starts hidden, and each header or footer pull hides it again.
    isShowTabBar(false);

    // The spinner covers the table's bounds inside the table, so it is hidden whenever the table
    // is.
    m_loadingView = kit::ui::ActivityIndicator::create(kit::ui::ActivityIndicator::Style::Gray, m_tableView->bounds());
    m_tableView->addSubview(m_loadingView);
}

void HVFileListViewController::initData()
{
    // The sort order is read before setupLoginPage sends the first request.
    setOrderBy();
    auto self = sharedAs<HVFileListViewController>();
    m_refreshHeader = QFRefreshView::refreshView<QFRefreshHeaderView>();
    m_refreshHeader->addToScrollView(m_tableView);
    m_refreshHeader->addTarget(self, "headerRefresh");
    m_refreshFooter = QFRefreshView::refreshView<QFRefreshFooterView>();
    m_refreshFooter->addToScrollView(m_tableView);
    m_refreshFooter->addTarget(self, "footerRefresh");
    setupLoginPage();
}

void HVFileListViewController::setupLoginPage()
{
    // Records that a listing was requested during loading, so that the first viewDidAppear does
    // not request it again.
    m_listedOnLoad = true;
    // A list pushed for a folder lists that folder; only a list without a folder chooses a space.
    if (m_currentFolderModel) {
        headerRefresh();
        return;
    }
    long long index = 0;
    const kit::Text node = HVStyleModel::shareStyleModel()->custom_default_selected_node();
    // The style's default node chooses the space, and a missing or unknown node leaves index 0,
    // "ent". For example, "share_out" gives index 2.
    for (long long i = 0; i < 4; ++i) {
        if (node == std::string(kSpaces[i]))
            index = i;
    }
    showFileIndex(index);
    kit::NotificationCenter::defaultCenter().post("kSetupSelectedPage", kit::Value(kit::Dict { { "custom_default_selected_node", kit::Value(index) } }));
}

void HVFileListViewController::setOrderBy()
{
    // A missing config gives an empty order and a descending sort.
    auto config = HVConfig::getInfoFromXMLConfig();
    orderBy = config ? config->listOrderBy().value_or("") : std::string();
    sortBy = config && config->sortAsc() ? "asc" : "desc";
}

void HVFileListViewController::viewWillAppear(bool animated)
{
    HVBaseViewController::viewWillAppear(animated);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(false, false);
}

void HVFileListViewController::viewDidAppear(bool animated)
{
    HVBaseViewController::viewDidAppear(animated);
    if (m_type == 0)
        HVUIApplication::shardStance()->fileListViewController = sharedAs<HVFileListViewController>();
    // Back from a folder opened over this list: keep what was loaded and where it was scrolled.
    m_keepLoadedRows = m_hasAppeared && m_tableDataSource->count() > static_cast<std::size_t>(kPageSize);
    // Before this flag is set, m_keepLoadedRows was computed: it is true only for a list that has
    // shown before and holds more than one page of rows. The first appearance after a load that
    // already requested a listing asks for nothing, and every later appearance relists from page
    // 1.
    const bool first = !m_hasAppeared;
    m_hasAppeared = true;
    if (first && m_listedOnLoad)
        return;
    headerRefresh();
}

void HVFileListViewController::viewWillDisappear(bool animated)
{
    HVBaseViewController::viewWillDisappear(animated);
    // refreshData restores this offset when the loaded rows were kept.
    if (m_tableView)
        m_savedOffset = m_tableView->contentOffset();
}

void HVFileListViewController::showFileIndex(long long index)
{
    // Any index outside 1 to 3, negatives included, falls back to "ent".
    const char* pathType = index >= 1 && index <= 3 ? kSpaces[index] : kSpaces[0];
    auto folder = HVFileListModel::create();
    folder->setPathType(std::string(pathType));
    folder->setFileName(std::string("/"));
    m_currentFolderModel = folder;
    // Another space: nothing of the previous one is kept.
    m_keepLoadedRows = false;
    // Editing of the previous space's rows stops before those rows are replaced.
    if (m_tableView)
        m_tableView->cancelEditing();
    initFileType(folder->pathType());
    setEidtingTitle();
    m_currentPageIndex = 1;
    setOrderBy();
    headerRefresh();
}

void HVFileListViewController::initFileType(const kit::Text& pathType)
{
    // Only the top of a space is titled here; a folder inside a space keeps the title that
    // toEntToDir gave its list.
    if (!m_currentFolderModel || m_currentFolderModel->fileName() != std::string("/"))
        return;
    if (pathType == std::string("ent"))
        setTitle(spaceName);
    else if (pathType == std::string("self"))
        setTitle(selfName);
    else if (pathType == std::string("share_out"))
        setTitle(HVUnity::getLocalizedString("My sharing"));
    else if (pathType == std::string("share_in"))
        setTitle(HVUnity::getLocalizedString("Sharing Received"));
}

void HVFileListViewController::headerRefresh()
{
    isShowTabBar(false);
    // Page 1 makes refreshData replace the rows instead of appending to them. The spinner runs
    // until reloadData is called.
    m_currentPageIndex = 1;
    if (m_loadingView)
        m_loadingView->startAnimating();
    sendPageRequest();
}

void HVFileListViewController::footerRefresh()
{
    isShowTabBar(false);
    // One page at a time: a pull while a page is on its way asks for nothing more.
    if (m_requestsInFlight > 0) {
        if (m_refreshFooter)
            m_refreshFooter->endRefreshing();
        return;
    }
    // This asks for the next page. If it fails, reloadData steps the index back to the last page
    // received.
    m_currentPageIndex += 1;
    sendPageRequest();
}

void HVFileListViewController::sendPageRequest()
{
    if (!m_currentFolderModel)
        return;
    kit::Dict params;
    params.set("pathtype", kit::Value(m_currentFolderModel->pathType()));
    // The page index goes as decimal text.
    params.set("pageindex", kit::Value(kit::format("%d", static_cast<int>(m_currentPageIndex))));
    params.set("parentpath", kit::Value(m_currentFolderModel->fileName()));
    params.set("orderby", kit::Value(orderBy));
    params.set("sortby", kit::Value(sortBy));
    params.set("filelistviewcontroller", kit::Value(sharedAs<kit::Object>()));
    params.set("prefix_neid", kit::Value(m_currentFolderModel->prefix_neid()));
    params.set("from", kit::Value(m_currentFolderModel->from()));
    // With isAutoPush set, the reply's arrival in reloadData pushes the folder of pushFinalEntry
    // through doPushToDir.
    params.set("isPush", kit::Value(isAutoPush));
    if (pushFinalEntry)
        params.set("pushEntry", kit::Value(std::static_pointer_cast<kit::Object>(pushFinalEntry)));
    // The request is counted before it is sent; each reloadData call takes one off, never going
    // below zero.
    ++m_requestsInFlight;
    HVUIApplication::shardStance()->onAction(2001, params);
}

bool HVFileListViewController::isReplyForAnotherFolder(const std::shared_ptr<EntryResponse>& reply) const
{
    // Errors, and replies without an entry or a path, are never called foreign, so the usual error
    // handling in reloadData sees them.
    if (!reply || reply->errorInfo || !reply->entry || !m_currentFolderModel)
        return false;
    const kit::Text replyPath = kit::textOrNumberText(reply->entry->path);
    if (!replyPath || replyPath->empty())
        return false;
    // The tops of two spaces share the path "/": the space tells them apart.
    const kit::Text replySpace = kit::textOrNumberText(reply->entry->path_type);
    const kit::Text shownSpace = m_currentFolderModel->pathType();
    // A reply with no space, or an empty one, is judged by its path alone.
    if (replySpace && shownSpace && !replySpace->empty() && *replySpace != *shownSpace)
        return true;
    // Both sides go through normalisedPath before they are compared.
    return HVPath::normalisedPath(*replyPath) != HVPath::normalisedPath(m_currentFolderModel->fileName().value_or(""));
}

std::string HVFileListViewController::currentFolderKey() const
{
    if (!m_currentFolderModel)
        return std::string();
    // A space name and a normalised path joined by ":", so the "/" of "ent" and the "/" of "self"
    // give different keys.
    return m_currentFolderModel->pathType().value_or("") + ":" + HVPath::normalisedPath(m_currentFolderModel->fileName().value_or(""));
}

void HVFileListViewController::reloadData(const std::shared_ptr<EntryResponse>& reply)
{
    // Every reply ends one request, including a null or foreign one.
    m_requestsInFlight = std::max(0, m_requestsInFlight - 1);
    if (m_loadingView)
        m_loadingView->stopAnimating();
    if (!reply)
        return;
    // A late page of a folder this list has left (another space was opened meanwhile).
    if (isReplyForAnotherFolder(reply)) {
        // The strips end only when no other page is still on its way, so the spinner for a request
        // still pending keeps running.
        if (m_requestsInFlight == 0)
            endStrips();
        return;
    }
    if (reply->status_code == std::string("500")) {
        m_tableView->setHidden(true);
        m_emptyImageView->setImage(kit::ui::Image::named("file_notExist"));
        m_emptyImageView->setHidden(false);
        // The index goes back to the last page received, or 1 if none. For example, with pages 1
        // to 3 shown and page 4 failing, it becomes 3, and the next pull up asks for 4 again.
        m_currentPageIndex = std::max<long long>(m_lastReceivedPage, 1);
        endStrips();
        return;
    }
    // The pending folder push runs before the error check, so any reply for this folder other than
    // a 500 triggers it.
    if (isAutoPush)
        doPushToDir();
    if (reply->errorInfo) {
        // Rows of another space or folder never stay under this one's title: a failed first
        // page of a newly opened folder leaves it empty.
        if (m_currentPageIndex < 2 && m_shownFolder != currentFolderKey()) {
            // A failed first page empties both arrays, so neither the table nor the comment lookup
            // keeps rows of the folder shown before.
            m_tableDataSource->removeAll();
            m_dataArray->removeAll();
            m_tableView->setData(m_tableDataSource);
            m_tableView->reloadData();
            m_lastReceivedPage = 0;
            m_keepLoadedRows = false;
            m_shownFolder = currentFolderKey();
            isShowEmptyImage(true);
        }
        // Otherwise nothing changes; the strips end so that the user can pull again, and the
        // next pull up asks again for the page that failed.
        m_currentPageIndex = std::max<long long>(m_lastReceivedPage, 1);
        endStrips();
        return;
    }
    std::optional<HVFileListModels> rows = resetData(reply);
    // The mask's bits are cleared from each row's access mode only in the root list of the
    // shared-with-me space.
    if (rows && m_currentFolderModel && m_currentFolderModel->pathType() == std::string("share_in") && isRoot) {
        for (const auto& row : *rows) {
            const long long mask = kit::integerValue(kit::Value(row->access_mode())) & ~kShareInRootMask;
            // The masked mode is written back as decimal text.
            row->setAccess_mode(kit::format("%zd", mask));
        }
    }
    // m_dataArray holds only the latest page's rows, and the being-edited lookup writes its flags
    // into those rows.
    m_dataArray->removeAll();
    if (rows) {
        for (const auto& row : *rows)
            m_dataArray->append(kit::Value(row));
        // Only this page's files are looked up, not the rows already shown.
        checkCommentNumber(*rows);
    }
    refreshData(rows);
}

std::optional<HVFileListModels> HVFileListViewController::resetData(const std::shared_ptr<EntryResponse>& reply)
{
    if (!reply->response)
        return std::nullopt;
    // The shown folder record is replaced by the reply's own entry, so later page requests carry
    // the server's path, space and ids.
    m_currentFolderModel = HVFileListModel::convertFileListModelByEntry(reply->entry);
    return HVFileListModel::convertEntryToFileListModel(reply->entry)->childRecords();
}

void HVFileListViewController::refreshData(const std::optional<HVFileListModels>& rows)
{
    const std::size_t given = rows ? rows->size() : 0;
    // On page 1 the rows are replaced. When the loaded rows are kept, those past the first page
    // are put back after the new first page; for example, with 45 rows shown and a page size of
    // 20, the old rows 20 to 44 follow the new page.
    if (m_currentPageIndex < 2) {
        kit::Array kept;
        if (m_keepLoadedRows) {
            const auto& old = m_tableDataSource->array();
            for (std::size_t i = std::min<std::size_t>(old.size(), kPageSize); i < old.size(); ++i)
                kept.append(old[i]);
        }
        m_tableDataSource->removeAll();
        m_shownFolder = currentFolderKey();
        if (rows) {
            for (const auto& row : *rows)
                m_tableDataSource->append(kit::Value(row));
        }
        for (const auto& row : kept)
            m_tableDataSource->append(row);
        // When rows are kept, the index returns to the last page received, so the next pull up
        // continues after the kept rows; otherwise only page 1 counts as received.
        if (m_keepLoadedRows) {
            m_currentPageIndex = std::max<long long>(m_lastReceivedPage, 1);
        } else {
            m_lastReceivedPage = 1;
        }
    } else {
        if (rows) {
            for (const auto& row : *rows)
                m_tableDataSource->append(kit::Value(row));
        }
        // A later page counts as received even when it is empty.
        m_lastReceivedPage = m_currentPageIndex;
    }

    // An empty table shows the space's picture instead; the table is not reloaded then.
    if (m_tableDataSource->count() == 0) {
        isShowEmptyImage(true);
    } else {
        // A page without a body keeps the rows already shown.
        isShowEmptyImage(false);
        m_tableView->setData(m_tableDataSource);
        m_tableView->reloadData();
        // The saved offset is restored only when the rows were kept, so that a list shown again
        // stays where it was scrolled.
        if (m_keepLoadedRows)
            m_tableView->setContentOffset(m_savedOffset, false);
    }
    // Keeping the loaded rows applies to one reply only.
    m_keepLoadedRows = false;
    endStrips();
    // A page shorter than kPageSize, including an empty or missing one, is taken as the last one.
    if (m_refreshFooter)
        m_refreshFooter->textForNormalState = HVUnity::getLocalizedString(given < static_cast<std::size_t>(kPageSize) ? "It is the last one." : "Pull to load more data");
}

void HVFileListViewController::endStrips()
{
    if (m_refreshHeader)
        m_refreshHeader->endRefreshing();
    if (m_refreshFooter)
        m_refreshFooter->endRefreshing();
}

void HVFileListViewController::isShowEmptyImage(bool show)
{
    m_tableView->setHidden(show);
    m_emptyImageView->setHidden(!show);
    if (!show)
        return;
    const std::string path = m_currentFolderModel ? m_currentFolderModel->fileName().value_or("/") : std::string("/");
    const kit::Text pathType = m_currentFolderModel ? m_currentFolderModel->pathType() : std::nullopt;
    // Inside a folder the picture is the plain one; at the top of a space, the space's own.
    const char* image = "ent_empty";
    // For example, "/" of "ent" gives "ent_empty", "/" of "share_in" gives "share_empty", and
    // "/Docs" in any space gives "file_empty"; the top of "self" uses the plain picture too.
    if (pathComponentCount(path) > 0 || pathType == std::string("self"))
        image = "file_empty";
    else if (pathType == std::string("share_in") || pathType == std::string("share_out"))
        image = "share_empty";
    m_emptyImageView->setImage(kit::ui::Image::named(image));
}

void HVFileListViewController::checkCommentNumber(const HVFileListModels& rows)
{
    kit::Array items;
    for (const auto& row : rows) {
        // Folders are left out, so a page of only folders sends no request.
        if (!row->isDir())
            items.append(kit::Value(neidItem(row->neid())));
    }
    if (items.empty())
        return;
    std::weak_ptr<HVFileListViewController> weakSelf = sharedAs<HVFileListViewController>();
    // The reply captures the list weakly, and a failed lookup changes nothing.
    HVNetWork::shardstance()->extraMetaDataNeidArray(items,
        [weakSelf](const kit::Value& metadata) {
            if (auto self = weakSelf.lock())
                self->resetCommentsNumberToDataSource(metadata);
        },
        [](std::shared_ptr<ErrorInfo>) {});
}

void HVFileListViewController::resetCommentsNumberToDataSource(const kit::Value& metadata)
{
    bool changed = false;
    for (const auto& comment : metadata["comments"].arrayOrEmpty()) {
        const kit::Value& beingEdited = comment["beingEdited"];
        // Entries without a beingEdited value are skipped; any other value sets the row's
        // cloud-edit flag by its truth.
        if (!beingEdited.hasValue() || beingEdited.isNull())
            continue;
        // The neid is compared in its printed form, so a numeric id in the reply matches the row's
        // text id.
        const std::string neid = kit::describe(comment["neid"]);
        for (const auto& item : m_dataArray->array()) {
            auto row = recordOf(item);
            if (row && row->neid() == neid) {
                row->setIsCloudEdit(kit::boolValue(beingEdited));
                break;
            }
        }
        // The table is marked for reloading for each entry with a value, whether or not a row
        // matched.
        changed = true;
    }
    if (changed && m_tableView)
        m_tableView->reloadData();
}

void HVFileListViewController::toEntToDir(const std::shared_ptr<HVFileListModel>& folder)
{
    auto navigation = navigationController();
    if (!folder || !navigation)
        return;
    // The pushed list has the same type and is not a root; because it has a folder, its
    // setupLoginPage lists that folder.
    auto list = fileListViewControllerWithType(m_type);
    list->setIsRoot(false);
    list->setCurrentFolderModel(folder);
    list->setTitle(HVPath::lastPathComponent(folder->fileName().value_or("")));
    navigation->pushViewController(list, true);
}

void HVFileListViewController::pushToDir(bool, const std::shared_ptr<Entry>& entry)
{
    pushFinalEntry = entry;
    // A missing or null path type in the entry defaults to "ent".
    kit::Value pathType = entry ? entry->path_type : kit::Value();
    if (!pathType.hasValue() || pathType.isNull())
        pathType = kit::Value(std::string("ent"));
    kit::Dict params { { "pathType", pathType }, { "isPush", kit::Value(true) } };
    if (entry)
        params.set("pushEntry", kit::Value(std::static_pointer_cast<kit::Object>(entry)));
    HVUIApplication::shardStance()->onAction(1800, params);
}

void HVFileListViewController::doPushToDir()
{
    if (pushFinalEntry)
        toEntToDir(HVFileListModel::convertFileListModelByEntry(pushFinalEntry));
    // The push happens at most once, because both fields are cleared even when no entry was set.
    isAutoPush = false;
    pushFinalEntry = nullptr;
}

void HVFileListViewController::popOperationBarShareLinkSuccess(const kit::Value& object, const kit::Dict& userInfo)
{
    auto file = recordOf(object);
    if (!file)
        file = recordOf(userInfo.get("FileInfo"));
    if (!file || !m_tableView)
        return;
    // The rows change only on the main thread, so they are searched here too.
    const std::string neid = kit::format("%@", kit::Value(file->neid()));
    // Both neids are compared in their printed form, and only the first matching row is updated
    // and redrawn.
    for (long long i = 0; i < m_tableView->recordCount(); ++i) {
        auto row = m_tableView->recordAt(i);
        if (row && kit::format("%@", kit::Value(row->neid())) == neid) {
            row->setDelivery_code(file->delivery_code());
            m_tableView->reloadRowsAtIndexPaths({ { 0, i } }, kit::ui::TableViewRowAnimation::Automatic);
            return;
        }
    }
}

void HVRegisterFileList()
{
    kit::ui::registerControllerClass<HVFileListViewController>("HVFileListViewController");
    HVRegisterFileRowLayout();
    HVRegisterFileListBars();
    HVRegisterFavouriteFolderPage();
}
