#pragma once

#include <memory>
#include <optional>
#include <string>

#include "browser/file_list/file_table.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/mutable_collections.h"

class HVFileListModel;

namespace kit::ui {
class ImageView;
}

// One folder downloaded for offline use, read from its local copy only: the entries directly
// inside it, each a finished record that may only be deleted. An unfinished download has
// nothing there (the engine keeps partial files in a folder of their own), so every entry is
// listed, whatever its name.
// A tapped entry goes to the preview action, so a sub-folder opens another page of this kind.
// Deleting an entry removes its local copy, never anything outside the download folder; the
// offline list and the server keep the folder. Main thread.
class HVOffLineViewController final : public HVBaseViewController, public HVOperationTableViewDelegate {
public:
    // The permission mask of every entry: delete only.
    static constexpr const char* kEntryAccessMode = "64";

    static std::shared_ptr<HVOffLineViewController> create(const std::shared_ptr<HVFileListModel>& folder);
    void initWithFileModel(const std::shared_ptr<HVFileListModel>& folder) { model = folder; }
    ~HVOffLineViewController() override;

    std::string className() const override { return "HVOffLineViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void operationTableViewSelected(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    void operationTableViewDeselect(const std::shared_ptr<HVOperationTableViewCell>&) override { }
    bool clickDelete(const std::shared_ptr<HVOperationTableViewCell>& cell) override;

    // The folder's local copy; nullopt when the record names no place inside the download folder.
    static std::optional<std::string> folderPath(const kit::Text& filePath, const kit::Text& pathType);
    // The records of the folder's entries, sorted by name.
    std::shared_ptr<kit::MutableArray> getFiles() const;

    std::shared_ptr<HVFileListModel> model;
    std::shared_ptr<kit::MutableArray> dataSource { kit::MutableArray::create() };
    std::shared_ptr<HVOperationTableView> tableView;
    std::shared_ptr<kit::ui::ImageView> emptyImageView;

private:
    std::shared_ptr<HVFileListModel> recordOfEntry(const std::string& fullPath, const std::string& name) const;
};

void HVRegisterOfflineFolderPage();
