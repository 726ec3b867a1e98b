/*
 * Keeps the offline-download records in the DownLoadInfo table, one row per file name, space type
 * and user. rowsOf first turns the chosen records into OfflineRow text on the caller's thread.
 * Each request then hands a RecordWrite over those rows to a shared write helper: the insert goes
 * to the shared queue, the update and the delete to a connection of their own. Folders are stored
 * like files, with an isDir flag, and every queried row comes back as a record in the offline
 * state.
 */
#include "store/hv_offline_table_operation.h"

#include <vector>

#include "core/interface/hv_unity_interface.h"
#include "store/store_context.h"

namespace {

// The table has no key constraint; one row per file name, space type and user rests on the
// existence check before each insert.
constexpr const char* kCreateSql =
    "CREATE TABLE if not exists [DownLoadInfo] (fileName text not null,fileSize text,dateTime text,userid text,"
    "fileVersion text,accessModel text,pathtype text,[from] text,prefix_neid text,neid text,delivery_code text,"
    "isDir text,fileTaskId text,is_bookmark text,bookmarkId text,fileHash text,inComplete text)";
constexpr const char* kInsertSql =
    "insert into DownLoadInfo(fileName,fileSize,dateTime,userid,fileVersion,accessModel,pathtype,[from],prefix_neid,"
    "neid,delivery_code,isDir,fileTaskId,is_bookmark,bookmarkId,fileHash,inComplete) "
    "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// The key leaves out from and prefix_neid, so two records alike in name, space type and user share
// one row.
constexpr const char* kExistSql = "select * from DownLoadInfo where fileName = ? and pathType = ? and  [userId] = ?";
constexpr const char* kDeleteSql = "delete from DownLoadInfo where  fileName = ? and pathType = ? and [userId] = ?";
// Empties the table for every user, not only the signed-in one.
constexpr const char* kDeleteAllSql = "delete from DownLoadInfo";
constexpr const char* kSelectSql = "select * from DownLoadInfo where [userId] = ?";

constexpr const char* kInsertFailure = "新增失败1";
constexpr const char* kDeleteFailure = "删除失败1";

// A record's row, read on the caller's thread: the queue then holds no record that another
// thread may be changing.
struct OfflineRow {
    // Seventeen fields, one per column of kInsertSql and in the same order.
    std::string fileName, fileSize, dateTime, user, fileVersion, accessModel, pathType, from, prefixNeid, neid,
        deliveryCode, isDir, fileTaskId, isBookmark, bookmarkId, fileHash, inComplete;
};

}

std::shared_ptr<HVOffLineTableOperation> HVOffLineTableOperation::create()
{
    auto operation = std::shared_ptr<HVOffLineTableOperation>(new HVOffLineTableOperation);
    operation->createTableFromDBPath(store::context::databaseFilePath(), getCreateSql());
    return operation;
}

std::shared_ptr<HVOffLineTableOperation> HVOffLineTableOperation::shardOffLineTable()
{
    return sharedInstance<HVOffLineTableOperation>([] { return create(); });
}

std::string HVOffLineTableOperation::getCreateSql()
{
    return kCreateSql;
}

namespace {

// The records come from chosenRecords, which yields only non-null records, so each is dereferenced
// without a check.
std::vector<OfflineRow> rowsOf(const std::vector<std::shared_ptr<HVFileListModel>>& records, const std::string& user)
{
    std::vector<OfflineRow> rows;
    for (const auto& record : records) {
        auto text = [](const kit::Text& value) { return value.value_or("(null)"); };
        OfflineRow row;
        row.fileName = text(record->fileName());
        // The stored size is the transferred byte count formatted for display, not the record's
        // own fileSize.
        row.fileSize = text(HVUnity::fileSizeFormat(std::to_string(record->total_transferred_bytes())));
        // The stamp is taken for each row when its text is built, before any statement runs.
        row.dateTime = HVUnity::currentDateTime();
        row.user = user;
        row.fileVersion = text(record->fileVersion());
        row.accessModel = text(record->access_mode());
        row.pathType = text(record->pathType());
        row.from = text(record->from());
        row.prefixNeid = text(record->prefix_neid());
        row.neid = text(record->neid());
        row.deliveryCode = text(record->delivery_code());
        // A string, not the bare literal: GCC 12 warns falsely (-Wrestrict) on that assignment here.
        row.isDir = std::string(record->isDir() ? "1" : "0");
        row.fileTaskId = text(record->fileTaskId());
        row.isBookmark = text(record->is_bookmark());
        row.bookmarkId = text(record->bookmarkId());
        row.fileHash = text(record->filehash());
        // Flags are stored as "1" or "0", and the query reads a flag back as true only for "1".
        row.inComplete = std::string(record->inComplete() ? "1" : "0");
        rows.push_back(std::move(row));
    }
    return rows;
}

}

bool HVOffLineTableOperation::insertData(const kit::Dict& request)
{
    // Single reads one record and every other method reads the params list, so Multi and All both
    // insert the list.
    auto rows = rowsOf(chosenRecords(request, Choice::SingleOrAnyList), signedInUser());
    RecordWrite step;
    step.failureText = kInsertFailure;
    // The lookup binds name, space type and user in the order of kExistSql's placeholders.
    step.exists = [&](store::Database& db, std::size_t i) {
        return rowExists(db, kExistSql, rows[i].fileName, rows[i].pathType, rows[i].user);
    };
    step.write = [&](store::Database& db, std::size_t i) {
        const auto& r = rows[i];
        return runStatement(db, kInsertSql, r.fileName, r.fileSize, r.dateTime, r.user, r.fileVersion, r.accessModel,
            r.pathType, r.from, r.prefixNeid, r.neid, r.deliveryCode, r.isDir, r.fileTaskId, r.isBookmark, r.bookmarkId,
            r.fileHash, r.inComplete);
    };
    // Runs on the shared queue for the database file instead of a connection of its own; a null
    // database from the queue answers NO.
    return writeOnSharedQueue(rows.size(), step);
}

bool HVOffLineTableOperation::updateData(const kit::Dict& request)
{
    // A stored row has nothing to update: the records are only looked up.
    auto rows = rowsOf(chosenRecords(request, Choice::SingleOrAnyList), signedInUser());
    RecordWrite step;
    step.failureText = "更新失败1";
    // The check decides which records count as found; the write does nothing, so no row changes.
    step.writeWhenExists = true;
    step.exists = [&](store::Database& db, std::size_t i) {
        return rowExists(db, kExistSql, rows[i].fileName, rows[i].pathType, rows[i].user);
    };
    step.write = [](store::Database&, std::size_t) { return kit::Status {}; };
    return writeOnOwnConnection(rows.size(), step);
}

bool HVOffLineTableOperation::deleteData(const kit::Dict& request)
{
    if (methodOf(request) == kDBOperationMethodValueAll)
        return runAlone(kDeleteAllSql, kDeleteFailure);
    // With All the method has already returned, so only Single or the list reaches the key delete.
    auto rows = rowsOf(chosenRecords(request, Choice::SingleOrAnyList), signedInUser());
    RecordWrite step;
    step.failureText = kDeleteFailure;
    step.writeWhenExists = true;
    step.exists = [&](store::Database& db, std::size_t i) {
        return rowExists(db, kExistSql, rows[i].fileName, rows[i].pathType, rows[i].user);
    };
    step.write = [&](store::Database& db, std::size_t i) {
        // Deletes by the same three key values the lookup matched.
        return runStatement(db, kDeleteSql, rows[i].fileName, rows[i].pathType, rows[i].user);
    };
    return writeOnOwnConnection(rows.size(), step);
}

std::optional<kit::Array> HVOffLineTableOperation::queryData(const kit::Dict& request)
{
    auto method = methodOf(request);
    std::string sql;
    std::vector<std::string> values;
    if (method == kDBOperationMethodValueSingle) {
        // Without a record the row of a record with nothing set is looked for.
        auto records = chosenRecords(request, Choice::SingleOrMulti);
        auto record = records.empty() ? HVFileListModel::create() : records.front();
        sql = kExistSql;
        // Single builds the key straight from the record with storedText rather than rowsOf, so no
        // size or stamp is formatted for a lookup.
        values = { storedText(record->fileName()), storedText(record->pathType()), signedInUser() };
    } else if (method == kDBOperationMethodValueAll) {
        // Keyed on the signed-in user model, as the writes are: another source of the name could
        // hide the user's own rows.
        sql = kSelectSql;
        values = { signedInUser() };
    } else {
        return std::nullopt;
    }
    // The reader takes columns by the names kCreateSql gives them, including the lower-case userid
    // and pathtype.
    return queryRows(sql, values, [](const store::Statement& row) {
        auto record = HVFileListModel::create();
        record->setFileName(row.text("fileName"));
        // The file name and the file path both come from the fileName column.
        record->setFilePath(row.text("fileName"));
        record->setFileSize(row.text("fileSize"));
        record->setCreateTime(row.text("dateTime"));
        record->setUserId(row.text("userid"));
        record->setFileVersion(row.text("fileVersion"));
        record->setAccess_mode(row.text("accessModel"));
        record->setPathType(row.text("pathtype"));
        record->setFrom(row.text("from"));
        record->setPrefix_neid(row.text("prefix_neid"));
        record->setNeid(row.text("neid"));
        record->setDelivery_code(row.text("delivery_code"));
        record->setIsDir(row.text("isDir") == "1");
        record->setFileTaskId(row.text("fileTaskId"));
        record->setIs_bookmark(row.text("is_bookmark"));
        record->setBookmarkId(row.text("bookmarkId"));
        record->setFilehash(row.text("fileHash"));
        record->setInComplete(row.text("inComplete") == "1");
        // Every answered record is marked offline, whatever its stored flags.
        record->setFileState(HVFileStateOffline);
        return record;
    });
}
