/*
 * Builds a rich-text note editor on a web view. It loads a bundled editor page and fills it with
 * sanitised note markup. Toolbar and popover buttons format text by running execCommand scripts. A
 * save writes the page's HTML to a local file and uploads it. Transfer reports from a shared
 * observable come back to the editor, which matches them against its tracked task ids to finish
 * the note save or to update pictures in the page. Keyboard, full-screen and hide events resize
 * the view and its bottom toolbar, and leaving with unsaved changes asks whether to save, discard
 * or stay.
 */
#include "preview/note/note_editor.h"

#include <algorithm>
#include <cmath>

#include "api/hv_net_work.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "core/record/hv_unity_local_copies.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/animation.h"
#include "kit/ui/image.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/screen.h"
#include "preview/note/page_bridge.h"
#include "preview/note/sanitizer.h"
#include "preview/pane/viewers.h"
#include "store/hv_task_info.h"

namespace {

// The editor's width is the screen width minus this sum. For example, a 1024-point-wide screen
// leaves 1024 - 394 = 630 points.
constexpr double kLeftColumns = 70 + 324; // the side bar and the file-list column
// Height of the bottom formatting toolbar. The layout methods also use it as the fallback whenever
// operationView is absent.
constexpr double kToolbarHeight = 49;
// Bundle subfolder that holds default.html, the editor page loadPage reads.
constexpr const char* kPageFolder = "NoteEditor";

kit::Rect screenBounds() { return kit::ui::Screen::main().bounds(); }

// The second image belongs to the given state: Selected for the bold button and Highlighted
// elsewhere. The tag is what operatoinAction and resetOperationButtonFrame dispatch on.
std::shared_ptr<kit::ui::Button> imageButton(const std::string& normal, const std::string& highlighted, unsigned highlightState,
    kit::Rect frame, long long tag)
{
    auto button = kit::ui::Button::create(kit::ui::ButtonType::Custom, frame);
    button->setImage(kit::ui::Image::named(normal));
    button->setImage(kit::ui::Image::named(highlighted), highlightState);
    button->setTag(tag);
    return button;
}

// The formatting scripts of the panels' buttons, by tag.
const char* panelScript(long long tag)
{
    // Tags in the 1000s are font sizes and the 2000s are colours, with the same RGB values as the
    // ColorButtons made in initView. The 3000s are lists and alignment. Any other tag returns
    // null, so operatoinAction runs nothing for it.
    switch (tag) {
    case 1003: return "document.execCommand('FontSize',true,5)";
    case 1001: return "document.execCommand('FontSize',true,3)";
    case 1000: return "document.execCommand('FontSize',true,1)";
    case 2001: return "document.execCommand('ForeColor',false,'#000000')";
    case 2002: return "document.execCommand('ForeColor',false,'#FF0000')";
    case 2003: return "document.execCommand('ForeColor',false,'#17E7E3')";
    case 2004: return "document.execCommand('ForeColor',false,'#1FBB08')";
    case 3001: return "document.execCommand('InsertOrderedList')";
    case 3002: return "document.execCommand('InsertUnorderedList')";
    case 3003: return "document.execCommand('JustifyLeft')";
    case 3004: return "document.execCommand('JustifyCenter')";
    case 3005: return "document.execCommand('JustifyRight')";
    default: return nullptr;
    }
}

std::string fileUrlOfFolder(const std::string& folder) { return "file://" + folder + "/"; }

}

// --- PopoverViewController and ColorButton -------------------------------------------------------

std::shared_ptr<PopoverViewController> PopoverViewController::createWithContentView(const std::shared_ptr<kit::ui::View>& panel)
{
    // Wraps a panel in a popover-style controller sized to the panel's frame. A null panel leaves
    // the preferred size unset and adds nothing in viewDidLoad.
    auto controller = std::make_shared<PopoverViewController>();
    controller->showView = panel;
    controller->setModalPresentationStyle(kit::ui::ModalPresentationStyle::Popover);
    if (panel)
        controller->setPreferredContentSize(panel->frame().size);
    return controller;
}

void PopoverViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The panel can only be attached once the controller's own view exists, which is why this
    // waits for viewDidLoad.
    if (showView)
        view()->addSubview(showView);
}

std::shared_ptr<ColorButton> ColorButton::createWithColor(std::int64_t rgb)
{
    auto button = kit::ui::makeView<ColorButton>();
    // Unpacks 0xRRGGBB into components from 0 to 1. For example, 0x17E7E3 gives 23/255, 231/255
    // and 227/255.
    button->currentColor = kit::ui::Color::rgb(double((rgb >> 16) & 0xFF) / 255, double((rgb >> 8) & 0xFF) / 255, double(rgb & 0xFF) / 255);
    return button;
}

// --- Making the editor ---------------------------------------------------------------------------

std::shared_ptr<NotePageView> NotePageView::createWithNoteName(const kit::Text& name, const std::shared_ptr<kit::ui::View>& pane)
{
    // Initialisation runs after makeView has produced the shared pointer, because initWithNoteName
    // and initView take sharedAs of the editor.
    auto editor = kit::ui::makeView<NotePageView>();
    editor->initWithNoteName(name, pane);
    return editor;
}

// saveButton and operationView are added to the pane's views, not to this view, so they have to be
// taken out explicitly here.
NotePageView::~NotePageView()
{
    if (saveButton)
        saveButton->removeFromSuperview();
    if (operationView)
        operationView->removeFromSuperview();
    popover.reset();
}

const kit::SelectorTable& NotePageView::selectors() const
{
    // Chained to WebView's table, so pane code can call these methods by name with loosely typed
    // values. Missing or wrongly typed arguments become nullopt, an empty dict, a null sender or
    // false.
    static const kit::SelectorTable table(&WebView::selectors(),
        {
            { "loadingFinish", kit::SelectorTable::method(&NotePageView::loadingFinish) },
            { "dispose", [](kit::Object& self, const kit::Value&) { return kit::Value(static_cast<NotePageView&>(self).dispose()); } },
            { "hidden:", [](kit::Object& self, const kit::Value& flag) {
                 static_cast<NotePageView&>(self).hidden(kit::boolValue(flag));
                 return kit::Value();
             } },
            { "createNotePage:", [](kit::Object& self, const kit::Value& name) {
                 static_cast<NotePageView&>(self).createNotePage(name.text() ? kit::Text(*name.text()) : std::nullopt);
                 return kit::Value();
             } },
            { "SelectImageFinished:", [](kit::Object& self, const kit::Value& answer) {
                 static_cast<NotePageView&>(self).SelectImageFinished(answer.dict() ? *answer.dict() : kit::Dict());
                 return kit::Value();
             } },
            { "BoldAction:", [](kit::Object& self, const kit::Value& sender) {
                 static_cast<NotePageView&>(self).BoldAction(sender.objectAs<kit::ui::Control>());
                 return kit::Value();
             } },
            { "operatoinAction:", [](kit::Object& self, const kit::Value& sender) {
                 static_cast<NotePageView&>(self).operatoinAction(sender.objectAs<kit::ui::Control>());
                 return kit::Value();
             } },
            { "setIsEnable:", [](kit::Object& self, const kit::Value& flag) {
                 static_cast<NotePageView&>(self).isEnable = kit::boolValue(flag);
                 return kit::Value();
             } },
            { "setParentModel:", [](kit::Object& self, const kit::Value& record) {
                 static_cast<NotePageView&>(self).parentModel = record.objectAs<HVFileListModel>();
                 return kit::Value();
             } },
            { "setCurrentModel:", [](kit::Object& self, const kit::Value& record) {
                 static_cast<NotePageView&>(self).currentModel = record.objectAs<HVFileListModel>();
                 return kit::Value();
             } },
            { "setNotename:", [](kit::Object& self, const kit::Value& name) {
                 static_cast<NotePageView&>(self).notename = name.text() ? kit::Text(*name.text()) : std::nullopt;
                 return kit::Value();
             } },
            { "operationButtonReset:andIsPortrait:", [](kit::Object& self, const kit::Value& flags) {
                 const kit::Array* pair = flags.array();
                 // The two flags arrive as an array, and a missing element counts as false. For
                 // example, [true] means full screen and not portrait.
                 bool fullScreen = pair && pair->size() > 0 && kit::boolValue((*pair)[0]);
                 bool portrait = pair && pair->size() > 1 && kit::boolValue((*pair)[1]);
                 static_cast<NotePageView&>(self).operationButtonReset(fullScreen, portrait);
                 return kit::Value();
             } },
            // The pane clears what it showed: the editor goes back to its empty page.
            { "loadHTMLString:", [](kit::Object& self, const kit::Value&) {
                 // Through viewDidLoad this also clears m_openingNote, so the load that follows
                 // does not read pictures from the empty page.
                 static_cast<NotePageView&>(self).viewDidLoad();
                 return kit::Value();
             } },
            { "saveNote:", [](kit::Object& self, const kit::Value&) {
                 static_cast<NotePageView&>(self).saveNote();
                 return kit::Value();
             } },
        });
    return table;
}

void NotePageView::initWithNoteName(const kit::Text& name, const std::shared_ptr<kit::ui::View>& pane)
{
    // Both name fields start with the same value. createNotePage and loadingFinish also keep them
    // equal.
    noteName = name;
    notename = name;
    initView(pane);
    // Every observer below captures only a weak pointer, so reports or notifications that arrive
    // after the editor is gone do nothing.
    std::weak_ptr<NotePageView> weak = sharedAs<NotePageView>();
    NotePageBridge::install(*this);
    // Every preview transfer report reaches transferReported, which drops those whose task id this
    // editor does not track.
    m_reportObservation = HVUIApplication::shardStance()->currentPreviewTransferTask.observe(
        [weak](const kit::Value&, const kit::Value& report) {
            auto editor = weak.lock();
            auto task = report.objectAs<HVTaskInfo>();
            if (editor && task)
                editor->transferReported(*task);
        });
    auto& center = kit::NotificationCenter::defaultCenter();
    // The observer tokens are kept in m_notifications, tying the registrations to the editor's
    // lifetime.
    m_notifications.push_back(center.addObserver(kit::ui::kKeyboardWillShowNotification, [weak](const kit::Notification& notification) {
        if (auto editor = weak.lock())
            editor->keyboardWillShow(notification.userInfo);
    }));
    m_notifications.push_back(center.addObserver(kit::ui::kKeyboardWillHideNotification, [weak](const kit::Notification&) {
        if (auto editor = weak.lock())
            editor->keyboardWillHide();
    }));
    m_notifications.push_back(center.addObserver("kFullScreenNotification", [weak](const kit::Notification& notification) {
        if (auto editor = weak.lock())
            editor->fullScreenRotation(kit::boolValue(notification.userInfo.get("isfullscreen")));
    }));
    // The save button stays disabled until the page first reports a keystroke through a keyup:
    // navigation.
    taskArray.clear();
    saveButton->setEnabled(false);
    viewDidLoad();
}

void NotePageView::initView(const std::shared_ptr<kit::ui::View>& pane)
{
    setBackgroundColor(kit::ui::Color::white());
    setDelegate(std::static_pointer_cast<kit::ui::WebViewDelegate>(sharedAs<NotePageView>()));
    auto self = sharedAs<NotePageView>();
    kit::Rect screen = screenBounds();
    // Same width rule as the rest of the layout: screen width minus the side bar and file-list
    // columns.
    double width = screen.size.width - kLeftColumns;

    // Anchored 20 points in from the right edge of the editor's width. For example, a width of 630
    // puts the 46-point button at x = 564.
    saveButton = kit::ui::Button::create(kit::ui::ButtonType::Custom, kit::Rect({ width - 20 - 46, 20 }, { 46, 46 }));
    saveButton->setImage(kit::ui::Image::named("newnote_save_normal"));
    saveButton->setImage(kit::ui::Image::named("newnote_save_highlight"), kit::ui::ControlState::Highlighted);
    saveButton->setImage(kit::ui::Image::named("newnote_save_disable"), kit::ui::ControlState::Disabled);
    saveButton->addTarget(self, "saveNote:", kit::ui::ControlEvent::TouchUpInside);

    // The save button goes to the pane's "viewTop" view if that returns one, otherwise to the pane
    // itself, otherwise to the app's detail controller view. With none of these, the button is
    // created but added nowhere.
    std::shared_ptr<kit::ui::View> detailView = pane;
    if (auto detail = HVUIApplication::shardStance()->detailViewController.lock(); !detailView && detail)
        detailView = detail->view();
    std::shared_ptr<kit::ui::View> titleBar = detailView ? detailView->perform("viewTop").objectAs<kit::ui::View>() : nullptr;
    if (!titleBar)
        titleBar = detailView;
    if (titleBar)
        titleBar->addSubview(saveButton);

    // The toolbar is created only once and sits at the bottom of the screen. It is inserted at
    // index 100, or at the end when the pane has fewer subviews.
    if (!operationView) {
        operationView = kit::ui::View::create(kit::Rect({ 0, screen.size.height - kToolbarHeight }, { width, kToolbarHeight }));
        operationView->setBackgroundColor(kit::ui::Color::white());
        if (detailView)
            detailView->insertSubview(operationView, std::min<std::size_t>(100, detailView->subviews().size()));
    }
    const char* names[] = { "bold", "fontsize", "fontcolor", "typesetting", "insertimage" };
    for (int i = 0; i < 5; ++i) {
        // Five 30-point buttons with six equal gaps of (width - 150) / 6. For example, a width of
        // 630 gives gaps of 80 and x = 80, 190, 300, 410, 520. resetOperationButtonFrame repeats
        // this formula.
        double x = 30.0 * i + (width - 150) / 6 * (i + 1);
        unsigned state = i == 0 ? kit::ui::ControlState::Selected : kit::ui::ControlState::Highlighted;
        auto button = imageButton(std::string(names[i]) + "_normal", std::string(names[i]) + "_highlight", state,
            kit::Rect({ x, 7 }, { 30, 30 }), 100 + i);
        // The bold button is wired to both actions. Its tag of 100 matches no branch in
        // operatoinAction and has no panel script, so only BoldAction does anything.
        if (i == 0)
            button->addTarget(self, "BoldAction:", kit::ui::ControlEvent::TouchUpInside);
        button->addTarget(self, "operatoinAction:", kit::ui::ControlEvent::TouchUpInside);
        operationView->addSubview(button);
        // Kept so uploads can disable picture insertion until a report re-enables it.
        if (i == 4)
            buttonInsertImage = button;
    }

    // The three popover panels are built once here, and showPop reuses them for every
    // presentation.
    viewFontSize = kit::ui::View::create(kit::Rect({ 0, 0 }, { 130, 24 }));
    // Left to right the tags run 1003, 1001, 1000, which panelScript maps to font sizes 5, 3 and
    // 1.
    const std::tuple<long long, double, const char*> sizes[] = { { 1003, 10, "fontsize_3" }, { 1001, 54, "fontsize_2" }, { 1000, 98, "fontsize_1" } };
    for (auto& [tag, x, name] : sizes) {
        auto button = imageButton(std::string(name) + "_normal", std::string(name) + "_highlight", kit::ui::ControlState::Highlighted,
            kit::Rect({ x, 0 }, { 24, 24 }), tag);
        button->addTarget(self, "operatoinAction:", kit::ui::ControlEvent::TouchUpInside);
        viewFontSize->addSubview(button);
    }
    viewFontColor = kit::ui::View::create(kit::Rect({ 0, 0 }, { 170, 30 }));
    const std::tuple<long long, double, std::int64_t> colours[] = { { 2001, 10, 0x000000 }, { 2002, 54, 0xFF0000 }, { 2003, 98, 0x17E7E3 }, { 2004, 142, 0x1FBB08 } };
    for (auto& [tag, x, rgb] : colours) {
        auto button = ColorButton::createWithColor(rgb);
        button->setFrame(kit::Rect({ x, 6 }, { 24, 24 }));
        button->setTag(tag);
        button->addTarget(self, "operatoinAction:", kit::ui::ControlEvent::TouchUpInside);
        viewFontColor->addSubview(button);
    }
    viewTypeSetting = kit::ui::View::create(kit::Rect({ 0, 0 }, { 220, 30 }));
    const std::tuple<long long, double, const char*> settings[] = { { 3001, 10, "typesetting_number" }, { 3002, 54, "typesetting_li" },
        { 3003, 98, "typesetting_left" }, { 3004, 142, "typesetting_center" }, { 3005, 186, "typesetting_right" } };
    for (auto& [tag, x, name] : settings) {
        auto button = imageButton(std::string(name) + "_normal", std::string(name) + "_highlight", kit::ui::ControlState::Highlighted,
            kit::Rect({ x, 5 }, { 24, 24 }), tag);
        button->addTarget(self, "operatoinAction:", kit::ui::ControlEvent::TouchUpInside);
        viewTypeSetting->addSubview(button);
    }

    // A 100-point spinner centred horizontally in the editor's width and placed 50 points above
    // the screen's vertical middle.
    indicatorView = kit::ui::ActivityIndicator::create(kit::ui::ActivityIndicator::Style::Gray,
        kit::Rect({ (width - 100) / 2, (screen.size.height - 100) / 2 - 50 }, { 100, 100 }));
    addSubview(indicatorView);
}

// --- Pages ---------------------------------------------------------------------------------------

void NotePageView::loadPage(const std::optional<std::string>& noteMarkup)
{
    // Without the bundled page the HTML stays empty and the base becomes about:blank. An
    // unreadable page is logged and loaded empty under its folder's base.
    kit::Text pagePath = kit::Bundle::main().pathForResource("default", "html", kPageFolder);
    std::string page;
    if (pagePath) {
        if (auto text = kit::FileSystem::current().readFile(*pagePath))
            page = text.value();
        else
            kit::Log::warning("note editor: the editor page cannot be read: " + text.error().message);
    }
    std::string base = pagePath ? fileUrlOfFolder(HVPath::deletingLastPathComponent(*pagePath)) : std::string("about:blank");
    // m_expectedLoad is set only around loadHTMLString, so webViewShouldStartLoad accepts exactly
    // this navigation and refuses every other one.
    m_expectedLoad = base;
    loadHTMLString(page, base);
    m_expectedLoad.clear();
    // Only the note's formatting comes into our page; nothing of it runs.
    if (noteMarkup && url() == base)
        NotePageBridge::fillContent(*this, NoteSanitizer::sanitise(*noteMarkup));
}

// Arguments are encoded by scriptCall into one script, and the result is whatever evaluate returns
// as a string.
std::string NotePageView::call(std::string_view function, const std::vector<kit::ui::ScriptValue>& arguments)
{
    return evaluate(kit::ui::scriptCall(function, arguments));
}

void NotePageView::viewDidLoad()
{
    // Clearing the flag first means the finished load of this empty page does not trigger
    // loadFileImages or picture downloads.
    m_openingNote = false;
    loadPage(std::nullopt);
}

void NotePageView::createNotePage(const kit::Text& name)
{
    // Resets all per-note state: the note saves with no revision, picture numbering restarts at 0,
    // and the page becomes editable.
    notename = name;
    noteName = name;
    m_isNewNote = true;
    m_noteRevision.reset();
    htmlImagesDic.clear();
    m_openedPictureByTask.clear();
    insertingImageIndex = 0;
    isEnable = true;
    viewDidLoad();
}

void NotePageView::loadingFinish()
{
    if (currentModel) {
        // The displayed name is the last path component of the model's file name, or empty when
        // the model has none.
        notename = HVPath::lastPathComponent(currentModel->fileName().value_or(""));
        noteName = notename;
    }
    m_isNewNote = false;
    // The model's version becomes the revision the next save uploads against. Without a model, the
    // revision is cleared.
    m_noteRevision = currentModel ? currentModel->fileVersion() : std::nullopt;
    reloadContentFile();
    // A locked note becomes read-only: keystrokes no longer enable saving, the toolbar is hidden,
    // and the view grows to the screen height minus 44.
    if (currentModel && currentModel->lock_uid()) {
        isEnable = false;
        if (operationView)
            operationView->setHidden(true);
        kit::Rect frame = this->frame();
        frame.size.height = screenBounds().size.height - 44;
        setFrame(frame);
    }
}

void NotePageView::reloadContentFile()
{
    std::optional<std::string> markup;
    // Reads the note from the model's local copy. Without a model or a path, markup stays empty.
    kit::Text path = currentModel ? HVUnity::getLocalFilePath(currentModel) : std::nullopt;
    if (path) {
        if (auto text = kit::FileSystem::current().readFile(*path))
            markup = text.value();
    }
    // Set before loadPage so the finished load of this content triggers reading the page's
    // pictures.
    m_openingNote = true;
    // A missing or unreadable note shows the empty page.
    loadPage(markup ? markup : std::optional<std::string>(std::string()));
}

bool NotePageView::webViewDidFinishLoad(kit::ui::WebView&)
{
    // Loads not started by reloadContentFile, such as the empty page, end here.
    if (!m_openingNote)
        return true;
    m_openingNote = false;
    // Read once the page is there, not after a guess of how long loading takes.
    loadFileImages();
    afterDelay(0.5, [](NotePageView& editor) { editor.startDownloadImage(); });
    return true;
}

void NotePageView::loadFileImages()
{
    // insertingImageIndex continues from the number of pictures the page already holds. It
    // supplies the default picture id and the suffix sent before each save.
    insertingImageIndex = kit::longLongValue(evaluate("RE.getImageCount()"));
    htmlImagesDic = getModelsWithImageMetas(evaluate("RE.getImageMetas()"));
    m_openedPictureByTask.clear();
}

NoteFormat::PictureRecords NotePageView::getModelsWithImageMetas(const std::string& metas) { return NoteFormat::parseMetas(metas); }

// keyup: addresses are how the page reports typing. They never navigate, and only an editable note
// enables the save button.
std::optional<bool> NotePageView::webViewShouldStartLoad(kit::ui::WebView&, const std::string& url, kit::ui::WebViewNavigationType)
{
    if (url.starts_with("keyup:")) {
        // A read-only note has nothing to save, whatever the page reports.
        if (isEnable && NotePageBridge::isEditable(*this)) {
            saveButton->setEnabled(true);
            // A keystroke while the note uploads marks changes that this upload does not contain.
            if (!m_noteUploadTaskId.empty())
                m_changedDuringUpload = true;
        }
        return false;
    }
    // Only the base of the page being loaded right now is let through.
    if (!m_expectedLoad.empty() && url == m_expectedLoad)
        return true;
    kit::Log::info("note editor: the page's navigation to another address is refused");
    return false;
}

void NotePageView::afterDelay(double seconds, std::function<void(NotePageView&)> work)
{
    // The delayed work holds only a weak pointer and is skipped if the editor is gone by then.
    std::weak_ptr<NotePageView> weak = sharedAs<NotePageView>();
    kit::dispatch::main().after(seconds, [weak, work = std::move(work)] {
        if (auto editor = weak.lock())
            work(*editor);
    });
}

// --- Layout --------------------------------------------------------------------------------------

void NotePageView::keyboardWillShow(const kit::Dict& userInfo)
{
    // The keyboard height comes from its end frame, or 0 when that is missing. For example, 768 -
    // 352 - 64 leaves height = 352, the view gets 352 - 49 = 303, and the toolbar sits at its
    // bottom edge.
    double keyboardHeight = userInfo.get(kit::ui::kKeyboardFrameEndKey).rect().value_or(kit::Rect {}).size.height;
    double height = screenBounds().size.height - keyboardHeight - 64;
    std::weak_ptr<NotePageView> weak = sharedAs<NotePageView>();
    kit::ui::Animation::animate(0.25, [weak, height] {
        auto editor = weak.lock();
        if (!editor)
            return;
        double toolbarHeight = editor->operationView ? editor->operationView->frame().size.height : kToolbarHeight;
        kit::Rect frame = editor->frame();
        frame.size.height = height - toolbarHeight;
        editor->setFrame(frame);
        if (editor->operationView) {
            kit::Rect bar = editor->operationView->frame();
            bar.origin.y = frame.maxY();
            editor->operationView->setFrame(bar);
        }
        // The page receives the full height, without the toolbar, as both arguments.
        editor->call("RE.setEditorHeight", { height, height });
    });
}

void NotePageView::keyboardWillHide()
{
    double toolbarHeight = operationView ? operationView->frame().size.height : kToolbarHeight;
    // For example, a 768-point screen with the 49-point toolbar gives 768 - 44 - 49 - 20 = 655 for
    // both the view and the page.
    double height = screenBounds().size.height - 44 - toolbarHeight - 20;
    std::weak_ptr<NotePageView> weak = sharedAs<NotePageView>();
    kit::ui::Animation::animate(0.25, [weak, height] {
        auto editor = weak.lock();
        if (!editor)
            return;
        kit::Rect frame = editor->frame();
        frame.size.height = height;
        editor->setFrame(frame);
        if (editor->operationView) {
            kit::Rect bar = editor->operationView->frame();
            bar.origin.y = frame.maxY();
            editor->operationView->setFrame(bar);
        }
        editor->call("RE.setEditorHeight", { height, height });
    });
}

void NotePageView::fullScreenRotation(bool isFullScreen)
{
    std::weak_ptr<NotePageView> weak = sharedAs<NotePageView>();
    // Full screen uses the whole width. Otherwise the two left columns are subtracted, as in
    // initView.
    double width = isFullScreen ? screenBounds().size.width : screenBounds().size.width - kLeftColumns;
    kit::ui::Animation::animate(
        0.2,
        [weak, width, isFullScreen] {
            auto editor = weak.lock();
            if (!editor)
                return;
            kit::Rect frame = editor->frame();
            frame.origin.x = 0;
            frame.size.width = width;
            editor->setFrame(frame);
            if (editor->operationView) {
                kit::Rect bar = editor->operationView->frame();
                bar.origin.x = 0;
                bar.size.width = width;
                editor->operationView->setFrame(bar);
            }
            // Buttons are laid out again for the new width. Portrait is passed as false, so the
            // full-screen portrait branch is never taken from here.
            editor->operationButtonReset(isFullScreen, false);
        },
        [weak](bool) {
            auto editor = weak.lock();
            if (!editor || !editor->saveButton)
                return;
            kit::Rect button = editor->saveButton->frame();
            // The save button lives in another view, so once the animation finishes it is moved to
            // stay 20 points from the editor's new right edge.
            button.origin.x = editor->frame().size.width - 20 - button.size.width;
            editor->saveButton->setFrame(button);
        });
}

void NotePageView::operationButtonReset(bool fullScreen, bool isPortrait)
{
    kit::Rect screen = screenBounds();
    double toolbarHeight = operationView ? operationView->frame().size.height : kToolbarHeight;
    kit::Rect frame = this->frame();
    // Full screen in portrait spreads the buttons over the whole screen width and shortens the
    // view by the status area and toolbar, leaving its width as it was.
    if (fullScreen && isPortrait) {
        resetOperationButtonFrame(screen.size.width);
        frame.size.height = screen.size.height - 20 - toolbarHeight;
        setFrame(frame);
        return;
    }
    // Uses the longer screen side, so both orientations get the same width. For example, 1024 x
    // 768 gives 1024 - 394 = 630.
    double width = std::max(screen.size.height, screen.size.width) - kLeftColumns;
    resetOperationButtonFrame(width);
    if (fullScreen) {
        // In full screen the buttons are centred by shifting them. For example, (1024 - 630) / 2 =
        // 197 points on a 1024-wide screen.
        double shift = std::floor((screen.size.width - width) / 2);
        for (const auto& button : operationView ? operationView->subviews() : std::vector<std::shared_ptr<kit::ui::View>> {}) {
            kit::Rect moved = button->frame();
            moved.origin.x += shift;
            button->setFrame(moved);
        }
    } else {
        frame.size.width = width;
    }
    frame.size.height = screen.size.height;
    setFrame(frame);
    if (operationView) {
        kit::Rect bar = operationView->frame();
        // The toolbar's width follows the view's width after the buttons have been placed.
        bar.size.width = frame.size.width;
        operationView->setFrame(bar);
    }
}

void NotePageView::resetOperationButtonFrame(double width)
{
    if (!operationView)
        return;
    kit::Rect bar = operationView->frame();
    bar.size.width = width;
    operationView->setFrame(bar);
    for (const auto& button : operationView->subviews()) {
        // Only the five main buttons, tags 100 to 104, are moved. Any other subview keeps its
        // frame.
        long long index = button->tag() - 100;
        if (index < 0 || index > 4)
            continue;
        kit::Rect frame = button->frame();
        frame.origin.x = 30.0 * double(index) + (width - 150) / 6 * double(index + 1);
        button->setFrame(frame);
    }
}

// --- Formatting ----------------------------------------------------------------------------------

void NotePageView::BoldAction(const std::shared_ptr<kit::ui::Control>& sender)
{
    // Toggling the selected state only swaps the button's image. It does not read whether the
    // page's text is actually bold.
    if (sender)
        sender->setSelected(!sender->isSelected());
    evaluate("document.execCommand('Bold','true',null)");
}

void NotePageView::operatoinAction(const std::shared_ptr<kit::ui::Control>& sender)
{
    if (!sender)
        return;
    long long tag = sender->tag();
    // Tags 101 to 103 open their panels and 104 starts picture insertion. Every other tag runs the
    // panel script for it, if there is one.
    if (tag == 101)
        return showPop(sender, viewFontSize);
    if (tag == 102)
        return showPop(sender, viewFontColor);
    if (tag == 103)
        return showPop(sender, viewTypeSetting);
    if (tag == 104)
        return insertImageView();
    if (const char* script = panelScript(tag))
        evaluate(script);
}

void NotePageView::showPop(const std::shared_ptr<kit::ui::View>& button, const std::shared_ptr<kit::ui::View>& panel)
{
    // At most one popover exists: a visible one is dismissed without animation, and the old one is
    // dropped before the new one is made.
    if (!button || !panel)
        return;
    if (popover && popover->isVisible())
        popover->dismiss(false);
    popover.reset();
    auto controller = PopoverViewController::createWithContentView(panel);
    popover = kit::ui::Popover::create(controller);
    popover->setDelegate(std::static_pointer_cast<kit::ui::PopoverDelegate>(sharedAs<NotePageView>()));
    // Anchored to the tapped button's bounds, with the editor as delegate for the popover's
    // callbacks.
    popover->presentFromRect(button->bounds(), button, kit::ui::PopoverArrowDirection::Any, true);
}

// --- Saving --------------------------------------------------------------------------------------

void NotePageView::saveNote()
{
    // A tap is ignored while the spinner view is not hidden.
    if (indicatorView && !indicatorView->isHidden())
        return;
    doSaveNote();
}

void NotePageView::doSaveNote()
{
    // The page gets the current picture counter before its HTML is read for saving.
    call("RE.setNextimagesuffix", { insertingImageIndex });
    std::string markup = evaluate("document.documentElement.innerHTML");
    auto records = this->records();
    std::string serverPath = NoteFormat::noteServerPath(records, baseName());
    auto localPath = NoteFormat::noteLocalPath(records, baseName());
    // Both a local and a server path must exist. Otherwise nothing is written or uploaded and the
    // user sees "Save failed".
    if (!localPath || serverPath.empty()) {
        kit::Log::warning("note editor: the note has no place to be saved");
        HVUnity::showAlertView(HVUnity::getLocalizedString("Save failed"));
        return;
    }
    // The whole note or nothing: a full disk never leaves a cut note behind to be uploaded.
    auto& files = kit::FileSystem::current();
    // The folder is created with 0700 and the note written atomically with 0600. A failure at
    // either step stops the save.
    kit::Status written = files.createDirectories(HVPath::deletingLastPathComponent(*localPath), 0700);
    if (written)
        written = files.writeFileAtomically(*localPath, markup, 0600);
    if (!written) {
        kit::Log::warning("note editor: the note cannot be written: " + written.error().message);
        HVUnity::showAlertView(HVUnity::getLocalizedString("Save failed"));
        return;
    }
    // Pictures inserted before this save belong to it from now on.
    m_picturesSinceSave.clear();
    m_changedDuringUpload = false;
    startloading(true);
    // The revision is the loaded one, or the one from the last finished upload, and nullopt for a
    // new note.
    kit::Text taskId = uploadFile(*localPath, serverPath, m_noteRevision);
    if (!taskId) {
        startloading(false);
        HVUnity::showAlertView(HVUnity::getLocalizedString("Save failed"));
        return;
    }
    // Reports for this id finish or fail the save in transferReported.
    m_noteUploadTaskId = *taskId;
}

kit::Text NotePageView::uploadFile(const std::string& localPath, const std::string& remotePath, const kit::Text& revision)
{
    auto records = this->records();
    // Every upload disables picture insertion. It is enabled again by a finished upload report or
    // a failed picture upload report.
    kit::Text taskId = HVNetWork::shardstance()->uploadFile(localPath, remotePath, records.pathType(), records.from(), records.prefixNeid(), revision);
    if (buttonInsertImage)
        buttonInsertImage->setEnabled(false);
    // Only a returned id is tracked, and only tracked ids get their reports handled.
    if (taskId)
        taskArray.push_back(*taskId);
    return taskId;
}

void NotePageView::startloading(bool flag)
{
    if (!indicatorView)
        return;
    if (flag)
        indicatorView->startAnimating();
    else
        indicatorView->stopAnimating();
}

void NotePageView::saveFinished()
{
    auto records = this->records();
    // Refreshes the note folder's listing: the first page, newest first by mtime, using the note's
    // path type, source and prefix.
    auto params = HVUIApplication::requestDictionary({
        { "pathtype", kit::Value(records.pathType()) },
        { "pageindex", kit::Value("1") },
        { "parentpath", kit::Value(records.noteFolder()) },
        { "orderby", kit::Value("mtime") },
        { "sortby", kit::Value("desc") },
        { "prefix_neid", kit::Value(records.prefixNeid()) },
        { "from", kit::Value(records.from()) },
    });
    HVUIApplication::shardStance()->onAction(2001, params);
}

// --- Transfer reports ----------------------------------------------------------------------------

bool NotePageView::isTracked(const std::string& taskId) const
{
    // A linear search, so it costs time in proportion to the number of tracked tasks.
    return std::find(taskArray.begin(), taskArray.end(), taskId) != taskArray.end();
}

void NotePageView::forget(const std::string& taskId)
{
    // All three tracking structures lose the id. std::erase removes every copy in taskArray.
    std::erase(taskArray, taskId);
    m_picturesSinceSave.erase(taskId);
    std::erase_if(m_pictureIdByTask, [&](const auto& entry) { return entry.first == taskId; });
}

void NotePageView::transferReported(const HVTaskInfo& task)
{
    std::string taskId = task.taskId.value_or("");
    // Reports with no id, or for tasks this editor did not start or track, are ignored.
    if (taskId.empty() || !isTracked(taskId))
        return;
    std::string path = task.path.value_or("");
    bool isNote = taskId == m_noteUploadTaskId;
    if (task.task_state == HVTaskStateFinished) {
        if (task.direction == HVTransferDirectionUpload) {
            if (buttonInsertImage)
                buttonInsertImage->setEnabled(true);
        }
        if (isNote) {
            startloading(false);
            m_noteUploadTaskId.clear();
            m_isNewNote = false;
            // The server's new revision becomes the base for the next save, and the note no longer
            // counts as new.
            m_noteRevision = task.rev;
            // Typing during the upload is not in this save: it stays to be saved.
            bool keptChanges = m_changedDuringUpload;
            m_changedDuringUpload = false;
            if (!keptChanges)
                saveButton->setEnabled(false);
            // The page shows the saved file again (not a reload of whatever the page was
            // loaded from), unless it has moved on to other content meanwhile.
            bool stillShown = !isHidden() && NoteFormat::noteLocalPath(records(), baseName()) == task.localPath;
            if (!keptChanges && stillShown) {
                if (auto markup = kit::FileSystem::current().readFile(task.localPath.value_or("")))
                    loadPage(markup.value());
            }
            saveFinished();
        }
        // Image files from any task other than the note's own upload are placed into the page.
        std::string pictureName = HVPath::lastPathComponent(path);
        if (!isNote && HVUnity::isImageType(pictureName)) {
            auto picturePath = localImagePathWithImageName(pictureName);
            std::string source = task.direction == HVTransferDirectionUpload ? task.localPath.value_or("") : task.downloadPath.value_or("");
            // Only uploads and previews are copied into the note's folder. The page is updated for
            // every direction either way.
            if (picturePath && (task.direction == HVTransferDirectionUpload || task.direction == HVTransferDirectionPreview)) {
                auto& files = kit::FileSystem::current();
                if (source != *picturePath && !source.empty()) {
                    // A copy: the downloaded file stays where the offline and preview lists
                    // expect it.
                    auto bytes = files.readFile(source);
                    // A failed read carries its own error forward, so one warning covers both a
                    // failed read and a failed write.
                    kit::Status copied = bytes ? files.createDirectories(HVPath::deletingLastPathComponent(*picturePath), 0700) : kit::Status(bytes.error());
                    if (copied)
                        copied = files.writeFileAtomically(*picturePath, bytes.value(), 0600);
                    if (!copied)
                        kit::Log::warning("note editor: the picture cannot be copied into the note's folder: " + copied.error().message);
                }
            }
            // Picks the page element the picture belongs to. The empty path is passed when the
            // picture has no local path.
            std::string id = getImageIdWithTaskId(taskId);
            call("RE.updateImage", { id, picturePath.value_or(""), imageMateDatawithTask(task) });
            HVTransferManager::deleteTransfer(taskId, false);
        }
        // Forgotten only after the page is updated, since getImageIdWithTaskId needs the
        // task-to-picture entries.
        forget(taskId);
        return;
    }
    if (task.task_state == HVTaskStateFailed) {
        if (isNote) {
            startloading(false);
            m_noteUploadTaskId.clear();
            // The server does not have these changes: they stay to be saved, as long as the
            // editor still shows this note.
            if (!isHidden() && NoteFormat::noteLocalPath(records(), baseName()) == task.localPath)
                saveButton->setEnabled(true);
        } else if (task.direction == HVTransferDirectionUpload && buttonInsertImage) {
            // A failed picture upload ends the insertion as a finished one would.
            buttonInsertImage->setEnabled(true);
        }
        if (!isNote && HVUnity::isImageType(HVPath::lastPathComponent(path))) {
            std::string id = getImageIdWithTaskId(taskId);
            // The picture's element shows the error image, with empty metadata.
            call("RE.updateImage", { id, NoteFormat::kErrorPicture, "" });
        }
        forget(taskId);
        // The second argument is true only for failed picture transfers that are not uploads.
        HVTransferManager::deleteTransfer(taskId, !isNote && task.direction != HVTransferDirectionUpload);
    }
}

std::optional<std::string> NotePageView::localImagePathWithImageName(const std::string& name) const
{
    // Placed by NoteFormat under the folder of the current note's records and base name. It is
    // nullopt when NoteFormat returns none.
    return NoteFormat::pictureLocalPath(records(), baseName(), name);
}

std::string NotePageView::imageMateDatawithTask(const HVTaskInfo& task) { return NoteFormat::metadataText(task); }

std::string NotePageView::getImageIdWithTaskId(const kit::Text& taskId) const
{
    // Lookup order: the id recorded for the task, then the id of a picture opened with the note,
    // then the id made from the current counter. A null task id always gets the counter's id.
    std::string id = NoteFormat::pictureId(insertingImageIndex);
    if (!taskId)
        return id;
    for (const auto& [task, picture] : m_pictureIdByTask) {
        if (task == *taskId)
            return picture;
    }
    if (auto opened = m_openedPictureByTask.find(*taskId); opened != m_openedPictureByTask.end())
        return opened->second;
    return id;
}

// --- Leaving -------------------------------------------------------------------------------------

bool NotePageView::dispose()
{
    // Returns true, letting the caller leave, when there is nothing to save. Otherwise it returns
    // false and shows the question 0.1 s later.
    if (!saveButton || !saveButton->isEnabled())
        return true;
    afterDelay(0.1, [](NotePageView& editor) { editor.disposeShowAlert(); });
    return false;
}

void NotePageView::disposeShowAlert()
{
    auto alert = kit::ui::AlertView::create(HVUnity::getLocalizedString("Message"),
        HVUnity::getLocalizedString("File has been modified, whether to save the file."),
        std::static_pointer_cast<kit::ui::AlertViewDelegate>(sharedAs<NotePageView>()), HVUnity::getLocalizedString("cancel"),
        { HVUnity::getLocalizedString("do not save"), HVUnity::getLocalizedString("save") });
    // The tag routes the answer to doAlertViewDispose in alertViewClickedButtonAtIndex.
    alert->setTag(kLeaveAlertTag);
    alert->show();
}

bool NotePageView::alertViewClickedButtonAtIndex(kit::ui::AlertView& alertView, long long buttonIndex)
{
    // Alerts with tags other than these two are left unhandled and return false.
    if (alertView.tag() == kInsertAlertTag)
        doAlertViewInserImage(buttonIndex);
    else if (alertView.tag() == kLeaveAlertTag)
        doAlertViewDispose(buttonIndex);
    else
        return false;
    return true;
}

void NotePageView::doAlertViewDispose(long long index)
{
    // Index 2 saves and index 1 discards. Any other index, such as cancel, changes nothing and the
    // editor stays open.
    if (index == 2) {
        doSaveNote();
        // The save button is disabled right after doSaveNote is called.
        saveButton->setEnabled(false);
        // What was typed is in this save.
        m_changedDuringUpload = false;
    } else if (index == 1) {
        // Discarding cancels only the pictures inserted since the last save.
        deleteAllTask();
        saveButton->setEnabled(false);
        m_changedDuringUpload = false;
    }
}

void NotePageView::deleteAllTask()
{
    // Only what this save would have held: a running save's upload is an earlier, explicit
    // save and goes on.
    std::vector<std::string> cancelled(m_picturesSinceSave.begin(), m_picturesSinceSave.end());
    for (const auto& taskId : cancelled) {
        HVTransferManager::deleteTransfer(taskId, true);
        forget(taskId);
    }
}

void NotePageView::hidden(bool flag)
{
    if (operationView) {
        operationView->setHidden(flag);
        kit::Rect frame = operationView->frame();
        // The toolbar stays pinned to the screen's bottom edge whether it is shown or hidden.
        frame.origin.y = screenBounds().size.height - frame.size.height;
        operationView->setFrame(frame);
    }
    setHidden(flag);
    if (saveButton)
        saveButton->setHidden(flag);
    // Hiding loads the empty page, so no note content stays in the page. Showing does not reload
    // anything.
    if (flag)
        viewDidLoad();
}

void HVRegisterNoteEditor()
{
    // The class registry builds a nameless editor with no pane. The preview viewer reads
    // "noteName" and "pane" from its arguments, and a missing value becomes nullopt or null.
    kit::ClassRegistry::registerClass(kHVViewerNoteEditor, [] { return NotePageView::createWithNoteName(std::nullopt); });
    HVPreviewViewers::registerViewer(kHVViewerNoteEditor, [](const kit::Dict& arguments) -> std::shared_ptr<kit::Object> {
        const kit::Value& name = arguments.get("noteName");
        return NotePageView::createWithNoteName(name.text() ? kit::Text(*name.text()) : std::nullopt, arguments.get("pane").objectAs<kit::ui::View>());
    });
}
