#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/hv_file_record_table_operation.h"

// The recently seen files, table "recentSaw": as the favourites table, with the server path kept
// as its Base64 text (answered as the server path again; a stored path that is not Base64 is
// answered as it is) and the record's bookmark id and flag. Folders are never stored. Every
// request opens a connection of its own.
//
// insertData and updateData take Single, or the list for any other method; deleteData and
// queryData choose as the favourites table does. Answers as the favourites table.
//
// The first making of the table operation after installation (no version under
// kVersionKey) drops the table before creating it, so rows from before are removed once; the
// version is stored once the drop has succeeded, and later makings keep the rows.
class HVRecentSawTableOperation final : public HVFileRecordTableOperation {
public:
    static constexpr const char* kTableName = "recentSaw";
    static constexpr const char* kVersionKey = "HVRecentSawTableVersionKey";

    static std::shared_ptr<HVRecentSawTableOperation> shardRecentSawTable();
    static std::shared_ptr<HVRecentSawTableOperation> create();

    std::string className() const override { return "HVRecentSawTableOperation"; }

    static std::string getCreateSql();
    static std::string getDropTableSql();

    bool insertData(const kit::Dict& request) override;
    bool updateData(const kit::Dict& request) override;
    bool deleteData(const kit::Dict& request) override;
    std::optional<kit::Array> queryData(const kit::Dict& request) override;

    bool needUpdate() override;
    bool dropTableWithDatabase(store::Database& database) override;
    void tableUpdated() override;

private:
    HVRecentSawTableOperation() = default;

    enum class Write { Insert, Update, Delete };
    bool write(Write kind, const std::vector<std::shared_ptr<HVFileListModel>>& records);

    // Set by a drop that failed during the making: the version is then not stored, so the
    // next start drops the table again.
    bool m_dropFailed { false };
};
