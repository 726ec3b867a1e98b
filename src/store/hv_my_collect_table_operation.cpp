/*
 * Keeps favourite files in the myCollected table, on top of the shared file-record steps. Insert,
 * update and key delete all go through one write method. It turns the chosen non-folder records
 * into key rows, stored by the record's file name, and builds the per-row existence check and
 * statement. Deleting with All and querying take their own paths. hasNoCollectModels opens the
 * database directly and checks records one by one against the same key.
 */
#include "store/hv_my_collect_table_operation.h"

#include <vector>

#include "core/record/hv_util_file_lists.h"
#include "kit/foundation/log.h"
#include "store/store_context.h"

namespace {

// The table has no key constraint; the existence check before each insert is what keeps one row
// per key.
constexpr const char* kCreateSql =
    "CREATE TABLE if not exists [myCollected] ([path]         text not null,[fileSize]     text,"
    "[dateTime]     text,[userId]       text,[fileVersion]  text,[accessMode]   text,[fileHash]     text,"
    "[pathType]     text,[from]         text,[neid]         text,[prefix_neid]  text,[delivery_code] text,"
    "[isDeleted]   text,[updateTime] text);";
// isDeleted is not among the inserted columns, and the table gives it no default, so a new row
// keeps it null.
constexpr const char* kInsertSql =
    "INSERT INTO myCollected (pathType,[from],prefix_neid,path,fileSize,dateTime,userId,fileVersion,accessMode,"
    "fileHash,delivery_code, updateTime,neid) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?);";
// Matched on the same key as the existence check: a row found there is the row rewritten.
constexpr const char* kUpdateSql =
    "UPDATE myCollected set fileSize        = ?,dateTime        = ?,userId          = ?,fileVersion     = ?,"
    "accessMode      = ?,fileHash        = ?,delivery_code   = ?,updateTime          = ?,isDeleted       = ? "
    "where path = ? and pathType = ? and [from] = ? and [prefix_neid] = ? and [userId] = ?";
constexpr const char* kDeleteSql =
    "delete from myCollected where  path = ? and pathType = ? and [from] = ? and [prefix_neid] = ? and [userId] = ?";
// Removes the rows of every user, not only those of the signed-in one.
constexpr const char* kDeleteAllSql = "delete from myCollected";
constexpr const char* kSelectSql = "select * from myCollected where userId = ?";
constexpr const char* kExistSql =
    "select * from myCollected where path = ? and pathType = ? and [from] = ? and [prefix_neid] = ? and [userId] = ?";

constexpr const char* kInsertFailure = "新增失败1";
constexpr const char* kDeleteFailure = "删除失败1";

}

std::shared_ptr<HVMyCollectTableOperation> HVMyCollectTableOperation::create()
{
    // The constructor is private, so std::make_shared cannot reach it; each instance made here
    // also creates the table when it is not there yet.
    auto operation = std::shared_ptr<HVMyCollectTableOperation>(new HVMyCollectTableOperation);
    operation->createTableFromDBPath(store::context::databaseFilePath(), getCreateSql());
    return operation;
}

std::shared_ptr<HVMyCollectTableOperation> HVMyCollectTableOperation::shardmyCollectTable()
{
    // Hands create to sharedInstance as the factory, so an instance it builds has its table
    // created.
    return sharedInstance<HVMyCollectTableOperation>([] { return create(); });
}

std::string HVMyCollectTableOperation::getCreateSql()
{
    return kCreateSql;
}

bool HVMyCollectTableOperation::write(Write kind, const std::vector<std::shared_ptr<HVFileListModel>>& records)
{
    const std::string user = signedInUser();
    const std::string now = HVUtil::now();
    std::vector<CommonListRow> rows;
    // Folders get no row, so the indices the step receives refer to `rows`, not `records`. A list
    // of folders alone gives a count of zero, which answers YES once the connection opens.
    for (const auto& record : records) {
        if (!record->isDir())
            rows.push_back(commonListRow(*record, user, record->fileName()));
    }

    RecordWrite step;
    // As the table has always logged them: a failed update is logged as a failed delete.
    step.failureText = kind == Write::Insert ? kInsertFailure : kDeleteFailure;
    // Insert writes where the key has no row; update and delete write where it has one.
    step.writeWhenExists = kind != Write::Insert;
    step.exists = [&](store::Database& db, std::size_t i) { return commonRowExists(db, kExistSql, rows[i]); };
    // The lambdas capture `rows`, `kind` and `now` by reference, which holds because
    // writeOnOwnConnection runs them before this method returns.
    step.write = [&](store::Database& db, std::size_t i) {
        const auto& r = rows[i];
        switch (kind) {
        case Write::Insert:
            return runStatement(db, kInsertSql, r.pathType, r.from, r.prefixNeid, r.path, r.fileSize, r.createTime, r.user,
                r.fileVersion, r.accessMode, r.fileHash, r.deliveryCode, now, r.neid);
        case Write::Update:
            // The user is bound twice: once as the new userId and once in the key, where it must
            // equal the stored value for the row to match.
            return runStatement(db, kUpdateSql, r.fileSize, r.createTime, r.user, r.fileVersion, r.accessMode, r.fileHash,
                r.deliveryCode, now, r.isDeleted, r.path, r.pathType, r.from, r.prefixNeid, r.user);
        case Write::Delete:
            // Delete leaves the switch and falls to the shared delete by the five key values.
            break;
        }
        return deleteCommonRow(db, kDeleteSql, r);
    };
    return writeOnOwnConnection(rows.size(), step);
}

bool HVMyCollectTableOperation::insertData(const kit::Dict& request)
{
    // With any method but Single or Multi there are no records, so nothing is written and the
    // answer is YES once the connection opens.
    return write(Write::Insert, chosenRecords(request, Choice::SingleOrMulti));
}

bool HVMyCollectTableOperation::updateData(const kit::Dict& request)
{
    return write(Write::Update, chosenRecords(request, Choice::SingleOrMulti));
}

bool HVMyCollectTableOperation::deleteData(const kit::Dict& request)
{
    if (methodOf(request) == kDBOperationMethodValueAll)
        return runAlone(kDeleteAllSql, kDeleteFailure);
    // Unlike insert and update, a delete takes the params list under any method other than Single.
    return write(Write::Delete, chosenRecords(request, Choice::SingleOrAnyList));
}

std::optional<kit::Array> HVMyCollectTableOperation::queryData(const kit::Dict& request)
{
    auto method = methodOf(request);
    std::string sql;
    std::vector<std::string> values;
    if (method == kDBOperationMethodValueSingle) {
        // Without a record the row of a record with nothing set is looked for.
        auto records = chosenRecords(request, Choice::SingleOrMulti);
        auto record = records.empty() ? HVFileListModel::create() : records.front();
        auto row = commonListRow(*record, signedInUser(), record->fileName());
        sql = kExistSql;
        // Single looks up by the five key values, and the rows found come back through the same
        // reader as All.
        values = { row.path, row.pathType, row.from, row.prefixNeid, row.user };
    } else if (method == kDBOperationMethodValueAll) {
        sql = kSelectSql;
        values = { signedInUser() };
    } else {
        return std::nullopt;
    }
    return queryRows(sql, values, [](const store::Statement& row) { return commonListRecord(row); });
}

bool HVMyCollectTableOperation::hasNoCollectModels(const HVFileListModels& models)
{
    const std::string user = signedInUser();
    std::vector<CommonListRow> rows;
    for (const auto& record : models) {
        if (record)
            rows.push_back(commonListRow(*record, user, record->fileName()));
    }
    if (rows.empty())
        return false;

    bool someMissing = false;
    // This connection comes straight from store::Database::open, not from the shared helpers, and
    // serves only the lookups.
    auto database = store::Database::open(store::context::databaseFilePath());
    if (!database) {
        kit::Log::warning("database: cannot open: " + database.error().message);
        return false;
    }
    for (const auto& r : rows) {
        auto exists = commonRowExists(*database.value(), kExistSql, r);
        if (!exists) {
            // Not knowing is not "missing": the caller would offer to add what may be stored.
            kit::Log::error("database: favourites lookup: " + exists.error().message);
            return false;
        }
        // Example: with records A stored and B not, A's lookup finds its row, B's does not, and
        // the answer is YES; a record after B is never looked up.
        if (!exists.value()) {
            someMissing = true;
            break;
        }
    }
    return someMissing;
}
