/*
 * Builds and drives one swipeable row of the file table: a white show space, with the file's icon,
 * name, date, size and marks, slides left over an operation strip whose buttons depend on what the
 * record permits. The row registered by HVRegisterFileRowLayout gets its gesture and buttons in
 * awakeFromNib. Setting a record only asks for layout; layoutSubviews then binds labels, thumbnail
 * and buttons. Pans and button taps move the show space through showEditing, which writes the open
 * flag onto the record. checkEditing then closes every row through the table once two records are
 * open, and button taps go to the table delegate or to application actions.
 */
#include "browser/file_list/file_row.h"

#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "api/hv_web_image.h"
#include "browser/file_list/file_table.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_operation_privilege.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/record/hv_util_file_lists.h"
#include "core/util/hv_util_text.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/animation.h"
#include "kit/ui/font.h"
#include "kit/ui/image.h"
#include "kit/ui/layout_factory.h"

using kit::Rect;
using kit::ui::Color;

namespace {

// Text after the last slash, or the whole path when it has none: "docs/a/b.txt" gives "b.txt", and
// a path ending in a slash gives "".
std::string lastComponent(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A cached picture's name ends in the extension of the preview address; anything but a short
// run of letters and digits is not taken into a file name.
bool isPlainExtension(const std::string& extension)
{
    // The empty case also covers a query with a dot and nothing after it; eleven characters or
    // more are refused.
    if (extension.empty() || extension.size() > 10)
        return false;
    for (unsigned char c : extension) {
        // The check above 127 refuses high bytes even under a locale whose isalnum accepts them,
        // so only ASCII letters and digits pass.
        if (!std::isalnum(c) || c > 127)
            return false;
    }
    return true;
}

std::string queryOf(const std::string& url)
{
    auto question = url.find('?');
    if (question == std::string::npos)
        return {};
    std::string query = url.substr(question + 1);
    if (auto hash = query.find('#'); hash != std::string::npos)
        query.erase(hash);
    return query;
}

// The extension after the last dot, unless a slash follows that dot: "f=a.jpg" gives "jpg",
// "v1.2/pic" gives "" and text without a dot gives "".
std::string pathExtension(const std::string& text)
{
    auto dot = text.find_last_of('.');
    if (dot == std::string::npos || text.find('/', dot) != std::string::npos)
        return {};
    return text.substr(dot + 1);
}

// The error_code overload makes an unreadable path count as missing instead of throwing; a
// directory also counts as missing.
bool fileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The row's pictures come from a few bundle files; each is read once, not at every binding.
std::shared_ptr<kit::ui::Image> bundleImage(const std::string& name)
{
    // The map lives for the whole process and is only touched from the main thread, where the rows
    // are bound.
    static std::unordered_map<std::string, std::shared_ptr<kit::ui::Image>> images;
    auto found = images.find(name);
    if (found != images.end())
        return found->second;
    auto image = kit::ui::Image::named(name);
    if (image) // a missing file is looked for again (the bundle may change in tests)
        images.emplace(name, image);
    return image;
}

Color selectedGrey()
{
    // 246 of 255 per channel, used for both the selected background view and the show space of a
    // selected or highlighted row.
    return Color::grey(246 / 255.0);
}

}

// Maps each operation key to the button member and its picture. resetOperaionButton takes the
// first slot whose localized key equals an item, so kMakeCurrent and kVersions both land on
// buttonHistoryVesion.
const std::vector<HVOperationTableViewCell::Slot>& HVOperationTableViewCell::slots()
{
    using Self = HVOperationTableViewCell;
    static const std::vector<Slot> table = {
        { HVOperationItemKey::kCancelLink, &Self::buttonCancelShare, "button_cancelShare_selected" },
        { HVOperationItemKey::kShare, &Self::buttonShare, "button_share_selected" },
        { HVOperationItemKey::kDownload, &Self::buttonDownload, "button_download_selected" },
        { HVOperationItemKey::kDelete, &Self::buttonDelete, "button_delete_selected" },
        { HVOperationItemKey::kMore, &Self::buttonMore, "button_more_selected" },
        { HVOperationItemKey::kFavorite, &Self::buttonCollect, "button_tab_collect_selected" },
        { HVOperationItemKey::kUnfavorite, &Self::buttonCollectCancel, "button_collect_selected" },
        { HVOperationItemKey::kMove, &Self::buttonMove, "button_move_selected" },
        { HVOperationItemKey::kCopy, &Self::buttonCopy, "button_copy_selected" },
        { HVOperationItemKey::kRename, &Self::buttonRename, "more_rename" },
        { HVOperationItemKey::kMakeCurrent, &Self::buttonHistoryVesion, "setcurrentversion_normal" },
        { HVOperationItemKey::kVersions, &Self::buttonHistoryVesion, "setcurrentversion_normal" },
    };
    return table;
}

const kit::SelectorTable& HVOperationTableViewCell::selectors() const
{
    // Extends the base cell's table with the rename dialog's answer selector; a result that is not
    // a dictionary arrives as an empty one, which matches no answer below.
    static const kit::SelectorTable table(&TableViewCell::selectors(),
        {
            { "NewAndReNameFolderResult:", [](kit::Object& self, const kit::Value& result) {
                 static_cast<HVOperationTableViewCell&>(self).NewAndReNameFolderResult(result.dictOrEmpty());
                 return kit::Value();
             } },
        });
    return table;
}

void HVOperationTableViewCell::awakeFromNib()
{
    TableViewCell::awakeFromNib();
    Rect frame = this->frame();
    // The row takes the fixed column width before anything else, so the strip that layout places
    // against the right edge starts from that width.
    frame.size.width = kRowWidth;
    setFrame(frame);
    initView();
}

void HVOperationTableViewCell::initView()
{
    // One finger only: the two-finger cases are refused again in the gesture callbacks and in
    // swip.
    panGesture = kit::ui::PanGestureRecognizer::create();
    panGesture->setMaximumNumberOfTouches(1);
    panGesture->setMinimumNumberOfTouches(1);
    std::weak_ptr<HVOperationTableViewCell> weakSelf = sharedAs<HVOperationTableViewCell>();
    // The handler holds the row weakly, so the recognizer it owns does not keep a released row
    // alive.
    panGesture->addHandler([weakSelf](const std::shared_ptr<kit::ui::GestureRecognizer>& recognizer) {
        auto self = weakSelf.lock();
        auto pan = std::dynamic_pointer_cast<kit::ui::PanGestureRecognizer>(recognizer);
        if (self && pan)
            self->swip(pan);
    });
    // The row is its own gesture delegate, so gestureRecognizerShouldBegin below decides between a
    // horizontal swipe and the table's scroll.
    panGesture->setDelegate(std::static_pointer_cast<kit::ui::GestureRecognizerDelegate>(sharedAs<HVOperationTableViewCell>()));
    addGestureRecognizer(panGesture);
    addButtons();
    auto selected = kit::ui::View::create();
    selected->setBackgroundColor(selectedGrey());
    setSelectedBackgroundView(selected);
}

void HVOperationTableViewCell::addButtons()
{
    std::weak_ptr<HVOperationTableViewCell> weakSelf = sharedAs<HVOperationTableViewCell>();
    // Makes a button only when its member is still null, so a second call adds nothing. Each
    // starts hidden until resetOperaionButton places it, and its tap handler holds the row weakly.
    auto wire = [&](std::shared_ptr<kit::ui::Button>& button, const char* image, std::function<void(HVOperationTableViewCell&)> action) {
        if (button)
            return;
        button = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(0, 0, kButtonWidth, kButtonHeight));
        button->setImage(kit::ui::Image::named(image));
        button->setHidden(true);
        button->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf, action](const std::shared_ptr<kit::ui::Control>&) {
            if (auto self = weakSelf.lock())
                action(*self);
        });
        // A row made without the registered layout has no strip: its buttons exist but are never
        // shown.
        if (operationSpace)
            operationSpace->addSubview(button);
    };
    using Delegate = OperationTableCellDelegate;
    wire(buttonCancelShare, "button_cancelShare_selected", [](auto& self) { self.tell(&Delegate::clickCancelShare); });
    wire(buttonShare, "button_share_selected", [](auto& self) { self.tell(&Delegate::clickShare); });
    buttonShare->setTag(1);
    wire(buttonDownload, "button_download_selected", [](auto& self) { self.tell(&Delegate::clickDownload); });
    wire(buttonDelete, "button_delete_selected", [](auto& self) { self.tell(&Delegate::clickDelete); });
    wire(buttonMore, "button_more_selected", [](auto& self) { self.tell(&Delegate::clickMore); });
    wire(buttonCollect, "button_tab_collect_selected", [](auto& self) { self.actionCollect(); });
    wire(buttonCollectCancel, "button_collect_selected", [](auto& self) { self.actionCollectCancel(); });
    wire(buttonMove, "button_move_selected", [](auto& self) { self.actionMove(); });
    wire(buttonCopy, "button_copy_selected", [](auto& self) { self.actionCopy(); });
    wire(buttonRename, "more_rename", [](auto& self) { self.actionRename(); });
    wire(buttonHistoryVesion, "setcurrentversion_normal", [](auto& self) { self.tell(&Delegate::clickSetCurrentVersion); });
}

// Sends a delegate message with this row as argument; the answer is dropped, and nothing happens
// once the table has gone.
void HVOperationTableViewCell::tell(bool (OperationTableCellDelegate::*message)(const std::shared_ptr<HVOperationTableViewCell>&))
{
    if (auto table = operationTableCellDelegate.lock())
        ((*table).*message)(sharedAs<HVOperationTableViewCell>());
}

void HVOperationTableViewCell::setModel(std::shared_ptr<HVFileListModel> model)
{
    // Binding waits for the next layout pass, so several changes before it cost one binding.
    m_model = std::move(model);
    setNeedsLayout();
}

void HVOperationTableViewCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    // A reused row starts closed; its record keeps its own open flag.
    isEditing = false;
    if (showSpace) {
        Rect frame = showSpace->frame();
        frame.origin.x = 0;
        showSpace->setFrame(frame);
    }
}

void HVOperationTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double height = bounds().height();
    if (showSpace) {
        Rect frame = showSpace->frame();
        frame.size = { bounds().width(), height };
        showSpace->setFrame(frame);
        // The date and size sit in the bottom 24 points and the name takes the rest: at the
        // registered height of 56 the date lands at y 32 and the name is 26 high, the same frames
        // as the layout.
        labelFileDate->setFrame(Rect(58, height - 24, 150, 16));
        labelFileSize->setFrame(Rect(214, height - 24, 90, 16));
        labelFileName->setFrame(Rect(58, 6, 219, height - 30));
    }
    if (m_model)
        dataBinding();
}

// Runs at every layout, so only cheap label work happens each time.
void HVOperationTableViewCell::dataBinding()
{
    const auto& model = m_model;
    const std::string path = model->fileName().value_or("");
    const std::string name = lastComponent(path);
    labelFileName->setText(name);
    labelFileSize->setText(model->isDir() ? kit::Text(std::string()) : model->fileSize());
    const kit::Text time = HVUtil::dateFromServerDate(model->createTime());
    labelFileDate->setText(time);
    // The icon and thumbnail are only reset when the record object changes, so relayouts do not
    // reload pictures.
    if (m_thumbnailFor != model) {
        m_thumbnailFor = model;
        const kit::Text icon = model->fileIcon();
        imageType->setImage(icon ? bundleImage(*icon) : nullptr);
        if (!model->isDir() && HVUnity::isImageType(model->fileName()))
            showThumbnail();
    }
    imageViewDelivery->setHidden(HVUtil::IsEmpty(kit::Value(model->delivery_code())));
    resetOperaionButton();
    // A version record reuses the labels: the name label shows the time, the date label shows the
    // user and the localized operation.
    if (model->version()) {
        revIndexLabel->setText(model->version());
        labelFileDate->setText(kit::format("%@ %@", kit::Value(model->user()), kit::Value(historyOperation(model->op()))));
        labelFileName->setText(time);
    } else {
        // Numbers from the second revision up: rev_index 3 shows "v3", while 1 or 0 shows nothing.
        revIndexLabel->setText(model->rev_index() >= 2 ? kit::format("v%ld", static_cast<long>(model->rev_index())) : std::string());
    }
    lockImageView->setHidden(!model->lock_uid());
    editingOnlineImageView->setHidden(!model->isCloudEdit());
}

void HVOperationTableViewCell::showThumbnail()
{
    // A picture found on disk is scaled to the thumbnail size at once; otherwise it is fetched
    // from the preview address.
    const std::string local = preViewImagePath();
    if (!local.empty()) {
        imageType->setImage(HVUnity::image(local, { kThumbnailSize, kThumbnailSize }));
        return;
    }
    loadImage();
}

std::string HVOperationTableViewCell::historyOperation(const kit::Text& operation)
{
    // "create", "restore" and "delete" are localized under their own key, "update" under "Update";
    // any other operation or a missing one shows nothing.
    if (!operation)
        return {};
    if (*operation == "create" || *operation == "restore" || *operation == "delete")
        return HVUnity::getLocalizedString(*operation);
    if (*operation == "update")
        return HVUnity::getLocalizedString("Update");
    return {};
}

std::string HVOperationTableViewCell::preViewImagePath() const
{
    if (!m_model)
        return {};
    // The cached file is named from the unique key of the preview address's query and the
    // extension that query ends in: a query ending in "a.jpg" is looked for as
    // "<caches>/Images/<key>.jpg".
    const kit::Text url = HVUnity::getPreViewImageUrl(m_model);
    if (url) {
        const std::string query = queryOf(*url);
        const kit::Text key = HVUnity::convertUniqueKey(query);
        const std::string extension = pathExtension(query);
        if (key && isPlainExtension(extension)) {
            const std::string candidate = kit::format("%@/%@.%@", kit::Value(kit::AppHome::caches() + "/Images"),
                kit::Value(*key), kit::Value(extension));
            if (fileExists(candidate))
                return candidate;
        }
    }
    // Without a cached picture, a record kept offline shows its local copy.
    if (m_model->fileState() == HVFileStateOffline) {
        if (const kit::Text copy = HVUnity::getLocalFilePath(m_model))
            return *copy;
    }
    return {};
}

void HVOperationTableViewCell::loadImage()
{
    HVWebImage::showPreviewThumbnail(*imageType, *m_model, m_model->filePath());
}

void HVOperationTableViewCell::resetOperaionButton()
{
    // All buttons are hidden first, so one left over from a previous record never shows.
    for (const auto& slot : slots())
        (this->*slot.button)->setHidden(true);
    m_placed.clear();
    HVOperationItems items;
    if (m_model)
        items = HVOperationPrivilege::OperationPrivilegeInstance()->getOperationBarItems(m_model, 1);
    // No items means the record allows no operation: swip then keeps the row closed.
    isCanTOperation = items.empty();
    const double height = bounds().height();
    // Each item gets the slot of its place in the list, centred in height; an item matching no
    // slot leaves an empty slot but still widens the strip. Three items on a 324-wide row give a
    // strip three button widths wide, set against the right edge.
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (const auto& slot : slots()) {
            if (items[i] != HVUnity::getLocalizedString(slot.key))
                continue;
            const auto& button = this->*slot.button;
            button->setFrame(Rect(kButtonWidth * static_cast<double>(i), (height - kButtonHeight) / 2, kButtonWidth, kButtonHeight));
            button->setHidden(false);
            // The version button stays shown but cannot be tapped on the version that is already
            // current.
            if (button == buttonHistoryVesion)
                button->setEnabled(!m_model->isCurrentVersion());
            m_placed.push_back(button);
            break;
        }
    }
    constraintOperatioinWidth = kButtonWidth * static_cast<double>(items.size());
    if (operationSpace)
        operationSpace->setFrame(Rect(bounds().width() - constraintOperatioinWidth, 0, constraintOperatioinWidth, height));
}

std::vector<std::shared_ptr<kit::ui::Button>> HVOperationTableViewCell::placedButtons() const
{
    // Returns a copy, in the order the items came.
    return m_placed;
}

std::shared_ptr<HVOperationTableView> HVOperationTableViewCell::operationTable() const
{
    return std::dynamic_pointer_cast<HVOperationTableView>(tableView());
}

bool HVOperationTableViewCell::inMultiSelect() const
{
    auto table = tableView();
    // The row's own editing state or the table's counts: either one blocks swiping.
    return TableViewCell::isEditing() || (table && table->isEditing());
}

// Keeps the width and moves only the origin, so the right edge lands on x.
void HVOperationTableViewCell::moveShowSpaceRightEdgeTo(double x)
{
    Rect frame = showSpace->frame();
    frame.origin.x = x - frame.width();
    showSpace->setFrame(frame);
}

void HVOperationTableViewCell::showEditing(bool editing)
{
    std::weak_ptr<HVOperationTableViewCell> weakSelf = sharedAs<HVOperationTableViewCell>();
    std::shared_ptr<HVFileListModel> model = m_model;
    // Open puts the show space's right edge on the strip's left edge; closed puts it on the
    // strip's right edge, which is the row's right edge.
    const double target = editing ? bounds().width() - constraintOperatioinWidth : operationSpace->frame().maxX();
    // The record is caught before the animation because the row may be rebound by the time it
    // ends.
    kit::ui::Animation::animate(kAnimationDuration, [this, target] { moveShowSpaceRightEdgeTo(target); },
        [weakSelf, model, editing](bool) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // The row may show another record by now; the flags belong to the one it moved for.
            if (model)
                model->setIsEditing(editing);
            if (self->m_model != model)
                return;
            self->isEditing = editing;
            if (editing)
                self->checkEditing();
        });
}

void HVOperationTableViewCell::checkEditing()
{
    // Counts open flags on the records, not on visible rows, so rows scrolled away still count;
    // two open makes the table close them all.
    auto table = operationTable();
    if (!table)
        return;
    int open = 0;
    for (long long i = 0; i < table->recordCount(); ++i) {
        if (auto record = table->recordAt(i); record && record->isEditing())
            ++open;
    }
    if (open >= 2)
        table->cancelEditing();
}

void HVOperationTableViewCell::swip(const std::shared_ptr<kit::ui::PanGestureRecognizer>& pan)
{
    auto self = sharedAs<HVOperationTableViewCell>();
    const double tx = pan->translationInView(self).x;
    // Multi-select, a refused start or a second finger close the row instead of sliding it.
    if (inMultiSelect() || !canLeftSwipe || pan->numberOfTouches() >= 2) {
        showEditing(false);
        return;
    }
    const kit::ui::GestureState state = pan->state();
    const bool over = state == kit::ui::GestureState::Ended || state == kit::ui::GestureState::Cancelled;
    // A closed row dragged right mid-gesture does not move; the end of the gesture still passes to
    // the snapping below.
    if (showSpace->frame().minX() == 0 && tx > 0 && !over)
        return;
    // A show space pulled more than kRightPullLimit to the right snaps closed.
    if (showSpace->frame().minX() > kRightPullLimit) {
        showEditing(false);
        return;
    }
    if (isCanTOperation)
        showEditing(false);
    if (tx > 0) {
        tell(&OperationTableCellDelegate::rightSwip);
    } else if (tx < 0) {
        // A left drag places the buttons again first, so the strip matches the record's current
        // permissions.
        resetOperaionButton();
        tell(&OperationTableCellDelegate::leftSwip);
    }
    // The translation is set back to zero at each step below, so tx is the movement since the last
    // callback.
    Rect frame = showSpace->frame();
    frame.origin.x += tx;
    showSpace->setFrame(frame);
    // Dragged past the strip's left edge, the row snaps to fully open and marks its record, then
    // checks for a second open row.
    if (showSpace->frame().maxX() < operationSpace->frame().minX()) {
        std::weak_ptr<HVOperationTableViewCell> weakSelf = self;
        std::shared_ptr<HVFileListModel> model = m_model;
        const double target = bounds().width() - constraintOperatioinWidth;
        kit::ui::Animation::animate(kAnimationDuration, [this, target] { moveShowSpaceRightEdgeTo(target); },
            [weakSelf, model](bool) {
                if (model)
                    model->setIsEditing(true);
                if (auto row = weakSelf.lock(); row && row->m_model == model)
                    row->checkEditing();
            });
    }
    pan->setTranslation({}, self);
    if (over) {
        // A record without operations has nothing to uncover: it stays closed.
        const kit::Rect strip = operationSpace->frame();
        // Opens when the right edge ends at or left of the strip's middle: with a strip at x 204
        // and 120 wide, it opens at 264 or less.
        const bool open = !isCanTOperation && showSpace->frame().maxX() <= strip.minX() + strip.width() / 2;
        showEditing(open);
    }
}

std::optional<bool> HVOperationTableViewCell::gestureRecognizerShouldBegin(kit::ui::GestureRecognizer& recognizer)
{
    // canLeftSwipe is set again at each start; swip reads it to refuse drags this call turned
    // down.
    canLeftSwipe = true;
    if (inMultiSelect() || recognizer.numberOfTouches() >= 2) {
        canLeftSwipe = false;
        return false;
    }
    auto* pan = dynamic_cast<kit::ui::PanGestureRecognizer*>(&recognizer);
    if (!pan || !std::dynamic_pointer_cast<HVOperationTableViewCell>(recognizer.view()))
        return true;
    const kit::Point translation = pan->translationInView(recognizer.view());
    // Starts only when the motion is mostly horizontal: a translation of (-10, 4) starts, one of
    // (3, 8) leaves the drag to the table's scroll.
    if (std::fabs(translation.x) >= std::fabs(translation.y))
        return true;
    canLeftSwipe = false;
    return false;
}

std::optional<bool> HVOperationTableViewCell::gestureRecognizerShouldRecognizeSimultaneously(kit::ui::GestureRecognizer& recognizer,
    kit::ui::GestureRecognizer& other)
{
    canLeftSwipe = true;
    if (recognizer.numberOfTouches() < 2 && !inMultiSelect()) {
        const bool rowPan = dynamic_cast<kit::ui::PanGestureRecognizer*>(&recognizer)
            && std::dynamic_pointer_cast<HVOperationTableViewCell>(recognizer.view());
        // The table's recognizer waits for the row's pan to fail, so a horizontal swipe does not
        // also scroll the list.
        if (rowPan && std::dynamic_pointer_cast<kit::ui::TableView>(other.view()))
            other.requireGestureRecognizerToFail(std::static_pointer_cast<kit::ui::GestureRecognizer>(recognizer.shared_from_this()));
        return true;
    }
    canLeftSwipe = false;
    return false;
}

void HVOperationTableViewCell::setSelected(bool selected, bool animated)
{
    // The base draws its state first; the colours are then set again, since the show space covers
    // the selected background view.
    TableViewCell::setSelected(selected, animated);
    resetSelectColor();
}

void HVOperationTableViewCell::setHighlighted(bool highlighted, bool animated)
{
    TableViewCell::setHighlighted(highlighted, animated);
    resetSelectColor();
}

void HVOperationTableViewCell::resetSelectColor()
{
    if (!showSpace)
        return;
    // The strip stays white and the delivery mark clear whatever the state; only the show space
    // and the row turn grey.
    const Color background = isSelected() || isHighlighted() ? selectedGrey() : Color::white();
    showSpace->setBackgroundColor(background);
    imageViewDelivery->setBackgroundColor(Color::clear());
    if (selectedBackgroundView())
        selectedBackgroundView()->setBackgroundColor(selectedGrey());
    setBackgroundColor(background);
    operationSpace->setBackgroundColor(Color::white());
}

void HVOperationTableViewCell::actionCollect()
{
    if (!m_model)
        return;
    // Sends action 2113 with a one-record array and closes the row without waiting for any answer.
    HVUIApplication::shardStance()->onAction(2113, kit::Dict { { "FileListModels", kit::Value(kit::Array { kit::Value(m_model) }) } });
    showEditing(false);
}

void HVOperationTableViewCell::actionCollectCancel()
{
    if (!m_model)
        return;
    // Unlike the other actions, the row closes only when the answer comes, and only while the row
    // still exists.
    std::weak_ptr<HVOperationTableViewCell> weakSelf = sharedAs<HVOperationTableViewCell>();
    HVUIApplication::shardStance()->onAction("deleteCollect:", kit::Value(m_model), [weakSelf](const kit::Value&) {
        if (auto self = weakSelf.lock())
            self->showEditing(false);
    });
}

void HVOperationTableViewCell::actionCopy()
{
    // Copy sends action 2501 without the lock check that move and rename make.
    if (m_model)
        HVUIApplication::shardStance()->onAction(2501, kit::Dict { { "sourceFileModels", kit::Value(kit::Array { kit::Value(m_model) }) } });
}

void HVOperationTableViewCell::actionMove()
{
    // Another user's lock refuses a move, as it refuses a delete.
    auto table = operationTable();
    if (!m_model || (table && table->checkFileLocked(m_model)))
        return;
    HVUIApplication::shardStance()->onAction(2502, kit::Dict { { "sourceFileModels", kit::Value(kit::Array { kit::Value(m_model) }) } });
}

void HVOperationTableViewCell::actionRename()
{
    auto table = operationTable();
    if (!m_model || (table && table->checkFileLocked(m_model)))
        return;
    // The dialog answers through the "NewAndReNameFolderResult:" selector on this row.
    HVUIApplication::shardStance()->onAction("DisplayFolderDialog:",
        kit::Value(kit::Dict { { "fileListModel", kit::Value(m_model) }, { "fileName", kit::Value(m_model->fileName()) },
            { "folderType", kit::Value(0) } }),
        std::string("HVFileDialogViewController"), std::string("HVFileDialogView"), sharedAs<kit::Object>(),
        std::string("NewAndReNameFolderResult:"));
}

void HVOperationTableViewCell::NewAndReNameFolderResult(const kit::Dict& result)
{
    if (result.get("ButtonType").textOr() == "OK" && result.get("FolderActionCode").textOr() == "RenameFolder")
        // The table names whose list shows the renamed record.
        kit::NotificationCenter::defaultCenter().post("DeleteActionRefreshTable",
            kit::Value(std::static_pointer_cast<kit::Object>(operationTable())));
    // The popover closes on any answer, Cancel included.
    HVPopoverController::popoverController()->dismissPopoverAnimated(true);
}

void HVRegisterFileRowLayout()
{
    // Builds the row view tree under the registered layout name; awakeFromNib then adds the
    // gesture and buttons.
    kit::ui::LayoutFactory::registerLayout(HVOperationTableViewCell::kLayoutName, [](kit::ui::LayoutBuilder& builder) {
        const double width = HVOperationTableViewCell::kRowWidth;
        const double height = 56;
        auto cell = builder.make<HVOperationTableViewCell>(Rect(0, 0, width, height));
        // The strip starts zero wide at the right edge: nothing of it shows until
        // resetOperaionButton sizes it.
        cell->operationSpace = builder.make<kit::ui::View>(Rect(width, 0, 0, height));
        cell->showSpace = builder.make<kit::ui::View>(Rect(0, 0, width, height));
        cell->showSpace->setBackgroundColor(Color::white());
        cell->imageType = builder.make<kit::ui::ImageView>(Rect(10, 9, 38, 38));
        cell->labelFileName = builder.make<kit::ui::Label>(Rect(58, 6, 219, 26));
        cell->labelFileName->setFont(kit::ui::Font::system(16));
        cell->labelFileName->setNumberOfLines(0);
        cell->labelFileDate = builder.make<kit::ui::Label>(Rect(58, 32, 150, 16));
        cell->labelFileDate->setFont(kit::ui::Font::system(12));
        cell->labelFileSize = builder.make<kit::ui::Label>(Rect(214, 32, 90, 16));
        cell->labelFileSize->setFont(kit::ui::Font::system(12));
        cell->revIndexLabel = builder.make<kit::ui::Label>(Rect(280, 6, 40, 16));
        cell->revIndexLabel->setFont(kit::ui::Font::system(12));
        cell->currentVersionLabel = builder.make<kit::ui::Label>(Rect(230, 6, 90, 16));
        cell->currentVersionLabel->setText(HVUnity::getLocalizedString("current version"));
        cell->currentVersionLabel->setHidden(true);
        cell->imageViewDelivery = builder.make<kit::ui::ImageView>(Rect(30, 38, 12, 12));
        cell->imageViewDelivery->setImage(kit::ui::Image::named("share_link_mark"));
        cell->lockImageView = builder.make<kit::ui::ImageView>(Rect(10, 38, 12, 12));
        cell->lockImageView->setImage(kit::ui::Image::named("lock_mark"));
        cell->editingOnlineImageView = builder.make<kit::ui::ImageView>(Rect(44, 38, 12, 12));
        cell->editingOnlineImageView->setImage(kit::ui::Image::named("editing_online_mark"));
        for (const auto& part : { cell->imageType, cell->imageViewDelivery, cell->lockImageView, cell->editingOnlineImageView })
            cell->showSpace->addSubview(part);
        for (const auto& label : { cell->labelFileName, cell->labelFileDate, cell->labelFileSize, cell->revIndexLabel, cell->currentVersionLabel })
            cell->showSpace->addSubview(label);
        // The strip is added before the show space, so the show space draws over it and uncovers
        // it only when slid left.
        cell->contentView()->addSubview(cell->operationSpace);
        cell->contentView()->addSubview(cell->showSpace);
        builder.addTopLevel(cell);
    });
}
