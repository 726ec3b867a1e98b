#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/hv_file_record_table_operation.h"

// The offline files table "DownLoadInfo": one row per file or folder downloaded into the offline
// folder, per signed-in user and space (a row is found by server path, space and user). Records
// are HVFileListModel. The insert runs on the shared database queue (the download list sends it
// from a thread of its own); every other request opens a connection of its own.
//
// insertData: Single, or the list for any other method; each record without a row is inserted
// (a second download of the same file keeps the first row). updateData changes nothing: it
// only looks the records up. deleteData: All empties the table for every user; otherwise Single
// or the list, each stored record's row is deleted. queryData: Single (the record's row) or All
// (the signed-in user's rows), as records of state offline; nothing when there is no row, and
// for other methods. Writes answer NO when the database does not open or a statement fails; a
// query answers nothing then.
class HVOffLineTableOperation final : public HVFileRecordTableOperation {
public:
    static constexpr const char* kTableName = "DownLoadInfo";

    static std::shared_ptr<HVOffLineTableOperation> shardOffLineTable();
    static std::shared_ptr<HVOffLineTableOperation> create();

    std::string className() const override { return "HVOffLineTableOperation"; }

    static std::string getCreateSql();

    bool insertData(const kit::Dict& request) override;
    bool updateData(const kit::Dict& request) override;
    bool deleteData(const kit::Dict& request) override;
    std::optional<kit::Array> queryData(const kit::Dict& request) override;

private:
    HVOffLineTableOperation() = default;
};
