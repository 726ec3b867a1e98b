/*
 * Implements the swipeable list row, the common-list row built on it, the table that closes open
 * rows, and the multi-select bottom bar. A row keeps a strip of two buttons behind a white face
 * (the carrier view); a horizontal pan slides the face left to uncover the strip, and a tap on an
 * open face slides it back. Button presses go to the row's delegate as index 0 or 1, and
 * bottom-bar presses go to its callback and then its delegate. Whether a row is open lives in
 * m_isOpen together with the face's x, and editing forces every row closed.
 */
#include "browser/common_lists/rows.h"

#include <cmath>
#include <cstdint>

#include "api/hv_web_image.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "core/record/hv_privilege.h"
#include "core/record/hv_util_file_lists.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/color.h"
#include "kit/ui/font.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"

using kit::Rect;

namespace {

// The face colour of a selected or highlighted row (see updateFaceColour); unselected faces are
// white.
kit::ui::Color faceGrey()
{
    return kit::ui::Color::grey(246.0 / 255.0);
}

}

// --- The swipeable row ----------------------------------------------------------------------------

void HVMenuTableViewCell::initWithStyle(kit::ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    // The stock text label is hidden and the selected-background view is a plain new view, so the
    // selection shows as the carrier colour set in updateFaceColour.
    TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    textLabel()->setHidden(true);
    textLabel()->setNumberOfLines(3);
    setSelectedBackgroundView(kit::ui::View::create());

    // The strip is added first and the face second, so the face lies on top and covers the buttons
    // until it slides left.
    m_subsView = kit::ui::View::create();
    m_carrierView = kit::ui::View::create();
    m_carrierView->setBackgroundColor(kit::ui::Color::white());
    contentView()->addSubview(m_subsView);
    contentView()->addSubview(m_carrierView);

    // The handlers hold the row weakly: they are owned by the row's own subviews and recognisers,
    // so a strong capture would form a cycle.
    std::weak_ptr<HVMenuTableViewCell> weakSelf = sharedAs<HVMenuTableViewCell>();
    // Captures by reference, which is fine because it runs only inside this method. The index is
    // what buttonClicked passes to the delegate: 0 for the left button and 1 for the right.
    auto makeButton = [&](long long index) {
        auto button = kit::ui::Button::create(kit::ui::ButtonType::Custom);
        button->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf, index](const std::shared_ptr<kit::ui::Control>&) {
            if (auto self = weakSelf.lock())
                self->buttonClicked(index);
        });
        m_subsView->addSubview(button);
        return button;
    };
    m_button1 = makeButton(0);
    m_button2 = makeButton(1);

    m_pan = kit::ui::PanGestureRecognizer::create();
    m_pan->addHandler([weakSelf](const std::shared_ptr<kit::ui::GestureRecognizer>& recognizer) {
        auto self = weakSelf.lock();
        auto pan = std::dynamic_pointer_cast<kit::ui::PanGestureRecognizer>(recognizer);
        if (self && pan)
            self->swip(*pan);
    });
    // The row is the delegate of both recognisers, so gestureRecognizerShouldBegin below decides
    // when each may start.
    m_pan->setDelegate(std::static_pointer_cast<kit::ui::GestureRecognizerDelegate>(sharedAs<HVMenuTableViewCell>()));
    addGestureRecognizer(m_pan);
    m_tap = kit::ui::TapGestureRecognizer::create();
    m_tap->addHandler([weakSelf](const std::shared_ptr<kit::ui::GestureRecognizer>&) {
        if (auto self = weakSelf.lock())
            self->tapOnCarrierView();
    });
    m_tap->setDelegate(std::static_pointer_cast<kit::ui::GestureRecognizerDelegate>(sharedAs<HVMenuTableViewCell>()));
    m_carrierView->addGestureRecognizer(m_tap);
    // canDragWidth reads the strip's width, so this frame sets the default drag width; setFrame
    // then lays everything out against the current frame.
    m_subsView->setFrame(Rect(0, 0.3, kDefaultDragWidth, 0));
    setFrame(frame());
}

void HVMenuTableViewCell::setFrame(Rect frame)
{
    TableViewCell::setFrame(frame);
    if (!m_subsView || !m_carrierView)
        return;
    const double width = canDragWidth();
    const double height = std::max(0.0, frame.height() - 0.6);
    m_subsView->setFrame(Rect(frame.width() - width, 0.3, width, height));
    m_button1->setFrame(Rect(0, 0, width * 0.5, height));
    m_button2->setFrame(Rect(width - 50, 0, 50, height));
    const double faceX = m_isOpen ? -width : 0;
    m_carrierView->setFrame(Rect(faceX, 0.3, frame.width(), height));
}

double HVMenuTableViewCell::canDragWidth() const
{
    // The drag width is stored only as the strip's frame width.
    return m_subsView ? m_subsView->frame().width() : kDefaultDragWidth;
}

void HVMenuTableViewCell::setCanDragWidth(double width)
{
    if (!m_subsView)
        return;
    Rect strip = m_subsView->frame();
    m_subsView->setFrame(Rect(frame().width() - width, strip.y(), width, strip.height()));
}

void HVMenuTableViewCell::buttonClicked(long long index)
{
    if (auto owner = delegate())
        owner->menuTableCellClickedButtonIndex(sharedAs<HVMenuTableViewCell>(), index);
}

void HVMenuTableViewCell::slideTo(bool open, bool animated)
{
    m_isOpen = open;
    Rect face = m_carrierView->frame();
    face.origin.x = open ? -canDragWidth() : 0;
    auto carrier = m_carrierView;
    if (animated)
        kit::ui::Animation::animate(kAnimationDuration, [carrier, face] { carrier->setFrame(face); });
    else
        carrier->setFrame(face);
}

void HVMenuTableViewCell::close(bool animated)
{
    slideTo(false, animated);
}

void HVMenuTableViewCell::tapOnCarrierView()
{
    if (m_isOpen)
        close(true);
}

void HVMenuTableViewCell::swip(kit::ui::PanGestureRecognizer& pan)
{
    if (isEditing())
        return;
    const auto state = pan.state();
    const double width = frame().width();
    if (state == kit::ui::GestureState::Began || state == kit::ui::GestureState::Changed) {
        const double dx = pan.translationInView(nullptr).x;
        Rect face = m_carrierView->frame();
        // A closed row does not slide right.
        if (dx > 0 && face.x() >= 0) {
            pan.setTranslation({ 0, 0 }, nullptr);
            return;
        }
        if (auto owner = delegate())
            owner->willSwipToEditForTableViewCell(sharedAs<HVMenuTableViewCell>());
        // Clamps the face between −drag width and 0. Example: drag 100, x −30, dx −90 gives −120,
        // which is clamped to −100.
        face.origin.x = std::min(0.0, std::max(-canDragWidth(), face.x() + dx));
        m_carrierView->setFrame(face);
        // face.maxX ≤ width − drag means the face is fully open and maxX ≥ width means it is fully
        // closed; between the two, m_isOpen keeps its last value.
        if (face.maxX() <= width - canDragWidth())
            m_isOpen = true;
        else if (face.maxX() >= width)
            m_isOpen = false;
        pan.setTranslation({ 0, 0 }, nullptr);
        return;
    }
    // On release the row snaps to whichever side is nearer. With width 320 and drag 100, maxX 260
    // ≤ 270 opens the row and maxX 280 closes it.
    if (state == kit::ui::GestureState::Ended || state == kit::ui::GestureState::Cancelled)
        slideTo(m_carrierView->frame().maxX() <= width - canDragWidth() * 0.5, true);
}

std::optional<bool> HVMenuTableViewCell::gestureRecognizerShouldBegin(kit::ui::GestureRecognizer& recognizer)
{
    if (isEditing() || recognizer.numberOfTouches() >= 2)
        return false;
    if (&recognizer == m_tap.get())
        return m_isOpen;
    if (auto* pan = dynamic_cast<kit::ui::PanGestureRecognizer*>(&recognizer)) {
        const kit::Point movement = pan->translationInView(nullptr);
        return std::fabs(movement.x) >= std::fabs(movement.y);
    }
    return true;
}

std::optional<bool> HVMenuTableViewCell::gestureRecognizerShouldRecognizeSimultaneously(kit::ui::GestureRecognizer& recognizer,
    kit::ui::GestureRecognizer& other)
{
    if (other.numberOfTouches() >= 2 || isEditing())
        return false;
    // The table scrolls only once the row's own slide has failed.
    if (&recognizer == m_pan.get() && std::dynamic_pointer_cast<kit::ui::TableView>(other.view()))
        other.requireGestureRecognizerToFail(m_pan);
    return true;
}

void HVMenuTableViewCell::setSelected(bool selected, bool animated)
{
    TableViewCell::setSelected(selected, animated);
    updateFaceColour();
}

void HVMenuTableViewCell::setHighlighted(bool highlighted, bool animated)
{
    TableViewCell::setHighlighted(highlighted, animated);
    updateFaceColour();
}

void HVMenuTableViewCell::setEditing(bool editing, bool animated)
{
    TableViewCell::setEditing(editing, animated);
    if (editing && m_isOpen)
        close(false);
}

void HVMenuTableViewCell::updateFaceColour()
{
    if (!m_carrierView)
        return;
    m_carrierView->setBackgroundColor(isSelected() || isHighlighted() ? faceGrey() : kit::ui::Color::white());
    // A hook that runs after each colour change.
    faceColourChanged();
}

// --- The common list row --------------------------------------------------------------------------

std::shared_ptr<HVCommmonTableViewCell> HVCommmonTableViewCell::create(std::string reuseIdentifier)
{
    return kit::ui::makeCell<HVCommmonTableViewCell>(kit::ui::TableViewCellStyle::Default, std::move(reuseIdentifier));
}

void HVCommmonTableViewCell::initWithStyle(kit::ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    HVMenuTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    // Fixed frames. The two badges are subviews of the 29×29 thumbnail: the delivery badge sits in
    // its bottom-right corner, and the offline badge overhangs its left edge at x −10.
    thumbnail = kit::ui::ImageView::create(Rect(15, 12, 29, 29));
    pathLabel = kit::ui::Label::create(Rect(55, 11, 250, 21));
    pathLabel->setFont(kit::ui::Font::system(16));
    pathLabel->setNumberOfLines(3);
    dateLabel = kit::ui::Label::create(Rect(55, 27, 250, 21));
    dateLabel->setFont(kit::ui::Font::system(12));
    dateLabel->setTextColor(kit::ui::Color::grey(0.67));
    fileSizeLabel = kit::ui::Label::create(Rect(190, 27, 67, 21));
    fileSizeLabel->setFont(kit::ui::Font::system(12));
    fileSizeLabel->setTextColor(kit::ui::Color::grey(0.67));
    deliveryImageView = kit::ui::ImageView::create(Rect(29 - 13, 29 - 13, 13, 13));
    deliveryImageView->setImage(kit::ui::Image::named("file_delivery@2x.png"));
    offLineInCompleteImageVidw = kit::ui::ImageView::create(Rect(-10, 29 - 15, 21, 21));
    offLineInCompleteImageVidw->setImage(kit::ui::Image::named("offline_error@2x"));
    thumbnail->addSubview(deliveryImageView);
    thumbnail->addSubview(offLineInCompleteImageVidw);
    // The labels and the thumbnail sit on the face, so they slide with it.
    for (const std::shared_ptr<kit::ui::View>& part :
        std::initializer_list<std::shared_ptr<kit::ui::View>> { thumbnail, pathLabel, dateLabel, fileSizeLabel })
        carrierView()->addSubview(part);
    // Gives the row its standard size so the strip and face are laid out before first use.
    setFrame(Rect(0, 0, kRowWidth, kRowHeight));
}

void HVCommmonTableViewCell::layoutSubviews()
{
    HVMenuTableViewCell::layoutSubviews();
    // Rows taller than kRowHeight give the name label room to wrap: a height of 74 places it at y
    // 2 with height 54. Otherwise it is one line at y 9, height 17. The date and size labels
    // always sit 3 points above the bottom.
    const double height = frame().height();
    Rect name = pathLabel->frame();
    if (height > kRowHeight) {
        name.origin.y = 2;
        name.size.height = height - 20;
    } else {
        name.origin.y = 9;
        name.size.height = 17;
    }
    pathLabel->setFrame(name);
    for (const auto& label : { dateLabel, fileSizeLabel }) {
        Rect f = label->frame();
        f.origin.y = height - 3 - f.height();
        label->setFrame(f);
    }
}

void HVCommmonTableViewCell::setCellType(long long type)
{
    m_cellType = type;
    const char* first = nullptr;
    const char* second = nullptr;
    switch (type) {
    case 0: first = "offlint_update_click.png"; second = "offline_cancel_click.png"; break;
    case 1: first = "button_share_selected@2x"; second = "button_collect_selected@2x"; break;
    case 2: first = "button_share_selected@2x"; second = "button_delete_selected@2x"; break;
    default: return;
    }
    button1()->setImage(kit::ui::Image::named(first));
    button2()->setImage(kit::ui::Image::named(second));
}

bool HVCommmonTableViewCell::isDeleted() const
{
    return m_fileInfo && m_fileInfo->isDeleted();
}

void HVCommmonTableViewCell::setFileInfo(std::shared_ptr<HVFileListModel> record)
{
    m_fileInfo = std::move(record);
    if (!m_fileInfo)
        return;
    // Sharing is allowed with a download-link privilege, or with an upload-link privilege on a
    // folder. Without it, button1 is hidden everywhere except in the offline list.
    const auto mask = static_cast<std::int32_t>(kit::intValue(kit::Value(m_fileInfo->access_mode())));
    const bool mayShare = HVPrivilege::canCreateDownloadLink(mask) || (HVPrivilege::canCreateUploadLink(mask) && m_fileInfo->isDir());
    const bool offline = m_cellType == 0;
    button1()->setHidden(!mayShare && !offline);
    // The offline list's first button (download again) must stay reachable: a 50-point strip
    // would leave only the second button uncovered.
    setCanDragWidth(mayShare || offline ? 100 : 50);
    // Re-lays out the buttons to fit the new strip width.
    setFrame(frame());

    const std::string icon = m_fileInfo->fileIcon().value_or("other_80.png");
    thumbnail->setImage(kit::ui::Image::named(icon));
    // Only picture icons fetch a real preview thumbnail.
    if (icon == "pic_80.png")
        HVWebImage::showPreviewThumbnail(*thumbnail, *m_fileInfo, m_fileInfo->fileName());
    pathLabel->setText(HVPath::lastPathComponent(m_fileInfo->fileName().value_or("")));
    dateLabel->setText(HVUtil::dateFromServerDate(m_fileInfo->createTime()));
    fileSizeLabel->setText(m_fileInfo->fileSize());
    const kit::Text code = m_fileInfo->delivery_code();
    // The delivery badge appears only for a non-empty delivery code on a record that is not
    // deleted.
    deliveryImageView->setHidden(!code || code->empty() || m_fileInfo->isDeleted());
    offLineInCompleteImageVidw->setHidden(!m_fileInfo->inComplete());
    button1()->setEnabled(!isDeleted());
}

void HVCommmonTableViewCell::setSelected(bool selected, bool animated)
{
    HVMenuTableViewCell::setSelected(selected, animated);
    // Copies the face colour onto the cell itself so the area around the face matches it. button1
    // stays disabled for deleted records.
    setBackgroundColor(carrierView()->backgroundColor());
    button1()->setEnabled(!isDeleted());
}

void HVCommmonTableViewCell::setEditing(bool editing, bool animated)
{
    HVMenuTableViewCell::setEditing(editing, animated);
    // Every row is selectable while editing; outside editing, deleted rows lose their selection
    // style and other rows keep whatever style they had.
    if (editing)
        setSelectionStyle(kit::ui::TableViewCellSelectionStyle::Default);
    else if (isDeleted())
        setSelectionStyle(kit::ui::TableViewCellSelectionStyle::None);
}

// --- The table --------------------------------------------------------------------------------------

std::shared_ptr<HVMenuTableView> HVMenuTableView::create(Rect frame)
{
    return kit::ui::makeView<HVMenuTableView>(frame);
}

void HVMenuTableView::setEditing(bool editing, bool animated)
{
    TableView::setEditing(editing, animated);
    // Closes open rows with animation, on top of each row's own immediate close.
    if (editing)
        closeAllOpenCell();
}

void HVMenuTableView::closeAllOpenCell()
{
    closeAllOtherCell(nullptr);
}

void HVMenuTableView::closeAllOtherCell(const std::shared_ptr<HVMenuTableViewCell>& keep)
{
    // Only visible cells are checked; a null keep closes every one of them.
    for (const auto& cell : visibleCells()) {
        auto row = std::dynamic_pointer_cast<HVMenuTableViewCell>(cell);
        if (row && row != keep && row->isOpen())
            row->close(true);
    }
}

// --- The bottom bar -----------------------------------------------------------------------------------

std::shared_ptr<HVCommonBottomView> HVCommonBottomView::create(Rect frame)
{
    return kit::ui::makeView<HVCommonBottomView>(frame);
}

void HVCommonBottomView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    std::weak_ptr<HVCommonBottomView> weakSelf = sharedAs<HVCommonBottomView>();
    auto make = [&](const char* identifier) {
        // Each button is a third of the bar wide and all start at x 0 until changeButtonsOrigin
        // places them. Handlers hold the bar and the button weakly.
        auto button = kit::ui::Button::create(kit::ui::ButtonType::Custom, Rect(0, 0, frame.width() / 3, kHeight));
        button->setAccessibilityIdentifier(identifier);
        std::weak_ptr<kit::ui::Button> weakButton = button;
        button->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf, weakButton](const std::shared_ptr<kit::ui::Control>&) {
            auto self = weakSelf.lock();
            auto pressedButton = weakButton.lock();
            if (self && pressedButton)
                self->pressed(pressedButton);
        });
        addSubview(button);
        return button;
    };
    mDownLoadButton = make("commonBottomDownload");
    mCollectButton = make("commonBottomCollect");
    mDeleteButton = make("commonBottomDelete");
}

void HVCommonBottomView::pressed(const std::shared_ptr<kit::ui::Button>& button)
{
    // When both a callback and a delegate are set, both receive the press, the callback first.
    if (buttonClicked)
        buttonClicked(button);
    if (auto receiver = delegate())
        receiver->bottomViewButtonClicked(button);
}

void HVCommonBottomView::hasDownloadBtHasCollectBtHasDeleteBt(bool download, bool collect, bool remove)
{
    mDownLoadButton->setHidden(!download);
    mCollectButton->setHidden(!collect);
    mDeleteButton->setHidden(!remove);
    changeButtonsOrigin();
}

void HVCommonBottomView::changeButtonsOrigin()
{
    const double width = frame().width();
    // Download without delete centres two buttons at a third and two thirds of the width: in a
    // 300-wide bar they span 50–150 and 150–250. With all three shown they sit at 0, centred at
    // 150, and at 200. Any other combination leaves the positions unchanged.
    if (!mDownLoadButton->isHidden() && mDeleteButton->isHidden()) {
        mDownLoadButton->setCenter({ width / 3, mDownLoadButton->center().y });
        mCollectButton->setCenter({ 2 * width / 3, mDownLoadButton->center().y });
    } else if (!mDownLoadButton->isHidden() && !mDeleteButton->isHidden()) {
        Rect download = mDownLoadButton->frame();
        mDownLoadButton->setFrame(Rect(0, 0, download.width(), download.height()));
        mCollectButton->setCenter({ width / 2, mCollectButton->center().y });
        Rect remove = mDeleteButton->frame();
        mDeleteButton->setFrame(Rect(2 * width / 3, 0, remove.width(), remove.height()));
    }
}

std::string HVCommonBottomView::collectBtImageWithType(long long type)
{
    // Types other than 0 and 1 give an empty name, which setBtEnable turns into no image.
    if (type == 1)
        return "button_collect_selected@2x";
    if (type == 0)
        return "button_tab_collect_selected@2x";
    return {};
}

void HVCommonBottomView::setBtEnable(const std::shared_ptr<kit::ui::Button>& button, bool enabled)
{
    // The enabled state is applied to any button, but only the bar's three buttons get an image.
    // The collect image depends on m_collectBtType.
    if (!button)
        return;
    button->setEnabled(enabled);
    std::string image;
    if (button == mDownLoadButton)
        image = enabled ? "button_download_selected@2x" : "button_download_disabled@2x";
    else if (button == mCollectButton)
        image = enabled ? collectBtImageWithType(m_collectBtType) : "button_collect_disabled@2x";
    else if (button == mDeleteButton)
        image = enabled ? "button_delete_selected@2x" : "button_delete_disabled@2x";
    else
        return;
    button->setImage(image.empty() ? nullptr : kit::ui::Image::named(image));
}
