/*
 * Implements the photo-album picker: a navigation controller whose root screen is the album list,
 * and the rows and notices that list shows. The list asks the process-wide photo library to
 * enumerate groups, keeps those that pass the picker's filter and empty-group setting, and reloads
 * when an enumeration reports its end. If access is refused, the table's background becomes a
 * no-access notice. Selecting a row pushes an asset grid for that group. Cancel tells the delegate
 * first, then closes the picker the way it was shown.
 */
#include "browser/pickers/photo_album_picker.h"

#include <algorithm>

#include "browser/pickers/photo_asset_grid.h"
#include "core/interface/hv_unity_interface.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/button.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/popover.h"

namespace {

namespace ui = kit::ui;
using kit::Rect;

// The bundle's text for a key; the key itself when the table has none.
std::string bundleText(std::string_view key)
{
    return kit::Bundle::main().localizedString(key);
}

// Grey-blue of the no-access notice.
ui::Color noticeBlue()
{
    // Eight-bit channel values scaled into the 0–1 range that rgb takes.
    return ui::Color::rgb(129 / 255.0, 136 / 255.0, 148 / 255.0);
}

// Width every notice label is wrapped to; centredBlock centres narrower views inside the widest.
constexpr double kNoticeWidth = 304;
constexpr double kNoticeSpacing = 8; // the standard gap between stacked views

// Wraps to at most five lines. The 10000 height acts as unbounded, so the frame height is just
// what the text needs. The origin is left at zero because centredBlock places the label.
std::shared_ptr<ui::Label> noticeLabel(const std::string& key, ui::Font font, ui::Color color)
{
    auto label = ui::makeView<ui::Label>();
    label->setText(bundleText(key));
    label->setFont(std::move(font));
    label->setTextColor(color);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setNumberOfLines(5);
    kit::Size fitted = label->sizeThatFits({ kNoticeWidth, 10000 });
    label->setFrame(Rect(0, 0, kNoticeWidth, fitted.height));
    return label;
}

// A block of views stacked top to bottom, each centred horizontally, itself centred in a view
// the size of the table's bounds.
std::shared_ptr<ui::View> centredBlock(const std::vector<std::shared_ptr<ui::View>>& stacked, kit::Size area)
{
    double width = 0;
    double height = 0;
    for (const auto& view : stacked) {
        width = std::max(width, view->frame().width());
        height += view->frame().height();
    }
    // The gaps number one fewer than the views; the empty check keeps the unsigned size()-1 from
    // wrapping. For example, views 40, 22 and 34 high give 96 + 2 × 8 = 112.
    height += kNoticeSpacing * static_cast<double>(stacked.empty() ? 0 : stacked.size() - 1);
    // Centred in the area: a 304 × 112 block in a 460 × 565 area sits at (78, 226.5).
    auto block = ui::View::create(Rect((area.width - width) / 2, (area.height - height) / 2, width, height));
    double y = 0;
    for (const auto& view : stacked) {
        kit::Rect frame = view->frame();
        // Each frame is replaced, keeping its size, so only the view's width and height matter to
        // this layout.
        view->setFrame(Rect((width - frame.width()) / 2, y, frame.width(), frame.height()));
        y += frame.height() + kNoticeSpacing;
        block->addSubview(view);
    }
    // Full-size so the result can serve as the table's background view.
    auto background = ui::View::create(Rect(0, 0, area.width, area.height));
    background->addSubview(block);
    return background;
}

}

// The picker.

std::shared_ptr<PMVAssetPickerController> PMVAssetPickerController::create()
{
    return ui::makeController<PMVAssetPickerController>();
}

const kit::SelectorTable& PMVAssetPickerController::selectors() const
{
    // Chains to the navigation controller's table so inherited selectors still resolve; the back
    // button reaches backViewController through this name.
    static const kit::SelectorTable table(&NavigationController::selectors(),
        { { "backViewController", kit::SelectorTable::method(&PMVAssetPickerController::backViewController) } });
    return table;
}

void PMVAssetPickerController::initWithNibName(std::string nibName)
{
    NavigationController::initWithNibName(std::move(nibName));
    // The album list becomes the root screen before the size is set for the popover.
    setViewControllers({ ui::makeController<PMVAssetGroupViewController>() });
    setPreferredContentSize({ kContentWidth, kContentHeight });
}

void PMVAssetPickerController::viewDidLoad()
{
    NavigationController::viewDidLoad();
    auto back = ui::Button::create(ui::ButtonType::Custom, Rect(0, 0, 12, 21));
    back->setImage(ui::Image::named("navi_backward_arrow"));
    // Target-action by name, which works only because selectors() lists "backViewController".
    back->addTarget(sharedAs<kit::Object>(), "backViewController", ui::ControlEvent::TouchUpInside);
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::create(back));
}

void PMVAssetPickerController::setDelegate(std::weak_ptr<PMVAssetPickerControllerDelegate> delegate)
{
    // Kept weakly for delegate(), and passed on as the navigation delegate, so one object fills
    // both roles.
    m_pickerDelegate = delegate;
    NavigationController::setDelegate(std::move(delegate));
}

void PMVAssetPickerController::backViewController()
{
    // Looks at the stack that holds the picker, not the picker's own stack; with no such stack
    // nothing happens.
    auto holder = navigationController();
    if (!holder)
        return;
    // Popping the only controller would empty that stack, so the picker is closed instead.
    if (holder->viewControllers().size() == 1)
        dismissPicker(true);
    else
        holder->popViewController(true);
}

void PMVAssetPickerController::dismissPicker(bool animated)
{
    if (presentingViewController()) {
        dismissViewController(animated);
        return;
    }
    // Not presented: find the visible popover showing this picker. If there is none, nothing is
    // closed.
    auto self = sharedAs<ui::ViewController>();
    for (const auto& popover : ui::Popover::visiblePopovers()) {
        if (popover->contentViewController() == self) {
            popover->dismiss(animated);
            return;
        }
    }
}

// One album row.

void PMVAssetGroupViewCell::bind(const std::shared_ptr<kit::media::AssetsGroup>& group)
{
    assetsGroup = group;
    std::shared_ptr<ui::Image> poster = group ? group->posterImage() : nullptr;
    if (poster) {
        // Shown 70 points high whatever its pixel size.
        auto pixels = poster->pixels();
        // Scale is pixel height over 70, so a 140-pixel poster gets scale 2 and shows 70 points
        // high. The height check avoids dividing by zero.
        if (pixels && poster->pixelSize().height > 0)
            poster = ui::Image::fromPixels(pixels.value(), poster->pixelSize().height / PMVAssetGroupViewController::kPosterHeight);
    }
    imageView()->setImage(poster);
    textLabel()->setText(group ? group->name() : std::string());
    if (auto detail = detailTextLabel())
        detail->setText(kit::format("%ld", group ? group->numberOfAssets() : 0L));
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    // Set after the texts; it is empty when no group is bound.
    setAccessibilityLabel(accessibilityText());
}

std::string PMVAssetGroupViewCell::accessibilityText() const
{
    if (!assetsGroup)
        return {};
    // The bundle text is used as a format for the count and appended to the name with no
    // separator.
    return assetsGroup->name() + kit::format(bundleText("%ld 张照片"), assetsGroup->numberOfAssets());
}

// The album list.

std::shared_ptr<kit::media::PhotoLibrary> PMVAssetGroupViewController::defaultAssetsLibrary()
{
    // The heap-held pointer is never deleted, so the library outlives static destruction. Creation
    // happens once, on the first call.
    static auto* library = new std::shared_ptr<kit::media::PhotoLibrary>(kit::media::PhotoLibrary::create());
    return *library;
}

const kit::SelectorTable& PMVAssetGroupViewController::selectors() const
{
    static const kit::SelectorTable table(
        &ViewController::selectors(), { { "dismiss:", kit::SelectorTable::method(&PMVAssetGroupViewController::dismiss) } });
    return table;
}

void PMVAssetGroupViewController::initWithNibName(std::string nibName)
{
    ViewController::initWithNibName(std::move(nibName));
    setPreferredContentSize({ PMVAssetPicker::kContentWidth, PMVAssetPicker::kContentHeight });
}

void PMVAssetGroupViewController::loadView()
{
    m_table = ui::TableView::create(Rect(0, 0, PMVAssetPicker::kContentWidth, PMVAssetPicker::kContentHeight), ui::TableViewStyle::Plain);
    m_table->setRowHeight(82);
    // shared_from_this requires this controller to already be owned by a shared_ptr when the view
    // loads.
    m_table->setDataSource(std::static_pointer_cast<PMVAssetGroupViewController>(shared_from_this()));
    m_table->setDelegate(std::static_pointer_cast<PMVAssetGroupViewController>(shared_from_this()));
    setView(m_table);
}

void PMVAssetGroupViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    setupViews();
    setupButtons();
    localize();
    // Runs last, so the table exists before any enumeration callback touches it.
    setupGroup();
}

unsigned PMVAssetGroupViewController::supportedInterfaceOrientations() const
{
    return ui::InterfaceOrientationMask::AllButUpsideDown;
}

std::shared_ptr<PMVAssetPickerController> PMVAssetGroupViewController::picker() const
{
    return std::dynamic_pointer_cast<PMVAssetPickerController>(navigationController());
}

void PMVAssetGroupViewController::setupViews()
{
    m_table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
}

void PMVAssetGroupViewController::setupButtons()
{
    auto owner = picker();
    // The button is left out only when a picker turns it off; with no picker it is shown.
    if (owner && !owner->showCancelButton)
        return;
    auto title = bundleText(HVUnity::getLocalizedString("cancel"));
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::create(title, ui::BarButtonItem::Style::Plain, sharedAs<kit::Object>(), "dismiss:"));
}

void PMVAssetGroupViewController::localize()
{
    setTitle(HVUnity::getLocalizedString("Album"));
}

void PMVAssetGroupViewController::setupGroup()
{
    if (!assetsLibrary)
        assetsLibrary = defaultAssetsLibrary();
    // Cleared so that calling this again does not list groups twice.
    groups.clear();
    // The callbacks hold a weak reference, so a controller closed mid-enumeration is not kept
    // alive and late callbacks do nothing.
    std::weak_ptr<PMVAssetGroupViewController> weak = std::static_pointer_cast<PMVAssetGroupViewController>(shared_from_this());
    auto onGroup = [weak](const std::shared_ptr<kit::media::AssetsGroup>& group) {
        auto self = weak.lock();
        if (!self)
            return;
        // A null group marks the end of one enumeration.
        if (group)
            self->addGroup(group);
        else
            self->reloadData();
    };
    auto onFailure = [weak](const kit::Error&) {
        if (auto self = weak.lock())
            self->showNotAllowed();
    };
    using namespace kit::media;
    // Saved photos are enumerated first so the camera roll heads the list. Each call ends with its
    // own null group, so reloadData can run once per enumeration.
    assetsLibrary->enumerateGroups(kGroupSavedPhotos, onGroup, onFailure);
    assetsLibrary->enumerateGroups(kGroupLibrary | kGroupAlbum | kGroupEvent | kGroupFaces | kGroupPhotoStream, onGroup, onFailure);
}

void PMVAssetGroupViewController::addGroup(const std::shared_ptr<kit::media::AssetsGroup>& group)
{
    auto owner = picker();
    // The filter is set before the count is read, so a group with no matching assets counts 0.
    // Without a picker all assets count and empty groups are hidden.
    group->setAssetsFilter(owner ? owner->assetsFilter : kit::media::AssetsFilter::AllAssets);
    bool showEmpty = owner && owner->showEmptyGroups;
    if (group->numberOfAssets() == 0 && !showEmpty)
        return;
    groups.push_back(group);
}

void PMVAssetGroupViewController::reloadData()
{
    // The notice goes into the background, and the table still reloads so it shows zero rows.
    if (groups.empty())
        showNoAssets();
    m_table->reloadData();
}

void PMVAssetGroupViewController::showNotAllowed()
{
    // The title is cleared and the padlock and two labels are stacked over the table's bounds.
    setTitle(std::string());
    auto padlock = ui::ImageView::create(ui::Image::named("AssetsPickerLocked.png"));
    auto title = noticeLabel("此应用无法使用您的照片或视频。", ui::Font::boldSystem(17), noticeBlue());
    auto message = noticeLabel("您可以在「隐私设置」中启用存取。", ui::Font::system(14), noticeBlue());
    m_table->setBackgroundView(centredBlock({ padlock, title, message }, m_table->bounds().size));
}

void PMVAssetGroupViewController::showNoAssets()
{
    auto title = noticeLabel("没有照片或视频。", ui::Font::system(26), ui::Color::grey(0.6));
    auto message = noticeLabel(bundleText("您可以使用 iTunes 将照片和视频") + "\n" + bundleText("同步到 iPhone。"), ui::Font::system(18), ui::Color::grey(0.6));
    m_table->setBackgroundView(centredBlock({ title, message }, m_table->bounds().size));
}

void PMVAssetGroupViewController::dismiss()
{
    auto owner = picker();
    if (!owner)
        return;
    // The delegate hears of the cancel before the picker closes; with no picker nothing happens.
    if (auto delegate = owner->delegate())
        delegate->assetPickerControllerDidCancel(*owner);
    owner->dismissPicker(true);
}

long long PMVAssetGroupViewController::tableViewNumberOfRowsInSection(ui::TableView&, long long)
{
    // The section is ignored, so the table has one list of groups.
    return static_cast<long long>(groups.size());
}

std::shared_ptr<ui::TableViewCell> PMVAssetGroupViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    auto cell = std::dynamic_pointer_cast<PMVAssetGroupViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    // Subtitle style supplies the detailTextLabel that bind fills with the count.
    if (!cell)
        cell = ui::makeCell<PMVAssetGroupViewCell>(ui::TableViewCellStyle::Subtitle, kCellIdentifier);
    // Out-of-range rows skip bind, so a reused cell keeps what it showed before.
    if (path.row >= 0 && static_cast<std::size_t>(path.row) < groups.size())
        cell->bind(groups[static_cast<std::size_t>(path.row)]);
    return cell;
}

bool PMVAssetGroupViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, kit::IndexPath path)
{
    // Out-of-range taps are ignored but still reported as handled.
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= groups.size())
        return true;
    auto grid = ui::makeController<PMVAssetViewController>();
    // The grid gets its group before it is pushed and loads its view.
    grid->assetsGroup = groups[static_cast<std::size_t>(path.row)];
    if (auto navigation = navigationController())
        navigation->pushViewController(grid, true);
    return true;
}

void HVRegisterPhotoAlbumPicker()
{
    // Registers each controller under its class name so layouts and the registry can make it by
    // name.
    ui::registerControllerClass<PMVAssetPickerController>("PMVAssetPickerController");
    ui::registerControllerClass<PMVAssetGroupViewController>("PMVAssetGroupViewController");
    ui::registerControllerClass<PMVAssetViewController>("PMVAssetViewController");
}
