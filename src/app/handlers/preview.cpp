// Between the lists and the preview pane: what to preview and how, folder pages, opening in
// another application, new notes and texts, and the note-name dialog.

#include <memory>
#include <string>

#include "app/handlers/file_list.h"
#include "app/handlers/hv_screen_opening.h"
#include "app/handlers/support.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/view_controller.h"

namespace {

std::shared_ptr<kit::ui::ViewController> detailPane()
{
    // The controller holds the detail pane weakly; callers treat nullptr as no pane.
    return HVUIApplication::shardStance()->detailViewController.lock();
}

// The image previewer pages through the images of the list the request came from, starting at
// the requested one. A record that is not among them goes first, so that the image asked for
// is the one shown.
void showImages(const std::shared_ptr<kit::ui::ViewController>& pane, const std::shared_ptr<HVFileListModel>& model,
    const kit::Value& rows)
{
    // Example: rows [a.jpg, b.txt, c.png] with model c.png give images [a.jpg, c.png] and first 1.
    // A model d.jpg not among them gives [d.jpg, a.jpg, c.png] and first 0.
    kit::Array images;
    std::optional<std::size_t> first;
    for (const auto& row : rows.arrayOrEmpty()) {
        auto record = row.objectAs<HVFileListModel>();
        // Rows that are not records, or not images, are skipped, so the index counts images only.
        if (!record || !HVUnity::isImageType(record->fileName()))
            continue;
        // Only the first equal record fixes the index; a later duplicate stays in the list.
        if (!first && record->isEqual(*model))
            first = images.size();
        images.append(row);
    }
    if (!first) {
        images.insert(0, kit::Value(model));
        first = 0;
    }
    HVHandlers::performWithArguments(pane, "showImages:withFirstIndex:",
        kit::Array { kit::Value(std::move(images)), kit::Value(static_cast<std::int64_t>(*first)) });
}

void previewFile(const kit::Dict& params)
{
    auto model = params.get("kDetailPreviewModel").objectAs<HVFileListModel>();
    // Without a record there is nothing to decide the preview by, so the request is logged and
    // dropped.
    if (!model) {
        kit::Log::warning("A preview request without a record previews nothing");
        return;
    }
    // Folders are not previewed. They open as a screen pushed on the caller's navigation
    // controller: offline folders in the offline screen, the others in the collection list.
    if (model->isDir()) {
        auto navigation = HVHandlers::navigationControllerOf(params.get("nav"));
        const bool offline = model->fileState() == HVFileStateOffline;
        auto page = HVScreenOpening::makeScreen(offline ? "HVOffLineViewController" : "HVCollectFilelistViewController");
        if (!page || !navigation)
            return;
        // Each screen gets the initialiser it answers to, with the same record.
        page->perform(offline ? "initWithFileModel:" : "initWithFilelistModel:", kit::Value(model));
        navigation->pushViewController(page, true);
        return;
    }

    auto pane = detailPane();
    if (!pane)
        return;
    const kit::Text name = model->fileName();
    // The type checks run in order, so a name accepted by several predicates takes the first
    // branch. Anything unmatched goes to showOtherTypeFile:. Text and note pages receive the whole
    // request dictionary, the others only the record.
    if (HVUnity::isImageType(name))
        showImages(pane, model, params.get("kDetailPreviewImageModels"));
    else if (HVUnity::isDocumentType(name))
        pane->perform("showDocument:", kit::Value(model));
    else if (HVUnity::isTextType(name))
        pane->perform("showText:", kit::Value(params));
    else if (HVUnity::isMovType(name) || HVUnity::isMp3Type(name) || HVUnity::isPreviewMovieType(name))
        pane->perform("showMovie:", kit::Value(model));
    else if (HVUnity::isNotePage(name))
        pane->perform("showNotePage:", kit::Value(params));
    else
        pane->perform("showOtherTypeFile:", kit::Value(model));
}

void forwardToPane(const char* selector, const kit::Dict& params)
{
    // Passes the whole request dictionary on; with no pane, the action is dropped.
    if (auto pane = detailPane())
        pane->perform(selector, kit::Value(params));
}

void openFileByOtherApp(const kit::Dict& params)
{
    // A missing prompt key counts as no prompt.
    const bool needPrompt = params.contains(kHVDictionaryNeedPromptKey) && kit::boolValue(params.get(kHVDictionaryNeedPromptKey));
    // With no pane, performWithArguments returns without performing anything.
    HVHandlers::performWithArguments(detailPane(), "openFileByOtherApp:needPrompt:",
        kit::Array { params.get("model"), kit::Value(needPrompt) });
}

void showFileDialogView(const kit::Dict& params)
{
    // Made from its own view file; an unregistered dialog shows nothing.
    auto dialog = HVScreenOpening::makeScreen("HVFileDialogViewController", "HVFileDialogView");
    if (!dialog)
        return;
    // The delegate, title and content are set before presenting so the dialog opens already
    // filled.
    dialog->perform("setFileDialogViewDelegate:", params.get("delegate"));
    dialog->perform("setDialogTitle:", params.get("title"));
    dialog->perform("setDialogContent:", params.get("content"));
    // Mode 3: the name of a note.
    dialog->perform("setFolderType:", kit::Value(3));
    // The dialog is shown in the centred popover with no completion.
    HVScreenOpening::present(dialog, HVScreenOpening::Presentation::CentredPopover, {});
}

}

namespace HVHandlers {

void registerPreviewHandlers()
{
    auto app = HVUIApplication::shardStance();
    app->setActionHandler(2061, previewFile);
    // Actions 2062, 4000, 4002 and 5000 only forward their dictionary to the pane under their own
    // selectors.
    app->setActionHandler(2062, [](const kit::Dict& params) { forwardToPane("showDefaultPage:", params); });
    app->setActionHandler(2063, openFileByOtherApp);
    app->setActionHandler(4000, [](const kit::Dict& params) { forwardToPane("createNewNote:", params); });
    app->setActionHandler(4002, [](const kit::Dict& params) { forwardToPane("SelectImageFinished:", params); });
    app->setActionHandler(5000, [](const kit::Dict& params) { forwardToPane("createNewText:", params); });
    app->setActionHandler(6001, showFileDialogView);
}

}
