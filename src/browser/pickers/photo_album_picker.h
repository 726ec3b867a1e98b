#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/interface/pmv_asset_picker.h"
#include "kit/media/photo_library.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/table_view.h"

// The photo-album picker: a navigation stack shown in the shared popover (460 × 565), whose
// first screen lists the photo library's albums; tapping one pushes its asset grid. The picker
// holds the owner's settings (see PMVAssetPicker) and hands the ticked assets to its delegate.
// Main thread.
class PMVAssetPickerController final : public kit::ui::NavigationController, public PMVAssetPicker {
public:
    static std::shared_ptr<PMVAssetPickerController> create();

    std::string className() const override { return "PMVAssetPickerController"; }
    const kit::SelectorTable& selectors() const override;
    void initWithNibName(std::string nibName) override;
    void viewDidLoad() override;

    std::shared_ptr<kit::ui::ViewController> viewController() override { return sharedAs<kit::ui::ViewController>(); }
    // The same object is the stack's navigation delegate.
    std::shared_ptr<PMVAssetPickerControllerDelegate> delegate() const override { return m_pickerDelegate.lock(); }
    void setDelegate(std::weak_ptr<PMVAssetPickerControllerDelegate> delegate) override;

    // The picker's own back button (shown only when another stack holds the picker).
    void backViewController();
    // Closes the picker as its presenter would: a presented picker is dismissed, a picker
    // shown in a popover closes that popover.
    void dismissPicker(bool animated);

private:
    std::weak_ptr<PMVAssetPickerControllerDelegate> m_pickerDelegate;
};

// One album row: poster, name, number of assets.
class PMVAssetGroupViewCell final : public kit::ui::TableViewCell {
public:
    std::string className() const override { return "PMVAssetGroupViewCell"; }
    void bind(const std::shared_ptr<kit::media::AssetsGroup>& group);
    // The name directly followed by the count text.
    std::string accessibilityText() const;

    std::shared_ptr<kit::media::AssetsGroup> assetsGroup;
};

// The album list, the picker's first screen: the camera roll, then the other albums, each shown
// through the picker's asset filter; empty ones are left out unless the picker lists them.
class PMVAssetGroupViewController final : public kit::ui::ViewController,
                                          public kit::ui::TableViewDataSource,
                                          public kit::ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 110;
    static constexpr double kPosterHeight = 70;
    static constexpr const char* kCellIdentifier = "Cell";

    // One photo library for the whole process, made on first use.
    static std::shared_ptr<kit::media::PhotoLibrary> defaultAssetsLibrary();

    std::string className() const override { return "PMVAssetGroupViewController"; }
    const kit::SelectorTable& selectors() const override;
    void initWithNibName(std::string nibName) override;
    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override;

    void setupViews();
    void setupButtons();
    void localize();
    void setupGroup();
    void reloadData();
    void showNotAllowed();
    void showNoAssets();
    void dismiss();

    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override { return kRowHeight; }
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;

    std::shared_ptr<kit::ui::TableView> tableView() const { return m_table; }
    // The picker this list belongs to (its navigation controller).
    std::shared_ptr<PMVAssetPickerController> picker() const;

    std::shared_ptr<kit::media::PhotoLibrary> assetsLibrary;
    std::vector<std::shared_ptr<kit::media::AssetsGroup>> groups;

private:
    void addGroup(const std::shared_ptr<kit::media::AssetsGroup>& group);

    std::shared_ptr<kit::ui::TableView> m_table;
    bool m_groupsMade { false };
};

// Registers the picker and its screens with kit::ClassRegistry.
void HVRegisterPhotoAlbumPicker();
