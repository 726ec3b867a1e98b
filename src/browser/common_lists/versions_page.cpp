/*
 * Lists the stored versions of one file and lets the user restore, download or preview any of
 * them. After create hands the page its file, viewDidLoad builds the operation table, a hidden
 * spinner and a header with the file's name, then calls loadData. loadData asks the server for the
 * revision list and turns each revision into a file record with versionRecord. It puts the rows
 * newest first, marks the first as current and reloads the table. setCurrentVersion asks the
 * server to restore a version, shows the outcome in an alert and then runs loadData again, so the
 * current mark follows the server.
 */
#include "browser/common_lists/versions_page.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_net_work.h"
#include "api/records/error_info.h"
#include "api/records/http_response.h"
#include "api/records/server_records.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_model_properties.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "core/record/hv_privilege.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/color.h"
#include "kit/ui/label.h"
#include "kit/ui/screen.h"

using kit::Rect;

namespace {

constexpr std::int32_t kDeleteBit = 64;

// Gives a number only for a version text made solely of digits, e.g. "12" -> 12, while "", "v2" or
// "1.2" give nullopt. The 18-digit cap keeps every accepted value below the long long limit of
// about 9.2e18, so std::stoll can neither overflow nor throw.
std::optional<long long> versionNumber(const std::shared_ptr<HVFileListModel>& record)
{
    const std::string text = record->version().value_or("");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
        return std::nullopt;
    return std::stoll(text);
}

// The first row is marked as the current version, so the rows go newest first whichever way
// the server orders its list; without version numbers the reply's order is reversed.
void newestFirst(std::vector<std::shared_ptr<HVFileListModel>>& versions)
{
    // A single version without a number leaves the whole list in the order loadData built it.
    const bool numbered = std::all_of(versions.begin(), versions.end(), [](const auto& v) { return versionNumber(v).has_value(); });
    if (!numbered)
        return;
    // Compares numbers rather than text, so "3", "10", "7" end up as 10, 7, 3 and not 7, 3, 10.
    // Because the sort is stable, equal numbers keep their relative order.
    std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return *versionNumber(a) > *versionNumber(b); });
}

}

// Builds the page through the kit factory and then hands it the file whose versions it lists.
std::shared_ptr<HVRevisionsViewController> HVRevisionsViewController::create(const std::shared_ptr<HVFileListModel>& file)
{
    auto page = kit::ui::makeController<HVRevisionsViewController>();
    page->initWithFileModel(file);
    return page;
}

// Drops the session-expiry observation that setCurrentVersion may still hold, and detaches the
// table from its superview.
HVRevisionsViewController::~HVRevisionsViewController()
{
    m_expiry.remove();
    if (tableView)
        tableView->removeFromSuperview();
    tableView = nullptr;
}

// Exposes three methods by selector name, chained to the base controller's table and built once.
// Each entry unwraps its argument as a HVFileListModel and returns an empty value.
const kit::SelectorTable& HVRevisionsViewController::selectors() const
{
    using Self = HVRevisionsViewController;
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        {
            { "initWithFileModel:", [](kit::Object& self, const kit::Value& file) {
                 static_cast<Self&>(self).initWithFileModel(file.objectAs<HVFileListModel>());
                 return kit::Value();
             } },
            { "setCurrentVersion:", [](kit::Object& self, const kit::Value& version) {
                 static_cast<Self&>(self).setCurrentVersion(version.objectAs<HVFileListModel>());
                 return kit::Value();
             } },
            { "loadData", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).loadData();
                 return kit::Value();
             } },
        });
    return table;
}

void HVRevisionsViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    setHidesBottomBarWhenPushed(true);
    setTitle(HVUnity::getLocalizedString("historic version"));
    // The spinner sits at x 112 and is roughly centred vertically. For a 668-point screen its y is
    // (668 - 100) / 2 - 50 = 234.
    const Rect screen = kit::ui::Screen::main().bounds();
    Rect frame = view()->bounds();
    frame.size.width = 324;
    tableView = HVOperationTableView::create(frame);
    tableView->setData(dataSource);
    tableView->setOperationTableViewDelegate(std::static_pointer_cast<HVOperationTableViewDelegate>(sharedAs<HVRevisionsViewController>()));
    view()->addSubview(tableView);
    indicatorView = kit::ui::ActivityIndicator::create(kit::ui::ActivityIndicator::Style::Gray, Rect(112, (screen.height() - 100) / 2 - 50, 100, 100));
    indicatorView->setHidden(true);
    tableView->addSubview(indicatorView);
    loadData();
    auto header = kit::ui::View::create(Rect(0, 0, screen.width(), 30));
    header->setBackgroundColor(kit::ui::Color::grey(242.0 / 255.0));
    auto name = kit::ui::Label::create(Rect(20, 0, screen.width(), 30));
    // Without a parent file the header label is left empty.
    name->setText(HVPath::lastPathComponent(parentModel ? parentModel->fileName().value_or("") : std::string()));
    header->addSubview(name);
    tableView->setTableHeaderView(header);
}

// Revision fields fill the new record, while pathType, from, prefix_neid and neid come from the
// listed file. Later actions on the record therefore address the same file. The revision's path is
// used for both the name and the path.
std::shared_ptr<HVFileListModel> HVRevisionsViewController::versionRecord(const Revision& revision, const HVFileListModel& file)
{
    auto record = HVFileListModel::create();
    record->setTeam_id(hv_model::toText(revision.teamId));
    const kit::Text path = hv_model::toText(revision.path);
    record->setFileName(path);
    record->setFilePath(path);
    // A version is never deleted on its own.
    record->setAccess_mode(HVPrivilege::accessModeStringWithAccessMode(file.access_mode(), kDeleteBit));
    record->setFileSize(hv_model::toText(revision.bytes));
    record->setFilehash(hv_model::toText(revision.fileHash));
    record->setFileVersion(hv_model::toText(revision.rev));
    record->setRev_index(kit::intValue(revision.rev_index));
    record->setCreateTime(hv_model::toText(revision.modified));
    record->setPathType(file.pathType());
    record->setFrom(file.from());
    record->setPrefix_neid(file.prefix_neid());
    record->setNeid(file.neid());
    record->setDelivery_code(hv_model::toText(revision.deliveryCode));
    record->setIs_bookmark(hv_model::toText(revision.is_bookmark));
    record->setBookmarkId(hv_model::toText(revision.bookmarkId));
    record->setIsDir(kit::boolValue(revision.isDir));
    record->setIs_Shared(kit::boolValue(revision.isShared));
    record->setVersion(hv_model::toText(revision.version));
    record->setUser(hv_model::toText(revision.user));
    record->setOp(hv_model::toText(revision.op));
    return record;
}

void HVRevisionsViewController::loadData()
{
    // Clears the old rows first, so a page without a parent file shows an empty list.
    dataSource->array() = kit::Array();
    if (!parentModel)
        return;
    // Counts the listings still waiting for a reply; the reply handler decrements it.
    ++listingsInFlight;
    std::weak_ptr<HVRevisionsViewController> weakSelf = sharedAs<HVRevisionsViewController>();
    auto file = parentModel;
    HVNetWork::shardstance()->revisionList(kit::Value(file->fileName()), kit::Value(file->pathType()), kit::Value(file->from()),
        kit::Value(file->prefix_neid()), [weakSelf, file](std::shared_ptr<RevisionResponse> reply) {
            // A page that has been released in the meantime ignores the reply.
            auto self = weakSelf.lock();
            if (!self)
                return;
            --self->listingsInFlight;
            std::vector<std::shared_ptr<HVFileListModel>> versions;
            if (reply && reply->revisions) {
                for (const auto& revision : *reply->revisions) {
                    if (revision)
                        versions.insert(versions.begin(), versionRecord(*revision, *file));
                }
            }
            newestFirst(versions);
            kit::Array records;
            for (const auto& version : versions)
                records.append(kit::Value(version));
            // The newest row is flagged as the current version.
            if (!records.empty()) {
                if (auto current = records[std::size_t { 0 }].objectAs<HVFileListModel>())
                    current->setIsCurrentVersion(true);
            }
            self->dataSource->array() = std::move(records);
            if (self->tableView)
                self->tableView->reloadData();
        });
}

void HVRevisionsViewController::startloading(bool loading)
{
    // Does nothing until viewDidLoad has created the spinner.
    if (!indicatorView)
        return;
    indicatorView->setHidden(!loading);
    if (loading)
        indicatorView->startAnimating();
    else
        indicatorView->stopAnimating();
}

void HVRevisionsViewController::setCurrentVersion(const std::shared_ptr<HVFileListModel>& version)
{
    // A null version is ignored before any spinner or request starts.
    if (!version)
        return;
    startloading(true);
    if (tableView)
        tableView->cancelEditing();
    std::weak_ptr<HVRevisionsViewController> weakSelf = sharedAs<HVRevisionsViewController>();
    // While the restore is pending, a session-expired notification stops the spinner on the main
    // queue. This keeps the spinner from running on if the session ends before a reply arrives.
    m_expiry = kit::NotificationCenter::defaultCenter().addObserver(HVNewSeverApi::kNotificationSessionExpired, [weakSelf](const kit::Notification&) {
        kit::dispatch::main().async([weakSelf] {
            if (auto self = weakSelf.lock())
                self->startloading(false);
        });
    });
    HVNetWork::shardstance()->restore(kit::Value(version->filePath()), kit::Value(version->pathType()), kit::Value(version->from()),
        kit::Value(version->prefix_neid()), kit::Value(version->fileVersion()), [weakSelf](std::shared_ptr<EntryResponse> reply) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // The reply ends the expiry watch before the alert is chosen.
            self->m_expiry.remove();
            self->startloading(false);
            // Status 200 counts as success. Otherwise the server's own error message is shown when
            // there is one, and the generic network error when there is not.
            if (reply && kit::intValue(kit::Value(reply->status_code)) == 200)
                HVUnity::showAlertView(HVUnity::getLocalizedString("It has been set to the current version"));
            else if (reply && reply->errorInfo)
                HVUnity::showAlertView(HVUnity::getLocalizedString(reply->errorInfo->message().value_or("")));
            else
                HVUnity::showAlertView(HVUnity::getLocalizedString("Network Error"));
            // The list reloads whatever the outcome, so the current-version mark matches the
            // server.
            self->loadData();
        });
}

void HVRevisionsViewController::operationTableViewSelected(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    if (!cell || !cell->model())
        return;
    // The preview gets the tapped record as both the preview and the current model, along with
    // every row of the list.
    kit::Dict params { { "kDetailPreviewModel", kit::Value(cell->model()) }, { "kDetailPreviewImageModels", kit::Value(dataSource->array()) },
        { "currentModel", kit::Value(cell->model()) } };
    // The parent file is passed only when the page has one.
    if (parentModel)
        params.set("parentModel", kit::Value(parentModel));
    HVUIApplication::shardStance()->onAction(2061, params);
}

bool HVRevisionsViewController::clickDownload(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    if (!cell || !cell->model())
        return true;
    auto record = cell->model();
    // The record is marked for download before it is handed on with an empty path and type "0".
    record->setFileState(HVFileStateDownload);
    HVUIApplication::shardStance()->onAction(1951, kit::Dict { { "path", "" }, { "model", kit::Value(record) }, { "type", "0" } });
    HVUnity::showAlertView(HVUnity::getLocalizedString("It has been added to the transfer list"));
    if (tableView)
        tableView->cancelEditing();
    // Returns true in every case, even for a cell without a record.
    return true;
}

bool HVRevisionsViewController::clickSetCurrentVersion(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    if (!cell || !cell->model())
        return true;
    // Restoring goes through the application's action dispatch with the record, not straight to
    // setCurrentVersion.
    HVUIApplication::shardStance()->onAction(2004, kit::Dict { { "model", kit::Value(cell->model()) } });
    return true;
}

void HVRegisterVersionsPage()
{
    // Registers the class under its own name so that it can be created by name.
    kit::ui::registerControllerClass<HVRevisionsViewController>("HVRevisionsViewController");
}
