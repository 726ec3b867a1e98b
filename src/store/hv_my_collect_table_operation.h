#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/hv_file_record_table_operation.h"

// The favourites kept on the device, table "myCollected": one row per file, per signed-in user,
// found by server path, space, from, prefix_neid and user. Folders are never stored: every write
// passes over a record that is a folder. Records are HVFileListModel. Every request opens a
// connection of its own.
//
// insertData: Single or Multi (other methods change nothing); each record without a row is
// inserted. updateData: the same choice; each stored record's row is rewritten, with the time of
// the update and the record's deleted flag. deleteData: All empties the table for every user;
// otherwise Single or the list, each stored record's row is deleted. queryData: Single (the
// record's row) or All (the signed-in user's rows), oldest stamp first; nothing when there is
// no row, and for other methods. Writes answer NO when the database does not open or a
// statement fails; a query answers nothing then.
class HVMyCollectTableOperation final : public HVFileRecordTableOperation {
public:
    static constexpr const char* kTableName = "myCollected";

    static std::shared_ptr<HVMyCollectTableOperation> shardmyCollectTable();
    static std::shared_ptr<HVMyCollectTableOperation> create();

    std::string className() const override { return "HVMyCollectTableOperation"; }

    static std::string getCreateSql();

    bool insertData(const kit::Dict& request) override;
    bool updateData(const kit::Dict& request) override;
    bool deleteData(const kit::Dict& request) override;
    std::optional<kit::Array> queryData(const kit::Dict& request) override;

    // YES when at least one record of the list (folders included) has no row; NO for an empty
    // list, when every record is stored, and when the database does not open or a lookup fails.
    // Stops at the first record that is not stored.
    bool hasNoCollectModels(const HVFileListModels& models);

private:
    HVMyCollectTableOperation() = default;

    enum class Write { Insert, Update, Delete };
    bool write(Write kind, const std::vector<std::shared_ptr<HVFileListModel>>& records);
};
