/*
 * Runs the name dialog used to create a folder, a text file or a note, or to rename an item.
 * OnNavigateFrom reads the model and dialog kind and derives the starting name. viewDidLoad fills
 * the title and field, focuses the field and selects its text after a delay. ConfirmButton_Click
 * trims and checks the name, then sends folder, text and rename requests through the application's
 * onAction, naming a reply selector that the selector table maps back to ReceiveNewFolderNetResult
 * or ReceiveRenameNetResult. Results go to the parent as result() dictionaries. Notes instead
 * dismiss the dialog and hand the name to fileDialogViewDelegate.
 */
#include "browser/main_window/name_dialog.h"

#include <vector>

#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/view.h"

namespace {

namespace ui = kit::ui;
using kit::Rect;

// These are seconds before the field's text is selected. Rename and new text wait 0.8; new folder
// and new note wait 0.5.
constexpr double kRenameSelectDelay = 0.8;
constexpr double kFolderSelectDelay = 0.5;

std::string localized(std::string_view key)
{
    return HVUnity::getLocalizedString(key);
}

// "docs/a.txt" gives "a.txt", a path without a slash is returned whole, and a trailing slash gives
// "".
std::string lastComponent(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Besides the characters no name may hold, "." and ".." name no item of their own: they would
// stand for the folder itself or its parent in the path sent.
bool isIllegalName(const std::string& name)
{
    return HVUtil::isIncludeSpecialCharact(name) || name == "." || name == "..";
}

// A trim that yields no value becomes "", which the empty-name checks then catch.
std::string trimmed(const std::string& text)
{
    return HVUnity::trim(kit::Text(text)).value_or("");
}

void buildDialog(ui::LayoutBuilder& builder)
{
    // If the owner is not the dialog, nothing is built and the outlets stay null; viewDidLoad
    // returns early on null outlets.
    auto dialog = std::dynamic_pointer_cast<HVFileDialogViewController>(builder.owner());
    if (!dialog)
        return;
    auto root = builder.make<ui::View>(Rect(0, 0, 400, 180));
    dialog->TitleLabel = builder.make<ui::Label>(Rect(20, 15, 360, 30));
    root->addSubview(dialog->TitleLabel);
    dialog->FileNameTextField = builder.make<ui::TextField>(Rect(20, 60, 360, 36));
    dialog->FileNameTextField->setAccessibilityIdentifier("fileName");
    root->addSubview(dialog->FileNameTextField);
    dialog->cancelButton = builder.make<ui::Button>(Rect(20, 120, 170, 40));
    dialog->cancelButton->setTitle(localized("cancel"));
    dialog->cancelButton->setAccessibilityIdentifier("cancel");
    // These selector names must match entries of the dialog's selector table, which turn them into
    // method calls.
    builder.action(dialog->cancelButton, ui::ControlEvent::TouchUpInside, dialog, "CancleButton_Click:");
    root->addSubview(dialog->cancelButton);
    dialog->confirmButton = builder.make<ui::Button>(Rect(210, 120, 170, 40));
    dialog->confirmButton->setTitle(localized("determine"));
    dialog->confirmButton->setAccessibilityIdentifier("confirm");
    builder.action(dialog->confirmButton, ui::ControlEvent::TouchUpInside, dialog, "ConfirmButton_Click:");
    root->addSubview(dialog->confirmButton);
    builder.addTopLevel(root);
}

}

const kit::SelectorTable& HVFileDialogViewController::selectors() const
{
    using Self = HVFileDialogViewController;
    // The table is built once, with the base controller's table passed in alongside the dialog's
    // own entries.
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        {
            { "ConfirmButton_Click:",
                [](Object& self, const kit::Value&) {
                    static_cast<Self&>(self).ConfirmButton_Click();
                    return kit::Value();
                } },
            { "CancleButton_Click:",
                [](Object& self, const kit::Value&) {
                    static_cast<Self&>(self).CancleButton_Click();
                    return kit::Value();
                } },
            { "ReceiveNewFolderNetResult:",
                [](Object& self, const kit::Value& answer) {
                    // A reply that is not a dictionary arrives as an empty one.
                    static_cast<Self&>(self).ReceiveNewFolderNetResult(answer.dictOrEmpty());
                    return kit::Value();
                } },
            { "ReceiveRenameNetResult:",
                [](Object& self, const kit::Value& answer) {
                    static_cast<Self&>(self).ReceiveRenameNetResult(answer.dictOrEmpty());
                    return kit::Value();
                } },
            { "setFolderType:",
                [](Object& self, const kit::Value& type) {
                    static_cast<Self&>(self).folderType = kit::intValue(type);
                    return kit::Value();
                } },
            { "setDialogTitle:",
                [](Object& self, const kit::Value& title) {
                    // A title or content that is not text is stored as no value. viewDidLoad shows
                    // these two only for notes.
                    static_cast<Self&>(self).dialogTitle = title.optionalText();
                    return kit::Value();
                } },
            { "setDialogContent:",
                [](Object& self, const kit::Value& content) {
                    static_cast<Self&>(self).dialogContent = content.optionalText();
                    return kit::Value();
                } },
            { "setFileDialogViewDelegate:",
                [](Object& self, const kit::Value& delegate) {
                    static_cast<Self&>(self).fileDialogViewDelegate = delegate.object();
                    return kit::Value();
                } },
            { "selectAllText",
                [](Object& self, const kit::Value&) {
                    static_cast<Self&>(self).selectAllText();
                    return kit::Value();
                } },
        });
    return table;
}

// For files, only an extension in the last component is removed. "docs/report.pdf" gives
// "docs/report", and "docs.v2/readme" stays whole because its dot comes before the slash. Folders
// keep the full path.
std::string HVFileDialogViewController::startingName(const std::string& path, bool isDir)
{
    if (isDir)
        return path;
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

// Counts UTF-16 code units from UTF-8 bytes. Continuation bytes add nothing, and a lead byte of
// 0xF0 or above adds 2. "héllo" (6 bytes) counts 5, and one four-byte emoji counts 2.
std::size_t HVFileDialogViewController::nameLength(const std::string& name)
{
    std::size_t units = 0;
    for (unsigned char c : name) {
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte
        units += c >= 0xF0 ? 2 : 1; // beyond the basic plane: a surrogate pair
    }
    return units;
}

void HVFileDialogViewController::OnNavigateFrom(const kit::Dict& params)
{
    fileListModel = params.get("fileListModel").objectAs<HVFileListModel>();
    folderType = kit::intValue(params.get("folderType"));
    switch (folderType) {
    case NewFolder:
        orignFileName = localized("new folder");
        break;
    case NewText:
        orignFileName = localized("New Text");
        break;
    case Rename:
        // A rename counts as a folder only when a model is present and reports isDir. Otherwise
        // the extension is removed.
        orignFileName = startingName(params.get("fileName").textOr(), fileListModel && fileListModel->isDir());
        break;
    default:
        break;
    }
}

void HVFileDialogViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    if (!TitleLabel || !FileNameTextField)
        return;
    double delay = kFolderSelectDelay;
    if (folderType == NewNote) {
        TitleLabel->setText(dialogTitle);
        // Notes show the title and content set through the selector table instead of localized
        // text; missing content leaves the field empty.
        FileNameTextField->setText(dialogContent.value_or(""));
    } else {
        const char* title = folderType == Rename ? "Renaming files" : (folderType == NewFolder ? "new folder" : "New Text");
        TitleLabel->setText(localized(title));
        // Only the last component is shown. orignFileName keeps the full path, which rename
        // rebuilds from.
        FileNameTextField->setText(lastComponent(orignFileName));
        if (folderType != NewFolder)
            delay = kRenameSelectDelay;
    }
    // The field gets focus now and its text is selected after the delay. The block holds the
    // dialog weakly, so a dialog closed in the meantime is left alone.
    FileNameTextField->becomeFirstResponder();
    std::weak_ptr<HVFileDialogViewController> weak = sharedAs<HVFileDialogViewController>();
    kit::dispatch::main().after(delay, [weak] {
        if (auto self = weak.lock())
            self->selectAllText();
    });
}

void HVFileDialogViewController::viewWillDisappear(bool animated)
{
    HVBaseViewController::viewWillDisappear(animated);
    if (FileNameTextField)
        FileNameTextField->resignFirstResponder();
}

void HVFileDialogViewController::selectAllText()
{
    // An empty field is left unselected; otherwise the dialog becomes the field's delegate before
    // selecting.
    if (!FileNameTextField || FileNameTextField->text().empty())
        return;
    FileNameTextField->setDelegate(sharedAs<HVFileDialogViewController>());
    FileNameTextField->selectAll();
}

void HVFileDialogViewController::alert(const std::string& key, bool withCancel)
{
    std::vector<std::string> others;
    if (withCancel)
        others.push_back(localized("determine"));
    // With withCancel, the buttons are "cancel" plus "determine". Without it, there is only
    // "determine".
    auto view = ui::AlertView::create(localized("Message"), localized(key), {}, localized(withCancel ? "cancel" : "determine"),
        std::move(others));
    view->show();
}

kit::Dict HVFileDialogViewController::result(bool ok, const char* actionCode)
{
    // The same dictionary goes to both the parent block and the parent function. "ButtonType" is
    // "OK" or "Cancle", and "Result" carries the same choice as a bool.
    return kit::Dict { { "ButtonType", ok ? "OK" : "Cancle" }, { "FolderActionCode", actionCode },
        { "FileListModel", kit::Value(fileListModel) }, { "Result", ok }, { "ViewController", kit::Value(shared_from_this()) } };
}

void HVFileDialogViewController::ConfirmButton_Click()
{
    const std::string name = trimmed(FileNameTextField ? FileNameTextField->text() : std::string());
    // Notes are checked by confirmNote, which has its own length limit and order of checks.
    if (folderType == NewNote) {
        confirmNote(name);
        return;
    }
    // isFolder only chooses which empty-name message is shown.
    const bool isFolder = folderType == NewFolder || (folderType == Rename && fileListModel && fileListModel->isDir());
    if (name.empty()) {
        alert(isFolder ? "Please enter the folder name." : "Please enter the file name", true);
        return;
    }
    if (isIllegalName(name)) {
        alert("File names can not contain any of the following characters /: *? \u201c<> | \u201d", true);
        return;
    }
    // Units are counted by nameLength, so a name of exactly kNameLimit units is already refused.
    if (nameLength(name) >= kNameLimit) {
        alert("Character can not be longer than 255 bytes.", false);
        return;
    }
    auto app = HVUIApplication::shardStance();
    auto self = shared_from_this();
    if (folderType == NewText) {
        // A text file sends just the name, and its reply is handled by the same receiver as a new
        // folder.
        app->onAction("showTextView:", kit::Value(kit::Dict { { "filename", trimmed(name) }, { "fileListModel", kit::Value(fileListModel) } }),
            self, std::string("ReceiveNewFolderNetResult:"));
        return;
    }
    if (folderType == NewFolder) {
        // The name is joined to the model's fileName: "docs" and "photos" give "docs/photos".
        // Without a model the result is "/photos".
        std::string folder = fileListModel ? fileListModel->fileName().value_or("") : std::string();
        app->onAction("newFolderToNet:",
            kit::Value(kit::Dict { { "filename", trimmed(folder + "/" + name) }, { "fileListModel", kit::Value(fileListModel) } }), self,
            std::string("ReceiveNewFolderNetResult:"));
        return;
    }
    // Rename: the folders of the old path, without a leading "/", then the new name.
    std::vector<std::string> pieces;
    std::string piece;
    // Appending "/" flushes the last piece, and empty pieces from leading or repeated slashes are
    // dropped. "/docs/old" gives ["docs", "old"].
    for (char c : orignFileName + "/") {
        if (c == '/') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // An unchanged last component is reported as a successful rename, and no request is sent.
    if (!pieces.empty() && name == pieces.back()) {
        CallParentViewControllerBlock(result(true, "RenameFolder"));
        CallParentViewControllerFunction(result(true, "RenameFolder"));
        return;
    }
    std::string path;
    // Every folder piece except the last is kept: ["docs", "old"] and "new" give "docs/new".
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        path += pieces[i] + "/";
    path += name;
    app->onAction("renameFileToNet:", kit::Value(kit::Dict { { "filename", path }, { "fileListModel", kit::Value(fileListModel) } }),
        self, std::string("ReceiveRenameNetResult:"));
}

void HVFileDialogViewController::confirmNote(const std::string& name)
{
    if (isIllegalName(name)) {
        alert("File names can not contain any of the following characters /: *? \u201c<> | \u201d", true);
        return;
    }
    // An empty name passes the illegal-character and length checks, so it is caught only by the
    // check that follows.
    if (nameLength(name) >= kNoteNameLimit) {
        alert("Character can not be longer than 255 bytes.", false);
        return;
    }
    if (name.empty()) {
        alert("Please enter the file name", false);
        return;
    }
    // The weak delegate is copied into the completion because the dialog may be gone by then.
    // confirmAction: is sent only if the target responds to it.
    auto delegate = fileDialogViewDelegate;
    dismissViewController(true, [delegate, name] {
        if (auto target = delegate.lock(); target && target->respondsTo("confirmAction:"))
            target->perform("confirmAction:", kit::Value(name));
    });
}

void HVFileDialogViewController::CancleButton_Click()
{
    if (folderType == NewNote) {
        auto delegate = fileDialogViewDelegate;
        dismissViewController(true, [delegate] {
            if (auto target = delegate.lock(); target && target->respondsTo("cancelAction"))
                target->perform("cancelAction");
        });
        return;
    }
    // Dialogs other than notes only report "Cancle" with code "null"; closing is left to the
    // parent.
    CallParentViewControllerBlock(result(false, "null"));
    CallParentViewControllerFunction(result(false, "null"));
}

void HVFileDialogViewController::ReceiveNewFolderNetResult(const kit::Dict& answer)
{
    // The model is replaced by the one in the reply before the success result is built.
    fileListModel = answer.get("fileListModel").objectAs<HVFileListModel>();
    if (kit::boolValue(answer.get("result"))) {
        CallParentViewControllerBlock(result(true, "NewFolder"));
        CallParentViewControllerFunction(result(true, "NewFolder"));
    }
    // A true "textNumber" then runs the cancel path, so a non-note dialog also sends the parent a
    // "Cancle" result.
    if (kit::boolValue(answer.get("textNumber")))
        CancleButton_Click();
}

void HVFileDialogViewController::ReceiveRenameNetResult(const kit::Dict& answer)
{
    // A failed rename reports nothing, and the dialog stays open.
    if (kit::boolValue(answer.get("result"))) {
        CallParentViewControllerBlock(result(true, "RenameFolder"));
        CallParentViewControllerFunction(result(true, "RenameFolder"));
    }
}

void HVRegisterNameDialog()
{
    ui::LayoutFactory::registerLayout(HVFileDialogViewController::kNibName, buildDialog);
    ui::registerControllerClass<HVFileDialogViewController>("HVFileDialogViewController");
}
