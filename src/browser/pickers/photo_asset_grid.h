#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/interface/pmv_asset_picker.h"
#include "kit/media/photo_library.h"
#include "kit/ui/color.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/table_view.h"
#include "kit/ui/view_controller.h"

class PMVAssetPickerController;

// A duration in seconds as "mm:ss", or "hh:mm:ss" from an hour on.
std::string formateDuration(double seconds);

class PMVTapAssetViewDelegate {
public:
    virtual ~PMVTapAssetViewDelegate() = default;
    virtual void touchSelect(bool selected) = 0;
    virtual bool shouldTap() = 0;
};

class PMVAssetViewDelegate {
public:
    virtual ~PMVAssetViewDelegate() = default;
    virtual bool shouldSelectAsset(const std::shared_ptr<kit::media::Asset>& asset) = 0;
    virtual void tapSelectHandle(bool selected, const std::shared_ptr<kit::media::Asset>& asset) = 0;
};

class PMVAssetViewCellDelegate {
public:
    virtual ~PMVAssetViewCellDelegate() = default;
    virtual bool shouldSelectAsset(const std::shared_ptr<kit::media::Asset>& asset) = 0;
    virtual void didSelectAsset(const std::shared_ptr<kit::media::Asset>& asset) = 0;
    virtual void didDeselectAsset(const std::shared_ptr<kit::media::Asset>& asset) = 0;
};

// The overlay that covers a thumbnail and takes the tick. A ticked overlay shows the check mark
// over a light tint; a disabled one a heavy tint and takes no tick. Unticking never asks the
// delegate, so a ticked asset can always be unticked.
class PMVTapAssetView final : public kit::ui::View {
public:
    static kit::ui::Color selectedTint() { return kit::ui::Color::grey(1, 0.3); }
    static kit::ui::Color disabledTint() { return kit::ui::Color::grey(1, 0.9); }

    std::string className() const override { return "PMVTapAssetView"; }
    void initWithFrame(kit::Rect frame) override;
    void touchesBegan(kit::Point) override { }
    void touchesEnded(kit::Point location) override;

    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool disabled() const { return m_disabled; }
    void setDisabled(bool disabled);

    std::weak_ptr<PMVTapAssetViewDelegate> delegate;
    std::shared_ptr<kit::ui::ImageView> selectView;

private:
    void showCheck(bool shown);

    bool m_selected { false };
    bool m_disabled { false };
};

// The duration strip of a video thumbnail.
class PMVVideoTitleView final : public kit::ui::Label {
public:
    std::string className() const override { return "PMVVideoTitleView"; }
};

// One thumbnail of 100 × 70 with its strip and overlay.
class PMVAssetView final : public kit::ui::View, public PMVTapAssetViewDelegate {
public:
    static constexpr double kWidth = 100;
    static constexpr double kHeight = 70;
    static constexpr double kStripHeight = 20;

    std::string className() const override { return "PMVAssetView"; }
    void initWithFrame(kit::Rect frame) override;

    void bind(const std::shared_ptr<kit::media::Asset>& asset, const PMVSelectionFilter& selectionFilter, bool isSeleced);
    bool shouldTap() override;
    void touchSelect(bool selected) override;

    std::shared_ptr<kit::media::Asset> asset;
    std::weak_ptr<PMVAssetViewDelegate> delegate;
    std::shared_ptr<kit::ui::ImageView> imageView;
    std::shared_ptr<PMVVideoTitleView> videoTitle;
    std::shared_ptr<PMVTapAssetView> tapAssetView;
};

// One row of thumbnails. A reused row keeps its thumbnail views and moves and rebinds them.
class PMVAssetViewCell final : public kit::ui::TableViewCell, public PMVAssetViewDelegate {
public:
    std::string className() const override { return "PMVAssetViewCell"; }
    void initWithStyle(kit::ui::TableViewCellStyle style, std::string reuseIdentifier) override;

    // `isSelected` tells which assets are ticked.
    void bind(const PMVAssets& assets, const PMVSelectionFilter& selectionFilter, const std::function<bool(const std::shared_ptr<kit::media::Asset>&)>& isSelected,
        double minimumInteritemSpacing, double minimumLineSpacing, long columns, double assetViewX);
    bool shouldSelectAsset(const std::shared_ptr<kit::media::Asset>& asset) override;
    void tapSelectHandle(bool selected, const std::shared_ptr<kit::media::Asset>& asset) override;

    // The thumbnails, left to right.
    std::vector<std::shared_ptr<PMVAssetView>> assetViews() const;

    std::weak_ptr<PMVAssetViewCellDelegate> delegate;
};

// The asset grid, the picker's second screen: one album's assets in rows of thumbnails, a
// summary row counting photos and videos, "select all", and the "Upload" button that hands the
// ticked assets (in tick order) to the picker's delegate.
class PMVAssetViewController final : public kit::ui::ViewController,
                                     public kit::ui::TableViewDataSource,
                                     public kit::ui::TableViewDelegate,
                                     public PMVAssetViewCellDelegate {
public:
    static constexpr const char* kCellIdentifier = "AssetViewCellIdentifier";
    static constexpr const char* kSummaryIdentifier = "cellFooter";
    static constexpr double kSummaryHeight = 44;
    static constexpr double kFooterHeight = 50;
    static constexpr double kUploadBarY = 510;
    // Albums with fewer assets carry the Upload bar inside the table instead of in the footer.
    static constexpr long kFooterThreshold = 20;

    std::string className() const override { return "PMVAssetViewController"; }
    const kit::SelectorTable& selectors() const override;
    void initWithNibName(std::string nibName) override;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(kit::ui::InterfaceOrientation orientation, double duration) override;

    void setupViews();
    void setupButtons();
    void setupAssets();
    void actionUpImage();
    void actionBigImage() { }
    void finishPickingAssets();
    void assetPickerControlleDidFinishPickingAssets();
    void setTitleWithSelectedIndexPaths(const PMVAssets& selection);

    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForFooterInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::View> tableViewViewForFooterInSection(kit::ui::TableView&, long long section) override;

    bool shouldSelectAsset(const std::shared_ptr<kit::media::Asset>& asset) override;
    void didSelectAsset(const std::shared_ptr<kit::media::Asset>& asset) override;
    void didDeselectAsset(const std::shared_ptr<kit::media::Asset>& asset) override;

    std::shared_ptr<kit::ui::TableView> tableView() const { return m_table; }
    std::shared_ptr<PMVAssetPickerController> picker() const;
    // The white bar holding the "Upload" button.
    std::shared_ptr<kit::ui::View> uploadBar() const { return m_uploadBar; }

    long columns { 1 };
    double minimumInteritemSpacing { 2 };
    double minimumLineSpacing { 2 };
    bool unFirst { false };
    bool isRight { true };
    std::shared_ptr<kit::media::AssetsGroup> assetsGroup;
    PMVAssets indexPathsForSelectedItems;
    PMVAssets assets;
    long numberOfPhotos { 0 };
    long numberOfVideos { 0 };

private:
    // At least one column, however narrow the width.
    long columnsFor(double width) const;
    bool isSelected(const std::shared_ptr<kit::media::Asset>& asset) const;
    void publishSelection();
    void makeUploadBar();
    void selectAllStep(const std::shared_ptr<kit::media::Asset>& asset);
    void unselectAllStep(const std::shared_ptr<kit::media::Asset>& asset);

    std::shared_ptr<kit::ui::TableView> m_table;
    std::shared_ptr<kit::ui::View> m_uploadBar;
    double m_boundWidth { 0 }; // the table width the bound rows were centred in
};

