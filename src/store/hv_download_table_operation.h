#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "store/hv_db_operation_base.h"
#include "store/hv_task_info.h"

// The transfer-task table "DownloadTable": one row per task of each signed-in user (the user
// column holds the sign-in name), the whole record as JSON text. Every request runs on the
// shared database queue. Records are HVTaskInfo.
//
// insertData / updateData: Single or Multi; other methods change nothing. deleteData: Single
// or Multi; All first deletes every row of the signed-in user, then takes a list under the
// params key as Multi; other methods take the list as Multi. queryData: Single (the record's
// task id) or All / Download_userId (every row of the user, in insertion order); other methods
// answer an empty list. Writes answer NO when the database does not open or a statement fails;
// a query answers nothing when the database does not open.
class HVDownloadTableOperation final : public HVDBOperationBase {
public:
    static constexpr const char* kTableName = "DownloadTable";

    static std::shared_ptr<HVDownloadTableOperation> shardDownloadTable();
    static std::shared_ptr<HVDownloadTableOperation> create();

    std::string className() const override { return "HVDownloadTableOperation"; }

    // The schema: the table, and an index on its row key (user, task) so that a single-row
    // statement does not scan every task of every user. Fixed statements without values.
    static std::string getCreateSql();

    bool insertData(const kit::Dict& request) override;
    bool updateData(const kit::Dict& request) override;
    bool deleteData(const kit::Dict& request) override;
    std::optional<kit::Array> queryData(const kit::Dict& request) override;

private:
    HVDownloadTableOperation() = default;

    enum class Write { Insert, Update, Delete };
    bool write(Write kind, const std::vector<std::shared_ptr<HVTaskInfo>>& records, bool deleteAllFirst);
    std::atomic<bool> m_updatesFailing { false };
};
