// Listing a folder page by page, the pushed-entry lookup, opening a space and the versions page.

#include <memory>
#include <string>

#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "api/records/server_records.h"
#include "app/handlers/file_list.h"
#include "app/handlers/hv_screen_opening.h"
#include "app/handlers/support.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/view_controller.h"

namespace {

// Items per page. Page n asks for offset (n - 1) × 20; for example, page 3 gives offset 40.
constexpr int kPageSize = 20;
// A "parentpath" equal to this text means the request locates one entry to open rather than
// listing a folder.
constexpr const char* kForPush = "for push";

// A conditional request (one with "source") goes out only for the folder of the list in front.
bool canRefreshFileList(const kit::Dict& params)
{
    // Requests without "source" always go out.
    if (!params.contains("source"))
        return true;
    std::string front;
    // With no list in front, or no current folder, the front folder compares as the normalised
    // empty path.
    if (auto list = HVUIApplication::shardStance()->fileListViewController.lock()) {
        if (auto folder = list->perform("currentFolderModel").objectAs<HVFileListModel>())
            front = folder->fileName().value_or("");
    }
    // Both paths go through HVPath::normalisedPath before comparing, so differences that it
    // removes do not block the refresh.
    return HVPath::normalisedPath(front) == HVPath::normalisedPath(params.get("parentpath").textOr());
}

void updateUI(const std::shared_ptr<EntryResponse>& reply, const std::shared_ptr<kit::Object>& list)
{
    // A list that is gone drops the reply; error replies are passed on to reloadData: as they
    // came.
    if (list)
        list->perform("reloadData:", kit::Value(reply));
}

void pushToDir(const std::shared_ptr<EntryResponse>& reply, const std::shared_ptr<kit::Object>& list)
{
    // The list builds its side-bar request from the entry, so a failed lookup opens nothing.
    if (!reply || reply->errorInfo || !reply->entry || reply->entry->path.isNothing()) {
        kit::Log::warning("The pushed entry was not found; nothing is opened");
        return;
    }
    // The flag and the found entry travel as one array, in the order of the selector's keywords.
    HVHandlers::performWithArguments(list, "pushToDir:pushToEntry:", kit::Array { kit::Value(true), kit::Value(reply->entry) });
}

void requestFileList(const kit::Dict& params)
{
    // An empty dictionary carries no path or type and is ignored.
    if (params.empty())
        return;
    auto app = HVUIApplication::shardStance();
    const kit::Value& pathType = params.get("pathtype");
    const kit::Value& parentPath = params.get("parentpath");
    // Without a page number (or with one below 1) the first page is meant; an offset of -20
    // would ask the server for nothing sensible.
    int page = params.contains("pageindex") ? kit::intValue(params.get("pageindex")) : 1;
    if (page < 1)
        page = 1;
    // A list named in the request wins over the controller's current list, so a page request from
    // a list not in front still reaches that list.
    std::shared_ptr<kit::Object> target = params.get("filelistviewcontroller").object();
    if (!target)
        target = app->fileListViewController.lock();

    // The conditional check runs after the target is chosen but before any request, so a refused
    // request leaves every list untouched.
    if (!canRefreshFileList(params))
        return;

    const std::string offset = std::to_string(page * kPageSize - kPageSize);
    // The callbacks keep only a weak reference, so a list closed before the reply arrives is not
    // kept alive and receives nothing.
    std::weak_ptr<kit::Object> list = target;
    auto facade = HVNetWork::shardstance();
    if (parentPath.textOr() == kForPush) {
        // For a push lookup the path argument is the marker itself and the entry's "neid" goes
        // along; the reply opens that entry instead of reloading the list.
        facade->metaDatawithPathType(pathType, kit::Value(kForPush), params.get("neid"), params.get("from"),
            params.get("prefix_neid"), true, kit::Value(""), false, true, kPageSize, kit::Value(offset),
            params.get("sortby"), params.get("orderby"),
            [list](std::shared_ptr<EntryResponse> reply) { pushToDir(reply, list.lock()); });
        return;
    }
    facade->metaDatawithPathType(pathType, parentPath, false, kit::Value(""), params.get("from"), params.get("prefix_neid"),
        false, true, kPageSize, kit::Value(offset), params.get("sortby"), params.get("orderby"),
        [list, page](std::shared_ptr<EntryResponse> reply) {
            auto receiver = list.lock();
            if (!receiver)
                return;
            // The page index is set before reloadData: so the list already holds the page when it
            // takes the rows in.
            receiver->perform("setCurrentPageIndex:", kit::Value(page));
            updateUI(reply, receiver);
        });
}

void showIndexFileList(const kit::Dict& params)
{
    if (params.empty())
        return;
    auto app = HVUIApplication::shardStance();
    const int index = kit::intValue(params.get("index"));
    // A missing "isPush" means no automatic push.
    const bool isPush = params.contains("isPush") && kit::boolValue(params.get("isPush"));
    if (auto master = app->masterViewController.lock())
        master->perform("showActionViewByIndex:", kit::Value(0));
    if (auto list = app->fileListViewController.lock()) {
        list->perform("setIsAutoPush:", kit::Value(isPush));
        // The push flag and final entry are set before showFileIndex: so that call sees them.
        list->perform("setPushFinalEntry:", params.get("pushEntry"));
        list->perform("showFileIndex:", kit::Value(index));
    }
}

void showHistoryVesion(const kit::Dict& params)
{
    // "viewController" may hold a navigation controller or a screen inside one.
    auto navigation = HVHandlers::navigationControllerOf(params.get("viewController"));
    auto page = HVScreenOpening::makeScreen("HVRevisionsViewController");
    // Nothing is shown when the revisions screen is not registered or the caller sits in no
    // navigation controller.
    if (!page || !navigation)
        return;
    page->perform("initWithFileModel:", params.get("model"));
    navigation->pushViewController(page, true);
}

void setHistoryCurrentVersion(const kit::Dict& params)
{
    auto list = HVUIApplication::shardStance()->fileListViewController.lock();
    auto navigation = list ? list->navigationController() : nullptr;
    if (!navigation)
        return;
    // Only the first revisions screen on the stack gets the version; with none on the stack, the
    // call does nothing.
    for (const auto& screen : navigation->viewControllers()) {
        if (screen->className() == "HVRevisionsViewController") {
            screen->perform("setCurrentVersion:", params.get("model"));
            return;
        }
    }
}

}

namespace HVHandlers {

void registerListingHandlers()
{
    auto app = HVUIApplication::shardStance();
    // Listing actions 2001 to 2004, the folder page, the index jump, the versions page and the
    // current version, go through the handlers above.
    app->setActionHandler(2001, requestFileList);
    app->setActionHandler(2002, showIndexFileList);
    app->setActionHandler(2003, showHistoryVesion);
    app->setActionHandler(2004, setHistoryCurrentVersion);
}

}

void HVRegisterFileListHandlers()
{
    // All three groups register on the same controller; the preview and search handlers live in
    // their own files.
    HVHandlers::registerListingHandlers();
    HVHandlers::registerPreviewHandlers();
    HVHandlers::registerSearchHandlers();
}
