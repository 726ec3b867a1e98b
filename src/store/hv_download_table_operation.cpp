#include "store/hv_download_table_operation.h"

#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/log.h"
#include "store/store_context.h"

namespace {

constexpr const char* kCreateSql =
    "create table if not exists DownloadTable(id integer primary key,userId text not null,taskId text not null,"
    "otherParam text);"
    "create index if not exists DownloadTable_userId_taskId on DownloadTable(userId,taskId)";
// Texts, not literals: the statements run at every progress report, and the connection finds
// its prepared statement by text.
const std::string kInsertSql = "insert into DownloadTable (id,userId,taskId,otherParam) values(NULL,?,?,?)";
const std::string kUpdateSql = "update DownloadTable set otherParam=? where userId=? and taskId=?";
const std::string kDeleteSql = "delete from DownloadTable where userId=? and taskId=?";
const std::string kDeleteAllSql = "delete from DownloadTable where userId=?";
constexpr const char* kSelectSql = "select userId,taskId,otherParam from DownloadTable where userId = ? order by id";
const std::string kExistSql = "select userId,taskId,otherParam from DownloadTable where userId = ? and taskId = ?";

}

std::shared_ptr<HVDownloadTableOperation> HVDownloadTableOperation::create()
{
    auto operation = std::shared_ptr<HVDownloadTableOperation>(new HVDownloadTableOperation);
    operation->createTableFromDBPath(store::context::databaseFilePath(), getCreateSql());
    return operation;
}

std::shared_ptr<HVDownloadTableOperation> HVDownloadTableOperation::shardDownloadTable()
{
    return sharedInstance<HVDownloadTableOperation>([] { return create(); });
}

std::string HVDownloadTableOperation::getCreateSql()
{
    return kCreateSql;
}

bool HVDownloadTableOperation::write(Write kind, const std::vector<std::shared_ptr<HVTaskInfo>>& records,
    bool deleteAllFirst)
{
    // What the statements need, gathered before entering the queue so that the queue holds no
    // record fields that another thread may be changing. The steps below capture only a
    // pointer to it, which std::function keeps without a heap block of its own: this runs at
    // every progress report.
    struct Request {
        Write kind;
        std::string user; // read on the caller's thread: the user model belongs to it
        std::vector<std::string> taskIds;
        std::vector<std::string> texts;
        bool deleteAllFirst;
        const char* failureText;
        std::optional<kit::Error> firstFailure {};
        bool answer { false };
    } request { kind, storedText(store::context::signedInUserName()), {}, {}, deleteAllFirst,
        kind == Write::Insert ? "插入失败1" : kind == Write::Update ? "更新失败1" : "删除失败1" };
    request.taskIds.reserve(records.size());
    if (kind != Write::Delete)
        request.texts.reserve(records.size());
    for (const auto& record : records) {
        request.taskIds.push_back(storedText(record->taskId));
        if (kind != Write::Delete)
            request.texts.push_back(record->jsonText());
    }

    Request* r = &request;
    // The shared queue is the same whatever path is asked for; its path is not worked out here.
    store::DatabaseQueue::shared().inDatabase([this, r](store::Database* database) {
        if (!database)
            return;
        bool deletedAll = true;
        if (r->deleteAllFirst) {
            auto status = runStatement(*database, kDeleteAllSql, r->user);
            if (!status) {
                kit::Log::error(std::string(r->failureText) + ": " + status.error().message);
                deletedAll = false;
            }
        }
        RecordWrite step;
        step.failureText = r->failureText;
        step.writeWhenExists = r->kind != Write::Insert;
        if (r->kind == Write::Update) {
            step.onFailure = [r](const kit::Error& error) {
                if (!r->firstFailure)
                    r->firstFailure = error;
            };
        }
        // An update or a delete finds its row by its own condition (a missing row changes
        // nothing): only an insert asks first, as it must not add a second row.
        if (r->kind == Write::Insert)
            step.exists = [this, r](store::Database& db, std::size_t i) { return rowExists(db, kExistSql, r->user, r->taskIds[i]); };
        step.write = [r](store::Database& db, std::size_t i) {
            switch (r->kind) {
            case Write::Insert:
                return runStatement(db, kInsertSql, r->user, r->taskIds[i], r->texts[i]);
            case Write::Update:
                return runStatement(db, kUpdateSql, r->texts[i], r->user, r->taskIds[i]);
            case Write::Delete:
                break;
            }
            return runStatement(db, kDeleteSql, r->user, r->taskIds[i]);
        };
        bool written = r->taskIds.empty() ? true : writeRecords(*database, r->taskIds.size(), step);
        r->answer = written && deletedAll;
    });
    const bool answer = request.answer;
    // Updates come at every progress report: while they fail (a full disk) the first failure
    // is logged, and the next success, not each report in between.
    if (kind == Write::Update) {
        bool wasFailing = m_updatesFailing.exchange(!answer);
        if (!answer && !wasFailing)
            kit::Log::error(std::string(request.failureText) + ": "
                + (request.firstFailure ? request.firstFailure->message : "the database cannot be opened")
                + " (later failures are not logged until a write succeeds)");
        else if (answer && wasFailing)
            kit::Log::info("database: transfer rows are written again");
    }
    return answer;
}

bool HVDownloadTableOperation::insertData(const kit::Dict& request)
{
    auto method = methodOf(request);
    std::vector<std::shared_ptr<HVTaskInfo>> records;
    if (method == kDBOperationMethodValueSingle || method == kDBOperationMethodValueMulti)
        records = recordsOf<HVTaskInfo>(request.get(kDBOperationParamsKey));
    return write(Write::Insert, records, false);
}

bool HVDownloadTableOperation::updateData(const kit::Dict& request)
{
    auto method = methodOf(request);
    std::vector<std::shared_ptr<HVTaskInfo>> records;
    if (method == kDBOperationMethodValueSingle || method == kDBOperationMethodValueMulti)
        records = recordsOf<HVTaskInfo>(request.get(kDBOperationParamsKey));
    return write(Write::Update, records, false);
}

bool HVDownloadTableOperation::deleteData(const kit::Dict& request)
{
    auto method = methodOf(request);
    const auto& params = request.get(kDBOperationParamsKey);
    // Single, Multi, All with a list, and any other method all take what the params hold.
    auto records = recordsOf<HVTaskInfo>(params);
    return write(Write::Delete, records, method == kDBOperationMethodValueAll);
}

std::optional<kit::Array> HVDownloadTableOperation::queryData(const kit::Dict& request)
{
    auto method = methodOf(request);
    const std::string user = storedText(store::context::signedInUserName());
    bool single = method == kDBOperationMethodValueSingle;
    bool all = method == kDBOperationMethodValueAll || method == kDBOperationMethodValueDownloadUserId;
    std::optional<std::string> taskId;
    if (single) {
        auto records = recordsOf<HVTaskInfo>(request.get(kDBOperationParamsKey));
        if (!records.empty())
            taskId = storedText(records.front()->taskId);
    }

    std::optional<kit::Array> answer;
    getSharedDatabaseQueue(store::context::databaseFilePath()).inDatabase([&](store::Database* database) {
        if (!database)
            return;
        answer = kit::Array();
        if (!all && !(single && taskId))
            return;
        auto query = database->prepare(single ? std::string_view(kExistSql) : std::string_view(kSelectSql));
        if (!query) {
            kit::Log::error("database: task query: " + query.error().message);
            answer.reset(); // a failed query is not an empty table
            return;
        }
        auto& statement = query.value();
        if (single)
            statement.bindAll(user, *taskId);
        else
            statement.bindAll(user);
        for (;;) {
            auto row = statement.step();
            if (!row) {
                kit::Log::error("database: task query: " + row.error().message);
                answer.reset();
                break;
            }
            if (!row.value())
                break;
            auto record = HVTaskInfo::createWithJsonText(statement.text("otherParam"));
            record->taskId = statement.text("taskId");
            answer->append(std::move(record));
        }
    });
    return answer;
}
