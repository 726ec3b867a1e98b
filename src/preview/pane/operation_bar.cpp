/*
 * Builds the preview pane's bottom bar of file-operation buttons and carries out each operation on
 * the record held in previewOperationBarModel. awakeFromNib creates twelve buttons wired to action
 * selectors, hides them all and subscribes to rotation and full-screen notifications.
 * resetOperationBar and the two rotation handlers ask HVOperationPrivilege for the item list, and
 * placeItems shows only the matching buttons, packed against the right edge. Actions hand their
 * work to the shared HVUIApplication by action name or number. Asynchronous answers come back
 * either through closures holding a weak reference to the bar or through the named selectors in
 * the table from selectors().
 */
#include "preview/pane/operation_bar.h"

#include <utility>

#include "api/hv_net_work.h"
#include "api/records/error_info.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_operation_privilege.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/color.h"
#include "kit/ui/image.h"
#include "kit/ui/popover.h"
#include "preview/pane/operation_popup.h"
#include "preview/pane/viewers.h"

namespace {

namespace Key = HVOperationItemKey;
using Record = HVPreviewOperationBar::Record;

// Localised text for a key; the bar compares item names and builds alerts with it.
std::string text(const char* key)
{
    return HVUnity::getLocalizedString(key);
}

// Text after the last slash: "docs/a.txt" gives "a.txt". A name without a slash comes back whole,
// and a missing one gives "".
std::string lastComponent(const kit::Text& path)
{
    const std::string name = path.value_or("");
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and "b.txt", or a missing name, gives "".
std::string parentOf(const kit::Text& path)
{
    const std::string name = path.value_or("");
    const auto slash = name.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : name.substr(0, slash);
}

// A missing text becomes an empty Value rather than an empty string.
kit::Value valueOf(const kit::Text& text)
{
    return text ? kit::Value(*text) : kit::Value();
}

// Dictionary keys with a value; a key without one is left out.
void put(kit::Dict& params, const char* key, const kit::Text& value)
{
    if (value)
        params.set(key, kit::Value(*value));
}

}

// awakeFromNib is called here, so a bar made in code still gets its buttons and observers.
std::shared_ptr<HVPreviewOperationBar> HVPreviewOperationBar::create(kit::Rect frame)
{
    auto bar = kit::ui::makeView<HVPreviewOperationBar>(frame);
    bar->awakeFromNib();
    return bar;
}

void HVPreviewOperationBar::awakeFromNib()
{
    View::awakeFromNib();
    auto self = sharedAs<HVPreviewOperationBar>();
    // Each entry holds a reference to a button member, so the loop below fills the members
    // themselves.
    struct Made {
        std::shared_ptr<kit::ui::Button>& button;
        const char* image;
        double x;
        long long tag;
        const char* action;
    };
    // Only the first four entries carry an x position, and placeItems moves every shown button
    // anyway. Tag 1 marks share and tag 2 marks send; the pane anchors its open-in menu on tag 2.
    const Made made[] = {
        { buttonShare, "button_share_selected", 0, 1, "actionShare:" },
        { buttonSend, "button_send_selected", 60, 2, "actionSend:" },
        { buttonDownload, "button_download_selected", 120, 0, "actionDownload:" },
        { buttonDelete, "button_delete_selected", 180, 0, "actionDelete:" },
        { buttonMore, "button_more_selected", 0, 0, "actionMore:" },
        { buttonCancelShare, "button_cancelShare_selected", 0, 0, "actionCancelshare:" },
        { buttonCollect, "button_tab_collect_selected", 0, 0, "actionCollect:" },
        { buttonCollectCancel, "button_collect_selected", 0, 0, "actionCollectCancel:" },
        { buttonMove, "button_move_selected", 0, 0, "actionMove:" },
        { buttonCopy, "button_copy_selected", 0, 0, "actionCopy:" },
        { buttonRename, "more_rename", 0, 0, "actionRename:" },
        { buttonHistory, "setcurrentversion_normal", 0, 0, "actionSetCurrentVersion:" },
    };
    for (const auto& one : made) {
        // Every button gets a slot of kSlotWidth by 44 points. A tag of 0 leaves the button's tag
        // unset.
        one.button = kit::ui::Button::create(kit::ui::ButtonType::Custom, kit::Rect(one.x, 0, kSlotWidth, 44));
        one.button->setImage(kit::ui::Image::named(one.image));
        if (one.tag)
            one.button->setTag(one.tag);
        one.button->addTarget(self, one.action, kit::ui::ControlEvent::TouchUpInside);
        addSubview(one.button);
    }
    setBackgroundColor(kit::ui::Color::rgb(248 / 255.0, 248 / 255.0, 248 / 255.0, 1));
    isPortrait = false;
    // All buttons stay hidden until resetOperationBar or a rotation handler places them.
    hiddenAllButton();

    // The closures hold the bar weakly, so the registrations kept in m_observations do not keep it
    // alive.
    std::weak_ptr<HVPreviewOperationBar> weak = self;
    auto& center = kit::NotificationCenter::defaultCenter();
    m_observations.push_back(center.addObserver("kScreenRotationPortrait", [weak](const kit::Notification&) {
        if (auto bar = weak.lock()) {
            bar->isPortrait = true;
            bar->rotationPortraitOperationBar();
        }
    }));
    m_observations.push_back(center.addObserver("kScreenRotationLandscape", [weak](const kit::Notification&) {
        if (auto bar = weak.lock()) {
            bar->isPortrait = false;
            bar->rotationLandscapeOperationBar();
        }
    }));
    m_observations.push_back(center.addObserver("kFullScreenNotification", [weak](const kit::Notification& note) {
        if (auto bar = weak.lock()) {
            // Portrait stays set only when the bar was already portrait and "isfullscreen" is
            // true. The landscape layout is then applied in either case.
            bar->isPortrait = bar->isPortrait && kit::boolValue(note.userInfo.get("isfullscreen"));
            bar->rotationLandscapeOperationBar();
        }
    }));
}

std::vector<std::shared_ptr<kit::ui::Button>> HVPreviewOperationBar::allButtons() const
{
    // All twelve buttons, so hiding them all also covers the ones not present in the current
    // layout.
    return { buttonCancelShare, buttonShare, buttonSend, buttonDownload, buttonDelete, buttonMore, buttonCollect,
        buttonCollectCancel, buttonMove, buttonCopy, buttonRename, buttonHistory };
}

// Maps an item key to its button member. An unknown key gives null.
std::shared_ptr<kit::ui::Button> HVPreviewOperationBar::buttonForKey(const std::string& key) const
{
    const std::pair<const char*, const std::shared_ptr<kit::ui::Button>*> keys[] = {
        { Key::kShare, &buttonShare },
        { Key::kOpenIn, &buttonSend },
        { Key::kDownload, &buttonDownload },
        { Key::kDelete, &buttonDelete },
        { Key::kMore, &buttonMore },
        { Key::kFavorite, &buttonCollect },
        { Key::kUnfavorite, &buttonCollectCancel },
        { Key::kMove, &buttonMove },
        { Key::kCopy, &buttonCopy },
        { Key::kRename, &buttonRename },
        { Key::kMakeCurrent, &buttonHistory },
        { Key::kCancelLink, &buttonCancelShare },
    };
    for (const auto& [name, button] : keys) {
        if (key == name)
            return *button;
    }
    return nullptr;
}

void HVPreviewOperationBar::hiddenAllButton()
{
    for (const auto& button : allButtons())
        button->setHidden(true);
}

// Item i of n stands at x = 300 − 60n + 60i. An item without a button of this layout keeps its
// slot empty.
void HVPreviewOperationBar::placeItems(const std::vector<std::string>& items, bool rotation, kit::Size size)
{
    // Item names arrive as localised text, so each one is matched against the localised text of
    // every key.
    static const char* const keys[] = { Key::kShare, Key::kOpenIn, Key::kDownload, Key::kDelete, Key::kMore, Key::kFavorite,
        Key::kUnfavorite, Key::kMove, Key::kCopy, Key::kRename, Key::kMakeCurrent, Key::kCancelLink };
    const double n = static_cast<double>(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With n = 3, and the 300 and 60 given above, the items stand at x = 120, 180 and 240,
        // ending at the right edge.
        const double x = kBarRight - kSlotWidth * n + kSlotWidth * static_cast<double>(i);
        for (const char* key : keys) {
            if (items[i] != text(key))
                continue;
            // Make-current and cancel-link are not shown in rotation layouts. Their slot stays
            // empty.
            const bool rotationKey = std::string(key) != Key::kMakeCurrent && std::string(key) != Key::kCancelLink;
            if (rotation && !rotationKey)
                break;
            auto button = buttonForKey(key);
            kit::Rect frame = button->frame();
            // Rotation layouts resize the button, to 60×44 in landscape and 45×45 in portrait.
            // Otherwise the size set in awakeFromNib is kept.
            if (rotation)
                frame.size = size;
            button->setFrame(kit::Rect(x, frame.minY(), frame.width(), frame.height()));
            button->setHidden(false);
            // Outside rotation layouts, the history button works only for a record that is not
            // already the current version.
            if (!rotation && button == buttonHistory)
                buttonHistory->setEnabled(previewOperationBarModel && !previewOperationBarModel->isCurrentVersion());
            // An item matches at most one key, so the search stops at the first match.
            break;
        }
    }
}

void HVPreviewOperationBar::resetOperationBar(const Record& model)
{
    // The record is stored first, because placeItems and every action read
    // previewOperationBarModel.
    previewOperationBarModel = model;
    hiddenAllButton();
    auto items = HVOperationPrivilege::OperationPrivilegeInstance()->getOperationBarItems(model, 0);
    placeItems(items, false, {});
    // Send is enabled only when a local copy exists. The rotation layouts leave this setting as it
    // was.
    buttonSend->setEnabled(HVUnity::getLocalFilePath(model).has_value());
}

void HVPreviewOperationBar::rotationLandscapeOperationBar()
{
    hiddenAllButton();
    auto items = HVOperationPrivilege::OperationPrivilegeInstance()->getOperationBarItems(previewOperationBarModel, 0);
    placeItems(items, true, kit::Size { 60, 44 });
}

void HVPreviewOperationBar::rotationPortraitOperationBar()
{
    hiddenAllButton();
    auto items = HVOperationPrivilege::OperationPrivilegeInstance()->getPortraitOperationBarItems(previewOperationBarModel, 0);
    placeItems(items, true, kit::Size { 45, 45 });
}

// Returns false for no record, for an unlocked file, or for a lock held by the logged-in user.
// Otherwise the user is alerted and true is returned, which callers treat as "stop".
bool HVPreviewOperationBar::checkFileLocked(const Record& model)
{
    if (!model)
        return false;
    const kit::Text lock = model->lock_uid();
    if (!lock || lock == HVLoginModel::shardStance()->usedId())
        return false;
    HVUnity::showAlertView(text("The file has been locked"));
    return true;
}

void HVPreviewOperationBar::refershFileList()
{
    auto model = previewOperationBarModel;
    if (!model)
        return;
    // Request for action 2001: the parent folder's first page, newest first. Keys whose value is
    // missing are left out.
    kit::Dict params;
    put(params, "pathtype", model->pathType());
    params.set("pageindex", kit::Value("1"));
    params.set("parentpath", kit::Value(parentOf(model->fileName())));
    params.set("orderby", kit::Value("mtime"));
    params.set("sortby", kit::Value("desc"));
    put(params, "prefix_neid", model->prefix_neid());
    params.set("isPush", kit::Value(false));
    put(params, "from", model->from());
    HVUIApplication::shardStance()->onAction(2001, params);
}

// --- Operations ----------------------------------------------------------------------------------

void HVPreviewOperationBar::actionShare()
{
    auto model = previewOperationBarModel;
    if (!model)
        return;
    std::weak_ptr<HVPreviewOperationBar> weak = sharedAs<HVPreviewOperationBar>();
    // The button's frame is passed as a description string, together with the button itself as the
    // view to present in.
    kit::Dict params { { "FileInfo", kit::Value(model) }, { "InView", kit::Value(std::static_pointer_cast<kit::Object>(buttonShare)) },
        { "Rect", kit::Value(kit::describe(kit::Value(buttonShare->frame()))) }, { "direction", kit::Value(1) } };
    // The record is captured strongly, so its code is set even if the bar has gone. The bar's
    // refresh and notification are then skipped.
    HVUIApplication::shardStance()->onAction("createLink:", kit::Value(params), [weak, model](const kit::Value& code) {
        model->setDelivery_code(code.optionalText());
        if (auto bar = weak.lock())
            bar->shareLinkChanged(model);
    });
}

void HVPreviewOperationBar::shareLinkChanged(const Record& model)
{
    resetOperationBar(model);
    // Posted with the record both as object and under "FileInfo".
    kit::NotificationCenter::defaultCenter().post(kHVPreviewOperationShareLinkSuccessNotification, kit::Value(model),
        kit::Dict { { "FileInfo", kit::Value(model) } });
}

void HVPreviewOperationBar::actionSend()
{
    if (previewOperationBarModel)
        HVUIApplication::shardStance()->onAction(2063, kit::Dict { { "model", kit::Value(previewOperationBarModel) }, { "needPromptKey", kit::Value(true) } });
}

void HVPreviewOperationBar::actionDownload()
{
    auto model = previewOperationBarModel;
    if (!model)
        return;
    // The record is marked as downloading before the transfer action, and the alert confirms it at
    // once.
    model->setFileState(HVFileStateDownload);
    HVUIApplication::shardStance()->onAction(1951, kit::Dict { { "path", kit::Value(std::string()) }, { "model", kit::Value(model) }, { "type", kit::Value("0") } });
    HVUnity::showAlertView(text("It has been added to the transfer list"));
}

void HVPreviewOperationBar::actionDelete()
{
    popDelete();
}

// Returns true in every case. A locked file only shows the lock alert.
bool HVPreviewOperationBar::popDelete()
{
    auto model = previewOperationBarModel;
    if (!model || checkFileLocked(model))
        return true;
    // The alert is kept so its click can be matched below. The bar is its delegate only by a weak
    // reference.
    m_deleteAlert = kit::ui::AlertView::create(text("Message"),
        kit::format(text("Do you want to delete the file%@"), lastComponent(model->fileName())),
        weakAs<HVPreviewOperationBar>(), text("delete"), { text("cancel") });
    m_deleteAlert->show();
    return true;
}

bool HVPreviewOperationBar::alertViewClickedButtonAtIndex(kit::ui::AlertView& alert, long long index)
{
    // Alerts other than the delete alert return false and are left to other handlers.
    if (&alert != m_deleteAlert.get())
        return false;
    m_deleteAlert.reset();
    // Index 0 is the "delete" button. The answer comes back through the
    // "ReceiveDeleteFolderResult:" selector.
    if (index == 0 && previewOperationBarModel) {
        HVUIApplication::shardStance()->onAction("deleteFolder:",
            kit::Value(kit::Dict { { "share", kit::Value(false) }, { "model", kit::Value(previewOperationBarModel) } }), sharedAs<kit::Object>(),
            std::string("ReceiveDeleteFolderResult:"));
    }
    return true;
}

void HVPreviewOperationBar::ReceiveDeleteFolderResult(const kit::Dict& result)
{
    // Only a true result refreshes the folder list and sends action 2062.
    if (!kit::boolValue(result.get("result")))
        return;
    refershFileList();
    HVUIApplication::shardStance()->onAction(2062);
}

void HVPreviewOperationBar::actionMore()
{
    auto model = previewOperationBarModel;
    if (!model)
        return;
    auto list = HVPopOperationViewController::create();
    // The list's delegate is the bar. Portrait and landscape use different pop-up variants, both
    // anchored on the more button.
    list->setPopOperationViewDelegate(std::static_pointer_cast<PopOperationViewDelegate>(sharedAs<HVPreviewOperationBar>()));
    if (isPortrait)
        list->showPortraitPopOperationView(model, buttonMore, kit::ui::PopoverArrowDirection::Up);
    else
        list->showPopOperationView(model, buttonMore, kit::ui::PopoverArrowDirection::Up);
}

void HVPreviewOperationBar::actionCancelshare()
{
    cancelShare(previewOperationBarModel);
}

// Returns true whatever cancelShare does.
bool HVPreviewOperationBar::popCancelShare(const Record& model)
{
    cancelShare(model);
    return true;
}

void HVPreviewOperationBar::cancelShare(const Record& model)
{
    if (!model)
        return;
    auto facade = HVNetWork::shardstance();
    // Without a connection the call stops silently, with no alert.
    if (!facade->isConnectionAvailable())
        return;
    std::weak_ptr<HVPreviewOperationBar> weak = sharedAs<HVPreviewOperationBar>();
    // Deletes the single link by its delivery code; a missing code is sent as an empty value.
    facade->batchDeleteDelivery(kit::Value(kit::Array { valueOf(model->delivery_code()) }),
        [weak, model] {
            // On success the code is cleared to an empty string before the bar is rebuilt. The
            // success alert shows even if the bar has gone.
            model->setDelivery_code(std::string());
            if (auto bar = weak.lock())
                bar->shareLinkChanged(model);
            HVUnity::showAlertView(text("Cancel success"));
        },
        [] { HVUnity::showAlertView(text("Cancel Failed")); });
}

void HVPreviewOperationBar::actionCollect()
{
    auto model = previewOperationBarModel;
    if (!model)
        return;
    std::weak_ptr<HVPreviewOperationBar> weak = sharedAs<HVPreviewOperationBar>();
    // The answer is either an ErrorInfo or the updated record. Anything else does nothing.
    HVUIApplication::shardStance()->onAction("addMyCollect:", kit::Value(model), [weak](const kit::Value& answer) {
        if (auto error = answer.objectAs<ErrorInfo>()) {
            // Only this exact message text counts as a missing file; every other error shows
            // "Favorite Failed".
            const bool missing = error->message() == "Request failed: not found (404)";
            HVUnity::showAlertView(text(missing ? "File does not exist or has been deleted." : "Favorite Failed"));
            return;
        }
        if (auto record = answer.objectAs<HVFileListModel>()) {
            if (auto bar = weak.lock())
                bar->resetOperationBar(record);
            HVUnity::showAlertView(text("Bookmarked"));
        }
    });
}

// The record changes only once the server has removed the favourite; the controller shows
// the outcome ("Cancelled collection" or "Favorite Failed") itself.
void HVPreviewOperationBar::actionCollectCancel()
{
    auto model = previewOperationBarModel;
    if (!model)
        return;
    std::weak_ptr<HVPreviewOperationBar> weak = sharedAs<HVPreviewOperationBar>();
    HVUIApplication::shardStance()->onAction("deleteCollect:", kit::Value(model), [weak, model](const kit::Value& removed) {
        if (!kit::boolValue(removed))
            return;
        // The bookmark fields are cleared on the captured record. The bar is rebuilt only if it
        // still shows that same record.
        model->setIs_bookmark(std::string("0"));
        model->setBookmarkId(std::string());
        if (auto bar = weak.lock(); bar && bar->previewOperationBarModel == model)
            bar->resetOperationBar(model);
    });
}

void HVPreviewOperationBar::actionMove()
{
    auto model = previewOperationBarModel;
    // A file locked by someone else cannot be moved, but copy below has no lock check.
    if (!model || checkFileLocked(model))
        return;
    HVUIApplication::shardStance()->onAction(2502, kit::Dict { { "sourceFileModels", kit::Value(kit::Array { kit::Value(model) }) } });
}

void HVPreviewOperationBar::actionCopy()
{
    if (previewOperationBarModel)
        HVUIApplication::shardStance()->onAction(2501,
            kit::Dict { { "sourceFileModels", kit::Value(kit::Array { kit::Value(previewOperationBarModel) }) } });
}

void HVPreviewOperationBar::actionRename()
{
    popReName(previewOperationBarModel);
}

bool HVPreviewOperationBar::popReName(const Record& model)
{
    if (!model || checkFileLocked(model))
        return true;
    // Rename opens the folder dialog with folderType 0. Its answer comes back through the
    // "NewAndReNameFolderResult:" selector.
    HVUIApplication::shardStance()->onAction("DisplayFolderDialog:",
        kit::Value(kit::Dict { { "fileListModel", kit::Value(model) }, { "fileName", valueOf(model->fileName()) }, { "folderType", kit::Value(0) } }),
        std::string("HVFileDialogViewController"), std::string("HVFileDialogView"), sharedAs<kit::Object>(),
        std::string("NewAndReNameFolderResult:"));
    return true;
}

void HVPreviewOperationBar::NewAndReNameFolderResult(const kit::Dict& result)
{
    auto self = sharedAs<HVPreviewOperationBar>();
    // Only an OK on a rename refreshes the list and sends 2062. The popover is dismissed in every
    // case.
    if (result.get("ButtonType").textOr() == "OK" && result.get("FolderActionCode").textOr() == "RenameFolder") {
        refershFileList();
        HVUIApplication::shardStance()->onAction(2062);
    }
    HVPopoverController::popoverController()->dismissPopoverAnimated(true);
}

void HVPreviewOperationBar::actionSetCurrentVersion()
{
    if (!previewOperationBarModel)
        return;
    // The button stays disabled until placeItems runs again and finds the record not current.
    buttonHistory->setEnabled(false);
    HVUIApplication::shardStance()->onAction(2004, kit::Dict { { "model", kit::Value(previewOperationBarModel) } });
}

const kit::SelectorTable& HVPreviewOperationBar::selectors() const
{
    using Me = HVPreviewOperationBar;
    // Adapters turn member functions into table entries; each entry ignores or converts the
    // argument and returns an empty Value.
    auto action = [](void (Me::*fn)()) {
        return [fn](kit::Object& self, const kit::Value&) {
            (static_cast<Me&>(self).*fn)();
            return kit::Value();
        };
    };
    auto withRecord = [](void (Me::*fn)(const Record&)) {
        return [fn](kit::Object& self, const kit::Value& argument) {
            (static_cast<Me&>(self).*fn)(argument.objectAs<HVFileListModel>());
            return kit::Value();
        };
    };
    auto withDict = [](void (Me::*fn)(const kit::Dict&)) {
        return [fn](kit::Object& self, const kit::Value& argument) {
            (static_cast<Me&>(self).*fn)(argument.dictOrEmpty());
            return kit::Value();
        };
    };
    // Built once, chained to View's table so selectors not listed here fall through to the base
    // view.
    static const kit::SelectorTable table(&View::selectors(),
        {
            { "resetOperationBar:", withRecord(&Me::resetOperationBar) },
            { "hiddenAllButton", action(&Me::hiddenAllButton) },
            { "actionShare:", action(&Me::actionShare) },
            { "actionSend:", action(&Me::actionSend) },
            { "actionDownload:", action(&Me::actionDownload) },
            { "actionDelete:", action(&Me::actionDelete) },
            { "actionMore:", action(&Me::actionMore) },
            { "actionCancelshare:", action(&Me::actionCancelshare) },
            { "actionCollect:", action(&Me::actionCollect) },
            { "actionCollectCancel:", action(&Me::actionCollectCancel) },
            { "actionMove:", action(&Me::actionMove) },
            { "actionCopy:", action(&Me::actionCopy) },
            { "actionRename:", action(&Me::actionRename) },
            { "actionSetCurrentVersion:", action(&Me::actionSetCurrentVersion) },
            { "NewAndReNameFolderResult:", withDict(&Me::NewAndReNameFolderResult) },
            { "ReceiveDeleteFolderResult:", withDict(&Me::ReceiveDeleteFolderResult) },
        });
    return table;
}

void HVRegisterPreviewOperationBar()
{
    // The factory ignores its dictionary and always makes a 320×44 bar at the origin.
    HVPreviewViewers::registerViewer(kHVViewerOperationBar, [](const kit::Dict&) -> std::shared_ptr<kit::Object> {
        return HVPreviewOperationBar::create(kit::Rect(0, 0, 320, 44));
    });
}
