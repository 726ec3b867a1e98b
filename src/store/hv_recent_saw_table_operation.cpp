/*
 * Keeps recently seen files in the recentSaw table, keyed like the favourites but with the path
 * stored as Base64 and two bookmark columns added. rowOf turns each non-folder record into a
 * RecentRow, and one write method drives insert, update and key delete through the shared write
 * helper on a connection of its own. A version number in the user defaults, read by needUpdate and
 * set by tableUpdated only after a drop that did not fail, marks whether the table has been
 * rebuilt.
 */
#include "store/hv_recent_saw_table_operation.h"

#include <vector>

#include "core/settings/hv_user_defaults.h"
#include "core/record/hv_util_file_lists.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "store/store_context.h"

namespace {

constexpr const char* kCreateSql =
    "CREATE TABLE if not exists [recentSaw] ([path]         text not null,[fileSize]     text,"
    "[dateTime]     text,[userId]       text,[fileVersion]  text,[accessMode]   text,[fileHash]     text,"
    "[pathType]     text,[from]         text,[neid]         text,[prefix_neid]  text,[delivery_code] text,"
    "[isDeleted]    text,[bookmarkId]   text,[isBookmark]   text,[updateTime] text);";
constexpr const char* kInsertSql =
    "INSERT INTO recentSaw (pathType,[from],neid,prefix_neid,path,fileSize,dateTime,userId,fileVersion,accessMode,"
    "fileHash,delivery_code, bookmarkId, isBookmark, updateTime) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";
constexpr const char* kUpdateSql =
    "UPDATE recentSaw set fileSize        = ?,dateTime        = ?,userId          = ?,fileVersion     = ?,"
    "accessMode      = ?,fileHash        = ?,delivery_code   = ?,updateTime      = ?,bookmarkId      = ?,"
    "isBookmark      = ?,isDeleted       = ? "
    "where path = ? and pathType = ? and [from] = ? and [prefix_neid] = ? and [userId] = ?";
constexpr const char* kDeleteSql =
    "delete from recentSaw where  path = ? and pathType = ? and [from] = ? and [prefix_neid] = ? and [userId] = ?";
constexpr const char* kDeleteAllSql = "delete from recentSaw";
constexpr const char* kSelectSql = "select * from recentSaw where [userId] = ?";
constexpr const char* kExistSql =
    "select * from recentSaw where path = ? and pathType = ? and [from] = ? and [prefix_neid] = ? and [userId] = ?";
constexpr const char* kDropSql = "DROP TABLE IF EXISTS recentSaw";

// The format for the dateTime and updateTime stamps the writes take.
constexpr const char* kStampFormat = "yyyy-MM-dd HH:mm:ss";

// The path is kept as Base64.
struct RecentRow : HVFileRecordTableOperation::CommonListRow {
    std::string bookmarkId, isBookmark;
};

RecentRow rowOf(const HVFileListModel& record, const std::string& user)
{
    RecentRow row;
    // Assigning through a base reference fills the shared columns and leaves bookmarkId and
    // isBookmark to the next lines.
    static_cast<HVFileRecordTableOperation::CommonListRow&>(row)
        = HVFileRecordTableOperation::commonListRow(record, user, HVUtil::encodeBase64(record.fileName()));
    // A missing bookmark id becomes an empty text, not "(null)" as in the shared columns.
    row.bookmarkId = record.bookmarkId().value_or("");
    // A string, not the bare literal: GCC 12 warns falsely (-Wrestrict) on that assignment here.
    row.isBookmark = std::string(kit::boolValue(record.is_bookmark()) ? "1" : "0");
    return row;
}

}

std::shared_ptr<HVRecentSawTableOperation> HVRecentSawTableOperation::create()
{
    auto operation = std::shared_ptr<HVRecentSawTableOperation>(new HVRecentSawTableOperation);
    operation->createTableFromDBPath(store::context::databaseFilePath(), getCreateSql());
    return operation;
}

std::shared_ptr<HVRecentSawTableOperation> HVRecentSawTableOperation::shardRecentSawTable()
{
    return sharedInstance<HVRecentSawTableOperation>([] { return create(); });
}

std::string HVRecentSawTableOperation::getCreateSql()
{
    return kCreateSql;
}

std::string HVRecentSawTableOperation::getDropTableSql()
{
    return kDropSql;
}

bool HVRecentSawTableOperation::needUpdate()
{
    // Example: a stored version of 0 answers YES; once tableUpdated has stored 1 it answers NO.
    return HVUserDefaults::hv_integerForKey(kVersionKey) < 1;
}

bool HVRecentSawTableOperation::dropTableWithDatabase(store::Database& database)
{
    auto status = database.execute(kDropSql);
    if (!status)
        kit::Log::error("database: cannot drop the recent table: " + status.error().message);
    // The flag carries the outcome to tableUpdated, so a failed drop keeps the version below 1 and
    // the update is asked for again.
    m_dropFailed = !status.ok();
    return status.ok();
}

void HVRecentSawTableOperation::tableUpdated()
{
    if (!m_dropFailed)
        HVUserDefaults::hv_setInteger(1, kVersionKey);
}

bool HVRecentSawTableOperation::write(Write kind, const std::vector<std::shared_ptr<HVFileListModel>>& records)
{
    const std::string user = signedInUser();
    // One stamp serves every row of the request.
    const std::string now = HVUtil::nowDateStringWithFormatString(kStampFormat);
    std::vector<RecentRow> rows;
    for (const auto& record : records) {
        // Folders get no row, so the indices the step receives refer to `rows`, not `records`.
        if (!record->isDir())
            rows.push_back(rowOf(*record, user));
    }

    RecordWrite step;
    step.failureText = kind == Write::Insert ? "新增失败1" : kind == Write::Update ? "更新失败1" : "删除失败1";
    // Insert writes only where the key has no row; update and delete write only where it has one.
    step.writeWhenExists = kind != Write::Insert;
    step.exists = [&](store::Database& db, std::size_t i) { return commonRowExists(db, kExistSql, rows[i]); };
    step.write = [&](store::Database& db, std::size_t i) {
        const auto& r = rows[i];
        switch (kind) {
        case Write::Insert:
            // A new row's time is the time it was seen.
            return runStatement(db, kInsertSql, r.pathType, r.from, r.neid, r.prefixNeid, r.path, r.fileSize, now, r.user,
                r.fileVersion, r.accessMode, r.fileHash, r.deliveryCode, r.bookmarkId, r.isBookmark, now);
        case Write::Update:
            // The update keeps the record's createTime as dateTime and sets updateTime to now; the
            // user is bound both as the new value and in the key.
            return runStatement(db, kUpdateSql, r.fileSize, r.createTime, r.user, r.fileVersion, r.accessMode, r.fileHash,
                r.deliveryCode, now, r.bookmarkId, r.isBookmark, r.isDeleted, r.path, r.pathType, r.from, r.prefixNeid,
                r.user);
        case Write::Delete:
            // Delete leaves the switch and deletes by the five key values.
            break;
        }
        return deleteCommonRow(db, kDeleteSql, r);
    };
    return writeOnOwnConnection(rows.size(), step);
}

bool HVRecentSawTableOperation::insertData(const kit::Dict& request)
{
    // Single reads one record and any other method reads the params list, unlike the favourites,
    // which take only Multi.
    return write(Write::Insert, chosenRecords(request, Choice::SingleOrAnyList));
}

bool HVRecentSawTableOperation::updateData(const kit::Dict& request)
{
    return write(Write::Update, chosenRecords(request, Choice::SingleOrAnyList));
}

bool HVRecentSawTableOperation::deleteData(const kit::Dict& request)
{
    // All empties the table for every user without looking at any record.
    if (methodOf(request) == kDBOperationMethodValueAll)
        return runAlone(kDeleteAllSql, "删除失败1");
    return write(Write::Delete, chosenRecords(request, Choice::SingleOrAnyList));
}

std::optional<kit::Array> HVRecentSawTableOperation::queryData(const kit::Dict& request)
{
    auto method = methodOf(request);
    std::string sql;
    std::vector<std::string> values;
    if (method == kDBOperationMethodValueSingle) {
        // Without a record the row of a record with nothing set is looked for.
        auto records = chosenRecords(request, Choice::SingleOrMulti);
        // Single looks up the key that rowOf builds, with the path Base64-encoded as the writes
        // store it.
        auto row = rowOf(records.empty() ? *HVFileListModel::create() : *records.front(), signedInUser());
        sql = kExistSql;
        values = { row.path, row.pathType, row.from, row.prefixNeid, row.user };
    } else if (method == kDBOperationMethodValueAll) {
        sql = kSelectSql;
        values = { signedInUser() };
    } else {
        return std::nullopt;
    }
    return queryRows(sql, values, [](const store::Statement& row) {
        // The shared columns are read first; name, path and the bookmark fields are then
        // overwritten with this table's own values.
        auto record = commonListRecord(row);
        // Rows written before paths were kept as Base64 are answered as stored.
        auto stored = row.text("path");
        auto path = HVUtil::decodeBase64(stored);
        record->setFileName(path ? path : stored);
        record->setFilePath(path ? path : stored);
        record->setBookmarkId(row.text("bookmarkId"));
        record->setIs_bookmark(row.text("isBookmark"));
        return record;
    });
}
