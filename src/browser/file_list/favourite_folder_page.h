#pragma once

#include <memory>
#include <string>

#include "browser/file_list/file_table.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/mutable_collections.h"

class EntryResponse;
class HVFileListModel;

namespace kit::ui {
class ImageView;
}

// A folder opened from the favourites or the recently seen list, in the master column's
// navigation stack: its first 20 entries (newest last, by modification time) in the file table,
// listed again each time the page comes on screen. A tapped row goes to the preview action,
// so a sub-folder opens another page of this kind and a file opens in the preview pane. Main
// thread.
class HVCollectFilelistViewController : public HVBaseViewController, public HVOperationTableViewDelegate {
public:
    static constexpr long long kLimit = 20;

    static std::shared_ptr<HVCollectFilelistViewController> create(const std::shared_ptr<HVFileListModel>& folder);
    void initWithFilelistModel(const std::shared_ptr<HVFileListModel>& folder) { fileMode = folder; }
    ~HVCollectFilelistViewController() override;

    std::string className() const override { return "HVCollectFilelistViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void operationTableViewSelected(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    void operationTableViewDeselect(const std::shared_ptr<HVOperationTableViewCell>&) override { }

    void setupData();
    // The rows of a listing reply; nullptr for a reply with an error or without a body.
    std::shared_ptr<kit::MutableArray> resetData(const std::shared_ptr<EntryResponse>& reply) const;

    // Made on first use.
    const std::shared_ptr<HVOperationTableView>& tableView();
    const std::shared_ptr<kit::ui::ImageView>& emptyImageView();

    std::shared_ptr<HVFileListModel> fileMode;
    std::shared_ptr<kit::MutableArray> dataArray;

private:
    void listed(const std::shared_ptr<EntryResponse>& reply);

    std::shared_ptr<HVOperationTableView> m_tableView;
    std::shared_ptr<kit::ui::ImageView> m_emptyImageView;
};

void HVRegisterFavouriteFolderPage();
