/*
 * Handles transfer actions: adding uploads and downloads, pause, resume and delete, and progress
 * changes. Adds go to the shared "HVTransformView" instance through one three-argument selector of
 * record, path and type, where uploads send 1 and downloads send their own type. Pause, resume and
 * delete go to whichever of two lists sent them. Progress goes to the transfer view and, for
 * preview and original-image tasks, to the detail pane; every update with a task is kept as the
 * current preview transfer task. HVRegisterEngineActions binds each handler to its action number.
 */
#include "app/handlers/hv_ui_application_engine.h"

#include <memory>
#include <string>

#include "app/life/app_seams.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/view_controller.h"
#include "store/hv_task_info.h"

namespace {

constexpr const char* kAddSelector = "addToTransformModel:withPath:userOperType:";

std::shared_ptr<kit::Object> transformView()
{
    // Looked up on every call and may be null, for example before the view exists; every caller
    // checks.
    return hvSharedInstance("HVTransformView", "transformViewInstance");
}

// The record and destination an add needs; nullopt (and a log line) when either is missing, as
// a transfer without them could only fail later, far from its cause.
std::optional<std::pair<std::shared_ptr<HVFileListModel>, std::string>> addRequest(const kit::Dict& params, const char* what)
{
    auto model = params["model"].objectAs<HVFileListModel>();
    const std::string* path = params["path"].text();
    if (!model || !path) {
        kit::Log::warning(kit::format("Ignored %@ without a record or a path", std::string(what)));
        return std::nullopt;
    }
    return std::make_pair(std::move(model), *path);
}

// Pause, resume and delete go to whichever list sent them.
void toSendingList(const kit::Dict& params, const char* selector)
{
    // The sender is named by params' "view"; only the two class names below are handled, and any
    // other sender is ignored.
    auto view = params["view"].object();
    if (!view)
        return;
    if (view->className() == "HVTransformView") {
        if (auto shared = transformView())
            shared->perform(selector, kit::Value(params));
    } else if (view->className() == "HVTransDownLoadViewController") {
        view->perform(selector, kit::Value(params));
    }
}

}

namespace HVUIApplicationEngine {

void transUpload(const kit::Dict& params)
{
    auto request = addRequest(params, "upload");
    if (!request)
        return;
    auto& [model, path] = *request;
    // Normalises to one leading slash: "docs/a" and "/docs/a" both become "/docs/a".
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    // The add runs later on the main queue, with its own copies of the record and path, unlike a
    // download, which is added on the calling thread.
    kit::dispatch::main().async([model = model, path = "/" + path] {
        if (auto view = transformView())
            view->perform(kAddSelector, kit::Value(kit::Array { kit::Value(model), kit::Value(path), kit::Value(1) }));
    });
}

void transDownload(const kit::Dict& params)
{
    int type = kit::intValue(params["type"]);
    // Only types 0 and 8 are added; any other type is dropped without a log line.
    if (type != 0 && type != 8)
        return;
    auto request = addRequest(params, "download");
    if (!request)
        return;
    if (auto view = transformView()) {
        // The path is prefixed with "/" as given, and the type is passed on as the third argument.
        view->perform(kAddSelector,
            kit::Value(kit::Array { kit::Value(request->first), kit::Value("/" + request->second), kit::Value(type) }));
    }
}

void transPanse(const kit::Dict& params)
{
    toSendingList(params, "transTaskPauseData:");
}

void transStart(const kit::Dict& params)
{
    toSendingList(params, "transTaskStartData:");
}

void transDeleate(const kit::Dict& params)
{
    toSendingList(params, "transTaskDeleateData:");
}

void transferChanged(const kit::Dict& params)
{
    // The transfer view hears every change, even one without a task record.
    if (auto view = transformView())
        view->perform("transChange:", kit::Value(params));
    auto task = params["HVTaskInfo"].objectAs<HVTaskInfo>();
    if (!task)
        return;
    auto controller = HVUIApplication::shardStance();
    if (auto detail = controller->detailViewController.lock()) {
        // Preview tasks and original-image tasks each get their own detail-pane selector; other
        // tasks do not reach the pane.
        if (task->direction == HVTransferDirectionPreview)
            detail->perform("previewDownloadProgressChanged:", kit::Value(params));
        else if (task->isOriginalImage)
            detail->perform("downloadOriginalImageProgressChanged:", kit::Value(params));
    }
    // Stored whether or not a detail pane exists.
    controller->currentPreviewTransferTask.set(kit::Value(task->copy()));
}

}

void HVRegisterEngineActions()
{
    auto controller = HVUIApplication::shardStance();
    controller->setActionHandler(1950, HVUIApplicationEngine::transUpload);
    controller->setActionHandler(1951, HVUIApplicationEngine::transDownload);
    controller->setActionHandler(1952, HVUIApplicationEngine::transPanse);
    controller->setActionHandler(1953, HVUIApplicationEngine::transStart);
    controller->setActionHandler(1954, HVUIApplicationEngine::transDeleate);
    controller->setActionHandler(2701, HVUIApplicationEngine::transferChanged);
}
