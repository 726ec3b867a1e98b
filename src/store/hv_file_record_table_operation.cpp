/*
 * Gives the three file-record tables their common steps: picking the HVFileListModel records out
 * of a request, running a batch of per-record writes on a connection of its own or on the shared
 * queue, running a lone statement, and running a query whose rows become records sorted by their
 * stamp. The favourites and recent tables also share their key columns, so the row text, the key
 * lookup, the key delete and the row-to-record reading for those two are here as well. A table
 * fills a RecordWrite with an existence check and a write per row index and hands it, with the row
 * count, to one of the write helpers.
 */
#include "store/hv_file_record_table_operation.h"

#include "core/record/hv_util_file_lists.h"
#include "kit/foundation/log.h"
#include "store/store_context.h"

// Single reads the params value itself as one record, and every other method reads the params as a
// list. With SingleOrMulti, any method other than Single and Multi yields an empty vector. Items
// that objectAs does not turn into a record are dropped, so the result holds only non-null records
// and may be shorter than the list.
std::vector<std::shared_ptr<HVFileListModel>> HVFileRecordTableOperation::chosenRecords(const kit::Dict& request, Choice choice)
{
    auto method = methodOf(request);
    const auto& params = request.get(kDBOperationParamsKey);
    if (method == kDBOperationMethodValueSingle) {
        std::vector<std::shared_ptr<HVFileListModel>> records;
        if (auto record = params.objectAs<HVFileListModel>())
            records.push_back(std::move(record));
        return records;
    }
    if (choice == Choice::SingleOrMulti && method != kDBOperationMethodValueMulti)
        return {};
    std::vector<std::shared_ptr<HVFileListModel>> records;
    for (const auto& item : listItems(params)) {
        if (auto record = item.objectAs<HVFileListModel>())
            records.push_back(std::move(record));
    }
    return records;
}

std::string HVFileRecordTableOperation::signedInUser()
{
    return storedText(store::context::signedInUserName());
}

bool HVFileRecordTableOperation::writeOnOwnConnection(std::size_t count, const RecordWrite& step)
{
    bool answer = false;
    bool opened = withOwnConnection([&](store::Database& database) {
        // A count of zero skips writeRecords, so the answer is then YES exactly when the
        // connection opened, since `answer` is set only inside the callback.
        answer = count == 0 ? true : writeRecords(database, count, step);
    });
    return opened && answer;
}

bool HVFileRecordTableOperation::writeOnSharedQueue(std::size_t count, const RecordWrite& step)
{
    bool answer = false;
    getSharedDatabaseQueue(store::context::databaseFilePath()).inDatabase([&](store::Database* database) {
        // When the queue hands over a null database, `answer` stays NO even for a count of zero,
        // unlike writeOnOwnConnection.
        if (database)
            answer = count == 0 ? true : writeRecords(*database, count, step);
    });
    return answer;
}

bool HVFileRecordTableOperation::runAlone(const std::string& sql, const char* failureText)
{
    bool answer = false;
    bool opened = withOwnConnection([&](store::Database& database) {
        auto status = runStatement(database, sql);
        if (!status)
            kit::Log::error(std::string(failureText) + ": " + status.error().message);
        answer = status.ok();
    });
    return opened && answer;
}

std::optional<kit::Array> HVFileRecordTableOperation::queryRows(
    const std::string& sql, const std::vector<std::string>& values, const RowReader& read)
{
    std::optional<HVFileListModels> records;
    withOwnConnection([&](store::Database& database) {
        auto query = database.prepare(sql);
        if (!query) {
            kit::Log::error("database: " + className() + " query: " + query.error().message);
            return;
        }
        auto& statement = query.value();
        int index = 0;
        // Placeholders are numbered from 1, so `++index` binds the first value to the first `?`;
        // `values` must follow the placeholder order of `sql`.
        for (const auto& value : values)
            statement.bind(++index, value);
        HVFileListModels rows;
        for (;;) {
            auto row = statement.step();
            if (!row) {
                kit::Log::error("database: " + className() + " query: " + row.error().message);
                // Leaving `records` unset here makes the method answer nothing rather than an
                // empty array.
                return; // a failed query is not an empty table
            }
            // A step that succeeds without a row means the result is exhausted.
            if (!row.value())
                break;
            rows.push_back(read(statement));
        }
        records = std::move(rows);
    });
    // An empty result and a failed query both answer nothing, so a caller cannot tell them apart.
    if (!records || records->empty())
        return std::nullopt;
    auto sorted = HVUtil::sortFileModels(records, 0);
    kit::Array answer;
    // A sort that answers nothing gives an empty array here, not nothing.
    for (auto& record : sorted.value_or(HVFileListModels {}))
        answer.append(std::move(record));
    return answer;
}

HVFileRecordTableOperation::CommonListRow HVFileRecordTableOperation::commonListRow(const HVFileListModel& record,
    const std::string& user, const kit::Text& storedPath)
{
    // Each missing model value becomes the text "(null)", which is bound and stored as that text;
    // a record without a `from` therefore matches rows stored with "(null)".
    auto text = [](const kit::Text& value) { return value.value_or("(null)"); };
    CommonListRow row;
    row.path = text(storedPath);
    row.pathType = text(record.pathType());
    row.from = text(record.from());
    row.prefixNeid = text(record.prefix_neid());
    row.user = user;
    row.neid = text(record.neid());
    row.fileSize = text(record.fileSize());
    row.createTime = text(record.createTime());
    row.fileVersion = text(record.fileVersion());
    row.accessMode = text(record.access_mode());
    row.fileHash = text(record.filehash());
    row.deliveryCode = text(record.delivery_code());
    row.isDeleted = flagText(record.isDeleted());
    return row;
}

kit::Result<bool> HVFileRecordTableOperation::commonRowExists(store::Database& database, const std::string& sql,
    const CommonListRow& row)
{
    // The statement must take the five key values in this order: path, pathType, from, prefixNeid,
    // user, as the tables' existence and delete statements do.
    return rowExists(database, sql, row.path, row.pathType, row.from, row.prefixNeid, row.user);
}

kit::Status HVFileRecordTableOperation::deleteCommonRow(store::Database& database, const std::string& sql,
    const CommonListRow& row)
{
    return runStatement(database, sql, row.path, row.pathType, row.from, row.prefixNeid, row.user);
}

std::shared_ptr<HVFileListModel> HVFileRecordTableOperation::commonListRecord(const store::Statement& row)
{
    // The file name and the file path both come from the one path column; the dateTime column
    // fills createTime and updateTime fills colloctTime.
    auto record = HVFileListModel::create();
    record->setPathType(row.text("pathType"));
    record->setFrom(row.text("from"));
    record->setPrefix_neid(row.text("prefix_neid"));
    record->setNeid(row.text("neid"));
    record->setFileName(row.text("path"));
    record->setFilePath(row.text("path"));
    record->setFileSize(row.text("fileSize"));
    record->setCreateTime(row.text("dateTime"));
    record->setUserId(row.text("userId"));
    record->setFileVersion(row.text("fileVersion"));
    record->setAccess_mode(row.text("accessMode"));
    record->setFilehash(row.text("fileHash"));
    record->setDelivery_code(row.text("delivery_code"));
    // Only the exact text "1" marks the record deleted; any other stored value reads as not
    // deleted.
    record->setIsDeleted(row.text("isDeleted") == "1");
    record->setColloctTime(row.text("updateTime"));
    return record;
}
