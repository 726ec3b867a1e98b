// The name dialog's actions (create a folder, rename, create a text file) and the actions that
// open the name dialog, the about dialog and the agreement page.

#include <memory>
#include <string>

#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "app/handlers/dialog_pages.h"
#include "app/handlers/hv_screen_opening.h"
#include "app/handlers/support.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_alert_view.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/view_controller.h"

void HVRegisterDialogActions();

namespace {

// Shows a failure text from the server in a titled alert whose one button is "determine"; every
// network handler below uses it for a reply that carries an error.
void showMessage(const kit::Text& message)
{
    kit::ui::AlertView::create("Message", message, {}, "determine")->show();
}

// Whether the reply carries an error (a null error object is none).
bool failed(const HttpResponse& reply)
{
    return reply.errorInfo != nullptr;
}

// The extension of a file name's last component, without the dot; empty when it has none.
std::string extensionOf(const std::string& path)
{
    // Only the last path component counts, and the extension is taken after its last dot:
    // "docs/report.final.txt" gives "txt". A dot at index 0 means a hidden-style name, so
    // ".profile" and "a/.profile" both give "", as does a name with no dot.
    auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return last.substr(dot + 1);
}

// Joins path pieces with one "/" between them.
std::string joinPath(const std::string& base, const std::string& name)
{
    // Adds no "/" when the base already ends in one or is empty: joinPath("/", "notes") is
    // "/notes", joinPath("a", "b") is "a/b", joinPath("", "b") is "b".
    if (base.empty() || base.back() == '/')
        return base + name;
    return base + "/" + name;
}

// Creates the folder beside the parent record's pathType, from and prefix_neid, named by params'
// "filename". With no connection or no record it returns without answering the callback screen, so
// the caller hears nothing.
void newFolderToNet(const kit::Dict& request)
{
    auto facade = HVNetWork::shardstance();
    if (!facade->isConnectionAvailable())
        return;
    const kit::Dict& params = request.get("params").dictOrEmpty();
    auto parent = params.get("fileListModel").objectAs<HVFileListModel>();
    if (!parent)
        return;
    facade->newFolderWithPathType(kit::Value(parent->pathType()), params.get("filename"), kit::Value(parent->from()),
        kit::Value(parent->prefix_neid()), [request](std::shared_ptr<EntryResponse> reply) {
            // A null reply is dropped with no alert and no answer.
            if (!reply)
                return;
            if (failed(*reply)) {
                showMessage(reply->errorInfo->message());
                return;
            }
            // The answer carries the new entry as a file-list record, so the caller gets the
            // folder without listing the parent again.
            HVHandlers::answerCallbackScreen(request, kit::Dict { { "result", true },
                                { "fileListModel", kit::Value(HVFileListModel::convertEntryToFileListModel(reply->entry)) } });
        });
}

// Rename is a move to "/" + filename with the same pathType, from and prefix_neid on both sides.
// Files keep their old extension: renaming "draft.pdf" to "report" moves it to "/report.pdf".
// Folders get only the bare name.
void renameFileToNet(const kit::Dict& request)
{
    auto facade = HVNetWork::shardstance();
    if (!facade->isConnectionAvailable())
        return;
    const kit::Dict& params = request.get("params").dictOrEmpty();
    auto item = params.get("fileListModel").objectAs<HVFileListModel>();
    if (!item)
        return;
    const std::string filename = params.get("filename").textOr();
    std::string newPath = joinPath("/", filename);
    if (!item->isDir()) {
        std::string extension = extensionOf(item->fileName().value_or(""));
        if (!extension.empty())
            newPath += "." + extension;
    }
    // Only the key's presence matters, not its value. The first call lacks it; the retry after a
    // 412 adds "share" so the move is sent with ignoreShare true.
    const bool ignoreShare = params.contains("share");
    facade->moveWithSrcPathType(kit::Value(item->pathType()), kit::Value(item->fileName()), kit::Value(item->from()),
        kit::Value(item->neid()), kit::Value(item->prefix_neid()), kit::Value(item->pathType()), kit::Value(newPath),
        kit::Value(item->from()), kit::Value(item->prefix_neid()), ignoreShare,
        [request, filename, item](std::shared_ptr<EntryResponse> reply) {
            if (!reply)
                return;
            if (!failed(*reply)) {
                HVHandlers::answerCallbackScreen(request, kit::Dict { { "result", true } });
                return;
            }
            if (reply->status_code == kit::Text("412")) {
                // The item is shared: the server asks before the move ends the sharing.
                HVAlertView::showWithTitle("Message", reply->errorInfo->message(), "cancel", "determine",
                    [request, filename, item](std::int32_t button) {
                        // Only button index 1 retries; any other button ends the rename with no
                        // answer to the callback screen.
                        if (button != 1)
                            return;
                        // Copying the request keeps its callback keys. Its params are replaced by
                        // just the name, the record and "share", so any other parameters are
                        // dropped on the retry.
                        kit::Dict again = request;
                        again.set("params",
                            kit::Value(kit::Dict { { "filename", filename }, { "fileListModel", kit::Value(item) }, { "share", "YES" } }));
                        // The retry goes through the same path, so a further 412 would prompt
                        // again.
                        renameFileToNet(again);
                    });
                return;
            }
            showMessage(reply->errorInfo->message());
        });
}

// The callback screen is answered even when there is no detail pane to create the text in, and the
// record passes back unchanged.
void showTextView(const kit::Dict& request)
{
    const kit::Dict& params = request.get("params").dictOrEmpty();
    if (auto pane = HVUIApplication::shardStance()->detailViewController.lock())
        pane->view()->perform("createNewText:", kit::Value(params));
    HVHandlers::answerCallbackScreen(request, kit::Dict { { "textNumber", true }, { "fileListModel", params.get("fileListModel") } });
}

// Serves both "DisplayFolderDialog:" and "displayNewText:"; the request's class and layout names
// decide which screen opens.
void openCentred(const kit::Dict& request)
{
    HVScreenOpening::openScreen(request, HVScreenOpening::Presentation::CentredPopover);
}

void alertFolderDialogBlock(const kit::Dict& request)
{
    HVScreenOpening::openScreen(request, HVScreenOpening::Presentation::ModalCurrentContext);
}

// Uses only the class and layout names, so, unlike openScreen, the about screen gets no params,
// parent or answer route. It is anchored at params' "rect" and "view".
void displayAboutDialog(const kit::Dict& request)
{
    auto screen = HVScreenOpening::makeScreen(request.get("viewControllerName").textOr(), request.get("viewNibName").textOr());
    if (screen)
        HVScreenOpening::present(screen, HVScreenOpening::Presentation::AnchoredPopover, request);
}

// Also made from names alone, then shown as a form sheet from the file list, after any open
// popover is dismissed.
void alertUserAgreeMentPage(const kit::Dict& request)
{
    auto screen = HVScreenOpening::makeScreen(request.get("viewControllerName").textOr(), request.get("viewNibName").textOr());
    if (screen)
        HVScreenOpening::present(screen, HVScreenOpening::Presentation::FormSheetInNavigation, request);
}

}

void HVRegisterDialogActions()
{
    auto app = HVUIApplication::shardStance();
    app->setNamedActionHandler("newFolderToNet:", newFolderToNet);
    app->setNamedActionHandler("renameFileToNet:", renameFileToNet);
    app->setNamedActionHandler("showTextView:", showTextView);
    app->setNamedActionHandler("DisplayFolderDialog:", openCentred);
    app->setNamedActionHandler("displayNewText:", openCentred);
    app->setNamedActionHandler("AlertFolderDialog_Block:", alertFolderDialogBlock);
    app->setNamedActionHandler("DisplayAboutDialog:", displayAboutDialog);
    app->setNamedActionHandler("AlertUserAgreeMentPage:", alertUserAgreeMentPage);
    // The about and agreement screens are made by registered name, so their classes and layouts
    // must be registered before either action can open them.
    HVRegisterAboutPages();
}
