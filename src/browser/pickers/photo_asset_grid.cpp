/*
 * Shows one album's assets as a table whose rows are strips of 100 × 70 thumbnails, followed by a
 * single summary row, and keeps the ticked assets in the order they were ticked. A tap travels
 * upward: the overlay asks its thumbnail, the thumbnail its row cell, and the cell the controller
 * whether a tick is allowed. The tick is then reported back along the same chain to didSelectAsset
 * or didDeselectAsset. Every change to the selection is copied to the picker (the navigation
 * controller) and announced to the picker's delegate. Cells are bound from the controller's
 * assets, columns and spacing whenever a row is shown, so those fields must be set before
 * reloadData.
 */
#include "browser/pickers/photo_asset_grid.h"

#include <algorithm>
#include <cmath>

#include "browser/pickers/photo_album_picker.h"
#include "core/interface/hv_unity_interface.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/button.h"
#include "kit/ui/image.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/screen.h"

namespace {

namespace ui = kit::ui;
using kit::Rect;
using kit::media::Asset;
using kit::media::AssetType;

constexpr unsigned long long kImageTrait = 1ull << 2; // the accessibility trait of a picture

std::string bundleText(std::string_view key)
{
    // Looks the key up in the main bundle's localized strings.
    return kit::Bundle::main().localizedString(key);
}

// A lookup key's text, looked up once more in the bundle, as the bar buttons show it.
std::string buttonText(std::string_view key)
{
    return bundleText(HVUnity::getLocalizedString(key));
}

long countOf(const PMVAssets& assets, AssetType type)
{
    // Counts the assets of one type; the titles use this to tell a lone photo from a lone video.
    return static_cast<long>(std::count_if(assets.begin(), assets.end(), [type](const auto& asset) { return asset->type() == type; }));
}

}

std::string formateDuration(double seconds)
{
    // Fractions are dropped and anything not above zero, NaN included, becomes 0, so 65.9 gives
    // "01:05" and -3 gives "00:00".
    long total = seconds > 0 ? static_cast<long>(std::floor(seconds)) : 0;
    long hours = total / 3600;
    long minutes = total % 3600 / 60;
    long rest = total % 60;
    // Hours appear only from 3600 seconds on: 3725 splits into 1 h, 2 min and 5 s, giving
    // "01:02:05".
    if (hours > 0)
        return kit::format("%02ld:%02ld:%02ld", hours, minutes, rest);
    return kit::format("%02ld:%02ld", minutes, rest);
}

// The overlay.

void PMVTapAssetView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    auto check = ui::Image::named("AssetsPickerChecked.png");
    kit::Size size = check ? check->size() : kit::Size {};
    selectView = ui::ImageView::create(check);
    // The check mark sits in the overlay's bottom-right corner; with the image missing its size is
    // zero and the mark is empty.
    selectView->setFrame(Rect(frame.width() - size.width, frame.height() - size.height, size.width, size.height));
    selectView->setHidden(true);
    addSubview(selectView);
    setBackgroundColor(ui::Color::clear());
}

void PMVTapAssetView::touchesEnded(kit::Point)
{
    if (m_disabled)
        return;
    auto owner = delegate.lock();
    // Only a tick is vetted by the owner; unticking never is, and with no owner every tick is
    // allowed.
    if (!m_selected && owner && !owner->shouldTap())
        return;
    m_selected = !m_selected;
    // The flag flips before the owner hears of it, so the owner sees the state the user now sees.
    showCheck(m_selected);
    if (owner)
        owner->touchSelect(m_selected);
}

void PMVTapAssetView::setDisabled(bool disabled)
{
    m_disabled = disabled;
    setBackgroundColor(disabled ? disabledTint() : ui::Color::clear());
    // Disabling hides the mark but leaves m_selected as it is, so a later enable can show it
    // again.
    if (disabled)
        selectView->setHidden(true);
}

void PMVTapAssetView::setSelected(bool selected)
{
    m_selected = selected;
    // While disabled the selection is stored but not shown, and the heavy tint stays.
    if (m_disabled) {
        setBackgroundColor(disabledTint());
        selectView->setHidden(true);
        return;
    }
    showCheck(selected);
}

void PMVTapAssetView::showCheck(bool shown)
{
    selectView->setHidden(!shown);
    setBackgroundColor(shown ? selectedTint() : ui::Color::clear());
}

// One thumbnail.

void PMVAssetView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    setOpaque(true);
    setAccessibilityTraits(kImageTrait);
    imageView = ui::ImageView::create(Rect(0, 0, kWidth, kHeight));
    addSubview(imageView);
    // The duration strip takes the bottom 20 points of the picture.
    videoTitle = ui::makeView<PMVVideoTitleView>(Rect(0, kHeight - kStripHeight, kWidth, kStripHeight));
    videoTitle->setHidden(true);
    videoTitle->setTextAlignment(ui::TextAlignment::Right);
    videoTitle->setTextColor(ui::Color::white());
    videoTitle->setFont(ui::Font::system(12));
    videoTitle->setBackgroundColor(ui::Color::clear());
    addSubview(videoTitle);
    tapAssetView = ui::makeView<PMVTapAssetView>(Rect(0, 0, frame.width(), frame.height()));
    // shared_from_this needs this view to be owned by a shared_ptr already; the overlay holds it
    // weakly, so the thumbnail is not kept alive by its own child.
    tapAssetView->delegate = std::static_pointer_cast<PMVAssetView>(shared_from_this());
    addSubview(tapAssetView);
}

void PMVAssetView::bind(const std::shared_ptr<Asset>& bound, const PMVSelectionFilter& selectionFilter, bool isSeleced)
{
    asset = bound;
    imageView->setImage(bound ? bound->thumbnail() : nullptr);
    if (bound && bound->type() == AssetType::Video) {
        videoTitle->setHidden(false);
        videoTitle->setText(formateDuration(bound->duration()));
    } else {
        videoTitle->setHidden(true);
    }
    // Disabled is set before selected because setSelected checks m_disabled; the reverse order
    // would show a tick on an asset the filter rejects. An empty filter disables nothing.
    tapAssetView->setDisabled(selectionFilter && !selectionFilter(bound));
    tapAssetView->setSelected(isSeleced);
}

bool PMVAssetView::shouldTap()
{
    auto owner = delegate.lock();
    // With no cell behind it the thumbnail lets every tick through.
    return owner ? owner->shouldSelectAsset(asset) : true;
}

void PMVAssetView::touchSelect(bool selected)
{
    if (auto owner = delegate.lock())
        owner->tapSelectHandle(selected, asset);
}

// One row of thumbnails.

void PMVAssetViewCell::initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

std::vector<std::shared_ptr<PMVAssetView>> PMVAssetViewCell::assetViews() const
{
    std::vector<std::shared_ptr<PMVAssetView>> views;
    // The views are returned in subview order, which is left to right because bind adds them in
    // column order.
    for (const auto& view : contentView()->subviews()) {
        if (auto thumbnail = std::dynamic_pointer_cast<PMVAssetView>(view))
            views.push_back(thumbnail);
    }
    return views;
}

void PMVAssetViewCell::bind(const PMVAssets& rowAssets, const PMVSelectionFilter& selectionFilter,
    const std::function<bool(const std::shared_ptr<Asset>&)>& isSelected, double minimumInteritemSpacing, double minimumLineSpacing, long,
    double assetViewX)
{
    // Column i sits at assetViewX + i × (spacing + 100), and the top is the line spacing minus one
    // point.
    auto frameAt = [&](std::size_t i) {
        return Rect(assetViewX + static_cast<double>(i) * (minimumInteritemSpacing + PMVAssetView::kWidth), minimumLineSpacing - 1,
            PMVAssetView::kWidth, PMVAssetView::kHeight);
    };
    auto bindOne = [&](const std::shared_ptr<PMVAssetView>& view, std::size_t i) {
        view->setFrame(frameAt(i));
        // With no isSelected function every thumbnail shows unticked.
        view->bind(rowAssets[i], selectionFilter, isSelected && isSelected(rowAssets[i]));
    };
    auto held = assetViews();
    // A reused row with as many views as it needs, or more, rebinds the first ones and drops the
    // extras. A row of 4 views shown with 2 assets keeps views 0 and 1 and removes views 2 and 3.
    if (held.size() >= rowAssets.size()) {
        for (std::size_t i = held.size(); i-- > 0;) {
            if (i >= rowAssets.size())
                held[i]->removeFromSuperview();
            else
                bindOne(held[i], i);
        }
        return;
    }
    for (std::size_t i = 0; i < held.size(); ++i)
        bindOne(held[i], i);
    // Only new thumbnails need their delegate set; kept ones already point at this cell from when
    // they were made.
    std::weak_ptr<PMVAssetViewDelegate> self = std::static_pointer_cast<PMVAssetViewCell>(shared_from_this());
    for (std::size_t i = held.size(); i < rowAssets.size(); ++i) {
        auto view = ui::makeView<PMVAssetView>(frameAt(i));
        bindOne(view, i);
        view->delegate = self;
        contentView()->addSubview(view);
    }
}

bool PMVAssetViewCell::shouldSelectAsset(const std::shared_ptr<Asset>& asset)
{
    auto owner = delegate.lock();
    // With no controller behind it the cell lets every tick through.
    return owner ? owner->shouldSelectAsset(asset) : true;
}

void PMVAssetViewCell::tapSelectHandle(bool selected, const std::shared_ptr<Asset>& asset)
{
    auto owner = delegate.lock();
    if (!owner)
        return;
    // The cell only relays the tick; the selection list itself lives in the controller.
    if (selected)
        owner->didSelectAsset(asset);
    else
        owner->didDeselectAsset(asset);
}

// The grid.

const kit::SelectorTable& PMVAssetViewController::selectors() const
{
    using Self = PMVAssetViewController;
    // Maps the selector names used as button targets to methods, on top of the base table; the
    // names must match the strings passed in setupButtons and makeUploadBar.
    static const kit::SelectorTable table(&ViewController::selectors(),
        {
            { "actionUpImage:", kit::SelectorTable::method(&Self::actionUpImage) },
            { "finishPickingAssets:", kit::SelectorTable::method(&Self::finishPickingAssets) },
        });
    return table;
}

void PMVAssetViewController::initWithNibName(std::string nibName)
{
    ViewController::initWithNibName(std::move(nibName));
    indexPathsForSelectedItems.clear();
    // Landscape spaces thumbnails by 3 points, portrait by 2.
    double spacing = ui::isLandscape(interfaceOrientation()) ? 3 : 2;
    minimumInteritemSpacing = spacing;
    minimumLineSpacing = spacing;
    setEdgesForExtendedLayout(0);
    setPreferredContentSize({ PMVAssetPicker::kContentWidth, PMVAssetPicker::kContentHeight });
}

void PMVAssetViewController::loadView()
{
    kit::Rect screen = ui::Screen::main().bounds();
    // The table starts 64 points down and is shortened by the same amount to fit the screen.
    m_table = ui::TableView::create(Rect(0, 64, screen.width(), screen.height() - 64), ui::TableViewStyle::Plain);
    bool landscape = ui::isLandscape(interfaceOrientation());
    m_table->setContentInset(landscape ? kit::EdgeInsets { 9, 2, 0, 2 } : kit::EdgeInsets { 9, 0, 0, 0 });
    m_table->setShowsHorizontalScrollIndicator(false);
    setupViews();
    // The controller serves as both data source and delegate, which again needs shared ownership
    // of this controller.
    m_table->setDataSource(std::static_pointer_cast<PMVAssetViewController>(shared_from_this()));
    m_table->setDelegate(std::static_pointer_cast<PMVAssetViewController>(shared_from_this()));
    setView(m_table);
}

void PMVAssetViewController::setupViews()
{
    m_table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
}

void PMVAssetViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_table->setBackgroundColor(ui::Color::white());
    setupButtons();
}

void PMVAssetViewController::setupButtons()
{
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::create(buttonText("select all"), ui::BarButtonItem::Style::Plain, sharedAs<kit::Object>(), "actionUpImage:"));
    isRight = true;
}

void PMVAssetViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Only the first appearance loads the album; later ones keep the list and the selection as
    // they are.
    if (unFirst)
        return;
    unFirst = true;
    // The column count comes from the popover's width: 320 points with spacing 2 fits floor(320 /
    // 102) = 3 columns.
    columns = columnsFor(HVPopoverController::popoverController()->popoverContentSize().width);
    setupAssets();
}

void PMVAssetViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Rows are centred in the table's width, which the stack gives the table only after the
    // first rows were bound.
    if (m_table->bounds().width() != m_boundWidth)
        m_table->reloadData();
}

void PMVAssetViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation, double)
{
    m_table->setContentInset(kit::EdgeInsets { 9, 0, 0, 0 });
    double spacing = ui::isLandscape(orientation) ? 3 : 2;
    minimumInteritemSpacing = spacing;
    minimumLineSpacing = spacing;
    // Cells are bound again with the new spacing and column count, and each row is re-centred.
    columns = columnsFor(view()->bounds().width());
    m_table->reloadData();
}

long PMVAssetViewController::columnsFor(double width) const
{
    // Each column needs one thumbnail width plus one gap; a width under 102 points still gets one
    // column.
    long fitted = static_cast<long>(std::floor(width / (minimumInteritemSpacing + PMVAssetView::kWidth)));
    return std::max(1L, fitted);
}

std::shared_ptr<PMVAssetPickerController> PMVAssetViewController::picker() const
{
    // Null when the grid is not inside a PMVAssetPickerController, and each caller then skips the
    // picker's part.
    return std::dynamic_pointer_cast<PMVAssetPickerController>(navigationController());
}

void PMVAssetViewController::setupAssets()
{
    setTitle(assetsGroup ? assetsGroup->name() : std::string());
    numberOfPhotos = 0;
    numberOfVideos = 0;
    assets.clear();
    if (assetsGroup) {
        // Null assets are skipped; types other than photo and video are listed but counted as
        // neither.
        assetsGroup->enumerateAssets([this](const std::shared_ptr<Asset>& asset, long, bool&) {
            if (!asset)
                return;
            assets.push_back(asset);
            if (asset->type() == AssetType::Photo)
                ++numberOfPhotos;
            else if (asset->type() == AssetType::Video)
                ++numberOfVideos;
        });
    }
    if (!assets.empty()) {
        m_table->reloadData();
        // last is the index of the summary row, the table's final row.
        long long last = m_table->numberOfRowsInSection(0) - 1;
        m_table->scrollToRowAtIndexPath({ 0, last }, ui::TableViewScrollPosition::Top, true);
    }
    // Under 20 assets the Upload bar is laid into the table at a fixed height of 510; from 20 on
    // it is served as the section footer instead.
    if (static_cast<long>(assets.size()) < kFooterThreshold) {
        makeUploadBar();
        m_uploadBar->setFrame(Rect(0, kUploadBarY, PMVAssetPicker::kContentWidth, kFooterHeight));
        m_table->addSubview(m_uploadBar);
    }
}

void PMVAssetViewController::makeUploadBar()
{
    // The bar is built once and shared by the in-table placement and the footer.
    if (m_uploadBar)
        return;
    double width = PMVAssetPicker::kContentWidth;
    m_uploadBar = ui::View::create(Rect(0, 0, width, kFooterHeight));
    m_uploadBar->setBackgroundColor(ui::Color::white());
    auto line = ui::View::create(Rect(0, 0, width, 1));
    line->setBackgroundColor(ui::Color::lightGray());
    m_uploadBar->addSubview(line);
    auto upload = ui::Button::create(ui::ButtonType::System, Rect(0, 1, width, kFooterHeight - 1));
    upload->setTitle(HVUnity::getLocalizedString("Upload"));
    upload->addTarget(sharedAs<kit::Object>(), "finishPickingAssets:", ui::ControlEvent::TouchUpInside);
    m_uploadBar->addSubview(upload);
}

long long PMVAssetViewController::tableViewNumberOfRowsInSection(ui::TableView&, long long)
{
    long count = static_cast<long>(assets.size());
    // Rows are the thumbnail rows rounded up plus the summary row: 7 assets in 3 columns give 3 +
    // 1 = 4 rows, and an empty album gives just the summary.
    return (count + columns - 1) / columns + 1;
}

std::optional<double> PMVAssetViewController::tableViewHeightForRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    // The last row is the summary; every other row is a thumbnail height plus the line spacing.
    if (path.row == tableViewNumberOfRowsInSection(table, 0) - 1)
        return kSummaryHeight;
    return PMVAssetView::kHeight + minimumLineSpacing;
}

std::shared_ptr<ui::TableViewCell> PMVAssetViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    long long thumbnailRows = tableViewNumberOfRowsInSection(table, 0) - 1;
    if (path.row < thumbnailRows) {
        auto cell = std::dynamic_pointer_cast<PMVAssetViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
        if (!cell)
            cell = ui::makeCell<PMVAssetViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->delegate = std::static_pointer_cast<PMVAssetViewController>(shared_from_this());
        // Row r shows assets r × columns up to the next multiple, cut short at the end of the
        // list.
        std::size_t first = static_cast<std::size_t>(path.row * columns);
        std::size_t end = std::min(assets.size(), first + static_cast<std::size_t>(columns));
        PMVAssets row(assets.begin() + static_cast<std::ptrdiff_t>(first), assets.begin() + static_cast<std::ptrdiff_t>(end));
        double n = static_cast<double>(row.size());
        // Each row, a short last one too, is centred by itself.
        m_boundWidth = table.bounds().width();
        // Centring: 320 points, 3 thumbnails and spacing 2 give x = (320 − 300 − 4) / 2 = 8; a
        // last row holding one thumbnail gets (320 − 100) / 2 = 110.
        double x = (m_boundWidth - PMVAssetView::kWidth * n - minimumInteritemSpacing * (n - 1)) / 2;
        auto owner = picker();
        PMVSelectionFilter filter = owner ? owner->selectionFilter : PMVSelectionFilter();
        cell->bind(
            row, filter, [this](const std::shared_ptr<Asset>& asset) { return isSelected(asset); }, minimumInteritemSpacing, minimumLineSpacing,
            columns, x);
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier(kSummaryIdentifier);
    if (!cell) {
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kSummaryIdentifier);
        auto label = cell->textLabel();
        label->setFont(ui::Font::system(18));
        label->setTextColor(ui::Color::black());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setBackgroundColor(ui::Color::clear());
        cell->contentView()->setBackgroundColor(ui::Color::clear());
        cell->setBackgroundColor(ui::Color::clear());
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    std::string text;
    // The summary uses a key for photos and videos together, or for videos alone, and otherwise
    // counts photos, including zero.
    if (numberOfPhotos > 0 && numberOfVideos > 0)
        text = kit::format(bundleText("%ld 张照片, %ld 部视频"), numberOfPhotos, numberOfVideos);
    else if (numberOfVideos > 0)
        text = kit::format(bundleText("%ld 部视频"), numberOfVideos);
    else
        text = kit::format(bundleText("%ld 张照片"), numberOfPhotos);
    cell->textLabel()->setText(text);
    return cell;
}

std::optional<double> PMVAssetViewController::tableViewHeightForFooterInSection(ui::TableView&, long long)
{
    // The footer has height 0 while the bar is inside the table, so it never takes space twice.
    return static_cast<long>(assets.size()) < kFooterThreshold ? 0 : kFooterHeight;
}

std::shared_ptr<ui::View> PMVAssetViewController::tableViewViewForFooterInSection(ui::TableView&, long long)
{
    if (static_cast<long>(assets.size()) < kFooterThreshold)
        return nullptr;
    makeUploadBar();
    return m_uploadBar;
}

bool PMVAssetViewController::isSelected(const std::shared_ptr<Asset>& asset) const
{
    // Assets match by pointer, so only the same asset object counts as ticked.
    return std::find(indexPathsForSelectedItems.begin(), indexPathsForSelectedItems.end(), asset) != indexPathsForSelectedItems.end();
}

void PMVAssetViewController::publishSelection()
{
    // The picker gets a full copy, in tick order.
    if (auto owner = picker())
        owner->indexPathsForSelectedItems = indexPathsForSelectedItems;
}

bool PMVAssetViewController::shouldSelectAsset(const std::shared_ptr<Asset>& asset)
{
    auto owner = picker();
    if (!owner)
        return true;
    // A full selection refuses the tick and says so, so the owner can tell the user why.
    if (static_cast<long>(indexPathsForSelectedItems.size()) >= owner->maximumNumberOfSelection) {
        if (auto delegate = owner->delegate())
            delegate->assetPickerControllerDidMaximum(*owner);
        return false;
    }
    return owner->accepts(asset);
}

void PMVAssetViewController::didSelectAsset(const std::shared_ptr<Asset>& asset)
{
    // Logs the URL of the asset's default representation.
    kit::Log::info(asset->defaultRepresentation().url());
    indexPathsForSelectedItems.push_back(asset);
    // The picker's list is updated before the delegate is told, so the delegate sees the new asset
    // when it reads the picker.
    publishSelection();
    auto owner = picker();
    if (owner) {
        if (auto delegate = owner->delegate())
            delegate->assetPickerControllerDidSelectAsset(*owner, asset);
    }
    setTitleWithSelectedIndexPaths(indexPathsForSelectedItems);
}

void PMVAssetViewController::didDeselectAsset(const std::shared_ptr<Asset>& asset)
{
    auto& selection = indexPathsForSelectedItems;
    // Every entry equal to the asset is removed, duplicates included.
    selection.erase(std::remove(selection.begin(), selection.end(), asset), selection.end());
    publishSelection();
    auto owner = picker();
    if (owner) {
        if (auto delegate = owner->delegate())
            delegate->assetPickerControllerDidDeselectAsset(*owner, asset);
    }
    setTitleWithSelectedIndexPaths(indexPathsForSelectedItems);
}

void PMVAssetViewController::setTitleWithSelectedIndexPaths(const PMVAssets& selection)
{
    if (selection.empty()) {
        setTitle(assetsGroup ? assetsGroup->name() : std::string());
        return;
    }
    long count = static_cast<long>(selection.size());
    long photos = countOf(selection, AssetType::Photo);
    long videos = countOf(selection, AssetType::Video);
    // A single photo or video is named as such; anything else (several, mixed, or of no known
    // kind) is counted as items.
    const char* key = "已选择 %ld 项";
    // Two photos give the items key with count 2; one photo alone gives the photo key.
    if (count == 1 && photos == 1)
        key = "已选择 %ld 张照片 ";
    else if (count == 1 && videos == 1)
        key = "已选择 %ld 部视频 ";
    setTitle(kit::format(bundleText(key), count));
}

void PMVAssetViewController::actionUpImage()
{
    auto button = navigationItem()->rightBarButtonItem();
    std::weak_ptr<PMVAssetViewController> weak = std::static_pointer_cast<PMVAssetViewController>(shared_from_this());
    auto owner = picker();
    // isRight is true while the button offers select all, and each press switches it.
    if (isRight) {
        if (button)
            button->setTitle(buttonText("unselect all"));
        indexPathsForSelectedItems.clear();
        publishSelection();
        // Select all takes what a tick could take: assets the filter accepts, up to the maximum.
        long maximum = owner ? owner->maximumNumberOfSelection : static_cast<long>(assets.size());
        long taken = 0;
        bool overflow = false;
        for (const auto& asset : assets) {
            if (owner && !owner->accepts(asset))
                continue;
            // With a maximum of 3 and 5 acceptable assets, 3 steps are queued and the loop stops
            // at the fourth, which sets overflow.
            if (taken >= maximum) {
                overflow = true;
                break;
            }
            ++taken;
            // Each asset is added in its own later main-queue step; the weak pointer drops steps
            // for a screen that is gone.
            kit::dispatch::main().async([weak, asset] {
                if (auto self = weak.lock())
                    self->selectAllStep(asset);
            });
        }
        if (overflow) {
            // The maximum is reported once, queued after all the select steps.
            kit::dispatch::main().async([weak] {
                auto self = weak.lock();
                auto picker = self ? self->picker() : nullptr;
                auto delegate = picker ? picker->delegate() : nullptr;
                if (delegate)
                    delegate->assetPickerControllerDidMaximum(*picker);
            });
        }
        isRight = false;
        return;
    }
    if (button)
        button->setTitle(buttonText("select all"));
    setTitleWithSelectedIndexPaths(indexPathsForSelectedItems);
    setTitle(std::string());
    // One step for each asset that leaves the selection; an empty selection still gets the
    // album's name back.
    PMVAssets leaving = indexPathsForSelectedItems;
    if (leaving.empty())
        leaving.push_back(nullptr);
    for (const auto& asset : leaving) {
        kit::dispatch::main().async([weak, asset] {
            if (auto self = weak.lock())
                self->unselectAllStep(asset);
        });
    }
    isRight = true;
}

// One select-all step: append, publish, tell the delegate, set the title and redraw the grid.
void PMVAssetViewController::selectAllStep(const std::shared_ptr<Asset>& asset)
{
    indexPathsForSelectedItems.push_back(asset);
    publishSelection();
    auto owner = picker();
    if (owner) {
        if (auto delegate = owner->delegate())
            delegate->assetPickerControllerDidSelectAsset(*owner, asset);
    }
    setTitleWithSelectedIndexPaths(indexPathsForSelectedItems);
    setTitle(kit::format(bundleText("已选中%ld项"), static_cast<long>(indexPathsForSelectedItems.size())));
    m_table->reloadData();
}

void PMVAssetViewController::unselectAllStep(const std::shared_ptr<Asset>& asset)
{
    // The first step already empties the whole selection; later steps only send their own deselect
    // notice.
    indexPathsForSelectedItems.clear();
    publishSelection();
    auto owner = picker();
    // The null step from an empty selection sends no notice but still restores the album name and
    // redraws.
    if (owner && asset) {
        if (auto delegate = owner->delegate())
            delegate->assetPickerControllerDidDeselectAsset(*owner, asset);
    }
    setTitle(assetsGroup ? assetsGroup->name() : std::string());
    m_table->reloadData();
}

void PMVAssetViewController::finishPickingAssets()
{
    auto owner = picker();
    if (!owner)
        return;
    auto delegate = owner->delegate();
    // Falling short of the minimum only tells the delegate; the dismissal and hand-off below still
    // happen.
    if (static_cast<long>(indexPathsForSelectedItems.size()) < owner->minimumNumberOfSelection && delegate)
        delegate->assetPickerControllerDidMinimum(*owner);
    if (owner->isFinishDismissViewController)
        owner->dismissPicker(true);
    // The owner hears of the assets once the dismissal has started. The step keeps the owner
    // until then: a screen closed in between (the user moved on in the same turn) still
    // receives the assets the user confirmed, rather than losing them.
    kit::dispatch::main().async([owner, delegate, selection = indexPathsForSelectedItems] {
        if (delegate)
            delegate->assetPickerControllerDidFinishPickingAssets(*owner, selection);
    });
}

void PMVAssetViewController::assetPickerControlleDidFinishPickingAssets()
{
    // The same hand-off without the minimum check, done at once: the delegate hears first, and
    // only then does the picker dismiss.
    auto owner = picker();
    if (!owner)
        return;
    if (auto delegate = owner->delegate())
        delegate->assetPickerControllerDidFinishPickingAssets(*owner, indexPathsForSelectedItems);
    if (owner->isFinishDismissViewController)
        owner->dismissPicker(true);
}
