#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kit/foundation/class_registry.h"
#include "kit/media/photo_library.h"
#include "kit/ui/navigation_controller.h"

// The photo-album picker as the screens that open it see it. The picker itself lives in the
// browser layer and is made by class name ("PMVAssetPickerController"), so the file list and
// the note editor configure it and take its answers through these two classes without
// including the browser layer.

using PMVAssets = std::vector<std::shared_ptr<kit::media::Asset>>;
// Which assets may be ticked.
using PMVSelectionFilter = std::function<bool(const std::shared_ptr<kit::media::Asset>&)>;

class PMVAssetPicker;

// The owner of a picker. It is also the navigation delegate of the picker's stack, so it hears
// of every screen about to be shown. Optional notices answer whether they were handled.
class PMVAssetPickerControllerDelegate : public kit::ui::NavigationControllerDelegate {
public:
    // "Upload": the ticked assets, in the order they were ticked.
    virtual void assetPickerControllerDidFinishPickingAssets(PMVAssetPicker& picker, const PMVAssets& assets) = 0;
    virtual bool assetPickerControllerDidCancel(PMVAssetPicker&) { return false; }
    virtual bool assetPickerControllerDidSelectAsset(PMVAssetPicker&, const std::shared_ptr<kit::media::Asset>&) { return false; }
    virtual bool assetPickerControllerDidDeselectAsset(PMVAssetPicker&, const std::shared_ptr<kit::media::Asset>&) { return false; }
    // A tick was refused because the selection is full.
    virtual bool assetPickerControllerDidMaximum(PMVAssetPicker&) { return false; }
    // "Upload" with fewer assets than the minimum (the assets are still handed over).
    virtual bool assetPickerControllerDidMinimum(PMVAssetPicker&) { return false; }
};

// The picker's settings, set by its owner before it is shown, and its current selection.
class PMVAssetPicker {
public:
    static constexpr const char* kClassName = "PMVAssetPickerController";
    static constexpr double kContentWidth = 460;
    static constexpr double kContentHeight = 565;

    virtual ~PMVAssetPicker() = default;

    // Makes a picker; nullptr until the browser layer has registered it.
    static std::shared_ptr<PMVAssetPicker> create() { return kit::ClassRegistry::createAs<PMVAssetPicker>(kClassName); }

    // The screen to present (a navigation stack whose first screen lists the albums).
    virtual std::shared_ptr<kit::ui::ViewController> viewController() = 0;
    virtual std::shared_ptr<PMVAssetPickerControllerDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<PMVAssetPickerControllerDelegate> delegate) = 0;

    bool showCancelButton { true };
    // Albums without assets (after the filter) are listed.
    bool showEmptyGroups { false };
    // "Upload" dismisses the picker.
    bool isFinishDismissViewController { true };
    kit::media::AssetsFilter assetsFilter { kit::media::AssetsFilter::AllAssets };
    // The current selection, in tick order, kept up to date by the asset grid.
    PMVAssets indexPathsForSelectedItems;
    long maximumNumberOfSelection { 100000 };
    long minimumNumberOfSelection { 0 };
    // Empty accepts every asset.
    PMVSelectionFilter selectionFilter;

    bool accepts(const std::shared_ptr<kit::media::Asset>& asset) const { return !selectionFilter || selectionFilter(asset); }
};
