/*
 * Implements the preview pane's plain-text editor. initWithTextName builds the view, subscribes it
 * to keyboard, rotation and transfer-task notifications, puts its save button in the owner's top
 * bar and loads the file's local copy through HVDecodeTextFile. The pane drives it by name through
 * the selector table, setting the models and title before it calls textFinish or restText. A save
 * writes the local copy and queues an upload whose task id is stored on the working record;
 * transferChanged follows that task until saveFinished sends the folder-listing request. Every
 * callback holds the view weakly, so a late notification or tap on a destroyed view does nothing.
 */
#include "preview/text/text_editor.h"

#include <algorithm>

#include "api/hv_net_work.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_path_components.h"
#include "core/record/hv_unity_local_copies.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/animation.h"
#include "kit/ui/image.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/screen.h"
#include "kit/ui/view_controller.h"
#include "preview/pane/viewers.h"
#include "store/hv_task_info.h"

namespace {

constexpr double kSideColumnsWidth = 394; // the side bar (70) and the list column (324)
// The editor's top edge, used both when the view is made and when it is laid out again after a
// rotation.
constexpr double kTopOffset = 64;

// Read again on each call, so a layout done after a rotation uses the current screen size.
kit::Rect screenBounds()
{
    return kit::ui::Screen::main().bounds();
}

// A name the user typed for a new text becomes one file name: it may not name a folder of its
// own or climb out of the folder it is saved in.
bool isAcceptableTextName(const kit::Text& name)
{
    // A missing, empty, "." or ".." name is refused. For example, "plan" passes, while "a/b" and
    // "a\b" fail at the next check.
    if (!name || name->empty() || *name == "." || *name == "..")
        return false;
    // The view is built with length 3 so the NUL byte is among the characters searched for; a
    // plain literal would end before it.
    return name->find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

}

// The frame is the screen width less the side columns. A 1024-wide screen gives a 630-wide editor
// at y 64. Observers are registered before setupUI and the text is loaded last, after the models
// the pane may already have given are in place.
std::shared_ptr<HVNewTextView> HVNewTextView::initWithTextName(const kit::Text&, const std::shared_ptr<kit::Object>& pane)
{
    auto view = kit::ui::makeView<HVNewTextView>(kit::Rect(0, kTopOffset, screenBounds().width() - kSideColumnsWidth, screenBounds().height()));
    view->registerObservers();
    view->setDelegate(std::static_pointer_cast<kit::ui::TextViewDelegate>(view));
    view->setupUI(pane);
    view->restText(); // no file yet: nothing is loaded
    return view;
}

// Removes every observation keyed by this view; the handlers also check their weak pointer, so one
// that is already queued does nothing.
HVNewTextView::~HVNewTextView()
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

// Built once and chained to TextView's table, so names not listed here fall through to the base
// view. The setters only store values: the pane must call textFinish, restText or
// reloadContentFile afterwards for a new model to show its text.
const kit::SelectorTable& HVNewTextView::selectors() const
{
    static const kit::SelectorTable table(&TextView::selectors(),
        {
            { "textFinish", kit::SelectorTable::method(&HVNewTextView::textFinish) },
            { "restText", kit::SelectorTable::method(&HVNewTextView::restText) },
            { "reloadContentFile", kit::SelectorTable::method(&HVNewTextView::reloadContentFile) },
            { "saveNote:", kit::SelectorTable::method(&HVNewTextView::saveNote) },
            { "saveFinished", kit::SelectorTable::method(&HVNewTextView::saveFinished) },
            { "dispose", [](kit::Object& self, const kit::Value&) { return kit::Value(static_cast<HVNewTextView&>(self).dispose()); } },
            { "setHidden:", [](kit::Object& self, const kit::Value& hidden) {
                 static_cast<HVNewTextView&>(self).setHidden(kit::boolValue(hidden));
                 return kit::Value();
             } },
            { "setFileListModel:", [](kit::Object& self, const kit::Value& model) {
                 static_cast<HVNewTextView&>(self).fileListModel = model.objectAs<HVFileListModel>();
                 return kit::Value();
             } },
            { "setParentModel:", [](kit::Object& self, const kit::Value& model) {
                 static_cast<HVNewTextView&>(self).parentModel = model.objectAs<HVFileListModel>();
                 return kit::Value();
             } },
            { "setEditable:", [](kit::Object& self, const kit::Value& editable) {
                 static_cast<HVNewTextView&>(self).setEditable(kit::boolValue(editable));
                 return kit::Value();
             } },
            { "setTextTitle:", [](kit::Object& self, const kit::Value& title) {
                 // A missing title stays null, which isAcceptableTextName later refuses when a new
                 // text is saved.
                 static_cast<HVNewTextView&>(self).textTitle = title.optionalText();
                 return kit::Value();
             } },
            { "setText:", [](kit::Object& self, const kit::Value& text) {
                 static_cast<HVNewTextView&>(self).setText(text.textOr());
                 return kit::Value();
             } },
        });
    return table;
}

// Each handler captures only a weak pointer, so the notification center and the transfer
// observable never keep the view alive. The observation token is held in a member of the view.
void HVNewTextView::registerObservers()
{
    std::weak_ptr<HVNewTextView> weak = sharedAs<HVNewTextView>();
    auto& center = kit::NotificationCenter::defaultCenter();
    // Turns a member-function pointer into a notification handler that calls it only while the
    // view still exists.
    auto forward = [weak](void (HVNewTextView::*handler)(const kit::Notification&)) {
        return [weak, handler](const kit::Notification& notification) {
            if (auto self = weak.lock())
                (self.get()->*handler)(notification);
        };
    };
    center.addObserver(this, kit::ui::kKeyboardWillShowNotification, forward(&HVNewTextView::keyboardWillShow));
    center.addObserver(this, kit::ui::kKeyboardWillHideNotification, forward(&HVNewTextView::keyboardWillHide));
    center.addObserver(this, "kFullScreenNotification", forward(&HVNewTextView::fullScreenRotation));
    center.addObserver(this, "kScreenRotation", forward(&HVNewTextView::screenRotation));
    m_transferObservation = HVUIApplication::shardStance()->currentPreviewTransferTask.observe(
        [weak](const kit::Value&, const kit::Value& report) {
            if (auto self = weak.lock())
                self->transferChanged(report);
        });
}

// Made on first use and disabled until the text changes. The tap handler holds the view weakly,
// which avoids a cycle between the view and the button it owns.
std::shared_ptr<kit::ui::Button> HVNewTextView::saveButton()
{
    if (!m_saveButton) {
        m_saveButton = kit::ui::Button::create(kit::ui::ButtonType::Custom, kit::Rect(66, 20, 46, 46));
        m_saveButton->setImage(kit::ui::Image::named("newnote_save_normal"), kit::ui::ControlState::Normal);
        m_saveButton->setImage(kit::ui::Image::named("newnote_save_highlight"), kit::ui::ControlState::Highlighted);
        m_saveButton->setImage(kit::ui::Image::named("newnote_save_disable"), kit::ui::ControlState::Disabled);
        m_saveButton->setAccessibilityIdentifier("textSaveButton");
        std::weak_ptr<HVNewTextView> weak = sharedAs<HVNewTextView>();
        m_saveButton->addHandler(kit::ui::ControlEvent::TouchUpInside, [weak](const std::shared_ptr<kit::ui::Control>& sender) {
            if (auto self = weak.lock())
                self->saveNote(kit::Value(sender));
        });
        m_saveButton->setEnabled(false);
    }
    return m_saveButton;
}

// Centred from fixed offsets. On a 1024x768 screen it sits at (265, 284), 100 points square,
// hidden until a save starts.
std::shared_ptr<kit::ui::ActivityIndicator> HVNewTextView::indicatorView()
{
    if (!m_indicatorView) {
        auto screen = screenBounds();
        m_indicatorView = kit::ui::ActivityIndicator::create(kit::ui::ActivityIndicator::Style::Gray,
            kit::Rect((screen.width() - 494) / 2, (screen.height() - 100) / 2 - 50, 100, 100));
        m_indicatorView->setHidden(true);
    }
    return m_indicatorView;
}

// The save button lives in the owner's top bar, not inside this view, so it has to be hidden
// separately.
void HVNewTextView::setHidden(bool hidden)
{
    TextView::setHidden(hidden);
    if (m_saveButton)
        m_saveButton->setHidden(hidden);
}

// Any edit enables saving, even one that returns the text to what was loaded.
bool HVNewTextView::textViewDidChange(kit::ui::TextView&)
{
    saveButton()->setEnabled(true);
    return true;
}

// If neither the pane nor the detail controller gives a "viewTop" bar, the save button is never
// shown and operationView stays null, so topBarHeight counts as 0.
void HVNewTextView::setupUI(const std::shared_ptr<kit::Object>& pane)
{
    setFont(kit::ui::Font::system(15));
    // The pane's title bar: from the pane that made the editor, else from the detail screen.
    std::shared_ptr<kit::Object> owner = pane;
    if (!owner)
        owner = HVUIApplication::shardStance()->detailViewController.lock();
    auto topBar = owner ? owner->perform("viewTop").objectAs<kit::ui::View>() : nullptr;
    if (topBar)
        topBar->addSubview(saveButton());
    operationView = topBar;
    addSubview(indicatorView());
}

// Without a file model, the title is left as it was and only the reload runs.
void HVNewTextView::textFinish()
{
    if (fileListModel)
        textTitle = HVPath::lastPathComponent(fileListModel->fileName().value_or(""));
    reloadContentFile();
}

// Without a local path the current text is kept. An unreadable file, and bytes that no supported
// encoding reads whole, both show as empty text.
void HVNewTextView::restText()
{
    kit::Text path = HVUnity::getLocalFilePath(fileListModel);
    if (!path)
        return;
    auto bytes = kit::FileSystem::current().readFile(*path);
    if (!bytes.ok()) {
        setText({});
        return;
    }
    setText(HVDecodeTextFile(bytes.value()).value_or(std::string()));
}

// The save button is disabled only after the upload has been queued, so every early return keeps
// the changes marked unsaved.
void HVNewTextView::saveNote(const kit::Value&)
{
    endEditing(true);
    auto record = workingRecord();
    if (!record)
        return;

    std::string remotePath;
    if (parentModel) {
        if (!isAcceptableTextName(textTitle)) {
            HVUnity::showAlertView(HVUnity::getLocalizedString("The file name is invalid"));
            return;
        }
        std::string folder = parentModel->fileName().value_or("");
        // Joins folder and title with exactly one slash. Folder "docs" or "docs/" with title
        // "plan" both give "docs/plan.txt", and an empty folder name gives "/plan.txt".
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        remotePath = folder + *textTitle + ".txt";
    } else {
        // Reached only without parentModel, where workingRecord returned fileListModel, so it is
        // not null here.
        remotePath = fileListModel->filePath().value_or("");
    }

    // The copy lives where downloads put the file, so the offline list finds the saved text.
    auto localPath = HVUnity::localFileCopyPath(record->pathType(), remotePath);
    if (!localPath) {
        HVUnity::showAlertView(HVUnity::getLocalizedString("Save failed"));
        return;
    }
    // Written whole or not at all, and nothing is uploaded from a failed write: a cut file
    // would otherwise reach the server as a new revision.
    auto& files = kit::FileSystem::current();
    // Makes the local folders with owner-only permissions before writing; if they cannot be made,
    // nothing is written.
    kit::Status written = files.createDirectories(kit::parentPath(*localPath), 0700);
    if (written.ok())
        written = files.writeFileAtomically(*localPath, text());
    if (!written.ok()) {
        HVUnity::showAlertView(HVUnity::getLocalizedString("Save failed"));
        return;
    }

    if (!uploadFile(*localPath, remotePath)) {
        HVUnity::showAlertView(HVUnity::getLocalizedString("Upload failed"));
        return;
    }
    // The spinner runs until transferChanged sees the task end, fail or pause.
    indicatorView()->setHidden(false);
    indicatorView()->startAnimating();
    saveButton()->setEnabled(false);
}

// An edited file passes its current version as the parent revision. The returned task id is stored
// on the record, and transferChanged and deleteAllTask find the upload only through it.
bool HVNewTextView::uploadFile(const std::string& localPath, const std::string& remotePath)
{
    auto record = workingRecord();
    if (!record)
        return false;
    // A new text has no earlier revision: the folder's own version is no parent of it.
    kit::Text revision = parentModel ? kit::Text() : record->fileVersion();
    kit::Text taskId = HVNetWork::shardstance()->uploadFile(localPath, remotePath, record->pathType(), record->from(),
        record->prefix_neid(), revision);
    if (!taskId)
        return false;
    record->setFileTaskId(taskId);
    return true;
}

void HVNewTextView::transferChanged(const kit::Value& report)
{
    auto task = report.objectAs<HVTaskInfo>();
    auto record = workingRecord();
    // Reports arrive for every transfer; only the one whose id matches the record's stored task
    // counts. A null id is refused, so two tasks without ids never match.
    if (!task || !record || !task->taskId || task->taskId != record->fileTaskId())
        return;
    if (task->task_state == HVTaskStateFinished) {
        indicatorView()->stopAnimating();
        indicatorView()->setHidden(true);
        std::string path = task->path.value_or("");
        auto dot = path.rfind('.');
        // Only a path whose last extension is exactly "txt" refreshes the folder: "docs/plan.txt"
        // does, while "docs/a.txt/b" (a slash after the dot) and "plan.TXT" (case differs) do not.
        if (dot != std::string::npos && path.find('/', dot) == std::string::npos && path.substr(dot + 1) == "txt")
            saveFinished();
    } else if (task->task_state == HVTaskStateFailed) {
        // The text was not saved on the server: say so and let the user save again.
        indicatorView()->stopAnimating();
        indicatorView()->setHidden(true);
        saveButton()->setEnabled(true);
        HVUnity::showAlertView(HVUnity::getLocalizedString("Upload failed"));
    } else if (task->task_state == HVTaskStatePaused) {
        indicatorView()->stopAnimating();
        indicatorView()->setHidden(true);
        saveButton()->setEnabled(true);
    }
}

// The folder is the parent model's name for a new text; otherwise it is the edited file's name
// without its last component, so "docs/plan.txt" lists "docs".
void HVNewTextView::saveFinished()
{
    auto record = workingRecord();
    if (!record)
        return;
    kit::Text folder = parentModel ? parentModel->fileName()
                                   : kit::Text(HVPath::deletingLastPathComponent(fileListModel->fileName().value_or("")));
    kit::Dict params;
    auto add = [&params](const char* key, const kit::Text& value) {
        // Keys whose value is null are left out of the request instead of being sent empty.
        if (value)
            params.set(key, *value);
    };
    add("pathtype", record->pathType());
    add("pageindex", std::string("1"));
    add("parentpath", folder);
    add("orderby", std::string("mtime"));
    add("sortby", std::string("desc"));
    add("prefix_neid", record->prefix_neid());
    add("from", record->from());
    HVUIApplication::shardStance()->onAction(2001, params);
}

// endEditing runs first so an edit still in progress counts. A disabled button means nothing is
// unsaved and the pane may go on. Otherwise the alert is scheduled 0.1 seconds later on the main
// queue and the pane is told to stay.
bool HVNewTextView::dispose()
{
    endEditing(true);
    if (!saveButton()->isEnabled())
        return true;
    std::weak_ptr<HVNewTextView> weak = sharedAs<HVNewTextView>();
    kit::dispatch::main().after(0.1, [weak] {
        if (auto self = weak.lock())
            self->disShowAlert();
    });
    return false;
}

void HVNewTextView::disShowAlert()
{
    auto alert = kit::ui::AlertView::create(HVUnity::getLocalizedString("Message"),
        HVUnity::getLocalizedString("File has been modified, whether to save the file."), sharedAs<HVNewTextView>(),
        HVUnity::getLocalizedString("cancel"), { HVUnity::getLocalizedString("do not save"), HVUnity::getLocalizedString("save") });
    alert->show();
}

// Index 2 saves and index 1 drops the changes; any other index does nothing, and the editor keeps
// its unsaved text.
bool HVNewTextView::alertViewClickedButtonAtIndex(kit::ui::AlertView&, long long index)
{
    if (index == 2) {
        // A save that failed keeps the button enabled: the changes are still unsaved.
        saveNote();
    } else if (index == 1) {
        deleteAllTask();
        saveButton()->setEnabled(false);
    }
    return true;
}

void HVNewTextView::deleteAllTask()
{
    // Dropping the changes must not drop an earlier save: an upload still waiting, running or
    // paused is left alone, and no local copy is removed (it is the copy of the file).
    auto record = workingRecord();
    if (!record || !record->fileTaskId())
        return;
    auto task = HVTransferManager::getTaskInfo(record->fileTaskId());
    if (!task)
        return;
    if (task->task_state == HVTaskStateFinished || task->task_state == HVTaskStateFailed)
        HVTransferManager::deleteTransfer(record->fileTaskId(), false);
}

// Zero when setupUI found no top bar.
double HVNewTextView::topBarHeight() const
{
    return operationView ? operationView->frame().height() : 0;
}

// The new height is the screen height less the keyboard and the top bar: 768 − 352 − 64 gives 352.
// A notification without the end frame reads as a zero rect, so only the bar is subtracted.
void HVNewTextView::keyboardWillShow(const kit::Notification& notification)
{
    auto end = notification.userInfo[kit::ui::kKeyboardFrameEndKey].rect().value_or(kit::Rect());
    std::weak_ptr<HVNewTextView> weak = sharedAs<HVNewTextView>();
    kit::ui::Animation::animate(0.25, [weak, end] {
        if (auto self = weak.lock()) {
            auto frame = self->frame();
            frame.size.height = screenBounds().height() - end.height() - self->topBarHeight();
            self->setFrame(frame);
        }
    });
}

// Gives back the keyboard's space: on a 768-high screen with a 64-high bar, the height becomes
// 704. Origin and width are untouched.
void HVNewTextView::keyboardWillHide(const kit::Notification&)
{
    std::weak_ptr<HVNewTextView> weak = sharedAs<HVNewTextView>();
    kit::ui::Animation::animate(0.25, [weak] {
        if (auto self = weak.lock()) {
            auto frame = self->frame();
            frame.size.height = screenBounds().height() - self->topBarHeight();
            self->setFrame(frame);
        }
    });
}

// The narrow width is kept only if the frame already equals the current screen width less the side
// columns; any other width becomes the full screen width. The top always returns to kTopOffset.
void HVNewTextView::screenRotation(const kit::Notification&)
{
    auto screen = screenBounds();
    if (frame().width() == screen.width() - kSideColumnsWidth)
        setFrame(kit::Rect(0, kTopOffset, screen.width() - kSideColumnsWidth, screen.height()));
    else
        setFrame(kit::Rect(0, kTopOffset, screen.width(), screen.height()));
}

// The width change is animated, but operationButtonReset sets the frame at once and turns
// scrolling off in the same call.
void HVNewTextView::fullScreenRotation(const kit::Notification& notification)
{
    bool fullScreen = kit::boolValue(notification.userInfo["isfullscreen"]);
    std::weak_ptr<HVNewTextView> weak = sharedAs<HVNewTextView>();
    kit::ui::Animation::animate(0.2, [weak, fullScreen] {
        if (auto self = weak.lock()) {
            auto frame = self->frame();
            frame.size.width = fullScreen ? screenBounds().width() : screenBounds().width() - kSideColumnsWidth;
            frame.origin.x = 0;
            self->setFrame(frame);
        }
    });
    operationButtonReset(fullScreen, false);
}

void HVNewTextView::operationButtonReset(bool isFullScreen, bool)
{
    auto screen = screenBounds();
    auto frame = this->frame();
    if (!isFullScreen)
        frame.size.width = std::max(screen.width(), screen.height()) - kSideColumnsWidth;
    frame.size.height = screen.height();
    setFrame(frame);
    // Only the member flag changes here; touchesBegan sets it back on the next touch.
    setScrollEnabled(false);
}

void HVNewTextView::touchesBegan(kit::Point)
{
    // Scrolling stays off after a layout change until the user touches the text again; the
    // touch is not handed on.
    if (!m_scrollEnabled)
        m_scrollEnabled = true;
}

void HVRegisterTextEditor()
{
    // When "pane" gives no object, setupUI falls back to the detail controller for the top bar.
    HVPreviewViewers::registerViewer(kHVViewerTextEditor, [](const kit::Dict& arguments) -> std::shared_ptr<kit::Object> {
        return HVNewTextView::initWithTextName(arguments.get("textName").optionalText(), arguments.get("pane").object());
    });
}
