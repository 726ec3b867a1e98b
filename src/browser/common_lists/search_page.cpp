/*
 * Runs the file search page that slides in over a list of files. It builds its views and
 * constraints in code, lists the signed-in user's recent queries, sends a query through the
 * application's "Search:" action and lists the entries that come back. viewDidLoad fills the table
 * with history, viewDidAppear animates six constraints to their opened values, and Cancle animates
 * them back before dismissing the presented controller. The flag isRight decides what dataArray
 * holds and how rows are drawn: query texts in plain history rows when true, file records in
 * move-file rows when false. Observers for a cancel request and for session expiry are kept in
 * members and cleared as the page closes.
 */
#include "browser/common_lists/search_page.h"

#include <algorithm>

#include "api/records/error_info.h"
#include "api/records/http_response.h"
#include "api/records/server_records.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_model_properties.h"
#include "core/models/hv_ui_application.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/color.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_constraint.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/screen.h"

namespace {

namespace ui = kit::ui;
using kit::Rect;
using Attribute = ui::LayoutConstraint::Attribute;

// Posting this notification closes the page the same way the cancel button does.
constexpr const char* kCancelSearchDialog = "CancleSearchDialog";
// Observed only between sending a query and its answer, so an expired session can end the wait.
constexpr const char* kSessionExpired = "kNotificationSessionExpired";
constexpr const char* kHistoryReuseIdentifier = "resultCell";
// Marks the separator image inside a history row, so a reused row finds its separator again
// instead of gaining a second one.
constexpr long long kSeparatorTag = 5501;
constexpr double kWidth = 324;
// The table image fills what lies between the top snapshot and the tab bar: on a 667-point screen
// it is 667 - 65 - 49 = 553 high.
constexpr double kTopHeight = 65;
constexpr double kStripHeight = 44;
constexpr double kTabBarHeight = 49;

// Opened and closed values of the six constraints the animations move, in declaration order.
struct ConstraintValues {
    double topImageTop, tableImageBottom, searchViewTop, cancelRight, fieldBackRight, moveIconCenter;
};
// Opening raises the top image by its full 65-point height, and the strip rises from 65 to 0 to
// take its place; tableImageBottom grows by the same 65, from 49 to 114. The cancel constant goes
// from -50, the button's own width, to 0, and the field background's constant goes from 10 to 60,
// which is that width plus 10.
constexpr ConstraintValues kOpened { -65, 114, 0, 0, 60, 111 };
constexpr ConstraintValues kClosed { 0, 49, 65, -50, 10, 0 };

// Every visible text on the page passes through this lookup by key.
std::string localized(std::string_view key)
{
    return HVUnity::getLocalizedString(key);
}

// A one-button alert: the title is "Message" and the only button closes it.
void showMessage(const kit::Text& message)
{
    ui::AlertView::create(localized("Message"), message, {}, localized("determine"))->show();
}

// Exactly "1" as text: a number 1 reads "1" too.
bool isTextOne(const kit::Value& value)
{
    return kit::describe(value) == "1";
}

// Trailing slashes are dropped first, except for a lone "/". For example, "/a/b/" becomes "/a/b"
// and gives "b"; "/" and "//" give "/"; a name with no slash is returned whole.
std::string lastPathComponent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

// Copies one server entry into a list record. The full path is stored as both name and path; the
// row later shows only its last component. The entry's modified time becomes the record's create
// time.
std::shared_ptr<HVFileListModel> recordFromEntry(const Entry& entry)
{
    auto record = HVFileListModel::create();
    record->setTeam_id(hv_model::toText(entry.teamId));
    record->setFileName(hv_model::toText(entry.path));
    record->setFilePath(hv_model::toText(entry.path));
    record->setAccess_mode(hv_model::toText(entry.accessMode));
    record->setFilehash(hv_model::toText(entry.fileHash));
    record->setFileVersion(hv_model::toText(entry.rev));
    record->setFileSize(hv_model::toText(entry.bytes));
    record->setPathType(hv_model::toText(entry.path_type));
    record->setFrom(hv_model::toText(entry.from));
    record->setCreateTime(hv_model::toText(entry.modified));
    record->setPrefix_neid(hv_model::toText(entry.prefix_neid));
    record->setNeid(hv_model::toText(entry.neid));
    record->setDir_type(entry.dir_type);
    record->setDelivery_code(hv_model::toText(entry.deliveryCode));
    record->setIsDir(isTextOne(entry.isDir));
    record->setIs_Shared(isTextOne(entry.isShared));
    return record;
}

// Builds the page's view tree for the layout factory and stores each view in a page member. If the
// owner is not a search page, it builds nothing. The frames are only starting values: the pinned
// constraints decide the final places of the images and the strip.
void buildPage(ui::LayoutBuilder& builder)
{
    auto page = std::dynamic_pointer_cast<HVSearchFileViewController>(builder.owner());
    if (!page)
        return;
    const double height = ui::Screen::main().bounds().height();
    auto root = builder.make<ui::View>(Rect(0, 0, kWidth, height));
    root->setBackgroundColor(ui::Color::clear());
    // Returns the view it was given, so that naming and adding a subview fit into one call.
    auto named = [](const std::shared_ptr<ui::View>& view, const char* identifier) {
        view->setAccessibilityIdentifier(identifier);
        return view;
    };

    // Added first, so every later view draws on top of it.
    page->tableImageView = builder.make<ui::ImageView>(Rect(0, kTopHeight, kWidth, height - kTopHeight - kTabBarHeight));
    root->addSubview(named(page->tableImageView, "tableImage"));
    page->topImageView = builder.make<ui::ImageView>(Rect(0, 0, kWidth, kTopHeight));
    root->addSubview(named(page->topImageView, "topImage"));

    auto strip = builder.make<ui::View>(Rect(0, kTopHeight, kWidth, kStripHeight));
    strip->setBackgroundColor(ui::Color::white());
    root->addSubview(named(strip, "searchStrip"));
    auto fieldBack = builder.make<ui::ImageView>(Rect(10, 7, kWidth - 20, 30));
    strip->addSubview(fieldBack);
    auto moveIcon = builder.make<ui::ImageView>(Rect(120, 14, 16, 16));
    strip->addSubview(moveIcon);
    // Stands in for the field while the page is closed; the opening animation hides it and shows
    // the field.
    page->searchLabel = builder.make<ui::Label>(Rect(140, 7, 80, 30));
    page->searchLabel->setText(localized("Search"));
    strip->addSubview(named(page->searchLabel, "searchLabel"));
    page->searchBar = builder.make<ui::TextField>(Rect(36, 7, kWidth - 106, 30));
    strip->addSubview(named(page->searchBar, "searchField"));
    page->cancleButton = builder.make<ui::Button>(Rect(kWidth - 50, 7, 50, 30));
    page->cancleButton->setTitle(localized("Cancel"));
    // Connects to the "Cancle:" selector, which selectors() maps to Cancle.
    builder.action(page->cancleButton, ui::ControlEvent::TouchUpInside, page, "Cancle:");
    strip->addSubview(named(page->cancleButton, "cancel"));

    // The table, the no-result view and the progress view share this frame, 65 + 44 = 109 from the
    // top; VisibleView shows one of them at a time.
    const double tableTop = kTopHeight + kStripHeight;
    page->SearchTable = builder.make<ui::TableView>(Rect(0, tableTop, kWidth, height - tableTop));
    root->addSubview(named(page->SearchTable, "searchTable"));
    page->noResultView = builder.make<ui::View>(Rect(0, tableTop, kWidth, height - tableTop));
    auto noResult = builder.make<ui::Label>(Rect(0, 100, kWidth, 30));
    noResult->setText(localized("No search results"));
    noResult->setTextAlignment(ui::TextAlignment::Center);
    page->noResultView->addSubview(noResult);
    root->addSubview(named(page->noResultView, "noResult"));
    page->searchProgressView = builder.make<ui::View>(Rect(0, tableTop, kWidth, height - tableTop));
    page->searchprogressbar = builder.make<ui::ActivityIndicator>(Rect(kWidth / 2 - 10, 100, 20, 20));
    page->searchProgressView->addSubview(page->searchprogressbar);
    root->addSubview(named(page->searchProgressView, "searchProgress"));

    // The clear-history footer; the table shows it under the history.
    page->ClearHistoryView = builder.make<ui::View>(Rect(0, 0, kWidth, 44));
    auto clear = builder.make<ui::Button>(Rect(0, 0, kWidth, 44));
    clear->setTitle(localized("Clear search history"));
    builder.action(clear, ui::ControlEvent::TouchUpInside, page, "ClearHistoryButton_Click:");
    page->ClearHistoryView->addSubview(named(clear, "clearHistory"));
    // The footer is never added to root; it appears only when the table takes it as its footer.
    named(page->ClearHistoryView, "clearHistoryFooter");

    // Every constraint starts at its closed value; viewDidAppear switches them to the opened ones.
    page->topImage_top_constraint = ui::LayoutConstraint::pin(page->topImageView, Attribute::Top, root, kClosed.topImageTop);
    page->tableImage_bottom_constraint =
        ui::LayoutConstraint::pin(page->tableImageView, Attribute::Bottom, root, kClosed.tableImageBottom);
    page->searchView_top_constraint = ui::LayoutConstraint::pin(strip, Attribute::Top, root, kClosed.searchViewTop);
    // These three tie views to root and are added there, while the next three tie views to the
    // strip and are added to the strip.
    for (const auto& constraint : { page->topImage_top_constraint, page->tableImage_bottom_constraint, page->searchView_top_constraint })
        root->addConstraint(constraint);
    page->canclebutton_right_constraint =
        ui::LayoutConstraint::pin(page->cancleButton, Attribute::Trailing, strip, kClosed.cancelRight);
    page->fieldbackimage_right_constraint = ui::LayoutConstraint::pin(fieldBack, Attribute::Trailing, strip, kClosed.fieldBackRight);
    page->moveicon_center_constraint = ui::LayoutConstraint::pin(moveIcon, Attribute::CenterX, strip, kClosed.moveIconCenter);
    for (const auto& constraint :
        { page->canclebutton_right_constraint, page->fieldbackimage_right_constraint, page->moveicon_center_constraint })
        strip->addConstraint(constraint);

    builder.addTopLevel(root);
}

// Layout of one search result row, loaded by name in tableViewCellForRowAtIndexPath when the table
// has no row to reuse.
void buildRow(ui::LayoutBuilder& builder)
{
    auto cell = builder.make<HVMoveFileTableViewCell>(Rect(0, 0, kWidth, HVSearchFileViewController::kRowHeight));
    // Lets dequeueReusableCellWithIdentifier hand this row back when a later result row is drawn.
    cell->setReuseIdentifier(HVMoveFileTableViewCell::kReuseIdentifier);
    auto add = [&](const std::shared_ptr<ui::View>& view, const char* identifier) {
        view->setAccessibilityIdentifier(identifier);
        cell->contentView()->addSubview(view);
    };
    cell->iconImage = builder.make<ui::ImageView>(Rect(15, 12, 32, 32));
    add(cell->iconImage, "icon");
    cell->nameLable = builder.make<ui::Label>(Rect(60, 8, 200, 22));
    add(cell->nameLable, "name");
    cell->dataLable = builder.make<ui::Label>(Rect(60, 32, 150, 16));
    add(cell->dataLable, "time");
    cell->shareCodeImage = builder.make<ui::ImageView>(Rect(270, 20, 16, 16));
    add(cell->shareCodeImage, "shareCode");
    cell->fileSizeLable = builder.make<ui::Label>(Rect(210, 32, 100, 16));
    add(cell->fileSizeLable, "size");
    builder.addTopLevel(cell);
}

// Turns a member function with no argument into a selector handler that ignores its argument and
// returns an empty value. The cast holds because only this class's selector table uses it.
kit::SelectorTable::Handler command(void (HVSearchFileViewController::*method)())
{
    return [method](kit::Object& self, const kit::Value&) {
        (static_cast<HVSearchFileViewController&>(self).*method)();
        return kit::Value();
    };
}

}

HVSearchFileViewController::~HVSearchFileViewController() = default;

// Built once and chained to the base controller's table, which answers any name not listed here.
// Both "Cancle:" and "CancleSearch:" close the page; "selfInitreponse:" receives the answer to a
// query sent in reloMyTableWithValue.
const kit::SelectorTable& HVSearchFileViewController::selectors() const
{
    using Self = HVSearchFileViewController;
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        {
            { "Cancle:", command(&Self::Cancle) },
            { "CancleSearch:", command(&Self::Cancle) },
            { "ClearHistoryButton_Click:", command(&Self::ClearHistoryButton_Click) },
            { "selfInitreponse:", [](kit::Object& self, const kit::Value& answer) {
                 static_cast<Self&>(self).selfInitreponse(answer);
                 return kit::Value();
             } },
            { "reloMyTableWithValue:", [](kit::Object& self, const kit::Value& query) {
                 static_cast<Self&>(self).reloMyTableWithValue(query.textOr());
                 return kit::Value();
             } },
            { "dataArray", [](kit::Object& self, const kit::Value&) { return kit::Value(static_cast<Self&>(self).dataArray); } },
        });
    return table;
}

// Path and path type are kept only when they are text; from and prefix_neid accept text or a
// number. The two images fill the top and table image views in viewDidLoad.
void HVSearchFileViewController::OnNavigateFrom(const kit::Dict& params)
{
    HVBaseViewController::OnNavigateFrom(params);
    path = params.get("path").optionalText();
    pathType = params.get("pathtype").optionalText();
    from = kit::textOrNumberText(params.get("from"));
    prefix_neid = kit::textOrNumberText(params.get("prefix_neid"));
    topImage = params.get("topImage").objectAs<ui::Image>();
    tableImage = params.get("tableImage").objectAs<ui::Image>();
}

// Sets this page as the table's data source and delegate and as the field's delegate, then lists
// the history and starts observing cancel requests.
void HVSearchFileViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    auto self = sharedAs<HVSearchFileViewController>();
    if (SearchTable) {
        SearchTable->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        SearchTable->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    }
    if (searchBar)
        searchBar->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    if (topImageView)
        topImageView->setImage(topImage);
    if (tableImageView)
        tableImageView->setImage(tableImage);
    // The field takes focus while still hidden; the opening animation reveals it.
    if (searchBar) {
        searchBar->setHidden(true);
        searchBar->becomeFirstResponder();
    }

    // Searchitems lists the newest query first, so the table shows the most recent
    // kShownHistoryItems queries.
    dataArray->removeAll();
    const auto items = Searchitems();
    for (std::size_t i = 0; i < items.size() && i < kShownHistoryItems; ++i)
        dataArray->append(kit::Value(items[i]));
    // The rows drawn from here on are history texts.
    isRight = true;
    if (SearchTable) {
        if (dataArray->count() > 0)
            SearchTable->setTableFooterView(ClearHistoryView);
        SearchTable->reloadData();
    }
    // With no history, the table image shows instead of an empty table.
    VisibleView(dataArray->count() > 0 ? Visible::SearchTable : Visible::TableImageView);

    // The observer holds the page weakly, so the registration alone never keeps a closed page
    // alive.
    std::weak_ptr<HVSearchFileViewController> weakSelf = self;
    m_cancelObservation = kit::NotificationCenter::defaultCenter().addObserver(kCancelSearchDialog, [weakSelf](const kit::Notification&) {
        if (auto page = weakSelf.lock())
            page->Cancle();
    });
}

// The cursor is hidden with a clear tint while the strip slides open. When the slide ends, the
// label gives way to the field with its placeholder and a visible cursor.
void HVSearchFileViewController::viewDidAppear(bool animated)
{
    HVBaseViewController::viewDidAppear(animated);
    if (searchBar)
        searchBar->setTintColor(ui::Color::clear());
    setConstraints(true);
    std::weak_ptr<HVSearchFileViewController> weakSelf = sharedAs<HVSearchFileViewController>();
    auto root = view();
    ui::Animation::animate(kAnimationDuration, [root] { root->layoutIfNeeded(); },
        [weakSelf](bool) {
            auto page = weakSelf.lock();
            // If Cancle began during the opening slide, the label stays shown and the field stays
            // hidden for the closing slide.
            if (!page || page->m_closing)
                return;
            if (page->searchLabel)
                page->searchLabel->setHidden(true);
            if (page->searchBar) {
                page->searchBar->setHidden(false);
                page->searchBar->setPlaceholder(localized("Search"));
                page->searchBar->setTintColor(ui::Color::rgb(0, 122.0 / 255, 1));
            }
        });
}

void HVSearchFileViewController::viewDidDisappear(bool animated)
{
    // Both observations end before the base class sees the page go.
    m_cancelObservation = {};
    m_sessionExpiredObservation = {};
    HVBaseViewController::viewDidDisappear(animated);
}

// Sets all six constants to one state at once; a constraint that was never built is skipped.
void HVSearchFileViewController::setConstraints(bool opened)
{
    const ConstraintValues& values = opened ? kOpened : kClosed;
    const std::pair<std::shared_ptr<ui::LayoutConstraint>, double> settings[] = {
        { topImage_top_constraint, values.topImageTop },
        { tableImage_bottom_constraint, values.tableImageBottom },
        { searchView_top_constraint, values.searchViewTop },
        { canclebutton_right_constraint, values.cancelRight },
        { fieldbackimage_right_constraint, values.fieldBackRight },
        { moveicon_center_constraint, values.moveIconCenter },
    };
    for (const auto& [constraint, value] : settings) {
        if (constraint)
            constraint->setConstant(value);
    }
}

void HVSearchFileViewController::Cancle()
{
    // A second request while the page slides away changes nothing.
    if (m_closing)
        return;
    m_closing = true;
    // Clears the field and hides the cursor, so the strip looks as it did before opening while it
    // slides back.
    m_cancelObservation = {};
    if (searchBar) {
        searchBar->setPlaceholder(std::string());
        searchBar->setText(std::string());
        searchBar->setTintColor(ui::Color::clear());
    }
    if (searchLabel)
        searchLabel->setHidden(false);
    setConstraints(false);
    auto self = sharedAs<HVSearchFileViewController>();
    auto root = view();
    // The completion holds the page strongly, so it lives until dismissPage has run.
    ui::Animation::animate(kAnimationDuration, [root] { root->layoutIfNeeded(); }, [self](bool) { self->dismissPage(); });
}

void HVSearchFileViewController::dismissPage()
{
    // The keyboard goes first, so it does not stay up over the list beneath.
    hideKeyboard();
    // The page sits in the navigation controller that was presented; that one is dismissed.
    std::shared_ptr<ui::ViewController> target = sharedAs<ui::ViewController>();
    // Climbs to the outermost parent. If that parent was not presented, nothing is dismissed.
    while (auto parent = target->parentViewController())
        target = parent;
    if (target->presentingViewController())
        target->dismissViewController(false);
}

// History is one stored dictionary with "userid" and "items". It counts only while that id matches
// the signed-in user, so after a change of user the list reads as empty until the new user's first
// query replaces it. Items that are not text are skipped.
std::vector<std::string> HVSearchFileViewController::Searchitems()
{
    const kit::Value stored = kit::UserDefaults::standard().object(kHistoryKey);
    const kit::Dict* history = stored.dict();
    const kit::Text user = HVLoginModel::shardStance()->usedId();
    if (!history || !user || history->get("userid").optionalText() != user)
        return {};
    std::vector<std::string> items;
    for (const auto& item : history->get("items").arrayOrEmpty()) {
        if (const std::string* text = item.text())
            items.push_back(*text);
    }
    return items;
}

// Moves the query to the front and drops any earlier copy: ["b", "a"] with "a" becomes ["a", "b"].
// The whole list is stored again under the current user's id; only the number shown is capped, not
// the number stored.
void HVSearchFileViewController::addSearchItem(const std::string& query)
{
    auto items = Searchitems();
    items.erase(std::remove(items.begin(), items.end(), query), items.end());
    items.insert(items.begin(), query);
    kit::Array stored;
    for (const auto& item : items)
        stored.append(kit::Value(item));
    auto& defaults = kit::UserDefaults::standard();
    defaults.setObject(kHistoryKey,
        kit::Value(kit::Dict { { "userid", kit::Value(HVLoginModel::shardStance()->usedId()) }, { "items", kit::Value(std::move(stored)) } }));
    defaults.synchronize();
}

// Removes the whole stored history, drops the footer and shows the table image in place of the
// table.
void HVSearchFileViewController::ClearHistoryButton_Click()
{
    auto& defaults = kit::UserDefaults::standard();
    defaults.removeObject(kHistoryKey);
    defaults.synchronize();
    isRight = true;
    if (SearchTable)
        SearchTable->setTableFooterView(nullptr);
    emptyRows();
    VisibleView(Visible::TableImageView);
}

void HVSearchFileViewController::emptyRows()
{
    dataArray->removeAll();
    // The table never goes on showing rows the array no longer holds.
    if (SearchTable)
        SearchTable->reloadData();
}

void HVSearchFileViewController::hideKeyboard()
{
    if (searchBar)
        searchBar->resignFirstResponder();
}

// Shows the chosen view and hides the other three; a view that was never built is skipped.
void HVSearchFileViewController::VisibleView(Visible which)
{
    const std::pair<std::shared_ptr<ui::View>, Visible> views[] = {
        { SearchTable, Visible::SearchTable },
        { tableImageView, Visible::TableImageView },
        { noResultView, Visible::NoResultView },
        { searchProgressView, Visible::SearchProgressView },
    };
    for (const auto& [view, kind] : views) {
        if (view)
            view->setHidden(kind != which);
    }
}

// The rows are switched to result mode and emptied before the check, so an empty query leaves an
// empty table behind its alert. Only an empty text is refused: spaces alone are saved and sent.
std::optional<bool> HVSearchFileViewController::textFieldShouldReturn(ui::TextField& field)
{
    isRight = false;
    emptyRows();
    const std::string query = field.text();
    if (query.empty()) {
        showMessage(localized("Search can not be empty, enter"));
        return true;
    }
    hideKeyboard();
    addSearchItem(query);
    reloMyTableWithValue(query);
    return true;
}

// The field's clear button returns the rows to history mode and empties them.
std::optional<bool> HVSearchFileViewController::textFieldShouldClear(ui::TextField&)
{
    isRight = true;
    emptyRows();
    return true;
}

// Keeps typed text left-aligned both while editing and after.
bool HVSearchFileViewController::textFieldDidBeginEditing(ui::TextField& field)
{
    field.setTextAlignment(ui::TextAlignment::Left);
    return true;
}

bool HVSearchFileViewController::textFieldDidEndEditing(ui::TextField& field)
{
    field.setTextAlignment(ui::TextAlignment::Left);
    return true;
}

// Shows the spinner, drops the footer and empties the rows, then sends the query. The answer
// arrives at selfInitreponse through the selector named in the call.
void HVSearchFileViewController::reloMyTableWithValue(const std::string& query)
{
    VisibleView(Visible::SearchProgressView);
    if (searchprogressbar)
        searchprogressbar->startAnimating();
    if (SearchTable)
        SearchTable->setTableFooterView(nullptr);
    emptyRows();

    // No answer comes once the session has expired: the page stops waiting then.
    std::weak_ptr<HVSearchFileViewController> weakSelf = sharedAs<HVSearchFileViewController>();
    // Each query replaces the previous expiry observation, so only one is held at a time.
    m_sessionExpiredObservation = kit::NotificationCenter::defaultCenter().addObserver(kSessionExpired, [weakSelf](const kit::Notification&) {
        if (auto page = weakSelf.lock())
            page->stopWaiting();
    });

    // Path type, path and from are sent only when set, and prefix_neid only when it is not empty.
    // The query itself goes under "content", beside a "name" key whose value is the text "name".
    kit::Dict params;
    auto put = [&params](std::string_view key, const kit::Text& value) {
        if (value)
            params.set(key, kit::Value(*value));
    };
    put("pathtype", pathType);
    put("path", path);
    put("from", from);
    if (prefix_neid && !prefix_neid->empty())
        params.set("prefix_neid", kit::Value(*prefix_neid));
    params.set("name", kit::Value("name"));
    params.set("content", kit::Value(query));
    HVUIApplication::shardStance()->onAction("Search:", kit::Value(std::move(params)), shared_from_this(), kit::Text("selfInitreponse:"));
}

// Ends a wait that will get no answer; the table image shows, not the history.
void HVSearchFileViewController::stopWaiting()
{
    m_sessionExpiredObservation = {};
    if (searchprogressbar)
        searchprogressbar->stopAnimating();
    VisibleView(Visible::TableImageView);
}

// Any answer ends the expiry observation first. A "noNetWork" text ends the wait; a server error
// shows its message; an entry list goes on to responseDta.
void HVSearchFileViewController::selfInitreponse(const kit::Value& answer)
{
    m_sessionExpiredObservation = {};
    if (answer.textOr() == "noNetWork") {
        // Nothing more comes for this query: the page waits for another.
        stopWaiting();
        return;
    }
    if (searchprogressbar)
        searchprogressbar->stopAnimating();
    auto reply = answer.objectAs<EntryResponse>();
    if (!reply)
        return;
    if (reply->errorInfo) {
        showMessage(reply->errorInfo->message());
        return;
    }
    responseDta(reply);
}

// Appends one record per non-null entry to the rows that reloMyTableWithValue emptied, and shows
// the no-result view when the list is missing or empty.
void HVSearchFileViewController::responseDta(const std::shared_ptr<EntryResponse>& reply)
{
    // Each link in the chain may be null; a break anywhere counts as no results.
    const auto* children = reply && reply->entry && reply->entry->entryArray ? &*reply->entry->entryArray : nullptr;
    const bool found = children && !children->empty();
    VisibleView(found ? Visible::SearchTable : Visible::NoResultView);
    if (found) {
        for (const auto& child : *children) {
            if (child)
                dataArray->append(kit::Value(recordFromEntry(*child)));
        }
    }
    // From here on, rows draw as file records, not history.
    isRight = false;
    if (SearchTable)
        SearchTable->reloadData();
}

// Replaces the 'T' with a space and cuts the time at '+'. For example, "DDTHH:MM+ZZ" becomes "DD
// HH:MM". Text with no 'T' comes back unchanged, and an offset without '+' stays on the time.
std::string HVSearchFileViewController::displayTime(const std::string& serverTime)
{
    const std::size_t t = serverTime.find('T');
    if (t == std::string::npos)
        return serverTime;
    std::string time = serverTime.substr(t + 1);
    if (const std::size_t plus = time.find('+'); plus != std::string::npos)
        time.resize(plus);
    return serverTime.substr(0, t) + " " + time;
}

long long HVSearchFileViewController::tableViewNumberOfRowsInSection(ui::TableView&, long long)
{
    return static_cast<long long>(dataArray->count());
}

// A row index outside dataArray reads as an empty value. History mode draws a plain row with the
// query text. Result mode reuses or loads a move-file row and falls back to a plain row if loading
// fails.
std::shared_ptr<ui::TableViewCell> HVSearchFileViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    const auto count = static_cast<long long>(dataArray->count());
    const kit::Value item = path.row >= 0 && path.row < count ? dataArray->objectAt(static_cast<std::size_t>(path.row)) : kit::Value();
    if (isRight) {
        auto cell = table.dequeueReusableCellWithIdentifier(kHistoryReuseIdentifier);
        if (!cell)
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kHistoryReuseIdentifier);
        cell->textLabel()->setText(item.textOr());
        auto separator = std::dynamic_pointer_cast<ui::ImageView>(cell->contentView()->viewWithTag(kSeparatorTag));
        if (!separator) {
            // The line sits at y 55, spans the screen's full width and is one point high.
            separator = ui::ImageView::create(Rect(0, 55, ui::Screen::main().bounds().width(), 1));
            separator->setTag(kSeparatorTag);
            separator->setImage(ui::Image::named("set_file_line.png"));
            cell->contentView()->addSubview(separator);
        }
        // No line is drawn under the last row.
        separator->setHidden(path.row == count - 1);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<HVMoveFileTableViewCell>(table.dequeueReusableCellWithIdentifier(HVMoveFileTableViewCell::kReuseIdentifier));
    if (!cell)
        cell = std::dynamic_pointer_cast<HVMoveFileTableViewCell>(ui::LayoutFactory::loadLastView(HVMoveFileTableViewCell::kNibName));
    if (!cell)
        return ui::TableViewCell::create(ui::TableViewCellStyle::Default, HVMoveFileTableViewCell::kReuseIdentifier);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    auto record = item.objectAs<HVFileListModel>();
    if (!record)
        return cell;
    if (cell->dataLable)
        cell->dataLable->setText(displayTime(record->createTime().value_or("")));
    if (cell->fileSizeLable) {
        // Folders show no size.
        cell->fileSizeLable->setHidden(record->isDir());
        cell->fileSizeLable->setText(record->isDir() ? std::string() : record->fileSize().value_or(""));
    }
    if (cell->nameLable)
        cell->nameLable->setText(lastPathComponent(record->fileName().value_or("")));
    if (cell->iconImage)
        cell->iconImage->setImage(ui::Image::named(record->fileIcon().value_or("")));
    // The share mark shows only when the record has a delivery code.
    if (cell->shareCodeImage)
        cell->shareCodeImage->setHidden(record->delivery_code().value_or("").empty());
    return cell;
}

// The keyboard always goes, and a row index outside dataArray does nothing more.
bool HVSearchFileViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, kit::IndexPath path)
{
    hideKeyboard();
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= dataArray->count())
        return true;
    const kit::Value item = dataArray->objectAt(static_cast<std::size_t>(path.row));
    if (isRight) {
        // A query chosen from the history runs again without moving in the history.
        const std::string query = item.textOr();
        if (searchBar)
            searchBar->setText(query);
        reloMyTableWithValue(query);
        // This runs after reloMyTableWithValue has emptied the rows, so the table stays empty in
        // result mode until the answer arrives.
        isRight = false;
        if (SearchTable)
            SearchTable->reloadData();
        return true;
    }
    auto record = item.objectAs<HVFileListModel>();
    if (!record)
        return true;
    // The parent receives the chosen record and every current result. Choosing a folder closes the
    // page; choosing a file leaves it open.
    CallParentViewControllerFunction(kit::Dict { { "model", kit::Value(record) }, { "array", kit::Value(dataArray->array()) } });
    if (record->isDir())
        dismissPage();
    return true;
}

// Any scroll of the table hides the keyboard.
bool HVSearchFileViewController::scrollViewDidScroll(ui::ScrollView&)
{
    hideKeyboard();
    return true;
}

// Must run before the page or a result row is loaded by name, since both layouts and the
// controller class are found through these registrations.
void HVRegisterSearchPage()
{
    ui::LayoutFactory::registerLayout(HVSearchFileViewController::kNibName, buildPage);
    ui::LayoutFactory::registerLayout(HVMoveFileTableViewCell::kNibName, buildRow);
    ui::registerControllerClass<HVSearchFileViewController>("HVSearchFileViewController");
}
