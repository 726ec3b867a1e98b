#pragma once

#include <memory>
#include <string>

#include "browser/file_list/file_row.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/ui/table_view.h"

class HVFileListModel;

// The owner of a file table: told of taps and of the row buttons the table passes on. The two
// selection notices are required; every other message is optional, and the answer says
// whether the owner took it.
class HVOperationTableViewDelegate {
public:
    virtual ~HVOperationTableViewDelegate() = default;
    virtual void operationTableViewSelected(const std::shared_ptr<HVOperationTableViewCell>& cell) = 0;
    virtual void operationTableViewDeselect(const std::shared_ptr<HVOperationTableViewCell>& cell) = 0;
    virtual bool leftSwip(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool rightSwip(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickShare(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickDownload(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickSetCurrentVersion(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickDelete(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickMore(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
    virtual bool clickCancelShare(const std::shared_ptr<HVOperationTableViewCell>&) { return false; }
};

// The table of file rows shared by the file list, the favourite folder page, the offline
// folder page and the versions page: one section, one HVOperationTableViewCell per record of
// `data` (the owner's own array, which the owner fills and then reloads). Each row is 56
// points, more when its name wraps. The records carry the selection (`isSelected`, kept in
// step in multi-select mode, the table's editing mode) and the open-row flag (`isEditing`), so
// both survive reloads. Only one row shows its buttons at a time; a tap while one does only
// closes it. A delete of a file another user has locked is refused here. Main thread.
class HVOperationTableView : public kit::ui::TableView,
                             public kit::ui::TableViewDataSource,
                             public kit::ui::TableViewDelegate,
                             public OperationTableCellDelegate {
public:
    static constexpr const char* kReuseIdentifier = "talelcell";
    static constexpr double kRowHeight = 56;
    static constexpr float kNameFontSize = 16;
    static constexpr float kNameLineHeight = 15;
    // The header laid over the rows (the file list's search strip) snaps in or out.
    static constexpr double kHeaderHeight = 44;

    static std::shared_ptr<HVOperationTableView> create(kit::Rect frame = {});

    std::string className() const override { return "HVOperationTableView"; }
    void initWithFrame(kit::Rect frame) override;
    ~HVOperationTableView() override;

    const std::shared_ptr<kit::MutableArray>& data() const { return m_data; }
    void setData(std::shared_ptr<kit::MutableArray> data) { m_data = std::move(data); }
    std::shared_ptr<HVFileListModel> recordAt(long long index) const;
    long long recordCount() const;

    std::shared_ptr<HVOperationTableViewDelegate> operationTableViewDelegate() const { return m_owner.lock(); }
    void setOperationTableViewDelegate(std::weak_ptr<HVOperationTableViewDelegate> owner) { m_owner = std::move(owner); }

    bool isAllSelected() const { return m_allSelected; }
    void setAllSelected(bool allSelected) { m_allSelected = allSelected; }

    // Covers the buttons of every row on screen.
    void cancelEditing();
    // Selects or clears every row (multi-select mode).
    void selectAllCell(bool selected);
    // YES (after telling the user and closing the rows) when another user holds the lock.
    bool checkFileLocked(const std::shared_ptr<HVFileListModel>& model);
    // The cell of the row showing `model`, nullptr when it is off screen.
    std::shared_ptr<HVOperationTableViewCell> cellOfRecord(const std::shared_ptr<HVFileListModel>& model);

    // Data source and delegate.
    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<bool> tableViewCanEditRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override { return true; }
    std::optional<kit::ui::TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override
    {
        return kit::ui::TableViewCellEditingStyle::MultipleSelection;
    }
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    bool tableViewDidDeselectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    bool scrollViewDidEndDragging(kit::ui::ScrollView&, bool willDecelerate) override;
    bool scrollViewDidEndDecelerating(kit::ui::ScrollView&) override;
    bool scrollViewDidEndScrollingAnimation(kit::ui::ScrollView&) override;

    // The rows' messages.
    bool leftSwip(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool rightSwip(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickShare(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickDownload(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickDelete(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickSetCurrentVersion(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickMore(const std::shared_ptr<HVOperationTableViewCell>& cell) override;
    bool clickCancelShare(const std::shared_ptr<HVOperationTableViewCell>& cell) override;

    // The height of a row for a name (its last path component).
    static double rowHeightForName(const std::string& name);

    int fileNameTextWidth { 219 };

private:
    void snapHeader();
    void markSelected(long long index, bool selected);
    std::shared_ptr<HVOperationTableViewCell> cellAt(long long index);

    std::shared_ptr<kit::MutableArray> m_data;
    std::weak_ptr<HVOperationTableViewDelegate> m_owner;
    bool m_allSelected { false };
};
