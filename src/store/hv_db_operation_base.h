#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/result.h"
#include "kit/foundation/thread_annotations.h"
#include "kit/foundation/value.h"
#include "store/database_queue.h"
#include "store/sqlite_database.h"

// The table-operation request: a dictionary whose method key says which records it concerns
// and whose params key holds them (one record, a list, or nothing for All).
inline constexpr const char* kDBOperationMethodKey = "DBOperationMethodKey";
inline constexpr const char* kDBOperationParamsKey = "DBOperationParamsKey";
inline constexpr const char* kDBOperationMethodValueSingle = "DBOperationMethodValue_Single";
inline constexpr const char* kDBOperationMethodValueMulti = "DBOperationMethodValue_Multi";
inline constexpr const char* kDBOperationMethodValueAll = "DBOperationMethodValue_All";
// Accepted by the transfer-task query only, where it means All.
inline constexpr const char* kDBOperationMethodValueDownloadUserId = "DBOperationMethodValue_Download_userId";

// The shared base of the table operations: one class per table, one process-wide instance
// each, answering insert, update, delete and query requests. The base answers NO and nothing.
//
// Every value reaches SQLite as a bound parameter; table names are constants. A nil text is
// stored as "(null)", as rows written by earlier versions hold it. A write request runs in one
// transaction begun with BEGIN IMMEDIATE; a statement that fails is logged and the other
// records still commit, but the request then answers NO.
class HVDBOperationBase : public kit::Object {
public:
    // The shared queue. Whatever path is asked for, it is the one on the database file of every
    // table, so that no request can move the shared connection to another file.
    static store::DatabaseQueue& getSharedDatabaseQueue(const std::string& path);

    std::string className() const override { return "HVDBOperationBase"; }

    // Makes the file's folder and the file when missing. YES when the file exists or opens.
    bool createDatabase(const std::string& path);
    // Sets dbPath, makes the database, then in the shared queue runs the schema hook and the
    // create statement: its outcome is the answer.
    bool createTableFromDBPath(const std::string& path, const std::string& tableSql);

    virtual bool insertData(const kit::Dict& request);
    virtual bool updateData(const kit::Dict& request);
    virtual bool deleteData(const kit::Dict& request);
    // The records, or nullopt ("nothing") where the table says so, and when the database does
    // not open.
    virtual std::optional<kit::Array> queryData(const kit::Dict& request);

    bool isExistTableFromDB(store::Database& database, const std::string& tableName);
    // Whether the query yields at least one row; an error when it fails.
    kit::Result<bool> isExistDataFromDB(store::Database& database, store::Statement& query);

    // The schema hook, asked during table creation.
    virtual bool needUpdate() { return false; }
    virtual bool dropTableWithDatabase(store::Database&) { return true; }
    virtual void tableUpdated() { }

    kit::Text dbPath() const;
    void setDbPath(kit::Text path);

    // Forgets every table operation's instance and rebinds the shared queue to the current app
    // home, as a new process would start.
    static void resetSharedStateForTesting();

protected:
    HVDBOperationBase() = default;

    // A view into the request, which must outlive it.
    static std::string_view methodOf(const kit::Dict& request);
    // The records under the params key: one record of type T, or every T of a list (plain or
    // shared). Anything else gives none.
    template<typename T>
    static std::vector<std::shared_ptr<T>> recordsOf(const kit::Value& params)
    {
        std::vector<std::shared_ptr<T>> records;
        if (auto record = params.objectAs<T>()) {
            records.push_back(std::move(record));
            return records;
        }
        for (const auto& item : listItems(params)) {
            if (auto record = item.objectAs<T>())
                records.push_back(std::move(record));
        }
        return records;
    }
    static std::vector<kit::Value> listItems(const kit::Value& params);

    // nil as "(null)", the text the stored rows hold for a missing value.
    static std::string storedText(const kit::Text& text) { return text.value_or("(null)"); }

    // One write per record inside one transaction: `exists` runs the record's existence query,
    // `write` its statement, which runs when the row exists (update, delete) or is missing
    // (insert). Without `exists`, `write` runs for every record: a statement that finds its row
    // itself (an update or delete of a missing row changes nothing). A failing statement is
    // logged with `failureText` and counts against the answer; the others still run and
    // commit. False when anything failed.
    struct RecordWrite {
        std::function<kit::Result<bool>(store::Database&, std::size_t index)> exists;
        std::function<kit::Status(store::Database&, std::size_t index)> write;
        bool writeWhenExists { false };
        std::string_view failureText;
        // When set, each failure goes here instead of the log (a table that logs a run of
        // failures once).
        std::function<void(const kit::Error&)> onFailure {};
    };
    bool writeRecords(store::Database& database, std::size_t count, const RecordWrite& step);

    // Opens a connection of this request's own on dbPath and runs `work` with it; false (and
    // `work` not run) when it does not open.
    bool withOwnConnection(const std::function<void(store::Database&)>& work);

    // Prepares `sql`, binds the arguments to its parameters in order, and runs it. The texts
    // are bound without a copy: they outlive the statement's lease, which clears them.
    template<typename... Args>
    static kit::Status runStatement(store::Database& database, const std::string& sql, const Args&... args)
    {
        auto statement = database.cached(sql);
        if (!statement)
            return statement.error();
        statement.value()->bindAllBorrowed(args...);
        return statement.value()->run();
    }
    // The same for an existence query: whether it yields a row.
    template<typename... Args>
    kit::Result<bool> rowExists(store::Database& database, const std::string& sql, const Args&... args)
    {
        auto statement = database.cached(sql);
        if (!statement)
            return statement.error();
        statement.value()->bindAllBorrowed(args...);
        return isExistDataFromDB(database, *statement.value());
    }

    // The one instance of a table operation, made on the first call (once, thread-safely) and
    // kept for the process.
    template<typename T>
    static std::shared_ptr<T> sharedInstance(const std::function<std::shared_ptr<T>()>& make)
    {
        static std::mutex* mutex = new std::mutex; // guards slot and generation
        static std::shared_ptr<T>* slot = new std::shared_ptr<T>;
        static std::uint64_t generation = 0;
        std::lock_guard lock(*mutex);
        if (!*slot || generation != instanceGeneration()) {
            *slot = make();
            generation = instanceGeneration();
        }
        return *slot;
    }
    static std::uint64_t instanceGeneration();

private:
    mutable kit::Mutex m_mutex;
    kit::Text m_dbPath KIT_GUARDED_BY(m_mutex);
};

// Table operations without a table. The file-list and share operations answer YES to every
// write and nothing to a query; the upload operation answers as the base does.
class HVFileListTableOperation final : public HVDBOperationBase {
public:
    static std::shared_ptr<HVFileListTableOperation> shardFilelistTable();
    static std::shared_ptr<HVFileListTableOperation> create() { return std::shared_ptr<HVFileListTableOperation>(new HVFileListTableOperation); }
    std::string className() const override { return "HVFileListTableOperation"; }
    bool insertData(const kit::Dict&) override { return true; }
    bool updateData(const kit::Dict&) override { return true; }
    bool deleteData(const kit::Dict&) override { return true; }
    std::optional<kit::Array> queryData(const kit::Dict&) override { return std::nullopt; }

private:
    HVFileListTableOperation() = default;
};

class HVShareTableOperation final : public HVDBOperationBase {
public:
    static std::shared_ptr<HVShareTableOperation> shardShareTable();
    static std::shared_ptr<HVShareTableOperation> create() { return std::shared_ptr<HVShareTableOperation>(new HVShareTableOperation); }
    std::string className() const override { return "HVShareTableOperation"; }
    bool insertData(const kit::Dict&) override { return true; }
    bool updateData(const kit::Dict&) override { return true; }
    bool deleteData(const kit::Dict&) override { return true; }
    std::optional<kit::Array> queryData(const kit::Dict&) override { return std::nullopt; }

private:
    HVShareTableOperation() = default;
};

class HVUploadTableOperation final : public HVDBOperationBase {
public:
    static std::shared_ptr<HVUploadTableOperation> create() { return std::shared_ptr<HVUploadTableOperation>(new HVUploadTableOperation); }
    std::string className() const override { return "HVUploadTableOperation"; }

private:
    HVUploadTableOperation() = default;
};
