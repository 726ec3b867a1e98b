#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/value.h"
#include "store/hv_db_operation_base.h"

// What the three tables of file records (offline files, favourites, recently seen) share:
// choosing the records of a request, running a request's writes, the All delete and the
// queries. Rows belong to the signed-in user; every value is bound.
class HVFileRecordTableOperation : public HVDBOperationBase {
public:
    // The columns the favourites and recent tables share, as the text their statements bind
    // ("(null)" for a missing value). `storedPath` is the server path in the form the table
    // keeps it.
    struct CommonListRow {
        std::string path, pathType, from, prefixNeid, user; // the row key
        std::string neid, fileSize, createTime, fileVersion, accessMode, fileHash, deliveryCode, isDeleted;
    };
    static CommonListRow commonListRow(const HVFileListModel& record, const std::string& user, const kit::Text& storedPath);

protected:
    HVFileRecordTableOperation() = default;

    enum class Choice {
        SingleOrMulti, // the one record of Single, the list of Multi, nothing for other methods
        SingleOrAnyList, // the one record of Single, the list under the params key otherwise
    };
    static std::vector<std::shared_ptr<HVFileListModel>> chosenRecords(const kit::Dict& request, Choice choice);

    // The sign-in name of the signed-in user, as the user column keeps it ("(null)" for none).
    static std::string signedInUser();

    // Runs the writes on a connection of this request's own (see writeRecords); NO when it does
    // not open or a statement fails. No records: YES once the connection opened.
    bool writeOnOwnConnection(std::size_t count, const RecordWrite& step);
    // The same on the shared queue.
    bool writeOnSharedQueue(std::size_t count, const RecordWrite& step);

    // One statement without values and without a transaction, on a connection of its own: its
    // outcome is the answer.
    bool runAlone(const std::string& sql, const char* failureText);

    // Runs the query on a connection of its own, makes a record of each row with `read`, and
    // answers the rows in ascending order of their time stamp; nothing when there is no row,
    // the connection does not open or the query fails.
    using RowReader = std::function<std::shared_ptr<HVFileListModel>(const store::Statement& row)>;
    std::optional<kit::Array> queryRows(const std::string& sql, const std::vector<std::string>& values, const RowReader& read);

    static std::string flagText(bool flag) { return flag ? "1" : "0"; }

    // The existence check and the delete of a favourites or recent row, by its key.
    kit::Result<bool> commonRowExists(store::Database& database, const std::string& sql, const CommonListRow& row);
    static kit::Status deleteCommonRow(store::Database& database, const std::string& sql, const CommonListRow& row);

    // A record from a row of the favourites or recent table: the columns the two share, the
    // server path from `path`, and the time stamp as colloctTime.
    static std::shared_ptr<HVFileListModel> commonListRecord(const store::Statement& row);
};
