/*
 * Supplies the common plumbing of the per-table operations. Every table goes through one shared
 * database queue. A table is made by creating its file and then running the schema hook and the
 * create script inside that queue. Batched writes go through writeRecords in a single transaction.
 * Each subclass keeps one instance through sharedInstance, which rebuilds it after
 * resetSharedStateForTesting bumps the generation counter below.
 */
#include "store/hv_db_operation_base.h"

#include <atomic>

#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "kit/foundation/mutable_collections.h"
#include "store/store_context.h"

namespace {
// Read by sharedInstance: each slot remembers the generation it was built in, and a mismatch makes
// the next call build a new instance.
std::atomic<std::uint64_t> g_instanceGeneration { 0 };
}

// The path is ignored; every caller gets the same queue.
store::DatabaseQueue& HVDBOperationBase::getSharedDatabaseQueue(const std::string&)
{
    return store::DatabaseQueue::shared();
}

bool HVDBOperationBase::createDatabase(const std::string& path)
{
    auto& fileSystem = kit::FileSystem::current();
    // An existing file answers true without being opened.
    if (fileSystem.exists(path))
        return true;
    if (std::string folder = kit::parentPath(path); !folder.empty())
        (void)fileSystem.createDirectories(folder, 0777); // opening says whether it worked
    auto& queue = getSharedDatabaseQueue(path);
    // On the queue's own file, running an empty block through the queue is what opens, and so
    // creates, the file.
    if (path == queue.path()) {
        auto opened = queue.withDatabase([](store::Database&) { });
        if (!opened)
            kit::Log::warning("database: cannot open " + path + ": " + opened.error().message);
        return opened.ok();
    }
    // The shared connection stays on its own file, so another file is made by a connection of
    // its own, closed again at once.
    auto opened = store::Database::open(path);
    if (!opened)
        kit::Log::warning("database: cannot create " + path + ": " + opened.error().message);
    return opened.ok();
}

bool HVDBOperationBase::createTableFromDBPath(const std::string& path, const std::string& tableSql)
{
    // The path is stored before creation, so dbPath holds it even when this answers false.
    setDbPath(path);
    if (!createDatabase(path))
        return false;
    bool created = false;
    getSharedDatabaseQueue(path).inDatabase([&](store::Database* database) {
        if (!database)
            return;
        // The hook may drop the old table before the script recreates it. tableUpdated runs even
        // when the script fails, and nothing runs when the queue gives no database.
        if (needUpdate())
            dropTableWithDatabase(*database);
        auto status = database->executeScript(tableSql);
        if (!status)
            kit::Log::error("database: cannot create a table: " + status.error().message);
        created = status.ok();
        tableUpdated();
    });
    return created;
}

bool HVDBOperationBase::insertData(const kit::Dict&)
{
    return false;
}

bool HVDBOperationBase::updateData(const kit::Dict&)
{
    return false;
}

bool HVDBOperationBase::deleteData(const kit::Dict&)
{
    return false;
}

std::optional<kit::Array> HVDBOperationBase::queryData(const kit::Dict&)
{
    return std::nullopt;
}

bool HVDBOperationBase::isExistTableFromDB(store::Database& database, const std::string& tableName)
{
    // The table name is bound, not spliced into the text; an error or no row answers false.
    auto query = database.prepare("select count(*) as 'count' from sqlite_master where type ='table' and name = ?");
    if (!query)
        return false;
    query.value().bind(1, tableName);
    auto row = query.value().step();
    if (!row || !row.value())
        return false;
    auto count = query.value().integer("count");
    kit::Log::debug("is Exist Table " + std::to_string(count));
    return count != 0;
}

kit::Result<bool> HVDBOperationBase::isExistDataFromDB(store::Database&, store::Statement& query)
{
    auto row = query.step();
    // The reset comes after every step so the same cached statement can be rebound for the next
    // record; the answer is the step's result, true when a row came back.
    query.reset();
    return row;
}

kit::Text HVDBOperationBase::dbPath() const
{
    kit::Locker lock(m_mutex);
    return m_dbPath;
}

void HVDBOperationBase::setDbPath(kit::Text path)
{
    kit::Locker lock(m_mutex);
    m_dbPath = std::move(path);
}

void HVDBOperationBase::resetSharedStateForTesting()
{
    ++g_instanceGeneration;
    store::DatabaseQueue::resetSharedForTesting();
}

std::uint64_t HVDBOperationBase::instanceGeneration()
{
    return g_instanceGeneration.load();
}

std::string_view HVDBOperationBase::methodOf(const kit::Dict& request)
{
    const std::string* method = request.get(kDBOperationMethodKey).text();
    // A missing or non-text method gives an empty view, which matches none of the method
    // constants.
    return method ? std::string_view(*method) : std::string_view();
}

std::vector<kit::Value> HVDBOperationBase::listItems(const kit::Value& params)
{
    if (auto* array = params.array())
        return array->items();
    if (auto shared = params.objectAs<kit::MutableArray>())
        return shared->array().items();
    return {};
}

bool HVDBOperationBase::writeRecords(store::Database& database, std::size_t count, const RecordWrite& step)
{
    auto failed = [&](const kit::Error& error) {
        if (step.onFailure)
            step.onFailure(error);
        else
            kit::Log::error(std::string(step.failureText) + ": " + error.message);
    };
    store::Transaction transaction(database);
    // When the transaction cannot begin, no record is written.
    if (auto begun = transaction.beginImmediate(); !begun) {
        failed(begun.error());
        return false;
    }
    bool allSucceeded = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (step.exists) {
            auto exists = step.exists(database, i);
            if (!exists) {
                failed(exists.error());
                allSucceeded = false;
                continue;
            }
            // Skip when existence differs from what the write needs, e.g. an insert
            // (writeWhenExists false) whose row already exists.
            if (exists.value() != step.writeWhenExists)
                continue;
        }
        if (auto written = step.write(database, i); !written) {
            failed(written.error());
            allSucceeded = false;
        }
    }
    // A failed commit answers false even when every step succeeded. With three records and the
    // second failing, the other two commit and the answer is false.
    if (auto committed = transaction.commit(); !committed) {
        failed(committed.error());
        return false;
    }
    return allSucceeded;
}

bool HVDBOperationBase::withOwnConnection(const std::function<void(store::Database&)>& work)
{
    auto path = dbPath();
    // With no dbPath set, work never runs.
    if (!path)
        return false;
    auto database = store::Database::openMovingAsideUnreadable(*path);
    if (!database) {
        kit::Log::warning("database: cannot open: " + database.error().message);
        return false;
    }
    work(*database.value());
    return true;
}

std::shared_ptr<HVFileListTableOperation> HVFileListTableOperation::shardFilelistTable()
{
    // create makes no table here, so building the instance touches no database.
    return sharedInstance<HVFileListTableOperation>([] { return create(); });
}

std::shared_ptr<HVShareTableOperation> HVShareTableOperation::shardShareTable()
{
    return sharedInstance<HVShareTableOperation>([] { return create(); });
}
