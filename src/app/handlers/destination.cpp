// The destination picker's handlers: opening and walking it, and the copy, move or upload it
// chooses the folder for.

#include "app/handlers/destination.h"

#include <memory>
#include <string>
#include <vector>

#include "api/hv_net_work.h"
#include "api/records/error_info.h"
#include "api/records/http_response.h"
#include "app/handlers/common_list_support.h"
#include "app/handlers/hv_screen_opening.h"
#include "app/handlers/support.h"
#include "app/life/app_seams.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/models/hv_config_info_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "core/record/hv_util_file_lists.h"
#include "core/settings/hv_config.h"
#include "core/widgets/hv_alert_view.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/view_controller.h"

namespace {

using HVCommonHandlers::toast;
using HVCommonHandlers::toastText;

constexpr const char* kPickerClass = "CopyMoveViewController";
// These three server messages are matched word for word against a reply's error text; a matching
// text is then used as its own localization key, so the user sees its localized form rather than
// the raw server wording.
constexpr const char* kQuotaMessage
    = "There is insufficient quota for this user, can not complete this operation! Contract Administrator please.";
constexpr const char* kSamePathMessage = "The target and source is the same path, please select another target path";
constexpr const char* kTargetExistsMessage = "Target file exists";

using Page = std::shared_ptr<kit::ui::ViewController>;

// The page a request came from, or null when objectAs finds no view controller under
// "ViewController".
Page pageOf(const kit::Dict& params)
{
    return params.get("ViewController").objectAs<kit::ui::ViewController>();
}

std::shared_ptr<HVFileListModel> recordOf(const kit::Value& value)
{
    return value.objectAs<HVFileListModel>();
}

// The folder and the name with one "/" between them.
std::string joinPath(const std::string& folder, const std::string& name)
{
    // e.g. "/docs/" or "/docs" with "a.txt" both give "/docs/a.txt"; an empty folder gives
    // "/a.txt".
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Unlike writeFailed, a listing looks only at the error object and never at the status code.
bool listingFailed(const std::shared_ptr<EntryResponse>& reply)
{
    return !reply || reply->errorInfo;
}

kit::Text messageOf(const std::shared_ptr<HttpResponse>& reply)
{
    // With no reply or no error object the result is nullopt, which the toast helpers then show as
    // it is.
    return reply && reply->errorInfo ? reply->errorInfo->message() : std::nullopt;
}

std::int64_t actionTypeOf(const Page& page)
{
    // Read back through the page's actionType selector; a missing page reads as 0.
    return page ? kit::intValue(page->perform("actionType")) : 0;
}

// Lists the folder for a page: every entry when an image is to be picked, else its sub-folders.
void listFolder(std::int64_t actionType, const std::shared_ptr<HVFileListModel>& folder,
    HVNetWork::Completion<EntryResponse> result)
{
    auto facade = HVNetWork::shardstance();
    if (actionType == HVCopyMoveTypeSelect)
        facade->metaAllFile(folder, std::move(result));
    else
        facade->metaFolderwithFileModel(folder, std::move(result));
}

// Hands a listing to its page: the folder's record with its children, then a redraw.
HVNetWork::Completion<EntryResponse> fillPage(const Page& page)
{
    // The page is held weakly, so a page popped or dismissed before the listing answers is neither
    // kept alive nor updated, while a failure toast is still shown.
    std::weak_ptr<kit::ui::ViewController> weakPage = page;
    return [weakPage](std::shared_ptr<EntryResponse> reply) {
        if (listingFailed(reply)) {
            toastText(messageOf(reply));
            return;
        }
        auto target = weakPage.lock();
        if (!target)
            return;
        // The listing's entry replaces the page's folder record before reloadTableView redraws
        // from it.
        target->perform("setFileListModel:", kit::Value(HVFileListModel::convertEntryToFileListModel(reply->entry)));
        target->perform("reloadTableView");
    };
}

kit::Array arrayOf(const HVFileListModels& records)
{
    kit::Array values;
    for (const auto& record : records)
        values.append(kit::Value(record));
    return values;
}

kit::Array textArray(const std::vector<std::string>& texts)
{
    kit::Array values;
    for (const auto& text : texts)
        values.append(kit::Value(text));
    return values;
}

Page copyMoveVC(std::int64_t type, const HVFileListModels& sources, const std::shared_ptr<HVFileListModel>& destination,
    bool isHome, bool canBrowse)
{
    // makeScreen may give null, and then no picker page is presented or pushed.
    auto page = HVScreenOpening::makeScreen(kPickerClass, kPickerClass);
    if (!page)
        return nullptr;
    // All five properties are set before the page is handed back, so whoever presents or pushes it
    // gets a fully configured page.
    page->perform("setActionType:", kit::Value(type));
    page->perform("setSourceModels:", kit::Value(arrayOf(sources)));
    page->perform("setFileListModel:", kit::Value(destination));
    page->perform("setIsHome:", kit::Value(isHome));
    page->perform("setCanBrowse:", kit::Value(canBrowse));
    return page;
}

void presentCopyMoveVC(std::int64_t type, const HVFileListModels& sources, const std::shared_ptr<HVFileListModel>& destination,
    bool isHome, bool canBrowse)
{
    // The form sheet first closes the shared popover.
    if (auto page = copyMoveVC(type, sources, destination, isHome, canBrowse))
        HVScreenOpening::present(page, HVScreenOpening::Presentation::FormSheetInNavigation, {});
}

void openOnSpaces(std::int64_t type, const kit::Dict& params)
{
    // Copy, move and image select all start at the spaces' home page with isHome and canBrowse
    // true; which home record is used depends on whether the user is an admin.
    presentCopyMoveVC(type, HVCommonHandlers::recordsOf(params.get("sourceFileModels")),
        HVFileListModel::homePageModel(HVNetWork::shardstance()->isAdmin()), true, true);
}

void goUpload(const kit::Dict& params)
{
    // With canBrowse the user picks the folder starting from home, as for copy and move; otherwise
    // the target folder is fixed.
    if (kit::boolValue(params.get("canBrowse"))) {
        openOnSpaces(HVCopyMoveTypeUpload, params);
        return;
    }
    // The file came back from another application: it goes into the folder it came from.
    auto destination = recordOf(params.get("destinationFileModel"));
    if (!destination)
        return;
    // The record names the file itself, so removing its last component, e.g. "/docs/a.txt" to
    // "/docs", turns it into the parent folder; the caller's shared record is changed in place.
    destination->setFileName(HVPath::deletingLastPathComponent(destination->fileName().value_or("")));
    auto sources = HVCommonHandlers::recordsOf(params.get("sourceFileModels"));
    // The picker opens only after that parent folder is listed, on the listing's own record, with
    // both isHome and canBrowse false.
    HVNetWork::shardstance()->metaFolderwithFileModel(destination, [sources](std::shared_ptr<EntryResponse> reply) {
        if (listingFailed(reply)) {
            toastText(messageOf(reply));
            return;
        }
        presentCopyMoveVC(HVCopyMoveTypeUpload, sources, HVFileListModel::convertEntryToFileListModel(reply->entry), false, false);
    });
}

void dismissPicker(const Page& page, std::function<void()> then = {})
{
    // With a null page, as when a weak page has already gone, nothing is dismissed and `then`
    // never runs, so any toast it would show is skipped.
    if (page)
        page->dismissViewController(true, std::move(then));
}

void pickImage(const Page& page, const std::shared_ptr<HVFileListModel>& image)
{
    // An installed selectImageForNote seam takes the image; without one, action 4002 receives it
    // under "model". The picker closes either way.
    if (auto& seam = HVAppSeams::shared().selectImageForNote)
        seam(image);
    else
        HVUIApplication::shardStance()->onAction(4002, kit::Dict { { "model", kit::Value(image) } });
    dismissPicker(page);
}

void showNextFileList(const kit::Dict& params)
{
    auto page = pageOf(params);
    auto chosen = recordOf(params.get("destinationFileModel"));
    if (!page || !chosen)
        return;
    // The first page's rows are the spaces' roots, which are not marked as folders.
    if (chosen->isDir() || kit::boolValue(page->perform("isHome"))) {
        // The navigation controller is read before the next page is built; when there is none, the
        // built page is simply dropped.
        auto navigation = page->navigationController();
        const std::int64_t type = actionTypeOf(page);
        auto next = copyMoveVC(type, HVCommonHandlers::recordsOf(params.get("sourceFileModels")), chosen, false,
            kit::boolValue(page->perform("canBrowse")));
        if (!next || !navigation)
            return;
        // The page lists its folder as it appears: one listing per tap.
        navigation->pushViewController(next, true);
        return;
    }
    // A tapped file that is not a folder matters only when it is an image, whatever the action
    // type; any other file is ignored.
    if (HVUnity::isImageType(chosen->fileName()))
        pickImage(page, chosen);
}

void backToLast(const kit::Dict& params)
{
    if (auto navigation = HVHandlers::navigationControllerOf(params.get("ViewController")))
        navigation->popViewController(true);
}

void reMetadateCopyMove(const kit::Dict& params)
{
    auto page = pageOf(params);
    auto folder = recordOf(params.get("HVFileListModel"));
    if (!page || !folder)
        return;
    // Here the action type comes from the parameters, whereas showNextFileList reads it from the
    // page.
    listFolder(kit::intValue(params.get("actionType")), folder, fillPage(page));
}

void newFolderWith(const kit::Dict& params)
{
    auto page = pageOf(params);
    if (!page)
        return;
    auto folder = recordOf(page->perform("fileListModel"));
    kit::Dict dialogParams { { "fileListModel", kit::Value(folder) },
        { "fileName", kit::Value(folder ? folder->fileName() : std::nullopt) }, { "folderType", 1 } };
    std::weak_ptr<kit::ui::ViewController> weakPage = page;
    HVUIApplication::shardStance()->onAction("AlertFolderDialog_Block:", kit::Value(dialogParams),
        std::string("HVFileDialogViewController"), std::string("HVFileDialogView"), page,
        [weakPage](const kit::Value& answer) {
            auto dialog = answer["ViewController"].objectAs<kit::ui::ViewController>();
            const std::string button = answer["ButtonType"].textOr();
            if (button == "OK" && answer["FolderActionCode"].textOr() == "NewFolder") {
                const kit::Value created = answer["FileListModel"];
                // The picker is locked only once the dialog has gone, so a picker closed in the
                // meantime is skipped; its own sourceModels carry over, so the next page keeps the
                // same sources.
                auto then = [weakPage, created] {
                    auto picker = weakPage.lock();
                    if (!picker)
                        return;
                    showNextFileList(kit::Dict { { "ViewController", kit::Value(picker) },
                        { "sourceFileModels", picker->perform("sourceModels") }, { "destinationFileModel", created } });
                };
                if (dialog)
                    dialog->dismissViewController(true, then);
                else
                    then();
            } else if (button == "Cancle" && dialog) {
                dialog->dismissViewController(true);
            }
        });
}

struct Batch {
    // The sources split into the text arrays the batch requests take; copy sends all six, while
    // move leaves out revisions.
    kit::Array pathTypes, paths, froms, prefixNeids, revisions, neids;
};

Batch splitSources(const HVFileListModels& sources)
{
    Batch batch;
    // The callback's arrays are copied into the batch, and the batch is returned once
    // analysisFileModels has returned, so only what the callback filled by then is sent.
    HVUtil::analysisFileModels(sources,
        [&](const std::vector<std::string>& pathTypes, const std::vector<std::string>& fileNames,
            const std::vector<std::string>& froms, const std::vector<std::string>& prefixNeids,
            const std::vector<std::string>& fileVersions, const std::vector<std::string>& neids) {
            batch.pathTypes = textArray(pathTypes);
            batch.paths = textArray(fileNames);
            batch.froms = textArray(froms);
            batch.prefixNeids = textArray(prefixNeids);
            batch.revisions = textArray(fileVersions);
            batch.neids = textArray(neids);
        });
    return batch;
}

void doCopy(const kit::Dict& params)
{
    auto page = pageOf(params);
    auto destination = recordOf(params.get("destinationFileModel"));
    HVFileListModels sources = HVCommonHandlers::recordsOf(params.get("sourceFileModels"));
    // A missing destination or no source records sends no request and gives no feedback.
    if (!destination || sources.empty())
        return;
    Batch batch = splitSources(sources);
    std::weak_ptr<kit::ui::ViewController> weakPage = page;
    // Unlike the move, the copy shows no waiting alert while it runs.
    HVNetWork::shardstance()->batchCopyWithSrcPathType(kit::Value(batch.pathTypes), kit::Value(batch.paths),
        kit::Value(batch.froms), kit::Value(batch.neids), kit::Value(batch.prefixNeids), kit::Value(batch.revisions),
        kit::Value(destination->pathType()), kit::Value(destination->fileName()), kit::Value(destination->from()),
        kit::Value(destination->prefix_neid()), [weakPage](std::shared_ptr<BatchResponse> reply) {
            if (HVCommonHandlers::writeFailed(reply)) {
                const kit::Text message = messageOf(reply);
                // Only the exact quota text goes through localization; any other failure text is
                // shown as the server sent it.
                if (message == kit::Text(kQuotaMessage))
                    toast(kQuotaMessage);
                else
                    toastText(message);
                return; // the picker stays, so another folder can be chosen
            }
            // The success toast appears only after the picker has closed, and it does not appear
            // at all if the page is already gone.
            dismissPicker(weakPage.lock(), [] { toast("Copy Success"); });
        });
}

bool asksConfirmation(const std::shared_ptr<HttpResponse>& reply)
{
    if (!reply)
        return false;
    // A request to confirm is a 412 found in the error object's state or in the status code; a 412
    // status without an error object does not count.
    if (reply->errorInfo && reply->errorInfo->state() == kit::Text("412"))
        return true;
    return reply->errorInfo && reply->status_code == kit::Text("412");
}

struct MoveRequest {
    Batch batch;
    // Shared so that the confirmation alert and every repeated request use the same batch and
    // destination after doMove has returned.
    std::shared_ptr<HVFileListModel> destination;
};

// The move, with the server's confirmation step: a shared item is moved only once the user
// has said so, and a second confirmation request asks again.
void batchMove(const std::shared_ptr<MoveRequest>& move, bool ignoreShare, std::function<void(std::shared_ptr<BatchResponse>)> result)
{
    const auto& b = move->batch;
    const auto& d = move->destination;
    HVNetWork::shardstance()->batchMoveWithUrlsPathType(kit::Value(b.pathTypes), kit::Value(b.paths), kit::Value(b.froms),
        kit::Value(b.neids), kit::Value(b.prefixNeids), kit::Value(d->pathType()), kit::Value(d->fileName()),
        kit::Value(d->from()), kit::Value(d->prefix_neid()), kit::Value(d->neid()), ignoreShare,
        [move, result](std::shared_ptr<BatchResponse> reply) {
            // Any reply that is not a confirmation request goes straight to the caller.
            if (!asksConfirmation(reply)) {
                result(reply);
                return;
            }
            // Button index 1 repeats the move with ignoreShare true; any other index hands the 412
            // reply on, which doMove reads as the user declining.
            HVAlertView::showWithTitle("prompt", messageOf(reply), "cancel", "determine",
                [move, result, reply](std::int32_t button) {
                    if (button == 1)
                        batchMove(move, true, result);
                    else
                        result(reply);
                });
        });
}

// Lists the folder that held the moved records, when the list in front shows it.
void reloadFileList(const std::shared_ptr<HVFileListModel>& record)
{
    // The request asks for the first page of the record's parent folder, ordered as the
    // configuration says, and it is run through action 2001.
    auto config = HVConfig::getInfoFromXMLConfig();
    kit::Dict request;
    request.set("pathtype", kit::Value(record->pathType()));
    request.set("pageindex", kit::Value("1"));
    // e.g. for "/docs/a.txt" the parent path is "/docs/".
    request.set("parentpath", kit::Value(HVPath::deletingLastPathComponent(record->fileName().value_or("")) + "/"));
    request.set("orderby", kit::Value(config ? config->listOrderBy() : std::nullopt));
    // Without a configuration, orderby is null and sortby is "desc".
    request.set("sortby", kit::Value(config && config->sortAsc() ? "asc" : "desc"));
    request.set("prefix_neid", kit::Value(record->prefix_neid()));
    request.set("source", kit::Value("source"));
    request.set("from", kit::Value(record->from()));
    HVUIApplication::shardStance()->onAction(2001, request);
}

void doMove(const kit::Dict& params)
{
    auto page = pageOf(params);
    auto destination = recordOf(params.get("destinationFileModel"));
    HVFileListModels sources = HVCommonHandlers::recordsOf(params.get("sourceFileModels"));
    if (!destination || sources.empty())
        return;
    // The alert is shared into the callback, so it and its expiry observer live until the move has
    // answered, even through the confirmation step.
    auto waiting = std::make_shared<HVCommonHandlers::WaitingAlert>();
    auto move = std::make_shared<MoveRequest>(MoveRequest { splitSources(sources), destination });
    std::weak_ptr<kit::ui::ViewController> weakPage = page;
    // The folder relisted after the move is decided by the first source alone.
    auto first = sources.front();
    batchMove(move, false, [waiting, weakPage, first](std::shared_ptr<BatchResponse> reply) {
        waiting->dismiss();
        // Once batchMove has answered, a 412 here can only mean the user cancelled the
        // confirmation, so the picker closes without a toast.
        if (asksConfirmation(reply)) {
            // The user chose not to go on.
            dismissPicker(weakPage.lock());
            return;
        }
        // The three known messages are shown localized by using their text as the key; every other
        // message is shown as sent. A known match also guarantees the text is present before it is
        // read.
        if (HVCommonHandlers::writeFailed(reply)) {
            const kit::Text message = messageOf(reply);
            bool known = false;
            for (const char* key : { kSamePathMessage, kQuotaMessage, kTargetExistsMessage })
                known = known || message == kit::Text(key);
            if (known)
                toast(*message);
            else
                toastText(message);
            return;
        }
        // A successful reply can still list failed items; only the first item's message is shown,
        // and a null first entry leaves the toast with no text.
        kit::Text failedItem;
        if (reply->errorInfos && !reply->errorInfos->empty() && reply->errorInfos->front())
            failedItem = reply->errorInfos->front()->message();
        const bool someFailed = reply->errorInfos && !reply->errorInfos->empty();
        dismissPicker(weakPage.lock(), [someFailed, failedItem] {
            if (someFailed)
                toastText(failedItem);
            else
                toast("Move succeeded");
        });
        // The relist starts right away and does not wait for the picker to close.
        reloadFileList(first);
    });
}

void doUpload(const kit::Dict& params)
{
    auto page = pageOf(params);
    auto destination = recordOf(params.get("destinationFileModel"));
    HVFileListModels sources = HVCommonHandlers::recordsOf(params.get("sourceFileModels"));
    if (!destination || sources.empty())
        return;
    auto source = sources.front();
    // e.g. destination "/docs" and source "/local/a.jpg" give "/docs/a.jpg"; only the first source
    // is uploaded and the others are ignored.
    const std::string target = joinPath(destination->fileName().value_or(""), HVPath::lastPathComponent(source->fileName().value_or("")));
    // The destination record is reused as the upload's record and changed in place: it takes the
    // source's local path and the upload state, and it becomes a file. Action 1950 then gets it
    // under "model".
    destination->setFilePath(source->filePath());
    destination->setFileState(HVFileStateUpload);
    destination->setIsDir(false);
    // The transfer list sets the task id when the engine took the upload.
    destination->setFileTaskId(std::nullopt);
    HVUIApplication::shardStance()->onAction(1950, kit::Dict { { "path", target }, { "model", kit::Value(destination) }, { "type", "1" } });
    dismissPicker(page, [destination] {
        // The add runs on the main queue ahead of this; only a queued transfer is reported as one.
        kit::dispatch::main().async([destination] {
            // An empty task id counts as not queued, so the network error toast is shown.
            if (destination->fileTaskId() && !destination->fileTaskId()->empty())
                toast("It has been added to the transfer list");
            else
                toast("Network Error");
        });
    });
}

}

// Codes 2501, 2502 and 3501 open the picker for copy, move and image select, and 2508 opens it for
// upload; the remaining codes are the steps taken inside the picker.
void HVRegisterDestinationHandlers()
{
    auto app = HVUIApplication::shardStance();
    app->setActionHandler(2501, [](const kit::Dict& params) { openOnSpaces(HVCopyMoveTypeCopy, params); });
    app->setActionHandler(2502, [](const kit::Dict& params) { openOnSpaces(HVCopyMoveTypeMove, params); });
    app->setActionHandler(3501, [](const kit::Dict& params) { openOnSpaces(HVCopyMoveTypeSelect, params); });
    app->setActionHandler(2508, goUpload);
    app->setActionHandler(2503, newFolderWith);
    app->setActionHandler(2504, showNextFileList);
    app->setActionHandler(2505, backToLast);
    app->setActionHandler(2506, doCopy);
    app->setActionHandler(2507, doMove);
    app->setActionHandler(2509, doUpload);
    app->setActionHandler(2510, reMetadateCopyMove);
}
