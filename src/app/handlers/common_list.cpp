// The common lists (recently seen, favourites, offline), favourites on the server, and deletes.

#include "app/handlers/common_list.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/hv_net_work.h"
#include "api/network_tools.h"
#include "api/records/error_info.h"
#include "api/records/http_response.h"
#include "api/records/server_records.h"
#include "app/handlers/common_list_support.h"
#include "app/handlers/support.h"
#include "app/life/app_seams.h"
#include "core/models/hv_model_properties.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_privilege.h"
#include "core/widgets/hv_alert_view.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/text_values.h"
#include "kit/net/operation.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/view_controller.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_my_collect_table_operation.h"
#include "store/hv_offline_table_operation.h"
#include "store/hv_recent_saw_table_operation.h"

namespace {

using HVCommonHandlers::toast;

// Sent as "Type" with the recently-seen check's notification.
constexpr std::int64_t kRecentSawType = 2;

std::shared_ptr<kit::Object> commonViewController()
{
    // Looked up by class and selector name on each call. It can be null, so callers test it.
    return hvSharedInstance("HVCommonViewController", "commonViewControllerInstance");
}

// The master column shows the common-lists pane.
void showCommonView()
{
    // masterViewController is weak; if it is gone, nothing is shown.
    if (auto master = HVUIApplication::shardStance()->masterViewController.lock())
        master->perform("showActionViewByIndex:", kit::Value(1));
}

kit::Dict allRowsRequest()
{
    // Asks a table operation for all of its rows.
    return kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueAll } };
}

kit::Dict singleRowRequest(const std::shared_ptr<HVFileListModel>& record)
{
    // Asks for the one row matching the record, with the record itself passed as the params.
    return kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, kit::Value(record) } };
}

kit::Array rowsOrEmpty(std::optional<kit::Array> rows)
{
    // A failed query gives an empty array, so callers need no test.
    return rows ? std::move(*rows) : kit::Array();
}

void answerBlock(const kit::Dict& request, const kit::Value& answer)
{
    // The answer is dropped when the request carries no HVActionCallbackBox.
    if (auto box = request.get("callbackBlock").objectAs<HVActionCallbackBox>())
        box->call(answer);
}

std::shared_ptr<ErrorInfo> errorObject(const kit::Error& error)
{
    return ErrorInfo::errorInfoWithTransportError(error);
}

// --- Recently seen: the online check -------------------------------------------------------------

// Walks the rows one at a time: the next row's requests start when the previous row's have
// answered. The records are the ones the pane shows, so each answer shows at once.
class RecentCheck final : public std::enable_shared_from_this<RecentCheck> {
public:
    // Must be made by make_shared: each callback captures shared_from_this, so the check lives
    // until the last row's chain has ended.
    explicit RecentCheck(HVFileListModels rows) : m_rows(std::move(rows)) { }

    void checkData(std::size_t index)
    {
        // Past the last row the walk ends. An empty list therefore goes straight to finish.
        if (index >= m_rows.size()) {
            finish();
            return;
        }
        auto record = m_rows[index];
        auto self = shared_from_this();
        HVNetWork::shardstance()->isFileDeleted(kit::Value(record->fileName()), kit::Value(record->pathType()),
            kit::Value(record->from()), kit::Value(record->prefix_neid()),
            [self, record, index](bool deleted, std::shared_ptr<EntryResponse> reply) {
                // A deleted file is marked and its table row removed. Its version check is skipped
                // and the walk moves to the next row.
                if (deleted) {
                    record->setIsDeleted(true);
                    HVRecentSawTableOperation::shardRecentSawTable()->deleteData(singleRowRequest(record));
                    self->checkData(index + 1);
                    return;
                }
                // Only a good reply updates the delivery code. On a failed reply the record keeps
                // its old values but still gets its version check.
                if (reply && !reply->errorInfo && reply->entry) {
                    record->setDelivery_code(hv_model::toText(reply->entry->deliveryCode));
                    record->setIsDeleted(false);
                }
                self->checkVersion(record, index);
            });
    }

private:
    void checkVersion(const std::shared_ptr<HVFileListModel>& record, std::size_t index)
    {
        auto self = shared_from_this();
        HVNetWork::shardstance()->revisionList(kit::Value(record->fileName()), kit::Value(record->pathType()),
            kit::Value(record->from()), kit::Value(record->prefix_neid()),
            [self, record, index](std::shared_ptr<RevisionResponse> reply) {
                // The list's last revision gives fileVersion. An empty or failed list leaves the
                // record and its table row as they were.
                if (reply && !reply->errorInfo && reply->revisions && !reply->revisions->empty() && reply->revisions->back()) {
                    record->setFileVersion(hv_model::toText(reply->revisions->back()->rev));
                    HVRecentSawTableOperation::shardRecentSawTable()->updateData(singleRowRequest(record));
                }
                // Moves on after every answer, good or bad.
                self->checkData(index + 1);
            });
    }

    static void finish()
    {
        // Re-reads the whole table, so rows removed during the check are no longer in the posted
        // data.
        kit::Array rows = rowsOrEmpty(HVRecentSawTableOperation::shardRecentSawTable()->queryData(allRowsRequest()));
        kit::NotificationCenter::defaultCenter().post(kHVCheckDataNotification,
            kit::Value(kit::Dict { { "Type", kRecentSawType }, { "Data", kit::Value(std::move(rows)) } }));
    }

    HVFileListModels m_rows;
};

void showRecentSawView(const kit::Dict&)
{
    showCommonView();
    kit::Array rows = rowsOrEmpty(HVRecentSawTableOperation::shardRecentSawTable()->queryData(allRowsRequest()));
    // The check goes on asynchronously, also for an empty list: the rows are shown first.
    auto check = std::make_shared<RecentCheck>(HVCommonHandlers::recordsOf(kit::Value(rows)));
    // Runs on the main queue after this handler returns, so the controller gets its rows before
    // any request starts.
    kit::dispatch::main().async([check] { check->checkData(0); });
    if (auto controller = commonViewController())
        controller->perform("showRecentSawView:", kit::Value(kit::Dict { { "TableViewData", kit::Value(std::move(rows)) } }));
}

void showOffLine(const kit::Dict&)
{
    showCommonView();
    // The offline list comes from the local table alone, with no server check.
    kit::Array rows = rowsOrEmpty(HVOffLineTableOperation::shardOffLineTable()->queryData(allRowsRequest()));
    if (auto controller = commonViewController())
        controller->perform("showOffLineView:", kit::Value(kit::Dict { { "TableViewData", kit::Value(std::move(rows)) } }));
}

// --- Favourites list ------------------------------------------------------------------------------

std::shared_ptr<HVFileListModel> recordFromBookmark(const kit::Value& item)
{
    auto record = HVFileListModel::create();
    // Without a "snapshot", every snapshot field reads from an empty dictionary, and the path
    // falls back to the item's "title".
    const kit::Dict* snapshot = item["snapshot"].dict();
    const kit::Dict none;
    const kit::Dict& s = snapshot ? *snapshot : none;
    // The same text serves as both path and file name.
    const kit::Text path = hv_model::toText(snapshot ? s["path"] : item["title"]);
    record->setFilePath(path);
    record->setFileName(path);
    record->setFileSize(hv_model::toText(s["bytes"]));
    record->setUserId(hv_model::toText(item["uid"]));
    record->setTeam_id(hv_model::toText(s["is_team"]));
    record->setIsDir(kit::boolValue(s["is_dir"]));
    record->setCreateTime(hv_model::toText(item["ctime"]));
    record->setFileVersion(hv_model::toText(s["rev"]));
    record->setAccess_mode(hv_model::toText(s["access_mode"]));
    record->setFilehash(hv_model::toText(s["hash"]));
    record->setPathType(hv_model::toText(s["path_type"]));
    record->setFrom(hv_model::toText(s["from"]));
    record->setPrefix_neid(hv_model::toText(s["prefix_neid"]));
    record->setNeid(hv_model::toText(item["neid"]));
    record->setFileId(record->getGuid());
    record->setDelivery_code(hv_model::toText(s["delivery_code"]));
    record->setBookmarkId(hv_model::toText(item["id"]));
    record->setDir_type(s["dir_type"]);
    record->setIs_bookmark(hv_model::toText(s["is_bookmark"]));
    record->setIs_Shared(kit::boolValue(s["is_shared"]));
    return record;
}

void showMyCollectView(const kit::Dict& params)
{
    showCommonView();
    // The controller is captured with the request, so the answer goes to the pane that asked even
    // if the shared instance changes.
    kit::Dict request = params;
    request.set("controller", kit::Value(commonViewController()));
    NetworkTools::shareNetworkTools()->getBookMarkList(request,
        [request](kit::net::Operation&, const kit::Value& body) {
            kit::Array records;
            for (const auto& item : body["content"].arrayOrEmpty())
                records.append(kit::Value(recordFromBookmark(item)));
            kit::Dict data { { "TableViewData", kit::Value(std::move(records)) } };
            // Echoes the requested page index and the server's total, so the pane can page.
            data.set("currentPageIndex", request.get("index"));
            data.set("totalDataCount", body["total_size"]);
            if (auto controller = request.get("controller").object())
                controller->perform("showMyCollectView:", kit::Value(std::move(data)));
        },
        // The list keeps its rows; it is told, so that it may ask for the page again.
        [request](kit::net::Operation*, const kit::Error& error) {
            kit::Log::info("The favourites list failed: " + error.message);
            if (auto controller = request.get("controller").object())
                controller->perform("myCollectViewFailed:", kit::Value());
        });
}

// --- Adding and removing favourites ---------------------------------------------------------------

using Completion = std::function<void(const std::optional<kit::Error>& error)>;

void setUpCollection(const std::shared_ptr<HVFileListModel>& record, Completion completion)
{
    // An item already bookmarked completes at once with no error and sends no request.
    if (kit::boolValue(kit::Value(record->is_bookmark()))) {
        completion(std::nullopt);
        return;
    }
    auto tools = NetworkTools::shareNetworkTools();
    // Held in a shared_ptr so the success and failure callbacks share one completion.
    auto done = std::make_shared<Completion>(std::move(completion));
    auto fail = [done](kit::net::Operation*, const kit::Error& error) { (*done)(error); };
    tools->getMetadataPath(record->fileName(), kit::Value(record->pathType()), kit::Value(record->from()),
        kit::Value(record->neid()), false, kit::Value(), kit::Value(), false, true, kit::Value(), kit::Value(), kit::Value(),
        kit::Value(record->prefix_neid()),
        [tools, record, done, fail](kit::net::Operation&, const kit::Value& body) {
            // The bookmark's snapshot is the item's metadata without its child listing.
            kit::Dict snapshot = body.dictOrEmpty();
            snapshot.remove("content");
            tools->creatBookmark(
                snapshot, record, [done](kit::net::Operation&, const kit::Value&) { (*done)(std::nullopt); }, fail);
        },
        fail);
}

void addMyCollects(const kit::Dict& params)
{
    HVFileListModels records = HVCommonHandlers::recordsOf(params.get("FileListModels"));
    if (records.empty())
        return;
    struct Group {
        HVCommonHandlers::WaitingAlert alert;
        std::size_t pending { 0 };
        bool success { true };
    };
    // pending starts at the record count, and the completion that takes it to zero shows the
    // toast. For example, with three records and one failure, the toast reads "Favorite Failed".
    auto group = std::make_shared<Group>();
    group->pending = records.size();
    for (const auto& record : records) {
        setUpCollection(record, [group](const std::optional<kit::Error>& error) {
            // One failure marks the whole group as failed.
            if (error)
                group->success = false;
            if (--group->pending > 0)
                return;
            // Every request has answered: one toast for the whole group.
            kit::dispatch::main().async([group] {
                group->alert.dismiss();
                toast(group->success ? "Bookmarked" : "Favorite Failed");
                kit::NotificationCenter::defaultCenter().post(kHVCollectRefreshNotification);
            });
        });
    }
}

bool isBookmarked(const std::shared_ptr<HVFileListModel>& record)
{
    // The text "1" that addMyCollect stores reads as 1 here.
    return kit::intValue(kit::Value(record->is_bookmark())) != 0;
}

void deleteCollects(const kit::Dict& params)
{
    auto box = params.get("callbackBlock").objectAs<HVActionCallbackBox>();
    auto reply = [box](kit::Value resp, kit::Value error) {
        if (box)
            box->call(kit::Value(kit::Dict { { "resp", std::move(resp) }, { "error", std::move(error) }, { "result", kit::Value::null() } }));
    };
    // The ids of bookmarked records are joined with commas; ids 7 and 9 give "7,9". A record
    // without an id adds an empty segment.
    std::string ids;
    for (const auto& record : HVCommonHandlers::recordsOf(params.get("FileListModels"))) {
        if (!isBookmarked(record))
            continue;
        if (!ids.empty())
            ids += ",";
        ids += record->bookmarkId().value_or("");
    }
    // With nothing to delete, the callback gets null resp and null error, and no request is sent.
    if (ids.empty()) {
        reply(kit::Value::null(), kit::Value::null());
        return;
    }
    NetworkTools::shareNetworkTools()->deleteBookmark(
        kit::Value(ids),
        [reply](kit::net::Operation&, const kit::Value& body) { reply(body.isAbsent() ? kit::Value::null() : body, kit::Value::null()); },
        [reply](kit::net::Operation*, const kit::Error& error) { reply(kit::Value::null(), kit::Value(errorObject(error))); });
}

// The server's bookmark goes first; the local row follows only once the server has removed it,
// so that a failure leaves both as they were and the caller is told so.
void deleteCollect(const kit::Dict& request)
{
    auto record = request.get("params").objectAs<HVFileListModel>();
    // Without a record, the caller gets false and no request is sent.
    if (!record) {
        answerBlock(request, kit::Value(false));
        return;
    }
    NetworkTools::shareNetworkTools()->deleteBookmark(
        kit::Value(record->bookmarkId()),
        [request, record](kit::net::Operation&, const kit::Value&) {
            // removed is the local table's answer, so it can be false even after the server has
            // removed the bookmark.
            const bool removed = HVMyCollectTableOperation::shardmyCollectTable()->deleteData(singleRowRequest(record));
            kit::NotificationCenter::defaultCenter().post(kHVCollectRefreshNotification);
            toast("Cancelled collection");
            answerBlock(request, kit::Value(removed));
        },
        [request](kit::net::Operation*, const kit::Error&) {
            toast("Favorite Failed");
            answerBlock(request, kit::Value(false));
        });
}

void addMyCollect(const kit::Dict& request)
{
    auto record = request.get("params").objectAs<HVFileListModel>();
    // A null record still goes to the request; its answer is then turned into the -1 error below.
    NetworkTools::shareNetworkTools()->createBookMarkWithFileModel(
        record, [request, record](const kit::Value& bookmarkId, const std::optional<kit::Error>& error) {
            if (error || !record) {
                answerBlock(request, kit::Value(errorObject(error.value_or(kit::Error { -1, "fileModel is nil" }))));
                return;
            }
            // Stored as the text "1", which isBookmarked reads as set.
            record->setIs_bookmark(std::string("1"));
            record->setBookmarkId(hv_model::toText(bookmarkId));
            answerBlock(request, kit::Value(record));
        });
}

void hasNoCollects(const kit::Dict& request)
{
    // The table's answer for the given records goes back as a bool.
    const bool none = HVMyCollectTableOperation::shardmyCollectTable()->hasNoCollectModels(HVCommonHandlers::recordsOf(request.get("params")));
    answerBlock(request, kit::Value(none));
}

void addRecentSaws(const kit::Dict& params)
{
    HVFileListModels records = HVCommonHandlers::recordsOf(params.get("FileListModels"));
    if (records.empty())
        return;
    auto table = HVRecentSawTableOperation::shardRecentSawTable();
    // Only the first record is stored; any others are ignored.
    const kit::Dict request = singleRowRequest(records.front());
    auto found = table->queryData(request);
    // Updates the row if it exists, otherwise inserts it, so a file has one recently-seen row.
    if (found && !found->empty())
        table->updateData(request);
    else
        table->insertData(request);
}

void mutableSelect(const kit::Dict& params)
{
    if (auto pane = hvSharedInstance("HVCommonView", "commonViewInstance"))
        pane->perform("mutableSelect:", kit::Value(params));
}

// --- Deleting -------------------------------------------------------------------------------------

void showMessage(const kit::Text& message)
{
    kit::ui::AlertView::create("Message", message, {}, "determine")->show();
}

// Declared ahead because the two wrappers come first and the 412 answer below calls it again.
void deleteItems(const kit::Dict& request, bool many);

void deleteFolder(const kit::Dict& request)
{
    deleteItems(request, false);
}

void deleteManyFolder(const kit::Dict& request)
{
    deleteItems(request, true);
}

void deleteItems(const kit::Dict& request, bool many)
{
    const kit::Dict& params = request.get("params").dictOrEmpty();
    // "share" is set to true only by the confirmed resend below.
    const bool ignoreShare = kit::boolValue(params.get("share"));
    HVFileListModels records;
    // Several: only the selected rows of "array". One: the "model" record.
    if (many) {
        for (const auto& record : HVCommonHandlers::recordsOf(params.get("array"))) {
            if (record->isSelected())
                records.push_back(record);
        }
    } else if (auto model = params.get("model").objectAs<HVFileListModel>()) {
        records.push_back(model);
    }
    // One record without delete privilege stops the whole delete before any request and shows one
    // alert.
    for (const auto& record : records) {
        if (!HVPrivilege::canDelete(static_cast<std::int32_t>(kit::intValue(kit::Value(record->access_mode()))))) {
            kit::ui::AlertView::create("Message", std::string("You do not have permission to delete"), {}, "determine")->show();
            return;
        }
    }
    // Five parallel arrays, with one index per record in the same order.
    kit::Array pathTypes, paths, froms, neids, prefixNeids;
    for (const auto& record : records) {
        pathTypes.append(kit::Value(record->pathType()));
        paths.append(kit::Value(record->fileName()));
        froms.append(kit::Value(record->from()));
        neids.append(kit::Value(record->neid()));
        prefixNeids.append(kit::Value(record->prefix_neid()));
    }
    auto facade = HVNetWork::shardstance();
    // With no connection, the delete returns without answering the caller.
    if (!facade->isConnectionAvailable())
        return;
    // Checked after the connection test. An empty single delete logs a warning, while an empty
    // multiple delete ends silently.
    if (records.empty()) {
        if (!many)
            kit::Log::warning("A delete without a record deletes nothing");
        return;
    }
    facade->batchDeletePathType(kit::Value(std::move(pathTypes)), kit::Value(std::move(paths)), kit::Value(std::move(froms)),
        kit::Value(std::move(neids)), kit::Value(std::move(prefixNeids)), ignoreShare,
        [request, many, params](std::shared_ptr<BatchResponse> reply) {
            // A shared item: the server asks before the delete ends the sharing.
            if (reply && reply->status_code == kit::Text("412")) {
                const kit::Text message = reply->errorInfo ? reply->errorInfo->message() : std::nullopt;
                HVAlertView::showWithTitle("Message", message, "cancel", "determine", [request, many, params](std::int32_t button) {
                    // Button 1 sends the same request again with "share" true. Going back through
                    // deleteItems repeats the selection and privilege checks, so rows deselected
                    // in the meantime drop out. Cancel answers false only for a multiple delete.
                    if (button == 1) {
                        kit::Dict again = request;
                        kit::Dict confirmed = many ? kit::Dict { { "array", params.get("array") }, { "share", true } }
                                                   : kit::Dict { { "model", params.get("model") }, { "share", true } };
                        again.set("params", kit::Value(std::move(confirmed)));
                        deleteItems(again, many);
                    } else if (many) {
                        HVHandlers::answerCallbackScreen(request, kit::Dict { { "result", false } });
                    }
                });
                return;
            }
            // Success answers the calling screen with true.
            if (!HVCommonHandlers::writeFailed(reply)) {
                HVHandlers::answerCallbackScreen(request, kit::Dict { { "result", true } });
                return;
            }
            HVHandlers::answerCallbackScreen(request, kit::Dict { { "result", false } });
            // A failure answers false and then shows the server's message, or no text when there
            // is none.
            showMessage(reply && reply->errorInfo ? reply->errorInfo->message() : std::nullopt);
        });
}

}

void HVRegisterCommonListHandlers()
{
    // Numbered actions and named selectors are registered on the same application tables.
    auto app = HVUIApplication::shardStance();
    app->setActionHandler(2101, showRecentSawView);
    app->setActionHandler(2102, showMyCollectView);
    app->setActionHandler(2103, showOffLine);
    app->setActionHandler(2111, mutableSelect);
    app->setActionHandler(2112, addRecentSaws);
    app->setActionHandler(2113, addMyCollects);
    app->setActionHandler(2114, deleteCollects);
    app->setNamedActionHandler("deleteFolder:", deleteFolder);
    app->setNamedActionHandler("deleteManyFolder:", deleteManyFolder);
    app->setNamedActionHandler("addMyCollect:", addMyCollect);
    app->setNamedActionHandler("deleteCollect:", deleteCollect);
    app->setNamedActionHandler("hasNoCollects:", hasNoCollects);
}
